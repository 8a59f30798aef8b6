// The editing keys both line editors share: the console program's command
// line and the sub-prompt editor of interactive commands.  Each editor keeps
// its own rules for the start of its line (a completed command word, a
// protected prompt) and does its own drawing; this is what a key does to the
// text and the cursor.
#pragma once

struct line_edit {
    char *buf;          // the line, NUL-ended
    int len;
    int cursor;
    int protected_len;  // leading characters no key may change or move into
};

enum { LEDIT_OTHER_KEY = -2, LEDIT_NO_REDRAW = -1 };

// Cursor and deleting keys: ^H and DEL (delete left), ^K (delete right),
// ^A and ^Z (delete to the end), ^E (end), ^I (next word), ^R (right),
// ^L (left), ^O (overwrite/insert).  Returns the column from which the line
// is to be drawn again, LEDIT_NO_REDRAW when nothing changed on the row, or
// LEDIT_OTHER_KEY for a key that is none of these.
int ledit_key(line_edit &e, int key);

// Types c at the cursor: inserted, or over the character there in overwrite
// mode or when the line already holds room characters; the cursor then moves
// on while it is before column limit.  Returns the column to draw from, or
// LEDIT_NO_REDRAW when a full line had nothing under the cursor to replace.
int ledit_type(line_edit &e, char c, int room, int limit);
