// Boards whose cores run on their own between requests, as a user's board
// runs them, on each door: the in-process card, libvornlib.so, vexlinkd.
// A program runs while nobody asks; a forced stop and a breakpoint still
// stop it where they should; a running board takes one processor at most
// and none once it stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "support/door_board.h"
#include "target/device.h"
#include "engine/run/run_service.h"

namespace {

class FreeRun : public ::testing::TestWithParam<board_door> {};

std::string door_param_name(const ::testing::TestParamInfo<board_door> &i) { return board_door_name(i.param); }

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double wall_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool load(door_board &b, std::initializer_list<const char *> lines) {
    for (const char *l : lines)
        if (!b.run(l)) return false;
    return true;
}

// Two nested loops of 4096 and 2048 turns around `inc a`: about 8.4 M
// instructions, then the debug instruction at p:8.
bool load_counted_loops(door_board &b) {
    return load(b, {"asm p:0 move #$1000,x0", "asm p:2 do x0,$8", "asm p:4 do #$800,$7", "asm p:6 inc a",
                    "asm p:7 nop", "asm p:8 debug", "change a 0", "change pc 0"});
}

// One request now and then, far too few for the per-request slices to run
// the program: it finishes only if the board runs it between them.
TEST_P(FreeRun, AProgramRunsWhileNobodyAsks) {
    door_board b(GetParam(), true);
    if (b.skipped) GTEST_SKIP() << "door not built";
    ASSERT_TRUE(load_counted_loops(b)) << b.last_error();
    ASSERT_TRUE(b.run("go"));
    int polls = 0;
    // Each poll is a few requests of 1000 instructions each: 200 of them
    // could not run 8 M instructions, nor could a board that gave its cores
    // a slice of 1000 per millisecond between requests.
    for (; polls < 200 && cur_device_state->running; ++polls) {
        sleep_ms(20);
        if (run_service_device(current_device) < 0) break;
    }
    ASSERT_EQ(cur_device_state->running, 0) << polls << " polls";
    EXPECT_EQ(b.reg("pc"), 9u);
    // Every turn of the inner loop counted once: the stop came at the
    // debug instruction and nowhere else.
    EXPECT_EQ(b.reg("a0"), 0x1000u * 0x800u);
}

// A loop that never ends, stopped from outside: at once, and it stays put.
TEST_P(FreeRun, ForceBreakStopsARunningCore) {
    door_board b(GetParam(), true);
    if (b.skipped) GTEST_SKIP() << "door not built";
    ASSERT_TRUE(load(b, {"asm p:0 inc a", "asm p:1 jmp 0", "change pc 0"})) << b.last_error();
    ASSERT_TRUE(b.run("go"));
    sleep_ms(50);
    double t0 = wall_seconds();
    ASSERT_TRUE(b.run("force b")) << b.last_error();
    double took = wall_seconds() - t0;
    EXPECT_EQ(cur_device_state->running, 0);
    // The board is handed over within a turn of the cores; a generous bound
    // here catches a door that never gets it (bench/freerun_bench times it).
    EXPECT_LT(took, 1.0);
    uint32_t a0 = b.reg("a0"), pc = b.reg("pc");
    EXPECT_GT(a0, 1000u);  // it ran on its own before the stop
    sleep_ms(30);
    EXPECT_EQ(b.reg("a0"), a0);
    EXPECT_EQ(b.reg("pc"), pc);
}

// Serviced stops while the board runs freely: a count and a condition stop
// the loop at the very pass they name.
TEST_P(FreeRun, BreakpointsStopOnTheirPass) {
    door_board b(GetParam(), true);
    if (b.skipped) GTEST_SKIP() << "door not built";
    // r0 counts the turns of a 32-instruction loop.
    ASSERT_TRUE(load(b, {"asm p:0 move x0,x:(r0)+", "asm p:$1f jmp 0", "change r0 0", "change pc 0"}));
    for (int a = 1; a < 0x1f; ++a) {
        char line[32];
        std::snprintf(line, sizeof line, "asm p:$%x nop", a);
        ASSERT_TRUE(b.run(line));
    }
    struct {
        const char *set;
        uint32_t pc, r0;
    } cases[] = {{"b al p:$18 3", 0x18, 3}, {"b al p:$10 t(r0==$c8)", 0x10, 200}};
    for (const auto &c : cases) {
        ASSERT_TRUE(b.run("b off"));
        ASSERT_TRUE(b.run(c.set)) << c.set;
        ASSERT_TRUE(b.run("go"));
        b.poll();
        ASSERT_EQ(cur_device_state->running, 0) << c.set;
        EXPECT_EQ(b.reg("pc"), c.pc) << c.set;
        EXPECT_EQ(b.reg("r0"), c.r0) << c.set;
        ASSERT_TRUE(b.run("change r0 0"));
        ASSERT_TRUE(b.run("change pc 0"));
    }
}

INSTANTIATE_TEST_SUITE_P(Doors, FreeRun, ::testing::Values(DOOR_DIRECT, DOOR_LIBRARY, DOOR_SERVER), door_param_name);

class FreeRunInProcess : public ::testing::TestWithParam<board_door> {};

// The doors whose cores run in this process: one processor while a core
// runs (the debugger meanwhile sleeps), none once it stopped.
TEST_P(FreeRunInProcess, OneProcessorWhileRunningNoneOnceStopped) {
    door_board b(GetParam(), true);
    if (b.skipped) GTEST_SKIP() << "door not built";
    ASSERT_TRUE(load(b, {"asm p:0 inc a", "asm p:1 jmp 0", "change pc 0"})) << b.last_error();
    ASSERT_TRUE(b.run("go"));
    auto share = [] {
        double c0 = process_cpu_seconds(), w0 = wall_seconds();
        sleep_ms(300);
        return (process_cpu_seconds() - c0) / (wall_seconds() - w0);
    };
    double running = share();
    EXPECT_LT(running, 1.1);
    ASSERT_TRUE(b.run("force b"));
    ASSERT_EQ(cur_device_state->running, 0);
    double stopped = share();
    EXPECT_LT(stopped, 0.05);
}

// Goes to a breakpoint, one after another: each run ends within the
// requests that start and serve it, so the board's thread has nothing to
// run and must take no processor of its own beside the debugger's (it
// once spun through every burst of requests, a second processor).
TEST_P(FreeRunInProcess, GoToABreakpointTakesNoSecondProcessor) {
    door_board b(GetParam(), true);
    if (b.skipped) GTEST_SKIP() << "door not built";
    ASSERT_TRUE(load(b, {"asm p:0 nop", "asm p:1 nop", "asm p:2 jmp 0", "change pc 0", "break al p:1"}));
    // The best of three rounds: a spinning thread takes a second processor
    // in every round, while a machine busy with other work only stretches
    // one now and then.
    double best = 1e9;
    for (int round = 0; round < 3 && best >= 1.3; ++round) {
        double c0 = process_cpu_seconds(), w0 = wall_seconds();
        for (int i = 0; i < 2000; ++i) {
            ASSERT_TRUE(b.run("go"));
            b.poll();
            ASSERT_EQ(cur_device_state->running, 0) << "round " << round << ", cycle " << i;
        }
        EXPECT_EQ(b.reg("pc"), 1u);
        best = std::min(best, (process_cpu_seconds() - c0) / (wall_seconds() - w0));
    }
    EXPECT_LT(best, 1.3);
}

INSTANTIATE_TEST_SUITE_P(Doors, FreeRunInProcess, ::testing::Values(DOOR_DIRECT, DOOR_LIBRARY), door_param_name);

}  // namespace
