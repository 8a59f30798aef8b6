// Command execution in the windowed program and the timed events behind it:
// polling running devices, command files one line per event, the two waits,
// and the modal run that pauses polling and command files while a dialog,
// notice or chooser is up.  No threads: everything runs on the GUI thread.
#pragma once
#include <functional>
#include <string>

namespace kit {
class Form;
}

// Layer flags (0 at start).
extern int gui_error_seen;       // set by every error report, cleared by a window refresh
extern int gui_modal_guard;      // a modal dialog runs (or the layout is restored)
extern int gui_update_deferred;  // a refresh was asked for under the modal guard
extern int gui_wait_flag;        // a wait is in progress
extern int gui_quitting;         // the quit hook ran
// Raises one of the counters below for as long as it stands.
class gui_counting {
  public:
    explicit gui_counting(int &counter) : counter_(counter) { ++counter_; }
    ~gui_counting() { --counter_; }
    gui_counting(const gui_counting &) = delete;
    gui_counting &operator=(const gui_counting &) = delete;

  private:
    int &counter_;
};
// Above 0 while a dialog's OK or Apply checks and runs its line: the
// errors of that line answer the button just pressed.
extern int gui_dialog_answering;
// Above 0 while a menu entry or palette button runs its line or action:
// the errors reported meanwhile answer that pick.
extern int gui_menu_answering;
// Polling is paused by a modal run; the devices' running flags stay as they are.
extern int gui_poll_suspended;
// Set while the engine runs a command: timed events that would enter the
// engine re-post themselves instead (a nested loop of a More notice or a
// line input runs inside a command).
extern int gui_engine_busy;

// Runs one line that cmd_parse_line(line, 1) has checked.
void gui_run_command_line(char *line);
// Runs a checked line on each listed device (or the current one), each run
// through gui_run_command_line, then selects the device that was current.
void gui_run_checked_on_devices(char *line);
// Checks text and runs it; a refusal is reported through the error report
// (report_refusal) or dropped.  Returns 1 when it ran.
int gui_check_and_run(const char *text, bool report_refusal);

void gui_set_windows_busy(int busy, int device);
// Un-busies the device-independent windows and every stopped device's.
void gui_unbusy_stopped();
// Runs a dialog modally with polling and command files paused; returns the
// ending button's name.  The caller destroys the dialog.
std::string gui_run_modal(kit::Form &dialog);
// The same suspension around any blocking run (notices, choosers).
std::string gui_run_suspended(const std::function<std::string()> &run);

void gui_post_poll();
void gui_post_continuation();

// The front-end waits.
void gui_wait_key_or_time(int seconds);
void gui_wait_service_request();

// Resets the layer's state and cancels its timed events (tests).
void gui_run_reset();
// Counters for tests: poll passes and continuation calls so far.
extern long gui_poll_passes;
