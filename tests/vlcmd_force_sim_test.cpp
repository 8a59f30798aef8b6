// vforce against the simulated card: restarting a running device through the
// Vexlink in debug mode.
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

class VforceSim : public ::testing::Test {
protected:
    test_fe fe{0};

    void SetUp() override {
        test_board_start();
    }
    void TearDown() override { test_board_stop(); }
    static sim_core *core() { return sim_board_core(sim_card_board(), 0, 0, 0); }
    void ok(const std::string &line) { fe.run_ok(line); }
};

// "vforce d" stops a running device in debug mode: the breakpoint its run
// planted (never reached here) must not stay in the program, and the next
// run plants and removes it as usual.
TEST_F(VforceSim, DebugRestartOfARunningDeviceTakesOutItsBreakpoints) {
    ok("change p:0..$1f $200040");
    ok("change p:$20 $0c0000");
    ok("change p:$30 $200040");
    ok("b al p:$30");
    ok("go");
    ASSERT_EQ(cur_device_state->running, 1);
    ASSERT_EQ(sim_core_mem_read(core(), 0, 0x30), 0x000200u);
    ok("vforce d");
    EXPECT_EQ(cur_device_state->running, 0);
    EXPECT_EQ(sim_core_mem_read(core(), 0, 0x30), 0x200040u);
    // Planted again by the next run, and gone with the breakpoint.
    ok("go");
    EXPECT_EQ(sim_core_mem_read(core(), 0, 0x30), 0x000200u);
    ok("vforce d");
    ok("b off");
    EXPECT_EQ(sim_core_mem_read(core(), 0, 0x30), 0x200040u);
    // A stopped device restarted the same way keeps its program as it is.
    ok("vforce d");
    EXPECT_EQ(sim_core_mem_read(core(), 0, 0x30), 0x200040u);
}

}  // namespace
