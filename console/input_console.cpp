// The console program's front end on the terminal layer.
#include "console/input_console.h"
#include "console/console_seams.h"
#include "engine/session/engine_install.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/cmdline/cmd_dispatch.h"
#include "engine/cmdline/cmd_table.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "base/reset.h"
#include "base/fe.h"
#include "engine/session/fe_engine.h"
#include "engine/session/input_line.h"
#include "console/input_editor.h"
#include "engine/session/macro_file.h"
#include "engine/run/run_service.h"
#include "engine/session/scr_screen.h"
#include "engine/session/sess_devices.h"
#include "engine/session/sess_print.h"
#include "instr/errmsg.h"
#include "platform/clock.h"
#include "objfile/coff_tables.h"

#include <poll.h>

// The engine's stop servicing; tests put a stand-in in its place.
#define CON_DEFAULT_SERVICE run_service_device

int (*con_service_device)(int device) = CON_DEFAULT_SERVICE;
void (*con_close_link)() = nullptr;

namespace {

int con_started = 0;        // signals installed, terminal taken once
int key_poll_busy = 0;      // a key read is servicing running devices
long con_lines_printed = 0; // line mode: session lines written so far
// Line mode: the last page printed, and the session line count then.
std::string con_last_page;
long con_lines_at_last_page = -1;
// Set while a command's device loop shows the current device again.
int con_reshowing = 0;
int con_resizing = 0;  // a draw is laying the screen out anew

// Breaks signalled so far (the handler counts them), and the count when
// line mode took its last line: a break in between belongs to the script's
// lines that were already waiting, not to the moment nothing was typed.
std::atomic<long> con_breaks{0};
long con_breaks_at_line = 0;
int con_line_had_break = 0;  // the last line took a break that was pending

// Whether a break came since the last line was taken, or was still pending
// then (that line was meant to end by it).
bool con_break_since_line()
{
    return con_line_had_break || user_break_request.load() || con_breaks.load() != con_breaks_at_line;
}

void con_on_break()
{
    user_break_request.store(1);
    con_breaks.fetch_add(1);
}

void con_reset()
{
    con_service_device = CON_DEFAULT_SERVICE;
    key_poll_busy = 0;
    con_lines_printed = 0;
    con_last_page.clear();
    con_lines_at_last_page = -1;
    con_reshowing = 0;
    con_resizing = 0;
    con_breaks_at_line = con_breaks.load();
    con_line_had_break = 0;
}

void con_clear_image()
{
    ++screen_changes;
    for (int r = 0; r < SCREEN_ROWS; r++) {
        memset(screen_text[r], ' ', SCREEN_TEXT_WIDTH - 1);
        screen_text[r][SCREEN_TEXT_WIDTH - 1] = 0;
        memset(screen_attr[r], ATTR_NORMAL, SCREEN_ATTR_WIDTH);
    }
    ring_start = 0;
    cursor_row = 0;
    cursor_column = 0;
    hold_count = 0;
}

void con_size_screen()
{
    int rows = 24, cols = 80;
    if (term && term->has_screen)
        term->get_size(&rows, &cols);
    con_clamp_size(rows, cols, &rows, &cols);
    screen_columns = cols;
    session_rows = rows - 3;
    prompt_row = rows - 3;
    if (ring_start >= session_rows)
        ring_start = 0;
}

// The window changed: size the screen again and show the session anew.
void con_resize()
{
    // The cursor stays where the editor put it: on the prompt, error or
    // help row, which move with the window's height, at the same column.
    int below_session = cursor_row - session_rows;
    int column = cursor_column;
    con_size_screen();
    scr_hold();
    ++screen_changes;
    for (int r = 0; r < session_rows; r++) {
        int b = scr_buffer_row(r);
        memset(screen_text[b], ' ', SCREEN_TEXT_WIDTH - 1);
        memset(screen_attr[b], ATTR_NORMAL, SCREEN_ATTR_WIDTH);
    }
    if (cur_device_state)
        fe_sess_select_device(current_device);
    if (below_session >= 0 && below_session < 3) {
        cursor_row = session_rows + below_session;
        cursor_column = column < screen_columns ? column : screen_columns - 1;
    }
    fe_scr_redraw();
}

// A session line as line mode prints it: highlight bytes dropped.
void con_write_ring_line(const char *line)
{
    // A line without highlight bytes goes out as it is, without a copy.
    static const char attrs[] = {ATTR_HIGHLIGHT, ATTR_NORMAL, 0};
    size_t first = strcspn(line, attrs);
    if (!line[first] && first < RING_LINE_WIDTH) {
        term->write_line(line);
        return;
    }
    char out[RING_LINE_WIDTH];
    int n = 0;
    for (int i = 0; i < RING_LINE_WIDTH - 1 && line[i]; i++)
        if (line[i] != ATTR_HIGHLIGHT && line[i] != ATTR_NORMAL)
            out[n++] = line[i];
    out[n] = 0;
    term->write_line(out);
}

void con_screen_init()
{
    if (!term)
        term_use(term_pick());
    if (!con_started) {
        term_signals_install(con_on_break);
        con_started = 1;
    }
    if (!term->open()) {
        // No usable terminal description: work line by line.
        term_use(&term_line);
        term->open();
    }
    input_line_mode = !term->has_screen;
    con_size_screen();
    hold_count++;
    con_clear_image();
}

// Whether the window's size differs from the screen's (both clamped).
int con_window_changed()
{
    int rows = 0, cols = 0;
    term->get_size(&rows, &cols);
    con_clamp_size(rows, cols, &rows, &cols);
    return rows != session_rows + 3 || cols != screen_columns;
}

void con_draw()
{
    if (!term)
        return;
    if (!term->has_screen) {
        con_line_flush();
        return;
    }
    // A window that changed size while no key was read (a "wait", a long
    // listing) is laid out anew before it is drawn on; the resize key that
    // follows finds the screen already sized.
    if (!con_resizing && con_window_changed()) {
        con_resizing = 1;
        con_resize();
        con_resizing = 0;
        return;  // con_resize drew the screen
    }
    // A device record made current without selecting it (a command running
    // on another device) must not paint over the selected device's screen.
    if (cur_device_record && cur_device_record->number != current_device)
        return;
    int rows = session_rows + 3;
    for (int r = 0; r < rows; r++) {
        int b = scr_buffer_row(r);
        term->draw_row(r, screen_text[b], screen_attr[b], screen_columns);
    }
    term->show(cursor_row, cursor_column);
}

void con_move_cursor(int row, int column)
{
    if (term && term->has_screen)
        term->show(row, column);
}

int con_any_running()
{
    for (int d = 0; d < DEVICE_SLOTS; d++)
        if (device_states[d] && device_states[d]->running && !device_poll_failed[d])
            return 1;
    return 0;
}

// One pass over the running devices; returns how many were polled, and in
// *found whether any of them had a stop to service.
int con_service_pass(int *found)
{
    int keep = current_device;
    int polled = 0;
    long stops = run_stops_found;
    for (int d = 0; d < DEVICE_SLOTS; d++) {
        device_state *s = device_states[d];
        if (!s || !s->running || device_poll_failed[d])
            continue;
        dev_select(d);
        if (con_service_device(d) == -1)
            device_poll_failed[d] = 1;
        polled++;
    }
    dev_select(keep);
    *found = run_stops_found != stops;
    return polled;
}

// Session lines copied out and handed to the system: before every wait.
void con_output_flush()
{
    con_line_flush();
    if (term && term->flush)
        term->flush();
}

// Nothing to do for ms: output goes out, and a break ends the wait early.
// Keys stay where they are (in line mode they are the script's next lines).
void con_idle_wait(int ms)
{
    con_output_flush();
    if (clock_is_virtual() || term_wake_fd() < 0) {
        clock_sleep_ms(uint32_t(ms));
        return;
    }
    struct pollfd p = {term_wake_fd(), POLLIN, 0};
    if (poll(&p, 1, ms) > 0)
        term_take_wake();  // the break request itself is already set
}

// End of input while a key is wanted.
int con_key_at_end()
{
    // A script's sub-prompts end with Esc; a terminal that went away ends
    // the program.
    if (!term->has_screen)
        return 27;
    con_quit();
}

int con_read_key()
{
    con_output_flush();
    for (;;) {
        if (key_poll_busy || !con_service_device || !con_any_running()) {
            int k = term->read_key(-1);
            if (k == TERM_KEY_RESIZE) {
                con_resize();
                continue;
            }
            if (k == TERM_KEY_EOF)
                return con_key_at_end();
            if (k == TERM_KEY_BREAK)
                return 3;
            if (k <= 0)
                continue;  // a time-out, or a key without a code
            return k;
        }
        key_poll_busy = 1;
        int key = 0;
        run_poll_pace pace;
        for (;;) {
            int found = 0;
            int polled = con_service_pass(&found);
            // Stops are serviced back to back (a look for a key between
            // them); only polls that found nothing wait for a key a while,
            // so the program does not burn a core while the target runs.
            int wait = polled ? pace.next_ms(found) : 0;
            if (wait > 0)
                con_output_flush();
            else
                con_line_flush();
            int k = term->read_key(wait);
            if (k == TERM_KEY_RESIZE) {
                con_resize();
                continue;
            }
            if (k == TERM_KEY_EOF) {
                key_poll_busy = 0;
                return con_key_at_end();
            }
            if (k == TERM_KEY_BREAK) {
                key = 3;
                break;
            }
            if (k > 0) {
                key = k;
                break;
            }
            if (!polled)
                break;
        }
        key_poll_busy = 0;
        return key;
    }
}

void con_restore()
{
    con_line_flush();
    con_clear_image();
    if (term)
        term->close();
}

void con_wait_key()
{
    // "Type return to continue" protects a screen; line mode has none, and a
    // key taken here would be the first character of the script's next line.
    if (term && term->has_screen)
        term->wait_key();
}

void con_more_stop()
{
    if (!term->has_screen) {
        // Line mode never pages; a full page is a good moment to print.
        con_line_flush();
        fe_scr_redraw();
        return;
    }
    sess_more_stop_by_key();
}

// Line mode has no screen to show a view on: the page of a stopped device is
// printed as lines after the session lines before it, each cut to the
// screen's width, with trailing blanks and the blank rows below the last
// text left out.
void con_view_loaded(const char (*rows)[257], int count)
{
    if (!term || term->has_screen)
        return;
    // The page drawn as a run starts is followed by the one at its stop.
    if (cur_device_state && cur_device_state->running)
        return;
    con_line_flush();
    int last = count - 1;
    auto width = [&](int r) {
        int n = 0;
        while (n < screen_columns && n < 256 && rows[r][n])
            n++;
        while (n > 0 && rows[r][n - 1] == ' ')
            n--;
        return n;
    };
    while (last > 0 && width(last) == 0)
        last--;
    std::string page;
    for (int r = 0; r <= last; r++)
        page.append(rows[r], size_t(width(r))).push_back('\n');
    // A command that selects a frame draws its page, and the device loop
    // then shows the device again: the same page with nothing printed in
    // between says nothing new.  Nor does the same page again after any
    // other command of a device loop (a break, radix or log line), which
    // shows the device only to put the screen back.
    if (page == con_last_page && (con_reshowing || con_lines_printed == con_lines_at_last_page))
        return;
    con_last_page = page;
    con_lines_at_last_page = con_lines_printed;
    for (size_t at = 0, end; (end = page.find('\n', at)) != std::string::npos; at = end + 1)
        term->write_line(page.substr(at, end - at).c_str());
}

const fe_services con_services = [] {
    fe_services s{};
    s.screen_init = con_screen_init;
    s.draw = con_draw;
    s.move_cursor = con_move_cursor;
    s.read_key = con_read_key;
    s.restore = con_restore;
    s.wait_key = con_wait_key;
    s.more_stop = con_more_stop;
    s.more_in_files = 1;
    s.session_line_added = con_line_flush;
    s.idle_wait = con_idle_wait;
    s.view_loaded = con_view_loaded;
    s.exit_status = con_output_status;
    return s;
}();

// ---- the line editor's view of the engine ----

void ed_make_current(int device) { dev_make_current_only(device); }
void ed_show_prompt() { cmd_show_prompt(); }
int ed_prompt_length() { return cmd_prompt_length(); }
int ed_columns() { return screen_columns; }
void ed_put_line(int col, const char *text)
{
    scr_put_text_at(prompt_row, cmd_prompt_length() + col, text, MARKUP_PLAIN);
}
void ed_place_cursor(int col, int redraw)
{
    if (redraw)
        hold_count = 0;
    fe_scr_set_cursor(session_rows, cmd_prompt_length() + col);
    hold_count = 1;
}
int ed_read_key()
{
    // Ctrl-C while devices run is for them, not for the editor, which would
    // clear the break request before any stop service saw it: the request
    // stays set and the key read goes on servicing, so that a trace or step
    // ends at its next stop (a go runs on; "force b" stops it).  The More
    // stop and the wait command still take Ctrl-C as their key.
    for (;;) {
        int k = fe_read_key();
        if (k == 3 && con_service_device && con_any_running())
            continue;
        return k;
    }
}
const char *ed_complete_word(char *line) { return cmd_complete_word(line); }
void ed_cycle_help(int step) { cmd_cycle_help_line(step); }
int ed_check_line(char *line) { return cmd_parse_line(line, 1) != nullptr; }
int ed_show_parse_error(char *line)
{
    int col = cmd_show_parse_error(line);
    // The engine keeps the column on the row; the editor's row scrolls, so
    // the cursor goes to the error itself on a line longer than the row.
    int at = command_line.error_offset, len = int(strlen(line));
    if (at > len)
        at = len;
    return at > col ? at : col;
}
void ed_history_push() { cmd_history_push(); }
const char *ed_history_entry(int i) { return command_history[i]; }
void ed_scroll(int step)
{
    int lines;
    int in_view = cur_device_state && cur_device_state->view_mode != 0 && input_location_scroll;
    switch (step) {
    case -1: lines = -1; break;
    case 1: lines = 1; break;
    case -2: lines = in_view ? 1 - session_rows : -session_rows; break;
    default: lines = in_view ? session_rows - 1 : session_rows; break;
    }
    if (in_view)
        input_location_scroll(lines);
    else
        scr_scroll_session(lines);
}
void ed_toggle_view()
{
    // Without the location display there is only the session to show.
    if (!cur_device_state || !sess_location_display)
        return;
    // Session -> source when the symbol tables name source files, else
    // assembly; assembly -> session; source -> assembly.
    int next;
    if (cur_device_state->view_mode == 0) {
        coff_debug *tables = coff_tables_of(current_device);
        next = tables && !tables->files.empty() ? 2 : 1;
    } else {
        next = cur_device_state->view_mode == 1 ? 0 : 1;
    }
    cur_device_state->view_mode = next;
    if (next == 0)
        fe_sess_select_device(current_device);
    else
        sess_location_display(current_device);
}
void ed_help(const char *topic) { input_show_help(topic); }
void ed_clear_break()
{
    user_break_request.store(0);
    if (cur_device_record)
        cur_device_record->abort = 0;
}

const con_edit_env con_engine_env = {
    ed_make_current,   ed_show_prompt,  ed_prompt_length,    ed_columns,
    ed_put_line,       ed_place_cursor, ed_read_key,         ed_complete_word,
    ed_cycle_help,     ed_check_line,   ed_show_parse_error, ed_history_push,
    ed_history_entry,  HISTORY_SIZE,    ed_scroll,           ed_toggle_view,
    ed_help,           ed_clear_break,
};

}  // namespace

