// The interactive vchange forms in the console program, typed key by key on
// the engine's own sub-prompt editor, against the simulated adapter card.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/session/input_line.h"
#include "engine/session/scr_screen.h"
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

enum { Y = 0, X = 1 };
enum { ENTER = 13, ESC = 27, NEXT = 14, PREVIOUS = 21, CUT = 1 };

class VchangeConsole : public ::testing::Test {
protected:
    test_fe fe{0};

    void SetUp() override {
        test_board_start();
        if (HasFatalFailure()) return;
        fe.set_session_rows(20);
    }
    void TearDown() override { test_board_stop(); }
    static uint32_t mem(int space, uint32_t address) {
        return sim_board_conv_read(sim_card_board(), 0, space, address);
    }
    static void poke(int space, uint32_t address, uint32_t value) {
        sim_board_conv_write(sim_card_board(), 0, space, address, value);
    }
    void type(const std::string &text) {
        for (char c : text) fe.keys.push_back((unsigned char)c);
    }
    void ok(const std::string &line) { fe.run_ok(line); }
};

// The typed value stands in front of the default's ";Hex..." remark; the
// help line shows the keys; a refused value leaves its message on the error
// line and the same pointer is asked again.
TEST_F(VchangeConsole, PointerChangeTakesTypedValues) {
    poke(X, 0, 1);
    poke(X, 4, 2);
    poke(X, 2, 3);
    type("$11");
    fe.keys.push_back(ENTER);  // flag := $11, on to xptr
    fe.keys.push_back(NEXT);   // xptr unchanged, on to yptr
    type("1+");
    fe.keys.push_back(ENTER);  // refused: yptr again
    type("$33");
    fe.keys.push_back(CUT);    // the remark cut off: the same
    fe.keys.push_back(ENTER);  // yptr := $33
    fe.keys.push_back(ESC);
    ok("vchange");
    EXPECT_TRUE(fe.keys.empty());
    EXPECT_EQ(mem(X, 0), 0x11u);
    EXPECT_EQ(mem(X, 4), 2u);
    EXPECT_EQ(mem(X, 2), 0x33u);
    std::vector<std::string> echoed;
    for (const std::string &l : fe.plain_lines())
        if (l.rfind("vchange ", 0) == 0 && l != "vchange") echoed.push_back(l);
    EXPECT_EQ(echoed, (std::vector<std::string>{"vchange flag $11 ;Dec:17", "vchange yptr $33 ;Dec:51"}));
    // What the user saw while editing.
    ASSERT_FALSE(fe.rows_at_key.empty());
    EXPECT_NE(fe.rows_at_key.front().help.find("=change"), std::string::npos) << fe.rows_at_key.front().help;
    bool refused_shown = false;
    for (const auto &rows : fe.rows_at_key)
        if (!rows.error.empty()) refused_shown = true;
    EXPECT_TRUE(refused_shown);
}

TEST_F(VchangeConsole, MemoryChangeWalksTheAddresses) {
    type("$12");
    fe.keys.push_back(ENTER);     // y:$ffff := $12, on to y:$0000
    fe.keys.push_back(ENTER);     // unchanged, on to y:$0001
    fe.keys.push_back(PREVIOUS);  // back to y:$0000
    type("$34");
    fe.keys.push_back(ENTER);
    fe.keys.push_back(ESC);
    ok("vchange y:$ffff");
    EXPECT_TRUE(fe.keys.empty());
    EXPECT_EQ(mem(Y, 0xffff), 0x12u);
    EXPECT_EQ(mem(Y, 0), 0x34u);
    EXPECT_EQ(mem(Y, 1), 0u);
}

}  // namespace
