// The interactive commands of the console program, typed key by key on the
// engine's own sub-prompt editor against the simulated board: the prompting
// forms of change, the interactive assembler, and a target program reading
// its console input.  (The windowed program's line editor is never asked:
// the test front end fails any test in which the console calls it.)  A text
// that the evaluator or the assembler refuses comes back as typed, to be
// mended in place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/cmdline/cmd_table.h"
#include "engine/session/input_line.h"
#include "engine/run/run_service.h"
#include "instr/asm_line.h"
#include "platform/clock.h"
#include "platform/port.h"
#include "sim/sim_board.h"
#include "sim/sim_card.h"
#include "support/test_board.h"
#include "support/test_fe.h"
#include "target/device.h"
#include "hostio/hostio_service.h"
#include "link/link.h"
#include "link/link_start.h"
#include "target/mem_access.h"
#include "target/reg_access.h"

namespace {

enum { ENTER = 13, ESC = 27, NEXT = 14, PREVIOUS = 21, CUT = 1, RIGHT = 18, END = 5, RUB = 8 };
enum { P = 0, X = 1, Y = 2 };

class ConsoleSubprompt : public ::testing::Test {
protected:
    test_fe fe{0};

    void SetUp() override {
        test_board_start();
        if (HasFatalFailure()) return;
        fe.set_session_rows(20);
    }
    void TearDown() override { test_board_stop(); }
    void type(const std::string &text) {
        for (char c : text) fe.keys.push_back((unsigned char)c);
    }
    void keys(std::initializer_list<int> k) {
        for (int c : k) fe.keys.push_back(c);
    }
    void ok(const std::string &line) { fe.run_ok(line); }
    uint32_t word(int code, uint32_t address) {
        uint32_t w[2] = {0, 0};
        EXPECT_EQ(mem_read(0, code, address, w), 1);
        return w[0];
    }
    uint32_t reg(const char *name) { return test_board_reg(name); }
    bool help_row_seen(const std::string &text) {
        for (const auto &rows : fe.rows_at_key)
            if (rows.help.find(text) != std::string::npos) return true;
        return false;
    }
    bool error_row_seen() {
        for (const auto &rows : fe.rows_at_key)
            if (!rows.error.empty()) return true;
        return false;
    }
    // The prompt row showed the text while the error row held a message.
    bool shown_with_error(const std::string &text) {
        for (const auto &rows : fe.rows_at_key)
            if (!rows.error.empty() && rows.prompt.find(text) != std::string::npos) return true;
        return false;
    }
    bool session_has(const std::string &text) {
        for (const std::string &l : fe.plain_lines())
            if (l == text) return true;
        return false;
    }
};

TEST_F(ConsoleSubprompt, RegisterChangeTakesWhatIsTypedAfterTheEquals) {
    type("$123");
    fe.keys.push_back(ENTER);     // x0 := $123, on to x1
    type(")");
    fe.keys.push_back(ENTER);     // refused: x1 asked again
    fe.keys.push_back(RUB);       // the ")" rubbed out
    type("$45");
    fe.keys.push_back(ENTER);     // x1 := $45
    fe.keys.push_back(PREVIOUS);  // back to x1
    fe.keys.push_back(ESC);
    ok("change x0");
    EXPECT_TRUE(fe.keys.empty());
    EXPECT_EQ(reg("x0"), 0x123u);
    EXPECT_EQ(reg("x1"), 0x45u);
    EXPECT_TRUE(session_has("change x0 $000123 ;Dec:000291  Fract: 0.0000347")) << fe.plain_lines().back();
    EXPECT_TRUE(help_row_seen("=previous reg"));
    EXPECT_TRUE(error_row_seen());
}

// Prompts as wide as the 80-column screen (an accumulator's, long memory's,
// a debug-port register's) take a typed value in front of their comment as
// the narrower ones do, rather than have it overwrite the comment's start.
TEST_F(ConsoleSubprompt, WidePromptsTakeTheWholeValue) {
    struct {
        const char *line, *typed;
        int code;           // memory space, or -1 for a register
        const char *name;   // the register
        uint32_t address, expected;
    } cases[] = {
        {"change a", "0.25", -1, "a1", 0, 0x200000},
        {"change b", "0.5", -1, "b1", 0, 0x400000},
        {"change l:$10", "$123456789abc", X, nullptr, 0x10, 0x123456},
        {"change qpabf2", "$123", -1, "qpabf2", 0, 0x123},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.line);
        type(c.typed);
        keys({ENTER, ESC});
        ok(c.line);
        EXPECT_TRUE(fe.keys.empty());
        fe.keys.clear();
        EXPECT_EQ(c.code < 0 ? reg(c.name) : word(c.code, c.address), c.expected);
        EXPECT_FALSE(error_row_seen());
        fe.rows_at_key.clear();
    }
}

