// "wait b" against two devices running small programs on the simulated
// board: the wait services their stops until every listed device stopped,
// and a user break ends it while a device still runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/fe.h"
#include "engine/session/fe_engine.h"
#include "engine/session/input_line.h"
#include "engine/run/run_prep.h"
#include "engine/run/run_service.h"
#include "engine/session/scr_screen.h"
#include "instr/asm_line.h"
#include "platform/clock.h"
#include "platform/port.h"
#include "sim/sim_board.h"
#include "sim/sim_card.h"
#include "support/test_board.h"
#include "support/test_fe.h"
#include "target/device.h"
#include "link/link.h"
#include "link/link_start.h"
#include "target/mem_access.h"
#include "target/reg_access.h"

namespace {

const char *const WAIT_HELP = "{Wait command: Type <CTRL-C> to continue. }\t";

// The user break arrives at the n-th round of the wait (each round shows the
// wait's help line and redraws the screen); 0: never.
int break_at_round = 0;
int rounds = 0;
const fe_services *plain_services = nullptr;

void redraw_with_break() {
    if (std::string(help_line_copy()) == WAIT_HELP) {
        ++rounds;
        if (break_at_round > 0 && rounds == break_at_round) user_break_request = 1;
    }
    if (plain_services->draw) plain_services->draw();
}

class WaitSim : public ::testing::Test {
protected:
    test_fe fe{0};
    sim_board *board = nullptr;
    fe_services services{};

    void SetUp() override {
        test_board_start(2, 2);
        if (HasFatalFailure()) return;
        board = sim_card_board();
        board->per_transaction = 50;
        plain_services = fe_installed();
        services = *plain_services;
        services.draw = redraw_with_break;
        fe_install(&services);
        break_at_round = 0;
        rounds = 0;
    }
    void TearDown() override {
        fe_install(plain_services);
        test_board_stop();
    }

    // Assembles lines from p:0 into device d's program memory.
    void program(int d, const std::vector<std::string> &lines) {
        ASSERT_NE(dev_select(d), 0);
        uint32_t pc = 0;
        for (const std::string &text : lines) {
            asm_encode_line(text.c_str(), pc);
            ASSERT_GT(asm_output.word_count, 0) << text;
            for (int i = 0; i < asm_output.word_count; ++i) {
                uint32_t w[2] = {asm_output.words[i], 0};
                ASSERT_EQ(mem_write(d, 0, pc++, w), 1);
            }
        }
        ASSERT_EQ(run_reg_write(d, "pc", 0), 1);
        ASSERT_NE(dev_select(0), 0);
    }
    // A loop of `turns` turns over two words, then a debug instruction at
    // p:4 that ends the run.
    void counted_loop(int d, int turns) {
        char loop[32];
        std::snprintf(loop, sizeof loop, "do #$%x,4", (unsigned)turns);
        program(d, {loop, "nop", "nop", "debug"});
    }
    // Runs for ever.
    void endless_loop(int d) { program(d, {"nop", "nop", "jmp 0"}); }

    bool running(int d) { return device_states[d] && device_states[d]->running; }
    uint64_t executed(int d) { return sim_core_executed(sim_board_core(board, 0, 0, d)); }
    uint32_t pc_of(int d) {
        uint32_t v = 0;
        int keep = current_device;
        dev_select(d);
        EXPECT_EQ(run_reg_read(d, "pc", &v), 1);
        dev_select(keep);
        return v;
    }
    int errors_with(const std::string &text) {
        int n = 0;
        for (const std::string &e : fe.errors) n += e == text;
        return n;
    }
};

TEST_F(WaitSim, ListedDevicesAreServicedUntilAllStopped) {
    // dv0 stops after a short loop, dv1 after a long one; dv1 also passes a
    // breakpoint that only counts, so its stops are serviced and it restarts
    // during the wait.
    counted_loop(0, 0x10);
    counted_loop(1, 0x200);
    ASSERT_TRUE(fe.run("break dv1 al p:2 i1"));
    ASSERT_TRUE(fe.run("go dv0,1"));
    ASSERT_TRUE(running(0));
    ASSERT_TRUE(running(1));
    ASSERT_TRUE(fe.run("wait dv0,1 b"));
    EXPECT_FALSE(running(0));
    EXPECT_FALSE(running(1));
    // Both ran to their own debug instruction (the pc stands after it).
    EXPECT_EQ(errors_with("Stopped at debug instruction in user program"), 2);
    EXPECT_EQ(pc_of(0), 5u);
    EXPECT_EQ(pc_of(1), 5u);
    EXPECT_GT(executed(1), executed(0) + 0x400);
    // Every pass of dv1's breakpoint was counted: one per loop turn.
    ASSERT_NE(dev_select(1), 0);
    EXPECT_EQ(cur_device_state->counters[0], 0x200u);
    ASSERT_NE(dev_select(0), 0);
    EXPECT_EQ(current_device, 0);
    EXPECT_GT(rounds, 1);
    EXPECT_EQ(errors_with("Error checking service request"), 0);
}

TEST_F(WaitSim, StopsAreServicedBackToBack) {
    // A breakpoint whose condition never holds, passed 256 times: each pass
    // is a stop that is serviced and goes on.  The wait pauses only when a
    // poll found nothing, so the stops cost no waiting time (the clock here
    // is virtual: only pauses move it).
    counted_loop(0, 0x100);
    ASSERT_TRUE(fe.run("break al p:2 t(x0==$abcdef)"));
    ASSERT_TRUE(fe.run("break al p:3 i1"));
    ASSERT_TRUE(fe.run("go"));
    uint64_t start = clock_now_ms();
    ASSERT_TRUE(fe.run("wait b"));
    EXPECT_FALSE(running(0));
    EXPECT_EQ(pc_of(0), 5u);
    EXPECT_EQ(cur_device_state->counters[0], 0x100u);
    EXPECT_LT(clock_now_ms() - start, 100u) << "the wait paused between serviced stops";
}

TEST_F(WaitSim, WithoutAListTheCurrentDeviceIsWaitedFor) {
    counted_loop(0, 0x20);
    endless_loop(1);
    ASSERT_TRUE(fe.run("go dv0,1"));
    ASSERT_TRUE(fe.run("wait b"));
    EXPECT_FALSE(running(0));
    EXPECT_TRUE(running(1));   // not listed: neither waited for nor stopped
    EXPECT_EQ(pc_of(0), 5u);
    ASSERT_TRUE(fe.run("force dv1 b"));
    EXPECT_FALSE(running(1));
}

TEST_F(WaitSim, UserBreakEndsTheWaitWhileADeviceRuns) {
    counted_loop(0, 0x10);
    endless_loop(1);
    ASSERT_TRUE(fe.run("go dv0,1"));
    break_at_round = 40;
    ASSERT_TRUE(fe.run("wait dv0,1 b"));
    EXPECT_EQ(rounds, 40);
    EXPECT_FALSE(running(0));   // stopped and serviced before the break
    EXPECT_TRUE(running(1));
    // The break was taken by this wait: nothing is left pending for the
    // next command.
    EXPECT_EQ(device_table[current_device]->abort, 0);
    EXPECT_EQ(user_break_request.load(), 0);
    // A break pending when the wait starts ends it after one round.
    rounds = 0;
    break_at_round = 0;
    user_break_request = 1;
    ASSERT_TRUE(fe.run("wait dv1 b"));
    EXPECT_EQ(rounds, 1);
    EXPECT_TRUE(running(1));
    ASSERT_TRUE(fe.run("force dv1 b"));
    EXPECT_FALSE(running(1));
}

}  // namespace
