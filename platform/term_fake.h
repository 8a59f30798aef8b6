// The fake terminal for in-process tests: keys from a script on a virtual
// clock, drawn cells kept in a grid.
#pragma once
#include <string>

#include "platform/term.h"

// Empties the script and the grid, sets the window size and the clock to 0.
void term_fake_reset(int rows = 24, int cols = 80);
// Changes the window size; the next key read reports TERM_KEY_RESIZE.
void term_fake_resize(int rows, int cols);
// Queues a key (or a TERM_KEY_* event) that becomes available at virtual
// time at_ms (negative: as soon as the keys queued before it are taken).
void term_fake_key(int code, int at_ms = -1);
// Queues each character of text as a key.
void term_fake_text(const char *text);
// Queues a line for read_line (line-mode tests).
void term_fake_line(const char *text);
// Virtual milliseconds that read_key waits have used up.
long term_fake_now_ms();
// Keys still queued.
int term_fake_pending();
// Counts: key reads that waited (returned TERM_KEY_TIMEOUT), reads that
// found the script empty, draws (show calls), open and close calls.
int term_fake_timeouts();
int term_fake_dry_reads();
int term_fake_shows();
int term_fake_opens();
int term_fake_closes();
// Whether the terminal is taken (opened and not closed).
int term_fake_is_open();
// The shown grid: a row's text (trailing blanks removed), one cell's
// character and attribute, the cursor.
std::string term_fake_row(int row);
char term_fake_char(int row, int col);
int term_fake_attr(int row, int col);
int term_fake_cursor_row();
int term_fake_cursor_col();
// Lines written in line mode.
const std::string &term_fake_output();
