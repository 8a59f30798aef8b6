// "display p:0..$ffff" through the engine over the packet link to the
// simulated adapter in libvornlib.so: time per display and the number of
// link transactions, beside the fewest block packets 65536 words can take.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/cmdline/engine_line.h"
#include "base/reset.h"
#include "base/fe.h"
#include "engine/session/fe_engine.h"
#include "engine/session/scr_screen.h"
#include "platform/dynlib.h"
#include "target/device.h"
#include "link/link.h"
#include "link/link_start.h"
#include "link/vlp_proto.h"

namespace {

constexpr int WORDS = 0x10000;
// The word count of p:0..$ffff, used for the items processed and for the fewest block reads.
vlp_do_command_fn library_entry = nullptr;
// Running totals over the whole process, never reset; a run's share is a difference of two
// readings.
uint64_t transactions = 0, block_reads = 0;

// Counts every packet passed to the library's entry, and, separately, those whose second byte is
// 0x41, then forwards the packet unchanged.
int counting_entry(const unsigned char *packet, unsigned char *reply) {
    ++transactions;
    if (packet[1] == 0x41) ++block_reads;
    return library_entry(packet, reply);
}

fe_services quiet{};

// Opens the link and device once; `state` holds 0 before the first call, -1 after a failure and 1
// after success, and is set to -1 before any step so a failure is never retried.
bool ready() {
    static int state = 0;
    if (state) return state > 0;
    state = -1;
    std::string path;
    const char *dir = std::getenv("KMR_BUILD_DIR");
    // Search order: KMR_BUILD_DIR, then the executable's parent folder, then its own folder; the
    // first readable libvornlib.so is used.
    for (std::string d : {dir ? std::string(dir) : std::string(), dynlib_exe_dir() + "/..", dynlib_exe_dir()}) {
        if (!d.empty() && access((d + "/libvornlib.so").c_str(), R_OK) == 0) {
            path = d + "/libvornlib.so";
            break;
        }
    }
    if (path.empty()) return false;
    void *h = dlopen(path.c_str(), RTLD_NOW);
    if (!h) return false;
    library_entry = (vlp_do_command_fn)dlsym(h, "do_command");
    if (!library_entry) return false;
    engine_reset();
    fe_install(&quiet);
    // Attached before link_start so that every packet, the link's start-up included, passes
    // through the counter.
    vlp_attach_entry(counting_entry);
    dev_init_types();
    if (!link_start("usb")) return false;
    scr_ring_open();
    if (!dev_create(0, "78401") || !dev_select(0)) return false;
    state = 1;
    return true;
}

void BM_DisplayLargeBlock(benchmark::State &state) {
    if (!ready()) return state.SkipWithError("libvornlib.so not available");
    uint64_t t0 = 0, b0 = 0, runs = 0;
    for (auto _ : state) {
        // Taken afresh each iteration, so the counters below describe the last display only.
        t0 = transactions;
        b0 = block_reads;
        if (!engine_execute_line("display p:0..$ffff")) return state.SkipWithError("display refused");
        ++runs;
    }
    uint64_t per = transactions - t0, blocks = block_reads - b0;
    // Three per word rounded up to whole chunks: 65536 * 3 = 196608, divided by VLP_BLOCK_CHUNK.
    uint64_t minimum = ((uint64_t)WORDS * 3 + VLP_BLOCK_CHUNK - 1) / VLP_BLOCK_CHUNK;
    state.counters["transactions"] = (double)per;
    state.counters["block_reads"] = (double)blocks;
    state.counters["min_block_reads"] = (double)minimum;
    state.SetItemsProcessed((int64_t)runs * WORDS);
    // Prints only when the transaction count differs from the last printed one, so repeated runs
    // with equal counts print once.
    static uint64_t printed = 0;
    if (printed == per) return;
    printed = per;
    std::printf("display p:0..$ffff: %llu link transactions, %llu block reads (fewest possible %llu)\n",
                (unsigned long long)per, (unsigned long long)blocks, (unsigned long long)minimum);
}
BENCHMARK(BM_DisplayLargeBlock)->Unit(benchmark::kMillisecond);

}  // namespace
