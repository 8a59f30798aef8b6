#include "objfile/objfile_install.h"

#include "base/reset.h"
#include "objfile/image_target.h"
#include "target/device.h"
#include "objfile/imagelist.h"

void objfile_install() {
    reset_add(coff_lookup_reset, RESET_ORDER_NORMAL);
    reset_add(coff_tables_engine_reset, RESET_ORDER_EARLY);
    dev_state_add(coff_tables_dev_reset, coff_tables_dev_delete);
    coff_tables_offer_symbols();
    reset_add(image_list_free, RESET_ORDER_NORMAL);
    reset_add(image_target_reset, RESET_ORDER_LATE);
    // What this layer offers the ones below is offered again after a reset
    // (a test may have put a fake there).
    reset_add(coff_tables_offer_symbols, RESET_ORDER_LATE + 1);
}
