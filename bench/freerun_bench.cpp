// A user's program on the simulated board, as the user runs it, beside the
// bare simulated core.
//
//   BM_GoWaitVsCore    door x program: a whole kmrcon process in line mode
//                      that loads a program of about 100 M instructions, runs
//                      it with "go" and "wait b" to its debug instruction and
//                      quits (wall time from start to exit), beside the same
//                      program run by a bare core in this process until it
//                      stops (sim_core_run, as sim_bench runs it).  Rounds
//                      of A B B A; a round's ratio is the bare core's time
//                      over kmrcon's, i.e. the share of the core's rate a
//                      user gets.  Counters: the median ratio and the lowest
//                      and highest (the spread), and both sides' rates.
//   BM_BreakWhileRunning  door: the engine with the console's front end
//                      in this process, a program that never ends started
//                      with "go": a Ctrl-C delivered while "wait b" waits,
//                      timed until the wait returns, then "force b" timed;
//                      counters: medians and maxima in milliseconds.
//   BM_BreakWhileRunningProcess  door: the same break as a user makes it, a
//                      whole kmrcon process in line mode waiting in "wait b"
//                      for a program that never ends: SIGINT sent to it, and
//                      the next line written to its input, timed until kmrcon
//                      echoes that line on its output (it reads no line while
//                      the wait waits); then checked: that line refused as
//                      the device still runs, "force b" showing the stop,
//                      and the line after it run.  Counters: median, lowest
//                      and highest in milliseconds.
//   BM_DebuggerCpu     door: a whole kmrcon process waiting with "wait b" for
//                      a program that never ends; the processor time of the
//                      kmrcon process over 3 s as a share of one processor
//                      (the core's own work is inside it on the in-process
//                      doors, in vexlinkd over TCP); then a break and
//                      "force b" must show that the program ran.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/fe.h"
#include "base/reset.h"
#include "bench/bench_proc.h"
#include "bench/bench_vexlinkd.h"
#include "console/input_console.h"
#include "engine/cmdline/engine_line.h"
#include "engine/session/scr_screen.h"
#include "engine/session/sess_devices.h"
#include "link/link.h"
#include "link/link_start.h"
#include "link/vlp_proto.h"
#include "platform/clock.h"
#include "platform/port.h"
#include "platform/term.h"
#include "sim/sim_card.h"
#include "sim/sim_core.h"
#include "target/device.h"

