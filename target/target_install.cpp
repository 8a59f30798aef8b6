/*
 * Registers the target layer's reset hooks in early, normal or late order, builds the device-type
 * tables, offers the link device and adds two per-device reset and delete pairs, with
 * dev_init_types running right after the first registration.
 */
#include "target/target_install.h"

#include "base/reset.h"
#include "target/device.h"
#include "target/devtype.h"
#include "target/mem_link.h"
#include "link/link_dev.h"

void target_install() {
    reset_add(dev_engine_reset, RESET_ORDER_EARLY);
    dev_init_types();
    reset_add(dsp_alloc_reset, RESET_ORDER_LATE);
    link_dev_offer();
    reset_add(mem_format_reset, RESET_ORDER_LATE);
    dev_state_add(mem_history_dev_reset, mem_history_dev_delete);
    reset_add(mem_link_default, RESET_ORDER_LATE);
    dev_state_add(mem_written_dev_reset, mem_written_dev_delete);
    reset_add(path_search_reset, RESET_ORDER_NORMAL);
    reset_add(reg_access_reset, RESET_ORDER_LATE);
}
