// Register lookup, the handler families, the refreshes and the pc at debug
// entry, against a recording fake link.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/reset.h"
#include "mem_fake_link.h"
#include "sim/sim_board.h"
#include "sim/sim_card.h"
#include "sim/sim_core.h"
#include "support/door_board.h"
#include "target/device.h"
#include "target/devtype.h"
#include "target/reg_access.h"

namespace {

// Exercises the engine's register layer for a "78401" device: lookup by name, reads served from
// the shadows, writes that go over the link and are read back, refreshes that mark what changed,
// and the pc chosen at debug entry. Each Registers test starts from engine_reset, creates and
// selects device 0 and installs a fresh fake_target. That fake logs each transfer as "kind device
// first value #count", with values in decimal, and has flags that make transfers fail. Tests set
// shadows and ATTR_CHANGED marks directly, make one call, then compare the log, shadows and marks.
// The last suite drives the hardware stack on the simulated board through each door.
enum { CORE_POSITION_BCR = 13 };
// Positions in the qrix group: QPILR and QPDBR show the two go words, and QPABEX, QPABDR, QPABFR
// and QPABF0 are the addresses the debug-entry pc is chosen from.
enum { Q_QPDBR = 16, Q_QPILR = 17, Q_QPABFR = 18, Q_QPABDR = 19, Q_QPABEX = 20, Q_QPABF0 = 21 };

class Registers : public ::testing::Test {
protected:
    fake_target *t = nullptr;
    int core = -1, qrix = -1;
    // The device must exist and be current before the fake is installed, and the group indices are
    // looked up by name because they depend on the device type.
    void SetUp() override {
        engine_reset();
        dev_init_types();
        ASSERT_EQ(dev_create(0, "78401"), 1);
        ASSERT_EQ(dev_make_current(0), 1);
        t = &fake_target::install();
        for (int g = 0; g < cur_device_type->group_count; ++g) {
            if (!std::strcmp(cur_device_type->groups[g].name, "core")) core = g;
            if (!std::strcmp(cur_device_type->groups[g].name, "qrix")) qrix = g;
        }
        ASSERT_GE(core, 0);
        ASSERT_GE(qrix, 0);
    }
    void TearDown() override { engine_reset(); }

