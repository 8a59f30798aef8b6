// Serviced stops back to back: a breakpoint whose condition holds and whose
// count is never reached, passed N times by a loop, then the debug instruction that ends the run.  Every
// pass is a stop that the debugger services (registers read, condition
// tested, breakpoint stepped over, device restarted) while it waits.
//
// Per door (the simulated card in process, libvornlib.so, vexlinkd over
// loopback TCP) and per waiting path of the console program:
//   BM_WaitB       "wait b" with the console's front end (line mode);
//   BM_GoWaitB     the user's "go" to a breakpoint and "wait b" instead of
//                  the serviced stops (10,000 cycles);
//   BM_GoManyBreakpoints  the same cycle with 99 breakpoints set (98 of
//                  them never reached) against it with one, A B B A; the
//                  ratio is what the other breakpoints' plant and removal
//                  cost a go;
//   BM_StepWatches single steps with 100 memory words watched against
//                  steps with none, A B B A, with the link's requests and
//                  round trips a step;
//   BM_KeyPoll     the console's key read, which services running devices
//                  while no key comes (the full-screen console's prompt);
//   BM_KmrconTcp   whole kmrcon processes in line mode over TCP: a script
//                  with "go" and "wait b" against the same script without
//                  them, the difference per stop.
//   BM_KmrconGoWait the user's "go" to a breakpoint and "wait b", 10,000
//                  times, whole kmrcon processes in process and over TCP.
//   BM_TcpFloor    the floor under the TCP figures: a stop's 15 small
//                  frames between this process and a forked echo process on
//                  loopback, one round trip each or in the stop's 4 groups
//                  (the requests that the link sends together), each side
//                  one send and one receive per round trip, nothing else.
// The figures are stops per second (items_per_second); the benchmarks in
// this process run 5 iterations on every door and give the median, lowest
// and highest iteration in seconds (s_median, s_min, s_max).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "bench/bench_proc.h"
#include "bench/bench_vexlinkd.h"
#include "console/input_console.h"
#include "engine/cmdline/engine_line.h"
#include "engine/run/brk_list.h"
#include "base/reset.h"
#include "base/fe.h"
#include "engine/session/scr_screen.h"
#include "engine/session/sess_devices.h"
#include "platform/clock.h"
#include "platform/dynlib.h"
#include "platform/port.h"
#include "platform/term.h"
#include "sim/sim_board.h"
#include "sim/sim_card.h"
#include "target/device.h"
#include "link/link.h"
#include "link/link_start.h"
#include "link/vlp_proto.h"

