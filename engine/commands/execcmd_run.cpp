// The execution commands: go, step, trace and force.  They start the
// current device and leave it running; stop servicing finds the stop later.
#include <cstdio>
#include <cstring>
#include <string>

#include "cdb/cdb_frame.h"
#include "engine/cmdline/arg_classify.h"
#include "engine/run/brk_list.h"
#include "engine/cmdline/cmd_commands.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "base/fe.h"
#include "engine/session/input_line.h"
#include "engine/run/run_prep.h"
#include "engine/run/run_service.h"
#include "engine/run/src_step.h"
#include "engine/commands/execcmd_shared.h"
#include "cdb/cdb_frame.h"
#include "cdb/cdb_call.h"
#include "engine/session/view_loc.h"
#include "instr/errmsg.h"
#include "target/device.h"
#include "hostio/hostio_service.h"
#include "link/link.h"

namespace {

// A reset restarts every program on dev's Vexlink: a host-I/O request one of
// them left half done is gone with it.
void drop_host_requests(int dev) {
    const int vl = link_get_device_vl(dev);
    for (int d = 0; d < DEVICE_SLOTS; ++d)
        if (device_table[d] && device_states[d] && link_get_device_vl(d) == vl) hostio_drop_request(d);
}

// 1 when token n (an address) lies in a program-memory region.
bool program_address(int n) {
    const int row = command_line.values[n].group_index;
    if (!cur_device_type || row >= cur_device_type->region_count) return false;
    return (cur_device_type->regions[row].attributes & (RA_P | RA_EXT_P)) != 0;
}

bool token_is(int n, const char *word) {
    return n <= command_line.count && std::strcmp(cmd_token_lower(n), word) == 0;
}

// A device switched off with the device command stays where it is: go,
// step and trace pass it by, saying so, and leave its settings alone.
bool skipped_switched_off() {
    if (!cur_device_record || !(cur_device_record->status & DEV_STATUS_OFF)) return false;
    char note[64];
    std::snprintf(note, sizeof note, "Dv%d is switched off: not started", (int)cur_device_record->number);
    fe_sess_print_raw(note, 1);
    return true;
}

}  // namespace

int exec_run_refused() { return break_refuse_in_action() || skipped_switched_off(); }

// Common start of a run after the run settings are stored: every device in
// use forgets its backtrace (its frames move once anything runs).
void exec_start_run() {
    const int keep = current_device;
    for (int d = 0; d < DEVICE_SLOTS; ++d) {
        if (!device_table[d] || !device_states[d] || (device_table[d]->status & DEV_STATUS_OFF)) continue;
        if (d != current_device && !dev_select(d)) continue;
        cdb_free_backtrace();
    }
    if (current_device != keep) dev_select(keep);
    dev_clear_access_tags();
    cur_device_state->running = 1;
    if (cur_device_state->view_mode != 0) view_show_location(VIEW_CENTRE);
}

namespace {

void start_run() { exec_start_run(); }

// ------------------------------------------------------------------- go

void exec_go(char *) {
    if (break_refuse_in_action() || skipped_switched_off()) return;
    const int dev = current_device;
    device_state *st = cur_device_state;
    st->repeat_count = 1;
    st->until_break = 0;
    st->run_kind = RUN_GO;
    bool reset = false;
    for (int n = 2; n <= command_line.count; ++n) {
        const token_value &t = command_line.values[n];
        switch (command_line.kinds[n]) {
        case TK_BREAK_NUMBER: st->until_break = (int)t.lo; break;
        case TK_COUNT: st->repeat_count = (int32_t)t.lo; break;
        case TK_INTEGER:
        case TK_ADDRESS:
            if (!run_reg_write(dev, "pc", t.lo)) {
                fe_report_error("Error writing register");
                return;
            }
            break;
        case TK_KEYWORD: reset = true; break;
        default: break;
        }
    }
    start_run();
    if (reset) {
        if (!link_reset_run(dev)) {
            st->running = 0;
            fe_report_error("Unable to reset device");
            return;
        }
        drop_host_requests(dev);
        return;
    }
    {
        // The debug words and their read-backs need not wait for one
        // another where the link defers writes; the go waits for them all.
        link_defer_scope deferred;
        const int planted = break_plant_all(dev);
        if (!deferred.end() && planted == 0) {
            fe_report_error("Error executing go");
            break_remove_all(dev);
            st->running = 0;
            return;
        }
        if (planted < 0) {
            st->running = 0;
            return;
        }
    }
    // The run is polled next (wait b, the key poll, the windowed program's
    // timer): its first status request goes out with the go.
    if (!link_go_polled(dev)) {
        st->running = 0;
        fe_report_error("Error executing go");
    }
}

}  // namespace

