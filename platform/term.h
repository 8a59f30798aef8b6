// The console program's terminal: screen output and key input.
//
// Three back-ends sit behind one table of functions:
//   term_curses  a full-screen terminal (both standard input and output are
//                terminals): the alternate screen, diffed redraws, keys
//                decoded by terminfo;
//   term_line    standard input or output is not a terminal: command lines
//                are read from standard input and session lines printed to
//                standard output, one per line;
//   term_fake    in-process tests: scripted keys on a virtual clock and a
//                captured grid of cells.
//
// Every key that reaches the debugger is already one of the line editors'
// codes (13 accept, 27 abandon, 12/18 left/right, ...), or one of the
// negative TERM_KEY_* events.
#pragma once

enum {
    TERM_KEY_TIMEOUT = -1,  // nothing arrived within the wait
    TERM_KEY_RESIZE = -2,   // the window changed size: ask get_size again
    TERM_KEY_EOF = -3,      // input has ended (line mode, or a fake script ran dry)
};

// The two cell attributes of the screen image.
enum { TERM_ATTR_NORMAL = 7, TERM_ATTR_HIGHLIGHT = 15 };

// The code a break (Ctrl-C, Ctrl-\) produces when it wakes a key wait.
enum { TERM_KEY_BREAK = 3 };

// read_line's answer for a line longer than the buffer.
enum { TERM_LINE_CUT = 2 };

struct term_backend {
    const char *name;
    int has_screen;  // 0 in line mode: nothing is drawn, lines are printed

    // Take the terminal (the first time, or again after close); 1 on success.
    int (*open)();
    // Give the terminal back as it was found (modes, cursor, main screen).
    void (*close)();
    // The window size in rows and columns, unclamped.
    void (*get_size)(int *rows, int *cols);
    // Draw one screen row: n characters with their attribute codes (7/15).
    // Nothing shows until show().
    void (*draw_row)(int row, const char *text, const unsigned char *attrs, int n);
    // Make the drawn rows visible with the cursor at (row, col).
    void (*show)(int row, int col);
    // One key within timeout_ms (negative: wait for ever); a TERM_KEY_* event
    // otherwise.  A break while waiting gives TERM_KEY_BREAK.
    int (*read_key)(int timeout_ms);
    // One unbuffered, unechoed key while the terminal is given back (after a
    // shell command); TERM_KEY_EOF at end of input.
    int (*wait_key)();
    // Line mode: print one session line.
    void (*write_line)(const char *text);
    // Line mode: read one command line of at most size-1 characters (the rest
    // of a longer line is dropped, CR and LF removed).  1 a line,
    // TERM_LINE_CUT a line whose rest was dropped, TERM_KEY_EOF, or
    // TERM_KEY_TIMEOUT.
    int (*read_line)(char *buf, int size, int timeout_ms);
    // Line mode: hand what was written to the system (output is buffered).
    void (*flush)();
};

extern const term_backend term_curses;
extern const term_backend term_line;
extern const term_backend term_fake;

// The back-end in use (null until term_use).
extern const term_backend *term;
void term_use(const term_backend *b);
// The back-end for this process: curses when standard input and output are
// both terminals, else line mode.
const term_backend *term_pick();

// Flushes standard output: 0 when everything written to it so far went out,
// else the errno of its first failed write (kept from line mode's writes and
// these flushes; a failure only the stream saw counts as EIO).  The
// program's exit status must not say success when its output was lost.
int term_output_flush();

// Forgets what line mode has buffered or seen of standard input (for a new
// input stream on file descriptor 0).
void term_line_reset_input();

// Maps a curses key (wgetch result) to an editor key code; 0 for keys that
// have no code and no character.
int term_map_key(int curses_key);

// Break handling (term_signal.cpp).  Ctrl-C (SIGINT) and Ctrl-\ (SIGQUIT,
// standing in for Ctrl-Break) call the handler given here and wake any key
// wait.  SIGTERM and SIGHUP give the terminal back before the process ends.
void term_signals_install(void (*on_break)());
// The read end of the wake-up pipe, for poll(); -1 before installation.
int term_wake_fd();
// Empties the wake-up pipe; returns 1 when a break had been signalled.
int term_take_wake();
// Does what a Ctrl-C signal does (the fake terminal's scripted break).
void term_deliver_break();
// What a fatal signal must undo: set by the curses back-end while it owns
// the terminal (restores the saved modes and leaves the alternate screen
// with async-signal-safe calls only).
void term_set_emergency_restore(void (*fn)());
