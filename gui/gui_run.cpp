#include "gui/gui_run.h"

#include <QElapsedTimer>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "engine/cmdline/cmd_dispatch.h"
#include "engine/cmdline/engine_line.h"
#include "engine/cmdline/cmd_table.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "base/fe.h"
#include "engine/session/input_line.h"
#include "engine/session/macro_file.h"
#include "engine/run/run_service.h"
#include "engine/session/scr_screen.h"
#include "engine/session/sess_devices.h"
#include "engine/session/sess_print.h"
#include "gui/gui_fe.h"
#include "gui/gui_typeahead.h"
#include "gui/gui_windows.h"
#include "gui/kit/kit_app.h"
#include "gui/kit/kit_form.h"
#include "gui/win_record.h"
#include "instr/errmsg.h"
#include "link/link.h"

int gui_error_seen = 0;
int gui_dialog_answering = 0;
int gui_menu_answering = 0;
int gui_modal_guard = 0;
int gui_update_deferred = 0;
int gui_wait_flag = 0;
int gui_quitting = 0;
int gui_poll_suspended = 0;
int gui_engine_busy = 0;
long gui_poll_passes = 0;

namespace {

// While a command's nested loop (More notice, line input) is up, events that
// would enter the engine look again this much later rather than spin.
constexpr double BUSY_RETRY_SECONDS = 0.02;
constexpr qint64 STREAM_PASS_MS = 2;

void poll_event(kit::Timer &t);
void continuation_event(kit::Timer &t);
void waiting_event(kit::Timer &t);

std::unique_ptr<kit::Timer> poll_timer;
// Polls that find a stop come back at once; polls that find nothing wait a
// little longer each time (up to 50 ms), so a target that runs freely costs
// the program almost nothing.
run_poll_pace poll_pace;
std::unique_ptr<kit::Timer> continuation_timer;
std::unique_ptr<kit::Timer> wait_b_timer;
run_poll_pace wait_b_pace;
std::string help_before_wait;

// The current wait: its notice, and a serial number so that a timer of a
// wait already answered recognises itself as stale.
QPointer<kit::Notice> wait_notice;
long wait_serial = 0;
std::vector<std::unique_ptr<kit::Timer>> wait_timers;

// Devices whose run a line typed by the user started (on the command line or
// into a cell).  The stop the poll finds ends that line, so an error it
// reports shows under the line as the line's own error would, not in a
// notice that would take the keys of the lines typed since.
bool run_typed[DEVICE_SLOTS];
// A typed run's stop was serviced: its error goes back on the error line
// after the prompt that follows the stop.
bool typed_stop_serviced = false;

bool device_runs(int d)
{
    return d >= 0 && d < DEVICE_SLOTS && device_states[d] && device_states[d]->running;
}

void post_continuation_kind()
{
    if (!continuation_timer) continuation_timer = std::make_unique<kit::Timer>(continuation_event);
    continuation_timer->setHandler(gui_wait_flag ? waiting_event : continuation_event);
    continuation_timer->post(0);
}

// A poll that serviced the last stop of a command file's line runs the
// file's next line in the same pass of the event loop rather than posting
// it: a pass of the event loop costs a good part of a step's windowed work.
// The continuation the line posted for a file that goes on while the device
// runs is taken here instead.
void continue_file_now()
{
    if (!continuation_timer) continuation_timer = std::make_unique<kit::Timer>(continuation_event);
    if (gui_wait_flag) {
        post_continuation_kind();
        return;
    }
    continuation_timer->cancel();
    continuation_timer->setHandler(continuation_event);
    continuation_event(*continuation_timer);
}

// The connection to the Vexlink lost under a running device: what its
// windows showed is of the time before, and they are emptied (the refresh
// does that while the link is down) rather than left as the stop's state.
void empty_windows_if_lost()
{
    if (link_lost()) gui_update_windows(-2, 0);
}

bool poll_pass(kit::Timer &t);

// A command file's line that started a device (a step) is served in the
// same pass of the event loop as the stop before it, as long as the pass
// has taken less than STREAM_PASS_MS: a pass of the loop for every step of
// a file of steps costs a tenth of the step, while the keys, the Stop button
// and the paints wait a few milliseconds at most.
void poll_event(kit::Timer &t)
{
    QElapsedTimer pass;
    pass.start();
    while (poll_pass(t) && t.pending() && !gui_quitting && pass.elapsed() < STREAM_PASS_MS) t.cancel();
}

// True when every device had stopped and the command file's next line ran.
bool poll_pass(kit::Timer &t)
{
    if (gui_quitting) return false;
    // Paused by a modal run, or the engine is inside a command: try again.
    if (gui_poll_suspended || gui_engine_busy) {
        if (!gui_poll_suspended) t.post(BUSY_RETRY_SECONDS);
        return false;
    }
    ++gui_poll_passes;
    int keep = current_device;
    long stops_before = run_stops_found;
    {
        gui_counting busy(gui_engine_busy);
        for (int d = 0; d < DEVICE_SLOTS; d++) {
            device_record *rec = dev_record(d);
            if (!rec || (rec->status & DEV_STATUS_OFF) || !device_runs(d) || device_poll_failed[d]) continue;
            dev_select(d);
            auto service = [d] {
                if (run_service_device(d) == -1) device_poll_failed[d] = 1;
                return true;
            };
            if (run_typed[d]) {
                gui_command_typed(service);
                typed_stop_serviced = true;
            } else {
                service();
            }
            if (!device_runs(d) && !macro_active) gui_set_windows_busy(0, d);
            if (gui_quitting) return false;
        }
        if (dev_record(keep)) dev_select(keep);
    }
    empty_windows_if_lost();
    bool still = false;
    for (int d = 0; d < DEVICE_SLOTS; d++)
        if (device_runs(d) && !device_poll_failed[d]) still = true;
    if (still) {
        t.postUnscaled(poll_pace.next_ms(run_stops_found != stops_before) / 1000.0);
        return false;
    }
    cmd_show_prompt();
    if (typed_stop_serviced) gui_command_show_typed_error();
    typed_stop_serviced = false;
    if (!macro_active) {
        gui_unbusy_stopped();
        return false;
    }
    continue_file_now();
    return true;
}

void continuation_event(kit::Timer &t)
{
    if (!macro_active) return;
    if (gui_engine_busy) {
        t.post(BUSY_RETRY_SECONDS);
        return;
    }
    if (gui_wait_flag) {
        t.setHandler(waiting_event);
        t.post(0);
        return;
    }
    char buf[LINE_BUFFER] = {};
    {
        gui_counting busy(gui_engine_busy);
        macro_next_line(current_device, buf);
    }
    if (!macro_active) {
        gui_unbusy_stopped();
        dev_select(current_device);
        cmd_show_prompt();
        dev_make_current_only(current_device);
        return;
    }
    gui_run_checked_on_devices(buf);
    if (device_states[current_device] && !device_states[current_device]->running)
        gui_update_windows(current_device, 0);
}

void waiting_event(kit::Timer &t)
{
    if (!macro_active) return;
    if (poll_user_break()) {
        gui_wait_flag = 0;
        if (wait_notice) wait_notice->destroy();
        macro_close_all();
        fe_report_error("MACRO_ABORTED");
        // The file is over: its windows take keys again, as at its end.
        gui_unbusy_stopped();
        dev_select(current_device);
        cmd_show_prompt();
        return;
    }
    // Still waiting: look again a little later rather than spin.
    if (gui_wait_flag) {
        t.post(BUSY_RETRY_SECONDS);
        return;
    }
    t.setHandler(continuation_event);
    t.post(0);
}

void end_wait(long serial)
{
    if (serial != wait_serial || !gui_wait_flag) return;  // a stale timer or a second answer
    gui_wait_flag = 0;
    ++wait_serial;
    if (wait_notice) wait_notice->destroy();
    wait_notice = nullptr;
    gui_update_windows(-2, 0);
}

void wait_b_event(kit::Timer &t)
{
    if (gui_engine_busy) {
        t.post(BUSY_RETRY_SECONDS);
        return;
    }
    int d = current_device;
    long stops_before = run_stops_found;
    {
        gui_counting busy(gui_engine_busy);
        if (device_runs(d) && !device_poll_failed[d]) {
            auto service = [d] {
                if (run_service_device(d) == -1) device_poll_failed[d] = 1;
                return true;
            };
            if (run_typed[d]) gui_command_typed(service);
            else service();
        }
    }
    empty_windows_if_lost();
    static const char hint[] = "{Wait command: Press the <Stop> button to continue.}\t";
    // The help line the wait covers comes back when it ends.
    if (std::strcmp(gui_help_text, hint) != 0) help_before_wait = gui_help_text;
    show_help_line(hint);
    if (!user_break_request.load() && device_runs(d) && !device_poll_failed[d]) {
        t.postUnscaled(wait_b_pace.next_ms(run_stops_found != stops_before) / 1000.0);
        return;
    }
    gui_wait_flag = 0;
    show_help_line(help_before_wait.c_str());
}

}  // namespace

