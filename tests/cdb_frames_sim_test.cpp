// C call stacks against the simulated board: the two-file program stopped
// three frames deep (f inside its hardware loop, called by g with a stack
// argument, called by main), on every door of the link: where, up, down,
// frame and type; locals and register variables of outer frames; the
// bounded walk over a damaged stack; and the program left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cdb/cdb_backtrace.h"
#include "cdb/cdb_call.h"
#include "cdb/cdb_frame.h"
#include "cdb/cdb_frame_ops.h"
#include "fixtures/cdb_frames_fixture.h"
#include "fixtures/cld_gen.h"
#include "support/door_board.h"
#include "engine/run/run_prep.h"
#include "engine/session/scr_screen.h"
#include "engine/session/sess_print.h"
#include "sim/sim_board.h"
#include "sim/sim_card.h"
#include "sim/sim_core.h"
#include "target/device.h"
#include "target/mem_access.h"
#include "objfile/coff_lookup.h"

namespace {

constexpr uint32_t cdb_frames_stack = 0x800;   // r6 at main's call

std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%x", v);
    return b;
}

// The board with the program loaded.
struct program {
    door_board b;
    cdb_frames::layout at;
    std::string dir = fixture::temp_dir("cframes");
    explicit program(board_door d, cdb_frames::options o = {}) : b(d) {
        if (b.skipped) return;
        b.run("more off");   // long backtraces without paging
        std::string cld = fixture::make_cld(dir, "prog", cdb_frames::description(o, &at));
        EXPECT_FALSE(cld.empty());
        EXPECT_TRUE(b.run("load " + cld)) << b.last_error();
    }
    ~program() { std::filesystem::remove_all(dir); }
    // Runs from the start to a breakpoint at label.
    void run_to(const std::string &label) {
        ASSERT_TRUE(b.run("break p:$" + hex(at[label]))) << b.last_error();
        ASSERT_TRUE(b.run("go")) << b.last_error();
        b.poll();
        ASSERT_EQ(b.reg("pc"), at[label]) << label;
        ASSERT_TRUE(b.run("break off"));
    }
    std::vector<std::string> lines_after(size_t mark) {
        std::vector<std::string> all = b.fe->plain_lines(), out;
        for (size_t i = mark; i < all.size(); ++i) out.push_back(all[i]);
        return out;
    }
    // What evaluate prints (its last line), or the error.
    std::string evaluate(const std::string &text) {
        size_t errors = b.fe->errors.size();
        if (!b.run("evaluate " + text)) return "refused: " + b.last_error();
        if (b.fe->errors.size() > errors) return b.fe->errors.back();
        std::vector<std::string> l = b.fe->plain_lines();
        return l.empty() ? "" : l.back();
    }
    // What evaluate prints once a target call it started has come back.
    std::string call(const std::string &text) {
        std::string r = evaluate(text);
        if (cdb_call_running(current_device)) {
            b.poll();
            std::vector<std::string> l = b.fe->plain_lines();
            r = l.empty() ? "" : l.back();
        }
        return r;
    }
    std::vector<std::string> output(const std::string &line) {
        size_t mark = b.fe->plain_lines().size();
        b.run(line);
        std::vector<std::string> l = lines_after(mark);
        if (!l.empty() && l.front() == line) l.erase(l.begin());
        return l;
    }
};

// What the program's own state is: core registers read fresh from the
// target and the stack's words.
struct snapshot {
    std::vector<uint32_t> regs, stack;
    bool operator==(const snapshot &) const = default;
};

snapshot take(door_board &b) {
    snapshot s;
    EXPECT_EQ(dev_read_registers(current_device), 1);
    for (const char *r : {"pc", "sp", "ssh", "ssl", "sr", "la", "lc", "r0", "r1", "r6", "n6", "a0", "a1", "a2", "b1", "x0"})
        s.regs.push_back(b.reg(r));
    for (uint32_t a = cdb_frames_stack; a < cdb_frames_stack + 0x20; ++a) s.stack.push_back(b.word(a, 2));
    return s;
}

// Rows of expressions with target calls and what each prints; every call
// leaves the program's registers and stack as they were.
struct call_row {
    const char *text, *printed;
};
void expect_calls(program &p, std::initializer_list<call_row> rows) {
    const snapshot before = take(p.b);
    for (const call_row &r : rows) {
        EXPECT_EQ(p.call(r.text), r.printed) << r.text;
        EXPECT_EQ(take(p.b), before) << r.text;
    }
}

class Frames : public ::testing::TestWithParam<board_door> {};

TEST_P(Frames, WhereShowsThreeFramesInsideTheLoop) {
    program p(GetParam());
    if (p.b.skipped) GTEST_SKIP() << "door not built";
    p.run_to("f.loop");
    snapshot before = take(p.b);
    const std::string f0 = "#0  p:0x" + hex(p.at["f.loop"]) + " in f (a=6, b=2, c=3)";
    const std::string g1 = "#1  p:0x" + hex(p.at["g.after"]) + " in g (lvl=3)";
    const std::string m2 = "#2  p:0x" + hex(p.at["main.after_g"]) + " in main ()";
    EXPECT_EQ(p.output("where"), (std::vector<std::string>{"==> " + f0, "    " + g1, "    " + m2}));
    EXPECT_EQ(p.output("where 2"), (std::vector<std::string>{"==> " + f0, "    " + g1}));
    EXPECT_EQ(p.output("where -1"), (std::vector<std::string>{"    " + m2}));
    EXPECT_EQ(p.output("where -3"), (std::vector<std::string>{"    " + m2, "    " + g1, "==> " + f0}));
    EXPECT_FALSE(p.b.run("where 4"));
    EXPECT_EQ(p.b.last_error(), "There aren't 4 frames");
    EXPECT_FALSE(p.b.run("where -4"));
    EXPECT_EQ(p.b.last_error(), "There aren't 4 frames");
    // No frames from either end is no listing: refused with its reason.
    EXPECT_FALSE(p.b.run("where 0"));
    EXPECT_EQ(p.b.last_error(), "Frame count must not be 0");
    // The walk of the hardware stack (past the loop's two entries) and the
    // reads leave the program exactly as it was.
    EXPECT_EQ(take(p.b), before);
}

