// The editing keys both line editors share.
#include "engine/session/line_edit.h"

#include <cstring>

#include "engine/session/input_line.h"

namespace {

// Moves the tail one place left over the byte at `at`, NUL included. Example: "abc" (len 3) with
// at 1 moves "c" and the NUL, giving "ac" with len 2. Returns `at` as the column to redraw from.
int delete_at(line_edit &e, int at)
{
    std::memmove(e.buf + at, e.buf + at + 1, size_t(e.len - at));
    e.len--;
    return at;
}

}  // namespace

int ledit_key(line_edit &e, int key)
{
    switch (key) {
    case 8:
    case 127:
        // Backspace may only remove a character right of the protected prefix; the pre-decrement
        // makes it delete the character left of the cursor.
        if (e.cursor > e.protected_len && e.cursor <= e.len)
            return delete_at(e, --e.cursor);
        return LEDIT_NO_REDRAW;
    case 11:
        if (e.cursor < e.len && e.cursor >= e.protected_len)
            return delete_at(e, e.cursor);
        return LEDIT_NO_REDRAW;
    case 1:
    case 26:  // Ctrl-Z, as the key help promises ("del-eol")
        if (e.cursor < e.len && e.cursor >= e.protected_len) {
            e.buf[e.cursor] = 0;
            e.len = e.cursor;
        }
        // Returns the new length, which equals the cursor column when the line was cut.
        return e.len;
    case 5:
        e.cursor = e.len;
        return LEDIT_NO_REDRAW;
    case 9:
        // Skips the rest of the current word, then the spaces after it, so the cursor lands on the
        // next word's start or the line's end.
        while (e.cursor < e.len && e.buf[e.cursor] != ' ')
            e.cursor++;
        while (e.cursor < e.len && e.buf[e.cursor] == ' ')
            e.cursor++;
        return LEDIT_NO_REDRAW;
    case 18:
        if (e.cursor < e.len)
            e.cursor++;
        return LEDIT_NO_REDRAW;
    case 12:
        if (e.cursor > e.protected_len)
            e.cursor--;
        return LEDIT_NO_REDRAW;
    case 15:
        overwrite_mode = !overwrite_mode;
        return LEDIT_NO_REDRAW;
    default:
        return LEDIT_OTHER_KEY;
    }
}

int ledit_type(line_edit &e, char c, int room, int limit)
{
    // Replaces in place in overwrite mode inside the text, or whenever the line already holds room
    // characters.
    if ((overwrite_mode && e.cursor < e.len) || e.len >= room) {
        // A full line with the cursor past its end: nothing to take.
        if (e.cursor >= e.len)
            return LEDIT_NO_REDRAW;
        e.buf[e.cursor] = c;
    } else {
        // The moved block includes the NUL at len, so the line stays NUL-ended after the insert.
        std::memmove(e.buf + e.cursor + 1, e.buf + e.cursor, size_t(e.len - e.cursor + 1));
        e.buf[e.cursor] = c;
        e.len++;
    }
    int col = e.cursor;
    // At limit the cursor stays put, so the next key lands on the same column.
    if (e.cursor < limit)
        e.cursor++;
    return col;
}
