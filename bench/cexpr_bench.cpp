// C expressions against the simulated board over the in-process door:
//  1. parse and evaluate a mid-sized C expression over the two-file test
//     program's globals (member access, array index, arithmetic), beside the
//     assembler-level evaluator on an expression of the same shape over the
//     same symbols;
//  2. a breakpoint on a hot loop whose C condition is false 9,999 times and
//     true once, run to the stop, beside the same loop stopping at its
//     10,000th hit through the breakpoint's count (no condition).
// The two sides of each figure run interleaved (A B B A) in every
// iteration; the counters give each side's rate and the median ratio.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cdb/cdb_eval.h"
#include "cdb/cdb_parse.h"
#include "cdb/cdb_value.h"
#include "engine/cmdline/arg_classify.h"
#include "engine/cmdline/engine_line.h"
#include "base/reset.h"
#include "base/fe.h"
#include "engine/session/fe_engine.h"
#include "engine/run/run_prep.h"
#include "engine/run/run_service.h"
#include "engine/session/scr_screen.h"
#include "instr/eval.h"
#include "platform/clock.h"
#include "platform/dynlib.h"
#include "sim/sim_board.h"
#include "sim/sim_card.h"
#include "target/device.h"
#include "target/devtype.h"
#include "link/link.h"
#include "link/link_start.h"
#include "target/mem_access.h"
#include "tests/fixtures/cdb_fixture.h"
#include "tests/fixtures/cld_gen.h"

namespace {

using clock_type = std::chrono::steady_clock;

fe_services quiet{};

// A C file whose main counts in `count` for ever; line 2 is the loop body.
const char *const loop_program = R"(
optional 0 0 8 3 0 0x40 0 0x40 0 0 2 0x47 0 2 2
section .txt 0 0
data 0x0c0040 0
section .dat 2 0
section .txt 0 0x40
data 0x60f400 0x000100 0x240100 0x5ee000 0x200040 0x5c6000 0x0c0043
section .dat 2 0x100
data 0
line 3 #fmain 0 0
line 3 0x43 0 2
sym .file 103 0 0 -2 0
fileaux loop.c 1
sym .scn 202 0 0 3 0
sym .scn 202 0 0 4 0
sym Fcount 2 0x100 2 4 4
sym fmain:Fmain 2 0x40 0 3 0x24
aux 0 7 &3:0 0 0 0 0 0
sym .bf 101 0x40 0 3 0
aux 0 0 1
sym .bb 100 0x40 0 3 0
sym .eb 100 0x46 0 3 0
sym .ef 101 0x46 0 3 0
aux 0 0 1
sym .endf -1 0x46 0 3 0
)";

std::string build_dir() {
    const char *dir = std::getenv("KMR_BUILD_DIR");
    for (std::string d : {dir ? std::string(dir) : std::string(), dynlib_exe_dir() + "/..", dynlib_exe_dir()})
        if (!d.empty() && access((d + "/cldgen").c_str(), X_OK) == 0) return d;
    return "";
}

// The board, once: one 78401 on the in-process door.
bool board_ready() {
    static int state = 0;
    if (state) return state > 0;
    state = -1;
    std::string dir = build_dir();
    if (dir.empty()) return false;
    setenv("KMR_BUILD_DIR", dir.c_str(), 1);
    engine_reset();
    fe_install(&quiet);
    dev_init_types();
    clock_use_virtual(20, 1000);
    sim_card_configure(sim_board_default_config(1, SIM_TYPE_78401));
    if (!link_start("100")) return false;
    scr_ring_open();
    dev_probe_default();
    if (!dev_create(0, "78401") || !link_connect_device(0) || !dev_select(0) || !dev_read_registers(0)) return false;
    state = 1;
    return true;
}

bool load(const std::string &name, const std::string &description) {
    static std::string dir = fixture::temp_dir("cexprbench");
    std::string cld = fixture::make_cld(dir, name, description);
    return !cld.empty() && engine_execute_line(("load " + cld).c_str());
}

void run_to_stop() {
    while (cur_device_state->running)
        if (run_service_device(current_device) < 0) cur_device_state->running = 0;
}

