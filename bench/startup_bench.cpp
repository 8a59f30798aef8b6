// kmrcon from its start to its exit, on each link, as whole processes: the
// program starts with empty standard input, so it comes up (link opened,
// device probed, banner printed), reads the end of its input and quits, and
// the time to its first prompt is at most this.  The links take turns in
// each round (direct, library, server, then back: A B C C B A), and the
// median of the rounds is shown for each: wall time, and processor time
// (user + system) from the finished child's own accounting.  A process that
// does nothing (/bin/true) takes its turn in the same rounds: the floor that
// the machine's load puts under every figure.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_vexlinkd.h"

namespace {

struct run_figures {
    double wall_ms = -1, cpu_ms = -1;
};

// One whole kmrcon run with the given arguments and environment additions.
run_figures run_kmrcon(const std::string &exe, const std::vector<std::string> &args, const std::string &library_dir) {
    run_figures f;
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int null_in = open("/dev/null", O_RDONLY), null_out = open("/dev/null", O_WRONLY);
        dup2(null_in, 0);
        dup2(null_out, 1);
        dup2(null_out, 2);
        if (!library_dir.empty()) setenv("LD_LIBRARY_PATH", library_dir.c_str(), 1);
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(exe.c_str()));
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    rusage use{};
    if (pid < 0 || wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return f;
    f.wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    f.cpu_ms = (double)(use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1000.0 +
               (double)(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1000.0;
    return f;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1.0 : v[v.size() / 2];
}

void BM_KmrconStartup(benchmark::State &state) {
    std::string dir = bench_build_dir("kmrcon");
    if (dir.empty()) return state.SkipWithError("kmrcon not found (set KMR_BUILD_DIR)");
    std::string kmrcon = dir + "/kmrcon";
    bench_vexlinkd server;
    int port = server.port;
    bool up = server.ok;
    struct link {
        const char *name;
        std::vector<std::string> args;
        std::string library_dir;
        std::vector<double> wall, cpu;
    } links[] = {
        {"direct", {"-d", "100"}, "", {}, {}},  // named, whatever VLDEV says
        {"library", {"-d", "usb"}, dir, {}, {}},
        {"server", {"-d", "server:127.0.0.1:" + std::to_string(port)}, "", {}, {}},
        {"none", {}, "", {}, {}},  // the floor: a process that does nothing
    };
    const int order[] = {0, 1, 2, 3, 3, 2, 1, 0};
    bool failed = !up;
    for (auto _ : state) {
        for (int i : order) {
            if (failed) break;
            run_figures f = run_kmrcon(i == 3 ? std::string("/bin/true") : kmrcon, links[i].args, links[i].library_dir);
            if (f.wall_ms < 0) {
                failed = true;
                break;
            }
            links[i].wall.push_back(f.wall_ms);
            links[i].cpu.push_back(f.cpu_ms);
        }
    }
    if (failed) return state.SkipWithError("a kmrcon run failed (or vexlinkd did not start)");
    for (auto &l : links) {
        state.counters[std::string(l.name) + " wall ms"] = median(l.wall);
        state.counters[std::string(l.name) + " cpu ms"] = median(l.cpu);
        std::printf("%-26s median wall %6.1f ms (min %6.1f), median cpu %5.1f ms, %zu runs\n",
                    std::string(l.name) == "none" ? "/bin/true (the floor):"
                                                  : ("kmrcon, " + std::string(l.name) + " link:").c_str(),
                    median(l.wall), *std::min_element(l.wall.begin(), l.wall.end()), median(l.cpu), l.wall.size());
    }
}
BENCHMARK(BM_KmrconStartup)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
