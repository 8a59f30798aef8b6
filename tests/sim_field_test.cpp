// The simulated core's field operations ($0c1xxx group), unsigned compare,
// sign-mode multiplications, cache control, exceptions and vsl: a table of
// words and the register effects each must have, with the disassembler's
// mnemonic alongside so that the encodings are the ones it decodes.
#include "sim/sim_core.h"
#include "support/sim_core_ptr.h"
#include "instr/dasm_disasm.h"
#include "instr/dasm_table.h"
#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using reg_list = std::vector<std::pair<int, uint32_t>>;

// One test case: the registers in set are written before the single instruction runs, and only the
// registers in expect are checked after it. Registers that are not listed are left unchecked.
struct effect_row {
    const char *what;
    const char *mnemonic; // first word of the disassembly
    // w2 goes to address 1 even for one-word instructions, so an expected pc of 1 shows that the
    // core did not consume it.
    uint32_t w1, w2;
    reg_list set, expect;
};

// Returns the disassembly up to the first blank or tab, or the whole text when there is none, as
// for operandless words like "pflush".
std::string first_word(uint32_t w1, uint32_t w2) {
    dasm_line d = dasm_disassemble(w1, w2);
    std::string t = d.text;
    size_t sp = t.find_first_of(" \t");
    return sp == std::string::npos ? t : t.substr(0, sp);
}

// Runs one instruction at address 0 (w2 at 1) on a fresh core.
core_ptr run_one(uint32_t w1, uint32_t w2, const reg_list &set) {
    // A fresh core per call, so no register or memory state carries from one row to the next.
    core_ptr c(sim_core_new(SIM_TYPE_78401, 0));
    sim_core_mem_write(c.get(), SIM_SPACE_P, 0, w1);
    sim_core_mem_write(c.get(), SIM_SPACE_P, 1, w2);
    // Registers are written before the resume, so the instruction sees them as its inputs; a
    // nonzero return fails the row but the run still goes on.
    for (const auto &s : set)
        EXPECT_EQ(sim_core_reg_write(c.get(), s.first, 0, s.second), 0);
    // Execution starts at address 0, so a pc of 1 or 2 afterwards is the instruction's length,
    // unless it jumps or traps.
    sim_core_resume(c.get(), SIM_GO_PLAIN, 0);
    // Exactly one instruction must be counted as run.
    EXPECT_EQ(sim_core_run(c.get(), 1), 1u);
    return c;
}

