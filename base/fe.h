// Front-end services: the only way every layer reaches the user.
//
// Each program (console, windowed, the headless test front end) fills one
// fe_services table with its own drawing, keys and notices and installs it
// at start-up with fe_install() (engine/session/fe_engine.h), which also installs
// the engine's part (fe_engine_part below).  Every layer calls the fe_*
// entry points below; those reach the engine's part for the logic both
// programs share (session print contract, screen image, error report) and
// the table only for what differs.  A null member means "nothing to do" (or
// the documented default answer).
#pragma once
#include <cstddef>

struct fe_services {
    // Engine memory (windowed program); null members fall back to the C heap.
    void *(*alloc)(size_t size, int zero);
    void (*free)(void *block);
    void *(*realloc)(void *block, size_t size);

    void (*quit)();                                  // windowed program's quit
    // Called by fe_report_error after the shared part (session line, redraw)
    // and before the quit-on-error check: the windowed program's notice.
    void (*error_notice)(const char *text);
    void (*close_device_windows)(int device);        // device or -2 for all
    void (*update_windows)(int device, int arg);     // device or -2
    void (*wait_key_or_time)(int seconds);
    void (*wait_service_request)();
    int (*ask_file_exists)();                        // 'a', 'o' or 'c' (default 'c')
    int (*edit_line)(char *line, int protected_len); // 13 or 27 (default 27)
    void (*init_working_directory)();
    void (*screen_init)();
    // After the engine made the device's session the one shown.
    void (*session_selected)(int device);
    // Draws the screen image; the engine then sets hold_count to 0.
    void (*draw)();
    // Moves the visible cursor after the engine stored the new position.
    void (*move_cursor)(int row, int column);
    int (*read_key)();                               // default 27
    void (*restore)();
    void (*wait_key)();
    void (*c_warning)(const char *text);
    void (*set_help_line)(const char *text);
    void (*set_error_line)(const char *text);
    void (*show_prompt)();
    // The key lines the help row cycles through after a command's texts
    // (null-ended).  Null: the keys of the engine's own line editor.
    const char *const *key_help;
    // The More stop at a full page.  more_in_files: stop also while a command
    // file runs (console).  Null: no stop.  The engine holds output again after.
    void (*more_stop)();
    int more_in_files;
    // After each line went into the session ring (a front end without a
    // screen prints it at once, so no line is lost however long the output).
    void (*session_line_added)();
    // Nothing to do for up to ms milliseconds (a wait between polls or
    // clock looks): the front end hands out buffered output and returns
    // early on a break request.  Null: a plain sleep.
    void (*idle_wait)(int ms);
    // After a view page (status line and page rows) went into the screen
    // image: a front end without a screen prints it, since a view it never
    // shows would make "list" and "view" silent.
    void (*view_loaded)(const char (*rows)[257], int count);
    // A yes-or-no question of the windowed program: 'y' or 'n' (default 'n').
    int (*ask_yes_no)(const char *text);
    // At the process exit, after restore: the status to end with, given the
    // engine's.  A front end whose output could not be written says so and
    // makes it a failure.  Null: the engine's status.
    int (*exit_status)(int status);
};

// The table in use (a table of nothing until a front end is installed).
const fe_services *fe_installed();
// Puts table in use (null: a table of nothing); the engine's fe_install
// does this.  The table must outlive use.
void fe_set_services(const fe_services *table);

// The engine's part of the entry points: its session ring, screen image,
// help row, break request and sub-prompt editor.  The engine installs it
// (fe_set_engine_part) before any front end is; without it the entry points
// that need it do nothing (or give the documented default answer).
struct fe_engine_part {
    // Session line, redraw, notice and quit-on-error of an error report.
    void (*report_error)(const char *text);
    // A session line; markup 1 reads {..} highlighting, 0 prints it as is.
    void (*sess_print)(const char *text, int no_log, int markup);
    // Draws the screen image.
    void (*redraw)();
    // The help row, also for progress texts.
    void (*show_help_line)(const char *text);
    // 1 when the user asked for a break (the break device is stopped).
    int (*poll_break)();
    // Width of the session in columns (0 when not known).
    int (*session_columns)();
    // One line typed in the sub-prompt editor: 13 taken, 27 cancelled.
    int (*edit_line)(char *line);
    // 1 when a break is pending or was taken by the current command, without
    // taking it: a wait below the engine ends by it and leaves it to the
    // command.
    int (*break_pending)();
};
void fe_set_engine_part(const fe_engine_part *part);

void *fe_alloc(size_t size, int zero);
void fe_free(void *block);
void *fe_realloc(void *block, size_t size);
void fe_quit();
void fe_report_error(const char *text);
void fe_c_warning(const char *text);
void fe_sess_print(const char *text, int no_log);
void fe_sess_print_raw(const char *text, int no_log);
void fe_screen_init();
void fe_scr_redraw();
// See fe_engine_part: default no break (polled or pending), 0 columns, 27.
void fe_show_help_line(const char *text);
int fe_poll_break();
int fe_break_pending();
int fe_session_columns();
int fe_sub_prompt_line(char *line);
int fe_read_key();
// See fe_services::idle_wait.
void fe_idle_wait(int ms);
void fe_wait_key();
int fe_edit_line(char *line, int protected_len);
int fe_ask_file_exists();
int fe_ask_yes_no(const char *text);
void fe_wait_key_or_time(int seconds);
void fe_wait_service_request();
void fe_show_prompt();
void fe_set_error_line(const char *text);
void fe_set_help_line(const char *text);
void fe_update_windows(int device, int arg);
void fe_close_device_windows(int device);
void fe_init_working_directory();
void fe_restore();