namespace {

enum { DOOR_CARD, DOOR_LIBRARY, DOOR_TCP };
const char *const door_names[] = {"in-process", "libvornlib.so", "vexlinkd"};

// vexlinkd with its default options (cores run freely) for the process's life.
bench_vexlinkd &tcp_server() {
    static bench_vexlinkd s;
    return s;
}

std::string door_iface(int door) {
    return door == DOOR_LIBRARY ? "usb" : door == DOOR_TCP ? "server:127.0.0.1:" + std::to_string(tcp_server().port) : "";
}

// Three nested DO loops of 100, 1000 and 333 or 1000 turns: about 100 M
// instructions, then a debug instruction.
struct program {
    const char *name;
    std::vector<uint32_t> words;
};
const program programs[] = {
    // inc a ; sub x0,a ; add x0,a (sim_bench's tight loop)
    {"tight loop",
     {0x066480, 0x00000a,  // do #$64,... last word at $a
      0x06e883, 0x000009,  // do #$3e8,... $9
      0x064d81, 0x000008,  // do #$14d,... $8
      0x000008, 0x200044, 0x200040, 0x000000, 0x000000, 0x000200}},
    // mac x0,y0,a x:(r0)+,x0 y:(r4)+,y0, modulo 64 (sim_bench's MAC loop)
    {"MAC loop",
     {0x60f400, 0,         // move #>0,r0
      0x64f400, 0,         // move #>0,r4
      0x05f420, 63,        // move #>63,m0
      0x05f424, 63,        // move #>63,m4
      0x066480, 0x000010,  // do #$64,... $10
      0x06e883, 0x00000f,  // do #$3e8,... $f
      0x06e883, 0x00000e,  // do #$3e8,... $e
      0xf098d2, 0x000000, 0x000000, 0x000200}},
};

double now_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The bare core: seconds to run the program to its stop; *executed its instructions.
double bare_core_seconds(const program &p, uint64_t *executed) {
    sim_core *c = sim_core_new(SIM_TYPE_78401, 0);
    for (uint32_t i = 0; i < p.words.size(); i++)
        sim_core_mem_write(c, SIM_SPACE_P, i, p.words[i]);
    sim_core_resume(c, SIM_GO_PLAIN, 0);
    double t0 = now_seconds();
    uint64_t n = 0;
    while (sim_core_mode(c) == SIM_MODE_USER)
        n += sim_core_run(c, 1000000);
    double t = now_seconds() - t0;
    *executed = n;
    sim_core_free(c);
    return t;
}

// A script for kmrcon: the program's words, pc 0, then `tail`.
std::string write_script(const std::string &dir, const program &p, const char *tail) {
    std::string path = dir + "/run.in";
    std::ofstream f(path);
    char line[64];
    for (size_t i = 0; i < p.words.size(); i++) {
        std::snprintf(line, sizeof line, "change p:$%zx $%06x\n", i, (unsigned)p.words[i]);
        f << line;
    }
    f << "change pc 0\n" << tail;
    return path;
}

// Starts kmrcon in line mode on a door with the script as its input (or a
// pipe left open when script is empty; *input gets its write end); its
// output goes to `output`, or nowhere.
pid_t kmrcon_start(int door, const std::string &script, int *input = nullptr, const std::string &output = "") {
    int p[2] = {-1, -1};
    if (script.empty() && pipe(p) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        int in = script.empty() ? p[0] : open(script.c_str(), O_RDONLY);
        int out = output.empty() ? open("/dev/null", O_WRONLY) : open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        if (p[1] >= 0) close(p[1]);
        bench_exec_kmrcon(door_iface(door));
    }
    if (p[0] >= 0) close(p[0]);
    if (input) *input = p[1];
    return pid;
}

// Seconds from kmrcon's start to its exit; -1 unless its output says that
// the run ended at the program's debug instruction (the only one in it:
// no breakpoint is set), so that a run that stopped early, or never
// started, is not timed as one that did the work.
double kmrcon_seconds(int door, const std::string &script, const std::string &output) {
    double t0 = now_seconds();
    pid_t pid = kmrcon_start(door, script, nullptr, output);
    int status = 0;
    waitpid(pid, &status, 0);
    const double t = now_seconds() - t0;
    std::ifstream f(output);
    const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return text.find("Stopped at debug instruction in user program") != std::string::npos ? t : -1;
}

bool door_available(int door) {
    if (bench_build_file("kmrcon").empty()) return false;
    if (door == DOOR_LIBRARY) return !bench_build_file("libvornlib.so").empty();
    if (door == DOOR_TCP) return tcp_server().ok;
    return true;
}

void set_spread(benchmark::State &state, std::vector<double> v, const char *name) {
    std::sort(v.begin(), v.end());
    state.counters[std::string(name) + "_median"] = v[v.size() / 2];
    state.counters[std::string(name) + "_min"] = v.front();
    state.counters[std::string(name) + "_max"] = v.back();
}

void BM_GoWaitVsCore(benchmark::State &state) {
    int door = int(state.range(0));
    const program &p = programs[state.range(1)];
    if (!door_available(door)) return state.SkipWithError("kmrcon or the door not built");
    state.SetLabel(std::string(door_names[door]) + ", " + p.name);
    char dir[] = "/tmp/kmrfreerun.XXXXXX";
    if (!mkdtemp(dir)) return state.SkipWithError("no temporary directory");
    std::string script = write_script(dir, p, "go\nwait b\nquit\n");
    const std::string output = std::string(dir) + "/run.out";
    std::vector<double> ratios, core_rates, kmrcon_rates;
    uint64_t executed = 0;
    bool reached = true;
    for (auto _ : state) {
        double a1 = bare_core_seconds(p, &executed);
        double b1 = kmrcon_seconds(door, script, output), b2 = kmrcon_seconds(door, script, output);
        double a2 = bare_core_seconds(p, &executed);
        if (b1 < 0 || b2 < 0) {
            reached = false;
            break;
        }
        ratios.push_back((a1 + a2) / (b1 + b2));
        core_rates.push_back(2 * double(executed) / (a1 + a2) / 1e6);
        kmrcon_rates.push_back(2 * double(executed) / (b1 + b2) / 1e6);
        state.SetIterationTime((b1 + b2) / 2);
    }
    std::remove(script.c_str());
    std::remove(output.c_str());
    rmdir(dir);
    if (!reached) return state.SkipWithError("a kmrcon run did not stop at the program's debug instruction");
    set_spread(state, ratios, "ratio");
    set_spread(state, core_rates, "core_M_per_s");
    set_spread(state, kmrcon_rates, "kmrcon_M_per_s");
    state.counters["instructions_M"] = double(executed) / 1e6;
}

// ------------------------------------------------ the engine in this process

int door_now = -1;
void *library_handle = nullptr;

void door_close() { bench_door_close(&door_now, DOOR_CARD); }

// Standard input is a pipe that never delivers.
int stdin_writer = -1;

bool door_open(int door) {
    if (door_now == door) return true;
    door_close();
    engine_reset();
    bool ok = false;
    if (door == DOOR_CARD) {
        ok = bench_card_start(1);
    } else if (door == DOOR_LIBRARY) {
        std::string lib = bench_build_file("libvornlib.so");
        if (!library_handle && !lib.empty()) library_handle = dlopen(lib.c_str(), RTLD_NOW);
        auto entry = library_handle ? (vlp_do_command_fn)dlsym(library_handle, "do_command") : nullptr;
        auto configure = library_handle ? (void (*)(const char *, unsigned long long))dlsym(library_handle,
                                                                                             "vornlib_sim_configure")
                                        : nullptr;
        if (entry && configure) {
            configure("78401", 0);
            vlp_attach_entry(entry);
            ok = link_start("usb") == 1;
        }
    } else {
        ok = tcp_server().ok && link_start(door_iface(door).c_str()) == 1;
    }
    if (!ok) return false;
    if (!bench_engine_device0(&stdin_writer)) return false;
    door_now = door;
    return true;
}

void BM_BreakWhileRunning(benchmark::State &state) {
    int door = int(state.range(0));
    if (!door_open(door)) return state.SkipWithError("door not available");
    state.SetLabel(door_names[door]);
    bench_quiet_stdout quiet;
    // inc a ; jmp 0
    if (!engine_execute_line("change p:0 $000008") || !engine_execute_line("change p:1 $0c0000") ||
        !engine_execute_line("change pc 0"))
        return state.SkipWithError("program refused");
    std::vector<double> breaks, forces;
    for (auto _ : state) {
        if (!engine_execute_line("go")) return state.SkipWithError("go refused");
        // Ctrl-C after 100 ms of waiting, from another thread as a signal
        // handler would deliver it.
        double sent = 0;
        std::thread breaker([&sent] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            sent = now_seconds();
            term_deliver_break();
        });
        engine_execute_line("wait b");
        double back = now_seconds();
        breaker.join();
        breaks.push_back((back - sent) * 1e3);
        if (!device_states[0]->running) return state.SkipWithError("the program stopped on its own");
        double t0 = now_seconds();
        engine_execute_line("force b");
        forces.push_back((now_seconds() - t0) * 1e3);
        if (device_states[0]->running) return state.SkipWithError("force b did not stop it");
        term_take_wake();
    }
    set_spread(state, breaks, "break_ms");
    set_spread(state, forces, "force_ms");
}