TEST(SimField, EachInstructionHasItsRegisterEffect) {
    // The sr values rest on a fresh core's 0x300 (see the undefined-word test), with C as bit 0, Z
    // as bit 2 and N as bit 3, per the "(C, N)" row's 0x309. Example: the extract control 0x008004
    // gives width 8 and offset 4, so a0=0x000ab0 yields 0xab, whose top bit sets b0 to 0xffffab
    // and b1 to 0xffffff. For clb, a=00:001000:000000 has 8+11=19 leading zeros, and 19-9 gives
    // -10 (0xfffff6); normf by -10 shifts 0x001000 left 10 bits to 0x400000.
    const effect_row rows[] = {
        // field control word: width in bits 12-17, offset in bits 0-5
        {"extract: signed field, sign-extended", "extract", 0x0c1801, 0x008004,
         {{SIM_R_A0, 0x000ab0}}, {{SIM_R_B0, 0xffffab}, {SIM_R_B1, 0xffffff}, {SIM_R_SR, 0x308}, {SIM_R_PC, 2}}},
        {"extractu: zero-extended", "extractu", 0x0c1881, 0x008004,
         {{SIM_R_A0, 0x000ab0}}, {{SIM_R_B0, 0x0000ab}, {SIM_R_B1, 0}, {SIM_R_SR, 0x300}, {SIM_R_PC, 2}}},
        {"extractu by x0: b1 comes down to a0", "extractu", 0x0c1a98, 0,
         {{SIM_R_X0, 0x018018}, {SIM_R_B1, 0x123456}, {SIM_R_A1, 0x777777}},
         {{SIM_R_A0, 0x123456}, {SIM_R_A1, 0}, {SIM_R_PC, 1}}},
        {"extract of width 0 gives zero and Z", "extract", 0x0c1800, 0x000004,
         {{SIM_R_A1, 0x123456}}, {{SIM_R_A1, 0}, {SIM_R_SR, 0x304}}},
        {"insert #: x0's low 4 bits at offset 8, the rest kept", "insert", 0x0c1908, 0x004008,
         {{SIM_R_A0, 0xffffff}, {SIM_R_X0, 0x000005}}, {{SIM_R_A0, 0xfff5ff}, {SIM_R_SR, 0x300}, {SIM_R_PC, 2}}},
        {"insert by y1: x0's low byte into b1", "insert", 0x0c1b4f, 0,
         {{SIM_R_Y1, 0x008018}, {SIM_R_X0, 0x1234ab}}, {{SIM_R_B1, 0x0000ab}, {SIM_R_B0, 0}, {SIM_R_PC, 1}}},
        {"merge x0,a: x0's low 12 bits over a1's", "merge", 0x0c1b88, 0,
         {{SIM_R_X0, 0xfffabc}, {SIM_R_A1, 0x123456}, {SIM_R_A0, 0x000111}},
         {{SIM_R_A1, 0xabc456}, {SIM_R_A0, 0x000111}, {SIM_R_SR, 0x308}}},
        {"clb a,b: 19 leading zeros give -10", "clb", 0x0c1e01, 0,
         {{SIM_R_A1, 0x001000}}, {{SIM_R_B1, 0xfffff6}, {SIM_R_B0, 0}, {SIM_R_SR, 0x308}}},
        {"clb of a normalised value is 0", "clb", 0x0c1e01, 0,
         {{SIM_R_A1, 0x400000}, {SIM_R_B1, 5}}, {{SIM_R_B1, 0}, {SIM_R_SR, 0x304}}},
        {"clb of a negative value counts leading ones", "clb", 0x0c1e01, 0,
         {{SIM_R_A2, 0xff}, {SIM_R_A1, 0xfff000}}, {{SIM_R_B1, 0xfffff5}}},
        {"clb b,a of zero is 0", "clb", 0x0c1e02, 0, {{SIM_R_A1, 7}}, {{SIM_R_A1, 0}, {SIM_R_SR, 0x304}}},
        {"normf x0,a by -10 normalises what clb measured", "normf", 0x0c1e28, 0,
         {{SIM_R_X0, 0xfffff6}, {SIM_R_A1, 0x001000}}, {{SIM_R_A1, 0x400000}, {SIM_R_SR, 0x300}}},
        {"normf x0,a by 4 shifts right", "normf", 0x0c1e28, 0,
         {{SIM_R_X0, 4}, {SIM_R_A1, 0x000100}}, {{SIM_R_A1, 0x000010}}},
        {"normf keeps the sign on the right shift", "normf", 0x0c1e28, 0,
         {{SIM_R_X0, 4}, {SIM_R_A1, 0x800000}, {SIM_R_A2, 0xff}}, {{SIM_R_A1, 0xf80000}, {SIM_R_SR, 0x318}}},
        {"cmpu x0,a: $800000 is above 1 unsigned (C, N)", "cmpu", 0x0c1ff8, 0,
         {{SIM_R_X0, 0x800000}, {SIM_R_A1, 1}}, {{SIM_R_SR, 0x309}, {SIM_R_A1, 1}, {SIM_R_PC, 1}}},
        {"cmpu x0,a: 1 is below $800000 unsigned (no C)", "cmpu", 0x0c1ff8, 0,
         {{SIM_R_X0, 1}, {SIM_R_A1, 0x800000}, {SIM_R_A2, 0xff}}, {{SIM_R_SR, 0x300}}},
        {"cmpu b,a: equal low 48 bits give Z whatever the extension", "cmpu", 0x0c1ff0, 0,
         {{SIM_R_A1, 5}, {SIM_R_B1, 5}, {SIM_R_B2, 0x12}}, {{SIM_R_SR, 0x304}}},
        // sign-mode multiplications, pair code 13 = x0,y0
        {"mpysu x0,y0,a: signed -1 by unsigned $800000", "mpysu", 0x01278d, 0,
         {{SIM_R_X0, 0xffffff}, {SIM_R_Y0, 0x800000}}, {{SIM_R_A1, 0xffffff}, {SIM_R_A0, 0}, {SIM_R_SR, 0x318}}},
        {"mpyuu x0,y0,a: both unsigned", "mpyuu", 0x0127cd, 0,
         {{SIM_R_X0, 0xffffff}, {SIM_R_Y0, 2}}, {{SIM_R_A1, 3}, {SIM_R_A0, 0xfffffc}}},
        {"macsu -x0,y0,b subtracts from b", "macsu", 0x0126bd, 0,
         {{SIM_R_B1, 1}, {SIM_R_X0, 1}, {SIM_R_Y0, 1}}, {{SIM_R_B1, 0}, {SIM_R_B0, 0xfffffe}}},
        {"dmacss x0,y0,a: a shifted down 24 bits, then added", "dmacss", 0x01248d, 0,
         {{SIM_R_A1, 5}, {SIM_R_A0, 0x123456}, {SIM_R_X0, 1}, {SIM_R_Y0, 1}}, {{SIM_R_A1, 0}, {SIM_R_A0, 7}}},
        {"dmacuu x0,y0,a: unsigned sources", "dmacuu", 0x0125cd, 0,
         {{SIM_R_X0, 0xffffff}, {SIM_R_Y0, 2}}, {{SIM_R_A1, 3}, {SIM_R_A0, 0xfffffc}}},
        // cache control: nothing but the address update and the length
        {"pflush", "pflush", 0x000003, 0, {}, {{SIM_R_PC, 1}}},
        {"pflushun", "pflushun", 0x000001, 0, {}, {{SIM_R_PC, 1}}},
        {"pfree", "pfree", 0x000002, 0, {}, {{SIM_R_PC, 1}}},
        {"plockr takes its second word", "plockr", 0x00000f, 0x100, {}, {{SIM_R_PC, 2}}},
        {"punlockr takes its second word", "punlockr", 0x00000e, 0x100, {}, {{SIM_R_PC, 2}}},
        {"plock (r0)+ updates r0", "plock", 0x0bd881, 0, {{SIM_R_R0, 4}}, {{SIM_R_R0 + 0, 5}, {SIM_R_PC, 1}}},
        {"punlock of an absolute address is two words", "punlock", 0x0af081, 0x1234, {}, {{SIM_R_PC, 2}}},
        // exceptions through vba: return address and sr stacked, mask 3
        {"swi", "swi", 0x000006, 0, {{SIM_R_VBA, 0x100}, {SIM_R_SR, 0x001}},
         {{SIM_R_PC, 0x106}, {SIM_R_SSH, 1}, {SIM_R_SSL, 0x001}, {SIM_R_SR, 0x301}, {SIM_R_SP, 1}}},
        {"illegal", "illegal", 0x000005, 0, {{SIM_R_VBA, 0x200}, {SIM_R_SR, 0x8000}},
         {{SIM_R_PC, 0x23e}, {SIM_R_SSH, 1}, {SIM_R_SSL, 0x8000}, {SIM_R_SR, 0x300}}},
        {"trapcc with C clear", "trapcc", 0x000010, 0, {{SIM_R_SR, 0}}, {{SIM_R_PC, 0x008}, {SIM_R_SP, 1}}},
        {"trapcs with C clear falls through", "trapcs", 0x000018, 0, {{SIM_R_SR, 0}},
         {{SIM_R_PC, 1}, {SIM_R_SP, 0}}},
    };
    // SCOPED_TRACE tags each failure with the row's description, since one loop runs all rows.
    for (const effect_row &r : rows) {
        SCOPED_TRACE(r.what);
        // ASSERT ends the whole test at the first row whose encoding the disassembler names
        // differently, before the core is run.
        ASSERT_EQ(first_word(r.w1, r.w2), r.mnemonic);
        core_ptr c = run_one(r.w1, r.w2, r.set);
        // A refused word would show SIM_STOP_UNIMPLEMENTED here instead of no stop cause.
        EXPECT_EQ(sim_core_stop_cause(c.get()), SIM_STOP_NONE);
        for (const auto &e : r.expect)
            EXPECT_EQ(core_reg(c.get(), e.first), e.second) << "register " << e.first;
    }
}

