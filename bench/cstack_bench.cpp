// C call stacks against the simulated board, through the engine as the
// commands use it.
//
// Backtrace: the fixture writer's two-file program stopped at the base case
// of its recursion, 200 frames of rec under main; each iteration drops the
// frames and unwinds them again (cdb_build_backtrace: frame texts with the
// arguments, saved registers, return addresses), over the in-process door
// and over the packet link to vexlinkd.  Counters: time per frame and link
// transactions per frame (in-process: adapter commands the simulated card
// served; packet link: request/reply exchanges).
//
// Each door has its own benchmark (one link per process at a time): the
// door is set up, the program loaded and run to the stop once, then only the
// unwinding is timed.  Further C-stack figures (source stepping) go below
// under their own heading, with their own set-up on the same helpers.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_vexlinkd.h"
#include "cdb/cdb_backtrace.h"
#include "cdb/cdb_frame.h"
#include "engine/cmdline/engine_line.h"
#include "base/reset.h"
#include "base/fe.h"
#include "engine/session/fe_engine.h"
#include "engine/run/run_prep.h"
#include "engine/run/run_service.h"
#include "engine/session/scr_screen.h"
#include "platform/clock.h"
#include "platform/dynlib.h"
#include "platform/port.h"
#include "sim/sim_board.h"
#include "sim/sim_card.h"
#include "target/device.h"
#include "target/devtype.h"
#include "link/link.h"
#include "link/link_start.h"
#include "link/vlp_proto.h"
#include "tests/fixtures/cdb_frames_fixture.h"
#include "tests/fixtures/cld_gen.h"

namespace {

using clock_type = std::chrono::steady_clock;

fe_services quiet{};
const char *failure = "";

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// ------------------------------------------------------------ doors

enum door { IN_PROCESS, SERVER };

// One device on the chosen door, loaded with the program; the previous
// door (if any) is closed first.
bool open_door(door d, bench_vexlinkd *server) {
    vlp_disconnect();
    port_detach_card();
    sim_card_reset();
    engine_reset();
    fe_install(&quiet);
    dev_init_types();
    clock_use_virtual(20, 1000);
    if (d == IN_PROCESS) {
        sim_card_configure(sim_board_default_config(1, SIM_TYPE_78401));
        if (!link_start("100")) return failure = "in-process link refused", false;
    } else {
        if (!server || !server->ok) return failure = "vexlinkd not available", false;
        std::string spec = "server:127.0.0.1:" + std::to_string(server->port);
        if (!link_start(spec.c_str())) return failure = "vexlinkd link refused", false;
    }
    scr_ring_open();
    dev_probe_default();
    if (!dev_create(0, "78401") || !link_connect_device(0) || !dev_select(0) || !dev_read_registers(0))
        return failure = "device not reached", false;
    return true;
}

// Link transactions so far on the open door.
uint64_t transactions(door d) {
    if (d == IN_PROCESS) return sim_card_board() ? sim_card_board()->transactions : 0;
    return vlp_transaction_count;
}

std::string build_dir() {
    const char *dir = std::getenv("KMR_BUILD_DIR");
    for (std::string d : {dir ? std::string(dir) : std::string(), dynlib_exe_dir() + "/..", dynlib_exe_dir()})
        if (!d.empty() && access((d + "/cldgen").c_str(), X_OK) == 0) return d;
    return "";
}

// The program (rec `depth` deep from main) loaded and run to a breakpoint at
// label.
bool load_and_run_to(uint32_t depth, const char *label) {
    std::string dir = build_dir();
    if (dir.empty()) return failure = "cldgen not found", false;
    setenv("KMR_BUILD_DIR", dir.c_str(), 1);
    static std::string temp = fixture::temp_dir("cstackbench");
    cdb_frames::options o;
    o.depth = depth;
    cdb_frames::layout at;
    std::string cld = fixture::make_cld(temp, "rec", cdb_frames::description(o, &at));
    if (cld.empty() || !engine_execute_line(("load " + cld).c_str())) return failure = "load refused", false;
    char line[64];
    std::snprintf(line, sizeof line, "break p:$%x", at[label]);
    if (!engine_execute_line(line) || !engine_execute_line("go")) return failure = "go refused", false;
    while (cur_device_state->running)
        if (run_service_device(current_device) < 0) cur_device_state->running = 0;
    uint32_t pc = 0;
    if (!run_reg_read(current_device, "pc", &pc) || pc != at[label]) return failure = "did not stop there", false;
    return engine_execute_line("break off");
}

// ------------------------------------------------------------ backtrace

constexpr uint32_t RECURSION = 199;   // rec(199) .. rec(0): 200 frames, then main

void backtrace_on(benchmark::State &state, door d) {
    static bench_vexlinkd *server = nullptr;
    if (d == SERVER && !server) server = new bench_vexlinkd;
    if (!open_door(d, server) || !load_and_run_to(RECURSION, "rec.zero")) return state.SkipWithError(failure);
    std::vector<double> per_frame;
    uint64_t traffic = 0;
    int frames = 0;
    for (auto _ : state) {
        cdb_free_backtrace();
        uint64_t t0 = transactions(d);
        auto start = clock_type::now();
        int built = cdb_build_backtrace();
        double seconds = std::chrono::duration<double>(clock_type::now() - start).count();
        traffic = transactions(d) - t0;
        frames = 0;
        for (backtrace_frame *f = cdb_first_frame(); f; f = f->next) ++frames;
        if (!built || frames != int(RECURSION) + 2) return state.SkipWithError("backtrace incomplete");
        per_frame.push_back(seconds / frames);
    }
    state.counters["frames"] = frames;
    state.counters["us_per_frame"] = median(per_frame) * 1e6;
    state.counters["transactions_per_frame"] = double(traffic) / frames;
    state.counters["transactions"] = double(traffic);
}

void BM_Backtrace200FramesInProcess(benchmark::State &state) { backtrace_on(state, IN_PROCESS); }
BENCHMARK(BM_Backtrace200FramesInProcess)->Unit(benchmark::kMillisecond)->Iterations(21);

void BM_Backtrace200FramesVexlinkd(benchmark::State &state) { backtrace_on(state, SERVER); }
BENCHMARK(BM_Backtrace200FramesVexlinkd)->Unit(benchmark::kMillisecond)->Iterations(21);

}  // namespace
