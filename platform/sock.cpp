#include "platform/sock.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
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
    *fd = s;
    return SOCK_OK;
}

long sock_send(int fd, const void *data, size_t size) {
    for (;;) {
        ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n >= 0) return (long)n;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return -2;
        return -1;
    }
}

long sock_recv(int fd, void *data, size_t size) {
    for (;;) {
        ssize_t n = recv(fd, data, size, 0);
        if (n >= 0) return (long)n;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return -2;
        return -1;
    }
}

void sock_close(int fd) {
    if (fd >= 0) close(fd);
}
