// A scripted TCP peer for the packet link's tests: listens on loopback,
// serves one connection at a time (a new one once the last went), records
// every framed request and answers each through a reply function (or
// misbehaves on purpose).
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A listening socket on a free loopback port, its port number in *port.
inline int fake_listen_loopback(int *port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, (sockaddr *)&a, sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, (sockaddr *)&a, &len);
    *port = ntohs(a.sin_port);
    listen(fd, 4);
    return fd;
}

struct link_fake_peer {
    // TRICKLE: each byte of the reply late_ms after the one before.
    enum mode { NORMAL, BAD_MARKER, SPLIT, OVERSIZE, UNDERSIZE, SILENT, CLOSE, SHORT_RESULT, LATE, TRICKLE };
    // Builds the reply packet (as the library would: byte 2 status, byte 3
    // result, data from byte 4) for one request packet.
    using responder = std::function<std::vector<uint8_t>(const std::vector<uint8_t> &)>;

    int listen_fd = -1;
    int port = 0;
    std::atomic<int> behaviour{NORMAL};
    int late_ms = 100;  // LATE: the reply comes after this much real time
    std::atomic<int> replies{0};  // frames sent
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::vector<std::vector<uint8_t>> requests;
    responder answer;
    std::thread worker;

    explicit link_fake_peer(responder r = nullptr) : answer(std::move(r)) {
        if (!answer) answer = [](const std::vector<uint8_t> &) { return std::vector<uint8_t>{0, 0, 4, 0, 0, 0}; };
        listen_fd = fake_listen_loopback(&port);
        worker = std::thread([this] { run(); });
    }
    ~link_fake_peer() {
        stop = true;
        worker.join();
        close(listen_fd);
    }
    std::vector<std::vector<uint8_t>> seen() {
        std::lock_guard<std::mutex> g(lock);
        return requests;
    }

private:
    bool readable(int fd) {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, 10) > 0;
    }
    bool read_exact(int fd, uint8_t *at, size_t n) {
        size_t have = 0;
        while (have < n) {
            if (stop) return false;
            if (!readable(fd)) continue;
            ssize_t r = recv(fd, at + have, n - have, 0);
            if (r <= 0) return false;
            have += (size_t)r;
        }
        return true;
    }
    void run() {
        while (!stop) serve_one();
    }
    void serve_one() {
        int fd = -1;
        while (!stop && fd < 0) {
            if (readable(listen_fd)) fd = accept(listen_fd, nullptr, nullptr);
        }
        while (!stop && fd >= 0) {
            uint8_t head[4];
            if (!read_exact(fd, head, 4)) break;
            int length = (head[2] << 8) | head[3];
            std::vector<uint8_t> frame(head, head + 4);
            frame.resize((size_t)length);
            if (length > 4 && !read_exact(fd, frame.data() + 4, (size_t)length - 4)) break;
            std::vector<uint8_t> packet;
            packet.push_back(frame[0]);
            packet.insert(packet.end(), frame.begin() + 4, frame.end());
            {
                std::lock_guard<std::mutex> g(lock);
                requests.push_back(packet);
            }
            std::vector<uint8_t> r = answer(packet);
            // The frame carries the reply from its byte 1 on.
            std::vector<uint8_t> out = {0, 0xFE, 0, 0};
            out.insert(out.end(), r.begin() + 1, r.end());
            int total = (int)out.size();
            int m = behaviour;
            if (m == SHORT_RESULT) {
                out.resize(5);
                total = 5;
            }
            out[2] = (uint8_t)(total >> 8);
            out[3] = (uint8_t)total;
            if (m == BAD_MARKER) out[1] = 0xFD;
            if (m == OVERSIZE) out[2] = 0x20, out[3] = 0x01;  // 8193
            if (m == UNDERSIZE) out[2] = 0, out[3] = 3;
            if (m == SILENT) continue;
            if (m == LATE) std::this_thread::sleep_for(std::chrono::milliseconds(late_ms));
            if (m == CLOSE) break;
            if (m == SPLIT || m == TRICKLE) {
                for (uint8_t b : out) {
                    if (stop || send(fd, &b, 1, MSG_NOSIGNAL) != 1) break;
                    if (m == SPLIT) std::this_thread::sleep_for(std::chrono::microseconds(200));
                    else std::this_thread::sleep_for(std::chrono::milliseconds(late_ms));
                }
            } else {
                send(fd, out.data(), out.size(), MSG_NOSIGNAL);
            }
            replies++;
        }
        if (fd >= 0) close(fd);
    }
};
