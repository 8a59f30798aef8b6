// The simulated core's hardware-stack extension into data memory (omr bit
// 20, pointer ep, bound sz) and the log of register writes made through the
// doors.
#include "sim/sim_core.h"
#include "support/sim_core_ptr.h"
#include <gtest/gtest.h>
#include <memory>

namespace {

// Bit 20 turns on the extension, bit 17 sends spilled entries to y instead of x, and bit 18 is set
// once a push finds the bounded extension full.
const uint32_t OMR_SEN = 1u << 20, OMR_EOV = 1u << 18, OMR_XYS = 1u << 17;

// Pushes 1..pushes with "move #i,ssh", then pops as many into x:$400.. with
// "move ssh,x:(r6)+"; the caller runs it in parts.
core_ptr stack_program(int pushes, uint32_t omr, uint32_t sz) {
    core_ptr c(sim_core_new(SIM_TYPE_78401, 0));
    uint32_t at = 0;
    for (int i = 1; i <= pushes; i++)
        sim_core_mem_write(c.get(), SIM_SPACE_P, at++, 0x0500bc | (uint32_t)i << 8);
    for (int i = 0; i < pushes; i++)
        sim_core_mem_write(c.get(), SIM_SPACE_P, at++, 0x055e3c);
    sim_core_reg_write(c.get(), SIM_R_OMR, 0, omr);
    // The extension starts at $100 and each spilled entry takes two words, so ep moves by 2 per
    // entry.
    sim_core_reg_write(c.get(), SIM_R_EP, 0, 0x100);
    sim_core_reg_write(c.get(), SIM_R_SZ, 0, sz);
    // r6 is where the pops store, post-incremented from x:$400.
    sim_core_reg_write(c.get(), SIM_R_R0 + 6, 0, 0x400);
    // This resume only readies the core; the tests then step it with sim_core_run, one instruction
    // per count.
    sim_core_resume(c.get(), SIM_GO_PLAIN, 0);
    return c;
}

TEST(SimStack, ExtensionSpillsTheOldestLevelsAndBringsThemBack) {
    struct row {
        const char *what;
        uint32_t omr;
        int space; // where the spilled entries go
    };
    const row rows[] = {
        {"x space", OMR_SEN, SIM_SPACE_X},
        {"y space", OMR_SEN | OMR_XYS, SIM_SPACE_Y},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        // A bound of 0 lets all three overflowing entries out in this run.
        core_ptr c = stack_program(18, r.omr, 0);
        ASSERT_EQ(sim_core_run(c.get(), 18), 18u);
        // 18 pushes with 15 levels held on chip leave 3 spilled, so ep is 0x100 + 3 * 2 = 0x106.
        EXPECT_EQ(core_reg(c.get(), SIM_R_SP), 15u);
        EXPECT_EQ(core_reg(c.get(), SIM_R_EP), 0x106u); // three entries out
        EXPECT_EQ(core_reg(c.get(), SIM_R_SSH), 18u);
        // The oldest values 1, 2, 3 are the ones spilled, at $100, $102 and $104.
        for (uint32_t i = 0; i < 3; i++)
            EXPECT_EQ(sim_core_mem_read(c.get(), r.space, 0x100 + 2 * i), i + 1);
        ASSERT_EQ(sim_core_run(c.get(), 18), 18u);
        for (uint32_t i = 0; i < 18; i++)
            EXPECT_EQ(sim_core_mem_read(c.get(), SIM_SPACE_X, 0x400 + i), 18 - i) << "pop " << i;
        EXPECT_EQ(core_reg(c.get(), SIM_R_SP), 0u);
        EXPECT_EQ(core_reg(c.get(), SIM_R_EP), 0x100u);
        EXPECT_EQ(core_reg(c.get(), SIM_R_OMR) & OMR_EOV, 0u);
    }
}

TEST(SimStack, WithoutTheExtensionTheSixteenthPushOverflows) {
    core_ptr c = stack_program(16, 0, 0);
    ASSERT_EQ(sim_core_run(c.get(), 16), 16u);
    // With bit 20 clear, nothing reaches memory and the overflow shows as bit 4 of sp.
    EXPECT_EQ(core_reg(c.get(), SIM_R_SP) & 0x10, 0x10u); // overflow bit
    EXPECT_EQ(core_reg(c.get(), SIM_R_EP), 0x100u);
    EXPECT_EQ(sim_core_mem_read(c.get(), SIM_SPACE_X, 0x100), 0u);
}

TEST(SimStack, SizeBoundsTheExtension) {
    // A bound of 1 lets one entry out, moving ep to 0x102, so the 17th push finds the extension
    // full.
    core_ptr c = stack_program(17, OMR_SEN, 1);
    ASSERT_EQ(sim_core_run(c.get(), 16), 16u); // one entry out: the bound
    EXPECT_EQ(core_reg(c.get(), SIM_R_EP), 0x102u);
    EXPECT_EQ(core_reg(c.get(), SIM_R_OMR) & OMR_EOV, 0u);
    ASSERT_EQ(sim_core_run(c.get(), 1), 1u);
    EXPECT_EQ(core_reg(c.get(), SIM_R_EP), 0x102u);
    EXPECT_EQ(core_reg(c.get(), SIM_R_OMR) & OMR_EOV, OMR_EOV);
    EXPECT_EQ(core_reg(c.get(), SIM_R_SP) & 0x10, 0x10u);
}

TEST(SimWriteLog, RecordsDoorWritesNotExecution) {
    core_ptr c(sim_core_new(SIM_TYPE_78401, 0));
    sim_core_write_log_clear(c.get());
    // The record keeps 0x40, not the full value written.
    sim_core_reg_write(c.get(), SIM_R_PC, 0, 0x1000040);
    sim_core_qrix_write(c.get(), SIM_Q_QBCR, 0x1234);
    sim_core_qrix_write(c.get(), SIM_Q_QSCR, 1);
    sim_core_mem_write(c.get(), SIM_SPACE_P, 0x40, 0x44f400); // move #>5,x0
    sim_core_mem_write(c.get(), SIM_SPACE_P, 0x41, 5);
    sim_core_resume(c.get(), SIM_GO_PLAIN, 0);
    // The executed move writes x0 but adds no record, so the count stays 3.
    sim_core_run(c.get(), 1);
    EXPECT_EQ(core_reg(c.get(), SIM_R_X0), 5u);
    struct want {
        int kind, regno;
        uint32_t value;
    };
    const want w[] = {{SIM_LOG_CORE, SIM_R_PC, 0x40}, {SIM_LOG_QRIX, SIM_Q_QBCR, 0x1234}, {SIM_LOG_QRIX, SIM_Q_QSCR, 1}};
    ASSERT_EQ(sim_core_write_log_count(c.get()), 3);
    for (int i = 0; i < 3; i++) {
        sim_write_record r;
        ASSERT_EQ(sim_core_write_log_entry(c.get(), i, &r), 0);
        EXPECT_EQ(r.kind, w[i].kind);
        EXPECT_EQ(r.regno, w[i].regno);
        EXPECT_EQ(r.value, w[i].value);
    }
    sim_write_record r;
    // An index at or past the count returns -1.
    EXPECT_EQ(sim_core_write_log_entry(c.get(), 3, &r), -1);
}

TEST(SimWriteLog, KeepsTheNewestWrites) {
    core_ptr c(sim_core_new(SIM_TYPE_78401, 0));
    sim_core_write_log_clear(c.get());
    // 44 writes past capacity push out the oldest 44, so entry 0 holds value 44 and the last holds
    // total - 1.
    const int total = SIM_WRITE_LOG + 44;
    for (int i = 0; i < total; i++)
        sim_core_reg_write(c.get(), SIM_R_X0, 0, (uint32_t)i);
    ASSERT_EQ(sim_core_write_log_count(c.get()), SIM_WRITE_LOG);
    sim_write_record first, last;
    ASSERT_EQ(sim_core_write_log_entry(c.get(), 0, &first), 0);
    ASSERT_EQ(sim_core_write_log_entry(c.get(), SIM_WRITE_LOG - 1, &last), 0);
    EXPECT_EQ(first.value, 44u);
    EXPECT_EQ(last.value, (uint32_t)total - 1);
}

} // namespace
