// The direct link's port traffic, access by access, against a recorded trace.
//
// Every link transaction is a run of port accesses: the engine's handshakes
// on one side, the simulated card's answers on the other.  Both sides are
// written for speed, so this test pins down what each of them does at the
// ports: each section below runs a script of link procedures on a fresh
// card (boot, selection, every kind of command, a reset, a time-out) and then
// a stream of accesses that no well-behaved host makes (strobes raised twice
// or together, a read strobe in the middle of a command, converter switches,
// resets, stray aux pulses), and compares with card_trace.txt:
//
//  - the engine's half: the accesses the engine makes, with the values it
//    writes, in the same order, given the same answers;
//  - the card's half: the whole trace replayed straight at a fresh card,
//    every read answered with the recorded byte.
//
// The trace was recorded from a build whose handshakes were known right.
// Setting KMR_CARD_TRACE_RECORD=1 writes it again from the current build
// (only after a deliberate change of the port protocol).
//
// File format: "# NAME" starts a section, "= engine" ends the engine's part
// of it, "d TEXT" is a line of the board's state at its end; the other lines
// hold accesses: "oPVV" a write of VV to port offset P, "iPVV" a read of
// port offset P that answered VV, "x0NN" board action NN (see act()), and
// "*K.N" the K accesses before it repeated N more times.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/reset.h"
#include "platform/clock.h"
#include "platform/port.h"
#include "sim/sim_board.h"
#include "sim/sim_card.h"
#include "link/link.h"
#include "link/link_rows.h"
#include "link/link_start.h"
#include "link/vl_direct.h"
#include "support/source_path.h"