TEST_P(Frames, OuterFramesSeeTheirOwnLocalsAndSavedRegisters) {
    program p(GetParam());
    if (p.b.skipped) GTEST_SKIP() << "door not built";
    p.run_to("f.loop");
    snapshot before = take(p.b);
    EXPECT_EQ(p.evaluate("{t}"), "int: 8");
    EXPECT_EQ(p.evaluate("{c}"), "int: 3");          // the argument g pushed
    ASSERT_NE(p.b.reg("r1"), 6u);                     // f uses r1 for its own
    EXPECT_EQ(p.output("up"), (std::vector<std::string>{"==> #1  p:0x" + hex(p.at["g.after"]) + " in g (lvl=3)"}));
    EXPECT_EQ(p.evaluate("{k}"), "int: 6");          // g's register variable, from f's save slot
    EXPECT_EQ(p.evaluate("{lvl}"), "int: 3");        // the parameter, not main.c's global
    EXPECT_EQ(p.evaluate("{hidden}"), "int: 5");
    EXPECT_EQ(p.output("up"), (std::vector<std::string>{"==> #2  p:0x" + hex(p.at["main.after_g"]) + " in main ()"}));
    EXPECT_EQ(p.evaluate("{i}"), "int: 3");
    EXPECT_EQ(p.evaluate("{total}"), "int: 0");
    EXPECT_EQ(p.evaluate("{lvl}"), "int: 100");
    EXPECT_FALSE(p.b.run("up") && p.b.fe->errors.empty());
    EXPECT_EQ(p.b.last_error(), "Can't go up any further");
    EXPECT_EQ(p.output("frame"), (std::vector<std::string>{"==> #2  p:0x" + hex(p.at["main.after_g"]) + " in main ()"}));
    p.output("down");
    EXPECT_EQ(p.evaluate("{k}"), "int: 6");
    EXPECT_EQ(p.output("frame #0").size(), 1u);
    EXPECT_EQ(p.evaluate("{t}"), "int: 8");
    p.b.run("down");
    EXPECT_EQ(p.b.last_error(), "Can't go down any further");
    p.b.run("up 5");
    EXPECT_EQ(p.b.last_error(), "Can't go up 5 times");
    p.b.run("frame #3");
    EXPECT_EQ(p.b.last_error(), "There is no frame #3");
    EXPECT_EQ(cdb_selected_frame(), cdb_first_frame());   // refused moves keep the selection
    p.b.run("up 2");
    EXPECT_EQ(p.evaluate("{i}"), "int: 3");
    p.b.run("down 2");
    EXPECT_EQ(p.evaluate("{j}"), "int: 0");
    EXPECT_EQ(take(p.b), before);
}

TEST_P(Frames, TypeShowsWhereObjectsLive) {
    program p(GetParam());
    if (p.b.skipped) GTEST_SKIP() << "door not built";
    p.run_to("f.loop");
    uint32_t fp = p.b.reg("r6");
    EXPECT_EQ(p.output("type {t}"), (std::vector<std::string>{"int at ye:0x" + hex(fp - 2) + " (r6[=0x" + hex(fp) + "]-0x2)"}));
    EXPECT_EQ(p.output("type {gi}"), (std::vector<std::string>{"int at yi:0x100"}));
    p.b.run("up");
    EXPECT_EQ(p.output("type {k}"), (std::vector<std::string>{"int in register r1"}));
    uint32_t gfp = cdb_selected_frame()->frame_pointer;
    EXPECT_EQ(p.output("type {lvl}"), (std::vector<std::string>{"int at ye:0x" + hex(gfp - 2) + " (r6[=0x" + hex(gfp) + "]-0x2)"}));
}

TEST_P(Frames, OneFrameInMainAndNoneOutsideFunctions) {
    program p(GetParam());
    if (p.b.skipped) GTEST_SKIP() << "door not built";
    EXPECT_EQ(p.output("where"), (std::vector<std::string>{"==> #0  p:0x" + hex(p.at["start"]) + " in ??? ()"}));
    p.run_to("main.call_g");
    EXPECT_EQ(p.output("where"), (std::vector<std::string>{"==> #0  p:0x" + hex(p.at["main.call_g"]) + " in main ()"}));
    // A run drops the frames; the next command unwinds afresh.
    p.run_to("f.loop");
    EXPECT_EQ(p.output("where").size(), 3u);
    p.b.run("up");
    ASSERT_TRUE(p.b.run("step"));
    p.b.poll();
    EXPECT_EQ(cdb_first_frame(), nullptr);
    EXPECT_EQ(p.output("frame").at(0).substr(0, 8), "==> #0  ");
}

TEST_P(Frames, TheRecursionUnwindsToMain) {
    cdb_frames::options o;
    o.depth = 40;
    program p(GetParam(), o);
    if (p.b.skipped) GTEST_SKIP() << "door not built";
    p.run_to("rec.zero");
    std::vector<std::string> w = p.output("where");
    ASSERT_EQ(w.size(), 42u);
    EXPECT_EQ(w[0], "==> #0  p:0x" + hex(p.at["rec.zero"]) + " in rec (n=0)");
    EXPECT_EQ(w[1], "    #1  p:0x" + hex(p.at["rec.after"]) + " in rec (n=1)");
    EXPECT_EQ(w[40], "    #40 p:0x" + hex(p.at["rec.after"]) + " in rec (n=40)");
    EXPECT_EQ(w[41], "    #41 p:0x" + hex(p.at["main.after_rec"]) + " in main ()");
}

// Ctrl-C at the More stop ends a long listing there: the page shown is the
// last one, whatever command prints it.
TEST(FramesFixture, CtrlCAtMoreEndsEveryLongListing) {
    cdb_frames::options o;
    o.depth = 40;
    program p(DOOR_DIRECT, o);
    p.run_to("rec.zero");
    for (int k = 0; k < 30; ++k) {
        ASSERT_TRUE(p.b.run("break al p:$" + hex(p.at["rec.zero"] + 0x100 + k))) << p.b.last_error();
        ASSERT_TRUE(p.b.run("watch {gi}")) << p.b.last_error();
    }
    ASSERT_TRUE(p.b.run("more"));
    p.b.fe->set_session_rows(10);
    // "where 20": $20 frames, counts being read in the input radix
    for (const char *line : {"where", "where 20", "where -20", "break", "watch"}) {
        device_table[0]->abort = 0;
        user_break_request = 0;
        more_count = 0;
        const int stops = p.b.fe->more_stops;
        const long lines = sess_lines_appended;
        p.b.fe->keys = {3};
        ASSERT_TRUE(p.b.run(line)) << line << ": " << p.b.last_error();
        EXPECT_EQ(p.b.fe->more_stops - stops, 1) << line;
        EXPECT_TRUE(p.b.fe->keys.empty()) << line;
        EXPECT_EQ(sess_lines_appended - lines, 10) << line << ": one page with the line itself, then nothing";
    }
    // Without a break the whole listing is shown, a page at a time.
    device_table[0]->abort = 0;
    more_count = 0;
    p.b.fe->keys = {' ', ' ', ' ', ' ', ' '};
    const long lines = sess_lines_appended;
    ASSERT_TRUE(p.b.run("where"));
    EXPECT_EQ(sess_lines_appended - lines, 43);
}

