// Signals of the console program: break requests and fatal signals.
//
// The handlers only store, write one byte to a pipe and (for fatal signals)
// undo the terminal modes with async-signal-safe calls; everything else
// happens in the program's one thread when it sees the wake-up.
#include "platform/term.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int term_pipe[2] = {-1, -1};
void (*volatile term_break_fn)() = nullptr;
void (*volatile term_emergency_fn)() = nullptr;
volatile sig_atomic_t term_break_seen = 0;

void term_on_break_signal(int)
{
    int saved = errno;
    term_break_seen = 1;
    void (*fn)() = term_break_fn;
    if (fn)
        fn();
    if (term_pipe[1] >= 0) {
        char b = 1;
        ssize_t r = write(term_pipe[1], &b, 1);
        (void)r;  // a full pipe already holds a wake-up
    }
    errno = saved;
}

void term_on_fatal_signal(int sig)
{
    void (*fn)() = term_emergency_fn;
    if (fn)
        fn();
    // End with the signal's own status, as the shell expects.
    signal(sig, SIG_DFL);
    raise(sig);
}

void term_set_handler(int sig, void (*fn)(int))
{
    struct sigaction sa {};
    sa.sa_handler = fn;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a break must end a blocking wait
    sigaction(sig, &sa, nullptr);
}

}  // namespace

void term_signals_install(void (*on_break)())
{
    term_break_fn = on_break;
    if (term_pipe[0] < 0) {
        if (pipe(term_pipe) == 0) {
            for (int fd : term_pipe) {
                fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
                fcntl(fd, F_SETFD, FD_CLOEXEC);
            }
        } else {
            term_pipe[0] = term_pipe[1] = -1;
        }
    }
    term_set_handler(SIGINT, term_on_break_signal);
    term_set_handler(SIGQUIT, term_on_break_signal);
    term_set_handler(SIGTERM, term_on_fatal_signal);
    term_set_handler(SIGHUP, term_on_fatal_signal);
}

int term_wake_fd()
{
    return term_pipe[0];
}

int term_take_wake()
{
    if (term_pipe[0] >= 0) {
        char buf[64];
        while (read(term_pipe[0], buf, sizeof buf) > 0) {
        }
    }
    int seen = term_break_seen;
    term_break_seen = 0;
    return seen;
}

void term_deliver_break()
{
    term_on_break_signal(SIGINT);
}

void term_set_emergency_restore(void (*fn)())
{
    term_emergency_fn = fn;
}