namespace {

enum { DOOR_CARD, DOOR_LIBRARY, DOOR_TCP };
const char *const door_names[] = {"in-process", "libvornlib.so", "vexlinkd"};

// vexlinkd (one DSP) on a free loopback port for the life of the process.
bench_vexlinkd &tcp_server() {
    static bench_vexlinkd s;
    return s;
}

std::string tcp_iface() { return "server:127.0.0.1:" + std::to_string(tcp_server().port); }

int door_now = -1;

void door_close() { bench_door_close(&door_now, DOOR_CARD); }

// Standard input is a pipe that never delivers: the key read waits.
int stdin_writer = -1;

bool door_open(int door)
{
    if (door_now == door)
        return true;
    door_close();
    engine_reset();
    bool ok = false;
    if (door == DOOR_CARD) {
        ok = bench_card_start(0);
    } else if (door == DOOR_LIBRARY) {
        std::string lib = bench_build_file("libvornlib.so");
        void *h = lib.empty() ? nullptr : dlopen(lib.c_str(), RTLD_NOW);
        auto entry = h ? (vlp_do_command_fn)dlsym(h, "do_command") : nullptr;
        if (entry) {
            vlp_attach_entry(entry);
            ok = link_start("usb") == 1;
        }
    } else {
        ok = tcp_server().ok && link_start(tcp_iface().c_str()) == 1;
    }
    if (!ok)
        return false;
    if (!bench_engine_device0(&stdin_writer)) return false;
    door_now = door;
    return true;
}

// The loop: x0 turns of two nops, then the debug instruction at p:6.  The
// breakpoint on the first nop tests x0 at every turn (the test holds) and
// halts only at its turns+1st hit, which never comes: every turn is a stop
// that goes on, and each counts the breakpoint down once, so that after
// the run it has one hit left when every turn stopped there.
bool load_loop(long turns)
{
    char count[64], brk[80];
    snprintf(count, sizeof count, "asm p:0 move #$%lx,x0", turns);
    snprintf(brk, sizeof brk, "break al p:4 t(x0!=$abcdef) %lx", turns + 1);   // counts are hexadecimal
    const char *lines[] = {count, "asm p:2 do x0,$6", "asm p:4 nop", "asm p:5 nop", "asm p:6 debug", "break off", brk};
    for (const char *l : lines)
        if (!engine_execute_line(l))
            return false;
    return true;
}

// After a run of load_loop's program: it ended at its debug instruction
// (the pc after it) and every turn stopped at the breakpoint.
const char *loop_run_fault()
{
    if (device_states[0]->running)
        return "still running";
    if (device_table[0]->pc != 7)
        return "the run did not end at the debug instruction";
    const breakpoint *bp = break_find(1);
    if (!bp || bp->remaining != 1)
        return "a turn did not stop at the breakpoint";
    return nullptr;
}

enum { PATH_WAIT_B, PATH_KEY_POLL };

double seconds_now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The spread of the iterations' times: median, lowest and highest.
void set_spread(benchmark::State &state, std::vector<double> v, const std::string &name)
{
    if (v.empty())
        return;
    std::sort(v.begin(), v.end());
    state.counters[name + "_median"] = v[v.size() / 2];
    state.counters[name + "_min"] = v.front();
    state.counters[name + "_max"] = v.back();
}

void run_stops(benchmark::State &state, int path)
{
    int door = int(state.range(0));
    long turns = long(state.range(1));
    if (!door_open(door))
        return state.SkipWithError("door not available");
    state.SetLabel(door_names[door]);
    bench_quiet_stdout quiet;
    std::vector<double> times;
    for (auto _ : state) {
        // The breakpoint's count starts again with each run.
        if (!load_loop(turns))
            return state.SkipWithError("program refused");
        const double t0 = seconds_now();
        if (!engine_execute_line("change pc 0") || !engine_execute_line("go"))
            return state.SkipWithError("go refused");
        if (path == PATH_WAIT_B) {
            engine_execute_line("wait b");
        } else {
            while (device_states[0]->running)
                fe_read_key();
        }
        const double t = seconds_now() - t0;
        if (const char *fault = loop_run_fault())
            return state.SkipWithError(fault);
        times.push_back(t);
    }
    set_spread(state, times, "s");
    state.SetItemsProcessed(int64_t(state.iterations()) * turns);
}

// The user's cycle: nop ; nop ; jmp 0, with its breakpoint at p:1.
bool load_go_loop()
{
    for (const char *l : {"asm p:0 nop", "asm p:1 nop", "asm p:2 jmp 0"})
        if (!engine_execute_line(l))
            return false;
    return true;
}

// Seconds of `cycles` go + wait b cycles, each of which must end stopped
// at the breakpoint at p:1; -1 when a go was refused or a cycle ended
// anywhere else.  Each go plants the breakpoints, steps the program's own
// instruction at the pc and starts the core; each stop halts there,
// removes them and shows the location.
double timed_go_cycles(long cycles)
{
    const double t0 = seconds_now();
    for (long i = 0; i < cycles; i++) {
        if (!engine_execute_line("go"))
            return -1;
        engine_execute_line("wait b");
        if (device_states[0]->running || device_table[0]->pc != 1)
            return -1;
    }
    return seconds_now() - t0;
}

// Seconds of `cycles` go + wait b cycles from a halting breakpoint at p:1
// to itself, with `others` more halting breakpoints that are never reached;
// -1 when a cycle did not end at p:1.
double go_cycles_with(long cycles, int others)
{
    engine_execute_line("break off");
    engine_execute_line("break al p:1");
    for (int i = 0; i < others; i++) {
        char line[40];
        snprintf(line, sizeof line, "break al p:$%x", 0x100 + i);
        engine_execute_line(line);
    }
    engine_execute_line("change pc 0");
    return timed_go_cycles(cycles);
}

// The user's cycle in this process, beside the serviced stops above:
// "go" to a software breakpoint in a loop and "wait b", `turns` times per
// iteration.
void BM_GoWaitB(benchmark::State &state)
{
    int door = int(state.range(0));
    long turns = long(state.range(1));
    if (!door_open(door))
        return state.SkipWithError("door not available");
    state.SetLabel(door_names[door]);
    bench_quiet_stdout quiet;
    if (!load_go_loop())
        return state.SkipWithError("program refused");
    std::vector<double> times;
    for (auto _ : state) {
        const double t = go_cycles_with(turns, 0);
        if (t < 0)
            return state.SkipWithError("a go did not stop at its breakpoint");
        times.push_back(t);
    }
    engine_execute_line("break off");
    set_spread(state, times, "s");
    state.SetItemsProcessed(int64_t(state.iterations()) * turns);
}

void BM_GoManyBreakpoints(benchmark::State &state)
{
    int door = int(state.range(0));
    long cycles = long(state.range(1));
    if (!door_open(door))
        return state.SkipWithError("door not available");
    state.SetLabel(door_names[door]);
    bench_quiet_stdout quiet;
    if (!load_go_loop())
        return state.SkipWithError("program refused");
    std::vector<double> ratios, one_ms, many_ms;
    for (auto _ : state) {
        const double a1 = go_cycles_with(cycles, 0), b1 = go_cycles_with(cycles, 98);
        const double b2 = go_cycles_with(cycles, 98), a2 = go_cycles_with(cycles, 0);
        if (a1 < 0 || b1 < 0 || b2 < 0 || a2 < 0)
            return state.SkipWithError("a go did not stop at its breakpoint");
        ratios.push_back((b1 + b2) / (a1 + a2));
        one_ms.push_back((a1 + a2) / 2 / double(cycles) * 1e3);
        many_ms.push_back((b1 + b2) / 2 / double(cycles) * 1e3);
    }
    engine_execute_line("break off");
    set_spread(state, ratios, "ratio");
    set_spread(state, one_ms, "ms_per_go_1");
    set_spread(state, many_ms, "ms_per_go_99");
}

// Seconds of `steps` single steps through nop ; nop ; jmp 0 from p:0, with
// the watch list as it is; -1 when a step was refused or did not stop at
// the next instruction of the loop.
double timed_steps(long steps)
{
    if (!engine_execute_line("change pc 0"))
        return -1;
    static const uint32_t next_pc[] = {1, 2, 0};
    uint32_t pc = 0;
    const double t0 = seconds_now();
    for (long i = 0; i < steps; i++) {
        if (!engine_execute_line("step"))
            return -1;
        engine_execute_line("wait b");
        pc = next_pc[pc];
        if (device_states[0]->running || device_table[0]->pc != pc)
            return -1;
    }
    return seconds_now() - t0;
}

// A single step with 100 memory words watched against one with none, A B B
// A: the ratio (goal at most 3 over TCP), each side's time a step, and what
// a step asks of the link (transactions, and TCP sends: round trips).
void BM_StepWatches(benchmark::State &state)
{
    int door = int(state.range(0));
    long steps = long(state.range(1));
    if (!door_open(door))
        return state.SkipWithError("door not available");
    state.SetLabel(door_names[door]);
    bench_quiet_stdout quiet;
    if (!load_go_loop() || !engine_execute_line("break off"))
        return state.SkipWithError("program refused");
    auto watches = [](int n) {
        engine_execute_line("watch off");
        for (int i = 0; i < n; i++) {
            char line[40];
            snprintf(line, sizeof line, "watch x:$%x", 0x100 + i);
            if (!engine_execute_line(line))
                return false;
        }
        return true;
    };
    // One side's steps, with what they asked of the link.
    struct side { double seconds; uint64_t transactions, sends; };
    auto run = [&](int n) {
        side r{-1, 0, 0};
        if (!watches(n))
            return r;
        const uint64_t t0 = link_transfer_serial, s0 = vlp_tcp_sends;
        r.seconds = timed_steps(steps);
        r.transactions = link_transfer_serial - t0;
        r.sends = vlp_tcp_sends - s0;
        return r;
    };
    std::vector<double> ratios, none_ms, many_ms;
    side a1{}, b1{};
    for (auto _ : state) {
        a1 = run(0);
        b1 = run(100);
        const side b2 = run(100), a2 = run(0);
        if (a1.seconds < 0 || b1.seconds < 0 || b2.seconds < 0 || a2.seconds < 0)
            return state.SkipWithError("a step did not stop at the next instruction");
        // Each watch is read at each stop on every door: a list not read
        // would time as fast.
        if (b1.transactions < a1.transactions + 100 * uint64_t(steps))
            return state.SkipWithError("the watches were not read at every stop");
        ratios.push_back((b1.seconds + b2.seconds) / (a1.seconds + a2.seconds));
        none_ms.push_back((a1.seconds + a2.seconds) / 2 / double(steps) * 1e3);
        many_ms.push_back((b1.seconds + b2.seconds) / 2 / double(steps) * 1e3);
    }
    engine_execute_line("watch off");
    set_spread(state, ratios, "ratio");
    set_spread(state, none_ms, "ms_per_step_0");
    set_spread(state, many_ms, "ms_per_step_100");
    state.counters["requests_per_step_0"] = double(a1.transactions) / double(steps);
    state.counters["requests_per_step_100"] = double(b1.transactions) / double(steps);
    state.counters["round_trips_per_step_0"] = double(a1.sends) / double(steps);
    state.counters["round_trips_per_step_100"] = double(b1.sends) / double(steps);
}

void BM_WaitB(benchmark::State &state) { run_stops(state, PATH_WAIT_B); }
void BM_KeyPoll(benchmark::State &state) { run_stops(state, PATH_KEY_POLL); }

// Whole processes: kmrcon in line mode over TCP (or the library), its
// output (standard output and error) kept in out_path.  The seconds, or -1
// when kmrcon did not exit with status 0.
double kmrcon_seconds(const std::string &script_path, const char *iface, const std::string &out_path)
{
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int in = open(script_path.c_str(), O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        bench_exec_kmrcon(iface ? iface : tcp_iface());  // "": the simulated card in process
    }
    int status = 0;
    waitpid(pid, &status, 0);
    auto t1 = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return std::chrono::duration<double>(t1 - t0).count();
}

// What a kmrcon run printed must hold: each mark on exactly its count of
// lines, and no line that reports an error or refuses a command.  The
// first thing that does not hold, or "".
struct output_mark {
    const char *text;
    long count;
    bool at_start;   // the line begins with it
};
std::string output_fault(const std::string &path, std::initializer_list<output_mark> marks)
{
    std::ifstream in(path);
    std::vector<long> seen(marks.size(), 0);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("Error") != std::string::npos || line.find("not allowed") != std::string::npos ||
            line.find("is running") != std::string::npos)
            return "kmrcon reported: " + line;
        size_t i = 0;
        for (const output_mark &m : marks) {
            const size_t at = line.find(m.text);
            if (at != std::string::npos && (!m.at_start || at == 0))
                seen[i]++;
            i++;
        }
    }
    size_t i = 0;
    for (const output_mark &m : marks) {
        if (seen[i] != m.count)
            return "kmrcon printed \"" + std::string(m.text) + "\" on " + std::to_string(seen[i]) + " lines, not " +
                   std::to_string(m.count);
        i++;
    }
    return "";
}

