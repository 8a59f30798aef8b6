/*
 * Registers the reset of each link module with the reset list, so a reset puts the link's state
 * back to no link; only the packet command reset runs at normal order.
 */
#include "link/link_install.h"

#include "base/reset.h"
#include "link/link_rows.h"

void link_install() {
    reset_add(link_dev_reset, RESET_ORDER_EARLY);
    reset_add(link_rows_reset, RESET_ORDER_EARLY);
    reset_add(link_start_reset, RESET_ORDER_EARLY);
    reset_add(vl_boot_reset, RESET_ORDER_EARLY);
    reset_add(vl_bytes_reset, RESET_ORDER_EARLY);
    reset_add(vlp_cmd_reset, RESET_ORDER_NORMAL);
    reset_add(vlp_transport_reset, RESET_ORDER_EARLY);
}