command_variant cmd_go_variants[1] = {{exec_go, 0}};

command_variant *cmd_match_go() {
    int n = 2;
    if (token_is(n, "r")) {
        command_line.kinds[n++] = TK_KEYWORD;
    } else if (n <= command_line.count && cmd_token_text(n)[0] != '#' && cmd_token_text(n)[0] != ':') {
        // "p:$40" names the address to start at; as an expression it would
        // be the word stored there.
        if (std::strchr(cmd_token_text(n), ':')) {
            if (!arg_address(n)) return nullptr;
            if (!program_address(n)) {
                set_error_message_raw("Invalid parameter");
                command_line.error_offset = command_line.offsets[n];
                command_line.kinds[n] = TK_UNKNOWN;
                return nullptr;
            }
        } else if (!arg_address_value(n)) {
            return nullptr;
        }
        ++n;
    }
    if (n <= command_line.count && cmd_token_text(n)[0] == '#') {
        if (!break_number_arg(n)) return nullptr;
        ++n;
    }
    if (n <= command_line.count && cmd_token_text(n)[0] == ':') {
        if (!arg_occurrence_count(n)) return nullptr;
        ++n;
    }
    return arg_end(n) ? &cmd_go_variants[0] : nullptr;
}

// ------------------------------------------------------------ step, trace

namespace {

}  // namespace

// [count] [li or in] [h]; -1 when refused.
int exec_match_steps(step_args *a) {
    int n = 2;
    if (n <= command_line.count && !token_is(n, "li") && !token_is(n, "in") && !token_is(n, "h")) {
        if (!arg_positive_integer(n)) return -1;
        ++n;
    }
    if (token_is(n, "in") || token_is(n, "li")) command_line.kinds[n++] = TK_KEYWORD;
    if (token_is(n, "h")) command_line.kinds[n++] = TK_KEYWORD;
    if (!arg_end(n)) return -1;
    for (int i = 2; i < n; ++i) {
        if (command_line.kinds[i] == TK_POSITIVE) a->count = (int)command_line.values[i].lo;
        else if (token_is(i, "in")) a->mode = MODE_IN;
        else if (token_is(i, "li")) a->mode = MODE_LI;
        else if (token_is(i, "h")) a->halt = 1;
    }
    return a->mode * 2 + a->halt;
}

namespace {

int match_step(step_args *a) { return exec_match_steps(a); }

void run_steps(bool trace) {
    if (break_refuse_in_action() || skipped_switched_off()) return;
    step_args a;
    match_step(&a);
    const int dev = current_device;
    device_state *st = cur_device_state;
    st->halt_at_breaks = a.halt;
    bool source = a.mode == MODE_LI ||
                  (a.mode == MODE_DEFAULT && (st->view_mode == 2 || st->source_window));
    run_kind kind = trace ? RUN_TRACE : RUN_STEP;
    if (source) {
        // Without line information at the pc this comes back as the plain
        // instruction step or trace.
        kind = src_step_line_setup(kind);
        if (kind == RUN_KIND_NONE) return;
    }
    st->run_kind = kind;
    st->repeat_count = a.count;
    st->until_break = 0;
    start_run();
    if (!link_step(dev, kind == RUN_STEP ? st->repeat_count : 1)) {
        st->running = 0;
        fe_report_error(trace ? "Error tracing" : "Error stepping");
    }
}

void exec_step(char *) { run_steps(false); }
void exec_trace(char *) { run_steps(true); }

}  // namespace