// ------------------------------------------- the break, whole process

// Reads kmrcon's output until `marker` has appeared (within 10 s); false
// when it did not.
bool read_until(int fd, std::string &seen, const std::string &marker) {
    const double end = now_seconds() + 10;
    while (seen.find(marker) == std::string::npos) {
        const double left = end - now_seconds();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, int(left * 1000) + 1) <= 0) continue;
        char buf[4096];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        seen.append(buf, size_t(n));
    }
    return true;
}

bool send_line(int fd, const std::string &line) {
    return write(fd, line.data(), line.size()) == ssize_t(line.size());
}

void BM_BreakWhileRunningProcess(benchmark::State &state) {
    int door = int(state.range(0));
    if (!door_available(door)) return state.SkipWithError("kmrcon or the door not built");
    door_close();  // vexlinkd serves one client at a time
    state.SetLabel(door_names[door]);
    signal(SIGPIPE, SIG_IGN);  // a kmrcon that died is reported, not fatal
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return state.SkipWithError("no pipes");
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(in[1]);
        close(out[0]);
        bench_exec_kmrcon(door_iface(door));
    }
    close(in[0]);
    close(out[1]);
    std::string seen;
    std::vector<double> breaks;
    const char *failed = "kmrcon did not take the program";
    bool ok = send_line(in[1], "change p:0 $000008\nchange p:1 $0c0000\nchange pc 0\nevaluate 7\n") &&
              read_until(out[0], seen, "evaluate 7");
    int n = 0;
    for (auto _ : state) {
        if (!ok) break;
        // "wait b" is echoed as it is read; the wait then waits, and the
        // next line is not read (so not echoed) until the wait has ended.
        seen.clear();
        failed = "kmrcon did not start the program and wait";
        ok = send_line(in[1], "go\nwait b\n") && read_until(out[0], seen, "wait b\n");
        if (!ok) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const std::string next = "evaluate " + std::to_string(1000 + n++);
        const double t0 = now_seconds();
        kill(pid, SIGINT);
        failed = "kmrcon did not echo the line after the break";
        ok = send_line(in[1], next + "\n") && read_until(out[0], seen, next + "\n");
        breaks.push_back((now_seconds() - t0) * 1e3);
        // The break ended the wait, not the program: the device still runs,
        // so the line is refused.
        failed = "the line after the break was not refused for a running device";
        ok = ok && read_until(out[0], seen, next + "\nDevice is not in debug mode\n");
        // force b stops it, shows where, and the next line then runs.
        char after[32], value[32];
        std::snprintf(after, sizeof after, "evaluate $%x", 1000 + n);
        std::snprintf(value, sizeof value, "\n Hex:%06x ", 1000 + n++);
        failed = "force b did not stop the program";
        ok = ok && send_line(in[1], "force b\n" + std::string(after) + "\n") &&
             read_until(out[0], seen, after + std::string(value)) &&
             seen.find("force b\np:$") != std::string::npos;
    }
    send_line(in[1], "quit\n");
    close(in[1]);
    int status = 0;
    for (int i = 0; i < 200 && waitpid(pid, &status, WNOHANG) == 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(out[0]);
    if (!ok || breaks.empty()) return state.SkipWithError(failed);
    set_spread(state, breaks, "break_ms");
}

