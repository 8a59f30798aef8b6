// The full-screen terminal on curses.
//
// The screen image is drawn on the alternate screen; curses compares it with
// what the terminal shows and sends only the cells that changed, which
// matters because the line editor redraws the whole image before every key.
#include "platform/term.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curses.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

namespace {

int curses_started = 0;  // newterm done once
int curses_active = 0;   // owns the terminal now
SCREEN *curses_screen = nullptr;
struct termios curses_saved_modes;
int curses_have_saved = 0;

// Sequences for the fatal-signal path, taken from terminfo at start-up so
// that the handler needs no library call but write(2).
char curses_leave_seq[128];
int curses_leave_len = 0;

void curses_emergency()
{
    if (!curses_active)
        return;
    if (curses_leave_len > 0) {
        ssize_t r = write(1, curses_leave_seq, curses_leave_len);
        (void)r;
    }
    if (curses_have_saved)
        tcsetattr(0, TCSANOW, &curses_saved_modes);
}

void curses_add_seq(const char *cap)
{
    char *s = tigetstr(const_cast<char *>(cap));
    if (!s || s == (char *)-1)
        return;
    int n = int(strlen(s));
    if (curses_leave_len + n < int(sizeof curses_leave_seq)) {
        memcpy(curses_leave_seq + curses_leave_len, s, n);
        curses_leave_len += n;
    }
}

void curses_at_exit()
{
    if (curses_active) {
        endwin();
        curses_active = 0;
    }
    if (curses_have_saved)
        tcsetattr(0, TCSANOW, &curses_saved_modes);
}

// Keys the editor needs that the terminal driver would otherwise take:
// Ctrl-S/Ctrl-Q (flow control), Ctrl-V/Ctrl-O (extended input), Ctrl-Z
// (suspend).  Ctrl-C and Ctrl-\ keep raising their signals.
void curses_free_control_keys()
{
    struct termios t;
    if (tcgetattr(0, &t) != 0)
        return;
    t.c_iflag &= ~(IXON | IXOFF);
    t.c_lflag &= ~IEXTEN;
    t.c_lflag |= ISIG;
#ifdef _POSIX_VDISABLE
    t.c_cc[VSUSP] = _POSIX_VDISABLE;
#endif
    tcsetattr(0, TCSANOW, &t);
}

void curses_set_title()
{
    const char *t = getenv("TERM");
    if (t && (strncmp(t, "xterm", 5) == 0 || strncmp(t, "tmux", 4) == 0 ||
              strncmp(t, "screen", 6) == 0 || strncmp(t, "rxvt", 4) == 0)) {
        fputs("\033]0;Halvern DSP\007", stdout);
        fflush(stdout);
    }
}

int curses_open()
{
    if (!curses_started) {
        if (tcgetattr(0, &curses_saved_modes) == 0)
            curses_have_saved = 1;
        curses_screen = newterm(nullptr, stdout, stdin);
        if (!curses_screen)
            return 0;
        curses_started = 1;
        curses_add_seq("rmcup");
        curses_add_seq("cnorm");
        curses_add_seq("sgr0");
        atexit(curses_at_exit);
        curses_set_title();
        cbreak();
        noecho();
        nonl();
        intrflush(stdscr, FALSE);
        keypad(stdscr, TRUE);
        mousemask(0, nullptr);
        set_escdelay(25);
        nodelay(stdscr, TRUE);
        curses_free_control_keys();
        def_prog_mode();
    } else {
        reset_prog_mode();
    }
    if (curs_set(2) == ERR)
        curs_set(1);
    curses_active = 1;
    term_set_emergency_restore(curses_emergency);
    werase(stdscr);
    clearok(stdscr, TRUE);
    return 1;
}

void curses_close()
{
    if (!curses_active)
        return;
    werase(stdscr);
    wnoutrefresh(stdscr);
    doupdate();
    endwin();
    curses_active = 0;
    if (curses_have_saved)
        tcsetattr(0, TCSANOW, &curses_saved_modes);
}

void curses_get_size(int *rows, int *cols)
{
    // Curses learns of a window change only at the next key read; the
    // program may draw before that (while it waits without reading keys), so
    // the size is asked of the terminal and curses is told of a change.
    struct winsize ws;
    if (curses_active && ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0 &&
        (ws.ws_row != LINES || ws.ws_col != COLS)) {
        resize_term(ws.ws_row, ws.ws_col);
        // What the terminal kept of the old screen is its own affair: the
        // next draw repaints every cell.
        clearok(stdscr, TRUE);
    }
    int r = 0, c = 0;
    getmaxyx(stdscr, r, c);
    *rows = r;
    *cols = c;
}

void curses_draw_row(int row, const char *text, const unsigned char *attrs, int n)
{
    int rows = 0, cols = 0;
    getmaxyx(stdscr, rows, cols);
    if (row < 0 || row >= rows)
        return;
    chtype line[512];
    int w = cols < int(sizeof line / sizeof line[0]) ? cols : int(sizeof line / sizeof line[0]);
    for (int i = 0; i < w; i++) {
        chtype ch = ' ';
        chtype at = A_NORMAL;
        if (i < n) {
            unsigned char c = (unsigned char)text[i];
            // Anything but printable ASCII would show as several cells.
            ch = (c >= 32 && c < 127) ? c : (c == 0 ? ' ' : '?');
            if (attrs[i] == TERM_ATTR_HIGHLIGHT)
                at = A_REVERSE;
        }
        line[i] = ch | at;
    }
    // mvwaddchnstr neither moves the cursor nor scrolls at the last cell.
    mvwaddchnstr(stdscr, row, 0, line, w);
}

void curses_show(int row, int col)
{
    int rows = 0, cols = 0;
    getmaxyx(stdscr, rows, cols);
    if (row >= rows)
        row = rows - 1;
    if (col >= cols)
        col = cols - 1;
    if (row < 0)
        row = 0;
    if (col < 0)
        col = 0;
    wmove(stdscr, row, col);
    wnoutrefresh(stdscr);
    doupdate();
}

int curses_read_key(int timeout_ms)
{
    for (;;) {
        int ch = wgetch(stdscr);  // nodelay: ERR when nothing is waiting
        if (ch == KEY_RESIZE)
            return TERM_KEY_RESIZE;
        if (ch != ERR)
            return term_map_key(ch);  // a pending break comes at the next read
        if (term_take_wake())
            return TERM_KEY_BREAK;
        struct pollfd p[2] = {{0, POLLIN, 0}, {term_wake_fd(), POLLIN, 0}};
        int n = poll(p, p[1].fd >= 0 ? 2 : 1, timeout_ms);
        if (n < 0 && errno != EINTR)
            return TERM_KEY_EOF;
        if (n < 0) {
            // A signal: a break, or a window change that curses turns into
            // KEY_RESIZE at the next read.
            if (term_take_wake())
                return TERM_KEY_BREAK;
            continue;
        }
        if (n == 0)
            return TERM_KEY_TIMEOUT;
        if (p[0].revents & (POLLHUP | POLLERR))
            return TERM_KEY_EOF;
    }
}

int curses_wait_key()
{
    // The terminal is in the shell's modes: take one byte unbuffered and
    // unechoed, then put the modes back.
    struct termios old, raw;
    int have = tcgetattr(0, &old) == 0;
    if (have) {
        raw = old;
        raw.c_lflag &= ~(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(0, TCSANOW, &raw);
    }
    unsigned char c = 0;
    ssize_t r;
    do
        r = read(0, &c, 1);
    while (r < 0 && errno == EINTR);
    if (have)
        tcsetattr(0, TCSANOW, &old);
    return r == 1 ? (c == '\n' ? 13 : c) : TERM_KEY_EOF;
}

void curses_write_line(const char *)
{
}

int curses_read_line(char *buf, int, int)
{
    buf[0] = 0;
    return TERM_KEY_EOF;
}

}  // namespace

const term_backend term_curses = {
    "curses",        1,
    curses_open,     curses_close,    curses_get_size, curses_draw_row, curses_show,
    curses_read_key, curses_wait_key, curses_write_line, curses_read_line, nullptr,
};

const term_backend *term = nullptr;

void term_use(const term_backend *b)
{
    term = b;
}

const term_backend *term_pick()
{
    if (isatty(0) && isatty(1))
        return &term_curses;
    return &term_line;
}
