// TCP client sockets, non-blocking, with every wait bounded through the
// link clock (platform/clock.h).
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
// timeout_ms for the connection; on success *fd is a non-blocking socket
// with TCP_NODELAY set.
int sock_connect(const char *host, int port, uint32_t timeout_ms, int *fd);
// Waits until fd can be written (want_write) or read: 1 ready, 0 time-out,
// -1 error.  A peer that closed counts as readable.
int sock_wait(int fd, int want_write, uint32_t timeout_ms);
// One non-blocking send / receive: bytes moved, 0 (receive: closed by the
// peer; send: nothing taken), -1 error, -2 would block.
long sock_send(int fd, const void *data, size_t size);
long sock_recv(int fd, void *data, size_t size);
void sock_close(int fd);