void gui_post_poll()
{
    if (!poll_timer) poll_timer = std::make_unique<kit::Timer>(poll_event);
    poll_timer->setHandler(poll_event);
    poll_pace = {};
    poll_timer->post(0);
}

void gui_post_continuation() { post_continuation_kind(); }

void gui_set_windows_busy(int busy, int device)
{
    window_walk walk;
    for (size_t i = 0; i < walk.size(); i++) {
        if (!walk.live(i) || !walk.record(i)->set_busy) continue;
        if (device == -2 || walk.record(i)->device == device) walk.record(i)->set_busy(walk.form(i), busy);
    }
}

void gui_unbusy_stopped()
{
    // The main window's menus stay busy while any device runs: they offer
    // only Quit, Stop and the palette's Stop, Device and Reset then.
    bool running = false;
    for (int d = 0; d < DEVICE_SLOTS; d++)
        if (device_runs(d)) running = true;
    window_walk walk;
    for (size_t i = 0; i < walk.size(); i++) {
        window_record *rec = walk.record(i);
        if (walk.live(i) && rec->set_busy && rec->device == -1 && !(running && rec->kind == WIN_MAIN))
            rec->set_busy(walk.form(i), 0);
    }
    for (int d = 0; d < DEVICE_SLOTS; d++)
        if (device_states[d] && !device_states[d]->running) gui_set_windows_busy(0, d);
}

