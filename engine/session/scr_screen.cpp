/*
 * Keeps a character-and-attribute image of the screen and a ring of session lines that every
 * device prints into. The session rows are held as a rotating ring of buffer rows starting at
 * ring_start, so scrolling moves ring_start and rewrites a single row instead of moving the
 * others. The prompt, error and help rows sit at fixed buffer rows. scr_put_char and
 * scr_put_text_at write through fe_scr_put_text between scr_hold and scr_release.
 * scr_put_text_image applies the markup modes to the image, and screen_changes and
 * ring_lines_written count changes so a front end can tell what it has not yet copied.
 */
#include "engine/session/scr_screen.h"
#include "engine/session/engine_install.h"

#include <cstring>
#include <string>

#include "base/reset.h"
#include "base/fe.h"
#include "engine/session/fe_engine.h"
#include "engine/session/sess_devices.h"
#include "engine/session/sess_print.h"

char screen_text[SCREEN_ROWS][SCREEN_TEXT_WIDTH];
unsigned char screen_attr[SCREEN_ROWS][SCREEN_ATTR_WIDTH];
int ring_start = 0;
int session_rows = 24;
int prompt_row = 21;
int screen_columns = 80;
int cursor_row = 0;
int cursor_column = 0;
int hold_count = 0;
unsigned long screen_changes = 0;
std::atomic<int> user_break_request{0};
static_assert(std::atomic<int>::is_always_lock_free, "the break request is written from a signal handler");

const int line_ring_size = LINE_RING_SIZE;
line_ring *session_line_ring = nullptr;
unsigned long ring_lines_written = 0;

namespace {

line_ring ring_record;
char ring_lines[LINE_RING_SIZE][RING_LINE_WIDTH];

void clear_image() {
    ++screen_changes;
    std::memset(screen_text, ' ', sizeof screen_text);
    // The spare last byte of each row is a NUL, so each text row reads as a C string.
    for (auto &row : screen_text) row[SCREEN_TEXT_WIDTH - 1] = 0;
    std::memset(screen_attr, ATTR_NORMAL, sizeof screen_attr);
}

void screen_reset() {
    clear_image();
    ring_start = 0;
    session_rows = 24;
    prompt_row = 21;
    screen_columns = 80;
    cursor_row = 0;
    cursor_column = 0;
    hold_count = 0;
    user_break_request = 0;
    session_line_ring = nullptr;
    ring_record = line_ring{};
    std::memset(ring_lines, 0, sizeof ring_lines);
    // A whole ring's worth is counted because every line was written anew; a front end then
    // re-reads them all.
    ring_lines_written += LINE_RING_SIZE;
}


// Keeps negative indexes in range, e.g. wrap(-1) = ((-1 % 100) + 100) % 100 = 99.
int wrap(int index) { return ((index % LINE_RING_SIZE) + LINE_RING_SIZE) % LINE_RING_SIZE; }

void clear_from(int row, int column) {
    ++screen_changes;
    for (int c = column; c < SCREEN_ATTR_WIDTH; ++c) {
        screen_text[row][c] = ' ';
        screen_attr[row][c] = ATTR_NORMAL;
    }
}

}  // namespace

void scr_ring_open() {
    ring_record = line_ring{};
    std::memset(ring_lines, 0, sizeof ring_lines);
    ring_lines_written += LINE_RING_SIZE;
    ring_record.lines = ring_lines;
    session_line_ring = &ring_record;
}

void scr_ring_clear() {
    if (session_line_ring) {
        session_line_ring->newest = 0;
        session_line_ring->behind = 0;
        sess_lines_appended = 0;
        sess_lines_since_state = 0;
        std::memset(session_line_ring->lines, 0, sizeof(char[RING_LINE_WIDTH]) * LINE_RING_SIZE);
        ring_lines_written += LINE_RING_SIZE;
    }
    cursor_row = session_rows;
}

int scr_buffer_row(int screen_row) {
    if (screen_row < 0) screen_row = 0;
    // Example: with 24 rows and ring_start 5, screen row 20 is buffer row 25 % 24 = 1.
    if (screen_row < session_rows) return (screen_row + ring_start) % session_rows;
    if (screen_row == session_rows) return PROMPT_BUFFER_ROW;
    if (screen_row == session_rows + 1) return ERROR_BUFFER_ROW;
    return HELP_BUFFER_ROW;
}

void scr_hold() { ++hold_count; }

void scr_release() {
    if (hold_count <= 1) fe_scr_redraw();
    else --hold_count;
}

int poll_user_break() {
    // exchange takes and clears the request in one step, so a break raised during the check is
    // kept for the next poll.
    if (user_break_request.exchange(0)) {
        if (break_device >= 0 && break_device < DEVICE_SLOTS && device_table[break_device])
            device_table[break_device]->abort = 1;
    }
    return cur_device_record ? cur_device_record->abort : 0;
}

