// The engine's side of the front end: installing a front end (the engine's
// start-up for a program), the session view and screen image, and the
// process exit.  The entry points every layer uses are in base/fe.h.
#pragma once
#include "base/fe.h"

// Installs the table (null: a table of nothing) and the engine's part of the
// base entry points, and routes the target layer's reports and the windowed
// allocator through the front end.  The table must outlive use.  The
// program's layers are wired first (kmr_install) if they were not yet: the
// programs start with kmr_start (engine/session/engine_install.h).
void fe_install(const fe_services *services);

void fe_sess_select_device(int device);
void fe_scr_load_image(const char (*rows)[257]);
void fe_scr_set_cursor(int row, int column);
void fe_scr_clear_eol();
void fe_scr_put_text(const char *text, int mode);

// Draws device's assembly or source view when fe_sess_select_device shows
// a device that is not in the session view: view_show_device
// (engine/session/view_loc.h); tests may put their own here.
extern void (*sess_location_display)(int device);

// An error was reported: in exit-on-error mode, while a command file runs or
// a script's lines are read (line mode), exit_status becomes 1 and the line
// "quit ;on error" runs (once: an error inside it does not start it again).
// The error reports call it; so does a front end that shows a refused line
// itself.
void engine_error_ends_script();

// Ends the process with status (console quit).  Tests divert it through
// engine_exit_hook, which must not return.
[[noreturn]] void engine_exit(int status);
extern void (*engine_exit_hook)(int status);
