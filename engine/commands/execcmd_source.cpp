// The source-level run commands: next, until and finish.  Each stores its
// run settings, starts the device with one step or with a go to the
// temporary breakpoint, and leaves the rest to the step machine that stop
// servicing drives.
#include <cstring>

#include "engine/cmdline/arg_classify.h"
#include "engine/run/brk_place.h"
#include "engine/cmdline/cmd_commands.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "engine/commands/execcmd_shared.h"
#include "base/fe.h"
#include "engine/run/run_prep.h"
#include "engine/run/src_step.h"
#include "target/device.h"
#include "link/link.h"

namespace {

// The start of a source-level run: to the run-to address at full speed, or
// one instruction.  The run is polled next: its first status request goes
// out with the go or the step.
void start(bool go_to_address, const char *failure) {
    const int dev = current_device;
    device_state *st = cur_device_state;
    bool ok;
    if (go_to_address) {
        // The debug word and its read-back go out together where the link
        // defers writes; the go waits for them.
        link_defer_scope deferred;
        ok = temp_break_plant(dev, st->run_to_address) == 0 && deferred.end() && link_go_polled(dev);
    } else {
        ok = link_step_polled(dev, 1) != 0;
    }
    if (!ok) {
        st->running = 0;
        fe_report_error(failure);
    }
}

void exec_next(char *) {
    if (exec_run_refused()) return;
    step_args a;
    exec_match_steps(&a);
    device_state *st = cur_device_state;
    st->halt_at_breaks = a.halt;
    st->step_granularity = a.mode == MODE_LI ? STEP_BY_LINES : a.mode == MODE_IN ? STEP_BY_INSTRUCTIONS : STEP_BY_VIEW;
    st->repeat_count = a.count;
    st->until_break = 0;
    if (!src_step_next_setup()) return;
    exec_start_run();
    start(st->run_kind == RUN_NEXT_IN_CALL || st->run_kind == RUN_NEXT_LI_CALL, "Error nexting");
}

void exec_until(char *) {
    if (exec_run_refused()) return;
    device_state *st = cur_device_state;
    int n = 2;
    while (n <= command_line.count && command_line.kinds[n] != TK_ADDRESS) ++n;
    // The run-to address takes a debug word as a breakpoint does: inside a
    // two-word instruction it would replace the operand, and the program
    // would run on a wrong target instead of stopping there.
    break_cut cut;
    if (break_inside_instruction(current_device, command_line.values[n].lo, &cut)) {
        char text[DASM_TEXT_SIZE + 160];
        break_cut_refusal(command_line.values[n].lo, cut, text, sizeof text);
        fe_report_error(text);
        return;
    }
    st->halt_at_breaks = 0;
    for (int k = n + 1; k <= command_line.count; ++k)
        if (command_line.kinds[k] == TK_KEYWORD) st->halt_at_breaks = 1;
    st->repeat_count = 0;
    st->until_break = 0;
    st->run_kind = RUN_UNTIL;
    st->run_to_address = command_line.values[n].lo;
    st->run_to_space = (int)command_line.values[n].space;
    exec_start_run();
    start(true, "Error untilling");
}

void exec_finish(char *) {
    if (exec_run_refused()) return;
    device_state *st = cur_device_state;
    st->repeat_count = 1;
    st->until_break = 0;
    uint32_t pc = 0;
    if (!run_reg_read(current_device, "pc", &pc)) {
        fe_report_error("Error reading registers");
        return;
    }
    // A finish typed now is the user's, whatever run came before: a target
    // call leaves its own kinds behind, and classifying from those would run
    // this finish as the end of a call, which shows nothing at its stop.
    st->run_kind = RUN_FINISH;
    const run_kind kind = insn_class_for_finish(pc);
    if (kind == RUN_KIND_NONE) return;
    st->run_kind = kind;
    exec_start_run();
    start(false, "Error finishing");
}

}  // namespace

command_variant cmd_next_variants[6] = {{exec_next, 0}, {exec_next, 0}, {exec_next, 0},
                                        {exec_next, 0}, {exec_next, 0}, {exec_next, 0}};
command_variant cmd_until_variants[2] = {{exec_until, 0}, {exec_until, 0}};
command_variant cmd_finish_variants[1] = {{exec_finish, 0}};

command_variant *cmd_match_next() {
    step_args a;
    int v = exec_match_steps(&a);
    return v < 0 ? nullptr : &cmd_next_variants[v];
}

// address [h]: an address, a source line (@line, file@line) or a label.
command_variant *cmd_match_until() {
    int n = 2;
    if (!arg_present(n) || !arg_address(n)) return nullptr;
    ++n;
    int halt = 0;
    if (n <= command_line.count && std::strcmp(cmd_token_lower(n), "h") == 0) {
        command_line.kinds[n++] = TK_KEYWORD;
        halt = 1;
    }
    return arg_end(n) ? &cmd_until_variants[halt] : nullptr;
}

command_variant *cmd_match_finish() { return arg_end(2) ? &cmd_finish_variants[0] : nullptr; }
