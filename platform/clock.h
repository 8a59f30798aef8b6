// One clock and one sleep for every wait of the link layer.
//
// The link waits a lot: 10 ms between status polls, a second or more at a
// converter boot or a target reset, 3 s after a PLL change, up to 30 s on a
// TCP socket.  All of it goes through these calls, so that a test can switch
// to a virtual clock on which sleeping only moves the time forward.
//
// Success and failure in platform/ (every header of the layer): the
// system's own conventions, nothing reported.  No function of this layer
// shows an error; each returns what went wrong and leaves the telling to
// its caller.  They are not one convention:
//   - null for a failure where the result is a pointer (file_open with
//     errno set; dynlib_open, dynlib_symbol), -1
//     with errno where it is a descriptor (file_open_fd);
//   - 1 / 0 for yes-no answers and completed actions (file_readable,
//     file_replace_target and the file_stage calls (errno set on 0),
//     term_backend::open,
//     clock_is_virtual), but dynlib_close answers 0 on success as the
//     loader does;
//   - counts with negative codes on the socket calls (sock_send and
//     sock_recv: bytes, 0, -1 error, -2 would block; sock_wait: 1 ready,
//     0 time-out, -1 error) and an enumeration for sock_connect
//     (sock_result, SOCK_OK = 0);
//   - the terminal's key reads answer a key or a negative TERM_KEY_* event.
#pragma once
#include <cstdint>

// Milliseconds since an arbitrary start (monotonic).
uint64_t clock_now_ms();
// Sleeps (or, on the virtual clock, advances the time by) ms milliseconds.
void clock_sleep_ms(uint32_t ms);

// How long one real wait on a file descriptor may block, out of `remaining`
// ms still allowed; after the wait returns with nothing ready the caller
// reports the elapsed slice with clock_after_fd_wait().  On the real clock
// the slice is the whole remainder and the report does nothing; on the
// virtual clock every slice is short in real time and counts as
// `virtual_step_ms` of virtual time.
int clock_fd_wait_slice_ms(uint64_t remaining);
void clock_after_fd_wait(int slice_ms);

// Switches to the virtual clock: sleeps return at once and add to the
// virtual time; a file-descriptor wait blocks at most real_slice_ms of real
// time per step and each step counts as virtual_step_ms.
void clock_use_virtual(int real_slice_ms = 20, uint32_t virtual_step_ms = 1000);
// Back to the real clock.
void clock_use_real();
int clock_is_virtual();
// Total virtual milliseconds slept since clock_use_virtual() (0 when real).
uint64_t clock_virtual_elapsed_ms();