void con_clamp_size(int rows, int cols, int *out_rows, int *out_cols)
{
    *out_rows = rows > CON_MAX_ROWS ? CON_MAX_ROWS : rows < CON_MIN_ROWS ? CON_MIN_ROWS : rows;
    *out_cols = cols > CON_MAX_COLUMNS ? CON_MAX_COLUMNS : cols < CON_MIN_COLUMNS ? CON_MIN_COLUMNS : cols;
}

void con_install(const term_backend *backend)
{
    term_use(backend ? backend : term_pick());
    input_line_mode = !term->has_screen;
    // Line mode sets up its output buffering before anything is written.
    if (!term->has_screen)
        term->open();
    kmr_start(&con_services);
    console_install();
}

void console_install()
{
    reset_add(con_reset, RESET_ORDER_LATE);
    console_seams_add();
}

int con_line_mode()
{
    return term && !term->has_screen;
}

void con_line_flush()
{
    if (!term || term->has_screen || !session_line_ring)
        return;
    long n = sess_lines_appended - con_lines_printed;
    if (n <= 0) {
        con_lines_printed = sess_lines_appended;
        return;
    }
    if (n > LINE_RING_SIZE) {
        char note[64];
        snprintf(note, sizeof note, "(%ld session lines not shown)", n - LINE_RING_SIZE);
        term->write_line(note);
        n = LINE_RING_SIZE;
    }
    line_ring *ring = session_line_ring;
    for (long i = n - 1; i >= 0; i--) {
        int idx = int(((ring->newest - i) % LINE_RING_SIZE + LINE_RING_SIZE) % LINE_RING_SIZE);
        con_write_ring_line(ring->lines[idx]);
    }
    con_lines_printed = sess_lines_appended;
}

