// Line mode: the terminal layer when standard input or output is not a
// terminal.  Scripts and tests drive the debugger this way: command lines come
// from standard input, session lines go to standard output.
//
// Standard input is read with read(2) into a buffer of our own, so that
// poll(2) tells the truth about what is waiting and keys and lines can be
// taken from the same stream (a sub-prompt answered by the next line).
#include "platform/term.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace {

char term_in_buf[4096];
int term_in_len = 0;
int term_in_eof = 0;

// Waits until input is buffered, the input ended, or the time ran out.
// Returns 1 data, TERM_KEY_EOF, TERM_KEY_TIMEOUT or TERM_KEY_BREAK.
int term_line_fill(int timeout_ms)
{
    for (;;) {
        if (term_in_eof)
            return TERM_KEY_EOF;
        struct pollfd p[2] = {{0, POLLIN, 0}, {term_wake_fd(), POLLIN, 0}};
        int n = poll(p, p[1].fd >= 0 ? 2 : 1, timeout_ms);
        if (n < 0) {
            if (errno == EINTR) {
                if (term_take_wake())
                    return TERM_KEY_BREAK;
                continue;
            }
            term_in_eof = 1;
            continue;
        }
        if (n == 0)
            return TERM_KEY_TIMEOUT;
        if (p[1].fd >= 0 && (p[1].revents & POLLIN)) {
            if (term_take_wake())
                return TERM_KEY_BREAK;
        }
        if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t r = read(0, term_in_buf + term_in_len, sizeof term_in_buf - term_in_len);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0) {
                term_in_eof = 1;
                continue;
            }
            term_in_len += int(r);
            return 1;
        }
    }
}

// The first write of standard output that failed (its errno), kept for the
// exit: later writes fail the same way or hide it.
int term_out_errno = 0;

void term_out_check(bool ok)
{
    if (!ok && !term_out_errno)
        term_out_errno = errno ? errno : EIO;
}

void term_in_drop(int n)
{
    memmove(term_in_buf, term_in_buf + n, term_in_len - n);
    term_in_len -= n;
}

int line_open()
{
    // A large buffer even when standard output is a terminal (line
    // buffered by default): the flushes come before every wait for input.
    static char out_buf[1 << 16];
    static int buffered = 0;
    if (!buffered) {
        setvbuf(stdout, out_buf, _IOFBF, sizeof out_buf);
        buffered = 1;
    }
    return 1;
}

void line_close()
{
    term_out_check(fflush(stdout) == 0);
}

void line_get_size(int *rows, int *cols)
{
    // No window: the engine's standard page (paging is off in line mode).
    *rows = 24;
    *cols = 80;
}

void line_draw_row(int, const char *, const unsigned char *, int)
{
}

void line_show(int, int)
{
}

int line_read_key(int timeout_ms)
{
    for (;;) {
        while (term_in_len > 0) {
            unsigned char c = (unsigned char)term_in_buf[0];
            term_in_drop(1);
            if (c == '\r')
                continue;  // CRLF input: the LF is the Enter
            if (c == '\n')
                return 13;
            return c < 128 ? c : 0;
        }
        int r = term_line_fill(timeout_ms);
        if (r != 1)
            return r;
    }
}

int line_wait_key()
{
    int k;
    do
        k = line_read_key(-1);
    while (k == TERM_KEY_TIMEOUT || k == TERM_KEY_BREAK);
    return k;
}

// Session lines are written in large pieces: the stream's buffer is handed
// to the system when the program waits for input (flush), not per line.
void line_write_line(const char *text)
{
    term_out_check(fputs(text, stdout) != EOF && fputc('\n', stdout) != EOF);
}

void line_flush()
{
    term_out_check(fflush(stdout) == 0);
}

int line_read_line(char *buf, int size, int timeout_ms)
{
    for (;;) {
        char *nl = static_cast<char *>(memchr(term_in_buf, '\n', term_in_len));
        // A line longer than the buffer holds is cut; the rest is dropped up
        // to its newline.
        if (!nl && term_in_len == int(sizeof term_in_buf)) {
            nl = term_in_buf + term_in_len;
        }
        if (!nl && term_in_eof && term_in_len > 0)
            nl = term_in_buf + term_in_len;  // a last line without a newline
        if (nl) {
            int len = int(nl - term_in_buf);
            int kept = 0, chars = 0;
            for (int i = 0; i < len; i++) {
                if (term_in_buf[i] == '\r')
                    continue;
                if (kept < size - 1)
                    buf[kept++] = term_in_buf[i];
                chars++;
            }
            buf[kept] = 0;
            bool whole = nl < term_in_buf + term_in_len;
            bool cut = chars > kept;
            term_in_drop(whole ? len + 1 : len);
            if (!whole && !term_in_eof) {
                cut = true;
                // Drop the rest of an over-long line, whole: a break while
                // it is being dropped is the caller's to spend, and what
                // follows up to the newline is still the refused line.
                for (;;) {
                    int r = term_line_fill(-1);
                    if (r == TERM_KEY_BREAK)
                        continue;
                    if (r != 1)
                        break;
                    char *e = static_cast<char *>(memchr(term_in_buf, '\n', term_in_len));
                    if (e) {
                        term_in_drop(int(e - term_in_buf) + 1);
                        break;
                    }
                    term_in_len = 0;
                }
            }
            return cut ? TERM_LINE_CUT : 1;
        }
        int r = term_line_fill(timeout_ms);
        if (r == TERM_KEY_BREAK)
            continue;  // the break request is already set; keep reading
        if (r != 1 && r != TERM_KEY_EOF)
            return r;
        if (r == TERM_KEY_EOF && term_in_len == 0)
            return TERM_KEY_EOF;
    }
}

}  // namespace

int term_output_flush()
{
    term_out_check(fflush(stdout) == 0);
    if (!term_out_errno && ferror(stdout))
        term_out_errno = EIO;
    return term_out_errno;
}

void term_line_reset_input()
{
    term_in_len = 0;
    term_in_eof = 0;
}

const term_backend term_line = {
    "line",        0,
    line_open,     line_close,      line_get_size, line_draw_row, line_show,
    line_read_key, line_wait_key,   line_write_line, line_read_line, line_flush,
};
