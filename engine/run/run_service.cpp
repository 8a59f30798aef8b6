// Servicing the stops of running devices.
#include "cdb/cdb_frame.h"
#include "engine/run/run_service.h"

#include <cstdio>

#include "cdb/cdb_call.h"
#include "engine/run/brk_list.h"
#include "base/fe.h"
#include "engine/run/run_prep.h"
#include "engine/run/src_step.h"
#include "engine/run/stream_io.h"
#include "engine/format/fmt_display.h"
#include "engine/session/scr_screen.h"
#include "instr/cond_code.h"
#include "engine/session/view_loc.h"
#include "target/device.h"
#include "hostio/hostio_service.h"
#include "link/link.h"
#include "target/reg_access.h"

namespace {

// An end-of-file breakpoint with a stream number acts on that stream's end
// only; without one (0) on the end of any input stream.
bool eof_break_matches(const breakpoint *bp, int dev) {
    if (bp->eof_stream <= 0) return true;
    return io_input_ended_stream(dev) == bp->eof_stream;
}

bool removes_at_end(const device_state *st) { return st->run_kind == RUN_GO || st->halt_at_breaks == 1; }

// A software breakpoint's stop leaves the pc after its debug word, and
// whichever way the breakpoint's service ends, the pc goes back to the
// breakpoint.  Its C condition and an x action's commands are read where
// the program stands, on the breakpoint's own instruction: frames found
// from the pc after it would count that instruction as done (on an
// epilogue that moves the frame pointer back, every local read one word
// off).
void stand_on_break(uint32_t address) {
    cur_device_record->pc = address;
    cdb_free_backtrace();
}

// The condition code of a software breakpoint's debug instruction (the
// core's standard 4-bit encoding in its low bits) against the status
// register: C bit 0, V 1, Z 2, N 3, U 4, E 5, L 6.
bool condition_code_holds(const breakpoint *bp, uint32_t sr) {
    if (bp->opcode == 0x000200) return true;   // unconditional
    return cond_code_holds((int)(bp->opcode & 0xf), sr) != 0;
}

bool user_break_at(uint32_t address) {
    for (breakpoint *bp = cur_device_state->breakpoints; bp; bp = bp->next)
        if (bp->enabled && break_is_software(bp) && bp->address == address) return true;
    return false;
}

// A front end with windows of its own (the windowed program) shows a stop
// by updating them; one without (the console) draws the engine's screen.
bool front_end_has_windows() { return fe_installed()->update_windows != nullptr; }

// A run that ends without showing its stop must not leave the location
// view marking a running device (" >") at a pc it has left.
void redraw_stopped_view() {
    const int mode = cur_device_state->view_mode;
    if (mode != 1 && mode != 2) return;
    if (!front_end_has_windows()) fe_scr_redraw();
    view_show_location(VIEW_CENTRE);
}

void print_trace_count(int dev) {
    scr_hold();
    char line[80];
    std::snprintf(line, sizeof line, "Trace Count = %ld; dev:%d", (long)cur_device_state->repeat_count, dev);
    fe_sess_print_raw(line, 1);
}

}  // namespace

uint32_t qrix_status(int dev) {
    uint32_t v = 0;
    run_reg_read(dev, "qscr", &v);
    return v;
}

int64_t stop_pc(int dev) {
    uint32_t v = 0;
    if (!run_reg_read(dev, "qpabex", &v)) {
        cur_device_state->running = 0;
        return -1;
    }
    return (int64_t)((v - 1) & 0xffffff);
}

void run_show_stop(int dev, int note) {
    device_state *st = cur_device_state;
    scr_hold();
    if (!note) display_refresh(1);
    if (front_end_has_windows()) {
        int running = st->running;
        st->running = 0;
        hold_count = 1;
        fe_update_windows(dev, 0);
        st->running = running;
    } else {
        fe_scr_redraw();
    }
    if (st->view_mode == 1 || st->view_mode == 2) view_show_location(VIEW_CENTRE);
}

// A restarted device is polled next: its first status request goes out with
// the go or the step.
int run_restart(int dev) {
    device_state *st = cur_device_state;
    int ok = 0;
    cdb_free_backtrace();
    if (st->run_kind == RUN_GO) {
        ok = link_go_polled(dev);
    } else if (run_kind_goes_to_address(st->run_kind)) {
        uint32_t pc = 0;
        run_reg_read(dev, "pc", &pc);
        if (st->run_to_address - pc != 1)
            ok = temp_break_plant(dev, st->run_to_address) == 0 && link_go_polled(dev);
        else
            ok = link_step_polled(dev, 1);
    } else {
        ok = link_step_polled(dev, 1);
    }
    st->running = ok ? 1 : 0;
    return ok;
}