TEST_F(ConsoleSubprompt, MemoryChangeWalksTheAddresses) {
    type("-1");
    fe.keys.push_back(ENTER);     // y:$20 := -1, on to y:$21
    fe.keys.push_back(NEXT);      // y:$21 unchanged, on to y:$22
    type(".5");
    fe.keys.push_back(ENTER);     // y:$22 := 0.5
    fe.keys.push_back(ESC);
    ok("change y:$20");
    EXPECT_TRUE(fe.keys.empty());
    EXPECT_EQ(word(Y, 0x20), 0xffffffu);
    EXPECT_EQ(word(Y, 0x21), 0u);
    EXPECT_EQ(word(Y, 0x22), 0x400000u);
    EXPECT_TRUE(help_row_seen("=previous addr"));
}

TEST_F(ConsoleSubprompt, InteractiveAssemblerReplacesTheInstruction) {
    // The editable text is the instruction there ("nop"): cut it, type the
    // new one.
    fe.keys.push_back(CUT);
    type("move #$12,a");
    fe.keys.push_back(ENTER);     // assembled at p:$10, on to p:$11
    fe.keys.push_back(ENTER);     // p:$11 unchanged: on
    fe.keys.push_back(CUT);
    type("bogus x");
    fe.keys.push_back(ENTER);     // refused: p:$12 asked again
    fe.keys.push_back(ESC);
    ok("asm p:$10");
    EXPECT_TRUE(fe.keys.empty());
    uint32_t pc = 0x10;
    asm_encode_line("move #$12,a", pc);
    ASSERT_EQ(asm_output.word_count, 1);
    EXPECT_EQ(word(P, 0x10), asm_output.words[0]);
    EXPECT_EQ(word(P, 0x12), 0u);
    EXPECT_TRUE(session_has("asm p:$000010 move #$12,a")) << fe.plain_lines().back();
    EXPECT_TRUE(help_row_seen("=assemble"));
    EXPECT_TRUE(error_row_seen());
}

// What the help of asm promises about the interactive assembler is what it
// does: typing replaces the shown instruction, an empty line does not end
// it (the same address is asked again), Esc does.
TEST_F(ConsoleSubprompt, InteractiveAssemblerDoesWhatItsHelpSays) {
    std::string help;
    for (int i = 0; i < command_count; ++i)
        if (std::string(command_table[i]->name) == "asm")
            for (const char *const *l = command_table[i]->help_lines; *l; ++l) help += *l;
    EXPECT_NE(help.find("Esc ends it"), std::string::npos) << help;
    EXPECT_NE(help.find("Typing replaces the shown"), std::string::npos) << help;
    EXPECT_EQ(help.find("empty line ends"), std::string::npos) << help;
    type("move #$12,a");          // no Ctrl-A: the shown "nop" goes
    keys({ENTER});                // p:$20 written, on to p:$21
    keys({CUT, ENTER});           // an empty text: p:$21 asked again
    type("move #$34,b");
    keys({ENTER, ESC});           // p:$21 written; Esc ends
    ok("asm p:$20");
    EXPECT_TRUE(fe.keys.empty());
    for (auto [address, text] : {std::pair<uint32_t, const char *>{0x20, "move #$12,a"}, {0x21, "move #$34,b"}}) {
        uint32_t pc = address;
        asm_encode_line(text, pc);
        ASSERT_EQ(asm_output.word_count, 1) << text;
        EXPECT_EQ(word(P, address), asm_output.words[0]) << text;
    }
}

TEST_F(ConsoleSubprompt, TargetConsoleInputIsTypedOnTheSubprompt) {
    // Without redirection a read of the target's stdin asks the user; a '?'
    // is part of what the program reads, not a request for help.
    type("why?");
    fe.keys.push_back(ENTER);
    unsigned char bytes[16] = {0};
    long n = hostio_read(0, bytes, sizeof bytes);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string((const char *)bytes, (size_t)n), "why?\n");
    EXPECT_TRUE(fe.keys.empty());
}

// Each case: the bad text goes in after the protected part, the evaluator or
// assembler refuses it, the same text is then mended with a few keys and
// accepted; the next item is left with ESC.
TEST_F(ConsoleSubprompt, RefusedTextComesBackAsTypedAndCanBeMended) {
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
    EXPECT_EQ(word(X, 0x10), 0x13u);
    EXPECT_EQ(word(P, 0x40), 0x2e0100u);   // move #$1,a
}

}  // namespace