// -------------------------------------------------------- processor time

// Whether the accumulator line of a display ("a=" and its value) shows a
// value other than zero.
bool accumulator_moved(const std::string &text) {
    const size_t at = text.rfind("a=");
    if (at == std::string::npos) return false;
    const size_t end = text.find('\n', at);
    const std::string value = text.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
    return value.find_first_of("123456789") != std::string::npos;
}

// The program counts in a (inc a ; jmp 0): after the measured seconds a
// break ends the wait, force b stops the core and shows a, and kmrcon
// quits.  A target that did not run (a refused go, a core that never
// started) shows a still 0 and fails the benchmark.
void BM_DebuggerCpu(benchmark::State &state) {
    int door = int(state.range(0));
    if (!door_available(door)) return state.SkipWithError("kmrcon or the door not built");
    door_close();
    state.SetLabel(door_names[door]);
    char out_path[] = "/tmp/kmrcpu.XXXXXX";
    const int out_fd = mkstemp(out_path);
    if (out_fd < 0) return state.SkipWithError("no temporary file");
    close(out_fd);
    std::vector<double> shares;
    std::string fault;
    long hz = sysconf(_SC_CLK_TCK);
    for (auto _ : state) {
        int input = -1;
        pid_t pid = kmrcon_start(door, "", &input, out_path);
        const char *script = "change p:0 $000008\nchange p:1 $0c0000\nchange pc 0\nchange a 0\ndisplay on a\ngo\nwait b\n";
        if (pid < 0 || write(input, script, strlen(script)) < 0) return state.SkipWithError("kmrcon not started");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        long before = bench_cpu_ticks(pid);
        double t0 = now_seconds();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        long after = bench_cpu_ticks(pid);
        double wall = now_seconds() - t0;
        kill(pid, SIGINT);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const char *end = "force b\nquit\n";
        const bool sent = write(input, end, strlen(end)) == (ssize_t)strlen(end);
        close(input);
        int status = 0;
        bool exited = false;
        for (int i = 0; i < 500 && !exited; i++) {
            exited = waitpid(pid, &status, WNOHANG) == pid;
            if (!exited) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!exited) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        std::ifstream f(out_path);
        const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        if (!sent || !exited || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            fault = "kmrcon did not stop the program and quit";
        else if (text.find("Error") != std::string::npos)
            fault = "kmrcon reported an error";
        else if (!accumulator_moved(text))
            fault = "the target did not run";
        if (!fault.empty()) break;
        shares.push_back(double(after - before) / double(hz) / wall);
    }
    remove(out_path);
    if (!fault.empty()) return state.SkipWithError(fault.c_str());
    set_spread(state, shares, "cpu_share");
}

BENCHMARK(BM_GoWaitVsCore)
    ->ArgsProduct({{DOOR_CARD, DOOR_LIBRARY, DOOR_TCP}, {0, 1}})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BreakWhileRunning)
    ->Args({DOOR_CARD})
    ->Args({DOOR_LIBRARY})
    ->Args({DOOR_TCP})
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BreakWhileRunningProcess)
    ->Args({DOOR_CARD})
    ->Args({DOOR_LIBRARY})
    ->Args({DOOR_TCP})
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DebuggerCpu)
    ->Args({DOOR_CARD})
    ->Args({DOOR_LIBRARY})
    ->Args({DOOR_TCP})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

}  // namespace
