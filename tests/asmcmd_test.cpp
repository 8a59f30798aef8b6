// The asm and disassemble commands through the headless front end against a
// device on the simulated board.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/fe.h"
#include "engine/scr_screen.h"
#include "instr/asm_line.h"
#include "instr/dasm_disasm.h"
#include "platform/clock.h"
#include "platform/port.h"
#include "sim/sim_board.h"
#include "sim/sim_card.h"
#include "support/test_board.h"
#include "support/test_fe.h"
#include "target/device.h"
#include "target/link.h"
#include "target/link_start.h"
#include "target/mem_access.h"
#include "target/reg_access.h"

namespace {

class AsmCmd : public ::testing::Test {
protected:
    test_fe fe;

    void SetUp() override {
        test_board_start();
    }
    void TearDown() override { test_board_stop(); }
    uint32_t p(uint32_t address) {
        uint32_t w[2] = {0, 0};
        EXPECT_EQ(mem_read(0, 0, address, w), 1);
        return w[0];
    }
    void put(uint32_t address, std::vector<uint32_t> words) {
        ASSERT_EQ(mem_write_block(0, 0, address, (int)words.size(), words.data()), 1);
    }
    // The words the assembler gives for a text.
    std::vector<uint32_t> words_of(const char *text, uint32_t pc) {
        asm_encode_line(text, pc);
        std::vector<uint32_t> w;
        for (int i = 0; i < asm_output.word_count; ++i) w.push_back(asm_output.words[i]);
        return w;
    }
    std::string text_at(uint32_t address) {
        return dasm_disassemble(p(address), p(address + 1)).text;
    }
    // Session lines that begin with the listing prefix of program memory.
    std::vector<std::string> listing() {
        std::vector<std::string> out;
        for (const std::string &l : fe.plain_lines())
            if (l.rfind("p:$", 0) == 0) out.push_back(l);
        return out;
    }
};

TEST_F(AsmCmd, OneLineWritesTheWordsWithoutPrompting) {
    put(0x50, {0, 0, 0});
    ASSERT_TRUE(fe.run("asm p:$50 move r0,x0")) << (fe.refusals.empty() ? "" : fe.refusals.back().message);
    std::vector<uint32_t> w = words_of("move r0,x0", 0x50);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(p(0x50), w[0]);
    EXPECT_EQ(p(0x51), 0u);
    EXPECT_EQ(cur_device_state->current_address, 0x50u);

    ASSERT_TRUE(fe.run("asm p:$60 jmp $1000"));
    EXPECT_EQ(p(0x60), 0x0af080u);
    EXPECT_EQ(p(0x61), 0x001000u);
    EXPECT_EQ(text_at(0x60), "jmp >$1000");
}

TEST_F(AsmCmd, RefusedTextWritesNothing) {
    put(0x70, {0x123456, 0x654321});
    struct Row {
        const char *line, *msg;
    } rows[] = {{"asm p:$70 nopx", "Unrecognized mnemonic"},
                {"asm p:$70 move x:(r0)+,x0 y:(r1)+,y0", "Invalid XY address register specification"},
                {"asm p:$70 do ssh,$100", "Illegal use of SSH as loop count operand"}};
    for (const Row &r : rows) {
        EXPECT_FALSE(fe.run(r.line)) << r.line;
        ASSERT_FALSE(fe.refusals.empty());
        EXPECT_EQ(fe.refusals.back().message, r.msg) << r.line;
        EXPECT_EQ(p(0x70), 0x123456u);
        EXPECT_EQ(p(0x71), 0x654321u);
    }
}

TEST_F(AsmCmd, AtThePcWithoutAnAddress) {
    int g, pp;
    ASSERT_EQ(reg_find(0, "pc", &g, &pp), 1);
    const uint32_t pc[3] = {0x90, 0, 0};
    ASSERT_EQ(reg_write(0, g, pp, pc), 1);
    put(0x90, {0x123456});
    ASSERT_TRUE(fe.run("asm nop"));
    EXPECT_EQ(p(0x90), 0u);
    ASSERT_TRUE(fe.run("asm rts"));
    EXPECT_EQ(p(0x90), 0x00000cu);
}

TEST_F(AsmCmd, DisassemblePagesCountsAndRanges) {
    std::vector<uint32_t> mem;
    for (int i = 0; i < 64; ++i) mem.push_back(0x000000);   // nop
    put(0x200, mem);
    put(0x204, words_of("jmp $1000", 0x204));                // two words at $204-$205
    ASSERT_TRUE(fe.run("disassemble p:$200#3"));
    std::vector<std::string> l = listing();
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0].substr(0, 9), "p:$000200");
    EXPECT_EQ(l[2].substr(0, 9), "p:$000202");

    // A range ending inside the two-word instruction prints it and stops.
    size_t before = listing().size();
    ASSERT_TRUE(fe.run("disassemble p:$203..$204"));
    l = listing();
    ASSERT_EQ(l.size() - before, 2u);
    EXPECT_NE(l.back().find("jmp >$1000"), std::string::npos) << l.back();

    // Two bare listings continue one another, a page each.
    before = listing().size();
    ASSERT_TRUE(fe.run("disassemble p:$206#1"));
    ASSERT_TRUE(fe.run("disassemble"));
    ASSERT_TRUE(fe.run("disassemble"));
    l = listing();
    size_t page = (size_t)(prompt_row - 1);
    ASSERT_EQ(l.size() - before, 1 + 2 * page);
    char want[16];
    std::snprintf(want, sizeof want, "p:$%06x", 0x207u + (unsigned)page);
    EXPECT_EQ(l[before + 1 + page].substr(0, 9), want);
    EXPECT_EQ(cur_device_state->dasm_continue, 1);
}

TEST_F(AsmCmd, InteractiveAssembler) {
    put(0x300, {0x000000, 0x00000c, 0x000000, 0x000000});
    std::string nop = "Change: nop", rts = "Change: rts";
    fe.edits = {
        {nop, 13},                       // $300 unchanged: next
        {rts, 13},                       // $301 unchanged: next
        {"Change: move x:(r0)+,x0 y:(r1)+,y0", 13},   // an error: the line again
        {"Change: jmp $1234", 13},       // $302 written, two words
        {"Change: nop", 21},             // Ctrl-U: back to $303
        {"Change: nop", 21},             // back to $302
        {"Change: jmp >$1234", 14},      // Ctrl-N over the two words
        {"Change: nop", 27},             // $304: leave
    };
    ASSERT_TRUE(fe.run("asm p:$300"));
    EXPECT_TRUE(fe.edits.empty());
    EXPECT_EQ(p(0x300), 0u);
    EXPECT_EQ(p(0x301), 0x00000cu);
    EXPECT_EQ(p(0x302), 0x0af080u);
    EXPECT_EQ(p(0x303), 0x001234u);
    ASSERT_FALSE(fe.error_lines.empty());
    bool shown = false;
    for (const std::string &e : fe.error_lines)
        if (e.find("Invalid XY address register specification") != std::string::npos) shown = true;
    EXPECT_TRUE(shown);
    bool logged = false;
    for (const std::string &l : fe.plain_lines())
        if (l == "asm p:$000302 jmp $1234") logged = true;
    EXPECT_TRUE(logged);
    // Unchanged lines are not written again.
    for (const std::string &l : fe.plain_lines()) {
        EXPECT_EQ(l.find("asm p:$000300"), std::string::npos) << l;
        EXPECT_EQ(l.find("asm p:$000301"), std::string::npos) << l;
    }
    EXPECT_EQ(cur_device_state->current_address, 0x304u);
}

}  // namespace
