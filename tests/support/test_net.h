// Helpers for tests that start vexlinkd or load the interface library:
// files of the build directory, loopback ports, and a vexlinkd server.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

// A file the build made (KMR_BUILD_DIR, set by ctest), or "" when it is missing.
inline std::string build_file(const char *name) {
    const char *dir = std::getenv("KMR_BUILD_DIR");
    std::string path = std::string(dir ? dir : ".") + "/" + name;
    return access(path.c_str(), R_OK) == 0 ? path : std::string();
}

// A loopback port that was free a moment ago.
inline int free_port() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(s, (sockaddr *)&a, sizeof a);
    getsockname(s, (sockaddr *)&a, &len);
    close(s);
    return ntohs(a.sin_port);
}

// Whether something accepts connections on the loopback port.
inline bool can_connect(int port) {
    int t = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(t, (sockaddr *)&a, sizeof a) == 0;
    close(t);
    return ok;
}

// Starts the build's vexlinkd with `devices` simulated cores on a loopback
// port the system picks (or on `port`, where one went away), their
// programs running from power-on when `running`, and waits until it
// accepts connections.  A picked port is read back from the server's first
// line, so no other socket that takes a guessed port in the meantime can
// keep it from starting or answer in its place.  Returns its pid and sets
// *spec to the interface string that reaches it; -1 when the build has no
// vexlinkd or it did not come up (stopped again).
inline pid_t vexlinkd_start(int devices, std::string *spec, int port = 0, bool running = false) {
    std::string exe = build_file("vexlinkd");
    if (exe.empty()) return -1;
    std::string p = std::to_string(port), n = std::to_string(devices);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        dup2(out[1], 1);
        close(out[1]);
        execl(exe.c_str(), exe.c_str(), "--port", p.c_str(), "--devices", n.c_str(), running ? "--running" : nullptr,
              (char *)nullptr);
        _exit(127);
    }
    close(out[1]);
    if (pid < 0) {
        close(out[0]);
        return -1;
    }
    // "vexlinkd: N DSP(s) on ADDRESS:PORT", printed once it listens; the
    // rest of its output is not needed (it ignores a closed pipe).
    // Given up after 3 s: a server that neither listens nor ends.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (char c = 0; line.size() < 200 && c != '\n';) {
        long left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p{out[0], POLLIN, 0};
        int ready = left > 0 ? poll(&p, 1, int(left)) : 0;
        if (ready < 0 && errno == EINTR) continue;
        ssize_t got = ready > 0 ? read(out[0], &c, 1) : 0;
        if (got < 0 && errno == EINTR) continue;
        if (got != 1) break;
        if (c != '\n') line += c;
    }
    close(out[0]);
    size_t on = line.rfind(" on "), colon = line.rfind(':');
    int got = on != std::string::npos && colon != std::string::npos && colon > on ? std::atoi(line.c_str() + colon + 1) : 0;
    if (got > 0 && (!port || got == port) && can_connect(got)) {
        *spec = "server:127.0.0.1:" + std::to_string(got);
        return pid;
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return -1;
}

inline void vexlinkd_stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}