command_variant cmd_step_variants[8] = {{exec_step, 0}, {exec_step, 0}, {exec_step, 0}, {exec_step, 0},
                                        {exec_step, 0}, {exec_step, 0}, {exec_step, 0}, {exec_step, 0}};
command_variant cmd_trace_variants[8] = {{exec_trace, 0}, {exec_trace, 0}, {exec_trace, 0}, {exec_trace, 0},
                                         {exec_trace, 0}, {exec_trace, 0}, {exec_trace, 0}, {exec_trace, 0}};

command_variant *cmd_match_step() {
    step_args a;
    int v = match_step(&a);
    return v < 0 ? nullptr : &cmd_step_variants[v];
}

command_variant *cmd_match_trace() {
    step_args a;
    int v = match_step(&a);
    return v < 0 ? nullptr : &cmd_trace_variants[v];
}

// ------------------------------------------------------------------ force

namespace {

enum { FORCE_R, FORCE_B, FORCE_RU, FORCE_S, FORCE_J };
const char *const force_words[] = {"r", "b", "ru", "s", "j"};

bool in_use(int d) {
    return device_table[d] && device_states[d] && !(device_table[d]->status & DEV_STATUS_OFF);
}

void help_line(const char *format, int number) {
    char text[80];
    std::snprintf(text, sizeof text, format, number);
    show_help_line(text);
    fe_scr_redraw();
}

void reset_clock_words() {
    cur_device_record->clock_switching = 0;
    cur_device_record->go_words[0] = 0xffffffffu;
}

// After a reset into debug mode: every device on the Vexlink shows the
// reset address in its pc and forgets its run.
void after_reset_debug(int dev) {
    drop_host_requests(dev);
    const int vl = link_get_device_vl(dev);
    for (int d = 0; d < DEVICE_SLOTS; ++d) {
        if (!in_use(d) || link_get_device_vl(d) != vl) continue;
        dev_select(d);
        cdb_free_backtrace();   // the reset moved every frame
        if (!dev_read_registers(d)) {
            fe_report_error("Error reading registers");
            break;
        }
        if (dev_caps() & CAP_ADDR24) {
            uint32_t reset_address = 0;
            if (!run_reg_read(d, "qpabfr", &reset_address)) {
                fe_report_error("Error reading qpabfr register");
                continue;
            }
            if (!run_reg_write(d, "pc", reset_address)) {
                fe_report_error("Error writing new program counter");
                continue;
            }
        }
        cdb_call_forget(d);   // the reset took the called function with it
        if (cur_device_state->running) {
            break_remove_all(d);
            cur_device_state->running = 0;
        }
    }
    reset_clock_words();
    dev_select(dev);
}

void force_reset(int dev) {
    help_line("{Reseting Target#%d... }\t", dev);
    if (!link_reset_debug(dev)) {
        fe_report_error("Unable to reset device");
        return;
    }
    after_reset_debug(dev);
}

// 1 when the device was stopped and its stop shown.
int force_stop(int dev) {
    int in_debug = 0;
    if (!link_get_debug_state(dev, &in_debug)) {
        fe_report_error("Unable to stop device");
        return 0;
    }
    if (in_debug && !cur_device_state->running) return 0;
    if (!link_stop(dev)) {
        fe_report_error("Unable to stop device");
        return 0;
    }
    if (!dev_read_registers(dev)) {
        fe_report_error("Error reading registers");
        return 0;
    }
    break_remove_all(dev);
    cur_device_state->running = 0;
    cdb_call_abandon(dev, CDB_CALL_STOPPED);
    // A forced stop is a stop like any other: the display set, its watch
    // list and the pc's instruction show where the program was, in the
    // session as in the views.
    run_show_stop(dev, 0);
    return 1;
}

void force_reset_run(int dev) {
    help_line("{Reseting Target#%d... }\t", dev);
    if (!link_reset_run(dev)) {
        fe_report_error("Unable to reset device");
        return;
    }
    drop_host_requests(dev);
    const int vl = link_get_device_vl(dev);
    for (int d = 0; d < DEVICE_SLOTS; ++d) {
        if (!in_use(d) || link_get_device_vl(d) != vl) continue;
        device_state *s = device_states[d];
        cdb_free_backtrace_of(d);
        cdb_call_forget(d);
        s->running = 1;
        s->repeat_count = 1;
        s->until_break = 0;
        s->run_kind = RUN_GO;
    }
    reset_clock_words();
    dev_select(dev);
}

void exec_force(char *) {
    if (break_refuse_in_action()) return;
    int which = -1;
    for (int n = 2; n <= command_line.count; ++n)
        if (command_line.kinds[n] == TK_KEYWORD) which = (int)command_line.values[n].lo;
    int list[DEVICE_SLOTS];
    int count = 0;
    if (command_line.device_count > 0) {
        for (int i = 0; i < command_line.device_count && i < DEVICE_SLOTS; ++i) list[count++] = command_line.devices[i];
    } else {
        list[count++] = current_device;
    }
    const int keep = current_device;
    bool vl_done[DEVICE_SLOTS] = {};
    bool keep_shown = false;  // the current device's stop showed its view already
    for (int i = 0; i < count; ++i) {
        const int dev = list[i];
        if (!dev_select(dev)) {
            std::string why = error_message();
            fe_report_error(why.c_str());
            continue;
        }
        // A stop, a reset or a restart: frames built before it are gone.
        cdb_free_backtrace();
        switch (which) {
        case FORCE_R: force_reset(dev); break;
        case FORCE_B:
            if (force_stop(dev) && dev == keep) keep_shown = true;
            break;
        case FORCE_RU: force_reset_run(dev); break;
        case FORCE_S: {
            int vl = link_get_device_vl(dev);
            if (vl >= 0 && vl < DEVICE_SLOTS) {
                if (vl_done[vl]) break;
                vl_done[vl] = true;
            }
            help_line("{Reseting Vexlink#%d... }\t", vl);
            if (!link_connect_device(dev)) {
                fe_report_error("Unable to reset vexlink");
                break;
            }
            force_reset(dev);
            fe_update_windows(-2, 1);
            break;
        }
        case FORCE_J:
            help_line("{Reseting JTAG state machine #%d... }\t", dev);
            if (vl_reset_jtag(dev, 1) == -1) fe_report_error("Unable to reset JTAG state machine");
            break;
        default: break;
        }
    }
    dev_select(keep);
    // A stop, reset or restart moves the pc and the running mark: a location
    // view shows them now, not at the next command that redraws.
    if (cur_device_state && cur_device_state->view_mode != 0 && !keep_shown) view_show_location(VIEW_CENTRE);
}

}  // namespace

command_variant cmd_force_variants[1] = {{exec_force, 0}};

command_variant *cmd_match_force() {
    int n = 2;
    command_line.device_count = 0;
    if (n <= command_line.count && std::strncmp(cmd_token_lower(n), "dv", 2) == 0) {
        if (!arg_device_list(n)) return nullptr;
        ++n;
    }
    if (!arg_present(n)) return nullptr;
    if (arg_keyword_index(n, force_words, TK_KEYWORD, 5) < 0) return nullptr;
    return arg_end(n + 1) ? &cmd_force_variants[0] : nullptr;
}
