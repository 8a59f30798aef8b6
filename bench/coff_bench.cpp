// Object-file loading and symbol lookups at scale, in process: loads of
// objects with 100,000 and 1,000,000 labels (two line records each), and
// name and address lookups.  A load here is a reload (the process has
// loaded before); first loads and the comparison with the host's nm are
// whole-process figures (bench/whole_process.sh).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>

#include "bench/bench_object.h"

#include "base/reset.h"
#include "objfile/coff_load.h"
#include "objfile/coff_lookup.h"
#include "objfile/coff_tables.h"
#include "objfile/coff_write.h"
#include "objfile/image_target.h"

namespace {
constexpr int SYMBOLS = 100000;

std::string bench_dir() {
    static std::string dir = [] {
        char t[] = "/tmp/kmr_coffbenchXXXXXX";
        return std::string(mkdtemp(t));
    }();
    return dir;
}

int one_device() { return 0; }
void no_select(int) {}
int identity_map(int, int space, uint32_t) { return space; }
int pc_zero(int, uint32_t *a, int *c) {
    *a = 0;
    *c = 0;
    return 1;
}

// The object file with n labels, written once per size.
const std::string &object_file(long n) {
    static std::map<long, std::string> paths;
    auto it = paths.find(n);
    if (it != paths.end()) return it->second;
    std::string p = bench_dir() + "/big" + std::to_string(n) + ".cld";
    coff_write_file(bench_object(n), p.c_str());
    return paths[n] = p;
}

void setup() {
    image_target.current_device = one_device;
    image_target.select_device = no_select;
    image_target.map_region = identity_map;
    image_target.frame_pc = pc_zero;
}

void BM_coff_load(benchmark::State &state) {
    setup();
    const std::string &path = object_file(state.range(0));
    for (auto _ : state) {
        if (coff_load(0, path.c_str()) != 0) state.SkipWithError("load failed");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_coff_load)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_resolve_names(benchmark::State &state) {
    setup();
    coff_load(0, object_file(SYMBOLS).c_str());
    std::vector<std::string> names;
    for (int i = 0; i < SYMBOLS; ++i) names.push_back("label_" + std::to_string((i * 7919) % SYMBOLS));
    for (auto _ : state) {
        coff_address a;
        for (const auto &n : names) benchmark::DoNotOptimize(coff_resolve_symbol(n.c_str(), &a));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * SYMBOLS);
}
BENCHMARK(BM_resolve_names)->Unit(benchmark::kMillisecond);

void BM_labels_and_lines_by_address(benchmark::State &state) {
    setup();
    coff_load(0, object_file(SYMBOLS).c_str());
    for (auto _ : state) {
        for (int i = 0; i < SYMBOLS; ++i) {
            uint32_t address = uint32_t((i * 7919) % SYMBOLS) * 4 + 1;
            int local = 0;
            benchmark::DoNotOptimize(coff_label_at(address, 0, &local));
            benchmark::DoNotOptimize(coff_line_at(address, 0));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * SYMBOLS);
}
BENCHMARK(BM_labels_and_lines_by_address)->Unit(benchmark::kMillisecond);
}  // namespace
