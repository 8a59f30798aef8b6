#include "support/fuzz_support.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "engine/cmdline/engine_line.h"
#include "fixtures/image_fake.h"
#include "base/reset.h"
#include "base/fe.h"
#include "engine/session/engine_install.h"
#include "engine/session/fe_engine.h"
#include "engine/session/input_line.h"
#include "engine/session/scr_screen.h"
#include "engine/commands/sesscmd_session.h"
#include "platform/clock.h"
#include "platform/port.h"
#include "sim/sim_board.h"
#include "sim/sim_card.h"
#include "target/device.h"
#include "link/link.h"
#include "link/link_start.h"
#include "target/reg_access.h"

namespace {
std::string sandbox_dir;

// The engine leaves by this hook (quit, exit on error: the table below has
// no quit of its own, as the console's has none); a harness run must come
// back instead.
struct engine_left {};
[[noreturn]] void no_exit(int) { throw engine_left{}; }

// No process is ever started: the system command reports what a shell that
// could not be found reports.
int no_system(const char *, const char *) { return -1; }

// A front end with no user: every question is answered with escape or
// cancel, nothing waits.
fe_services quiet{};

std::atomic<long long> break_deadline{0};   // steady ms; 0 = not armed
std::atomic<int> break_every{0};

long long now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void break_watch() {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        long long at = break_deadline.load();
        if (at && now_ms() >= at) {
            user_break_request = 1;
            break_deadline.compare_exchange_strong(at, at + break_every.load());
        }
    }
}
}  // namespace

void fuzz_enter_sandbox() {
    kmr_install();
    if (sandbox_dir.empty()) {
        char pattern[] = "/tmp/kmrfuzz.XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        sandbox_dir = pattern;
        std::thread(break_watch).detach();
    }
    fe_install(&quiet);
    // Nobody sits at a screen here: questions and sub-prompts behave as they
    // do for piped input, where the end of input cancels them.  (A full-screen
    // question such as "file exists" waits for its own keys only, and would
    // wait for ever on a front end that has none.)
    input_line_mode = 1;
    engine_exit_hook = no_exit;
    sesscmd_system_runner = no_system;
}

const std::string &fuzz_sandbox_dir() { return sandbox_dir; }

void fuzz_clean_sandbox() {
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(sandbox_dir, ec))
        std::filesystem::remove_all(entry.path(), ec);
}

std::string fuzz_write_file(const char *name, const uint8_t *data, size_t size) {
    std::string path = sandbox_dir + "/" + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    return path;
}

bool fuzz_board_start() {
    kmr_install();
    fuzz_break_cancel();
    engine_reset();
    fuzz_enter_sandbox();
    port_detach_card();
    clock_use_virtual(1, 1000);
    // A fresh board (configuring replaces the card's board).
    sim_card_configure(sim_board_default_config(1, SIM_TYPE_78401));
    if (link_start("100") != 1) return false;
    dev_probe_default();
    scr_ring_open();
    if (dev_create(0, "78401") != 1 || link_connect_device(0) != 1 || !dev_select(0)) return false;
    return dev_read_registers(0) == 1;
}

void fuzz_break_after(int ms) {
    user_break_request = 0;
    break_every = ms;
    break_deadline = now_ms() + ms;
}

void fuzz_break_cancel() {
    break_deadline = 0;
    user_break_request = 0;
}

void fuzz_fake_fresh() {
    static bool bound = false;
    static image_target_ops ops;
    if (!bound) {
        fake::install();
        ops = image_target;
        bound = true;
    }
    image_target = ops;
    fake::state &s = fake::st();
    for (fake::device &d : s.devs) {
        for (auto &m : d.mem) std::memset(m.data(), 0, m.size() * sizeof m[0]);
        d.pc = 0;
        d.pc_written = false;
        d.work_dir.clear();
    }
    s.current = 0;
    s.family = 712;
    s.extra = 709;
    s.has_pc = true;
    s.fail_pc = false;
    s.fail_writes_after = -1;
    s.break_after_polls = -1;
    s.polls = 0;
    s.frame_pc = 0;
    s.frame_code = 0;
    s.help_lines.clear();
    s.records.clear();
    s.symbols_loaded = 0;
    s.fail_vl = false;
    s.vl.clear();
}

bool fuzz_run_line(const std::string &line) {
    try {
        engine_execute_line(line.c_str());
        return true;
    } catch (const engine_left &) {
        return false;
    }
}
