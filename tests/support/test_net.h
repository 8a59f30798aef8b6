// Helpers for tests that start vexlinkd or load the interface library:
// files of the build directory, loopback ports, and a vexlinkd server.
#pragma once
#include <arpa/inet.h>
#include <signal.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

// Starts the build's vexlinkd with `devices` simulated cores on a free
// loopback port (or on `port`, where one went away), their programs
// running from power-on when `running`, and waits until it accepts
// connections.  Returns its pid and sets *spec to the interface string that
// reaches it; -1 when the build has no vexlinkd or it did not come up
// (stopped again).
inline pid_t vexlinkd_start(int devices, std::string *spec, int port = 0, bool running = false) {
    std::string exe = build_file("vexlinkd");
    if (exe.empty()) return -1;
    if (!port) port = free_port();
    std::string p = std::to_string(port), n = std::to_string(devices);
    pid_t pid = fork();
    if (pid == 0) {
        execl(exe.c_str(), exe.c_str(), "--port", p.c_str(), "--devices", n.c_str(), running ? "--running" : nullptr,
              (char *)nullptr);
        _exit(127);
    }
    if (pid < 0) return -1;
    for (int i = 0; i < 300; i++) {
        if (can_connect(port)) {
            *spec = "server:127.0.0.1:" + p;
            return pid;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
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