// A run to a return address arrives in the call level that made the call:
// the deeper levels of the recursion pass the same return address first.
// At a shallow recursion and at one far deeper than the hardware stack's
// levels, finish ends in the caller of the level it began in, next li on
// the next line of the same level, next over the call after the call.
TEST_P(Frames, RunsToAReturnAddressArriveInTheLevelThatCalled) {
    struct recursion { uint32_t depth, n; };
    const recursion recursions[] = {{5, 2}, {200, 5}, {200, 190}};
    struct command { const char *line, *stop; uint32_t level; };   // level 1: the caller's frame
    const command commands[] = {
        {"finish", "rec.after", 1}, {"next li", "rec.out", 0}, {"next 3 in", "rec.after", 0}};
    for (const recursion &r : recursions)
        for (const command &c : commands) {
            SCOPED_TRACE(std::string(c.line) + " at n=" + std::to_string(r.n) + " of " + std::to_string(r.depth));
            cdb_frames::options o;
            o.depth = r.depth;
            program p(GetParam(), o);
            if (p.b.skipped) GTEST_SKIP() << "door not built";
            ASSERT_TRUE(p.b.run("break al util.c@5 t({n == " + std::to_string(r.n) + "})")) << p.b.last_error();
            ASSERT_TRUE(p.b.run("go"));
            p.b.poll();
            ASSERT_TRUE(p.b.run("break off"));
            ASSERT_EQ(p.b.reg("pc"), p.at["rec.call"]);
            ASSERT_EQ(p.output("where 1").at(0), "==> #0  p:0x" + hex(p.at["rec.call"]) + " in rec (n=" +
                                                     std::to_string(r.n) + ")");
            ASSERT_TRUE(p.b.run(c.line)) << p.b.last_error();
            p.b.poll();
            EXPECT_EQ(cur_device_state->running, 0);
            EXPECT_EQ(p.b.reg("pc"), p.at[c.stop]);
            EXPECT_EQ(p.output("where 1").at(0), "==> #0  p:0x" + hex(p.at[c.stop]) + " in rec (n=" +
                                                     std::to_string(r.n + c.level) + ")");
        }
}

// A breakpoint on rec's epilogue, whose first instruction moves the frame
// pointer back: its C condition and its x action read the level the
// device stops in, whether the stop comes from the hardware breakpoint
// (the pc on the instruction) or from a software one's debug word (the pc
// after it).  The first pass (n == 0) finds only zeroes above its frame,
// so the later ones show a frame read one word off.
TEST_P(Frames, ConditionsOnAnEpilogueReadTheLevelStoppedIn) {
    const char *const kinds[] = {"break", "break al"};
    const int levels[] = {0, 1, 7};
    for (const char *kind : kinds)
        for (int n : levels) {
            SCOPED_TRACE(std::string(kind) + " at n=" + std::to_string(n));
            cdb_frames::options o;
            o.depth = 12;
            program p(GetParam(), o);
            if (p.b.skipped) GTEST_SKIP() << "door not built";
            const std::string level = std::to_string(n);
            ASSERT_TRUE(p.b.run(std::string(kind) + " p:$" + hex(p.at["rec.out"]) + " t({n == " + level +
                                "}) x evaluate {n * 10}"))
                << p.b.last_error();
            const size_t mark = p.b.fe->plain_lines().size();
            ASSERT_TRUE(p.b.run("go"));
            p.b.poll();
            EXPECT_EQ(cur_device_state->running, 0);
            ASSERT_EQ(p.b.reg("pc"), p.at["rec.out"]);
            std::vector<std::string> shown = p.lines_after(mark);
            EXPECT_NE(std::find(shown.begin(), shown.end(), "int: " + std::to_string(n * 10)), shown.end())
                << ::testing::PrintToString(shown);
            EXPECT_EQ(p.output("where 1").at(0), "==> #0  p:0x" + hex(p.at["rec.out"]) + " in rec (n=" + level + ")");
        }
}

// The server goes away while the stopped device's frames are being found:
// the first read that meets the loss names it, which drops every frame of
// the lost link, the walk's own among them.  The command ends with no
// frames built and the loss told once; the next says the link is down.
TEST(FramesFixture, AServerGoneWhileFramesAreFoundLeavesNone) {
    for (const char *line : {"where", "where 3", "up 3", "frame #3", "evaluate {n}"}) {
        SCOPED_TRACE(line);
        cdb_frames::options o;
        o.depth = 40;
        program p(DOOR_SERVER, o);
        if (p.b.skipped) GTEST_SKIP() << "vexlinkd not built";
        p.run_to("rec.zero");
        p.b.fe->errors.clear();
        p.b.server_gone();
        p.b.run(line);
        EXPECT_EQ(p.b.fe->errors, std::vector<std::string>{"Connection to the Vexlink closed"});
        EXPECT_EQ(cdb_first_frame(), nullptr);
        EXPECT_EQ(cdb_selected_frame(), nullptr);
        p.b.fe->errors.clear();
        p.b.run("where");
        EXPECT_EQ(p.b.fe->errors, std::vector<std::string>{"Link to the Vexlink is down"});
        EXPECT_EQ(cdb_first_frame(), nullptr);
    }
}