void gui_run_command_line(char *line)
{
    set_error_message_raw("");
    if (!cur_device_record) dev_make_current_only(current_device);
    if (command_line.line) {
        const command_record *rec = command_table[command_line.values[1].lo];
        if (engine_device_refuses(rec)) {
            // The line is shown before its refusal, as a line that runs
            // shows itself: once, on the first of its devices.
            if (rec->device_arg_kind == 0 || command_line.device_count == 0 ||
                current_device == command_line.devices[0])
                cmd_echo_line();
            engine_refuse_device();
            return;
        }
    }
    bool parsed_command = command_line.line != nullptr;
    if (!macro_active) gui_set_windows_busy(1, -2);
    cmd_history_push_text(line);
    user_break_request = 0;
    if (cur_device_record) cur_device_record->abort = 0;
    bool ran_before[DEVICE_SLOTS];
    for (int d = 0; d < DEVICE_SLOTS; d++) ran_before[d] = device_runs(d);
    {
        gui_counting busy(gui_engine_busy);
        cmd_run_line(current_device, line);
    }
    if (gui_quitting) return;
    for (int d = 0; d < DEVICE_SLOTS; d++)
        if (device_runs(d) && !ran_before[d]) run_typed[d] = gui_command_typing();
    if (!macro_active) gui_unbusy_stopped();
    if (device_runs(current_device)) {
        gui_post_poll();
        if (macro_active) post_continuation_kind();
    } else if (macro_active) {
        post_continuation_kind();
    } else {
        gui_unbusy_stopped();
        dev_select(current_device);
        cmd_show_prompt();
    }
    if (cur_device_state && !gui_wait_flag && !cur_device_state->running && parsed_command) {
        hold_count = 1;
        gui_update_windows(current_device, 0);
    } else {
        if (window_record *cmd = window_find(WIN_COMMAND, -2, -1))
            if (cmd->update) cmd->update(cmd->dialog, 0);
        fe_scr_redraw();
    }
    dev_make_current_only(current_device);
}

