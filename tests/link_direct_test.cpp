/*
 * Exercises the direct link against a link_fake_converter attached at port base 0x100. Each test
 * calls a vl_ or link_ entry point and checks three things: the exact command bytes the fake
 * recorded, the values it handed back, and the fake's device state afterwards. Before each test
 * the fixture resets the engine, switches to the virtual clock, starts the link on 0x100 and
 * creates device 0. taken() drains the recorded commands so every check sees only the last call's
 * bytes. StackGuard rows vary register ranges around ssh and ssl, MonitorFile writes per-test
 * monitor files, and a last test checks when port_pause_ms really sleeps.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/reset.h"
#include "link_fake_converter.h"
#include "platform/clock.h"
#include "platform/port.h"
#include "link/link.h"
#include "target/device.h"
#include "link/link_dev.h"
#include "link/link_rows.h"
#include "link/link_door.h"
#include "link/link_start.h"
#include "link/vl_direct.h"

namespace {

using bytes = std::vector<uint8_t>;

class DirectLink : public ::testing::Test {
protected:
    // Held on the heap; the fake's converter memory alone is 3 × 65536 words. TearDown detaches
    // the card before the fixture, and with it this pointer, is destroyed.
    std::unique_ptr<link_fake_converter> card = std::make_unique<link_fake_converter>();
    void SetUp() override {
        engine_reset();
        // From here on, waits inside the link advance clock_virtual_elapsed_ms instead of
        // sleeping, which the timeout and boot tests measure.
        clock_use_virtual(0, 1000);
        // The base string is read as hexadecimal: "100" must give port_base 0x100 and pick the
        // direct door.
        ASSERT_EQ(link_start("100"), 1);
        ASSERT_EQ(link_door_used, &link_direct_door);
        ASSERT_EQ(port_base, 0x100);
        card->attach(0x100);
        // Every test talks to device 0 unless it places another device with
        // link_set_device_position.
        ASSERT_EQ(dev_create(0, "78401"), 1);
    }
    void TearDown() override {
        port_detach_card();
        clock_use_real();
        engine_reset();
    }
    // The commands sent since the last call.
    std::vector<bytes> taken() {
        // Copy then clear, so the next call returns only commands sent after this one.
        std::vector<bytes> out = card->commands;
        card->commands.clear();
        return out;
    }
    // Opcode, then address and count as big-endian 32-bit values, the nine-byte layout the fake
    // parses with word_at at offsets 1 and 5; header(20, 0x10, 2) gives {20, 0, 0, 0, 0x10, 0, 0,
    // 0, 2}.
    static bytes header(int op, uint32_t address, uint32_t count) {
        return {(uint8_t)op, (uint8_t)(address >> 24), (uint8_t)(address >> 16), (uint8_t)(address >> 8),
                (uint8_t)address, (uint8_t)(count >> 24), (uint8_t)(count >> 16), (uint8_t)(count >> 8),
                (uint8_t)count};
    }
    // Appends w most significant byte first: plus_word({16}, 0x0AF080) gives {16, 0, 0x0A, 0xF0,
    // 0x80}.
    static bytes plus_word(bytes b, uint32_t w) {
        for (int s = 24; s >= 0; s -= 8) b.push_back((uint8_t)(w >> s));
        return b;
    }
};

TEST_F(DirectLink, FirstSelectionReadsTheChainThenSelectsOnce) {
    int mode = -1;
    // The first call reads the line counts of both lines (47), selects with 48, then asks for
    // status (46); the fake answers 0x10 | mode << 6, which must decode to mode 3.
    ASSERT_EQ(vl_status(0, &mode), 0);
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(taken(), (std::vector<bytes>{{47, 0}, {47, 1}, {48, 1, 0}, {46}}));
    // The selection is remembered, so a repeated call on the same device sends only the status
    // request.
    ASSERT_EQ(vl_status(0, &mode), 0);
    EXPECT_EQ(taken(), (std::vector<bytes>{{46}}));
    // Another position on the same line selects again.
    ASSERT_EQ(link_set_device_position(1, 0, 1, 4), 1);
    ASSERT_EQ(vl_status(1, &mode), 0);
    EXPECT_EQ(taken(), (std::vector<bytes>{{48, 5, 1}, {46}}));
    EXPECT_EQ(card->control, 0);  // released
}

TEST_F(DirectLink, EachProcedureSendsItsCommands) {
    int mode = 0;
    ASSERT_EQ(vl_status(0, &mode), 0);
    taken();
    // With sr at 0x300, memory and core reads start with 61 (the fake replies with sr) and end by
    // writing sr back through header(25, 78, 1); 78 is register 39 times the kind-1 scale of 2.
    card->core[39] = 0x000300;
    uint32_t words[4] = {0x11, 0x22, 0x33, 0x44};
    uint32_t into[4] = {};
    // The view gives pointers into device 0's state; the go rows change go_words and pc_written
    // through it to steer vl_go between opcodes 16 and 44.
    link_dev_fields f{};
    ASSERT_TRUE(link_dev_view(0, &f));
    struct row { const char *what; std::function<int()> call; std::vector<bytes> expect; };
    // Register numbers travel scaled: r30 goes out as 60 and sr as 78. Writing sr alone first
    // reads it, writes 0, then writes the new value. The speed 2500 goes out as 0x09, 0xC4, and
    // converter memory addresses as two bytes followed by a two-byte count and the space.
    const row rows[] = {
        {"read x", [&] { return vl_direct_read_memory(0, 1, 0x10, 2, into); },
         {{61}, header(20, 0x10, 2), plus_word(header(25, 78, 1), 0x300)}},
        {"write y", [&] { return vl_direct_write_memory(0, 2, 0x20, 1, words); },
         {{61}, plus_word(header(28, 0x20, 1), 0x11), plus_word(header(25, 78, 1), 0x300)}},
        {"fill p", [&] { return vl_direct_fill_memory(0, 0, 0x30, 5, 0xABCDEF); },
         {plus_word(header(19, 0x30, 5), 0xABCDEF)}},
        {"qrix write", [&] { return vl_direct_write_qrix_regs(0, 6, 1, words); }, {plus_word({30, 6, 1}, 0x11)}},
        {"qrix read", [&] { return vl_direct_read_qrix_regs(0, 2, 3, into); }, {{29, 2, 3}}},
        {"core read", [&] { return vl_direct_read_core_regs(0, 30, 2, into); },
         {{61}, header(24, 60, 2), plus_word(header(25, 78, 1), 0x300)}},
        {"core write", [&] { return vl_direct_write_core_regs(0, 30, 1, words); }, {plus_word(header(25, 60, 1), 0x11)}},
        {"core write with sr", [&] { return vl_direct_write_core_regs(0, 39, 1, words); },
         {header(24, 78, 1), plus_word(header(25, 78, 1), 0), plus_word(header(25, 78, 1), 0x11)}},
        {"read p", [&] { card->core[39] = 0x300; return vl_direct_read_memory(0, 0, 0x5, 1, into); },
         {{61}, header(18, 5, 1), plus_word(header(25, 78, 1), 0x300)}},
        {"fill y", [&] { return vl_direct_fill_memory(0, 2, 0x6, 2, 1); }, {plus_word(header(23, 6, 2), 1)}},
        {"write x", [&] { card->core[39] = 0x300; return vl_direct_write_memory(0, 1, 0x7, 1, words); },
         {{61}, plus_word(header(27, 7, 1), 0x11), plus_word(header(25, 78, 1), 0x300)}},
        {"status", [&] { int m = 0; return vl_status(0, &m); }, {{46}}},
        {"converter register", [&] { return vl_set_mode(0, 2); }, {{37, 7, 2}, {36, 1}, {37, 1, 0x18}, {38, 2, 2}}},
        {"go", [&] { f.go_words[0] = 0x0AF080; f.go_words[1] = 0x40; return vl_go(0, 0x0AF080, 0x40); },
         {plus_word(plus_word({16}, 0x0AF080), 0x40)}},
        {"go after pc write", [&] { *f.pc_written = 1; return vl_go(0, 0x0AF080, 0x41); },
         {plus_word(plus_word({44}, 0x0AF080), 0x41)}},
        {"stop", [&] { *f.pc_written = 0; card->mode = 0; return vl_force_debug(0, 42); }, {{53}, {46}, {42, 0}}},
        {"jtag reset", [&] { return vl_direct_reset_jtag(0, 3); }, {{41, 3}}},
        {"ir length", [&] { return vl_direct_ir_length(0, 1, 2, 8); }, {{52, 1, 3, 8, 1}}},
        {"speed", [&] { return vl_direct_set_speed(0, 2500); }, {{60, 0x09, 0xC4}}},
        {"mode", [&] { return vl_set_mode(0, 3); }, {{37, 7, 3}, {36, 1}, {37, 1, 0x18}, {38, 2, 3}}},
        {"converter read", [&] { return vl_read_converter_memory(0, 1, 0x1234, 2, into); },
         {{34, 0x12, 0x34, 0, 2, 1}}},
        {"converter write", [&] { uint32_t v[1] = {0x123456}; return vl_write_converter_memory(0, 0, 5, 1, v); },
         {{35, 0, 5, 0, 1, 0, 0x12, 0x34, 0x56}}},
        {"reset into debug", [&] { return vl_reset_target(0, 1); }, {{43, 1, 0}}},
        {"sequence", [&] { return vl_start_sequence(0); }, {{32}}},
    };
    // Rows run in order and share state. "go" leaves the fake running, "go after pc write" sets
    // pc_written and "stop" clears it again, so reordering rows changes what is sent.
    for (const row &r : rows) {
        EXPECT_EQ(r.call(), 0) << r.what;
        EXPECT_EQ(taken(), r.expect) << r.what;
        // Every procedure must leave the control register at 0 when it returns.
        EXPECT_EQ(card->control, 0) << r.what;
    }
}

TEST_F(DirectLink, WordsTravelMostSignificantByteFirst) {
    // Space 1 is what opcode 20 reads in the fake, (20 - 18) / 2.
    card->memory[1][0x10] = 0x123456;
    card->memory[1][0x11] = 0xABCDEF;
    uint32_t got[2] = {};
    ASSERT_EQ(vl_direct_read_memory(0, 1, 0x10, 2, got), 0);
    EXPECT_EQ(got[0], 0x123456u);
    EXPECT_EQ(got[1], 0xABCDEFu);
    uint32_t out[2] = {0x010203, 0x040506};
    ASSERT_EQ(vl_direct_write_memory(0, 0, 0x200, 2, out), 0);
    EXPECT_EQ(card->memory[0][0x201], 0x040506u);
    // Spaces above 2 are refused with -1.
    EXPECT_EQ(vl_direct_read_memory(0, 3, 0, 1, got), -1);  // only P, X and Y
}

TEST_F(DirectLink, QrixReadSplitsBetweenRegisterAndTraceCommands) {
    // Fills all 33 registers with distinct values so any offset or ordering slip shows.
    for (int i = 0; i < 33; i++) card->qrix[i] = 0x100 + (uint32_t)i;
    uint32_t got[5] = {};
    // For registers 19 to 23, 19 and 20 come from opcode 29 with count 2, and 21 to 23 come from
    // opcode 45, which always returns 21 to 32. The fake sends 29's words highest register first,
    // so the link must reverse them.
    ASSERT_EQ(vl_direct_read_qrix_regs(0, 19, 5, got), 0);
    for (int i = 0; i < 5; i++) EXPECT_EQ(got[i], 0x100u + 19 + (uint32_t)i) << i;
    auto sent = taken();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[sent.size() - 2], (bytes{29, 19, 2}));
    EXPECT_EQ(sent.back(), (bytes{45}));
    uint32_t all[33] = {};
    ASSERT_EQ(vl_direct_read_qrix_regs(0, 0, 33, all), 0);
    for (int i = 0; i < 33; i++) EXPECT_EQ(all[i], 0x100u + (uint32_t)i) << i;
    // 30 + 4 passes the last register 32 and is refused.
    EXPECT_EQ(vl_direct_read_qrix_regs(0, 30, 4, all), -1);
}

TEST_F(DirectLink, SpeedIsLimitedTo20Through65535) {
    struct row { uint32_t khz; int sent; };
    // Values below 20 are raised to 20 and values above 65535 are cut to 65535; values in range
    // pass unchanged.
    const row rows[] = {{5, 20}, {20, 20}, {2500, 2500}, {65535, 65535}, {100000, 65535}};
    for (const row &r : rows) {
        ASSERT_EQ(vl_direct_set_speed(0, r.khz), 0);
        EXPECT_EQ(card->speed, r.sent) << r.khz;
    }
    vl_adapter_rows[0].kind = 0;  // older converters have no speed command
    card->commands.clear();
    EXPECT_EQ(vl_direct_set_speed(0, 1000), 0);
    EXPECT_TRUE(card->commands.empty());
}

// The stack guard: reading ssh pops the hardware stack, so a read that
// covers it must leave sp, sc and the stack as they were.
struct guard_row {
    // what labels the case; first and count give the register range read, and sp is the stack
    // depth set before the read (0 means empty).
    const char *what;
    int first, count;
    int sp;
};

class StackGuard : public DirectLink, public ::testing::WithParamInterface<guard_row> {};

TEST_P(StackGuard, ReadLeavesTheStackAlone) {
    const guard_row &g = GetParam();
    // Register 38 is sp and 50 is sc, set to sp + 0x10. Register 48 is set to 7 and sr (39) to
    // 0x300 so that any change to them shows.
    card->core[38] = (uint32_t)g.sp;
    card->core[50] = (uint32_t)g.sp + 0x10;
    card->core[48] = 0x7;
    card->core[39] = 0x300;
    for (int i = 1; i <= 15; i++) {
        // Level i holds 0xA00 + i high and 0xB00 + i low, so a value read back names the level it
        // came from.
        card->stack_high[i] = 0xA00 + (uint32_t)i;
        card->stack_low[i] = 0xB00 + (uint32_t)i;
    }
    // Two extra 0x5EED words after the range catch writes past count.
    std::vector<uint32_t> words((size_t)g.count + 2, 0x5EED);
    ASSERT_EQ(vl_direct_read_core_regs(0, g.first, g.count, words.data()), 0) << g.what;
    // Nothing outside the caller's range is touched.
    EXPECT_EQ(words[(size_t)g.count], 0x5EEDu) << g.what;
    EXPECT_EQ(words[(size_t)g.count + 1], 0x5EEDu) << g.what;
    EXPECT_EQ(card->core[38], (uint32_t)g.sp) << g.what;
    EXPECT_EQ(card->core[50], (uint32_t)g.sp + 0x10) << g.what;
    EXPECT_EQ(card->core[39], 0x300u) << g.what;
    auto at = [&](int reg) { return words[(size_t)(reg - g.first)]; };
    auto has = [&](int reg) { return reg >= g.first && reg < g.first + g.count; };
    if (has(40)) {
        // An empty stack reads as 0xffffff. Otherwise the top level, at index sp, is expected, for
        // example 0xA02 with sp 2.
        EXPECT_EQ(at(40), g.sp ? 0xA00u + (uint32_t)g.sp : 0xffffffu) << g.what;
    }
    if (has(41)) {
        EXPECT_EQ(at(41), g.sp ? 0xB00u + (uint32_t)g.sp : 0xffffffu) << g.what;
    }
    if (has(38)) {
        EXPECT_EQ(at(38), (uint32_t)g.sp) << g.what;
    }
    if (has(50)) {
        EXPECT_EQ(at(50), (uint32_t)g.sp + 0x10) << g.what;
    }
    if (has(39)) {
        EXPECT_EQ(at(39), 0x300u) << g.what;
    }
    // A second read sees the same stack.
    std::vector<uint32_t> again((size_t)g.count, 0);
    ASSERT_EQ(vl_direct_read_core_regs(0, g.first, g.count, again.data()), 0);
    // If the first read had popped the stack without restoring it, this read would see a lower
    // level and differ.
    for (int i = 0; i < g.count; i++) EXPECT_EQ(again[(size_t)i], words[(size_t)i]) << g.what << " " << i;
}

// The rows cover ssh and ssl together and apart, the whole 52-register block, and ranges that
// start at sp or run up to sc, each with an empty and a filled stack.
INSTANTIATE_TEST_SUITE_P(Ranges, StackGuard,
                         ::testing::Values(guard_row{"ssh and ssl, empty", 40, 2, 0},
                                           guard_row{"ssh and ssl, two levels", 40, 2, 2},
                                           guard_row{"ssh alone, empty", 40, 1, 0},
                                           guard_row{"ssh alone, three levels", 40, 1, 3},
                                           guard_row{"ssl alone, empty", 41, 1, 0},
                                           guard_row{"whole block, empty", 0, 52, 0},
                                           guard_row{"whole block, one level", 0, 52, 1},
                                           guard_row{"sp to ssl, two levels", 38, 4, 2},
                                           guard_row{"ssh to sc, empty", 40, 11, 0}));

TEST_F(DirectLink, SsHAloneOfAnEmptyStackNeedsNoRead) {
    card->core[38] = 0;
    uint32_t w = 0;
    // With sp 0 the link answers 0xffffff for ssh without reading register 40, whose scaled
    // address would be 80.
    ASSERT_EQ(vl_direct_read_core_regs(0, 40, 1, &w), 0);
    EXPECT_EQ(w, 0xffffffu);
    for (const bytes &c : taken())
        if (c[0] == 24) {
            EXPECT_NE(c, header(24, 80, 1)) << "ssh was read";
        }
}

TEST_F(DirectLink, FailedTransfersPutSrBack) {
    card->core[39] = 0x022301;
    // Both sides switch to kind 0. The fake refuses opcode 20 (the space-1 read), so the read
    // fails after sr has been touched.
    vl_adapter_rows[0].kind = 0;  // this guard clears bits of sr itself
    card->kind = 0;
    card->fail_opcode = 20;
    uint32_t w[2];
    EXPECT_EQ(vl_direct_read_memory(0, 1, 0, 2, w), -1);
    card->fail_opcode = -1;
    // Leftover reply bytes, status bits and partial command bytes from the refused exchange are
    // cleared before sr is inspected and before the next part runs.
    card->reply.clear();
    card->status = 0;
    card->pending.clear();
    EXPECT_EQ(card->core[39], 0x022301u);

    // A block write that includes sr: sr is zeroed first and must come back.
    card->fail_opcode = 25;
    uint32_t block[3] = {1, 2, 3};
    // The block 38 to 40 includes sr (39); opcode 25 is refused, yet sr must return to 0x022301.
    EXPECT_EQ(vl_direct_write_core_regs(0, 38, 3, block), -1);
    card->fail_opcode = -1;
    EXPECT_EQ(card->core[39], 0x022301u);
}

TEST_F(DirectLink, EmptyStackReadThatFailsRestoresScAndSp) {
    card->core[38] = 0;
    card->core[50] = 5;
    card->core[39] = 0x300;
    // sp, sc and ep are read one by one; the fourth read (the block) fails
    // after the target already popped its dummy level or not at all.
    card->fail_opcode = 24;
    // The first three opcode-24 commands go through and the fourth is refused.
    card->fail_skip = 3;
    uint32_t words[2] = {};
    EXPECT_EQ(vl_direct_read_core_regs(0, 40, 2, words), -1);
    card->fail_opcode = -1;
    card->status = 0;
    card->reply.clear();
    EXPECT_EQ(card->core[38], 0u);
    EXPECT_EQ(card->core[50], 5u);
    EXPECT_EQ(card->core[39], 0x300u);
}

TEST_F(DirectLink, MissingAcknowledgeTimesOutOnTheClock) {
    card->withhold_ack = true;
    int mode = 0;
    uint64_t before = clock_virtual_elapsed_ms();
    // With no acknowledge the wait ends on the virtual clock, between 1000 and 3000 ms by default.
    EXPECT_EQ(vl_status(0, &mode), -1);
    uint64_t waited = clock_virtual_elapsed_ms() - before;
    EXPECT_GE(waited, 1000u);
    EXPECT_LE(waited, 3000u);
    EXPECT_EQ(card->control, 0);  // released after the failure
    // After this, the next missing acknowledge must wait at least 3000 ms.
    link_set_timeout(3);
    before = clock_virtual_elapsed_ms();
    EXPECT_EQ(vl_status(0, &mode), -1);
    EXPECT_GE(clock_virtual_elapsed_ms() - before, 3000u);
}

TEST_F(DirectLink, NoCardAtTheBaseFailsWithoutHanging) {
    // Nothing is attached at 0x300, so vl_status must fail without the fake at 0x100 receiving a
    // byte.
    ASSERT_EQ(link_set_port_base(0x300), 1);
    int mode = 0;
    EXPECT_EQ(vl_status(0, &mode), -1);
    EXPECT_TRUE(card->commands.empty());
}

TEST_F(DirectLink, PollRequestByServiceAnswerOrDebugMode) {
    card->service_line = 0;
    card->service_position = 1;  // names position 0
    card->mode = 3;
    EXPECT_EQ(vl_poll_request(0), 1);
    auto sent = taken();
    EXPECT_EQ(sent.back(), (bytes{50}));
    // Nobody asks and the device runs: nothing pending.
    card->mode = 0;
    EXPECT_EQ(vl_poll_request(0), 0);
    // Stopped without a request: its pending bit is cleared.
    card->mode = 3;
    card->converter_memory[1][32] = 0x3;
    EXPECT_EQ(vl_poll_request(0), 1);
    // Only bit 0 of converter word 32 in space 1 is cleared: 3 becomes 2.
    EXPECT_EQ(card->converter_memory[1][32], 0x2u);
    // With QUIET set in the status byte, the poll reports nothing pending even though the device
    // is stopped.
    card->status |= link_fake_converter::QUIET;
    EXPECT_EQ(vl_poll_request(0), 0);
}

TEST_F(DirectLink, OlderConvertersSelectThroughRegisters) {
    vl_adapter_rows[0].kind = 0;
    card->kind = 0;
    card->converter_register[1] = 0xF7;
    ASSERT_EQ(link_set_device_position(2, 0, 1, 3), 1);
    int mode = 0;
    card->converter_memory[1][1] = 1;
    ASSERT_EQ(vl_status(2, &mode), 0);
    EXPECT_EQ(mode, 3);
    // Register 1 keeps its bits outside 0x30 and gains 0x28: (0xF7 & 0xcf) | 0x28 = 0xEF.
    EXPECT_EQ(card->converter_register[1], (0xF7u & 0xcf) | 0x28);
    EXPECT_EQ(card->converter_register[11], 1u);
    // Register 11 holds the line and register 12 a one-hot mask of the position, 1 << 3 for
    // position 3.
    EXPECT_EQ(card->converter_register[12], 1u << 3);
    // A position the one-byte mask cannot hold is refused, not aliased.
    ASSERT_EQ(link_set_device_position(3, 0, 0, 9), 1);
    EXPECT_EQ(vl_status(3, &mode), -1);
}

TEST_F(DirectLink, BootOfAMonitorConverter) {
    ASSERT_EQ(vl_connect(0), 0);
    // The serial loader stream is six header bytes plus three per word. Bytes 0 to 2 hold the word
    // count low byte first, 59 here, and the fake uses that count to end the loader phase.
    ASSERT_EQ(card->serial_bytes.size(), 6u + 3u * 59u);
    EXPECT_EQ(card->serial_bytes[0], 59);
    EXPECT_EQ(card->serial_bytes[3], 0xC0);
    EXPECT_EQ(card->serial_bytes[4], 0x7F);
    uint32_t first = vl_loader_image()[0];
    // Loader words go out low byte first: byte 6 is bits 0–7 of the first word and byte 8 bits
    // 16–23.
    EXPECT_EQ(card->serial_bytes[6], (uint8_t)first);
    EXPECT_EQ(card->serial_bytes[8], (uint8_t)(first >> 16));
    ASSERT_TRUE(card->booted);
    // The monitor download is four header bytes, three per word and a two-byte entry; bytes 2 and
    // 3 carry the count 8215 low byte first.
    EXPECT_EQ(card->monitor_bytes.size(), 4u + 3u * 8215u + 2u);
    EXPECT_EQ(card->monitor_bytes[2], (uint8_t)(8215 & 0xff));
    EXPECT_EQ(card->monitor_bytes[3], (uint8_t)(8215 >> 8));
    EXPECT_EQ(vl_adapter_rows[0].kind, 1);
    EXPECT_EQ(vl_adapter_rows[0].booted, 1);
    // After a monitor boot the core scale is 2, matching the fake's kind-1 register addressing,
    // and command 38 has set core_kind to 3.
    EXPECT_EQ(vl_core_scale(0), 2);
    EXPECT_EQ(card->core_kind, 3);
    EXPECT_GE(clock_virtual_elapsed_ms(), 2000u);  // the two reset waits
}

TEST_F(DirectLink, BootOfAnOlderConverter) {
    card->kind = 0;
    ASSERT_EQ(vl_connect(0), 0);
    EXPECT_TRUE(card->serial_bytes.empty());
    EXPECT_EQ(vl_adapter_rows[0].kind, 0);
    // Older converters boot without the serial loader and use scales 6 and 3.
    EXPECT_EQ(vl_core_scale(0), 6);
    EXPECT_EQ(vl_qrix_scale(0), 3);
    EXPECT_EQ(card->core_kind, 3);
}

class MonitorFile : public DirectLink {
protected:
    std::string path;
    void write(const char *text) {
        // Per test and per process: ctest runs the cases of this file at once.
        path = ::testing::TempDir() + "kmr_monitor_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".lod";
        FILE *f = std::fopen(path.c_str(), "w");
        std::fputs(text, f);
        std::fclose(f);
    }
    void TearDown() override {
        std::remove(path.c_str());
        // Unset so later tests in the process do not load this file on connect.
        unsetenv("VL78400");
        DirectLink::TearDown();
    }
};

TEST_F(MonitorFile, LoadsTheWrittenRangeWithItsEntry) {
    // P words at 0x10 and 0x11, three 0xABCDEF words at 0x20 to 0x22, and entry 0x10; the X record
    // is not part of the count checked below.
    write("_START x 0\n_DATA P 0010\n000001 000002\n_DATA X 0000\nFFFFFF\n_BLOCKDATA P 0020 3 ABCDEF\n_END 0010\n");
    setenv("VL78400", path.c_str(), 1);
    ASSERT_EQ(vl_connect(0), 0);
    // From 0x10 to 0x22: 19 words.
    ASSERT_EQ(card->monitor_bytes.size(), 4u + 3u * 19u + 2u);
    EXPECT_EQ(card->monitor_bytes[0], 0x10);
    EXPECT_EQ(card->monitor_bytes[2], 19);
    // Bytes 4 to 6 hold word 0x10 low byte first, so 000001 puts 0x01 at byte 4 and 000002 puts
    // 0x02 at byte 7.
    EXPECT_EQ(card->monitor_bytes[4], 0x01);
    EXPECT_EQ(card->monitor_bytes[7], 0x02);
    // Word 0x20 is the sixteenth after 0x10, and its low byte is 0xEF.
    EXPECT_EQ(card->monitor_bytes[4 + 3 * 16], 0xEF);
    EXPECT_EQ(card->monitor_bytes[4 + 3 * 19], 0x10);  // entry, low byte
}

TEST_F(MonitorFile, BadFilesDownloadNothing) {
    const char *bad[] = {
        "_DATA P 8000\n000001\n",          // beyond the converter's program memory
        "_DATA P 0000\n00000G\n",          // not hexadecimal
        "_FOO P 0000\n",                   // unknown record
        "000001 _DATA P 0000 000001\n",    // does not start with a record
        "_BLOCKDATA P 7FFF 2 000001\n",    // runs past 7FFF
        "_BLOCKDATA P 0005 FFFFFFFF 1\n",  // a count that would wrap the end address
    };
    for (const char *text : bad) {
        write(text);
        card->monitor_bytes.clear();
        // Each bad file fails before any byte reaches the converter.
        EXPECT_EQ(vl_load_monitor_file(0, path.c_str()), -1) << text;
        EXPECT_TRUE(card->monitor_bytes.empty()) << text;
    }
    EXPECT_EQ(vl_load_monitor_file(0, "/nonexistent/monitor.lod"), -1);
}

}  // namespace

// The link's pauses give a card time to boot, reset or settle.  A card that
// acts on each port write before the write returns (the simulated one) needs
// none of them in real time; any other card gets them in full, and on the
// virtual clock the time moves for both, so timed behaviour stays testable.
TEST(PortPause, RealTimeOnlyForCardsThatNeedIt) {
    struct row {
        int answers_at_once;
        int virtual_clock;
        bool real_wait;
    } rows[] = {{0, 0, true}, {1, 0, false}, {0, 1, false}, {1, 1, false}};
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message() << "at once " << r.answers_at_once << ", virtual " << r.virtual_clock);
        // The fields are the read function, the write function, the context and the at-once flag;
        // the callbacks answer 0 and ignore writes.
        port_card card{[](void *, int) -> uint8_t { return 0; }, [](void *, int, uint8_t) {}, nullptr,
                       r.answers_at_once};
        port_attach_card(0x100, &card);
        if (r.virtual_clock) clock_use_virtual(0, 1000);
        auto t0 = std::chrono::steady_clock::now();
        port_pause_ms(1000);
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (r.real_wait) {
            // 990 rather than 1000 leaves room for timer granularity.
            EXPECT_GE(ms, 990.0);
        } else {
            EXPECT_LT(ms, 500.0);
        }
        if (r.virtual_clock) {
            // On the virtual clock the full 1000 ms is counted whether or not real time passed.
            EXPECT_EQ(clock_virtual_elapsed_ms(), 1000u);
        }
        clock_use_real();
        port_detach_card();
    }
}