// One A B B A round of a base and a full script: the full script's time
// over the base's, or -1 with `fault` set when a run failed its checks.
double round_difference(const std::string &base, const std::string &full, const char *iface, const std::string &out,
                        const std::function<std::string(const std::string &)> &check_full, std::string *fault)
{
    const double a1 = kmrcon_seconds(base, iface, out);
    std::string f = a1 < 0 ? "kmrcon failed (exit status)" : output_fault(out, {});
    const double b1 = f.empty() ? kmrcon_seconds(full, iface, out) : -1;
    if (f.empty())
        f = b1 < 0 ? "kmrcon failed (exit status)" : check_full(out);
    const double b2 = f.empty() ? kmrcon_seconds(full, iface, out) : -1;
    if (f.empty())
        f = b2 < 0 ? "kmrcon failed (exit status)" : check_full(out);
    const double a2 = f.empty() ? kmrcon_seconds(base, iface, out) : -1;
    if (f.empty() && a2 < 0)
        f = "kmrcon failed (exit status)";
    *fault = f;
    return f.empty() ? ((b1 + b2) - (a1 + a2)) / 2 : -1;
}

void remove_dir(const std::string &d, std::initializer_list<const char *> names)
{
    for (const char *n : names)
        remove((d + n).c_str());
    rmdir(d.c_str());
}