void gui_run_checked_on_devices(char *line)
{
    if (!command_line.line) {
        gui_run_command_line(line);
        return;
    }
    const command_record *rec = command_table[command_line.values[1].lo];
    if (rec->device_arg_kind == 0 || command_line.device_count == 0) {
        gui_run_command_line(line);
        return;
    }
    // The line checked for the current device alone, in this very buffer and
    // with no device argument taken out of it: checking it again would find
    // what the check found, and it runs as it stands.
    if (command_line.device_count == 1 && command_line.devices[0] == current_device && command_line.line == line &&
        std::strcmp(command_line.checked_line, line) == 0 && std::strcmp(command_line.saved_line, line) == 0) {
        int keep = current_device;
        gui_run_command_line(line);
        if (!gui_quitting && dev_record(keep)) dev_select(keep);
        return;
    }
    // The device list is copied first: each run re-parses the line.
    std::vector<int> devices(command_line.devices, command_line.devices + command_line.device_count);
    char copy[LINE_BUFFER];
    std::snprintf(copy, sizeof copy, "%s", line);
    int keep = current_device;
    for (int d : devices) {
        dev_select(d);
        char again[LINE_BUFFER];
        std::snprintf(again, sizeof again, "%s", copy);
        cmd_parse_line(again, 1);
        gui_run_command_line(again);
        if (gui_quitting) return;
    }
    if (dev_record(keep)) dev_select(keep);
}

int gui_check_and_run(const char *text, bool report_refusal)
{
    char line[LINE_BUFFER];
    if (std::strlen(text) >= sizeof line) {
        // A composed line is never cut: a different command would run.
        if (report_refusal) fe_report_error("Command line too long");
        return 0;
    }
    std::snprintf(line, sizeof line, "%s", text);
    if (!cmd_parse_line(line, 1)) {
        if (report_refusal) fe_report_error(error_message());
        return 0;
    }
    gui_run_checked_on_devices(line);
    return 1;
}

std::string gui_run_suspended(const std::function<std::string()> &run)
{
    int suspended_file = macro_active;
    macro_active = 0;
    int was_paused = gui_poll_suspended;
    gui_poll_suspended = 1;
    ++gui_modal_guard;
    std::string ending = run();
    --gui_modal_guard;
    gui_poll_suspended = was_paused;
    if (suspended_file && !macro_active) macro_active = suspended_file;
    bool running = false;
    for (int d = 0; d < DEVICE_SLOTS; d++)
        if (device_runs(d)) {
            running = true;
            gui_set_windows_busy(1, d);
        }
    if (running && !gui_poll_suspended) gui_post_poll();
    if (suspended_file) post_continuation_kind();
    // A refresh asked for during the run is made now.
    if (gui_update_deferred && !gui_modal_guard) {
        gui_update_deferred = 0;
        gui_update_windows(current_device, 0);
    }
    return ending;
}

std::string gui_run_modal(kit::Form &dialog)
{
    return gui_run_suspended([&] { return kit::runModal(dialog); });
}

void gui_wait_key_or_time(int seconds)
{
    kit::NoticeSpec spec;
    spec.text = "Wait command: Press Cancel to continue";
    spec.okLabel = "Cancel";
    // Lines are typed while it waits: its keys are the command line's.
    spec.keysClose = false;
    spec.keysTo = gui_typeahead_notice_key;
    spec.keysHint = gui_typeahead_hint(false);
    fe_scr_redraw();
    gui_wait_flag = 1;
    long serial = ++wait_serial;
    wait_notice = kit::Notice::show(spec, [serial](const std::string &) { end_wait(serial); });
    if (seconds > 0) {
        auto t = std::make_unique<kit::Timer>([serial](kit::Timer &) { end_wait(serial); }, serial, 254);
        t->post(seconds);
        wait_timers.push_back(std::move(t));
    }
}

void gui_wait_service_request()
{
    gui_wait_flag = 1;
    if (!wait_b_timer) wait_b_timer = std::make_unique<kit::Timer>(wait_b_event);
    wait_b_pace = {};
    wait_b_timer->post(0);
}

void gui_run_reset()
{
    poll_timer.reset();
    continuation_timer.reset();
    wait_b_timer.reset();
    wait_timers.clear();
    if (wait_notice) wait_notice->destroy();
    wait_notice = nullptr;
    gui_error_seen = gui_modal_guard = gui_update_deferred = gui_wait_flag = gui_quitting = 0;
    gui_dialog_answering = gui_menu_answering = 0;
    gui_poll_suspended = gui_engine_busy = 0;
    gui_poll_passes = 0;
    for (bool &t : run_typed) t = false;
    typed_stop_serviced = false;
}