// swi at 0 with vba 0x100 enters at 0x106, as in the swi row, where an rti waits. The rti must
// return to 1 and restore sr as it was before the exception.
TEST(SimField, RtiReturnsFromAnException) {
    core_ptr c(sim_core_new(SIM_TYPE_78401, 0));
    sim_core_mem_write(c.get(), SIM_SPACE_P, 0, 0x000006); // swi
    sim_core_mem_write(c.get(), SIM_SPACE_P, 0x106, 0x000004); // rti
    sim_core_reg_write(c.get(), SIM_R_VBA, 0, 0x100);
    // sr 0x005 sets C and Z; after swi it reads 0x305 because of the mask, so getting 0x005 back
    // shows rti restores the stacked sr.
    sim_core_reg_write(c.get(), SIM_R_SR, 0, 0x005);
    sim_core_resume(c.get(), SIM_GO_PLAIN, 0);
    // Two instructions: the swi and the rti.
    EXPECT_EQ(sim_core_run(c.get(), 2), 2u);
    EXPECT_EQ(core_reg(c.get(), SIM_R_PC), 1u);
    EXPECT_EQ(core_reg(c.get(), SIM_R_SR), 0x005u);
    // The stack pointer back at 0 shows rti popped the entry that swi pushed.
    EXPECT_EQ(core_reg(c.get(), SIM_R_SP), 0u);
}

