/*
 * Holds the device rows, converter rows, instruction-register length list and timeout, and returns
 * each of them to its starting state on reset.
 */
#include "link/link_rows.h"

#include "base/reset.h"

vl_device_row vl_device_rows[LINK_DEVICE_ROWS];
vl_adapter_row vl_adapter_rows[LINK_CONVERTERS];
jtag_ir_entry *jtag_ir_list = nullptr;
int vl_timeout = 1;

namespace {
}

// Device rows are zeroed, converter rows go back to kind 1, each list entry is freed and the
// timeout returns to one second.
void link_rows_reset() {
    for (vl_device_row &r : vl_device_rows) r = vl_device_row{0, 0, 0};
    for (vl_adapter_row &a : vl_adapter_rows) a = vl_adapter_row{1, {0, 0}, 0, 0};
    while (jtag_ir_list) {
        jtag_ir_entry *next = jtag_ir_list->next;
        delete jtag_ir_list;
        jtag_ir_list = next;
    }
    vl_timeout = 1;
}

// A matching converter, line and position is updated in place, so no duplicates arise; a new entry
// goes at the list head; the answer is always 0.
int link_record_ir_length(int converter, int line, int position, int length) {
    for (jtag_ir_entry *e = jtag_ir_list; e; e = e->next) {
        if (e->converter == converter && e->line == line && e->position == position) {
            e->length = length;
            return 0;
        }
    }
    jtag_ir_list = new jtag_ir_entry{converter, line, position, length, jtag_ir_list};
    return 0;
}
