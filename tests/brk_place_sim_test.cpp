// Breakpoints on a word inside a two-word instruction, against the simulated
// board with the two-file C program loaded: a software breakpoint there
// would plant its debug word over the instruction's operand, so it is
// refused, naming the instruction; a hardware one is taken with a warning;
// where the symbols place no instruction boundary below the address, the
// breakpoint is taken as it always was.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/run/brk_list.h"
#include "engine/run/brk_place.h"
#include "engine/session/scr_screen.h"
#include "fixtures/cdb_frames_fixture.h"
#include "fixtures/cld_gen.h"
#include "link/link.h"
#include "link/link_start.h"
#include "platform/clock.h"
#include "platform/port.h"
#include "sim/sim_board.h"
#include "sim/sim_card.h"
#include "support/door_board.h"
#include "target/device.h"

namespace {

std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%x", v);
    return b;
}

std::vector<std::string> listing() {
    std::vector<std::string> out;
    for (breakpoint *bp = cur_device_state->breakpoints; bp; bp = bp->next) {
        char line[1024];
        break_format(bp, line, sizeof line);
        out.push_back(line);
    }
    return out;
}

struct program {
    door_board b{DOOR_DIRECT};
    cdb_frames::layout at;
    std::string dir = fixture::temp_dir("brkplace");
    std::string cld;
    program() {
        b.run("more off");
        cld = fixture::make_cld(dir, "prog", cdb_frames::description({}, &at));
        EXPECT_FALSE(cld.empty());
    }
    ~program() { std::filesystem::remove_all(dir); }
    void load() { ASSERT_TRUE(b.run("load " + cld)) << b.last_error(); }
    // The lines printed since mark.
    std::vector<std::string> since(size_t mark) {
        std::vector<std::string> all = b.fe->plain_lines();
        return std::vector<std::string>(all.begin() + long(mark), all.end());
    }
};

// Second words of two-word instructions in every kind of place the symbols
// give a boundary from: a C function's code after a line record (rec's jle,
// main's jsr, f's do) and start-up code that only its section's start
// bounds (the move that sets r6).
struct cut_row {
    const char *where;
    uint32_t address, start;
    const char *mnemonic;
};
std::vector<cut_row> cuts(const cdb_frames::layout &at) {
    return {
        {"rec's jle", at["rec.call"] - 1, at["rec.call"] - 2, "jle"},
        {"main's jsr to g", at["main.after_g"] - 1, at["main.after_g"] - 2, "jsr"},
        {"f's do", at["f.loop"] - 1, at["f.loop"] - 2, "do"},
        {"start-up's move to r6", at["start"] + 1, at["start"], "move"},
    };
}

TEST(BreakInsideInstruction, SoftwareBreakpointsThereAreRefusedNamingTheInstruction) {
    program p;
    p.load();
    const std::vector<uint32_t> before = p.b.words(0, 0x300);
    for (const cut_row &r : cuts(p.at)) {
        for (const char *form : {"break al p:$", "break eq p:$", "break #7 al p:$"}) {
            const std::string line = form + hex(r.address);
            SCOPED_TRACE(std::string(r.where) + ": " + line);
            size_t errors = p.b.fe->errors.size();
            p.b.run(line);
            ASSERT_EQ(p.b.fe->errors.size(), errors + 1);
            const std::string &e = p.b.fe->errors.back();
            EXPECT_NE(e.find("p:$" + hex(r.address) + " is word 2 of the instruction at p:$" + hex(r.start) + " (" +
                             r.mnemonic),
                      std::string::npos)
                << e;
            EXPECT_TRUE(listing().empty());
        }
    }
    // Instruction starts next to them are taken, the refused one does not
    // replace a record of its number, and the program runs from stop to stop
    // as it should, its words whole.
    const std::vector<uint32_t> starts = {p.at["rec.call"] - 2, p.at["rec.call"], p.at["main.after_g"] - 2,
                                          p.at["f.loop"], p.at["start"] + 2, p.at["halt"]};
    for (uint32_t a : starts) EXPECT_TRUE(p.b.run("break al p:$" + hex(a))) << hex(a) << ": " << p.b.last_error();
    EXPECT_EQ(p.b.fe->errors.size(), 12u);
    ASSERT_EQ(listing().size(), starts.size());
    const std::string first = listing()[0];
    size_t errors = p.b.fe->errors.size();
    p.b.run("break #1 al p:$" + hex(p.at["rec.call"] - 1));
    EXPECT_EQ(p.b.fe->errors.size(), errors + 1);
    EXPECT_EQ(listing()[0], first);
    for (uint32_t stop : {p.at["start"] + 2, p.at["main.after_g"] - 2, p.at["f.loop"], p.at["f.loop"],
                          p.at["rec.call"] - 2, p.at["rec.call"]}) {
        ASSERT_TRUE(p.b.run("go")) << p.b.last_error();
        p.b.poll();
        EXPECT_EQ(p.b.reg("pc"), stop);
        EXPECT_EQ(p.b.words(0, 0x300), before);
    }
}