    // The engine's copy of a group's registers; reads below are served from it without link
    // traffic.
    uint32_t *shadow(int g) { return cur_device_record->shadows[g]; }
    // Per-register attribute bits, of which the tests use ATTR_CHANGED, the "changed since last
    // refresh" mark.
    uint32_t &attr(int g, int p) { return cur_device_state->group_attrs[g].registers[p]; }
    bool marked(int g, int p) { return attr(g, p) & ATTR_CHANGED; }
    int group_named(const char *name) {
        for (int g = 0; g < cur_device_type->group_count; ++g)
            if (!std::strcmp(cur_device_type->groups[g].name, name)) return g;
        return -1;
    }
};

// A digit suffix picks the peripheral instance ("cra1" is ssi1), and case is ignored. A bare
// peripheral name, a suffix with no instance (cra3), an empty name and unknown names all fail with
// 0.
TEST_F(Registers, FindBySuffixTable) {
    struct Row { const char *name; const char *group; int position; } rows[] = {
        {"CRA1", "ssi1", 0}, {"cra0", "ssi0", 0}, {"tcsr2", "timer2", 0}, {"tlr0", "timer0", 2},
        {"a", "core", CORE_A}, {"R0", "core", CORE_R0}, {"sr", "core", CORE_SR},
        {"qpabex", "qrix", Q_QPABEX}, {"cnt1", "count", 0}, {"ssr", "sci", 0},
        {"cra", nullptr, 0}, {"tcsr", nullptr, 0}, {"cra3", nullptr, 0}, {"", nullptr, 0},
        {"zz", nullptr, 0}, {"r", nullptr, 0},
    };
    for (const Row &r : rows) {
        int g = -1, p = -1;
        int found = reg_find(0, r.name, &g, &p);
        if (!r.group) {
            EXPECT_EQ(found, 0) << r.name;
            continue;
        }
        ASSERT_EQ(found, 1) << r.name;
        EXPECT_EQ(g, group_named(r.group)) << r.name;
        EXPECT_EQ(p, r.position) << r.name;
    }
    int g, p;
    EXPECT_EQ(reg_find(5, "a", &g, &p), 0);  // no such device
}

// sp 0 is an empty stack, so ssh and ssl read as 24 one-bits whatever their shadows hold. With sp
// 1 the shadow shows through, and none of it touches the link.
TEST_F(Registers, EmptyStackReadsAllOnesWithoutTraffic) {
    shadow(core)[CORE_SP] = 0;
    shadow(core)[CORE_SSH] = 0x1234;
    shadow(core)[CORE_SSL] = 0x5678;
    uint32_t v[3] = {};
    ASSERT_EQ(reg_read(0, core, CORE_SSH, v), 1);
    EXPECT_EQ(v[0], 0xffffffu);
    ASSERT_EQ(reg_read(0, core, CORE_SSL, v), 1);
    EXPECT_EQ(v[0], 0xffffffu);
    shadow(core)[CORE_SP] = 1;
    ASSERT_EQ(reg_read(0, core, CORE_SSH, v), 1);
    EXPECT_EQ(v[0], 0x1234u);
    EXPECT_TRUE(t->log.empty());
}

// A composite returns its parts in order, a as a0, a1, a2 and y as y0, y1. Inside a, the a2 word
// comes back as 0x1ff, but read alone a2 is cut to 8 bits, giving 0xff.
TEST_F(Registers, CompositeReadsGatherTheParts) {
    shadow(core)[CORE_A0] = 0x111111;
    shadow(core)[CORE_A1] = 0x222222;
    shadow(core)[CORE_A2] = 0x1ff;
    shadow(core)[CORE_Y0] = 0x000003;
    shadow(core)[CORE_Y1] = 0x000004;
    uint32_t v[3] = {};
    ASSERT_EQ(reg_read(0, core, CORE_A, v), 1);
    EXPECT_EQ(v[0], 0x111111u);
    EXPECT_EQ(v[1], 0x222222u);
    EXPECT_EQ(v[2], 0x1ffu);
    ASSERT_EQ(reg_read(0, core, CORE_A2, v), 1);
    EXPECT_EQ(v[0], 0xffu);   // masked to its 8 bits
    ASSERT_EQ(reg_read(0, core, CORE_Y, v), 1);
    EXPECT_EQ(v[0], 3u);
    EXPECT_EQ(v[1], 4u);
    EXPECT_TRUE(t->log.empty());
}

// On the direct link a pc write sends nothing. It records pc 0x123 and sets the go words to
// {0x0AF080, 0x123}. Note that refreshes return 0 on success, while reg_read and reg_write return
// 1.
TEST_F(Registers, PcWriteOnTheDirectLinkOnlyPreparesTheGo) {
    const uint32_t v[3] = {0x000123, 0, 0};
    ASSERT_EQ(reg_write(0, core, CORE_PC, v), 1);
    EXPECT_TRUE(t->log.empty());
    EXPECT_EQ(cur_device_record->pc_written, 1);
    EXPECT_EQ(cur_device_record->pc, 0x123u);
    EXPECT_EQ(cur_device_record->go_words[0], 0x0AF080u);
    EXPECT_EQ(cur_device_record->go_words[1], 0x123u);
    EXPECT_EQ(shadow(core)[CORE_PC], 0x123u);
    EXPECT_TRUE(marked(core, CORE_PC));
    // The next debug-port refresh shows the go words in the pipeline.
    ASSERT_EQ(reg_refresh_qrix(0, 1), 0);
    EXPECT_EQ(shadow(qrix)[Q_QPILR], 0x0AF080u);
    EXPECT_EQ(shadow(qrix)[Q_QPDBR], 0x123u);
}

// The packet link writes the pc to register 80 at once, 0x456 being 1110 in the log. With
// fail_core set, the write returns 0 and the recorded pc stays at the previous 0x456.
TEST_F(Registers, PcWriteOnThePacketLinkWritesRegister80) {
    t->packet_mode = 1;
    const uint32_t v[3] = {0x000456, 0, 0};
    ASSERT_EQ(reg_write(0, core, CORE_PC, v), 1);
    EXPECT_EQ(t->log, (std::vector<std::string>{"wp dv0 80 1110 #1"}));
    EXPECT_EQ(cur_device_record->go_words[1], 0x456u);
    t->fail_core = true;
    const uint32_t w[3] = {0x000789, 0, 0};
    EXPECT_EQ(reg_write(0, core, CORE_PC, w), 0);
    EXPECT_EQ(cur_device_record->pc, 0x456u);   // a failed write changes nothing
}

// a0..a2 go out as one block of 3 from link register 1 and are read back as a block. A part is
// marked only when its read-back differs from its shadow: a0 stays 1 so is unmarked, a1 changes,
// and that marks a as well.
TEST_F(Registers, CompositeWriteReadsBackAndMarksParts) {
    t->core[1] = 0x000001;  // a0 unchanged below
    shadow(core)[CORE_A0] = 0x000001;
    const uint32_t v[3] = {0x000001, 0xabcdef, 0x1ff};
    ASSERT_EQ(reg_write(0, core, CORE_A, v), 1);
    EXPECT_EQ(t->log, (std::vector<std::string>{"wc dv0 1 1 #3", "rc dv0 1 0 #3"}));
    EXPECT_FALSE(marked(core, CORE_A0));
    EXPECT_TRUE(marked(core, CORE_A1));
    EXPECT_TRUE(marked(core, CORE_A));
    EXPECT_EQ(shadow(core)[CORE_A1], 0xabcdefu);
}

// Values are cut to 24 bits: 0x1000042 goes out as 0x42, logged as 66, to link register 30.
TEST_F(Registers, PlainCoreWriteReadsBack) {
    const uint32_t v[3] = {0x1000042, 0, 0};
    ASSERT_EQ(reg_write(0, core, CORE_R0, v), 1);
    EXPECT_EQ(t->log, (std::vector<std::string>{"wc dv0 30 66 #1", "rc dv0 30 0 #1"}));
    EXPECT_EQ(shadow(core)[CORE_R0], 0x42u);
    EXPECT_TRUE(marked(core, CORE_R0));
    t->fail_core = true;
    EXPECT_EQ(reg_write(0, core, CORE_R0, v), 0);
}

// Moving sp changes the level that ssh and ssl show: after the write, sp,
// ssh and ssl come back in one block read of sp, sr, ssh, ssl (registers 38
// to 41), on both links.  The block's sr word is not a reading of sr.
TEST_F(Registers, StackPointerWriteRereadsTheStackOnBothLinks) {
    // Both links are checked with a fresh fake each pass, so each pass's log holds only that
    // pass's transfers.
    for (int packet = 0; packet < 2; ++packet) {
        t = &fake_target::install();
        t->packet_mode = packet;
        t->core[39] = 0x000300;   // sr
        t->core[40] = 0x0000aa;   // ssh
        t->core[41] = 0x0000bb;   // ssl
        shadow(core)[CORE_SR] = 0x000200;
        for (int p : {CORE_SP, CORE_SR, CORE_SSH, CORE_SSL}) attr(core, p) &= ~ATTR_CHANGED;
        const uint32_t v[3] = {0x1000002, 0, 0};   // beyond 24 bits: cut to 2
        ASSERT_EQ(reg_write(0, core, CORE_SP, v), 1);
        EXPECT_EQ(t->log, (std::vector<std::string>{"wc dv0 38 2 #1", "rc dv0 38 0 #4"})) << packet;
        EXPECT_EQ(shadow(core)[CORE_SP], 2u);
        EXPECT_EQ(shadow(core)[CORE_SSH], 0xaau);
        EXPECT_EQ(shadow(core)[CORE_SSL], 0xbbu);
        // The target's sr of 0x300 arrived in the block, yet the shadow keeps 0x200 and sr stays
        // unmarked.
        EXPECT_EQ(shadow(core)[CORE_SR], 0x200u);
        for (int p : {CORE_SP, CORE_SSH, CORE_SSL}) EXPECT_TRUE(marked(core, p)) << p;
        EXPECT_FALSE(marked(core, CORE_SR));
        uint32_t w[3] = {};
        ASSERT_EQ(reg_read(0, core, CORE_SSL, w), 1);
        EXPECT_EQ(w[0], 0xbbu);
    }
}

// A failed write or read-back fails the write and leaves every shadow and
// mark that was not read as it was.
int failing_core_read(int dev, int first, int count, uint32_t *) {
    // Logs the read as the fake would, so the log shows the read-back was attempted before it
    // failed.
    fake_target::add("rc", dev, first, 0, count);
    return -1;
}

TEST_F(Registers, AFailedStackPointerWriteLeavesTheShadows) {
    struct Row { const char *what; bool fail_write; std::vector<std::string> log; } rows[] = {
        {"write", true, {"wc dv0 38 5 #1"}},
        {"read-back", false, {"wc dv0 38 5 #1", "rc dv0 38 0 #4"}},
    };
    // One row fails the sp write itself, the other only its read-back. Either way sp, ssh and ssl
    // keep 3, 0x33 and 0x44 and stay unmarked.
    for (const Row &r : rows) {
        t = &fake_target::install();
        t->core[40] = 0x0000aa;
        if (r.fail_write) t->fail_core = true;
        else mem_link.read_core_regs = failing_core_read;
        shadow(core)[CORE_SP] = 3;
        shadow(core)[CORE_SSH] = 0x33;
        shadow(core)[CORE_SSL] = 0x44;
        for (int p : {CORE_SP, CORE_SSH, CORE_SSL}) attr(core, p) &= ~ATTR_CHANGED;
        const uint32_t v[3] = {5, 0, 0};
        EXPECT_EQ(reg_write(0, core, CORE_SP, v), 0) << r.what;
        EXPECT_EQ(t->log, r.log) << r.what;
        EXPECT_EQ(shadow(core)[CORE_SP], 3u) << r.what;
        EXPECT_EQ(shadow(core)[CORE_SSH], 0x33u) << r.what;
        EXPECT_EQ(shadow(core)[CORE_SSL], 0x44u) << r.what;
        for (int p : {CORE_SP, CORE_SSH, CORE_SSL}) EXPECT_FALSE(marked(core, p)) << r.what << " " << p;
    }
}

// With sp at 3 on the target, the direct link reads sp, writes sp as 2, then writes ssh (0x77,
// logged 119) and reads it back.
TEST_F(Registers, SshWriteOnTheDirectLinkKeepsTheDepth) {
    t->core[38] = 3;
    const uint32_t v[3] = {0x77, 0, 0};
    ASSERT_EQ(reg_write(0, core, CORE_SSH, v), 1);
    EXPECT_EQ(t->log, (std::vector<std::string>{"rc dv0 38 0 #1", "wc dv0 38 2 #1",
                                                "wc dv0 40 119 #1", "rc dv0 40 0 #1"}));
    // The fresh fake's sp reads as 0, so after reading sp nothing is written and the ssh shadow
    // keeps 5.
    t = &fake_target::install();   // empty stack: nothing is written
    shadow(core)[CORE_SSH] = 5;
    ASSERT_EQ(reg_write(0, core, CORE_SSH, v), 1);
    EXPECT_EQ(t->log, (std::vector<std::string>{"rc dv0 38 0 #1"}));
    EXPECT_EQ(shadow(core)[CORE_SSH], 5u);
}

// These core positions live at X-space addresses (space 1), so both read and write go through
// memory and never as a "wc" core write. Only the PCTL write also waits once for the PLL.
TEST_F(Registers, MemoryMappedCoreRegistersGoThroughXMemory) {
    struct Row { int position; uint32_t address; } rows[] = {
        {CORE_QGDB, 0xFFFFFC}, {CORE_IDR, 0xFFFFF5}, {CORE_PCTL, 0xFFFFFD},
    };
    for (const Row &r : rows) {
        t = &fake_target::install();
        t->memory[{1, r.address}] = 0x5a5a5a;
        uint32_t v[3] = {};
        ASSERT_EQ(reg_read(0, core, r.position, v), 1);
        EXPECT_EQ(v[0], 0x5a5a5au);
        const uint32_t w[3] = {0x123456, 0, 0};
        ASSERT_EQ(reg_write(0, core, r.position, w), 1);
        EXPECT_EQ((t->memory[{1, r.address}]), 0x123456u);
        EXPECT_EQ(shadow(core)[r.position], 0x123456u);
        for (const std::string &line : t->log) EXPECT_NE(line.substr(0, 2), "wc") << line;
        EXPECT_EQ(t->pll_waits, r.position == CORE_PCTL ? 1 : 0);
    }
}

// With a fixed seed, the 20000 cycles walk 8 positions. Whole accumulators pack a 24-bit word plus
// a 16-bit word, x and y a 24-bit word plus an 8-bit one, and single parts one 16-bit word. Going
// in and back out must give the packed words exactly.
TEST_F(Registers, SixteenBitRepackIsExactInverse) {
    std::mt19937 rng(5);
    const int positions[] = {CORE_A, CORE_B, CORE_X, CORE_Y, CORE_A0, CORE_B1, CORE_X0, CORE_Y1};
    for (int i = 0; i < 20000; ++i) {
        int p = positions[i % 8];
        uint32_t packed[3] = {(uint32_t)rng() & 0xffffff, (uint32_t)rng() & 0xffff, 0};
        if (p == CORE_X || p == CORE_Y) packed[1] &= 0xff;
        if (p != CORE_A && p != CORE_B && p != CORE_X && p != CORE_Y) packed[0] &= 0xffff, packed[1] = 0;
        uint32_t raw[3] = {}, back[3] = {};
        reg_sixteen_bit_in(p, packed, raw);
        std::memcpy(back, raw, sizeof raw);
        reg_sixteen_bit_out(p, back);
        ASSERT_EQ(back[0], packed[0]) << p;
        ASSERT_EQ(back[1], packed[1]) << p;
        // The raw words keep the 16-bit data in the top of each 24-bit word.
        ASSERT_EQ(raw[0] & 0xff, 0u);
    }
    // Positions outside the data ALU pass through reg_sixteen_bit_in untouched.
    uint32_t pc[3] = {0x123456, 0, 0}, out[3] = {};
    reg_sixteen_bit_in(CORE_PC, pc, out);
    EXPECT_EQ(out[0], 0x123456u);   // not a data-ALU register: unchanged
}

// SR_SIXTEEN_MODE in the sr shadow switches a0 to 16-bit form: 0x123456 reads as 0x1234, and
// writing 0x1234 leaves 0x123400 in the target's word 1.
TEST_F(Registers, SixteenBitModeWriteReadsBackWhatWasWritten) {
    shadow(core)[CORE_SR] = SR_SIXTEEN_MODE;
    shadow(core)[CORE_A0] = 0x123456;
    uint32_t v[3] = {};
    ASSERT_EQ(reg_read(0, core, CORE_A0, v), 1);
    EXPECT_EQ(v[0], 0x1234u);
    const uint32_t w[3] = {0x1234, 0, 0};
    ASSERT_EQ(reg_write(0, core, CORE_A0, w), 1);
    EXPECT_EQ(t->core[1], 0x123400u);
    ASSERT_EQ(reg_read(0, core, CORE_A0, v), 1);
    EXPECT_EQ(v[0], 0x1234u);
    const uint32_t a[3] = {0x345678, 0x0012, 0};
    ASSERT_EQ(reg_write(0, core, CORE_A, a), 1);
    ASSERT_EQ(reg_read(0, core, CORE_A, v), 1);
    EXPECT_EQ(v[0], 0x345678u);
    EXPECT_EQ(v[1], 0x0012u);
}

// The first refresh, with all 52 words at zero, sets a baseline. Then only the a1 word changes,
// which marks a1 and its composite a but not b or x, and sets registers_changed to 1.
TEST_F(Registers, RefreshMarksCompositeWhenOnlyAPartChanged) {
    for (int i = 0; i < 52; ++i) t->core[i] = 0;
    ASSERT_EQ(reg_refresh_core(0, 1), 0);
    cur_device_state->registers_changed = 0;
    t->core[2] = 0x777777;   // a1
    ASSERT_EQ(reg_refresh_core(0, 1), 0);
    EXPECT_TRUE(marked(core, CORE_A1));
    EXPECT_TRUE(marked(core, CORE_A));
    EXPECT_FALSE(marked(core, CORE_B));
    EXPECT_FALSE(marked(core, CORE_X));
    EXPECT_EQ(cur_device_state->registers_changed, 1);
    EXPECT_EQ(shadow(core)[CORE_A1], 0x777777u);
}

// ex (0x200) differs from dr (0x300), so the refresh takes ex as pc, marks it on the change from
// 0x100, and clears the mark on the next refresh, when nothing changed.
TEST_F(Registers, RefreshMarksAChangedPc) {
    shadow(core)[CORE_PC] = 0x100;
    shadow(qrix)[Q_QPABEX] = 0x200;   // stopped at $200
    shadow(qrix)[Q_QPABDR] = 0x300;
    t->core[29] = 0x200;              // the block's pc word already shows it
    ASSERT_EQ(reg_refresh_core(0, 1), 0);
    EXPECT_EQ(shadow(core)[CORE_PC], 0x200u);
    EXPECT_TRUE(marked(core, CORE_PC));
    ASSERT_EQ(reg_refresh_core(0, 1), 0);
    EXPECT_FALSE(marked(core, CORE_PC));
}

// On the packet link the pc comes from packet register 80. Block word 8, at core position 13, is
// not transferred, so its shadow keeps 0x00abcd while r0 takes the block's 0x999999.
TEST_F(Registers, PacketRefreshKeepsWordsItNeverTransferred) {
    t->packet_mode = 1;
    t->packet[80] = 0x200;
    shadow(core)[CORE_POSITION_BCR] = 0x00abcd;
    for (int i = 0; i < 52; ++i) t->core[i] = 0x999999;
    t->fail_core = false;
    ASSERT_EQ(reg_refresh_core(0, 1), 0);
    EXPECT_EQ(shadow(core)[CORE_POSITION_BCR], 0x00abcdu);   // word 8 is no transfer
    EXPECT_EQ(shadow(core)[CORE_R0], 0x999999u);
    EXPECT_EQ(shadow(core)[CORE_PC], 0x200u);
    EXPECT_EQ(cur_device_record->pc, 0x200u);
}

// reg_instruction_length is replaced so that 0x0c1234, placed at P-space (space 0) address 0x300,
// counts as two words.
TEST_F(Registers, DebugEntryPcTable) {
    reg_instruction_length = [](const uint32_t *words) { return words[0] == 0x0c1234 ? 2 : 1; };
    t->memory[{0, 0x300}] = 0x0c1234;
    struct Row {
        int pc_written; uint32_t ex, dr, fr, f0; bool f0_marked; uint32_t pc;
    } rows[] = {
        {1, 0x10, 0x20, 0x10, 0, false, 0x555},                 // written pc wins
        {0, 0x10, 0x20, 0x10, 0, false, 0x10},                  // ex != dr
        {0, 0x40, 0x40, 0x40, 0x300, true, 0x302},              // fetched: after it
        {0, 0x40, 0x40, 0x40, 0x1000300, true, 0x40},           // bit 24: not valid
        {0, 0x40, 0x40, 0x41, 0x300, false, 0x3f},              // ex != fr: ex - 1
        {0, 0x40, 0x40, 0x40, 0x300, false, 0x40},
    };
    for (const Row &r : rows) {
        cur_device_record->pc_written = r.pc_written;
        // pc is reset to 0x555 on every row, so only the first row, with pc_written set, can
        // report it.
        cur_device_record->pc = 0x555;
        shadow(qrix)[Q_QPABEX] = r.ex;
        shadow(qrix)[Q_QPABDR] = r.dr;
        shadow(qrix)[Q_QPABFR] = r.fr;
        shadow(qrix)[Q_QPABF0] = r.f0;
        if (r.f0_marked)
            attr(qrix, Q_QPABF0) |= ATTR_CHANGED;
        else
            attr(qrix, Q_QPABF0) &= ~ATTR_CHANGED;
        uint32_t pc = 0;
        ASSERT_EQ(reg_debug_entry_pc(0, &pc), 0);
        EXPECT_EQ(pc, r.pc) << std::hex << r.ex << " " << r.f0;
    }
}

// reg_instruction_length is not set here, so the lengths come from what it holds after SetUp:
// 0x0AF080 counts two words (0x300 + 2) and 0 counts one.
TEST_F(Registers, DebugEntryPcUsesTheDisassemblersLength) {
    struct Row { uint32_t word; uint32_t pc; } rows[] = {
        {0x0AF080, 0x302},   // jmp with its address in the next word
        {0x000000, 0x301},   // nop
    };
    for (const Row &r : rows) {
        t->memory[{0, 0x300}] = r.word;
        t->memory[{0, 0x301}] = 0x001234;
        shadow(qrix)[Q_QPABEX] = shadow(qrix)[Q_QPABDR] = shadow(qrix)[Q_QPABFR] = 0x40;
        shadow(qrix)[Q_QPABF0] = 0x300;
        attr(qrix, Q_QPABF0) |= ATTR_CHANGED;
        uint32_t pc = 0;
        ASSERT_EQ(reg_debug_entry_pc(0, &pc), 0);
        EXPECT_EQ(pc, r.pc) << std::hex << r.word;
    }
}

// A qrix refresh copies QPILR and QPDBR into the go words and marks a register only on the refresh
// where it changed. Reads then come from the shadow, while writes reach the target's qrix.
TEST_F(Registers, QrixRefreshHandsPipelineToTheNextGo) {
    t->qrix[Q_QPILR] = 0x111111;
    t->qrix[Q_QPDBR] = 0x222222;
    t->qrix[3] = 0x5;
    ASSERT_EQ(reg_refresh_qrix(0, 1), 0);
    EXPECT_EQ(cur_device_record->go_words[0], 0x111111u);
    EXPECT_EQ(cur_device_record->go_words[1], 0x222222u);
    EXPECT_TRUE(marked(qrix, 3));
    ASSERT_EQ(reg_refresh_qrix(0, 1), 0);
    EXPECT_FALSE(marked(qrix, 3));
    uint32_t v[3] = {};
    ASSERT_EQ(reg_read(0, qrix, 3, v), 1);   // from the shadow
    EXPECT_EQ(v[0], 5u);
    const uint32_t w[3] = {0x66, 0, 0};
    ASSERT_EQ(reg_write(0, qrix, 3, w), 1);
    EXPECT_EQ(t->qrix[3], 0x66u);
}

// ssi1's cra lives at X address 0xFFFFA1 + 4, and a read of it is cut by the descriptor's mask. A
// count register is written as low 24 bits plus high word, so {0x345678, 0x12} becomes 0x12345678,
// and it reads back as one word. fail_space makes the memory read return 0.
TEST_F(Registers, PeripheralFamilies) {
    int ssi1 = group_named("ssi1");
    t->memory[{1, 0xFFFFA1 + 4}] = 0xffffff;   // cra1
    uint32_t v[3] = {};
    ASSERT_EQ(reg_read(0, ssi1, 0, v), 1);
    EXPECT_EQ(v[0], cur_device_type->groups[ssi1].desc->registers[0].mask & 0xffffff);
    const uint32_t w[3] = {0x12, 0, 0};
    ASSERT_EQ(reg_write(0, ssi1, 0, w), 1);
    EXPECT_EQ((t->memory[{1, 0xFFFFA1 + 4}]), 0x12u);
    int count = group_named("count");
    const uint32_t c[3] = {0x345678, 0x12, 0};
    ASSERT_EQ(reg_write(0, count, 1, c), 1);
    EXPECT_EQ(cur_device_state->counters[1], 0x12345678u);
    ASSERT_EQ(reg_read(0, count, 1, v), 1);
    EXPECT_EQ(v[0], 0x12345678u);
    EXPECT_EQ(attr(count, 1) & 0xa0000u, 0xa0000u);
    t->fail_space = 1;
    EXPECT_EQ(reg_read(0, ssi1, 0, v), 0);
}

// ---- the hardware stack on the simulated board -------------------------------

// Through each door: moving sp shows each level's ssh and ssl (an empty
// stack's as all ones), and reading them through the stack disturbs neither
// sp, nor sc, nor the levels.
class StackOnTheBoard : public ::testing::TestWithParam<board_door> {
protected:
    std::unique_ptr<door_board> b;
    // A door left out of the build skips the test instead of failing it.
    void SetUp() override {
        b = std::make_unique<door_board>(GetParam());
        if (b->skipped) GTEST_SKIP() << "this door is not built";
    }
    void TearDown() override { b.reset(); }