void con_show_device_again(int device)
{
    con_reshowing = 1;
    fe_sess_select_device(device);
    con_reshowing = 0;
}

con_running_set con_running_now()
{
    con_running_set set{};
    for (int d = 0; d < DEVICE_SLOTS; d++)
        set.running[d] = device_states[d] && device_states[d]->running;
    return set;
}

void con_serve_started(const con_running_set &before)
{
    if (!con_service_device)
        return;
    auto started_runs = [&before] {
        for (int d = 0; d < DEVICE_SLOTS; d++)
            if (!before.running[d] && device_states[d] && device_states[d]->running && !device_poll_failed[d])
                return true;
        return false;
    };
    if (!started_runs())
        return;
    run_poll_pace pace;
    const uint64_t until = clock_now_ms() + CON_LINE_GRACE_MS;
    for (;;) {
        int found = 0;
        con_service_pass(&found);
        if (!started_runs() || user_break_request.load())
            return;
        uint64_t now = clock_now_ms();
        if (now >= until)
            return;
        int pause = pace.next_ms(found);
        if (pause > int(until - now))
            pause = int(until - now);
        fe_idle_wait(pause);
    }
}

void con_read_command_line(char *out)
{
    if (!con_line_mode()) {
        con_edit_command_line(con_engine_env, current_device, out);
        return;
    }
    for (;;) {
        char line[LINE_BUFFER];
        int r;
        // A script's next line is already waiting, where a typist would take
        // a moment: running devices get that moment (serviced for up to
        // CON_LINE_GRACE_MS), so a step or a short trace has ended before the
        // next command.  A run that goes on is left running.
        // After a break there is no such moment: the user wants the next
        // line now (a wait that Ctrl-C ended must not be followed by one).
        run_poll_pace pace;
        if (con_service_device && con_any_running() && !con_break_since_line()) {
            uint64_t until = clock_now_ms() + CON_LINE_GRACE_MS;
            for (;;) {
                int found = 0;
                con_service_pass(&found);
                uint64_t now = clock_now_ms();
                if (!con_any_running() || now >= until || con_break_since_line())
                    break;
                int pause = pace.next_ms(found);
                if (pause > int(until - now))
                    pause = int(until - now);
                fe_idle_wait(pause);
            }
        }
        con_output_flush();
        // Breaks from here on came while kmrcon waited for the line.
        const long breaks_before_read = con_breaks.load();
        for (;;) {
            int polling = con_service_device && con_any_running();
            r = term->read_line(line, sizeof line, polling ? pace.next_ms(0) : -1);
            if (r != TERM_KEY_TIMEOUT)
                break;
            int found = 0;
            if (con_service_device)
                con_service_pass(&found);
            if (found) {
                pace.next_ms(1);
                con_output_flush();
            }
        }
        if (r == TERM_KEY_EOF)
            con_quit();
        // A blank line in a script means nothing (at the keyboard Enter
        // would repeat the last command, which a script never wants).
        if (line[strspn(line, " \t")] == 0)
            continue;
        if (!cur_device_record)
            dev_make_current_only(current_device);
        snprintf(prompt_text, sizeof prompt_text, "%d>", current_device);
        char checked[LINE_BUFFER];
        memcpy(checked, line, sizeof checked);
        command_variant *v = nullptr;
        // A line longer than the buffer lost its end: run as it stands it
        // would do something else than written (a cut file name, a lost
        // option).  A comment loses nothing that matters.
        int cut = r == TERM_LINE_CUT && line[strspn(line, " \t")] != ';';
        if (cut) {
            char msg[64];
            snprintf(msg, sizeof msg, "Line too long: at most %d characters", LINE_BUFFER - 1);
            set_error_message_raw(msg);
            command_line.error_offset = LINE_BUFFER - 1;
        } else {
            v = cmd_parse_line(checked, 1);
        }
        if (v && (v->flags & VARIANT_INTERACTIVE)) {
            // A script cannot answer a sub-prompt loop: the line is shown and
            // skipped, as a command file skips it.
            fe_sess_print_raw(line, 1);
            fe_sess_print("Interactive command skipped: line mode has no sub-prompt (give the values on the line)",
                          1);
            continue;
        }
        if (v) {
            cmd_history_push();
            // A break that came while the line was already there (during
            // the line before, or while running devices were given their
            // moment) is meant for it: a "wait b" sent ahead of a Ctrl-C
            // ends at once.  One that came while nothing had been typed is
            // dropped, as the editor drops it.
            const long breaks = con_breaks.load();
            if (breaks != breaks_before_read)
                user_break_request.store(0);
            con_breaks_at_line = breaks;
            con_line_had_break = user_break_request.load();
            if (cur_device_record)
                cur_device_record->abort = 0;
            memcpy(out, checked, LINE_BUFFER);
            return;
        }
        // A refused line: the line and where the check stopped.  A break
        // that came while it was read (a long line dropped up to its end)
        // is spent on it: no command of it runs, and the next must not end
        // by it.
        const long breaks = con_breaks.load();
        if (breaks != breaks_before_read) {
            user_break_request.store(0);
            con_breaks_at_line = breaks;
        }
        int col = command_line.error_offset;
        if (col < 0)
            col = 0;
        char msg[ERROR_MESSAGE_MAX + 64];
        snprintf(msg, sizeof msg, "%s (column %d)", error_message(), col + 1);
        // Session lines, as a command file's refused line is: the session
        // log holds them too (out of the command log, which replays lines).
        fe_sess_print_raw(line, 1);
        fe_sess_print_raw(msg, 1);
        con_line_flush();
        // Refused like a command file's line, it ends the script as that
        // would in exit-on-error mode.
        engine_error_ends_script();
    }
}

// A broken pipe ends the program as it always has (the signal, or quietly
// when the signal is ignored): the reader left on purpose, as `| head` does.
int con_output_status(int status)
{
    int err = term_output_flush();
    if (!err || err == EPIPE)
        return status;
    fprintf(stderr, "kmrcon: cannot write output: %s\n", strerror(err));
    fflush(stderr);
    return 1;
}

void con_quit()
{
    macro_close_all();
    con_line_flush();
    if (con_close_link)
        con_close_link();
    fe_restore();
    engine_exit(quit_on_error ? exit_status : 0);
}
