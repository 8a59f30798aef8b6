// A vexlinkd of this build for the benchmarks: started on a free loopback
// port, waited for until it accepts, stopped with the object.
#pragma once
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/dynlib.h"
#include "tests/support/test_net.h"

// The build directory holding `program` (KMR_BUILD_DIR, else beside or
// above this benchmark), or "".
inline std::string bench_build_dir(const char *program) {
    const char *dir = std::getenv("KMR_BUILD_DIR");
    for (std::string d : {dir ? std::string(dir) : std::string(), dynlib_exe_dir() + "/..", dynlib_exe_dir()}) {
        if (!d.empty() && access((d + "/" + program).c_str(), X_OK) == 0) return d;
    }
    return "";
}

struct bench_vexlinkd {
    pid_t pid = -1;
    int port = 0;
    bool ok = false;
    // extra: further vexlinkd options (e.g. "--running").
    explicit bench_vexlinkd(const char *extra = nullptr) {
        std::string dir = bench_build_dir("vexlinkd");
        if (dir.empty()) return;
        port = free_port();
        std::string exe = dir + "/vexlinkd", p = std::to_string(port);
        pid = fork();
        if (pid == 0) {
            int null_out = open("/dev/null", O_WRONLY);
            dup2(null_out, 1);
            dup2(null_out, 2);
            execl(exe.c_str(), exe.c_str(), "--port", p.c_str(), extra, (char *)nullptr);
            _exit(127);
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < 300 && !ok; i++) {
            int t = socket(AF_INET, SOCK_STREAM, 0);
            a.sin_port = htons((uint16_t)port);
            ok = connect(t, (sockaddr *)&a, sizeof a) == 0;
            close(t);
            if (!ok) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~bench_vexlinkd() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    bench_vexlinkd(const bench_vexlinkd &) = delete;
    bench_vexlinkd &operator=(const bench_vexlinkd &) = delete;
};
