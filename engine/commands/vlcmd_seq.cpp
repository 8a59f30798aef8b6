// The vgo, vstep and vtrace commands: run, step and trace the Qrix sequence
// held in the Vexlink's own memory.
#include <cstdio>
#include <cstring>

#include "engine/cmdline/arg_classify.h"
#include "engine/cmdline/cmd_commands.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "base/fe.h"
#include "engine/session/scr_screen.h"
#include "engine/commands/vlcmd_shared.h"
#include "instr/errmsg.h"
#include "target/device.h"
#include "link/link.h"
#include "target/reg_access.h"

namespace {


// An optional start address is written to the YPTR word of X memory first, only its low 16 bits.
// Then the sequence is started and polled to completion, both pointers are read back and the qrix
// registers refreshed; nothing is printed unless every step succeeded.
void cmd_vgo(char *) {
    if (vlcmd_refuse_packet_link()) return;
    int dev = current_device;
    if (!cmd_at_end(2) &&
        !link_write_vl_memory(dev, VL_SPACE_X, VL_YPTR_ADDRESS, command_line.values[2].lo & 0xffff)) {
        fe_report_error("Error writing Vexlink memory");
        return;
    }
    if (!link_start_vl_sequence(dev)) {
        fe_report_error("Error executing Vexlink sequence");
        return;
    }
    if (!link_poll_vl_sequence(dev)) {
        fe_report_error("Error servicing Vexlink interrupt");
        return;
    }
    uint32_t xptr = 0, yptr = 0;
    if (!link_read_vl_memory(dev, VL_SPACE_X, VL_XPTR_ADDRESS, &xptr) ||
        !link_read_vl_memory(dev, VL_SPACE_X, VL_YPTR_ADDRESS, &yptr)) {
        fe_report_error("Error reading Vexlink memory");
        return;
    }
    if (reg_refresh_qrix(dev, 1) != 0) {
        fe_report_error("Error reading qrix registers");
        return;
    }
    scr_hold();
    fe_sess_print_raw("Qrix sequence executed", 0);
    vlcmd_print_pointers(xptr, yptr);
}

// One sequence step: a breakpoint behind the current instruction, a run to
// it, the instruction put back.  bp keeps where the step stopped.
bool step_once(int dev, vl_seq_breakpoint *bp) {
    if (!vl_seq_set_breakpoint(dev, bp)) return false;
    // The poll runs only when the start succeeded; ran is false if either one fails.
    bool ran = link_start_vl_sequence(dev) && link_poll_vl_sequence(dev);
    // The saved instruction goes back even when the run failed.
    bool cleared = vl_seq_clear_breakpoint(dev, bp) != 0;
    return ran && cleared;
}

uint32_t step_count() {
    // Without a count, one step is made. The matcher accepts only a positive integer here, so the
    // loops below run at least once.
    if (cmd_at_end(2)) return 1;
    return command_line.values[2].lo;
}

void cmd_vstep(char *) {
    if (vlcmd_refuse_packet_link()) return;
    int dev = current_device;
    vl_seq_breakpoint bp{};
    // bp outlives the loop, so afterwards it holds the last step's stop, which is what gets
    // printed. A count of 3 with no break makes three steps and then a single register refresh.
    for (uint32_t left = step_count(); left > 0; --left) {
        if (!step_once(dev, &bp)) {
            fe_report_error("Error stepping Vexlink sequence");
            return;
        }
        // The break is seen only between steps, so a break never cuts a step short.
        if (poll_user_break()) break;
    }
    if (reg_refresh_qrix(dev, 1) != 0) {
        fe_report_error("Error reading qrix registers");
        return;
    }
    vlcmd_print_pointers(bp.saved_x4, bp.address);
}

void cmd_vtrace(char *) {
    if (vlcmd_refuse_packet_link()) return;
    int dev = current_device;
    // Each step gets a fresh breakpoint record, then a register refresh and its own lines. left
    // drops before printing, so a count of 3 prints COUNT=2, COUNT=1 and COUNT=0.
    for (uint32_t left = step_count(); left > 0;) {
        vl_seq_breakpoint bp{};
        if (!step_once(dev, &bp)) {
            fe_report_error("Error tracing Vexlink sequence");
            return;
        }
        --left;
        if (reg_refresh_qrix(dev, 1) != 0) {
            fe_report_error("Error reading qrix registers");
            return;
        }
        scr_hold();
        char line[64];
        std::snprintf(line, sizeof line, "{EKM#%d VTRACE COUNT=%lu}", dev, (unsigned long)left);
        fe_sess_print(line, 0);
        vlcmd_print_pointers(bp.saved_x4, bp.address);
        if (poll_user_break()) return;
    }
}

// Optional step count: a positive integer.
command_variant *match_count(command_variant *variant) {
    if (cmd_at_end(2)) return variant;
    // A token that is not a positive integer, or any token after it, refuses the line.
    if (!arg_positive_integer(2)) return nullptr;
    if (!arg_end(3)) return nullptr;
    return variant;
}

}  // namespace

command_variant cmd_vgo_variants[1] = {{cmd_vgo, 0}};
command_variant cmd_vstep_variants[1] = {{cmd_vstep, 0}};
command_variant cmd_vtrace_variants[1] = {{cmd_vtrace, 0}};

command_variant *cmd_match_vgo() {
    if (cmd_at_end(2)) return &cmd_vgo_variants[0];
    // "y:$40" or a plain address: the sequence pc is a y address.
    const char *w = cmd_token_lower(2);
    // A token with a colon must be a space-qualified address; any other token must be an integer
    // checked against the same 16-bit mask that cmd_vgo applies when writing.
    if (std::strchr(w, ':')) {
        if (!arg_vl_address(2)) return nullptr;
    } else if (!arg_masked_integer(2, 0xffff)) {
        return nullptr;
    }
    if (!arg_end(3)) return nullptr;
    return &cmd_vgo_variants[0];
}

command_variant *cmd_match_vstep() { return match_count(&cmd_vstep_variants[0]); }
command_variant *cmd_match_vtrace() { return match_count(&cmd_vtrace_variants[0]); }