// The breakpoint's count is the loop's turns: every turn but the last is a
// stop that goes on, the last halts there (a turn that did not stop would
// let the loop end at its debug instruction instead).
void BM_KmrconTcp(benchmark::State &state)
{
    long turns = long(state.range(0));
    door_close();  // vexlinkd serves one client at a time
    if (bench_build_file("kmrcon").empty() || !tcp_server().ok)
        return state.SkipWithError("kmrcon or vexlinkd not built");
    char dir[] = "/tmp/kmrstops.XXXXXX";
    if (!mkdtemp(dir))
        return state.SkipWithError("no temporary directory");
    const std::string d = dir, base = d + "/base.in", full = d + "/full.in", out = d + "/out";
    {
        std::ofstream b(base), f(full);
        char count[64], brk[80];
        snprintf(count, sizeof count, "asm p:0 move #$%lx,x0\n", turns);
        snprintf(brk, sizeof brk, "break al p:4 t(x0!=$abcdef) %lx\n", turns);
        std::string prog = std::string(count) + "asm p:2 do x0,$6\nasm p:4 nop\nasm p:5 nop\nasm p:6 debug\n" + brk +
                           "change pc 0\n";
        b << prog << "quit\n";
        f << prog << "go\nwait b\nquit\n";
    }
    auto check = [](const std::string &o) {
        return output_fault(o, {{"Break #1", 1, true}, {"p:$000004 ", 1, true}, {"Stopped at debug", 0, false}});
    };
    // Interleaved (A B B A): the difference per stop, median of the rounds.
    std::vector<double> per_stop;
    std::string fault;
    for (auto _ : state) {
        const double t = round_difference(base, full, nullptr, out, check, &fault);
        if (t < 0)
            break;
        per_stop.push_back(t / double(turns));
        state.SetIterationTime(t);
    }
    remove_dir(d, {"/base.in", "/full.in", "/out"});
    if (!fault.empty())
        return state.SkipWithError(fault.c_str());
    std::sort(per_stop.begin(), per_stop.end());
    state.counters["us_per_stop_median"] = per_stop[per_stop.size() / 2] * 1e6;
    state.SetItemsProcessed(int64_t(state.iterations()) * turns);
}