TEST(BreakInsideInstruction, HardwareBreakpointsThereAreTakenWithAWarning) {
    program p;
    p.load();
    const uint32_t inside = p.at["main.after_g"] - 1, start = inside - 1;
    struct row {
        std::string line;
        bool warned;
    } rows[] = {
        {"break p:$" + hex(inside), true},
        {"break r pa p:$" + hex(inside), true},
        {"break p:$" + hex(start) + " or p:$" + hex(inside), true},
        {"break p:$" + hex(start), false},
        {"break w p:$" + hex(inside), false},           // a write, not a fetch
        {"break p:$" + hex(start) + "..$" + hex(inside), false},   // a block covers the start
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.line);
        ASSERT_TRUE(p.b.run("break off"));
        size_t mark = p.b.fe->plain_lines().size();
        ASSERT_TRUE(p.b.run(r.line)) << p.b.last_error();
        ASSERT_EQ(listing().size(), 1u);
        EXPECT_EQ(listing()[0].find(" disabled"), std::string::npos);
        const std::string warning = "Break #1: p:$" + hex(inside) + " is word 2 of the instruction at p:$" +
                                    hex(start) + " (jsr >$" + hex(p.at["Fg"]) + "); it fires only on a fetch";
        bool warned = false;
        for (const std::string &l : p.since(mark)) warned = warned || l.rfind(warning, 0) == 0;
        EXPECT_EQ(warned, r.warned);
    }
}

// until runs to its address through a temporary breakpoint, a debug word
// like any software breakpoint's: inside an instruction it is refused before
// anything runs, naming the instruction, and the device stays stopped where
// it was, its words whole.  An instruction start beside it is run to.
TEST(BreakInsideInstruction, UntilThereIsRefusedBeforeAnythingRuns) {
    program p;
    p.load();
    const std::vector<uint32_t> before = p.b.words(0, 0x300);
    const uint32_t pc = p.b.reg("pc");
    for (const cut_row &r : cuts(p.at)) {
        for (const char *suffix : {"", " h"}) {
            const std::string line = "until p:$" + hex(r.address) + suffix;
            SCOPED_TRACE(std::string(r.where) + ": " + line);
            size_t errors = p.b.fe->errors.size();
            p.b.run(line);
            ASSERT_EQ(p.b.fe->errors.size(), errors + 1);
            const std::string &e = p.b.fe->errors.back();
            EXPECT_NE(e.find("p:$" + hex(r.address) + " is word 2 of the instruction at p:$" + hex(r.start) + " (" +
                             r.mnemonic),
                      std::string::npos)
                << e;
            EXPECT_EQ(cur_device_state->running, 0);
            p.b.poll();
            EXPECT_EQ(p.b.reg("pc"), pc);
            EXPECT_EQ(p.b.words(0, 0x300), before);
        }
    }
    ASSERT_TRUE(p.b.run("until p:$" + hex(p.at["rec.call"] - 2))) << p.b.last_error();
    p.b.poll();
    EXPECT_EQ(cur_device_state->running, 0);
    EXPECT_EQ(p.b.reg("pc"), p.at["rec.call"] - 2);
    EXPECT_EQ(p.b.words(0, 0x300), before);
}

// Without symbols nothing says where instructions start: the same words
// take a breakpoint anywhere, as before.
TEST(BreakInsideInstruction, WithoutSymbolsEveryAddressIsTaken) {
    door_board b(DOOR_DIRECT);
    b.put(0x207, {0x0af0af, 0x000211});   // jle >$211
    ASSERT_TRUE(b.run("break al p:$208")) << b.last_error();
    EXPECT_TRUE(b.fe->errors.empty());
    ASSERT_EQ(listing().size(), 1u);
}

