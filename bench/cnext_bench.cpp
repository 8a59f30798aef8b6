// "next" over a call beside "go" to a breakpoint at the same place.
//
// The program calls a short routine (a hardware loop of 4 turns of two nops,
// about a dozen instructions) and returns, so that the routine's own run is
// a small part of either side and next's own cost shows; the instruction
// after the call is where both runs end:
//   go    a user breakpoint there, "go", "wait b";
//   next  "next in" at the call (the temporary breakpoint at the return
//         address), "wait b".
// Each iteration times the four sides go, next, next, go one after the other
// (A B B A), each side RUNS runs back to back, so drift of the shared machine hits both sides alike; the
// counters give the median over iterations of next's time over go's, and
// each side's median milliseconds.  Doors: the simulated card in process,
// and vexlinkd over loopback TCP.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_proc.h"
#include "bench/bench_vexlinkd.h"
#include "console/input_console.h"
#include "engine/cmdline/engine_line.h"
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
#include "target/reg_access.h"
#include "link/vlp_proto.h"

namespace {

enum { DOOR_CARD, DOOR_TCP };
const char *const door_names[] = {"in-process", "vexlinkd"};

// vexlinkd (one DSP) on a free loopback port for the life of the process.
bench_vexlinkd &tcp_server() {
    static bench_vexlinkd s;
    return s;
}

std::string tcp_iface() { return "server:127.0.0.1:" + std::to_string(tcp_server().port); }

int door_now = -1;
int stdin_writer = -1;

bool door_open(int door) {
    if (door_now == door) return true;
    bench_door_close(&door_now, DOOR_CARD);
    engine_reset();
    bool ok;
    if (door == DOOR_CARD) {
        ok = bench_card_start(0);
    } else {
        ok = tcp_server().ok && link_start(tcp_iface().c_str()) == 1;
    }
    if (!ok) return false;
    if (!bench_engine_device0(&stdin_writer)) return false;
    door_now = door;
    return true;
}

// p:0 the call, p:1 where both runs end; the routine at p:$10.
bool load_program() {
    const char *lines[] = {"asm p:0 jsr $10",        "asm p:1 nop",      "asm p:2 debug",
                           "asm p:$10 move #$4,x0", "asm p:$12 do x0,$16", "asm p:$14 nop",
                           "asm p:$15 nop",          "asm p:$16 rts",    "break off"};
    for (const char *l : lines)
        if (!engine_execute_line(l)) return false;
    return true;
}

// Runs of one side per timing: a single run of the short routine is too
// brief to time alone on a shared machine.
constexpr int RUNS = 50;

// RUNS runs from the call to p:1 -> seconds (the pc and sp set again before
// each, untimed), or -1 when one did not end there.
double timed_run(bool next) {
    double total = 0;
    for (int i = 0; i < RUNS; ++i) {
        engine_execute_line("change pc 0");
        engine_execute_line("change sp 0");
        auto t0 = std::chrono::steady_clock::now();
        if (!engine_execute_line(next ? "next in" : "go")) return -1;
        engine_execute_line("wait b");
        auto t1 = std::chrono::steady_clock::now();
        uint32_t pc = 0;
        int g, p;
        uint32_t w[3] = {0, 0, 0};
        if (reg_find(0, "pc", &g, &p) && reg_read(0, g, p, w)) pc = w[0];
        if (device_states[0]->running || pc != 1) return -1;
        total += std::chrono::duration<double>(t1 - t0).count();
    }
    return total;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_NextVsGo(benchmark::State &state) {
    const int door = int(state.range(0));
    if (!door_open(door)) return state.SkipWithError("door not available");
    state.SetLabel(door_names[door]);
    bench_quiet_stdout quiet;
    if (!load_program()) return state.SkipWithError("program refused");
    std::vector<double> ratios, next_times, go_times;
    for (auto _ : state) {
        double t[4];
        for (int k = 0; k < 4; ++k) {
            const bool next = k == 1 || k == 2;
            // go stops at its user breakpoint; next plants none of them.
            engine_execute_line(next ? "break off" : "break al p:1");
            t[k] = timed_run(next);
            if (t[k] < 0) return state.SkipWithError(next ? "next did not stop after the call" : "go did not stop");
        }
        go_times.push_back((t[0] + t[3]) / 2);
        next_times.push_back((t[1] + t[2]) / 2);
        ratios.push_back((t[1] + t[2]) / (t[0] + t[3]));
        state.SetIterationTime(t[0] + t[1] + t[2] + t[3]);
    }
    state.counters["next_over_go"] = median(ratios);
    state.counters["next_ms"] = median(next_times) * 1e3 / RUNS;
    state.counters["go_ms"] = median(go_times) * 1e3 / RUNS;
    std::sort(ratios.begin(), ratios.end());
    if (!ratios.empty()) {
        state.counters["ratio_min"] = ratios.front();
        state.counters["ratio_max"] = ratios.back();
    }
}

BENCHMARK(BM_NextVsGo)->Arg(DOOR_CARD)->Arg(DOOR_TCP)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace
