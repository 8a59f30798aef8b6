// The fake terminal for in-process tests.
#include "platform/term_fake.h"

#include <cstring>
#include <deque>
#include <vector>

namespace {

// A scripted key and the virtual time, in ms, at which it arrives; fake_read_key holds it back
// until fk.now reaches at_ms.
struct fake_key {
    int code;
    long at_ms;
};

// All the fake terminal keeps: two grids, one drawn and one shown, the scripted keys and lines,
// the virtual clock, and the counters tests read back; term_fake_reset replaces all of it at once.
struct fake_state {
    int rows = 24, cols = 80;
    // draw_row writes into these and show() copies them to shown_*, so tests see only what a
    // show() made visible.
    std::vector<std::string> text;          // drawn, not yet shown
    std::vector<std::vector<int>> attr;
    std::vector<std::string> shown_text;    // as of the last show()
    std::vector<std::vector<int>> shown_attr;
    int cur_row = 0, cur_col = 0;
    std::deque<fake_key> keys;
    std::deque<std::string> lines;
    long now = 0;
    // dry counts reads that found no scripted key or line, whether or not they waited.
    int timeouts = 0, dry = 0, shows = 0, opens = 0, closes = 0;
    int is_open = 0;
    int resized = 0;
    std::string output;
};

fake_state fk;

// Sizes both grids to rows by cols blank, normal cells; draw_row indexes up to fk.cols without
// further checks, so rows and cols change only together with this.
void fake_clear_grid()
{
    fk.text.assign(fk.rows, std::string(fk.cols, ' '));
    fk.attr.assign(fk.rows, std::vector<int>(fk.cols, TERM_ATTR_NORMAL));
    fk.shown_text = fk.text;
    fk.shown_attr = fk.attr;
}

int fake_open()
{
    fk.opens++;
    fk.is_open = 1;
    fake_clear_grid();
    return 1;
}

void fake_close()
{
    fk.closes++;
    fk.is_open = 0;
}

void fake_get_size(int *rows, int *cols)
{
    *rows = fk.rows;
    *cols = fk.cols;
}

void fake_draw_row(int row, const char *text, const unsigned char *attrs, int n)
{
    if (row < 0 || row >= fk.rows)
        return;
    for (int i = 0; i < fk.cols; i++) {
        // Printable ASCII as it is, NUL as a space, any other byte as '?'; cells past n are blank.
        fk.text[row][i] = i < n ? (text[i] >= 32 && text[i] < 127 ? text[i] : (text[i] ? '?' : ' ')) : ' ';
        fk.attr[row][i] = i < n ? int(attrs[i]) : int(TERM_ATTR_NORMAL);
    }
}

void fake_show(int row, int col)
{
    fk.shows++;
    fk.shown_text = fk.text;
    fk.shown_attr = fk.attr;
    fk.cur_row = row;
    fk.cur_col = col;
}

// Example: with now at 100 and a key due at 500, a 300 ms wait ends at 400 as a time-out, while a
// 400 ms wait jumps to 500 and returns the key.
int fake_read_key(int timeout_ms)
{
    // A pending resize from term_fake_resize comes before any scripted key.
    if (fk.resized) {
        fk.resized = 0;
        return TERM_KEY_RESIZE;
    }
    if (fk.keys.empty()) {
        fk.dry++;
        if (timeout_ms >= 0) {
            fk.now += timeout_ms;
            fk.timeouts++;
            return TERM_KEY_TIMEOUT;
        }
        // An unbounded wait with no script left would never end, so input counts as ended.
        return TERM_KEY_EOF;
    }
    fake_key k = fk.keys.front();
    if (k.at_ms > fk.now) {
        // A key due within the wait, or any key for an unbounded wait, moves the clock exactly to
        // its time.
        if (timeout_ms < 0 || fk.now + timeout_ms >= k.at_ms) {
            fk.now = k.at_ms;
        } else {
            fk.now += timeout_ms;
            fk.timeouts++;
            return TERM_KEY_TIMEOUT;
        }
    }
    fk.keys.pop_front();
    if (k.code == TERM_KEY_RESIZE)
        return TERM_KEY_RESIZE;
    if (k.code == TERM_KEY_BREAK) {
        // A scripted Ctrl-C: the break handler runs as it would for the
        // signal, then the wait it interrupted sees the wake-up.
        term_deliver_break();
        term_take_wake();
    }
    return k.code;
}

int fake_wait_key()
{
    int k = fake_read_key(-1);
    return k;
}

void fake_write_line(const char *text)
{
    fk.output += text;
    fk.output += '\n';
}

int fake_read_line(char *buf, int size, int)
{
    if (fk.lines.empty()) {
        fk.dry++;
        buf[0] = 0;
        return TERM_KEY_EOF;
    }
    std::string l = fk.lines.front();
    fk.lines.pop_front();
    // Keeps at most size-1 characters plus the terminator: size 4 takes "abcdef" as "abc".
    int n = int(l.size()) < size - 1 ? int(l.size()) : size - 1;
    memcpy(buf, l.data(), n);
    buf[n] = 0;
    return 1;
}

}  // namespace

const term_backend term_fake = {
    "fake",        1,
    fake_open,     fake_close,    fake_get_size,   fake_draw_row, fake_show,
    fake_read_key, fake_wait_key, fake_write_line, fake_read_line, nullptr,
};

// Starts a test from nothing: clock at 0, empty script, blank grids of the given size.
void term_fake_reset(int rows, int cols)
{
    fk = fake_state{};
    fk.rows = rows;
    fk.cols = cols;
    fake_clear_grid();
}

// Both grids are blanked at the new size, so earlier shown contents are lost; one TERM_KEY_RESIZE
// waits for the next read_key.
void term_fake_resize(int rows, int cols)
{
    fk.rows = rows;
    fk.cols = cols;
    fake_clear_grid();
    fk.resized = 1;
}

// at_ms is absolute virtual time; only the front key's time is checked, so keys come out in the
// order queued.
void term_fake_key(int code, int at_ms)
{
    fk.keys.push_back({code, at_ms});
}

// One key per byte, each queued with term_fake_key's default time.
void term_fake_text(const char *text)
{
    for (const char *p = text; *p; p++)
        term_fake_key((unsigned char)*p);
}

void term_fake_line(const char *text)
{
    fk.lines.push_back(text);
}

long term_fake_now_ms() { return fk.now; }
int term_fake_pending() { return int(fk.keys.size()); }
int term_fake_timeouts() { return fk.timeouts; }
int term_fake_dry_reads() { return fk.dry; }
int term_fake_shows() { return fk.shows; }
int term_fake_opens() { return fk.opens; }
int term_fake_closes() { return fk.closes; }
int term_fake_is_open() { return fk.is_open; }

std::string term_fake_row(int row)
{
    if (row < 0 || row >= fk.rows)
        return {};
    // Reads the shown grid, so rows drawn since the last show() are not seen; trailing blanks are
    // dropped.
    std::string s = fk.shown_text[row];
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

char term_fake_char(int row, int col)
{
    // A cell outside the grid reads as 0.
    if (row < 0 || row >= fk.rows || col < 0 || col >= fk.cols)
        return 0;
    return fk.shown_text[row][col];
}

int term_fake_attr(int row, int col)
{
    if (row < 0 || row >= fk.rows || col < 0 || col >= fk.cols)
        return 0;
    return fk.shown_attr[row][col];
}

int term_fake_cursor_row() { return fk.cur_row; }
int term_fake_cursor_col() { return fk.cur_col; }
const std::string &term_fake_output() { return fk.output; }