// A line step off the end of main returns into the start-up code, which has
// no lines: the step stops right after the return, and the start-up code
// ends the program with a debug instruction, main's result in a.
// Past main the start-up code halts at its debug instruction and jumps back
// to it: a finish there (no function returns) or a count of steps that
// runs the debug instruction ends at it, as a go does, instead of stepping
// round the loop for ever.
TEST_P(Frames, StepsThatRunTheProgramsDebugInstructionEndThere) {
    for (const char *line : {"finish", "next 5", "next 5 li", "next 5 in"}) {
        SCOPED_TRACE(line);
        cdb_frames::options o;
        o.depth = 3;
        program p(GetParam(), o);
        if (p.b.skipped) GTEST_SKIP() << "door not built";
        ASSERT_TRUE(p.b.run("go"));
        p.b.poll();
        ASSERT_EQ(p.b.reg("pc"), p.at["halt"] + 1);   // after the debug instruction
        ASSERT_TRUE(p.b.run(line)) << p.b.last_error();
        p.b.poll(20000);
        EXPECT_EQ(cur_device_state->running, 0);
        EXPECT_EQ(p.b.reg("pc"), p.at["halt"] + 1);
        EXPECT_EQ(p.b.fe->errors.back(), "Stopped at debug instruction in user program");
        EXPECT_EQ(p.b.reg("a1"), 23u);   // g(3) + rec(3)
    }
}

TEST_P(Frames, ALineStepOffMainStopsWhereMainReturned) {
    for (const char *line : {"next li", "step li", "view s\nnext"}) {
        SCOPED_TRACE(line);
        cdb_frames::options o;
        o.depth = 3;
        program p(GetParam(), o);
        if (p.b.skipped) GTEST_SKIP() << "door not built";
        p.run_to("main.return");
        for (std::string l = line; !l.empty();) {
            size_t end = l.find('\n');
            ASSERT_TRUE(p.b.run(l.substr(0, end))) << p.b.last_error();
            l = end == std::string::npos ? "" : l.substr(end + 1);
        }
        p.b.poll(20000);
        EXPECT_EQ(cur_device_state->running, 0);
        EXPECT_EQ(p.b.reg("pc"), p.at["halt"]);
        EXPECT_EQ(p.b.reg("a1"), 23u);   // g(3) + rec(3)
        ASSERT_TRUE(p.b.run("view"));   // back to the session
        ASSERT_TRUE(p.b.run("go"));
        p.b.poll();
        EXPECT_EQ(cur_device_state->running, 0);
        EXPECT_EQ(p.b.fe->errors.back(), "Stopped at debug instruction in user program");
    }
}

// Frames are built only for a stopped device, and a stop leaves none built
// before it: where with a count typed while the device runs is refused for
// the run (not for a count of frames), and after the stop (at the end of
// the program, forced, or a reset) the frames are those of the stop.
TEST_P(Frames, NoFramesOfARunningDeviceOutliveItsStop) {
    for (const char *stop : {"", "force b", "force r"}) {
        SCOPED_TRACE(*stop ? stop : "the program's end");
        cdb_frames::options o;
        o.depth = 3;
        program p(GetParam(), o);
        if (p.b.skipped) GTEST_SKIP() << "door not built";
        p.run_to("f.loop");
        ASSERT_TRUE(p.b.run("where 2"));
        ASSERT_TRUE(p.b.run("go"));
        EXPECT_EQ(cdb_first_frame(), nullptr);
        size_t errors = p.b.fe->errors.size();
        p.b.run("where 2");
        ASSERT_EQ(p.b.fe->errors.size(), errors + 1);
        EXPECT_EQ(p.b.fe->errors.back(), "Device is not in debug mode");
        EXPECT_EQ(cdb_first_frame(), nullptr);
        // Whatever frames stood before the stop (here one of f's loop), the
        // stop drops them.
        ASSERT_NE(cdb_frame_append(p.at["f.loop"], 0, 0), nullptr);
        EXPECT_EQ(cdb_build_backtrace(), 0);   // nor does a window build any
        if (*stop) {
            ASSERT_TRUE(p.b.run(stop));
        }
        p.b.poll();
        ASSERT_EQ(cur_device_state->running, 0);
        const uint32_t pc = p.b.reg("pc");
        if (!*stop) {
            EXPECT_EQ(pc, p.at["halt"] + 1);   // past the start-up code's debug instruction
        }
        const std::string top = p.output("where").at(0);
        EXPECT_EQ(top.substr(0, top.find(" in ")), "==> #0  p:0x" + hex(pc));
    }
}

// A stack overwritten with return addresses into g: the walk stops at the
// frame cap with a message, and changes nothing.
TEST_P(Frames, ADamagedStackStopsTheWalk) {
    program p(GetParam());
    if (p.b.skipped) GTEST_SKIP() << "door not built";
    p.run_to("f.loop");
    std::vector<uint32_t> fill(0x7ff, p.at["g.after"]);
    ASSERT_EQ(mem_write_block(current_device, 2, 0x200, int(fill.size() - 0x200), fill.data()), 1);
    uint32_t g_slot = cdb_frames_stack + 2;   // g's return address: above main's two locals
    uint32_t w[2] = {p.at["g.after"], 0};
    ASSERT_EQ(mem_write(current_device, 2, g_slot, w), 1);
    snapshot before = take(p.b);
    std::vector<std::string> lines = p.output("where");
    EXPECT_LE(lines.size(), 257u);
    EXPECT_GE(lines.size(), 3u);
    EXPECT_EQ(p.b.last_error().find("C error: "), 0u) << p.b.last_error(); 
    EXPECT_EQ(take(p.b), before);
}