// Where the target program stands for the host file services: at a debug
// instruction's stop the instruction itself (the pc has moved past it);
// at any other stop (a trace or step that ended on the entry point, a
// hardware breakpoint) the pc, whose instruction has not run yet.
int64_t run_host_stop_pc(int dev) {
    if (qrix_status(dev) & QRIX_STATUS_DEBUG) return stop_pc(dev);
    uint32_t pc = 0;
    if (!run_reg_read(dev, "pc", &pc)) return -1;
    return pc;
}

int run_service_hostio(int dev, int *claimed) {
    device_state *st = cur_device_state;
    int served = 0, error = 0;
    if (!hostio_service(dev, &served, &error) || error) return 0;
    if (!served) return 1;
    *claimed = 1;
    if (!st->hostio_planted) return 1;
    const bool debug_stop = (qrix_status(dev) & QRIX_STATUS_DEBUG) != 0;
    int64_t at = run_host_stop_pc(dev);
    if (at < 0) return 0;
    if (debug_stop && !run_reg_write(dev, "pc", (uint32_t)at)) return 0;
    // A breakpoint of the user's at the entry point acts on this stop as
    // well: the breakpoint service then steps past it or halts there.  It
    // sees only debug-instruction stops.
    if (debug_stop && st->run_kind == RUN_GO && user_break_at((uint32_t)at)) return 1;
    if (((uint32_t)at == st->send_address || (uint32_t)at == st->receive_address) &&
        run_step_over_plant(dev, (uint32_t)at) < 0)
        return 0;
    return 1;
}

int run_service_streams(int dev, int *claimed) {
    cur_device_state->input_eof = 0;
    if (!(qrix_status(dev) & QRIX_STATUS_DEBUG)) return 1;
    int mine = 0;
    if (!io_input_service(dev, &mine)) return 0;
    if (mine) *claimed = 1;
    mine = 0;
    if (!io_output_service(dev, &mine)) return 0;
    if (mine) *claimed = 1;
    return 1;
}

// The end of a breakpoint's hit: halt, or go on past it (`removed`: the
// breakpoints are already out of memory).
static int finish_hit(int dev, int halt, int show, int note, bool software, uint32_t address,
                      bool removed = false) {
    device_state *st = cur_device_state;
    if (halt) {
        st->running = 0;
        if (!removed && removes_at_end(st) && break_remove_all(dev) < 0) return 0;
        if (show) run_show_stop(dev, note);
        return 1;
    }
    if (!software) {
        if (show) run_show_stop(dev, note);
        return 1;
    }
    // The program's own word goes back before the show, so the display set
    // shows the instruction at the pc rather than the debug word.
    auto show_stop = [&] {
        if (show) run_show_stop(dev, note);
    };
    return run_step_over_plant(dev, address, show_stop) < 0 ? 0 : 1;
}