// The load/go/wait b cycle in kmrcon's line mode on the library link: a
// program that runs a short loop to its debug instruction, loaded, started
// and waited for K times, against the same script without the cycles; each
// cycle must end at the debug instruction.
void BM_KmrconCycle(benchmark::State &state)
{
    long cycles = long(state.range(0));
    if (bench_build_file("kmrcon").empty() || bench_build_file("libvornlib.so").empty())
        return state.SkipWithError("kmrcon or libvornlib.so not built");
    char dir[] = "/tmp/kmrcycle.XXXXXX";
    if (!mkdtemp(dir))
        return state.SkipWithError("no temporary directory");
    const std::string d = dir, base = d + "/base.in", full = d + "/full.in", out = d + "/out";
    {
        std::ofstream b(base), f(full);
        std::string prog = "asm p:0 move #$40,x0\nasm p:1 do x0,$3\nasm p:3 debug\nsave p:0..3 " + d +
                           "/prog.lod -o\n";
        b << prog << "quit\n";
        f << prog;
        for (long i = 0; i < cycles; i++)
            f << "load " << d << "/prog.lod\ngo\nwait b\n";
        f << "quit\n";
    }
    auto check = [cycles](const std::string &o) {
        return output_fault(o, {{"Stopped at debug instruction in user program", cycles, true},
                                {"Loading file:", cycles, true}});
    };
    std::vector<double> per_cycle;
    std::string fault;
    for (auto _ : state) {
        const double t = round_difference(base, full, "usb", out, check, &fault);
        if (t < 0)
            break;
        per_cycle.push_back(t / double(cycles));
        state.SetIterationTime(t);
    }
    remove_dir(d, {"/base.in", "/full.in", "/prog.lod", "/out"});
    if (!fault.empty())
        return state.SkipWithError(fault.c_str());
    std::sort(per_cycle.begin(), per_cycle.end());
    state.counters["ms_per_cycle_median"] = per_cycle[per_cycle.size() / 2] * 1e3;
    state.SetItemsProcessed(int64_t(state.iterations()) * cycles);
}