// A recursion deeper than the walk's 256 frames: every where says, after
// the last frame it lists, that the list was cut, and the note follows the
// line's echo also when checking the count had to build the frames first.
TEST_P(Frames, AWhereCutAtTheFrameLimitSaysSoAfterItsFrames) {
    cdb_frames::options o;
    o.depth = 300;
    program p(GetParam(), o);
    if (p.b.skipped) GTEST_SKIP() << "door not built";
    p.run_to("rec.zero");
    const std::string note = "C error: backtrace stopped after 256 frames";
    struct row {
        const char *line;
        bool built;        // the frames are already there from the row before
        int first, count;  // the frames listed: numbers first, first -/+ 1, ...
    };
    const row rows[] = {
        {"where", false, 0, 256}, {"where", true, 0, 256},   {"where 3", false, 0, 3},
        {"where -2", false, 255, 2}, {"where -2", true, 255, 2},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.line) + (r.built ? " (frames built)" : " (no frames yet)"));
        if (!r.built) cdb_free_backtrace();
        ASSERT_EQ(cdb_first_frame() != nullptr, r.built);
        const long before = sess_lines_appended;
        ASSERT_TRUE(p.b.run(r.line)) << p.b.last_error();
        // The echo, the frames, the note; the session keeps the last lines.
        std::vector<std::string> expected = {r.line};
        for (int k = 0; k < r.count; ++k) {
            const int level = r.first == 0 ? k : r.first - k;
            char head[16];
            std::snprintf(head, sizeof head, "%s#%-2d", level == 0 ? "==> " : "    ", level);
            expected.push_back(head + (" p:0x" + hex(p.at[level == 0 ? "rec.zero" : "rec.after"])) + " in rec (n=" +
                               std::to_string(level) + ")");
        }
        expected.push_back(note);
        EXPECT_EQ(sess_lines_appended - before, long(expected.size()));
        const std::vector<std::string> kept = p.b.fe->plain_lines();
        const size_t shown = std::min(expected.size(), kept.size());
        EXPECT_EQ(std::vector<std::string>(kept.end() - long(shown), kept.end()),
                  std::vector<std::string>(expected.end() - long(shown), expected.end()));
    }
    // Refused counts are checked without a word from the walk.
    cdb_free_backtrace();
    const long before = sess_lines_appended;
    EXPECT_FALSE(p.b.run("where `257"));
    ASSERT_FALSE(p.b.fe->refusals.empty());
    EXPECT_EQ(p.b.fe->refusals.back().message, "There aren't 257 frames");
    const std::vector<std::string> kept = p.b.fe->plain_lines();
    for (long i = 0; i < std::min(sess_lines_appended - before, long(kept.size())); ++i)
        EXPECT_NE(kept[kept.size() - 1 - size_t(i)], note);
}

// The program is laid out as the C compiler lays it out: a function's
// prologue carries its opening line, and by the ".bf" address, where a
// breakpoint on the function and a line step into it stop, every argument
// is where its symbol says.
TEST_P(Frames, ArgumentsAreInPlaceWhereTheBodyBegins) {
    program p(GetParam());
    if (p.b.skipped) GTEST_SKIP() << "door not built";
    struct opening {
        const char *function;
        uint32_t line;
    } openings[] = {{"Fmain", 22}, {"Frec", 3}, {"Fg", 8}, {"Ff", 15}};
    for (const opening &o : openings) {
        for (uint32_t a = p.at[o.function]; a < p.at[std::string(o.function + 1) + ".body"]; ++a)
            EXPECT_EQ(coff_line_at(a, 0), o.line) << o.function << " p:0x" << hex(a);
    }
    p.run_to("main.call_g");
    auto frame0 = [&] {
        std::vector<std::string> w = p.output("where 1");
        return w.empty() ? std::string() : w[0];
    };
    ASSERT_TRUE(p.b.run("step li"));   // into g, to its body
    p.b.poll();
    EXPECT_EQ(p.b.reg("pc"), p.at["g.body"]);
    EXPECT_EQ(frame0(), "==> #0  p:0x" + hex(p.at["g.body"]) + " in g (lvl=3)");
    p.run_to("g.call");
    ASSERT_TRUE(p.b.run("step li"));   // over the line into f, to its body
    p.b.poll();
    EXPECT_EQ(p.b.reg("pc"), p.at["f.body"]);
    EXPECT_EQ(frame0(), "==> #0  p:0x" + hex(p.at["f.body"]) + " in f (a=6, b=2, c=3)");
    EXPECT_EQ(p.output("where").size(), 3u);
}

// At a function's entry label its prologue has not yet stored the
// arguments that came in a1 and b1, and their slots hold an earlier frame's
// words: they are read where the call put them, one the caller pushed from
// its slot, and the callers' frames are as they were.
TEST_P(Frames, AtAnEntryLabelArgumentsComeFromWhereTheCallPutThem) {
    cdb_frames::options o;
    o.depth = 5;
    program p(GetParam(), o);
    if (p.b.skipped) GTEST_SKIP() << "door not built";
    auto frame = [&](int level, const std::string &label, const std::string &rest) {
        return std::string(level ? "    " : "==> ") + "#" + std::to_string(level) + "  p:0x" + hex(p.at[label]) +
               " in " + rest;
    };
    p.run_to("Fg");   // g(3), from main
    EXPECT_EQ(p.output("where"), (std::vector<std::string>{frame(0, "Fg", "g (lvl=3)"),
                                                           frame(1, "main.after_g", "main ()")}));
    EXPECT_EQ(p.evaluate("{lvl}"), "int: 3");
    EXPECT_EQ(p.output("type {lvl}"),
              (std::vector<std::string>{"int in register a1 (the prologue has not stored it yet)"}));
    p.run_to("Ff");   // f(6, 2, 3), from g: c pushed by g
    EXPECT_EQ(p.output("where"), (std::vector<std::string>{frame(0, "Ff", "f (a=6, b=2, c=3)"),
                                                           frame(1, "g.after", "g (lvl=3)"),
                                                           frame(2, "main.after_g", "main ()")}));
    EXPECT_EQ(p.evaluate("{b}"), "int: 2");
    EXPECT_EQ(p.evaluate("{c}"), "int: 3");
    p.b.run("up");
    EXPECT_EQ(p.evaluate("{k}"), "int: 6");
    // rec(5), from main, through its prologue an instruction at a time: a
    // value given at the label is the one the prologue stores.
    p.run_to("Frec");
    EXPECT_EQ(p.evaluate("{n}"), "int: 5");
    EXPECT_EQ(p.evaluate("{n = 4}"), "int: 4");
    int steps = 0;
    for (uint32_t pc = p.at["Frec"];; ++steps) {
        std::vector<std::string> w = p.output("where");
        ASSERT_EQ(w.size(), 2u);
        EXPECT_EQ(w[0], "==> #0  p:0x" + hex(pc) + " in rec (n=4)");
        EXPECT_EQ(w[1], frame(1, "main.after_rec", "main ()"));
        EXPECT_EQ(p.evaluate("{n}"), "int: 4") << hex(pc);
        if (pc == p.at["rec.body"] || steps > 8) break;
        ASSERT_TRUE(p.b.run("step"));
        p.b.poll();
        pc = p.b.reg("pc");
    }
    EXPECT_EQ(steps, int(p.at["rec.body"] - p.at["Frec"]));
    p.run_to("Frec");   // rec(3), from rec(4)
    EXPECT_EQ(p.output("where"), (std::vector<std::string>{frame(0, "Frec", "rec (n=3)"),
                                                           frame(1, "rec.after", "rec (n=4)"),
                                                           frame(2, "main.after_rec", "main ()")}));
}

