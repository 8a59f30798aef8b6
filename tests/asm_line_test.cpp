// The one-line assembler: line split, mnemonic lookup, pinned words, the
// refusal messages, operand forms and the move-field order.  The whole
// instruction space is checked against the disassembler by the round-trip
// sweep; these cases pin what the sweep cannot: exact words, messages and
// the choices between encodings.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "instr/asm_line.h"
#include "instr/asm_operand.h"
#include "instr/dasm_disasm.h"
#include "instr/errmsg.h"
#include "instr/eval.h"
#include "instr/val_value.h"

namespace {

// The evaluator's device for these tests: no registers, a little X memory,
// one symbol, the input radix under the test's control.
struct asm_env : expr_env {
    // Returned by input_radix, so it sets how a bare number reads: in OperandValues, "#10" encodes
    // as $10 under RADIX_HEX and as $0a under RADIX_DECIMAL.
    int radix = RADIX_DECIMAL;
    // Returned by current_address. Nothing in these tests assigns it, so the evaluator's own
    // current address stays 0, whatever pc is passed to as().
    uint32_t here = 0;
    // The only memory read_memory serves. Addresses missing from the map read as 0. OperandValues
    // stores $33 at $10 so that "#x:$10" can be checked.
    std::map<uint32_t, uint32_t> xmem;
    // Three regions, p, x and y at indexes 0..2, each topping out at 0xffffff as one 24-bit word.
    // Any other index reports false, which ends the evaluator's walk over the regions.
    bool region(int i, expr_region *o) override {
        static const expr_region rows[] = {{"p", 0, 0xffffff, EV_ONE_WORD | EV_W24},
                                           {"x", 1, 0xffffff, EV_ONE_WORD | EV_W24},
                                           {"y", 2, 0xffffff, EV_ONE_WORD | EV_W24}};
        // Index 3 and above, and negative indexes, fall outside rows[].
        if (i < 0 || i >= 3) return false;
        *o = rows[i];
        return true;
    }
    // Codes 0..2 map to the index of the same number. Anything else gives -1, meaning no such
    // region.
    int region_find(uint32_t code, uint32_t) override { return code <= 2 ? (int)code : -1; }
    int display_tag(int, uint32_t) override { return 0; }
    bool read_memory(uint32_t code, uint32_t a, uint32_t w[2]) override {
        // Only code 1, the x region, can be read. A memory reference into p or y fails.
        if (code != 1) return false;
        // count() is checked before operator[], so reading an address that was never stored does
        // not insert it into the map.
        w[0] = xmem.count(a) ? xmem[a] : 0;
        w[1] = 0;
        return true;
    }
    // With no registers, register names cannot be evaluated as values: lookups fail and formats
    // and attributes are zero.
    bool find_register(std::string_view, int *, int *) override { return false; }
    bool read_register(int, int, uint32_t *) override { return false; }
    uint32_t register_format(int, int) override { return 0; }
    uint32_t register_attribute(int, int) override { return 0; }
    bool symbols_loaded() override { return true; }
    // "start" is the only symbol, at $40 in region code 0. So "jmp start+2" evaluates to $42, and
    // "#nosuch" is refused.
    bool resolve_symbol(std::string_view n, expr_symbol *o) override {
        if (n != "start") return false;
        o->code = 0;
        o->value = 0x40;
        return true;
    }
    int input_radix() override { return radix; }
    uint32_t current_address() override { return here; }
};

// Installs the device in SetUp and removes it in TearDown, so no test leaves the evaluator
// pointing at a destroyed fixture.
class Asm : public ::testing::Test {
protected:
    asm_env env;
    void SetUp() override { expr_set_env(&env); }
    void TearDown() override { expr_set_env(nullptr); }