// The user's cycle: "go" to a software breakpoint in a loop, "wait b",
// repeated; each go plants the breakpoint, steps the program's own
// instruction at the pc and starts the core, each stop halts there, removes
// the breakpoint and shows the location.  Whole kmrcon processes in line
// mode, on the in-process card (argument 0, the default link) or over TCP to
// vexlinkd (1): a script with the cycles against the same script without
// them, interleaved (A B B A); the counters give the median time of 10,000
// cycles and the smallest and largest round.  Every cycle must show the
// breakpoint and the location p:1.
void BM_KmrconGoWait(benchmark::State &state)
{
    const bool tcp = state.range(0) == 1;
    const long cycles = long(state.range(1));
    door_close();  // vexlinkd serves one client at a time
    if (bench_build_file("kmrcon").empty() || (tcp && !tcp_server().ok))
        return state.SkipWithError("kmrcon or vexlinkd not built");
    state.SetLabel(tcp ? "vexlinkd" : "in-process");
    char dir[] = "/tmp/kmrgowait.XXXXXX";
    if (!mkdtemp(dir))
        return state.SkipWithError("no temporary directory");
    const std::string d = dir, base = d + "/base.in", full = d + "/full.in", out = d + "/out";
    {
        std::ofstream b(base), f(full);
        const std::string prog = "asm p:0 nop\nasm p:1 nop\nasm p:2 jmp 0\nchange pc 0\nbreak al p:1\n";
        b << prog << "quit\n";
        f << prog;
        for (long i = 0; i < cycles; i++)
            f << "go\nwait b\n";
        f << "quit\n";
    }
    auto check = [cycles](const std::string &o) {
        return output_fault(o, {{"Break #1", cycles, true}, {"p:$000001 ", cycles, true}});
    };
    const std::string iface = tcp ? tcp_iface() : "";
    std::vector<double> per_10k;
    std::string fault;
    for (auto _ : state) {
        const double t = round_difference(base, full, iface.c_str(), out, check, &fault);
        if (t < 0)
            break;
        per_10k.push_back(t / double(cycles) * 10000);
        state.SetIterationTime(t);
    }
    remove_dir(d, {"/base.in", "/full.in", "/out"});
    if (!fault.empty())
        return state.SkipWithError(fault.c_str());
    std::sort(per_10k.begin(), per_10k.end());
    state.counters["s_per_10k_median"] = per_10k[per_10k.size() / 2];
    state.counters["s_per_10k_min"] = per_10k.front();
    state.counters["s_per_10k_max"] = per_10k.back();
    state.SetItemsProcessed(int64_t(state.iterations()) * cycles);
}

