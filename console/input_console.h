// The console program's front end: the front-end services on the terminal
// layer (platform/term.h), its key read that keeps running devices serviced,
// the line-mode session output, and the console's read of the next command
// line (editor, or a line of standard input in line mode).
//
// Success and failure in console/: the console shows its own failures (a
// session line, the line's refusal with its column in line mode, "Unable to
// locate host interface board" at start) and its functions return void or
// an answer (con_line_mode 1 / 0; the stop service con_service_device
// 0 serviced / -1 failed, as the engine's run_service_device).
#pragma once
#include "platform/term.h"
#include "target/device.h"

enum {
    CON_MAX_ROWS = 99,
    CON_MAX_COLUMNS = 255,
    // Smallest screen the prompt rows and the editor work in; a smaller
    // window shows the top-left part of it.
    CON_MIN_ROWS = 5,
    CON_MIN_COLUMNS = 16,
    CON_LINE_GRACE_MS = 250,  // line mode: how long a script's next line waits for running devices
};

// Installs the console front-end services on the given terminal back-end
// (null: the one term_pick() chooses).  The terminal itself is taken by
// fe_screen_init().
void con_install(const term_backend *backend);
// What the console puts into the layers below (its reset function);
// con_install calls it after the program's start-up.
void console_install();
// 1 when the back-end has no screen (lines in, lines out).
int con_line_mode();

// Window size to screen size: at most 99 rows and 255 columns, at least
// CON_MIN_ROWS and CON_MIN_COLUMNS.
void con_clamp_size(int rows, int cols, int *out_rows, int *out_cols);

// Line mode: prints the session lines appended since the last call.
void con_line_flush();

// The stop service the key read runs on each running device (0 serviced or
// nothing pending, -1 failed: the device is not polled again); the engine's
// stop servicing when it is built in, else null (no polling).  Tests put a
// stand-in here.
extern int (*con_service_device)(int device);

// Shows device again after a command's device loop: its session, or its
// view, whose page line mode prints only when it changed.
void con_show_device_again(int device);

// Which devices run (device_state.running), taken before a command file's
// line runs.
struct con_running_set {
    bool running[DEVICE_SLOTS];
};
con_running_set con_running_now();
// A command file's next line follows the last one at once, where a typist
// would take a moment: a device the last line started (running now, not in
// before) is served for up to CON_LINE_GRACE_MS, so that a step or a short
// trace has stopped, and its stop is shown, before the file's next line.  A
// run that goes on is left running; a break ends the wait at once.
void con_serve_started(const con_running_set &before);

// Reads the next command line for the current device into out (256
// characters), checked and with its device argument removed.  On a screen
// this is the line editor; in line mode a line of standard input, whose
// refusal is printed with its column.  At the end of input the quit path
// runs (con_quit).
void con_read_command_line(char *out);

// The status the program ends with, given the one it means: 1 when its
// standard output could not be written (said once on standard error), else
// status.  A broken pipe keeps status: the reader went away on purpose.
int con_output_status(int status);

// Ends the console program: command files closed, terminal given back,
// exit status exit_status in exit-on-error mode, else 0 (through
// engine_exit, which asks con_output_status).
[[noreturn]] void con_quit();
// Set at start-up once the link is open: closes it at quit.
extern void (*con_close_link)();
