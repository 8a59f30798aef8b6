// Object-file loading and symbol lookups at scale: 100,000 symbols and
// 200,000 line records, against `nm` listing a host object file with as many
// symbols (the "nm" counter gives its time in the same run).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "engine/engine_reset.h"
#include "target/coff_load.h"
#include "target/coff_lookup.h"
#include "target/coff_tables.h"
#include "target/coff_write.h"
#include "target/image_target.h"

namespace {
constexpr int SYMBOLS = 100000, LINES = 200000;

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

// 100 modules of 1000 labels each, one code section per module, two line
// records per label.
const std::string &object_file() {
    static std::string path = [] {
        coff_out f;
        f.sections.push_back({".txt", 0, 0, 0, 0, {}, {}});
        f.sections.push_back({".dat", 0, 1, 0, 0, {}, {}});
        const int modules = 100, per = SYMBOLS / modules;
        for (int m = 0; m < modules; ++m) {
            coff_out_section s;
            s.name = ".txt";
            s.address = uint32_t(m * per * 4);
            s.data.assign(size_t(per) * 4, 0);
            for (int k = 0; k < LINES / modules; ++k) s.lines.push_back({s.address + uint32_t(k * 2), 0, uint32_t(k + 1)});
            f.sections.push_back(s);
        }
        for (int m = 0; m < modules; ++m) {
            coff_out_symbol file;
            file.name = ".file";
            file.sclass = 103;
            file.section = -2;
            file.value = m + 1 < modules ? coff_out_next_index(f) + 2 + 1 + per : 0;
            coff_words8 aux{};
            std::string name = "m" + std::to_string(m) + ".asm";
            for (size_t k = 0; k < name.size(); ++k) aux[k / 4] |= uint32_t((unsigned char)name[k]) << (24 - 8 * (k % 4));
            aux[5] = 1;
            file.aux.push_back(aux);
            f.symbols.push_back(file);
            coff_out_symbol scope;
            scope.name = ".scn";
            scope.sclass = 202;
            scope.section = m + 3;
            f.symbols.push_back(scope);
            for (int k = 0; k < per; ++k) {
                coff_out_symbol s;
                s.name = "label_" + std::to_string(m * per + k);
                s.sclass = 213;
                s.section = m + 3;
                s.value = uint32_t((m * per + k) * 4);
                f.symbols.push_back(s);
            }
        }
        std::string p = bench_dir() + "/big.cld";
        coff_write_file(f, p.c_str());
        return p;
    }();
    return path;
}

// A host object file with as many symbols, and the time nm takes to list it.
double nm_seconds() {
    static double seconds = [] {
        std::string s = bench_dir() + "/host.s", o = bench_dir() + "/host.o";
        FILE *fp = std::fopen(s.c_str(), "w");
        if (!fp) return -1.0;
        std::fprintf(fp, ".data\n");
        for (int i = 0; i < SYMBOLS; ++i) std::fprintf(fp, ".globl label_%d\nlabel_%d: .long %d\n", i, i, i);
        std::fclose(fp);
        if (std::system(("as -o " + o + " " + s).c_str()) != 0) return -1.0;
        auto t0 = std::chrono::steady_clock::now();
        if (std::system(("nm " + o + " > /dev/null").c_str()) != 0) return -1.0;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }();
    return seconds;
}

void setup() {
    image_target.current_device = one_device;
    image_target.select_device = no_select;
    image_target.map_region = identity_map;
    image_target.frame_pc = pc_zero;
}

void BM_coff_load(benchmark::State &state) {
    setup();
    const std::string &path = object_file();
    for (auto _ : state) {
        if (coff_load(0, path.c_str()) != 0) state.SkipWithError("load failed");
    }
    state.counters["nm_seconds"] = nm_seconds();
}
BENCHMARK(BM_coff_load)->Unit(benchmark::kMillisecond);

void BM_resolve_names(benchmark::State &state) {
    setup();
    coff_load(0, object_file().c_str());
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
    coff_load(0, object_file().c_str());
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