double seconds_since(clock_type::time_point t0) {
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

const char *failure = "";

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Times side a and side b in the order A B B A per iteration; counts are the
// operations one side does per call.  A side answering below 0 failed.
template <class A, class B>
void interleave(benchmark::State &state, A a, B b, double count, const char *a_rate, const char *b_rate,
                const char *ratio) {
    std::vector<double> a_times, b_times, ratios;
    for (auto _ : state) {
        double a1 = a(), b1 = b();
        double b2 = b(), a2 = a();
        if (a1 < 0 || b1 < 0 || b2 < 0 || a2 < 0) return state.SkipWithError(failure);
        a_times.push_back(a1 + a2);
        b_times.push_back(b1 + b2);
        ratios.push_back((a1 + a2) / (b1 + b2));
    }
    state.counters[a_rate] = 2 * count / median(a_times);
    state.counters[b_rate] = 2 * count / median(b_times);
    state.counters[ratio] = median(ratios);
}

// ------------------------------------------------------------ 1: evaluations

constexpr int EVALUATIONS = 1000;
const char *const c_text = "{r.vals[2] + rp->pos.y * garr[3] - pt.x}";
const char *const asm_text = "(Fr+5)+(Frp+1)*(Fgarr+3)-Fpt";

double time_c_evaluations() {
    auto t0 = clock_type::now();
    for (int k = 0; k < EVALUATIONS; ++k) {
        cdb_node *tree = cdb_parse_expression(c_text);
        if (!tree || cdb_eval_start(tree) != CDB_EVAL_DONE) return failure = "C expression failed", -1;
        benchmark::DoNotOptimize(cdb_stack_pop()->value->lo);
        cdb_free_tree(tree);
    }
    return seconds_since(t0);
}

double time_asm_evaluations() {
    auto t0 = clock_type::now();
    for (int k = 0; k < EVALUATIONS; ++k) {
        const char *cursor = asm_text;
        expr_ptr v(expr_eval(arg_format_flags(), cursor));
        if (!v) return failure = "assembler expression failed", -1;
        benchmark::DoNotOptimize(v->lo);
    }
    return seconds_since(t0);
}

void BM_CExpressionBesideAssemblerExpression(benchmark::State &state) {
    if (!board_ready()) return state.SkipWithError("board or cldgen not available");
    if (!load("prog", cdb_fixture::description())) return state.SkipWithError("load refused");
    interleave(state, time_c_evaluations, time_asm_evaluations, EVALUATIONS, "c_evals_per_s", "asm_evals_per_s",
               "median_ratio_c_to_asm");
}
BENCHMARK(BM_CExpressionBesideAssemblerExpression)->Unit(benchmark::kMillisecond)->Iterations(9);

// ------------------------------------------------------------ 2: conditional stops

constexpr int STOPS = 10000;

// Runs the loop from its start with a fresh counter until the breakpoint
// halts -> seconds, or -1 with the reason in failure.
double time_run(const char *break_line) {
    uint32_t zero[2] = {0, 0};
    if (!mem_write(current_device, 2, 0x100, zero) || !run_reg_write(current_device, "pc", 0x40))
        return failure = "cannot reset the loop", -1;
    if (!engine_execute_line("b off") || !engine_execute_line(break_line)) return failure = "break refused", -1;
    auto t0 = clock_type::now();
    if (!engine_execute_line("go")) return failure = "go refused", -1;
    run_to_stop();
    double s = seconds_since(t0);
    uint32_t count[2] = {0, 0};
    if (!mem_read(current_device, 2, 0x100, count)) return failure = "cannot read the counter", -1;
    if (count[0] != STOPS - 1) {
        static char text[80];
        std::snprintf(text, sizeof text, "stopped with the counter at %u", count[0]);
        return failure = text, -1;
    }
    return s;
}

void BM_ConditionalBreakpointBesideCountedBreakpoint(benchmark::State &state) {
    if (!board_ready()) return state.SkipWithError("board or cldgen not available");
    if (!load("loop", loop_program)) return state.SkipWithError("load refused");
    const char *conditional = "b al p:$43 t({count == 9999})";
    const char *counted = "b al p:$43 2710";   // 10,000 (the default radix is hexadecimal)
    interleave(state, [=] { return time_run(conditional); }, [=] { return time_run(counted); }, STOPS,
               "c_condition_stops_per_s", "plain_stops_per_s", "median_ratio_c_to_plain");
}
BENCHMARK(BM_ConditionalBreakpointBesideCountedBreakpoint)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
