/*
 * Routes the engine's output, input, memory and window requests to the services table a front end
 * installs, and falls back to plain defaults (standard allocation, a plain sleep, fixed key
 * answers) for each entry the table leaves null. fe_install sets the table and also points the
 * target layer's error report, session notices and windowed allocator at it. A late reset hook
 * puts back the empty table and clears the exit hook. Error reports go through fe_report_error,
 * which records the message, prints it to the session, redraws, notifies the front end and, inside
 * a macro with quit-on-error set, runs a quit line once.
 */
#include "base/fe.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/cmd_dispatch.h"
#include "base/reset.h"
#include "engine/scr_screen.h"
#include "engine/sess_devices.h"
#include "engine/sess_print.h"
#include "instr/errmsg.h"
#include "platform/clock.h"
#include "target/dsp_alloc.h"

namespace {
// This table is value-initialized, so every service pointer in it is null. services always points
// at some table, never at null, which lets each wrapper test one member without checking the
// pointer.
const fe_services no_services{};
const fe_services *services = &no_services;

void fe_reset() {
    services = &no_services;
    engine_exit_hook = nullptr;
}
const reset_hook fe_reset_hook(fe_reset, RESET_ORDER_LATE);
}  // namespace

void (*sess_location_display)(int device) = nullptr;

void (*engine_exit_hook)(int status) = nullptr;

// The hook runs first, and std::exit follows whenever the hook returns.
void engine_exit(int status) {
    if (engine_exit_hook) engine_exit_hook(status);
    std::exit(status);
}

namespace {
void print_engine_notice(const char *text) { fe_sess_print(text, 1); }
}  // namespace

// Also routes the target layer's reports and the windowed allocator through
// the installed front end.
void fe_install(const fe_services *table) {
    services = table ? table : &no_services;
    dev_report_error = fe_report_error;
    dsp_session_print = print_engine_notice;
    dsp_gui_alloc = {services->alloc, services->free, services->realloc};
}
const fe_services *fe_installed() { return services; }

void *fe_alloc(size_t size, int zero) {
    if (services->alloc) return services->alloc(size, zero);
    // A zero size is raised to one byte so the fallback still asks for a real block; zero selects
    // calloc's cleared memory.
    return zero ? std::calloc(1, size ? size : 1) : std::malloc(size ? size : 1);
}

void fe_free(void *block) {
    if (services->free) services->free(block);
    else std::free(block);
}

void *fe_realloc(void *block, size_t size) {
    if (services->realloc) return services->realloc(block, size);
    return std::realloc(block, size ? size : 1);
}

void fe_quit() {
    if (services->quit) services->quit();
}

// The part of an error report both programs share.
void fe_report_error(const char *text) {
    char kept[ERROR_MESSAGE_MAX + 1];
    // The text is copied once, cut to ERROR_MESSAGE_MAX characters, and only the copy is used
    // below; a null text becomes empty.
    std::snprintf(kept, sizeof kept, "%s", text ? text : "");
    // The error shows in the session: a device shown in its assembly or
    // source view gets its session back whole, not the view scrolled.
    bool leaves_view = cur_device_state && cur_device_state->view_mode != 0;
    if (cur_device_state) cur_device_state->view_mode = 0;
    if (leaves_view && cur_device_record && cur_device_record->number == current_device)
        fe_sess_select_device(current_device);
    set_error_message_raw(kept);

    // This buffer is two bytes larger than kept, for the braces around the message; the terminator
    // still fits.
    char line[ERROR_MESSAGE_MAX + 3];
    std::snprintf(line, sizeof line, "{%s}", kept);
    fe_sess_print(line, 1);
    fe_scr_redraw();

    if (services->error_notice) services->error_notice(kept);

    // The quit line runs once: an error inside it must not start it again.
    static bool quitting = false;
    if (macro_active && quit_on_error && !quitting) {
        exit_status = 1;
        char quit_line[] = "quit ;on error";
        quitting = true;
        // The destructor clears the flag when the quit line returns, so an error in a later macro
        // can quit again.
        struct unmark {
            ~unmark() { quitting = false; }
        } unmark_on_exit;
        cmd_run_line(current_device, quit_line);
    }
}

