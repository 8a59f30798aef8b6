// The wait command: for a key, for a number of seconds, or until the listed
// devices have stopped (their stops are serviced meanwhile).  The windowed
// program waits in its own event loop through the front-end services.
#include "engine/commands/waitcmd_wait.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/cmdline/arg_classify.h"
#include "engine/cmdline/cmd_commands.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "base/fe.h"
#include "engine/run/run_service.h"
#include "engine/session/scr_screen.h"
#include "engine/session/input_line.h"
#include "instr/errmsg.h"
#include "platform/clock.h"
#include "target/device.h"

namespace {

enum { WAIT_KEY_OR_TIME, WAIT_BREAK };

const char *const ctrl_c_help = "{Wait command: Type <CTRL-C> to continue. }\t";


// The seconds of the line (0: wait for a key); set by the matcher.
int wait_seconds = 0;
std::vector<int> wait_devices;

void cmd_wait(char *) {
    int seconds = wait_seconds;
    // A front end with a wait of its own (the windowed program's, which
    // keeps its windows live) does the whole wait.
    if (fe_installed()->wait_key_or_time) {
        fe_wait_key_or_time(seconds);
        return;
    }
    fe_scr_redraw();
    if (seconds <= 0) {
        show_help_line("{Wait command: Type any Key to continue. }\t");
        if (input_line_mode) {
            // Keys come as lines: the whole next line is the key, and it is
            // shown under the prompt rather than dropped unseen.
            std::string answer;
            input_line_answer("Wait command: Type any Key to continue.", answer);
        } else {
            fe_read_key();
        }
        return;
    }
    show_help_line(ctrl_c_help);
    uint64_t end = clock_now_ms() / 1000 + uint64_t(seconds) + 1;
    for (;;) {
        // The abort flag stays set: a command file waiting here ends with
        // "MACRO ABORTED", as after a break during any other line.
        if (poll_user_break()) return;
        uint64_t now = clock_now_ms();
        if (now / 1000 > end) return;
        // Until the clock passes the end, or a break comes first.
        uint64_t left = (end + 1) * 1000 - now;
        fe_idle_wait(left > 1000 ? 1000 : int(left));
    }
}

void cmd_wait_break(char *) {
    // Likewise a front end that waits for the stops itself (between its
    // events) rather than in the polling loop below.
    if (fe_installed()->wait_service_request) {
        fe_wait_service_request();
        return;
    }
    std::vector<int> devices = wait_devices;
    if (devices.empty()) devices.push_back(current_device);
    run_poll_pace pace;
    for (;;) {
        int found = 0;
        int running = -1;
        for (int d : devices) {
            if (d >= 0 && d < DEVICE_SLOTS && device_states[d] && device_states[d]->running) {
                running = d;
                break;
            }
        }
        if (running >= 0) {
            int previous = current_device;
            long stops = run_stops_found;
            if (dev_select(running)) {
                if (run_service_device(running) < 0) {
                    fe_report_error("Error checking service request");
                    if (device_states[running]) device_states[running]->running = 0;
                }
            }
            found = run_stops_found != stops;
            dev_select(previous);
            show_help_line(ctrl_c_help);
            fe_scr_redraw();
        }
        if (poll_user_break()) {
            if (cur_device_record) cur_device_record->abort = 0;
            // The break ends the wait, not the run: the prompt must not
            // look as after a stop.  The wait's help line goes first: the
            // note is no longer waited on.
            bool cleared = false;
            for (int d : devices) {
                if (d < 0 || d >= DEVICE_SLOTS || !device_states[d] || !device_states[d]->running) continue;
                if (!cleared) show_help_line("\t");
                cleared = true;
                wait_say_still_running(d);
            }
            return;
        }
        if (running < 0) return;
        // Stops back to back; a pause only after polls that found nothing.
        fe_idle_wait(pace.next_ms(found));
    }
}

}  // namespace

void wait_say_still_running(int dev) {
    char line[80];
    std::snprintf(line, sizeof line, "Device Dv%d is still running: `force b` stops it", dev);
    fe_sess_print_raw(line, 1);
}

command_variant cmd_wait_variants[2] = {{cmd_wait, 0}, {cmd_wait_break, 0}};

command_variant *cmd_match_wait() {
    wait_seconds = 0;
    wait_devices.clear();
    if (cmd_at_end(2)) return &cmd_wait_variants[WAIT_KEY_OR_TIME];
    int n = 2;
    if (arg_device_list(n)) {
        for (int i = 0; i < command_line.device_count; ++i) wait_devices.push_back(command_line.devices[i]);
        ++n;
        if (cmd_at_end(n)) {
            cmd_refuse("Need more parameters", n);
            return nullptr;
        }
    }
    if (!std::strcmp(cmd_token_lower(n), "b")) {
        command_line.kinds[n] = TK_KEYWORD;
        if (!cmd_at_end(n + 1)) {
            cmd_refuse("Too many parameters", n + 1);
            return nullptr;
        }
        return &cmd_wait_variants[WAIT_BREAK];
    }
    if (n != 2 || !arg_positive_integer(n)) {
        cmd_refuse("Invalid parameter", n);
        return nullptr;
    }
    if (!cmd_at_end(n + 1)) {
        cmd_refuse("Too many parameters", n + 1);
        return nullptr;
    }
    wait_seconds = int(command_line.values[n].lo);
    if (wait_seconds <= 0) {
        cmd_refuse("Invalid parameter", n);
        return nullptr;
    }
    return &cmd_wait_variants[WAIT_KEY_OR_TIME];
}