TEST(SimField, VslWritesBothHalvesOfTheLongWord) {
    // vsl a,1,l:(r0): a1:a0 = $800001:$800000 shifted left with 1 entering.
    ASSERT_EQ(first_word(0x0ae0d0, 0), "vsl");
    core_ptr c = run_one(0x0ae0d0, 0, {{SIM_R_A1, 0x800001}, {SIM_R_A0, 0x800000}, {SIM_R_R0, 0x40}});
    // 0x800001<<1 keeps 0x000002 and takes a0's top bit, giving 0x000003 in X. 0x800000<<1 drops
    // to 0 and takes the entering 1, giving 0x000001 in Y, both at r0=0x40.
    EXPECT_EQ(sim_core_mem_read(c.get(), SIM_SPACE_X, 0x40), 0x000003u);
    EXPECT_EQ(sim_core_mem_read(c.get(), SIM_SPACE_Y, 0x40), 0x000001u);
    // The one-word vsl leaves pc at 1.
    EXPECT_EQ(core_reg(c.get(), SIM_R_PC), 1u);
}

// Words whose operand codes name no register (the disassembler shows them
// as data) stop the core untouched.
TEST(SimField, UndefinedOperandCodesStopWithoutEffect) {
    const uint32_t words[] = {
        0x0c1a00, // extract with control register code 0
        0x0c1900, // insert # with source code 0
        0x0c1b08, // insert with source code 0
        0x0c1b80, // merge with code 0
        0x0c1e20, // normf with code 0
        0x0c1ff2, // cmpu with ggg 1
        0x0124cd, // dmac with signedness code 1
    };
    // Each word runs on a fresh core with a1 holding the marker 0x123456, so any write by a partly
    // executed word would show.
    for (uint32_t w : words) {
        SCOPED_TRACE(w);
        core_ptr c(sim_core_new(SIM_TYPE_78401, 0));
        sim_core_mem_write(c.get(), SIM_SPACE_P, 0, w);
        sim_core_reg_write(c.get(), SIM_R_A1, 0, 0x123456);
        sim_core_resume(c.get(), SIM_GO_PLAIN, 0);
        sim_core_run(c.get(), 1);
        EXPECT_EQ(sim_core_stop_cause(c.get()), SIM_STOP_UNIMPLEMENTED);
        // A pc still at 0 means the word was stopped before it executed, not after.
        EXPECT_EQ(core_reg(c.get(), SIM_R_PC), 0u);
        EXPECT_EQ(core_reg(c.get(), SIM_R_A1), 0x123456u);
        // 0x300 is the fresh core's sr, so no flag was touched.
        EXPECT_EQ(core_reg(c.get(), SIM_R_SR), 0x300u);
        // The word's group is known to the classifier, yet the disassembler's result of 0 marks it
        // as data. This is the same case where sim_decode_check requires the core to refuse the
        // word.
        EXPECT_NE(dasm_classify_word(w), DECODE_CLASS_UNDEFINED); // the class is known, the code is not
        EXPECT_EQ(dasm_disassemble(w, 0).result, 0);
    }
}

} // namespace