void fe_c_warning(const char *text) {
    if (services->c_warning) services->c_warning(text);
}

void fe_sess_print(const char *text, int no_log) { sess_print_common(text, no_log, 1); }
void fe_sess_print_raw(const char *text, int no_log) { sess_print_common(text, no_log, 0); }

void fe_sess_select_device(int device) {
    // Only a device with a state record, once the session ring exists, has its session rows reset;
    // the front end is told of the selection in every case.
    if (device >= 0 && device < DEVICE_SLOTS && device_states[device] && session_line_ring) {
        session_line_ring->behind = session_rows;
        if (device_states[device]->view_mode == 0) scr_scroll_session(LINE_RING_SIZE);
        else if (sess_location_display) sess_location_display(device);
    }
    if (services->session_selected) services->session_selected(device);
}

void fe_screen_init() {
    if (services->screen_init) services->screen_init();
}

void fe_scr_load_image(const char (*rows)[257]) {
    scr_hold();
    ring_start = 0;
    for (int r = 0; r < session_rows; ++r) {
        int n = 0;
        // Each row is copied up to its terminator, the screen width or SCREEN_ATTR_WIDTH,
        // whichever comes first. The rest of the row up to SCREEN_ATTR_WIDTH is blanked and every
        // attribute reset, so a 10-character row keeps 10 characters followed by spaces.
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
    if (services->view_loaded) services->view_loaded(rows, session_rows);
}

void fe_scr_set_cursor(int row, int column) {
    // With no output held, the screen is drawn before the cursor moves.
    if (hold_count <= 0) fe_scr_redraw();
    cursor_row = row;
    cursor_column = column;
    if (services->move_cursor) services->move_cursor(row, column);
}

void fe_scr_clear_eol() { scr_clear_eol_image(); }
void fe_scr_put_text(const char *text, int mode) { scr_put_text_image(text, mode); }

void fe_scr_redraw() {
    if (services->draw) services->draw();
    // Drawing releases every pending hold at once by zeroing the count.
    hold_count = 0;
}

int fe_read_key() { return services->read_key ? services->read_key() : 27; }

void fe_idle_wait(int ms) {
    // A zero or negative wait returns at once, with no service call and no sleep.
    if (ms <= 0) return;
    if (services->idle_wait)
        services->idle_wait(ms);
    else
        clock_sleep_ms(uint32_t(ms));
}


void fe_wait_key() {
    if (services->wait_key) services->wait_key();
}

int fe_edit_line(char *line, int protected_len) {
    return services->edit_line ? services->edit_line(line, protected_len) : 27;
}

int fe_ask_file_exists() { return services->ask_file_exists ? services->ask_file_exists() : 'c'; }

void fe_wait_key_or_time(int seconds) {
    if (services->wait_key_or_time) services->wait_key_or_time(seconds);
}

void fe_wait_service_request() {
    if (services->wait_service_request) services->wait_service_request();
}

void fe_show_prompt() {
    if (services->show_prompt) services->show_prompt();
}

void fe_set_error_line(const char *text) {
    if (services->set_error_line) services->set_error_line(text);
}

void fe_set_help_line(const char *text) {
    if (services->set_help_line) services->set_help_line(text);
}

void fe_update_windows(int device, int arg) {
    if (services->update_windows) services->update_windows(device, arg);
}

void fe_close_device_windows(int device) {
    if (services->close_device_windows) services->close_device_windows(device);
}

void fe_init_working_directory() {
    if (services->init_working_directory) services->init_working_directory();
}

void fe_restore() {
    if (services->restore) services->restore();
}
