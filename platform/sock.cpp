#include "platform/sock.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstring>

#include "platform/clock.h"

int sock_wait(int fd, int want_write, uint32_t timeout_ms) {
    uint64_t deadline = clock_now_ms() + timeout_ms;
    for (;;) {
        uint64_t now = clock_now_ms();
        if (now >= deadline) return 0;
        int slice = clock_fd_wait_slice_ms(deadline - now);
        pollfd p{};
        p.fd = fd;
        p.events = want_write ? POLLOUT : POLLIN;
        int r = poll(&p, 1, slice);
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r > 0) {
            if (p.revents & POLLNVAL) return -1;
            // POLLERR/POLLHUP: the next send or receive reports it.
            return 1;
        }
        clock_after_fd_wait(slice);
    }
}

int sock_connect(const char *host, int port, uint32_t timeout_ms, int *fd) {
    *fd = -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons((uint16_t)port);
    if (inet_pton(AF_INET, host, &addr.sin_addr) != 1) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *found = nullptr;
        if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return SOCK_NO_HOST;
        addr.sin_addr = ((sockaddr_in *)found->ai_addr)->sin_addr;
        freeaddrinfo(found);
    }
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return SOCK_NO_SOCKET;
    int flags = fcntl(s, F_GETFL, 0);
    if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0) {
        close(s);
        return SOCK_NO_NONBLOCK;
    }
    if (connect(s, (sockaddr *)&addr, sizeof addr) != 0) {
        if (errno != EINPROGRESS) {
            close(s);
            return SOCK_REFUSED;
        }
        int w = sock_wait(s, 1, timeout_ms);
        if (w <= 0) {
            close(s);
            return w == 0 ? SOCK_TIMEOUT : SOCK_REFUSED;
        }
        int err = 0;
        socklen_t len = sizeof err;
        if (getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            close(s);
            return SOCK_REFUSED;
        }
    }
    int one = 1;
    if (setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) {
        close(s);
        return SOCK_NO_NODELAY;
    }
    // From here on every call says itself whether it may block: the plain
    // sends and receives never do (MSG_DONTWAIT), sock_recv2_wait does.
    if (fcntl(s, F_SETFL, flags) < 0) {
        close(s);
        return SOCK_NO_NONBLOCK;
    }
    *fd = s;
    return SOCK_OK;
}

namespace {
// One send or receive over the non-empty ones of two pieces.
long transfer(int fd, int sending, int flags, void *a, size_t a_size, void *b, size_t b_size) {
    iovec iov[2];
    int n = 0;
    if (a_size) iov[n++] = {a, a_size};
    if (b_size) iov[n++] = {b, b_size};
    msghdr m{};
    m.msg_iov = iov;
    m.msg_iovlen = (size_t)n;
    for (;;) {
        ssize_t r = sending ? sendmsg(fd, &m, flags | MSG_NOSIGNAL) : recvmsg(fd, &m, flags);
        if (r >= 0) return (long)r;
        // A call that waits gives a signal back to its caller, who may have
        // been asked to stop waiting.
        if (errno == EINTR && !(flags & MSG_DONTWAIT)) return -2;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return -2;
        return -1;
    }
}

// The receive time-out last set on a socket, so that it is set once.
int timeout_fd = -1;
uint32_t timeout_set_ms = 0;
}  // namespace

long sock_send(int fd, const void *data, size_t size) {
    return transfer(fd, 1, MSG_DONTWAIT, nullptr, 0, const_cast<void *>(data), size);
}

long sock_recv(int fd, void *data, size_t size) { return transfer(fd, 0, MSG_DONTWAIT, nullptr, 0, data, size); }

long sock_send2(int fd, const void *a, size_t a_size, const void *b, size_t b_size) {
    return transfer(fd, 1, MSG_DONTWAIT, const_cast<void *>(a), a_size, const_cast<void *>(b), b_size);
}

long sock_recv2(int fd, void *a, size_t a_size, void *b, size_t b_size) {
    return transfer(fd, 0, MSG_DONTWAIT, a, a_size, b, b_size);
}

long sock_recv2_wait(int fd, void *a, size_t a_size, void *b, size_t b_size, uint32_t timeout_ms) {
    if (clock_is_virtual()) {
        for (;;) {
            long n = transfer(fd, 0, MSG_DONTWAIT, a, a_size, b, b_size);
            if (n != -2) return n;
            int w = sock_wait(fd, 0, timeout_ms);
            if (w <= 0) return w == 0 ? -2 : -1;
        }
    }
    // On the real clock the receive itself waits, bounded by the socket's
    // receive time-out: one call where a wait and a receive would take two.
    if (fd != timeout_fd || timeout_ms != timeout_set_ms) {
        timeval tv{};
        tv.tv_sec = (time_t)(timeout_ms / 1000);
        tv.tv_usec = (suseconds_t)(timeout_ms % 1000) * 1000;
        if (tv.tv_sec == 0 && tv.tv_usec == 0) tv.tv_usec = 1;  // 0 would mean no limit
        if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return -1;
        timeout_fd = fd;
        timeout_set_ms = timeout_ms;
    }
    return transfer(fd, 0, 0, a, a_size, b, b_size);
}

void sock_close(int fd) {
    if (fd == timeout_fd) timeout_fd = -1;
    if (fd >= 0) close(fd);
}
