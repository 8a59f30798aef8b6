// The packet door over TCP: framing, connections, running cores between requests, faults.
#include "sim/sim_tcp.h"
#include "sim/sim_packet.h"
#include "sim/sim_runner.h"
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/time.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// A client's receive buffer holds a whole frame of the largest kind and
// more: frames are answered where they arrived, and only the unfinished
// tail of the last one moves to the front.
enum { FRAME_MAX = SIMPK_REQUEST_MAX + 3, IN_ROOM = 2 * FRAME_MAX, REPLY_FRAME_MAX = SIMPK_REPLY_MAX + 3,
       OUT_ROOM = 4 * REPLY_FRAME_MAX };

struct client {
    int fd;
    std::vector<uint8_t> in; // IN_ROOM bytes
    int have = 0;            // bytes of in received and not yet answered
    int wait_set = 0;        // the receive time-out is set on fd
    int id = 0;              // the holder mark of the devices it reached
};

enum { POSITIONS = 256 };

} // namespace

struct simtcp_server {
    sim_board *board = nullptr;
    simtcp_options opt;
    int listen_fd = -1;
    int port = 0;
    std::vector<client> clients;
    std::vector<pollfd> fds; // kept between rounds of the loop
    // Reply frames gathered while more complete requests wait in the same
    // client's buffer: they leave in one send.
    std::vector<uint8_t> out = std::vector<uint8_t>(OUT_ROOM);
    size_t out_len = 0;
    volatile std::sig_atomic_t *stop = nullptr; // while serving
    // When the listening socket was last looked at while one client was
    // served alone.
    std::chrono::steady_clock::time_point listen_looked{};
    // A descriptor held back to take a connection in at the descriptor
    // limit (and close it); -1 when none could be had.
    int spare_fd = -1;
    bool at_limit = false;   // said once per streak of refused connections
    // The listening socket is not looked at before this (no descriptor at all).
    std::chrono::steady_clock::time_point listen_rest_until{};
    // Per chain position the client that reached that device first (0:
    // none), which holds it until its connection closes.
    int holder[POSITIONS] = {};
    int next_id = 0;
};

simtcp_server *simtcp_open(sim_board *board, const simtcp_options &opt, std::string *error) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons((uint16_t)opt.port);
    if (inet_pton(AF_INET, opt.bind.c_str(), &addr.sin_addr) != 1) {
        if (error)
            *error = "not an IPv4 address: " + opt.bind;
        return nullptr;
    }
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        if (error)
            *error = std::string("socket: ") + std::strerror(errno);
        return nullptr;
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, (sockaddr *)&addr, sizeof addr) < 0 || ::listen(fd, 8) < 0) {
        if (error)
            *error = "cannot listen on " + opt.bind + ":" + std::to_string(opt.port) + ": " + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    socklen_t len = sizeof addr;
    getsockname(fd, (sockaddr *)&addr, &len);
    simtcp_server *s = new simtcp_server();
    s->board = board;
    s->opt = opt;
    s->listen_fd = fd;
    s->port = ntohs(addr.sin_port);
    s->spare_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    return s;
}

int simtcp_port(const simtcp_server *s) {
    return s->port;
}