// The same round trips as the stops, with no debugger and no simulator: a
// stop's 15 frames the size of a register read out, the same back, on
// loopback TCP to another process.  Arg 1 picks how they go: 0 one frame
// per round trip (15, as each request alone), 1 in the stop's 4 groups
// (2, 5, 3, 5 frames), each group one send and its echo read
// before the next.  What the link cannot go below without fewer round trips.
void BM_TcpFloor(benchmark::State &state)
{
    long turns = long(state.range(0));
    static const int alone[] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    static const int grouped[] = {2, 5, 3, 5};
    const int *groups = state.range(1) ? grouped : alone;
    const int group_count = state.range(1) ? 4 : 15;
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener < 0 || bind(listener, (sockaddr *)&a, sizeof a) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, (sockaddr *)&a, &len) != 0)
        return state.SkipWithError("no loopback socket");
    pid_t pid = fork();
    if (pid == 0) {
        int c = accept(listener, nullptr, nullptr);
        int one = 1;
        setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        uint8_t buf[256];
        for (;;) {
            ssize_t n = recv(c, buf, sizeof buf, 0);
            if (n <= 0 || send(c, buf, (size_t)n, MSG_NOSIGNAL) != n)
                _exit(0);
        }
    }
    close(listener);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (pid < 0 || connect(fd, (sockaddr *)&a, sizeof a) != 0) {
        close(fd);
        return state.SkipWithError("no echo process");
    }
    const uint8_t frame[12] = {0x55, 0xFE, 0, 12, 0x30, 0, 80, 0, 80, 0xa0};
    uint8_t out[3 * sizeof frame], back[256];
    for (size_t i = 0; i < sizeof out; i++)
        out[i] = frame[i % sizeof frame];
    bool ok = true;
    for (auto _ : state) {
        for (long i = 0; ok && i < turns; i++) {
            for (int g = 0; ok && g < group_count; g++) {
                size_t size = sizeof frame * (size_t)groups[g];
                ok = send(fd, out, size, MSG_NOSIGNAL) == (ssize_t)size;
                for (size_t got = 0; ok && got < size;) {
                    ssize_t n = recv(fd, back + got, sizeof back - got, 0);
                    ok = n > 0;
                    got += ok ? (size_t)n : 0;
                }
            }
        }
    }
    close(fd);
    waitpid(pid, nullptr, 0);
    if (!ok)
        return state.SkipWithError("echo process failed");
    state.SetItemsProcessed(int64_t(state.iterations()) * turns);
    state.SetLabel(state.range(1) ? "15 frames in 4 round trips per item" : "15 round trips per item");
}

// Five iterations each, so that every door, TCP's included, gives a spread.
BENCHMARK(BM_WaitB)
    ->Args({DOOR_CARD, 10000})
    ->Args({DOOR_LIBRARY, 10000})
    ->Args({DOOR_TCP, 10000})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GoWaitB)
    ->Args({DOOR_CARD, 10000})
    ->Args({DOOR_LIBRARY, 10000})
    ->Args({DOOR_TCP, 10000})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GoManyBreakpoints)
    ->Args({DOOR_CARD, 1000})
    ->Args({DOOR_LIBRARY, 1000})
    ->Args({DOOR_TCP, 200})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepWatches)
    ->Args({DOOR_CARD, 1000})
    ->Args({DOOR_LIBRARY, 1000})
    ->Args({DOOR_TCP, 1000})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyPoll)
    ->Args({DOOR_CARD, 10000})
    ->Args({DOOR_LIBRARY, 10000})
    ->Args({DOOR_TCP, 10000})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TcpFloor)->Args({10000, 0})->Args({10000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KmrconTcp)->Arg(10000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KmrconGoWait)
    ->Args({0, 10000})
    ->Args({1, 10000})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KmrconCycle)->Arg(500)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