// A block whose symbols open at the function's first word puts its locals
// in scope at the entry label, where the prologue has not made their slots
// yet: they are refused there, not read from an earlier frame's words, and
// read from their slots once the body begins.
TEST(FramesFixture, ALocalAtAnEntryLabelIsNotYetInTheFrame) {
    door_board b(DOOR_DIRECT);
    cdb_frames::layout at;
    std::string description = cdb_frames::description({}, &at);
    const std::string block = "sym .bb 100 0x" + hex(at["f.body"]) + " ";
    ASSERT_NE(description.find(block), std::string::npos);
    description.replace(description.find(block), block.size(), "sym .bb 100 0x" + hex(at["Ff"]) + " ");
    const std::string dir = fixture::temp_dir("centry");
    const std::string cld = fixture::make_cld(dir, "prog", description);
    ASSERT_TRUE(b.run("load " + cld)) << b.last_error();
    auto stop_at = [&](const char *label) {
        ASSERT_TRUE(b.run("break off"));
        ASSERT_TRUE(b.run("break p:$" + hex(at[label])));
        ASSERT_TRUE(b.run("go"));
        b.poll();
        ASSERT_EQ(b.reg("pc"), at[label]);
    };
    stop_at("Ff");
    for (const char *text : {"{t}", "{j = 1}"}) {
        size_t errors = b.fe->errors.size();
        EXPECT_TRUE(b.run(std::string("evaluate ") + text)) << b.last_error();
        ASSERT_EQ(b.fe->errors.size(), errors + 1) << text;
        EXPECT_EQ(b.fe->errors.back(),
                  "C error: not yet in the frame: f's prologue has not run (its body starts at p:0x" + hex(at["f.body"]) + ")");
    }
    stop_at("f.loop");
    size_t errors = b.fe->errors.size();
    ASSERT_TRUE(b.run("evaluate {t}"));
    EXPECT_EQ(b.fe->errors.size(), errors) << b.last_error();
    std::filesystem::remove_all(dir);
}

// A finish right after a target call is the user's own: it shows its stop
// as a finish without the call before it does.
TEST_P(Frames, AFinishAfterATargetCallShowsItsStop) {
    auto finish_lines = [](board_door door, const char *before) {
        program p(door);
        std::vector<std::string> out;
        if (p.b.skipped) return out;
        p.run_to("f.loop");
        if (*before) {
            EXPECT_TRUE(p.b.run(std::string("evaluate ") + before)) << p.b.last_error();
            p.b.poll();
            EXPECT_FALSE(cdb_call_running(current_device));
        }
        size_t mark = p.b.fe->plain_lines().size();
        EXPECT_TRUE(p.b.run("finish")) << p.b.last_error();
        p.b.poll();
        EXPECT_EQ(p.b.reg("pc"), p.at["g.after"]);
        out = p.lines_after(mark);
        return out;
    };
    std::vector<std::string> plain = finish_lines(GetParam(), "");
    if (plain.empty()) GTEST_SKIP() << "door not built";
    ASSERT_GT(plain.size(), 1u);   // the line and the stop's location
    EXPECT_EQ(finish_lines(GetParam(), "{add3(1,2,3)}"), plain);
}

// A call whose argument count differs from the function's parameters would
// run on whatever the missing arguments' registers and stack slots hold: it
// is refused when the expression is checked, and nothing runs.
TEST(FramesFixture, CallsWithAnotherNumberOfArgumentsAreRefused) {
    program p(DOOR_DIRECT);
    p.run_to("f.loop");
    const snapshot before = take(p.b);
    struct row {
        const char *text, *refusal;
    } rows[] = {
        {"{add3(1,2)}", "Too few arguments in function call"},
        {"{add3(1,2,3,4)}", "Too many arguments in function call"},
        {"{fone(1)}", "Too many arguments in function call"},
        {"{vset()}", "Too few arguments in function call"},
        {"{gi + mkpt(1).x}", "Too few arguments in function call"},
        // the same function written through * and &, however nested
        {"{(*add3)(1,2)}", "Too few arguments in function call"},
        {"{(&add3)(1,2,3,4)}", "Too many arguments in function call"},
        {"{((add3))(1)}", "Too few arguments in function call"},
        {"{(**add3)(1,2,3,4)}", "Too many arguments in function call"},
        {"{(*&add3)(1,2)}", "Too few arguments in function call"},
        {"{(&*add3)()}", "Too few arguments in function call"},
        {"{(*(&(add3)))(1,2,3,4,5)}", "Too many arguments in function call"},
    };
    for (const row &r : rows) {
        EXPECT_EQ(p.evaluate(r.text), std::string("refused: ") + r.refusal) << r.text;
        EXPECT_FALSE(cdb_call_running(current_device)) << r.text;
        EXPECT_EQ(take(p.b), before) << r.text;
    }
    EXPECT_EQ(p.evaluate("{gi}"), "int: 42");
    // the right count still runs, whichever way the function is written
    for (const char *text : {"{(*add3)(1,2,3)}", "{(&add3)(1,2,3)}", "{(**&add3)(1,2,3)}"}) {
        ASSERT_TRUE(p.b.run(std::string("evaluate ") + text)) << text;
        ASSERT_TRUE(cdb_call_running(current_device)) << text;
        p.b.poll();
        EXPECT_EQ(p.b.fe->plain_lines().back(), "int: 6") << text;
        EXPECT_EQ(take(p.b), before) << text;
    }
}

// Calls of the program's functions from a stop three frames deep: arguments
// in registers and on the stack, results of every kind, and the program
// left exactly as it was, also with an outer frame selected.
TEST_P(Frames, TargetCallsLeaveTheProgramAsItWas) {
    program p(GetParam());
    if (p.b.skipped) GTEST_SKIP() << "door not built";
    p.run_to("f.loop");
    const snapshot before = take(p.b);
    expect_calls(p, {
        {"{add3(1,2,3)}", "int: 6"},                  // the third argument on the stack
        {"{mkpt(4,5)}", "struct point: {x=4, y=5}"},  // a struct result in the r7 area
        {"{lret(2)}", "long: 33554432"},
        {"{fone()}", "float: 1.000000000000000e+00"},
        {"{add3(gi,1,1) + add3(1,1,1)}", "int: 47"},  // two calls in one expression
    });
    // With g's frame selected the call still runs on the live registers and
    // the frames are still there afterwards.
    ASSERT_TRUE(p.b.run("up"));
    EXPECT_EQ(p.call("{add3(lvl,k,1)}"), "int: 10");   // g's lvl and register k
    EXPECT_EQ(take(p.b), before);
    EXPECT_EQ(p.output("where").size(), 3u);
    // A call's own effects stay: vset writes the global.
    EXPECT_EQ(p.call("{vset(9)}"), "void: ");
    EXPECT_EQ(p.evaluate("{gi}"), "int: 9");
    // finish then takes f back into g with its result in a1.
    ASSERT_TRUE(p.b.run("frame #0"));
    ASSERT_TRUE(p.b.run("finish"));
    p.b.poll();
    EXPECT_EQ(p.b.reg("pc"), p.at["g.after"]);
    EXPECT_EQ(p.b.reg("a1"), 14u);
}

