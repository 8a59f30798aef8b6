// Saving and loading a device-state file of a busy session: 4 devices on the
// simulated board behind the direct adapter (the console's default
// interface, real clock), each with 64K words of external memory written by
// the user, 100 breakpoints and 50 watch entries between them.  Time per
// save and per load, and the file's size.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/cmdline/engine_line.h"
#include "base/reset.h"
#include "base/fe.h"
#include "engine/session/fe_engine.h"
#include "engine/session/scr_screen.h"
#include "engine/state/state_file.h"
#include "sim/sim_board.h"
#include "sim/sim_card.h"
#include "target/device.h"
#include "link/link.h"
#include "link/link_start.h"
#include "target/mem_access.h"

namespace {

constexpr int DEVICES = 4;
constexpr int WORDS = 0x10000;
constexpr int BREAKS = 100;
constexpr int WATCHES = 50;

fe_services quiet{};
int watches_made = 0;

// The state file's temporary directory, removed with the file in it when
// the program ends.
struct temp_state_dir {
    std::string dir, file;
    ~temp_state_dir() {
        if (dir.empty()) return;
        std::remove(file.c_str());
        rmdir(dir.c_str());
    }
};
temp_state_dir temp;
const std::string &file_path = temp.file;

bool ready() {
    static int state = 0;
    if (state) return state > 0;
    state = -1;
    engine_reset();
    fe_install(&quiet);
    dev_init_types();
    sim_card_configure(sim_board_default_config(DEVICES, SIM_TYPE_78401));
    if (!link_start("100")) return false;
    scr_ring_open();
    for (int d = 1; d < DEVICES; ++d)
        if (!link_set_device_position(d, 0, 0, d)) return false;
    dev_probe_default();
    std::vector<uint32_t> words(WORDS);
    for (int d = 0; d < DEVICES; ++d) {
        if (!dev_create(d, "78401") || !link_connect_device(d) || !dev_select(d) || !dev_read_registers(d))
            return false;
        // 64K words in external P memory, written as the user would.
        for (int k = 0; k < WORDS; ++k) words[(size_t)k] = (uint32_t)(k * 7 + d) & 0xffffff;
        for (int k = 0; k < WORDS; k += 256)
            if (!mem_write_block(d, RC_P, 0x10000 + (uint32_t)k, 256, words.data() + k)) return false;
        for (int b = 0; b < BREAKS / DEVICES; ++b) {
            std::string line = "break al p:$" + std::to_string(0x100 + b) + " t(r0==" + std::to_string(b) + ") 2 n";
            if (!engine_execute_line(line.c_str())) return false;
        }
        for (int w = 0; w < (WATCHES + DEVICES - 1) / DEVICES && watches_made < WATCHES; ++w, ++watches_made) {
            std::string line = w % 2 ? "watch r" + std::to_string(w % 8) : "watch x:$" + std::to_string(w);
            // Before the watch list is in the tree the line is refused: the
            // figure then covers everything else.
            if (!engine_execute_line(line.c_str())) break;
        }
    }
    dev_select(0);
    char dir[] = "/tmp/statebenchXXXXXX";
    if (!mkdtemp(dir)) return false;
    temp.dir = dir;
    temp.file = temp.dir + "/bench.ekm";
    state = 1;
    return true;
}

void BM_StateSave(benchmark::State &state) {
    if (!ready()) return state.SkipWithError("simulated board not available");
    for (auto _ : state)
        if (state_file_save_all(file_path.c_str()) != 0) return state.SkipWithError("save failed");
    struct stat st {};
    stat(file_path.c_str(), &st);
    state.counters["file_bytes"] = (double)st.st_size;
    state.counters["watches"] = watches_made;
}
BENCHMARK(BM_StateSave)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StateLoad(benchmark::State &state) {
    if (!ready()) return state.SkipWithError("simulated board not available");
    if (state_file_save_all(file_path.c_str()) != 0) return state.SkipWithError("save failed");
    for (auto _ : state)
        if (state_file_load(file_path.c_str()) != 0) return state.SkipWithError("load failed");
}
BENCHMARK(BM_StateLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
