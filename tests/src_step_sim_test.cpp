// Source-level stepping on the simulated board: next, until and finish over
// a hand-assembled program with a line table, and line steps into the
// functions of the two-file C program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/run/run_prep.h"
#include "engine/run/run_service.h"
#include "engine/run/src_step.h"
#include "fixtures/cdb_fixture.h"
#include "support/door_board.h"
#include "target/device.h"

namespace {

constexpr uint32_t ADD = 0x200040;   // add x0,a
constexpr uint32_t RTS = 0x00000c;
constexpr uint32_t jsr(uint32_t a) { return 0x0d0000 | a; }
constexpr uint32_t jmp(uint32_t a) { return 0x0c0000 | a; }

// p:$100 main, p:$120 sub1 (calls sub2), p:$130 sub2; lines 10-16, 20-23,
// 30-31.  p:$140 is a loop in a section without line records.
//   100 add      ; 10         120 add      ; 20        130 add  ; 30
//   101 add      ; 11         121 jsr $130 ; 21        131 add
//   102 jsr $120 ;            122 add      ; 22        132 rts  ; 31
//   103 add      ; 12         123 rts      ; 23
//   104 jsr $130 ; 13                               140 add / 141 add / 142 jmp $140
//   105 add      ; 14
//   106 add      ; 15
//   107 jmp $107 ; 16
std::string program() {
    auto hex = [](uint32_t w) {
        char b[16];
        std::snprintf(b, sizeof b, " 0x%06x", w);
        return std::string(b);
    };
    std::string code = "data";
    const std::vector<uint32_t> words = {ADD, ADD, jsr(0x120), ADD, jsr(0x130), ADD, ADD, jmp(0x107)};
    for (uint32_t w : words) code += hex(w);
    std::string pad = "data";
    for (int i = 8; i < 0x20; ++i) pad += hex(0);
    std::string sub1 = "data" + hex(ADD) + hex(jsr(0x130)) + hex(ADD) + hex(RTS);
    for (int i = 4; i < 0x10; ++i) sub1 += hex(0);
    std::string sub2 = "data" + hex(ADD) + hex(ADD) + hex(RTS);
    return "optional 0 0 8 3 0 0x100 0 0x100 0 0 2 0x47 0 2 2\n"
           "section .txt 0 0\n"
           "data 0x0c0100 0\n"
           "section .dat 2 0\n"
           "section .txt 0 0x100\n" +
           code + "\n" + pad + "\n" + sub1 + "\n" + sub2 +
           "\n"
           "section .txt 0 0x140\n"
           "data" + hex(ADD) + hex(ADD) + hex(jmp(0x140)) +
           "\n"
           "line 3 0x100 0 10\nline 3 0x101 0 11\nline 3 0x103 0 12\nline 3 0x104 0 13\n"
           "line 3 0x105 0 14\nline 3 0x106 0 15\nline 3 0x107 0 16\n"
           "line 3 0x120 0 20\nline 3 0x121 0 21\nline 3 0x122 0 22\nline 3 0x123 0 23\n"
           "line 3 0x130 0 30\nline 3 0x132 0 31\n"
           "sym .file 103 0 0 -2 0\n"
           "fileaux steps.asm 1\n"
           "sym .scn 202 0 0 3 0\n"
           "sym .scn 202 0 0 4 0\n";
}

class Steps : public ::testing::TestWithParam<board_door> {
protected:
    void SetUp() override {
        b = std::make_unique<door_board>(GetParam());
        if (b->skipped) GTEST_SKIP() << "door not built";
        ASSERT_TRUE(b->load(program())) << b->last_error();
        b->set("pc", 0x100);
        b->set("sp", 0);
    }
    void TearDown() override { b.reset(); }
    // Runs line and polls the stop; the pc where it ended.
    uint32_t go(const std::string &line) {
        EXPECT_TRUE(b->run(line)) << line << ": " << b->last_error();
        b->poll();
        EXPECT_EQ(cur_device_state->running, 0) << line;
        return b->reg("pc");
    }
    std::unique_ptr<door_board> b;
};

// next over a call: one go to the temporary breakpoint, not a step per
// instruction of the call; a breakpoint inside the call does not act.
TEST_P(Steps, NextRunsOverACallAtFullSpeed) {
    b->set("pc", 0x102);
    ASSERT_TRUE(b->run("b al p:$131"));
    const long stops = run_stops_found;
    EXPECT_EQ(go("next in"), 0x103u);
    EXPECT_EQ(run_stops_found - stops, 1);
    EXPECT_EQ(b->reg("sp"), 0u);
    EXPECT_EQ(b->word(0x131), ADD);   // the breakpoint was never planted
    EXPECT_EQ(run_planted_count(), 0);
    EXPECT_TRUE(b->fe->errors.empty()) << b->last_error();
    // next 3 in: add, jsr (over), add
    b->set("pc", 0x103);
    EXPECT_EQ(go("next 3 in"), 0x106u);
}

TEST_P(Steps, NextByLinesStepsOverCalls) {
    // 10 -> 11 (add, then the call inside the line runs over) -> 12 -> 13
    EXPECT_EQ(go("next 3 li"), 0x104u);
    EXPECT_EQ(go("next li"), 0x105u);   // line 13 is one call
    EXPECT_EQ(b->reg("sp"), 0u);
    EXPECT_EQ(run_planted_count(), 0);
}

TEST_P(Steps, FinishRunsOverANestedCallAndStopsAfterTheReturn) {
    b->set("pc", 0x102);
    EXPECT_EQ(go("step 1 in"), 0x120u);
    EXPECT_EQ(b->reg("sp"), 1u);
    EXPECT_EQ(go("finish"), 0x103u);
    EXPECT_EQ(b->reg("sp"), 0u);
    EXPECT_TRUE(b->fe->errors.empty()) << b->last_error();
}

TEST_P(Steps, UntilStopsAtTheFirstExecution) {
    b->set("pc", 0x140);
    const long stops = run_stops_found;
    EXPECT_EQ(go("until p:$142"), 0x142u);
    EXPECT_EQ(run_stops_found - stops, 1);
    b->set("pc", 0x100);
    EXPECT_EQ(go("until @14"), 0x105u);
    EXPECT_EQ(run_planted_count(), 0);
}

// A call whose routine runs a hardware loop (its own entries on the
// hardware stack) is run over in one go as well.
TEST_P(Steps, NextOverALoopingCall) {
    for (const char *l : {"asm p:0 jsr $10", "asm p:1 nop", "asm p:2 debug", "asm p:$10 move #500,x0",
                          "asm p:$12 do x0,$16", "asm p:$14 nop", "asm p:$15 nop", "asm p:$16 rts"})
        ASSERT_TRUE(b->run(l)) << l << ": " << b->last_error();
    b->set("pc", 0);
    const long stops = run_stops_found;
    EXPECT_EQ(go("next in"), 1u);
    EXPECT_EQ(run_stops_found - stops, 1);
    EXPECT_EQ(b->reg("sp"), 0u);
    ASSERT_TRUE(b->run("b al p:1"));
    b->set("pc", 0);
    EXPECT_EQ(go("go"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Doors, Steps, ::testing::Values(DOOR_DIRECT, DOOR_LIBRARY, DOOR_SERVER),
                         [](const ::testing::TestParamInfo<board_door> &i) { return board_door_name(i.param); });

class StepsHere : public Steps {};

// Without line information stepping by lines is stepping by instructions.
TEST_P(StepsHere, NoLinesMeansInstructions) {
    b->set("pc", 0x140);
    EXPECT_EQ(go("step 2 li"), 0x142u);
    EXPECT_EQ(go("next li"), 0x140u);
    EXPECT_EQ(go("next 2"), 0x142u);
}

// trace by lines shows every line with its count.
TEST_P(StepsHere, TraceByLinesCountsDown) {
    // 10 -> 11; 11's call enters sub1 at 20; -> 21
    EXPECT_EQ(go("trace 3 li"), 0x121u);
    std::vector<std::string> counts;
    for (const std::string &l : b->fe->plain_lines())
        if (l.rfind("Trace Count = ", 0) == 0) counts.push_back(l);
    EXPECT_EQ(counts, (std::vector<std::string>{"Trace Count = 2; dev:0", "Trace Count = 1; dev:0",
                                                "Trace Count = 0; dev:0"}));
}

// While the source view is on, step and trace without li or in step source
// lines (as kmrgui's F11 does with its Source window open), and their help
// says so.
TEST_P(StepsHere, TheSourceViewMakesStepAndTraceStepLines) {
    for (const char *command : {"step", "trace"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> before = b->fe->plain_lines();
        ASSERT_TRUE(b->run(std::string("help ") + command));
        std::string help;
        for (const std::string &l : b->fe->last_lines(b->fe->plain_lines().size() - before.size())) help += l + " ";
        EXPECT_NE(help.find("(view s, or kmrgui's Source window)"), std::string::npos)
            << help;
        ASSERT_TRUE(b->run("view s"));
        b->set("pc", 0x101);
        EXPECT_EQ(go(command), 0x120u) << "line 11's call enters sub1";
        b->set("pc", 0x101);
        EXPECT_EQ(go(std::string(command) + " in"), 0x102u);
        ASSERT_TRUE(b->run("view"));
        b->set("pc", 0x101);
        EXPECT_EQ(go(command), 0x102u) << "without the source view: one instruction";
    }
}

// An until that another service interrupts goes on to its address at full
// speed: the restart plants the temporary breakpoint instead of stepping.
TEST_P(StepsHere, UntilRestartsWithTheTemporaryBreakpoint) {
    device_state *st = cur_device_state;
    st->run_kind = RUN_UNTIL;
    st->run_to_address = 0x106;
    st->run_to_space = 0;
    ASSERT_EQ(run_restart(current_device), 1);
    EXPECT_EQ(run_is_planted(0x106), 1);
    b->poll();
    EXPECT_EQ(b->reg("pc"), 0x106u);
    EXPECT_EQ(run_planted_count(), 0);
}

// Refusals: a step command on a running device, an unreadable pc.
TEST_P(StepsHere, Refusals) {
    EXPECT_FALSE(b->run("until"));
    EXPECT_FALSE(b->run("finish 3"));
    EXPECT_FALSE(b->run("next 0"));
    EXPECT_FALSE(b->run("until p:$106 x"));
    b->set("pc", 0x107);
    ASSERT_TRUE(b->run("go"));
    b->run("next");
    EXPECT_EQ(b->last_error(), "Device is not in debug mode");
    EXPECT_EQ(cur_device_state->run_kind, RUN_GO);
    ASSERT_TRUE(b->run("force b"));
}

INSTANTIATE_TEST_SUITE_P(Direct, StepsHere, ::testing::Values(DOOR_DIRECT),
                         [](const ::testing::TestParamInfo<board_door> &i) { return board_door_name(i.param); });

// The C program: line steps into g, next over it, finish out of it.
class CSteps : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(b.load(cdb_fixture::description())) << b.last_error();
        ASSERT_TRUE(b.run("b al p:$107"));
        ASSERT_TRUE(b.run("go"));
        b.poll();
        ASSERT_EQ(b.reg("pc"), uint32_t(cdb_fixture::MAIN_CALL));
        ASSERT_TRUE(b.run("b off"));
    }
    uint32_t go(const std::string &line) {
        EXPECT_TRUE(b.run(line)) << line << ": " << b.last_error();
        b.poll();
        EXPECT_EQ(cur_device_state->running, 0) << line;
        return b.reg("pc");
    }
    door_board b;
};

TEST_F(CSteps, StepByLinesEntersTheCalleeAtItsBody) {
    EXPECT_EQ(go("step li"), uint32_t(cdb_fixture::G_BODY));
    EXPECT_EQ(go("step li"), uint32_t(cdb_fixture::G_OUTER));
}

TEST_F(CSteps, NextLeavesTheCallToRun) {
    ASSERT_TRUE(b.run("b al p:$18b"));   // inside g: does not act during next
    const uint32_t r6 = b.reg("r6");
    EXPECT_EQ(go("next li"), 0x10fu);       // line 20
    EXPECT_EQ(b.reg("r6"), r6);
    EXPECT_TRUE(b.fe->errors.empty()) << b.last_error();
    // g(3): t = 5 + 9 + 6 = 20, returned in a1 and stored in total.
    EXPECT_EQ(b.reg("a1"), 20u);
}

TEST_F(CSteps, FinishReturnsToTheCaller) {
    EXPECT_EQ(go("step li"), uint32_t(cdb_fixture::G_BODY));
    EXPECT_EQ(go("finish"), 0x10au);
    EXPECT_EQ(b.reg("a1"), 20u);
    // The source view shows main again: the pc is on line 19.
    EXPECT_EQ(go("next li"), 0x10fu);
}

}  // namespace