    // Assembles; returns the count.
    int as(const char *text, uint32_t pc = 0x100) {
        asm_encode_line(text, pc);
        return asm_output.word_count;
    }
    std::string dis() {
        // Only the first two output words are passed on. The text therefore describes whatever the
        // most recent as() call left in asm_output.
        uint32_t w[2] = {asm_output.words[0], asm_output.words[1]};
        return dasm_disassemble(w[0], w[1]).text;
    }
};

TEST_F(Asm, SplitFieldsAndComments) {
    asm_line l;
    // The leading blank leaves the label empty. The tab counts as a field separator just as spaces
    // do.
    asm_split_fields(" add  x0,a\tx:(r0)+,x0 y:(r4)+,y0 ; sum it", l);
    EXPECT_EQ(l.field[ASM_LABEL], "");
    EXPECT_EQ(l.field[ASM_MNEMONIC], "add");
    EXPECT_EQ(l.field[ASM_OPERAND], "x0,a");
    EXPECT_EQ(l.field[ASM_XMOVE], "x:(r0)+,x0");
    EXPECT_EQ(l.field[ASM_YMOVE], "y:(r4)+,y0");
    EXPECT_EQ(l.field[ASM_COMMENT], "; sum it");
    // A ';' starts the comment field even when it comes where the operand would be, so the operand
    // stays empty.
    asm_split_fields(" nop ;x y z", l);
    EXPECT_EQ(l.field[ASM_OPERAND], "");
    EXPECT_EQ(l.field[ASM_COMMENT], ";x y z");
    // With no ';', a fifth blank-separated field after the mnemonic still lands in the comment
    // field.
    asm_split_fields(" move a,b c,d e,f g", l);
    EXPECT_EQ(l.field[ASM_COMMENT], "g");

    for (const char *t : {"", "    ", "   ; only a comment", ";"}) {
        // The count is preset to a nonzero value, so a 0 result proves that blank and comment-only
        // lines reset it rather than leaving it alone.
        asm_output.word_count = 5;
        EXPECT_EQ(as(t), 0) << t;
    }
}

TEST_F(Asm, MnemonicTableIsSortedAndEveryRowIsFound) {
    // The order is strictly ascending, which also rules out two rows with the same text.
    for (int i = 1; i < MNEMONIC_COUNT; ++i)
        EXPECT_LT(std::strcmp(mnemonic_table[i - 1].text, mnemonic_table[i].text), 0) << i;
    // Each row's text must find its own index, not another row's.
    for (int i = 0; i < MNEMONIC_COUNT; ++i) EXPECT_EQ(asm_search_table(mnemonic_table[i].text), i);
    // The array has four entries, so every row's move_mode must lie in 0..3. The four counts add
    // up to 255 rows, and a new row changes one of them.
    int modes[4] = {};
    for (const mnemonic_row &r : mnemonic_table) ++modes[r.move_mode];
    EXPECT_EQ(modes[0], 219);
    EXPECT_EQ(modes[1], 3);
    EXPECT_EQ(modes[2], 18);
    EXPECT_EQ(modes[3], 15);
    // No row is left without an encoder: every mnemonic gets past the class
    // dispatch (an empty operand field may be refused, but not as a table fault).
    for (const mnemonic_row &r : mnemonic_table) {
        // The count is ignored. Operand-less text may be refused for other reasons; only the
        // table-fault message must not appear.
        as(r.text);
        EXPECT_STRNE(error_message(), "Error in mnemonic table") << r.text;
    }
}

TEST_F(Asm, LookupCaseAndAliases) {
    // Upper case is accepted, and NOP encodes as the all-zero word.
    ASSERT_EQ(as("NOP"), 1);
    EXPECT_EQ(asm_output.words[0], 0u);
    struct { const char *a, *b; } same[] = {
        {"jhs $100", "jcc $100"}, {"trapneq", "trapne"}, {"jlo $100", "jcs $100"}, {"bneq *+4", "bne *+4"},
        {"lea (r0)+n0,r1", "lua (r0)+n0,r1"}, {"trap", "swi"}, {"debuga", "debug"}, {"ths b,a", "tcc b,a"},
    };
    // Only the first word of each pair is compared, so aliases must agree on the opcode word.
    for (auto &s : same) {
        ASSERT_GT(as(s.a), 0) << s.a << ": " << error_message();
        uint32_t w = asm_output.words[0];
        ASSERT_GT(as(s.b), 0) << s.b;
        EXPECT_EQ(asm_output.words[0], w) << s.a;
    }
    // Neither an extra suffix ("nopx") nor a shortened name ("mov") matches a table row.
    for (const char *t : {"nopx", "abcdefghijklmnop", "mov x0,a"}) {
        EXPECT_EQ(as(t), -1) << t;
        EXPECT_STREQ(error_message(), "Unrecognized mnemonic") << t;
    }
}

// Words pinned by hand, each checked again through the disassembler.
TEST_F(Asm, PinnedWords) {
    // The expected disassembly is compared exactly, including the trailing blank that some forms
    // print after their operands.
    struct Row {
        const char *text;
        int count;
        uint32_t w1, w2;
        const char *dasm;
    } rows[] = {
        {"add x0,a", 1, 0x200040, 0, "add x0,a "},
        {"and x0,a", 1, 0x200046, 0, "and x0,a "},
        {"or y1,b", 1, 0x20007a, 0, "or y1,b "},
        {"eor x0,a", 1, 0x200043, 0, "eor x0,a "},
        {"andi #$10,mr", 1, 0x0010b8, 0, "andi #$10,mr"},
        {"ori #3,eom", 1, 0x0003fb, 0, "ori #$3,eom"},
        {"ori #3,scs", 1, 0x0003fb, 0, "ori #$3,eom"},
        {"do #5,$200", 2, 0x060580, 0x0001ff, "do #<$5,$200"},
        {"do #5,0", 2, 0x060580, 0, "do #<$5,$1"},
        {"do forever,$200", 2, 0x000203, 0x0001ff, "do forever,$200"},
        {"rep #$123", 1, 0x0623a1, 0, "rep #<$123"},
        {"jmp $100", 1, 0x0c0100, 0, "jmp <$100"},
        {"jmp $1000", 2, 0x0af080, 0x001000, "jmp >$1000"},
        {"jmp >$100", 2, 0x0af080, 0x000100, "jmp >$100"},
        {"move ifeq.u", 1, 0x203a00, 0, "move ifeq.u"},
        {"add x0,a ifcc", 1, 0x202040, 0, "add x0,a ifcc"},
        {"move x:(r0)+,x0 y:(r4)+,y0", 1, 0xf09800, 0, "move x:(r0)+,x0 y:(r4)+,y0"},
        {"move y:(r4)+,y0 x:(r0)+,x0", 1, 0xf09800, 0, "move x:(r0)+,x0 y:(r4)+,y0"},
        {"move #$12,x0", 1, 0x241200, 0, "move #$12,x0"},
        {"move #$123456,x0", 2, 0x44f400, 0x123456, "move #>$123456,x0"},
        {"move #>$12,x0", 2, 0x44f400, 0x000012, "move #>$12,x0"},
        {"move #-1,x0", 2, 0x44f400, 0xffffff, "move #>$ffffff,x0"},
        {"move #<$1ff,x0", 2, 0x44f400, 0x0001ff, "move #>$1ff,x0"},
        {"move #0.5,x0", 2, 0x44f400, 0x400000, "move #>$400000,x0"},
        {"move (r0)+n0", 1, 0x204800, 0, "move (r0)+n0"},
        {"move #$10,m0", 1, 0x0510a0, 0, "move #$10,m0"},
        {"add #1,a", 1, 0x014180, 0, "add #<$1,a"},
        {"add #$40,a", 2, 0x0140c0, 0x000040, "add #>$40,a"},
        {"cmpm #3,b", 1, 0x01438f, 0, "cmpm #<$3,b"},
        {"and #$f0,b", 2, 0x0140ce, 0x0000f0, "and #>$f0,b"},
        {"andi #$f0,b", 2, 0x0140ce, 0x0000f0, "and #>$f0,b"},
        {"mpy x0,x1,a", 1, 0x2000a0, 0, "mpy x1,x0,a "},
        {"mpy x1,x0,a", 1, 0x2000a0, 0, "mpy x1,x0,a "},
        {"mac -y0,y1,b", 1, 0x2000be, 0, "mac -y1,y0,b "},
        {"mpy y1,#3,a", 1, 0x0103c0, 0, "mpy y1,#$3,a"},
        {"mpyi #$10,x0,a", 2, 0x0141c0, 0x000010, "mpyi #>$10,x0,a"},
        {"bra *", 1, 0x050c00, 0, "bra <*"},
        {"bra *-1", 1, 0x050fdf, 0, "bra <*-$1"},
        {"bra >*+$1234", 2, 0x0d10c0, 0x001234, "bra >*+$1234"},
        {"bra $1334", 2, 0x0d10c0, 0x001234, "bra >*+$1234"},
        {"bra r3", 1, 0x0d1bc0, 0, "bra r3"},
        {"jclr #7,a1,$1234", 2, 0x0acc07, 0x001234, "jclr #$7,a1,$1234"},
        {"btst #0,x:<<$c5", 1, 0x0b8520, 0, "btst #$0,x:<<$ffffc5"},
        {"btst #0,x:<<$45", 2, 0x0b7020, 0x000045, "btst #$0,x:>$45"},
        {"bset #3,y:$5", 1, 0x0a0563, 0, "bset #$3,y:<$5"},
        {"move x:(r0+n0),x0", 1, 0x44e800, 0, "move x:(r0+n0),x0"},
        {"move x:(r0+n),x0", 1, 0x44e800, 0, "move x:(r0+n0),x0"},
        {"move y:(r7-1),b", 1, 0x03ffff, 0, "move y:(r7-$1),b"},
        {"lua (r0+$5),n0", 1, 0x040058, 0, "lua (r0+$5),n0"},
        {"lua (r2)-n2,n5", 1, 0x04421d, 0, "lua (r2)-n2,n5"},
        {"tcc b,a r0,r1", 1, 0x030001, 0, "tcc b,a r0,r1"},
        {"movep x:<<$ffffc0,x:(r0)-n0", 1, 0x084080, 0, "movep x:<<$ffffc0,x:(r0)-n0"},
        {"movep lc,y:<<$ffffff", 1, 0x09ff3f, 0, "movep lc,y:<<$ffffff"},
        {"dmacss x0,x0,a", 1, 0x012480, 0, "dmacss x0,x0,a"},
        {"mpysu -x0,y0,b", 1, 0x0127bd, 0, "mpysu -x0,y0,b"},
        {"vsl b,1,l:(r0)-n0", 1, 0x0bc0d0, 0, "vsl b,1,l:(r0)-n0"},
        {"nop ; comment", 1, 0x000000, 0, "nop"},
    };
    // A short operand keeps one word, as in "jmp $100" giving $0c0100. "jmp $1000" needs the
    // two-word form $0af080 followed by $001000. "do #5,$200" stores $1ff in its second word, and
    // the disassembler prints $200.
    for (const Row &r : rows) {
        ASSERT_EQ(as(r.text), r.count) << r.text << ": " << error_message();
        EXPECT_EQ(asm_output.words[0], r.w1) << r.text << std::hex << " got $" << asm_output.words[0];
        // The second word is compared even on one-word rows, where it must be 0. One-word output
        // therefore clears the word a previous two-word line left behind.
        EXPECT_EQ(asm_output.words[1], r.w2) << r.text;
        // No form fills a third word.
        EXPECT_EQ(asm_output.words[2], 0u);
        EXPECT_EQ(dis(), r.dasm) << r.text;
    }
}

// Which form the forcing marks and values select, seen through the
// disassembly of the words.
TEST_F(Asm, FormsChosenByMarksAndValues) {
    // Only the count and the disassembly are checked here, not the words themselves.
    struct Row {
        const char *text;
        int count;
        const char *dasm;
    } rows[] = {
        {"btst #0,x:$10", 1, "btst #$0,x:<$10"},          {"btst #0,x:<$10", 1, "btst #$0,x:<$10"},
        {"btst #0,x:>$10", 2, "btst #$0,x:>$10"},         {"btst #0,x:<$40", 2, "btst #$0,x:>$40"},
        {"btst #0,x:$ffffc5", 1, "btst #$0,x:<<$ffffc5"}, {"btst #0,x:$ffff85", 1, "btst #$0,x:<<$ffff85"},
        {"btst #0,x:<<$85", 1, "btst #$0,x:<<$ffff85"},   {"btst #0,x:$1000", 2, "btst #$0,x:>$1000"},
        {"jmp <$100", 1, "jmp <$100"},                    {"jmp <$1000", 2, "jmp >$1000"},
        {"jmp >$10", 2, "jmp >$10"},                      {"jmp (r3)+", 1, "jmp (r3)+"},
        {"jmp r3", 1, "jmp (r3)"},                        {"move x:$3f,x0", 1, "move x:<$3f,x0"},
        {"move x:$40,x0", 2, "move x:>$40,x0"},           {"move x:$ffffc5,x0", 2, "move x:>$ffffc5,x0"},
        {"move #$ff,x0", 1, "move #$ff,x0"},              {"move #$100,x0", 2, "move #>$100,x0"},
        {"add #$3f,a", 1, "add #<$3f,a"},                 {"add #$40,a", 2, "add #>$40,a"},
        {"add #>$3f,a", 2, "add #>$3f,a"},                {"rep ssh", 1, "rep ssh"},
        {"rep #$fff", 1, "rep #<$fff"},                   {"rep y:(r1)+", 1, "rep y:(r1)+"},
        {"rep x:$3f", 1, "rep x:<$3f"},                   {"do lc,$10", 2, "do lc,$10"},
        {"move l:$10,ab", 1, "move l:<$10,ab"},           {"move ab,l:(r0)+", 1, "move ab,l:(r0)+"},
        {"movem p:(r0)+,ssh", 1, "move p:(r0)+,ssh"},     {"movec #$10,m0", 1, "move #$10,m0"},
        {"move x:(r2+$1234),lc", 2, "move x:(r2+$1234),lc"},
        {"movep y:<<$ffff90,p:(r1)+", 1, "movep y:<<$ffff90,p:(r1)+"},
    };
    // A short mark does not hold when the value will not fit. "btst #0,x:<$40" and "jmp <$1000"
    // come out in the long forms, while a long mark ">" always gives two words.
    for (const Row &r : rows) {
        ASSERT_EQ(as(r.text), r.count) << r.text << ": " << error_message();
        EXPECT_EQ(dis(), r.dasm) << r.text;
    }
}

// Texts the assembler refuses, with the message that stands.
TEST_F(Asm, Refusals) {
    // The message must match exactly, so rewording any refusal breaks this table.
    struct Row {
        const char *text;
        const char *msg;
    } rows[] = {
        {"nop x0,x:(r0)+", "Possible invalid white space between operands or arguments"},
        {"nop x0", "Possible invalid white space between operands or arguments"},
        {"rts extra", "Possible invalid white space between operands or arguments"},
        {"do ssh,$200", "Illegal use of SSH as loop count operand"},
        {"dor ssh,*+4", "Illegal use of SSH as loop count operand"},
        {"mpy x0,#0,a", "Invalid shift amount"},
        {"mpy x1,x1,a", "Invalid register combination"},
        {"mac y1,y1,b", "Invalid register combination"},
        {"mpy a,x1,a", "Invalid register specified"},
        {"cmpu a,a", "Invalid register combination"},
        {"andi $10,mr", "Immediate operand required"},
        {"andi #$100,mr", "Immediate value too large"},
        {"andi #0.5,mr", "Floating point value not allowed"},
        {"andi #-1,ccr", "Negative immediate value not allowed"},
        {"do #$1000,$200", "Immediate value too large"},
        {"move x:(r0)+,x0 y:(r1)+,y0", "Invalid XY address register specification"},
        {"move x:(r5)+,x0 y:(r4)+,y0", "Invalid XY address register specification"},
        {"add x0,a x:(r0)+,a", "Duplicate destination register not allowed"},
        {"add x0,a x:(r0)+,a1", "Duplicate destination register not allowed"},
        {"move x:(r0)+,a y:(r4)+,a", "Duplicate destination register not allowed"},
        {"move x:(r0)+,ab", "Illegal X field destination register specified"},
        {"add x0,a #$10,m0", "Instruction does not allow data movement specified"},
        {"add x0,a m0,r0", "Instruction does not allow data movement specified"},
        {"add x0,a p:(r0)+,x0", "Instruction does not allow data movement specified"},
        {"move (r0)+,x0", "Address mode syntax error - extra characters"},
        {"move (r0),x0", "Missing memory space specifier"},
        {"move $10,x0", "Missing memory space specifier"},
        {"move ssh,ssh", "SSH cannot be both source and destination register"},
        {"move x:(r0+n1),x0", "Offset register number must be the same as address register number"},
        {"move x:(r0)+n1,x0", "Offset register number must be the same as address register number"},
        {"move x:(r0-n0),x0", "Address mode syntax error"},
        {"move x:(r0,x0", "Address mode syntax error - expected ')'"},
        {"move x:(r0)*,x0", "Address mode syntax error - expected '+' or '-'"},
        {"move q:(r0),x0", "Illegal memory space specified"},
        {"move l:(r0+5),a", "Displacement address mode not allowed with memory space L:"},
        {"move", "Not enough fields specified for instruction"},
        {"add", "Possible invalid white space between operands or arguments"},
        {"add x0", "Possible invalid white space between operands or arguments"},
        {"add x0,a,b", "Address mode syntax error - extra characters"},
        {"add #1,a x:(r0)+,x0", "Possible invalid white space between operands or arguments"},
        {"asl #4,a,b x:(r0)+,x0", "Possible invalid white space between operands or arguments"},
        {"move ifeq y:(r4)+,y0", "Possible invalid white space between operands or arguments"},
        {"jclr #0,x:<<$45,$100", "Absolute address too small to use I/O short"},
        {"jclr #0,x:<$45,$100", "Absolute address too large to use short"},
        {"jclr #0,x:$123,$100", "Absolute address must be either short or I/O short"},
        {"jclr #0,x:>$123,$100", "Long absolute address cannot be used"},
        {"btst #24,a", "Immediate value too large"},
        {"asl #56,a,a", "Immediate value outside 0..55 range"},
        {"vsl a,2,l:(r0)", "Immediate value must be 0 or 1"},
        {"lua (r0)+n0,ssh", "DDDDD encoding failure"},
        {"lua (r0+5),x0", "Invalid destination register"},
        {"lua (r0+$40),r1", "Short displacement too large"},
        {"lua (r0),r1", "No-update mode not allowed"},
        {"lua -(r0),r1", "Pre-decrement addressing mode not allowed"},
        {"movem p:(r0)+,ab", "D6 encoding failure"},
        {"tcc b,a r0,r1 x", "Too many fields specified for instruction"},
        {"addl a,a", "Invalid register combination"},
        {"max b,a", "Invalid register specified"},
        {"div a,b", "Invalid register specified"},
        {"jmp #$10", "Immediate addressing mode not allowed"},
        {"jmp a", "Invalid register specified"},
    };
    for (const Row &r : rows) {
        asm_output.words[0] = 0x123456;
        // A refusal must return -1, never a partial word count.
        EXPECT_EQ(as(r.text), -1) << r.text;
        EXPECT_STREQ(error_message(), r.msg) << r.text;
    }
}

// A failed operand does not stop the check of the following ones: a later
// syntax error is the message that stands.
TEST_F(Asm, LaterOperandMessageStands) {
    // Bit number 99 is out of range and "((" is unparsable. The expected message is not the range
    // error, because the later operand's error replaces it.
    EXPECT_EQ(as("jclr #99,x:(r0)+,(("), -1);
    EXPECT_STRNE(error_message(), "Immediate value too large");
    // With a valid third operand the range error stands. That shows the different message on the
    // line above comes from the "((" operand alone.
    EXPECT_EQ(as("jclr #99,x:(r0)+,$10"), -1);
    EXPECT_STREQ(error_message(), "Immediate value too large");
}

// A mode-3 form without a parallel move never gets bit 21.
TEST_F(Asm, MoveLessFormsHaveNoMoveBit) {
    for (const char *t : {"add #1,a", "cmp #$20,b", "and #$3f,a", "or #$123,b", "eor #5,a", "asl #3,a,b",
                          "asr x0,a,b", "lsl #3,a", "lsr y1,b", "normf x1,a", "mpy x0,#5,b", "mpyr -y1,#1,a"}) {
        ASSERT_GT(as(t), 0) << t << ": " << error_message();
        // The mask also covers the top bits that move-carrying words set. For example, "add x0,a"
        // encodes as $200040 and would fail this check.
        EXPECT_EQ(asm_output.words[0] & 0xf00000, 0u) << t;
    }
}

// Operand values: radix, expressions, "*", symbols, memory references.
TEST_F(Asm, OperandValues) {
    env.radix = RADIX_HEX;
    // Under hex, "10" is $10, placed in bits 8..15: $241000.
    ASSERT_EQ(as("move #10,x0"), 1);
    EXPECT_EQ(asm_output.words[0], 0x241000u);
    env.radix = RADIX_DECIMAL;
    // Under decimal, "10" is $0a, giving $240a00.
    ASSERT_EQ(as("move #10,x0"), 1);
    EXPECT_EQ(asm_output.words[0], 0x240a00u);
    // start ($40) + 2 = $42, which fits the short jump: $0c0042.
    ASSERT_EQ(as("jmp start+2"), 1);
    EXPECT_EQ(asm_output.words[0], 0x0c0042u);
    // "*" is the pc passed in: $200 + 2 = $202, giving $0c0202.
    ASSERT_EQ(as("jmp *+2", 0x200), 1);
    EXPECT_EQ(asm_output.words[0], 0x0c0202u);
    env.xmem[0x10] = 0x33;
    // "#x:$10" uses the memory contents ($33) as the immediate value, not the address.
    ASSERT_EQ(as("move #x:$10,x0"), 1);
    EXPECT_EQ(asm_output.words[0], 0x243300u);
    // An unknown symbol refuses the whole line.
    EXPECT_EQ(as("move #nosuch,x0"), -1);
}

// Short and long pc-relative displacements near both ends of memory.
TEST_F(Asm, Displacements) {
    struct Row {
        const char *text;
        uint32_t pc;
        int count;
        uint32_t w2;
    } rows[] = {
        {"bra *+255", 0x100, 1, 0},         {"bra *+256", 0x100, 2, 0x100},
        {"bra *-256", 0x100, 1, 0},         {"bra *-257", 0x100, 2, 0xfffeff},
        {"bra $10", 0xfffff0, 1, 0},        {"bra $fffff0", 0x10, 1, 0},
        {"bra <*+255", 0x100, 1, 0},        {"bra >*+1", 0x100, 2, 1},
        {"dor #2,$110", 0x100, 2, 0xf},     {"dor #2,*", 0x100, 2, 0},
        {"move x:(r1+63),x0", 0, 1, 0},     {"move x:(r1+64),x0", 0, 2, 64},
        {"move x:(r1-64),x0", 0, 1, 0},     {"move x:(r1->1),x0", 0, 2, 0xffffff},
    };
    // At pc $100, "*+255" fits the short form, while "*+256" needs a second word holding $100.
    // "*-257" stores $fffeff, which is -257 in 24 bits. "bra $10" from $fffff0 stays short because
    // the distance wraps to +$20. Register displacements fit one word from -64 to 63. Forcing long
    // with "->1" stores $ffffff, which is -1.
    for (const Row &r : rows) {
        ASSERT_EQ(as(r.text, r.pc), r.count) << r.text << ": " << error_message();
        EXPECT_EQ(asm_output.words[1], r.w2) << r.text;
    }
    ASSERT_EQ(as("bra *-256", 0x100), 1);
    // A short backward branch prints as "<*-" with the magnitude in hex: -256 shows as $100.
    EXPECT_EQ(dis(), "bra <*-$100");
}

// Register names: boundaries and case.
TEST(AsmOperand, RegisterNames) {
    // len is how far asm_register_name moves the pointer. A refused name gives code -1 and leaves
    // the pointer where it was.
    struct Row {
        const char *text;
        int code;
        size_t len;
    } rows[] = {{"x", AR_X, 1},    {"x0", AR_X0, 2},   {"X1,", AR_X1, 2}, {"a10", AR_A10, 3},
                {"a1", AR_A1, 2},  {"R7", AR_R0 + 7, 2}, {"r9", -1, 0},    {"x0_", -1, 0},
                {"ab)", AR_AB, 2}, {"omr", AR_OMR, 3}, {"eom", AR_EOM, 3}, {"a2b", -1, 0}};
    // Letters may be in either case ("X1", "R7"). The longest name wins ("a10" before "a1"). A ','
    // or ')' ends a name, but a trailing letter, digit or '_' refuses it, as in "x0_", "a2b" and
    // "r9".
    for (const Row &r : rows) {
        const char *p = r.text;
        EXPECT_EQ(asm_register_name(p), r.code) << r.text;
        EXPECT_EQ((size_t)(p - r.text), r.len) << r.text;
    }
}

// The accumulator parts a destination marks.
TEST(AsmOperand, DuplicateDestinationMatrix) {
    // first_class is passed with the first destination only; the second is always noted with class
    // 0.
    struct Row {
        int first, first_class, second;
        bool clash;
    } rows[] = {
        {AR_A, 0, AR_A1, true},    {AR_A, 24, AR_A1, true},  {AR_A, 24, AR_A0, false},
        {AR_A, 24, AR_A2, false},  {AR_A10, 0, AR_A2, false}, {AR_A10, 0, AR_A1, true},
        {AR_AB, 0, AR_B0, false},  {AR_AB, 0, AR_B2, true},  {AR_B, 0, AR_A, false},
        {AR_X0, 0, AR_X0, false},  {AR_A0, 0, AR_A10, true},
    };
    for (const Row &r : rows) {
        // Marks build up in the shared asm_cur, so each row clears them first. A class-24 "a"
        // marks only a1 (a0 and a2 stay free). "a10" marks a1 and a0 but not a2. "ab" claims b2
        // but not b0. Writing the same x0 twice is not a clash.
        asm_cur.dest_marks = 0;
        ASSERT_TRUE(asm_note_destination(r.first, r.first_class));
        EXPECT_EQ(!asm_note_destination(r.second, 0), r.clash) << r.first << " " << r.second;
    }
}

}  // namespace