namespace {

struct access {
    char dir;  // 'o' write, 'i' read
    uint8_t port;
    uint8_t value;  // written, or answered
    bool operator==(const access &o) const { return dir == o.dir && port == o.port && value == o.value; }
};

std::string text_of(const access &a) {
    char b[16];
    std::snprintf(b, sizeof b, "%c %d %02x", a.dir, a.port, a.value);
    return b;
}

// One section's traffic: what the engine did, then the rest of the stream,
// and the board's state at the end.
struct section {
    std::vector<access> engine, stray;
    std::vector<std::string> digest;
};

// The card behind the ports while a section runs: the simulated one, each
// access noted on its way through.
std::vector<access> *noted = nullptr;

uint8_t noting_in(void *, int offset) {
    uint8_t v = sim_card_in(offset);
    if (noted) noted->push_back({'i', (uint8_t)offset, v});
    return v;
}
void noting_out(void *, int offset, uint8_t value) {
    if (noted) noted->push_back({'o', (uint8_t)offset, value});
    sim_card_out(offset, value);
}

// Host-side accesses of the stray stream, made through the same card.
uint8_t in(int port) { return port_in(LINK_CARD_BASE + port); }
void out(int port, int value) { port_out(LINK_CARD_BASE + port, (uint8_t)value); }

// A fixed pseudo-random stream (the same on every compiler).
struct xorshift {
    uint32_t s;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    int below(int n) { return (int)(next() % (uint32_t)n); }
};

// Accesses that follow the handshakes only part of the time.  Whole
// commands with small counts go out byte by byte, so that the card executes
// them; between and inside them come replies read, acknowledges answered,
// and strobes, resets and selections that a correct host never makes.
void stray_stream(uint32_t seed, int steps, int conv) {
    xorshift r{seed};
    int c = conv << 4;
    auto send = [&](int b) {
        out(1, b);
        out(0, c);
        out(0, c + 2);
        in(0);
        out(0, c);
        in(0);
        out(1, 0);
    };
    auto word = [&](uint32_t w) {
        for (int s = 24; s >= 0; s -= 8) send((int)(w >> s) & 0xff);
    };
    auto command = [&]() {
        static const int ops[] = {16, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 34, 35, 36, 37,
                                  38, 39, 41, 42, 44, 45, 46, 47, 48, 50, 52, 53, 60, 61, 32, 99, 0};
        int op = ops[r.below((int)(sizeof ops / sizeof ops[0]))];
        send(op);
        switch (op) {
        case 16: case 44: word(r.below(2) ? 0x0AF080 : 0); word((uint32_t)r.below(8)); break;
        case 18: case 20: case 22: case 19: case 21: case 23: case 26: case 27: case 28: {
            int n = r.below(4);
            word((uint32_t)r.below(64)), word((uint32_t)n);
            if (op == 19 || op == 21 || op == 23) word(r.next() & 0xffffff);
            if (op >= 26) for (int i = 0; i < n; i++) word(r.next() & 0xffffff);
            break;
        }
        case 24: case 25: {
            int n = r.below(3) + 1, first = r.below(52 - n);
            word((uint32_t)(first * 2 + (r.below(8) == 0))), word((uint32_t)n);
            if (op == 25) for (int i = 0; i < n; i++) word(r.next() & 0xffffff);
            break;
        }
        case 29: case 30: {
            int n = r.below(3), first = r.below(24);
            send(first), send(n);
            if (op == 30) for (int i = 0; i < n; i++) word(r.next() & 0xffffff);
            break;
        }
        case 34: case 35: {
            int n = r.below(3), space = r.below(4);
            send(0), send(r.below(40)), send(0), send(n), send(space);
            if (op == 35) for (int i = 0; i < 3 * n; i++) send(r.below(256));
            break;
        }
        case 36: send(r.below(16)); break;
        case 37: send(r.below(16)), send(r.below(256)); break;
        case 38: send(2), send(r.below(4)); break;
        case 39: case 41: case 42: send(r.below(2)); break;
        case 47: send(r.below(3)); break;
        case 48: send(r.below(5)), send(r.below(3)); break;
        case 52: send(r.below(3)), send(r.below(5)), send(r.below(9)), send(1); break;
        case 60: send(r.below(256)), send(r.below(256)); break;
        default: break;
        }
    };
    for (int i = 0; i < steps; i++) {
        int pick = r.below(100);
        if (pick < 30) {
            command();
        } else if (pick < 45) {  // reply bytes, whether any are due or not
            for (int n = r.below(5) + 1; n > 0; n--) {
                in(0);
                out(0, c + 4);
                in(1);
                in(0);
                out(0, c);
            }
        } else if (pick < 55) {  // the acknowledge handshake
            out(0, c + 4);
            in(0);
            in(1);
            out(2, 0x40);
            in(0);
            out(2, 0);
            out(0, c);
        } else if (pick < 75) {  // any strobe pattern on this converter or the next
            int conv_bits = r.below(6) == 0 ? ((conv + 1) & 7) << 4 : c;
            int low = r.below(8);
            if (r.below(60) == 0 && conv_bits != c) low |= 0x84;  // another converter's hard reset
            out(0, conv_bits | low);
            if (r.below(2)) in(r.below(3));
        } else if (pick < 85) {
            static const int aux_values[] = {0, 0x40, 0x20, 0x80, 0xA0, 0xC0, 0x60, 0xFF};
            out(2, aux_values[r.below(8)]);
            if (r.below(2)) in(0);
        } else if (pick < 92) {
            out(1, r.below(256));
        } else {
            in(r.below(3));
        }
    }
    out(0, 0);
}

std::vector<std::string> board_digest() {
    std::vector<std::string> d;
    sim_board *b = sim_card_board();
    std::ostringstream ops;
    ops << "ops";
    for (int op = 0; op < 256; op++)
        if (b->direct_ops[op]) ops << ' ' << op << ':' << b->direct_ops[op];
    d.push_back(ops.str());
    std::ostringstream conv;
    conv << "booted";
    for (int i = 0; i < SIM_CONVERTERS; i++) conv << ' ' << sim_card_booted(i);
    d.push_back(conv.str());
    for (const sim_core_place &p : b->cores) {
        std::ostringstream core;
        core << "core " << p.converter << ':' << p.line << ':' << p.position << " mode " << sim_core_mode(p.pos->core)
             << " pending " << p.pos->pending << " regs";
        for (int r = 0; r < SIM_R_COUNT; r++) {
            uint32_t v = 0;
            sim_core_reg_read(p.pos->core, r, 0, &v);
            core << ' ' << std::hex << v << std::dec;
        }
        d.push_back(core.str());
    }
    return d;
}

// A short monitor in a load file: the boot then costs a few bytes of
// handshakes rather than the stored image's 24,645.
struct monitor_file {
    std::string path = ::testing::TempDir() + "kmr_trace_monitor_" + std::to_string(getpid()) + ".lod";
    monitor_file() {
        FILE *f = std::fopen(path.c_str(), "w");
        std::fputs("_START t 0\n_DATA P 0000\n0AF080 000000 000200\n_END 0000\n", f);
        std::fclose(f);
        setenv("VL78400", path.c_str(), 1);
    }
    ~monitor_file() {
        unsetenv("VL78400");
        std::remove(path.c_str());
    }
};

// Things that happen on the board beside the ports (injected faults, time
// passing for running cores) are noted in the trace as well, so that the
// replay does them at the same point.
enum { ACT_NO_ACK_46, ACT_MEM_FAIL_X5, ACT_MEM_FAIL_OFF, ACT_TICK, ACT_COUNT };

void do_act(int what) {
    sim_board *b = sim_card_board();
    switch (what) {
    case ACT_NO_ACK_46: b->faults.no_ack_opcode = 46, b->faults.no_ack_count = 1; break;
    case ACT_MEM_FAIL_X5: b->faults.mem_fail = 1, b->faults.mem_space = SIM_SPACE_X, b->faults.mem_addr = 5; break;
    case ACT_MEM_FAIL_OFF: b->faults.mem_fail = 0; break;
    case ACT_TICK: sim_board_tick(b); break;
    default: ADD_FAILURE() << "no board action " << what; break;
    }
}

void act(int what) {
    if (noted) noted->push_back({'x', 0, (uint8_t)what});
    do_act(what);
}

// Puts a program word into P memory of a device through the link.
int put_word(int dev, uint32_t address, uint32_t word) { return vl_direct_write_memory(dev, 0, address, 1, &word); }

void script_monitor_converter() {
    uint32_t w[16] = {};
    int mode = 0;
    double revision = 0;
    for (int d = 1; d < 3; d++) link_set_device_position(d, 0, 0, d);
    monitor_file monitor;
    EXPECT_EQ(vl_connect(0), 0);
    EXPECT_EQ(vl_direct_set_speed(0, 4000), 0);
    EXPECT_EQ(vl_status(0, &mode), 0);
    EXPECT_EQ(vl_status(1, &mode), 0);  // another position: selected first
    EXPECT_EQ(vl_direct_read_core_regs(0, 36, 16, w), 0);  // the stack guard on an empty stack
    uint32_t push[2] = {0x123456, 0x654321};
    EXPECT_EQ(vl_direct_write_core_regs(0, 40, 2, push), 0);
    EXPECT_EQ(vl_direct_read_core_regs(0, 38, 5, w), 0);  // ... and on one level
    uint32_t regs[4] = {0x11, 0x22, 0x33, 0x300};
    EXPECT_EQ(vl_direct_write_core_regs(0, 36, 4, regs), 0);  // sr among them
    uint32_t program[6] = {1, 2, 3, 0xfffffe, 0x800000, 0x7fffff};
    EXPECT_EQ(vl_direct_write_memory(0, 0, 0x100, 6, program), 0);
    EXPECT_EQ(vl_direct_read_memory(0, 0, 0x100, 6, w), 0);
    EXPECT_EQ(vl_direct_fill_memory(0, 1, 0x10, 4, 0xabcdef), 0);
    EXPECT_EQ(vl_direct_read_memory(0, 1, 0x0e, 7, w), 0);
    EXPECT_EQ(vl_direct_read_memory(0, 2, 0, 3, w), 0);
    EXPECT_EQ(vl_direct_read_qrix_regs(0, 19, 5, w), 0);
    uint32_t q[2] = {0x5, 0x7};
    EXPECT_EQ(vl_direct_write_qrix_regs(0, 3, 2, q), 0);
    uint32_t cm[3] = {0x111111, 0x222222, 0x333333};
    EXPECT_EQ(vl_write_converter_memory(0, 1, 40, 3, cm), 0);
    EXPECT_EQ(vl_read_converter_memory(0, 1, 39, 5, w), 0);
    EXPECT_EQ(vl_direct_reset_jtag(0, 1), 0);
    EXPECT_EQ(vl_direct_ir_length(0, 1, 3, 5), 0);
    EXPECT_EQ(vl_monitor_revision(0, &revision), 0);
    // Device 1 stops at a debug instruction, device 2 loops.
    EXPECT_EQ(put_word(1, 0, 0x000000), 0);
    EXPECT_EQ(put_word(1, 1, 0x000200), 0);
    EXPECT_EQ(put_word(2, 0, 0x0c0000), 0);
    EXPECT_EQ(vl_go(1, 0, 0), 0);
    EXPECT_EQ(vl_go(2, 0x0AF080, 0), 0);
    EXPECT_EQ(vl_poll_request(0), 1);  // a position in debug mode with no request of its own
    EXPECT_EQ(vl_poll_request(2), 0);
    EXPECT_EQ(vl_poll_request(1), 1);
    EXPECT_EQ(vl_force_debug(2, 42), 0);
    EXPECT_EQ(vl_status(2, &mode), 0);
    EXPECT_EQ(vl_start_sequence(0), 0);
    EXPECT_EQ(vl_wait_sequence(0), 0);
    EXPECT_EQ(vl_reset_adapter(0), 0);
    EXPECT_EQ(vl_reset_target(0, 1), 0);
    EXPECT_EQ(vl_status(0, &mode), 0);
    // A withheld acknowledge: the engine polls to its time-out.
    act(ACT_NO_ACK_46);
    EXPECT_EQ(vl_status(0, &mode), -1);
    act(ACT_MEM_FAIL_X5);
    EXPECT_EQ(vl_direct_read_memory(0, 1, 4, 2, w), -1);
    act(ACT_MEM_FAIL_OFF);
    EXPECT_EQ(vl_status(0, &mode), 0);
}

void script_older_converter() {
    uint32_t w[16] = {};
    int mode = 0;
    link_set_device_position(1, 0, 0, 1);
    EXPECT_EQ(vl_connect(0), 0);
    EXPECT_EQ(vl_status(0, &mode), 0);
    EXPECT_EQ(vl_status(1, &mode), 0);
    EXPECT_EQ(vl_direct_read_core_regs(1, 36, 8, w), 0);
    uint32_t program[3] = {0, 0, 0x000200};
    EXPECT_EQ(vl_direct_write_memory(1, 0, 0, 3, program), 0);
    EXPECT_EQ(vl_direct_read_memory(1, 0, 0, 3, w), 0);
    EXPECT_EQ(vl_go(1, 0, 0), 0);
    act(ACT_TICK);  // the running core reaches its stop
    EXPECT_EQ(vl_poll_request(1), 1);  // the stop shows as a lone 0x1 on the status port
    EXPECT_EQ(vl_poll_request(0), 0);
    EXPECT_EQ(vl_status(1, &mode), 0);
    EXPECT_EQ(vl_direct_read_qrix_regs(1, 0, 3, w), 0);
}

struct section_spec {
    const char *name;
    const char *layout;
    int converter_kind;
    void (*script)();  // null: no engine part, the card stays unbooted
    uint32_t seed;
    int stray_steps;
};

const section_spec specs[] = {
    {"monitor converter", "78401,78401,78401", 1, script_monitor_converter, 0x2545F491u, 800},
    {"older converter", "78401,78401", 0, script_older_converter, 0x9E3779B9u, 500},
    {"converter that was never booted", "78401", 1, nullptr, 0x7F4A7C15u, 400},
};

void configure(const section_spec &s) {
    sim_board_config cfg;
    ASSERT_EQ(sim_board_parse_layout(s.layout, &cfg), 0);
    cfg.converter_kind = s.converter_kind;
    sim_card_configure(cfg);
}

// Runs a section from a fresh card and engine, noting every access.
section run_section(const section_spec &s, bool with_stray) {
    section out;
    engine_reset();
    clock_use_virtual(0, 1000);
    configure(s);
    EXPECT_EQ(link_start("100"), 1);
    port_card card{noting_in, noting_out, nullptr, 1};
    port_attach_card(LINK_CARD_BASE, &card);
    noted = &out.engine;
    if (s.script) s.script();
    noted = &out.stray;
    if (with_stray) stray_stream(s.seed, s.stray_steps, 0);
    noted = nullptr;
    out.digest = board_digest();
    port_detach_card();
    clock_use_real();
    engine_reset();
    return out;
}

// --- the trace file ---

std::string trace_path() {
    return (fixture::source_folder(__FILE__) / "card_trace.txt").string();
}

// An access is a word of four characters: direction, port, value in hex
// ("o2a0", "i004"), twenty words a line.  Runs of one access or of a pair
// (the serial loader's clock) fold into "*K.N": the K words before it
// repeated N more times.
void write_accesses(std::ostream &os, const std::vector<access> &v) {
    int on_line = 0;
    auto word = [&](const std::string &w) {
        os << (on_line ? " " : "") << w;
        if (++on_line == 20) os << '\n', on_line = 0;
    };
    size_t i = 0;
    while (i < v.size()) {
        size_t best_k = 0, best_reps = 0;
        for (size_t k = 1; k <= 2; k++) {
            size_t reps = 0;
            while (i + k * (reps + 2) <= v.size()) {
                bool same = true;
                for (size_t j = 0; j < k && same; j++) same = v[i + j] == v[i + k * (reps + 1) + j];
                if (!same) break;
                reps++;
            }
            if (reps >= 2 && reps * k > best_reps * best_k) best_k = k, best_reps = reps;
        }
        size_t k = best_k ? best_k : 1;
        for (size_t j = 0; j < k; j++) {
            char b[8];
            std::snprintf(b, sizeof b, "%c%d%02x", v[i + j].dir, v[i + j].port, v[i + j].value);
            word(b);
        }
        if (best_k) word("*" + std::to_string(best_k) + "." + std::to_string(best_reps));
        i += k * (best_reps + 1);
    }
    if (on_line) os << '\n';
}

void write_trace(const std::vector<std::pair<std::string, section>> &all) {
    std::ofstream os(trace_path());
    for (const auto &[name, s] : all) {
        os << "# " << name << '\n';
        write_accesses(os, s.engine);
        os << "= engine\n";
        write_accesses(os, s.stray);
        for (const std::string &d : s.digest) os << "d " << d << '\n';
    }
}

std::map<std::string, section> read_trace() {
    std::map<std::string, section> all;
    std::ifstream is(trace_path());
    std::string line;
    section *cur = nullptr;
    std::vector<access> *part = nullptr;
    while (std::getline(is, line)) {
        if (line.empty()) continue;
        if (line[0] == '#') {
            cur = &all[line.substr(2)];
            part = &cur->engine;
            continue;
        }
        if (!cur) {
            ADD_FAILURE() << "trace line before any section: " << line;
            return all;
        }
        if (line[0] == '=') {
            part = &cur->stray;
            continue;
        }
        if (line[0] == 'd') {
            cur->digest.push_back(line.substr(2));
            continue;
        }
        std::istringstream words(line);
        std::string w;
        while (words >> w) {
            size_t k = 0, n = 0;
            unsigned value = 0;
            if (w[0] == '*' && std::sscanf(w.c_str(), "*%zu.%zu", &k, &n) == 2 && k <= part->size()) {
                size_t from = part->size() - k;
                for (size_t rep = 0; rep < n; rep++)
                    for (size_t j = 0; j < k; j++) part->push_back((*part)[from + j]);
            } else if (w.size() == 4 && (w[0] == 'o' || w[0] == 'i' || w[0] == 'x') &&
                       std::sscanf(w.c_str() + 2, "%2x", &value) == 1) {
                part->push_back({w[0], (uint8_t)(w[1] - '0'), (uint8_t)value});
            } else {
                ADD_FAILURE() << "bad trace word: " << w;
                return all;
            }
        }
    }
    return all;
}

bool recording() {
    const char *e = std::getenv("KMR_CARD_TRACE_RECORD");
    return e && *e == '1';
}

// Where two traces first part, with the accesses before it.
std::string first_difference(const std::vector<access> &want, const std::vector<access> &got) {
    size_t n = want.size() < got.size() ? want.size() : got.size();
    size_t i = 0;
    while (i < n && want[i] == got[i]) i++;
    if (i == n && want.size() == got.size()) return "";
    std::ostringstream os;
    os << "access " << i << " of " << want.size() << " (now " << got.size() << "): recorded "
       << (i < want.size() ? text_of(want[i]) : "nothing") << ", now " << (i < got.size() ? text_of(got[i]) : "nothing")
       << "; before it:";
    for (size_t j = i >= 12 ? i - 12 : 0; j < i; j++) os << " [" << text_of(want[j]) << ']';
    return os.str();
}

class CardTrace : public ::testing::TestWithParam<int> {
protected:
    static std::map<std::string, section> &recorded() {
        static std::map<std::string, section> all = read_trace();
        return all;
    }
    const section_spec &spec() const { return specs[GetParam()]; }
    const section *want() {
        auto it = recorded().find(spec().name);
        return it == recorded().end() ? nullptr : &it->second;
    }
};

TEST(CardTraceFile, Record) {
    if (!recording()) GTEST_SKIP() << "set KMR_CARD_TRACE_RECORD=1 to write " << trace_path();
    std::vector<std::pair<std::string, section>> all;
    for (const section_spec &s : specs) all.emplace_back(s.name, run_section(s, true));
    write_trace(all);
}

// The engine's half: the same accesses with the same values in the same
// order, each read answered as recorded.
TEST_P(CardTrace, EngineMakesTheRecordedAccesses) {
    if (recording()) GTEST_SKIP();
    const section *w = want();
    ASSERT_NE(w, nullptr) << "no section \"" << spec().name << "\" in " << trace_path();
    if (!spec().script) GTEST_SKIP() << "no engine part";
    ASSERT_FALSE(w->engine.empty());
    section now = run_section(spec(), false);
    EXPECT_EQ(first_difference(w->engine, now.engine), "");
}

// The card's half: the whole recorded stream at a fresh card, each read
// answered with the recorded byte, and the board left in the recorded state.
TEST_P(CardTrace, CardAnswersEveryAccessAsRecorded) {
    if (recording()) GTEST_SKIP();
    const section *w = want();
    ASSERT_NE(w, nullptr) << "no section \"" << spec().name << "\" in " << trace_path();
    configure(spec());
    std::vector<access> all = w->engine;
    all.insert(all.end(), w->stray.begin(), w->stray.end());
    ASSERT_GT(all.size(), 1000u);
    std::vector<access> got;
    got.reserve(all.size());
    for (const access &a : all) {
        if (a.dir == 'o') {
            sim_card_out(a.port, a.value);
            got.push_back(a);
        } else if (a.dir == 'x') {
            do_act(a.value);
            got.push_back(a);
        } else {
            got.push_back({'i', a.port, sim_card_in(a.port)});
        }
    }
    EXPECT_EQ(first_difference(all, got), "");
    EXPECT_EQ(board_digest(), w->digest);
}

INSTANTIATE_TEST_SUITE_P(Sections, CardTrace, ::testing::Range(0, (int)(sizeof specs / sizeof specs[0])),
                         [](const ::testing::TestParamInfo<int> &i) {
                             std::string n = specs[i.param].name;
                             for (char &ch : n)
                                 if (!isalnum((unsigned char)ch)) ch = '_';
                             return n;
                         });

}  // namespace
