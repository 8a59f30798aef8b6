// Quit against the simulated card: a device still running when the program
// ends goes on running its own program, without the run's debug
// instructions in it.
#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "platform/port.h"
#include "sim/sim_board.h"
#include "sim/sim_card.h"
#include "support/test_board.h"
#include "support/test_fe.h"
#include "target/device.h"
#include "link/link.h"
#include "link/link_start.h"

namespace {

class QuitSim : public ::testing::Test {
protected:
    test_fe fe{0};

    void SetUp() override {
        test_board_start(2, 2);
    }
    void TearDown() override { test_board_stop(); }
    static sim_core *core(int position) { return sim_board_core(sim_card_board(), 0, 0, position); }
    void ok(const std::string &line) { fe.run_ok(line); }
};

TEST_F(QuitSim, RunningDevicesGoOnWithoutTheirBreakpoints) {
    // Device 1 runs a loop with a breakpoint in it; device 0 stays stopped.
    ok("change dv1 p:0..$1f $200040");
    ok("change dv1 p:$20 $0c0000");
    ok("b dv1 al p:$18");
    ok("go dv1");
    ASSERT_EQ(device_states[1]->running, 1);
    ASSERT_EQ(sim_core_mem_read(core(1), 0, 0x18), 0x000200u);
    try {
        fe.run("quit");
        ADD_FAILURE() << "quit returned";
    } catch (const test_fe::quit_requested &q) {
        EXPECT_EQ(q.status, 0);
    }
    EXPECT_EQ(sim_core_mem_read(core(1), 0, 0x18), 0x200040u);
    EXPECT_EQ(sim_core_mode(core(1)), SIM_MODE_USER);
    EXPECT_EQ(sim_core_mode(core(0)), SIM_MODE_DEBUG);
}

}  // namespace