int run_service_breaks(int dev, int *claimed) {
    device_state *st = cur_device_state;
    uint32_t status = qrix_status(dev);
    int halt = 0, show = 0, note = 0;
    if (status & QRIX_STATUS_DEBUG) {
        for (breakpoint *bp = st->breakpoints; bp && st->input_eof; bp = bp->next) {
            if (!bp->enabled || !break_is_eof(bp) || !eof_break_matches(bp, dev)) continue;
            *claimed = 1;
            if (break_check_c(bp) && break_check_expr(bp)) {
                if (break_act(bp, &halt, &show, &note) < 0) return 0;
                return finish_hit(dev, halt, show, note, false, 0);
            }
        }
        int64_t at = stop_pc(dev);
        if (at < 0) return 0;
        const uint32_t address = (uint32_t)at;
        if (run_is_planted(address)) {
            breakpoint *hit = nullptr;
            bool any = false;
            uint32_t sr = 0;
            if (!run_reg_read(dev, "sr", &sr)) return 0;
            for (breakpoint *bp = st->breakpoints; bp; bp = bp->next) {
                if (!bp->enabled || !break_is_software(bp) || bp->address != address) continue;
                if (!any) stand_on_break(address);
                any = true;
                if (condition_code_holds(bp, sr) && break_check_c(bp) && break_check_expr(bp)) {
                    hit = bp;
                    break;
                }
            }
            if (any) {
                *claimed = 1;
                if (hit && break_act(hit, &halt, &show, &note) < 0) return 0;
                st = cur_device_state;
                // The pc write, the program's word going back and the
                // removal's writes need not wait for one another's replies
                // where the link defers writes.  A halt removes the
                // breakpoints before the pc write, so that the removal's
                // reads are the first transfers after the stop's (a go may
                // have sent them with its status); the pc goes back to the
                // breakpoint whatever the removal answers.
                link_defer_scope deferred;
                const bool remove_first = halt && removes_at_end(st);
                int removed = 1;
                if (remove_first) {
                    st->running = 0;
                    removed = break_remove_all(dev) >= 0;
                }
                if (!run_reg_write(dev, "pc", address) || !removed) return 0;
                const int done = finish_hit(dev, halt, show, note, true, address, remove_first);
                return deferred.end() && done;
            }
        }
    }
    if (status & QRIX_STATUS_HARDWARE) {
        for (breakpoint *bp = st->breakpoints; bp; bp = bp->next) {
            if (!bp->enabled || !break_is_hardware(bp)) continue;
            *claimed = 1;
            if (break_check_c(bp) && break_check_expr(bp)) {
                const bool counted = !bp->condition[0];
                const int count = bp->count;
                if (break_act(bp, &halt, &show, &note) < 0) return 0;
                // The debug port counts again from the breakpoint's count.
                if (!halt && counted && count > 1 && !run_reg_write(dev, "qmbc", (uint32_t)(count - 1))) return 0;
                return finish_hit(dev, halt, show, note, false, 0);
            }
        }
    }
    return 1;
}

// A step that executed one of the program's own debug instructions (not a
// planted word) ends the run there as a go does: the stop is left
// unclaimed, so that it says "Stopped at debug instruction in user
// program".  1: the program's own; 0: not; -1: the pc could not be read.
static int stepped_own_debug(int dev, uint32_t status) {
    if (!(status & QRIX_STATUS_DEBUG)) return 0;
    int64_t at = stop_pc(dev);
    if (at < 0) return -1;
    return run_is_planted((uint32_t)at) ? 0 : 1;
}

int run_service_trace(int dev, int *claimed) {
    device_state *st = cur_device_state;
    const uint32_t status = qrix_status(dev);
    if (!(status & QRIX_STATUS_TRACE)) return 1;
    if (int own = stepped_own_debug(dev, status)) return own > 0;
    *claimed = 1;
    if (--st->repeat_count <= 0) {
        st->repeat_count = 0;
        st->running = 0;
    }
    print_trace_count(dev);
    run_show_stop(dev, 0);
    return 1;
}

int run_service_step(int dev, int *claimed) {
    const uint32_t status = qrix_status(dev);
    if (!(status & QRIX_STATUS_TRACE)) return 1;
    if (int own = stepped_own_debug(dev, status)) return own > 0;
    *claimed = 1;
    cur_device_state->running = 0;
    run_show_stop(dev, 0);
    return 1;
}

static int service_source(int dev, int *claimed) {
    device_state *st = cur_device_state;
    uint32_t status = qrix_status(dev);
    int show = 0, stop = 0, serviced = 0;
    if (status & QRIX_STATUS_TRACE) {
        // A step that ran one of the program's own debug instructions ends
        // the run there, as a go does: a finish or a count of steps in code
        // that halts at a debug instruction and never returns would step
        // round it for ever.  (Source-level runs plant no user breakpoints.)
        if (status & QRIX_STATUS_DEBUG) {
            int64_t at = stop_pc(dev);
            if (at < 0) return 0;
            breakpoint *t = temp_break();
            if (!t->enabled || (uint32_t)at != t->address) {
                if (t->enabled && temp_break_remove(dev) < 0) return 0;
                return 1;
            }
        }
        *claimed = 1;
        serviced = 1;
    } else if (status & QRIX_STATUS_DEBUG) {
        int64_t at = stop_pc(dev);
        if (at < 0) return 0;
        breakpoint *t = temp_break();
        if (t->enabled && (uint32_t)at == t->address) {
            // The temporary breakpoint comes out whatever the pc write
            // answers: a failed write must not leave the debug word in the
            // program (where writes are deferred, the two go out together).
            const bool removed = temp_break_remove(dev) >= 0;
            if (!run_reg_write(dev, "pc", (uint32_t)at) || !removed) return 0;
            *claimed = 1;
            serviced = 1;
        } else if (t->enabled && temp_break_remove(dev) < 0) {
            return 0;
        }
    }
    if (!serviced) return 1;
    if (!src_step_service(dev, &show, &stop)) return 0;
    if (stop) {
        st->running = 0;
        if (st->halt_at_breaks && break_remove_all(dev) < 0) return 0;
    }
    if (show) {
        if (run_kind_traces_lines(st->run_kind)) print_trace_count(dev);
        run_show_stop(dev, 0);
    }
    return 1;
}