// A call drops the frames while it runs; the rest of the expression, the
// frame's line and the watches still read the frame the user selected, in
// a recursion (where every level has an n) and in a caller with another
// layout (g's lvl and register k).
TEST_P(Frames, ACallKeepsTheSelectedFrame) {
    cdb_frames::options o;
    o.depth = 6;
    {
        program p(GetParam(), o);
        if (p.b.skipped) GTEST_SKIP() << "door not built";
        p.run_to("rec.zero");
        const std::string frame2 = "==> #2  p:0x" + hex(p.at["rec.after"]) + " in rec (n=";
        ASSERT_TRUE(p.b.run("up 2"));
        ASSERT_TRUE(p.b.run("watch {n}"));
        const snapshot before = take(p.b);
        struct row {
            const char *text, *printed, *n;   // n: frame #2's n afterwards
        } rows[] = {
            {"{twice(1) + n}", "int: 4", "2"},   // n read after the call
            {"{n + twice(1)}", "int: 4", "2"},   // so is a left operand: operands are read last
            {"{twice(n) + n}", "int: 6", "2"},   // n as the argument and after the call
            {"{twice(1) + twice(n) + n}", "int: 8", "2"},   // two calls, then n
            {"{n = twice(n) + twice(1)}", "int: 6", "6"},   // the frame's line shows the new n
            {"{n = twice(1)}", "int: 2", "2"},
        };
        for (const row &r : rows) {
            SCOPED_TRACE(r.text);
            EXPECT_EQ(p.call(r.text), r.printed);
            EXPECT_EQ(p.output("frame"), std::vector<std::string>{frame2 + r.n + ")"});
            std::vector<std::string> w = p.output("watch");
            ASSERT_EQ(w.size(), 1u);
            EXPECT_EQ(w[0].substr(w[0].size() - 2), std::string(" ") + r.n);
        }
        EXPECT_EQ(take(p.b), before);
        EXPECT_EQ(p.evaluate("{n}"), "int: 2");
        ASSERT_TRUE(p.b.run("watch off"));
    }
    program q(GetParam());
    q.run_to("f.loop");
    ASSERT_TRUE(q.b.run("up"));
    EXPECT_EQ(q.call("{add3(lvl, k, 1) + lvl + k}"), "int: 19");   // (3 + 6 + 1) + 3 + 6
    EXPECT_EQ(q.output("frame"), std::vector<std::string>{"==> #1  p:0x" + hex(q.at["g.after"]) + " in g (lvl=3)"});
}

// A structure result lies above r6 until the expression is done: a later
// call of the same expression builds its frame past it, so the result reads
// what the function returned whichever calls follow.
TEST_P(Frames, StructureResultsOutliveTheCallsAfterThem) {
    program p(GetParam());
    if (p.b.skipped) GTEST_SKIP() << "door not built";
    p.run_to("f.loop");
    expect_calls(p, {
        {"{mkpt(3,4).y + mkpt(5,6).x}", "int: 9"},
        {"{mkpt(1,2).x + mkpt(3,4).y + add3(1,1,1)}", "int: 8"},
        {"{add3(mkpt(1,2).y, mkpt(3,4).x, mkpt(5,6).y)}", "int: 11"},   // results as arguments
        {"{add3(1, 1, mkpt(7,8).x)}", "int: 9"},
        {"{mkpt(7,8)}", "struct point: {x=7, y=8}"},
    });
}

// A named function's arguments go in its parameters' formats, as its own
// callers pass them: a floating or long argument of an int parameter is
// converted, not handed over as words the function would misread.
TEST_P(Frames, ArgumentsTakeTheParametersFormats) {
    program p(GetParam());
    if (p.b.skipped) GTEST_SKIP() << "door not built";
    p.run_to("f.loop");
    expect_calls(p, {
        {"{twice(2.7)}", "int: 4"},                   // in a register
        {"{add3(1, 2, 3.5)}", "int: 6"},              // on the stack
        {"{add3(1.9, -2.5, 3)}", "int: 2"},           // truncated toward zero
        {"{add3(1, 2, lret(1))}", "int: 3"},          // a long's low word: 0x1000000 as an int is 0
        {"{twice(lret(1) + 5)}", "int: 10"},
        {"{lret(2.5)}", "long: 33554432"},
        {"{add3(gi, 1, 1)}", "int: 44"},              // an int stays as it is
    });
}

// The variant without the start-up routine: target calls are refused when
// the expression is checked, before anything runs.
TEST(FramesFixture, WithoutDummyCallCallsAreRefused) {
    cdb_frames::options o;
    o.dummy_call = false;
    program p(DOOR_DIRECT, o);
    EXPECT_EQ(p.at["dummy_call"], 0xffffffu);
    p.run_to("main.call_g");
    uint32_t pc = p.b.reg("pc");
    EXPECT_EQ(p.evaluate("{add3(1,2,3)}"), "refused: Command-line function calls aren't supported in your crt0 file");
    EXPECT_EQ(p.b.reg("pc"), pc);
}

// A type expression is only looked at: one that calls a function is
// refused before anything runs, and the program stays as it was (vset would
// write gi).
TEST(FramesFixture, TypeRefusesFunctionCalls) {
    program p(DOOR_DIRECT);
    p.run_to("f.loop");
    const snapshot before = take(p.b);
    for (const char *text : {"{vset(7)}", "{add3(1,2,3)}", "{gi + add3(gi,1,1)}", "{mkpt(1,2).x}"}) {
        ASSERT_FALSE(p.b.run(std::string("type ") + text)) << text;
        EXPECT_EQ(p.b.fe->refusals.back().message, "Type expressions cannot contain function calls") << text;
        EXPECT_FALSE(cdb_call_running(current_device)) << text;
        EXPECT_EQ(take(p.b), before) << text;
    }
    EXPECT_EQ(p.evaluate("{gi}"), "int: 42");
    EXPECT_EQ(p.output("type {gi}"), (std::vector<std::string>{"int at yi:0x100"}));
}

