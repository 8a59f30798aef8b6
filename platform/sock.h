// TCP client sockets whose every wait is bounded through the link clock
// (platform/clock.h).
#pragma once
#include <cstddef>
#include <cstdint>

enum sock_result {
    SOCK_OK = 0,
    SOCK_NO_HOST,      // the name does not resolve
    SOCK_NO_SOCKET,    // no socket could be created
    SOCK_NO_NONBLOCK,  // the socket could not be made non-blocking
    SOCK_REFUSED,      // the connection failed
    SOCK_TIMEOUT,      // the connection was still pending at the limit
    SOCK_NO_NODELAY,   // the Nagle delay could not be switched off
};

// Connects to host (dotted address or name) at port, waiting at most
// timeout_ms for the connection; on success *fd is a socket with
// TCP_NODELAY set, on which the calls below wait only where they say so.
int sock_connect(const char *host, int port, uint32_t timeout_ms, int *fd);
// Waits until fd can be written (want_write) or read: 1 ready, 0 time-out,
// -1 error.  A peer that closed counts as readable.
int sock_wait(int fd, int want_write, uint32_t timeout_ms);
// One non-blocking send / receive: bytes moved, 0 (receive: closed by the
// peer; send: nothing taken), -1 error, -2 would block.
long sock_send(int fd, const void *data, size_t size);
long sock_recv(int fd, void *data, size_t size);
// The same over two pieces of memory in one call (the first may be empty).
long sock_send2(int fd, const void *a, size_t a_size, const void *b, size_t b_size);
long sock_recv2(int fd, void *a, size_t a_size, void *b, size_t b_size);
// Receives into the two pieces what has arrived, waiting up to timeout_ms
// for the first byte: bytes moved, 0 closed by the peer, -1 error, -2
// nothing arrived in time (or a signal ended the wait first).
long sock_recv2_wait(int fd, void *a, size_t a_size, void *b, size_t b_size, uint32_t timeout_ms);
void sock_close(int fd);