void scr_rotate_ring(int direction) {
    ++screen_changes;
    if (direction > 0) {
        if (++ring_start >= session_rows) ring_start = 0;
    } else {
        if (--ring_start < 0) ring_start = session_rows - 1;
    }
}

void scr_put_char(char c) {
    char text[2] = {c, 0};
    scr_hold();
    fe_scr_put_text(text, MARKUP_PLAIN);
    scr_release();
}

void scr_put_text_at(int row, int column, const char *text, int mode) {
    scr_hold();
    cursor_row = row;
    cursor_column = column;
    fe_scr_put_text(text, mode);
    scr_release();
}

void scr_put_text_image(const char *text, int mode) {
    ++screen_changes;
    int row = scr_buffer_row(cursor_row);
    int col = cursor_column < 0 ? 0 : cursor_column;
    unsigned char attr = mode == MARKUP_HIGHLIGHT ? ATTR_HIGHLIGHT : ATTR_NORMAL;
    for (const char *p = text ? text : ""; *p; ++p) {
        char c = *p;
        // Bytes 7 and 15 are never drawn; only MARKUP_CONTROL lets them switch the attribute.
        if (c == ATTR_NORMAL || c == ATTR_HIGHLIGHT) {
            if (mode == MARKUP_CONTROL) attr = static_cast<unsigned char>(c);
            continue;
        }
        if (c == '\t' || c == '\n') {
            // A tab or newline blanks the rest of the row without moving the column.
            clear_from(row, col < SCREEN_ATTR_WIDTH ? col : SCREEN_ATTR_WIDTH);
            continue;
        }
        if (mode == MARKUP_BRACES) {
            // "${" and "$}" write the brace itself rather than switching highlight.
            if (c == '$' && (p[1] == '{' || p[1] == '}')) {
                c = *++p;
            } else if (c == '{' || c == '}') {
                attr = c == '{' ? ATTR_HIGHLIGHT : ATTR_NORMAL;
                continue;
            }
        }
        if (col < SCREEN_ATTR_WIDTH) {
            screen_text[row][col] = c;
            screen_attr[row][col] = attr;
            ++col;
        }
    }
    if (col < SCREEN_ATTR_WIDTH) clear_from(row, col);
    // Text past the visible width stays in the image, but the cursor is held to the last visible
    // column.
    cursor_column = col < screen_columns ? col : screen_columns - 1;
}

void scr_clear_eol_image() {
    int col = cursor_column < 0 ? 0 : cursor_column;
    if (col < SCREEN_ATTR_WIDTH) clear_from(scr_buffer_row(cursor_row), col);
}

void scr_scroll_session(int n) {
    line_ring *ring = session_line_ring;
    if (!cur_device_state || !ring || session_rows <= 0) return;
    scr_hold();
    if (n < 0) {
        int m = -n;
        // The lines that can still be scrolled back: the ring's size less the lines already behind
        // and those on screen. Example: 24 rows, behind 0, n = -30 gives limit 76; since m = 30 is
        // at least 24, behind becomes 6 and only 24 rows are drawn, leaving behind at 30.
        int limit = LINE_RING_SIZE - (ring->behind + session_rows);
        if (limit > 0) {
            if (m > limit) m = limit;
            if (m >= session_rows) {
                ring->behind += m - session_rows;
                m = session_rows;
            }
            int index = wrap(ring->newest - (ring->behind + session_rows));
            for (int i = 0; i < m; ++i) {
                scr_rotate_ring(-1);
                scr_put_text_at(0, 0, ring->lines[index], MARKUP_CONTROL);
                index = wrap(index - 1);
            }
            ring->behind += m;
        }
    } else {
        int m = n < ring->behind ? n : ring->behind;
        if (m >= session_rows) {
            ring->behind -= m - session_rows;
            m = session_rows;
        }
        // The first line below the window. The rows rotate up and each newer line is drawn at the
        // bottom row.
        int index = wrap(ring->newest - ring->behind + 1);
        for (int i = 0; i < m; ++i) {
            scr_rotate_ring(1);
            scr_put_text_at(session_rows - 1, 0, ring->lines[index], MARKUP_CONTROL);
            index = wrap(index + 1);
        }
        ring->behind -= m;
    }
    scr_release();
}

const char *scr_row_text(int buffer_row) {
    static std::string out;
    // Reads a full row width. The static buffer is overwritten by the next call.
    out.assign(screen_text[buffer_row], SCREEN_ATTR_WIDTH);
    size_t end = out.find_last_not_of(' ');
    out.resize(end == std::string::npos ? 0 : end + 1);
    return out.c_str();
}

// For engine_install (engine/session/engine_install.h).
void scr_screen_reset() { screen_reset(); }
void scr_screen_init() { clear_image(); }