// A breakpoint's x action may read the program but not run it: a target call
// in its command is refused when the action runs (the command is kept as
// text until then), and the stop goes on as for any x action.  The debug
// word comes out with break off and the program computes its result as if
// the breakpoint had only halted it.
TEST(FramesFixture, ACallInABreakpointActionIsRefusedAndTheProgramKeptWhole) {
    cdb_frames::options o;
    o.depth = 3;
    program p(DOOR_DIRECT, o);
    const uint32_t at = p.at["f.loop"], word = p.b.word(at);
    ASSERT_TRUE(p.b.run("break al p:$" + hex(at) + " x evaluate {add3(1,2,3)}")) << p.b.last_error();
    for (int hit = 1; hit <= 2; ++hit) {   // the loop passes the breakpoint twice
        SCOPED_TRACE(hit);
        size_t errors = p.b.fe->errors.size();
        ASSERT_TRUE(p.b.run("go"));
        p.b.poll();
        EXPECT_EQ(cur_device_state->running, 0);
        EXPECT_FALSE(cdb_call_running(current_device));
        ASSERT_EQ(p.b.fe->errors.size(), errors + 1);
        EXPECT_EQ(p.b.fe->errors.back(), "Breakpoint expressions cannot contain function calls");
        EXPECT_EQ(p.b.reg("pc"), at);
        EXPECT_EQ(p.output("where 1"), (std::vector<std::string>{"==> #0  p:0x" + hex(at) + " in f (a=6, b=2, c=3)"}));
        EXPECT_EQ(p.b.word(at), word);   // nothing planted between runs
        EXPECT_EQ(p.evaluate("{j}"), "int: " + std::to_string(hit - 1));
    }
    ASSERT_TRUE(p.b.run("break off"));
    EXPECT_EQ(p.b.word(at), word);
    ASSERT_TRUE(p.b.run("break al p:$" + hex(p.at["halt"])));
    ASSERT_TRUE(p.b.run("go"));
    p.b.poll();
    EXPECT_EQ(p.b.reg("pc"), p.at["halt"]);
    EXPECT_EQ(p.b.reg("a1"), 23u);   // g(3) + rec(3)
    EXPECT_EQ(p.evaluate("{gi}"), "int: 42");
}

// The unwinder moves "sp" and reads "ssh" at each level: the reads must not
// pop, and after an sp write ssh must show that level, on every door.
TEST_P(Frames, HardwareStackLevelsReadThroughSpWrites) {
    program p(GetParam());
    if (p.b.skipped) GTEST_SKIP() << "door not built";
    p.run_to("f.loop");
    ASSERT_EQ(p.b.reg("sp"), 4u);   // main's return, g's return, the loop's two entries
    const uint32_t expected[] = {0, p.at["halt"], p.at["g.after"], 0, p.at["f.loop"]};
    for (uint32_t level : {4u, 2u, 1u, 4u}) {
        ASSERT_EQ(run_reg_write(current_device, "sp", level), 1);
        if (level != 3) {
            EXPECT_EQ(p.b.reg("ssh"), expected[level]) << level;
        }
        EXPECT_EQ(p.b.reg("ssh"), p.b.reg("ssh"));
    }
    ASSERT_EQ(dev_read_registers(current_device), 1);
    EXPECT_EQ(p.b.reg("sp"), 4u);
    EXPECT_EQ(p.b.reg("ssh"), p.at["f.loop"]);
    ASSERT_EQ(dev_read_registers(current_device), 1);
    EXPECT_EQ(p.b.reg("sp"), 4u);   // reading ssh did not pop
}

// The scanner's assumptions against the core's execution: at every
// instruction of the whole program, r6 less the scanned depth is the r6 the
// running function was entered with.
TEST(FrameScanOnTheCore, DepthMatchesR6AtEveryInstruction) {
    cdb_frames::options o;
    o.depth = 3;
    program p(DOOR_DIRECT, o);
    sim_board *board = sim_card_board();
    ASSERT_NE(board, nullptr);
    const frame_tables *t = cdb_frame_tables();
    ASSERT_NE(t, nullptr);
    sim_core *c = sim_board_core(board, 0, 0, 0);
    sim_core_set_pc(c, p.at["start"]);
    std::vector<uint32_t> starts;
    for (const char *f : {"Fadd3", "Fmkpt", "Flret", "Ffone", "Fvset", "Fmain", "Frec", "Fg", "Ff"}) starts.push_back(p.at[f]);
    std::vector<uint32_t> entries;   // r6 at the entry of each active function
    int checked = 0;
    for (int step = 0; step < 5000 && sim_core_pc(c) != p.at["halt"]; ++step) {
        uint32_t pc = sim_core_pc(c), r6 = 0;
        sim_core_reg_read(c, SIM_R_R0 + 6, 0, &r6);
        if (std::find(starts.begin(), starts.end(), pc) != starts.end()) entries.push_back(r6);
        if (!entries.empty()) {
            EXPECT_EQ(frame_entry_sp(*t, pc, r6), entries.back()) << "pc " << hex(pc);
            ++checked;
        }
        bool returns = sim_core_mem_read(c, SIM_SPACE_P, pc) == 0x00000c;
        sim_core_step(c, 1);
        sim_core_run(c, 10);
        ASSERT_EQ(sim_core_mode(c), SIM_MODE_DEBUG) << "pc " << hex(pc);
        if (returns && !entries.empty()) entries.pop_back();
    }
    EXPECT_EQ(sim_core_pc(c), p.at["halt"]);
    EXPECT_GT(checked, 150);
    uint32_t a1 = 0;
    sim_core_reg_read(c, SIM_R_A1, 0, &a1);
    EXPECT_EQ(a1, 23u);   // main's result: g(3) + rec(3)
}

INSTANTIATE_TEST_SUITE_P(Doors, Frames, ::testing::Values(DOOR_DIRECT, DOOR_LIBRARY, DOOR_SERVER),
                         [](const ::testing::TestParamInfo<board_door> &i) { return std::string(board_door_name(i.param)); });

}  // namespace
