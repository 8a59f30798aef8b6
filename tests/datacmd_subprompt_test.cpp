// The sub-prompts of change and asm in the console program, typed key by
// key: a text that the evaluator or the assembler refuses comes back as it
// was typed, so that the slip can be mended in place, and its message stays
// on the error row only while that text is being edited.
#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "platform/port.h"
#include "sim/sim_board.h"
#include "sim/sim_card.h"
#include "support/test_fe.h"
#include "target/device.h"
#include "target/link.h"
#include "target/link_start.h"
#include "target/mem_access.h"
#include "target/reg_access.h"

namespace {

enum { ENTER = 13, ESC = 27, CUT = 1, RIGHT = 18, END = 5, RUB = 8 };

class DataSubprompt : public ::testing::Test {
protected:
    test_fe fe{0};

    void SetUp() override {
        clock_use_virtual(20, 1000);
        sim_card_configure(sim_board_default_config(1, SIM_TYPE_78401));
        ASSERT_EQ(link_start("100"), 1);
        dev_probe_default();
        ASSERT_EQ(dev_create(0, "78401"), 1);
        ASSERT_EQ(link_connect_device(0), 1);
        ASSERT_NE(dev_select(0), 0);
        ASSERT_EQ(dev_read_registers(0), 1);
        fe.set_session_rows(20);
    }
    void TearDown() override {
        port_detach_card();
        sim_card_reset();
        clock_use_real();
    }
    void type(const std::string &text) {
        for (char c : text) fe.keys.push_back((unsigned char)c);
    }
    void keys(std::initializer_list<int> k) {
        for (int c : k) fe.keys.push_back(c);
    }
    uint32_t word(int code, uint32_t address) {
        uint32_t w[2] = {0, 0};
        EXPECT_EQ(mem_read(0, code, address, w), 1);
        return w[0];
    }
    uint32_t reg(const char *name) {
        int g, p;
        uint32_t v[3] = {0, 0, 0};
        EXPECT_EQ(reg_find(0, name, &g, &p), 1) << name;
        EXPECT_EQ(reg_read(0, g, p, v), 1) << name;
        return v[0];
    }
    // The prompt row showed the text while the error row held a message.
    bool shown_with_error(const std::string &text) {
        for (const auto &rows : fe.rows_at_key)
            if (!rows.error.empty() && rows.prompt.find(text) != std::string::npos) return true;
        return false;
    }
};

// Each case: the bad text goes in after the protected part, the evaluator or
// assembler refuses it, the same text is then mended with a few keys and
// accepted; the next item is left with ESC.
TEST_F(DataSubprompt, RefusedTextComesBackAsTypedAndCanBeMended) {
    struct {
        const char *command;
        bool cut;            // Ctrl-A first: the default text is replaced
        const char *bad;     // refused as typed
        int rights;          // Ctrl-R presses to stand behind the slip
        const char *mend;    // typed there
        const char *shown;   // part of the refused line on the prompt row
    } cases[] = {
        {"change x0", false, "$12+", 4, "1", "x0=$12+ ;Hex"},
        {"change x:$10", false, "$12+", 4, "1", "$000010=$12+  ;Hex"},
        {"asm p:$40", true, "move #$1,", 0, "a", "Change: move #$1,"},
    };
    for (auto &c : cases) {
        fe.keys.clear();
        fe.rows_at_key.clear();
        if (c.cut) keys({CUT});
        type(c.bad);
        keys({ENTER});
        if (c.cut) keys({END});
        for (int i = 0; i < c.rights; ++i) keys({RIGHT});
        type(c.mend);
        keys({ENTER, ESC});
        ASSERT_TRUE(fe.run(c.command)) << c.command;
        EXPECT_TRUE(fe.keys.empty()) << c.command;
        EXPECT_TRUE(shown_with_error(c.shown)) << c.command;
        // Once the mended text is taken, the message goes with it.
        ASSERT_FALSE(fe.rows_at_key.empty());
        EXPECT_EQ(fe.rows_at_key.back().error, "") << c.command;
    }
    EXPECT_EQ(reg("x0"), 0x13u);
    EXPECT_EQ(word(1, 0x10), 0x13u);
    EXPECT_EQ(word(0, 0x40), 0x2e0100u);   // move #$1,a
}

}  // namespace
