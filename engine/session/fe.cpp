// The engine's side of the front end: its part of the base entry points
// (error report, session print, redraw, help row, break, sub-prompt line),
// the session view and screen image, and installing a front end.
#include "engine/session/fe_engine.h"
#include "engine/session/engine_install.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/cmdline/cmd_dispatch.h"
#include "base/reset.h"
#include "engine/session/input_line.h"
#include "engine/session/link_loss.h"
#include "engine/session/scr_screen.h"
#include "engine/session/sess_devices.h"
#include "engine/session/sess_print.h"
#include "engine/session/view_loc.h"
#include "instr/errmsg.h"
#include "target/dsp_alloc.h"

void (*sess_location_display)(int device) = view_show_device;

namespace {
void fe_reset() {
    engine_exit_hook = nullptr;
    sess_location_display = view_show_device;
}
}  // namespace

void (*engine_exit_hook)(int status) = nullptr;

void engine_error_ends_script() {
    // Lines no one watches are a command file's, or a script's on standard
    // input (line mode reads it as a command file): there an error must not
    // be followed by the lines written on the assumption that it worked.
    if (!quit_on_error || !(macro_active || input_line_mode)) return;
    // The quit line runs once: an error inside it must not start it again.
    static bool quitting = false;
    if (quitting) return;
    exit_status = 1;
    char quit_line[] = "quit ;on error";
    quitting = true;
    struct unmark {
        ~unmark() { quitting = false; }
    } unmark_on_exit;
    cmd_run_line(current_device, quit_line);
}

void engine_exit(int status) {
    if (fe_installed()->exit_status) status = fe_installed()->exit_status(status);
    if (engine_exit_hook) engine_exit_hook(status);
    std::exit(status);
}

namespace {
// The part of an error report both programs share.
void report_error(const char *text) {
    // Errors the lost link causes are told as the loss, once per line.
    text = link_loss_report(text ? text : "");
    if (!text) return;
    char kept[ERROR_MESSAGE_MAX + 1];
    std::snprintf(kept, sizeof kept, "%s", text);
    // The error shows in the session: a device shown in its assembly or
    // source view gets its session back whole, not the view scrolled.
    bool leaves_view = cur_device_state && cur_device_state->view_mode != 0;
    if (cur_device_state) cur_device_state->view_mode = 0;
    if (leaves_view && cur_device_record && cur_device_record->number == current_device)
        fe_sess_select_device(current_device);
    set_error_message_raw(kept);

    // The whole report is highlighted; braces of its own (a file name, a C
    // expression) are escaped so that they show instead of switching it.
    std::string line = "{" + sess_markup_literal(kept) + "}";
    fe_sess_print(line.c_str(), 1);
    fe_scr_redraw();

    if (fe_installed()->error_notice) fe_installed()->error_notice(kept);

    engine_error_ends_script();
}

void redraw() {
    if (fe_installed()->draw) fe_installed()->draw();
    hold_count = 0;
}

int session_columns() { return screen_columns; }
int sub_prompt_line(char *line) { return edit_line(line, 0, 0, nullptr); }

int break_pending() { return user_break_request.load() || (cur_device_record && cur_device_record->abort); }

const fe_engine_part engine_part = {
    report_error,    sess_print_common, redraw,          show_help_line, poll_user_break,
    session_columns, sub_prompt_line,   break_pending,
};
// In every program that links this file, also before (or without) a front
// end: the layers below reach the session only through the base entry points.

void print_engine_notice(const char *text) { fe_sess_print(text, 1); }
}  // namespace

void fe_install(const fe_services *table) {
    // A front end installed without the program's start-up (a test's, a
    // benchmark's) finds the program wired all the same.
    kmr_install();
    fe_set_services(table);
    dev_report_error = fe_report_error;
    dsp_session_print = print_engine_notice;
    const fe_services *services = fe_installed();
    dsp_gui_alloc = {services->alloc, services->free, services->realloc};
}

void fe_sess_select_device(int device) {
    if (device >= 0 && device < DEVICE_SLOTS && device_states[device] && session_line_ring) {
        session_line_ring->behind = session_rows;
        if (device_states[device]->view_mode == 0) scr_scroll_session(LINE_RING_SIZE);
        else if (sess_location_display) sess_location_display(device);
    }
    if (fe_installed()->session_selected) fe_installed()->session_selected(device);
}

void fe_scr_load_image(const char (*rows)[257]) {
    scr_hold();
    ring_start = 0;
    ++screen_changes;
    for (int r = 0; r < session_rows; ++r) {
        int n = 0;
        while (n < screen_columns && n < SCREEN_ATTR_WIDTH && rows[r][n]) {
            screen_text[r][n] = rows[r][n];
            ++n;
        }
        for (int c = 0; c < SCREEN_ATTR_WIDTH; ++c) {
            if (c >= n) screen_text[r][c] = ' ';
            screen_attr[r][c] = ATTR_NORMAL;
        }
    }
    scr_release();
    if (fe_installed()->view_loaded) fe_installed()->view_loaded(rows, session_rows);
}

void fe_scr_set_cursor(int row, int column) {
    if (hold_count <= 0) fe_scr_redraw();
    cursor_row = row;
    cursor_column = column;
    if (fe_installed()->move_cursor) fe_installed()->move_cursor(row, column);
}

void fe_scr_clear_eol() { scr_clear_eol_image(); }
void fe_scr_put_text(const char *text, int mode) { scr_put_text_image(text, mode); }

// For engine_install (engine/session/engine_install.h).
void fe_engine_reset() { fe_reset(); }
void fe_engine_part_offer() { fe_set_engine_part(&engine_part); }