// A session saved with a breakpoint that was set before the program's
// symbols told where its instructions start comes back without it.
TEST(BreakInsideInstruction, TheStateFileDoesNotRestoreOne) {
    program p;
    const uint32_t inside = p.at["rec.call"] - 1;
    ASSERT_TRUE(p.b.run("break al p:$" + hex(inside))) << p.b.last_error();
    p.load();
    ASSERT_TRUE(p.b.run("break al p:$" + hex(p.at["rec.call"]))) << p.b.last_error();
    ASSERT_EQ(listing().size(), 2u);
    const std::string kept = listing()[1];
    ASSERT_TRUE(p.b.run("save s " + p.dir + "/sess")) << p.b.last_error();
    ASSERT_TRUE(p.b.run("break off"));
    size_t errors = p.b.fe->errors.size();
    ASSERT_TRUE(p.b.run("load s " + p.dir + "/sess")) << p.b.last_error();
    ASSERT_EQ(listing(), std::vector<std::string>{kept});
    bool named = false;
    for (size_t i = errors; i < p.b.fe->errors.size(); ++i)
        named = named || p.b.fe->errors[i].rfind("Break #1 not restored: p:$" + hex(inside) + " is word 2", 0) == 0;
    EXPECT_TRUE(named) << p.b.last_error();
}

// A chain of a 78405 (dv0) and a 78401 (dv1), as a board may mix them, and
// a program at $2000: a nop, then jle >$2000 in two words, then a nop.
struct mixed_chain {
    test_fe fe{0};
    std::string dir = fixture::temp_dir("brkmixed");
    std::string cld;
    mixed_chain() {
        clock_use_virtual(20, 1000);
        sim_board_config cfg;
        EXPECT_EQ(sim_board_parse_layout("78405,78401", &cfg), 0);
        sim_card_configure(cfg);
        EXPECT_EQ(link_start("100"), 1);
        scr_ring_open();
        EXPECT_EQ(link_set_device_position(1, 0, 0, 1), 1);
        dev_probe_default();
        const char *types[] = {"78405", "78401"};
        for (int d = 0; d < 2; ++d) {
            EXPECT_EQ(dev_create(d, types[d]), 1);
            EXPECT_EQ(link_connect_device(d), 1);
            EXPECT_NE(dev_select(d), 0);
            EXPECT_EQ(dev_read_registers(d), 1);
        }
        EXPECT_NE(dev_select(0), 0);
        EXPECT_TRUE(fe.run("more off"));
        cld = fixture::make_cld(dir, "mixed",
                                "optional 0 0 8 3 0 0x2000 0 0x2000 0 0 2 0x47 0 2 2\n"
                                "section .txt 0 0\ndata 0x0c2000\n"
                                "section .dat 2 0\n"
                                "section .txt 0 0x2000\ndata 0 0x0af0af 0x002000 0\n");
        EXPECT_FALSE(cld.empty());
    }
    ~mixed_chain() {
        port_detach_card();
        sim_card_reset();
        clock_use_real();
        std::filesystem::remove_all(dir);
    }
};

// Asked about a device that is not the current one, the boundaries come
// from that device's symbols and memory: the program loaded on it alone is
// found whichever device is current, and the current one stays current.
TEST(BreakInsideInstruction, TheDeviceAskedAboutIsTheOneRead) {
    struct row {
        const char *what;
        int loaded;    // the device the program is loaded on, and asked about
        int current;
    } rows[] = {
        {"the 78401 asked while the 78405 is current", 1, 0},
        {"the 78405 asked while the 78401 is current", 0, 1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        mixed_chain m;
        ASSERT_TRUE(m.fe.run("load dv" + std::to_string(r.loaded) + " " + m.cld));
        ASSERT_TRUE(m.fe.errors.empty()) << m.fe.errors.back();
        ASSERT_NE(dev_select(r.current), 0);
        break_cut cut{};
        EXPECT_EQ(break_inside_instruction(r.loaded, 0x2002, &cut), 1);
        EXPECT_EQ(cut.start, 0x2001u);
        EXPECT_EQ(cut.length, 2);
        EXPECT_EQ(std::string(cut.text).rfind("jle", 0), 0u) << cut.text;
        EXPECT_EQ(break_inside_instruction(r.loaded, 0x2003, &cut), 0);
        EXPECT_EQ(current_device, r.current);
        EXPECT_EQ(cur_device_type, device_types[dev_find_type(r.current == 0 ? "78405" : "78401")]);
    }
}

}  // namespace
