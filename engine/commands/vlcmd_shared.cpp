// Shared pieces of the Vexlink commands.
#include "engine/commands/vlcmd_shared.h"

#include <cstdio>

#include "base/fe.h"
#include "engine/session/scr_screen.h"
#include "instr/errmsg.h"
#include "instr/eval.h"
#include "instr/val_value.h"
#include "link/link.h"
#include "target/device.h"

namespace {
// These tables are indexed by the header's numbers: pointer 0 is flag, 1 xptr and 2 yptr, and the
// space letters follow VL_SPACE_Y, VL_SPACE_X and VL_SPACE_P.
const char *const pointer_names[3] = {"flag", "xptr", "yptr"};
const int pointer_addresses[3] = {VL_FLAG_ADDRESS, VL_XPTR_ADDRESS, VL_YPTR_ADDRESS};
const char *const space_letters[3] = {"y", "x", "p"};
}  // namespace

// The index wraps modulo 3, so pointer 4 names "xptr" just as 1 does.
const char *vlcmd_pointer_name(int pointer) { return pointer_names[pointer % 3]; }
int vlcmd_pointer_address(int pointer) { return pointer_addresses[pointer % 3]; }
const char *vlcmd_space_letter(int space) { return space_letters[space % 3]; }

int vlcmd_refuse_packet_link() {
    if (link_reaches_vl()) return 0;
    fe_report_error("Not supported on this link");
    return 1;
}

int vlcmd_eval_word(const char *text, uint32_t *word, int *used) {
    const char *cursor = text;
    expr_ptr v(expr_eval(VL_VALUE_FORMAT, cursor));
    // expr_eval leaves cursor after what it parsed, and any leftover text fails the whole value.
    // *used below still counts the parsed part, which places the error.
    if (v && *cursor) {
        set_error_message("Extra characters beyond expression");
        v.reset();
    }
    *used = (int)(cursor - text);
    if (!v) return 0;
    if (v->is_float() && !(v->flags & EV_INTEGER)) {
        // One 24-bit fraction, whatever class the expression had.
        v->flags = (v->flags & ~(EV_WORD_CLASS | EV_WIDTHS)) | EV_ONE_WORD | EV_W24;
        expr_value_from_double(VL_VALUE_FORMAT, *v);
    }
    *word = v->lo & VL_WORD_MASK;
    return 1;
}

void vlcmd_print_pointers(uint32_t xptr, uint32_t yptr) {
    char line[64];
    scr_hold();
    std::snprintf(line, sizeof line, "EKM#%d Vexlink XPTR=$%lx", current_device, (unsigned long)xptr);
    fe_sess_print(line, 0);
    std::snprintf(line, sizeof line, "EKM#%d Vexlink YPTR=$%lx", current_device, (unsigned long)yptr);
    fe_sess_print(line, 0);
}