    // A core register as the target holds it now, not the engine's copy.
    uint32_t target(int number) {
        uint32_t v = 0;
        // The direct door reads the simulated core itself. The library door must refresh through
        // the engine and take its value, and only sp and sc are asked for.
        if (GetParam() == DOOR_DIRECT) {
            sim_core_reg_read(sim_board_core(sim_card_board(), 0, 0, 0), number, 0, &v);
            return v;
        }
        EXPECT_EQ(dev_read_registers(0), 1);
        return b->reg(number == SIM_R_SP ? "sp" : "sc");
    }
};

// Levels 1 and 2 are filled first. The rows then walk sp down to the empty stack and back to 2,
// with sc captured beforehand and expected unchanged throughout.
TEST_P(StackOnTheBoard, MovingTheStackPointerShowsEachLevelAndDisturbsNothing) {
    for (const char *line : {"change sp 1", "change ssh $111", "change ssl $222", "change sp 2",
                             "change ssh $333", "change ssl $444"})
        ASSERT_TRUE(b->run(line)) << line;
    const uint32_t sc = target(SIM_R_SC);
    int g = 0, sp = 0;
    ASSERT_EQ(reg_find(0, "sp", &g, &sp), 1);
    struct Row { uint32_t sp, ssh, ssl; } rows[] = {
        {2, 0x333, 0x444}, {1, 0x111, 0x222}, {0, 0xffffff, 0xffffff}, {2, 0x333, 0x444},
    };
    for (const Row &r : rows) {
        const uint32_t v[3] = {r.sp, 0, 0};
        uint64_t guards = sim_card_board()->direct_ops[61];
        ASSERT_EQ(reg_write(0, g, sp, v), 1) << r.sp;
        // One guarded read brings sp, ssh and ssl back, not one per register.
        if (GetParam() == DOOR_DIRECT) {
            EXPECT_EQ(sim_card_board()->direct_ops[61] - guards, 1u) << r.sp;
        }
        EXPECT_EQ(b->reg("sp"), r.sp);
        EXPECT_EQ(b->reg("ssh"), r.ssh) << r.sp;
        EXPECT_EQ(b->reg("ssl"), r.ssl) << r.sp;
        EXPECT_EQ(target(SIM_R_SP), r.sp);
        EXPECT_EQ(target(SIM_R_SC), sc) << r.sp;
    }
    // After the walk the simulated core still holds each level's values, so reading through the
    // stack popped nothing.
    if (GetParam() == DOOR_DIRECT) {
        sim_core *c = sim_board_core(sim_card_board(), 0, 0, 0);
        EXPECT_EQ(sim_core_stack_ssh(c, 1), 0x111u);
        EXPECT_EQ(sim_core_stack_ssl(c, 2), 0x444u);
    }
}

// Test names come from board_door_name, so each instance carries its door's name.
INSTANTIATE_TEST_SUITE_P(Doors, StackOnTheBoard, ::testing::Values(DOOR_DIRECT, DOOR_LIBRARY),
                         [](const ::testing::TestParamInfo<board_door> &i) {
                             return std::string(board_door_name(i.param));
                         });

}  // namespace
