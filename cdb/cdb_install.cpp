#include "cdb/cdb_install.h"

#include "base/reset.h"
#include "objfile/image_target.h"
#include "target/device.h"

void cdb_install() {
    reset_add(cdb_call_reset, RESET_ORDER_NORMAL);
    dev_state_add(nullptr, cdb_call_dev_delete);
    dev_state_add(cdb_frame_dev_reset, cdb_frame_dev_delete);
    image_listener_add(cdb_frame_symbols_loaded);
    cdb_frame_offer();
    cdb_lookup_offer();
    reset_add(cdb_ops_reset, RESET_ORDER_LATE);
    // The offers again after a reset, in case a test put a fake there.
    reset_add(cdb_frame_offer, RESET_ORDER_LATE + 1);
    reset_add(cdb_lookup_offer, RESET_ORDER_LATE + 1);
}