// The temporary breakpoint's removal, the pc write and the writes of the
// step machine's next start need not wait for one another's replies where
// the link defers writes.
int run_service_source(int dev, int *claimed) {
    link_defer_scope deferred;
    const int done = service_source(dev, claimed);
    return deferred.end() && done;
}

long run_stops_found = 0;

int run_poll_pace::next_ms(int found) {
    if (found) {
        idle_polls = 0;
        return 0;
    }
    // A stop often follows within a few polls (each poll lets a simulated
    // core run on): those come at once, then the pause doubles.
    if (++idle_polls <= RUN_POLL_EAGER) return 0;
    int shift = idle_polls - RUN_POLL_EAGER - 1;
    return shift >= 6 || (1 << shift) > RUN_POLL_MAX_MS ? RUN_POLL_MAX_MS : 1 << shift;
}

int run_service_started = 0;

static int service_device(int dev);

// The devices whose stop is being serviced.  A service can wait for the
// user (the target's console input, a stream value typed at its prompt),
// and a front end services running devices while it waits for a key: that
// stop must not be served again from inside its own service.
static bool in_service[DEVICE_SLOTS];

int run_service_device(int dev) {
    if (in_service[dev]) return 0;
    struct mark {
        bool &on;
        explicit mark(bool &b) : on(b) { on = true; }
        ~mark() { on = false; }
    } busy(in_service[dev]);
    run_service_started = 0;
    int r = service_device(dev);
    // A run that ends while a function called from an expression has not
    // returned abandons the call: the program gets its own state back.
    if (device_states[dev] && !device_states[dev]->running && cdb_call_running(dev))
        cdb_call_abandon(dev, CDB_CALL_LOST);
    return r;
}

static int service_device(int dev) {
    int r = link_poll_stop(dev);
    if (r < 0) {
        fe_report_error("Error checking for service request");
        return -1;
    }
    if (r == 0) return 0;
    ++run_stops_found;
    // Frames built before the stop show where the program was, not where it
    // is.
    cdb_free_backtrace();
    switch (reg_refresh_stop(dev, 1, 1)) {
    case REG_REFRESH_QRIX_FAILED:
        fe_report_error("Error reading qrix registers");
        return -1;
    case REG_REFRESH_CORE_FAILED:
        fe_report_error("Error reading core registers");
        return -1;
    }
    device_state *st = cur_device_state;
    int claimed = 0;
    if (!run_service_hostio(dev, &claimed)) {
        fe_report_error("Error servicing host io");
        st->running = 0;
        return -1;
    }
    // What the program printed last is shown before what its stop shows.
    if (!claimed) hostio_console_show(dev);
    if (!run_service_streams(dev, &claimed)) {
        fe_report_error("Error servicing io");
        st->running = 0;
        return -1;
    }
    struct by_kind {
        int (*service)(int, int *);
        const char *message;
    };
    by_kind k = {run_service_source, "Error servicing source debug"};
    if (st->run_kind == RUN_GO) k = {run_service_breaks, "Error servicing breakpoints"};
    else if (st->run_kind == RUN_TRACE) k = {run_service_trace, "Error tracing"};
    else if (st->run_kind == RUN_STEP) k = {run_service_step, "Error steping"};
    if (!k.service(dev, &claimed)) {
        if (!device_states[dev]) return -1;
        fe_report_error(k.message);
        return -1;
    }
    if (!device_states[dev]) return -1;
    st = cur_device_state;
    if (!claimed) {
        if (removes_at_end(st)) {
            link_defer_scope deferred;
            if (break_remove_all(dev) < 0 || !deferred.end()) {
                fe_report_error("Error removing breakpoints");
                return -1;
            }
        }
        st->running = 0;
        fe_report_error("Stopped at debug instruction in user program");
        if (front_end_has_windows()) {
            hold_count = 1;
            fe_update_windows(dev, 0);
        }
    }
    if (st->running && !run_service_started) {
        if (st->run_kind != RUN_GO && poll_user_break()) {
            st->running = 0;
            redraw_stopped_view();
            return 0;
        }
        if (!run_restart(dev)) {
            fe_report_error("Error restarting execution");
            return -1;
        }
    }
    return 0;
}