namespace {

// A client that leaves its replies untaken while its socket's buffers are
// full is given this long to take them, then dropped: meanwhile the others
// wait, and a stop ends the wait at once.
enum { SEND_LIMIT_MS = 2000, SEND_LOOK_MS = 50 };

// -1 when the bytes could not all go (the client is to be dropped).
int send_all(simtcp_server *s, int fd, const uint8_t *p, size_t n) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(SEND_LIMIT_MS);
    while (n > 0) {
        ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w > 0) {
            p += w;
            n -= (size_t)w;
            continue;
        }
        if (w == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
            return -1;
        if (s->stop && *s->stop)
            return -1;
        auto now = std::chrono::steady_clock::now();
        if (now >= end) {
            sim_board_note(s->board, "tcp: replies not taken in time; connection closed");
            return -1;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
        pollfd p_out{fd, POLLOUT, 0};
        ::poll(&p_out, 1, left < SEND_LOOK_MS ? (int)left + 1 : SEND_LOOK_MS);
    }
    return 0;
}

// Sends the gathered reply frames.
int flush(simtcp_server *s, client &c) {
    size_t n = s->out_len;
    s->out_len = 0;
    return n ? send_all(s, c.fd, s->out.data(), n) : 0;
}

// Whether the request reaches a device that another client holds; the
// first client to reach a device takes it.  Requests to the whole link
// (version, chain, clocks) reach none; a reset reaches every device of the
// converter.  Another client's run or change would leave the holder
// showing a stop that is no more, and its reads would mislead the other.
bool held_by_other(simtcp_server *s, const client &c, const uint8_t *req) {
    switch (req[1]) {
    case VLP_CMD_VERSION: case VLP_CMD_COUNT: case VLP_CMD_SELECT: case VLP_CMD_CLOCK: case VLP_CMD_CHAIN:
    case VLP_CMD_CHAIN_ENTRY: case VLP_CMD_SERVER_CLOCK:
        return false;
    default: break;
    }
    if (req[0] < VLP_ADDRESS)
        return false;
    const int p = req[0] - VLP_ADDRESS;
    if (req[1] == VLP_CMD_RESET_RUN || req[1] == VLP_CMD_RESET_DEBUG) {
        for (int q = 0; q < POSITIONS; q++)
            if (s->holder[q] && s->holder[q] != c.id)
                return true;
    } else if (s->holder[p] && s->holder[p] != c.id) {
        return true;
    }
    s->holder[p] = c.id;
    return false;
}

// The reply to a request refused because another client holds its device.
int in_use_reply(simtcp_server *s, const uint8_t *req, uint8_t *reply) {
    reply[0] = req[0];
    reply[1] = req[1];
    reply[2] = 0;
    reply[3] = SIMPK_ERR_IN_USE;
    if (s->board->log_requests)
        sim_board_note(s->board, "tcp: device held by another client; request refused");
    return 4;
}

// Answers one complete frame; 0 keeps the connection, -1 closes it.  The
// frame is taken apart where it lies: its first byte moves next to the
// packet's others, and the reply is built in place behind its frame head,
// so that a request costs no copy.  With `more` (another complete request
// follows in the buffer) the reply waits to leave with the next ones.
int answer(simtcp_server *s, client &c, uint8_t *frame, int flen, bool more) {
    sim_board *b = s->board;
    uint8_t *req = frame + 3; // [byte 0, bytes 1..] = the packet
    req[0] = frame[0];
    int qlen = flen - 3;
    sim_faults &f = b->faults;
    int fault = 0;
    if (f.tcp_fault && sim_fault_take(&f.tcp_count))
        fault = f.tcp_fault;
    if (fault == SIM_TCP_BAD_CHECKSUM && qlen >= 2)
        req[qlen - 1] ^= 0x5a;
    // A fault acts on this reply alone: what was gathered before it leaves first.
    if ((fault || s->out_len + REPLY_FRAME_MAX > OUT_ROOM) && flush(s, c) < 0)
        return -1;
    // The reply's byte 0 lands at out[3] and moves to the front; bytes 1..
    // stay where they are, behind the mark and the length.
    uint8_t *out = s->out.data() + s->out_len;
    int rlen = held_by_other(s, c, req) ? in_use_reply(s, req, out + 3) : simpk_command(b, req, qlen, out + 3);
    uint32_t total = (uint32_t)rlen + 3;
    out[0] = out[3];
    out[1] = VLP_TCP_MARK;
    out[2] = (uint8_t)(total >> 8);
    out[3] = (uint8_t)total;
    size_t n = total;
    switch (fault) {
    case SIM_TCP_DROP: return 0;
    case SIM_TCP_CLOSE: return -1;
    case SIM_TCP_TRUNCATE:
        send_all(s, c.fd, out, n / 2);
        return -1;
    case SIM_TCP_BAD_MARK: out[1] = 0x00; break;
    case SIM_TCP_BAD_LENGTH:
        total += 16;
        out[2] = (uint8_t)(total >> 8);
        out[3] = (uint8_t)total;
        break;
    case SIM_TCP_SPLIT: {
        size_t half = n / 2;
        if (send_all(s, c.fd, out, half) < 0)
            return -1;
        usleep(2000);
        return send_all(s, c.fd, out + half, n - half);
    }
    default: break;
    }
    s->out_len += n;
    return more ? 0 : flush(s, c);
}

// Whether a whole frame starts at f with `rest` bytes there.
bool whole_frame(const uint8_t *f, int rest) {
    if (rest < VLP_TCP_HEAD || f[1] != VLP_TCP_MARK)
        return false;
    int flen = f[2] << 8 | f[3];
    return flen >= 6 && flen <= FRAME_MAX && rest >= flen;
}

// Answers every complete frame of what has arrived in c.in; keeps the
// unfinished rest.  -1 closes the connection.
int answer_frames(simtcp_server *s, client &c) {
    uint8_t *in = c.in.data();
    int at = 0;
    while (c.have - at >= 4) {
        uint8_t *f = in + at;
        if (f[1] != VLP_TCP_MARK) {
            sim_board_note(s->board, "tcp: frame without its mark; connection closed");
            return -1;
        }
        int flen = f[2] << 8 | f[3];
        if (flen < 6 || flen > FRAME_MAX) {
            sim_board_note(s->board, "tcp: impossible frame length; connection closed");
            return -1;
        }
        if (c.have - at < flen)
            break;
        if (answer(s, c, f, flen, whole_frame(f + flen, c.have - at - flen)) < 0)
            return -1;
        at += flen;
    }
    if (at > 0) {
        std::memmove(in, in + at, (size_t)(c.have - at));
        c.have -= at;
    }
    return 0;
}

// One receive into the client's buffer (it waits when the socket's
// time-out says so): 1 bytes came and were answered, 0 nothing came in
// time, -1 the connection is to be closed.
int receive(simtcp_server *s, client &c) {
    ssize_t n = ::recv(c.fd, c.in.data() + c.have, (size_t)(IN_ROOM - c.have), 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
        return 0;
    if (n <= 0)
        return -1;
    c.have += (int)n;
    return answer_frames(s, c) < 0 ? -1 : 1;
}

void drop_client(simtcp_server *s, size_t k) {
    for (int &h : s->holder)
        if (h == s->clients[k].id)
            h = 0;
    ::close(s->clients[k].fd);
    s->clients.erase(s->clients.begin() + (long)k);
    if (s->board->log_requests)
        sim_board_note(s->board, "tcp: client gone");
}

// With one client and no core running, its next request is waited for in
// the receive itself (one call per request instead of a poll and a
// receive), as long as the poll would have waited; the poll then runs once
// without waiting, for new connections.  Running cores keep the poll, which
// then does not wait: they run between its looks.  1 when the loop should
// poll.
int serve_sole_client(simtcp_server *s) {
    client &c = s->clients[0];
    if (!c.wait_set) {
        timeval tv{0, 50 * 1000};
        setsockopt(c.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        c.wait_set = 1;
    }
    int r = receive(s, c);
    if (r == 0)
        return 1;
    if (r < 0)
        drop_client(s, 0);
    return 0;
}

// The time between requests, while cores run: turns until RUN_US have
// passed or no core runs any more, so a request that arrives meanwhile
// waits at most that long.
enum { RUN_US = 500 };

void run_between_requests(sim_board *b) {
    auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(RUN_US);
    do
        sim_board_run(b, SIM_RUNNER_TURN);
    while (sim_board_any_running(b) && std::chrono::steady_clock::now() < end);
}

// A client served alone that keeps sending would keep the loop from the
// listening socket: it is looked at this often all the same, so a new
// client is taken in while the first is busy.
enum { LISTEN_LOOK_MS = 50 };

bool listen_look_due(simtcp_server *s) {
    return std::chrono::steady_clock::now() - s->listen_looked >= std::chrono::milliseconds(LISTEN_LOOK_MS);
}

// How long the listening socket rests when not even the reserve
// descriptor could take a connection in.
enum { LISTEN_REST_MS = 100 };

void warn(simtcp_server *s, const std::string &line) {
    if (s->opt.warn)
        s->opt.warn(line.c_str());
    else
        sim_board_note(s->board, line);
}

// A connection waits on the listening socket.  At the descriptor limit it
// is taken in with the reserve descriptor and closed (its client sees the
// close at once), else the listening socket stays ready and the loop would
// turn without waiting.
void take_connection(simtcp_server *s) {
    int fd = ::accept(s->listen_fd, nullptr, nullptr);
    if (fd >= 0) {
        s->at_limit = false;
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        client c{fd, std::vector<uint8_t>(IN_ROOM)};
        c.id = ++s->next_id;
        s->clients.push_back(std::move(c));
        if (s->board->log_requests)
            sim_board_note(s->board, "tcp: client connected");
        return;
    }
    const int error = errno;
    if (error == EINTR || error == EAGAIN || error == EWOULDBLOCK || error == ECONNABORTED)
        return;
    if (!s->at_limit)
        warn(s, "tcp: cannot take a new connection in (" + std::string(std::strerror(error)) + ", " +
                    std::to_string(s->clients.size()) + " clients connected): new connections are closed" +
                    " until a client leaves");
    s->at_limit = true;
    if ((error == EMFILE || error == ENFILE) && s->spare_fd >= 0) {
        ::close(s->spare_fd);
        int late = ::accept(s->listen_fd, nullptr, nullptr);
        if (late >= 0)
            ::close(late);
        s->spare_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (late >= 0 && s->spare_fd >= 0)
            return;
    }
    s->listen_rest_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(LISTEN_REST_MS);
}

} // namespace

void simtcp_serve(simtcp_server *s, volatile std::sig_atomic_t *stop) {
    s->stop = stop;
    while (!*stop) {
        int running = !s->opt.lockstep && sim_board_any_running(s->board);
        int waited = 0;
        if (s->clients.size() == 1 && !running) {
            if (!serve_sole_client(s) && !listen_look_due(s))
                continue;
            waited = 1;
        }
        std::vector<pollfd> &fds = s->fds;
        fds.clear();
        const bool resting = std::chrono::steady_clock::now() < s->listen_rest_until;
        fds.push_back({s->listen_fd, (short)(resting ? 0 : POLLIN), 0});
        for (const client &c : s->clients)
            fds.push_back({c.fd, POLLIN, 0});
        int r = ::poll(fds.data(), fds.size(), waited || running ? 0 : 50);
        s->listen_looked = std::chrono::steady_clock::now();
        if (r < 0 && errno != EINTR)
            break;
        if (running && r <= 0)
            run_between_requests(s->board);
        if (r <= 0)
            continue;
        if (fds[0].revents & POLLIN)
            take_connection(s);
        for (size_t i = 1; i < fds.size(); i++) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            int fd = fds[i].fd;
            for (size_t k = 0; k < s->clients.size(); k++) {
                if (s->clients[k].fd != fd)
                    continue;
                if (receive(s, s->clients[k]) < 0)
                    drop_client(s, k);
                break;
            }
        }
    }
    s->stop = nullptr;
}

void simtcp_close(simtcp_server *s) {
    if (!s)
        return;
    for (const client &c : s->clients)
        ::close(c.fd);
    if (s->listen_fd >= 0)
        ::close(s->listen_fd);
    if (s->spare_fd >= 0)
        ::close(s->spare_fd);
    delete s;
}
