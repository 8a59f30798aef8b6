// Memory access by device number and the memory-word text forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/reset.h"
#include "instr/errmsg.h"
#include "mem_fake_link.h"
#include "target/device.h"
#include "target/devtype.h"
#include "target/mem_access.h"
#include "target/mem_format.h"

namespace {

// Holds every text passed to dev_report_error during a test, so a test can check which errors were
// reported and how often. SetUp clears it.
std::vector<std::string> reports;
void capture(const char *text) { reports.push_back(text); }

// Each test starts from a reset engine with device 0 created as a 78401 and a freshly installed
// fake_target, so memory, the transfer log and the failure switches start empty.
class Memory : public ::testing::Test {
protected:
    fake_target *t = nullptr;
    void SetUp() override {
        engine_reset();
        dev_init_types();
        reports.clear();
        // Errors reported from here on go to capture. The ASSERT on the next line ends SetUp if
        // device 0 can't be created.
        dev_report_error = capture;
        ASSERT_EQ(dev_create(0, "78401"), 1);
        // install replaces the shared fake_target with a default one and points mem_link at its
        // static transfer functions. t aliases that single instance for the test's lifetime.
        t = &fake_target::install();
    }
    // The reset stops devices and link hooks from leaking into the next test.
    void TearDown() override { engine_reset(); }
};

// One l-space transfer becomes two link transfers at the same address and count: space 2 (Y)
// first, then space 1 (X). Buffers interleave the two words as Y, X per address.
TEST_F(Memory, LongSpaceMovesYBeforeX) {
    t->memory[{2, 0x10}] = 0x111111;
    t->memory[{1, 0x10}] = 0x222222;
    uint32_t w[2] = {0, 0};
    ASSERT_EQ(mem_read(0, RC_L, 0x10, w), 1);
    EXPECT_EQ(w[0], 0x111111u);  // Y word first
    EXPECT_EQ(w[1], 0x222222u);
    EXPECT_EQ(t->log, (std::vector<std::string>{"rm dv0 2 16 #1", "rm dv0 1 16 #1"}));

    t->log.clear();
    // For address 0x20, Y=1 and X=2, and for 0x21, Y=3 and X=4. Logged addresses are decimal, so
    // 0x20 appears as 32, and the count is addresses, not words.
    const uint32_t pairs[4] = {1, 2, 3, 4};  // (Y, X) per address
    ASSERT_EQ(mem_write_block(0, RC_L, 0x20, 2, pairs), 1);
    EXPECT_EQ(t->log, (std::vector<std::string>{"wm dv0 2 32 #2", "wm dv0 1 32 #2"}));
    EXPECT_EQ((t->memory[{2, 0x21}]), 3u);
    EXPECT_EQ((t->memory[{1, 0x21}]), 4u);

    t->log.clear();
    const uint32_t value[2] = {7, 9};
    // A fill takes one Y, X pair. Addresses 0x30 to 0x32 get Y=7 and X=9, and 0x32 is the last of
    // the three.
    ASSERT_EQ(mem_fill(0, RC_L, 0x30, 3, value), 1);
    EXPECT_EQ(t->log, (std::vector<std::string>{"fm dv0 2 48 #3", "fm dv0 1 48 #3"}));
    EXPECT_EQ((t->memory[{2, 0x32}]), 7u);
    EXPECT_EQ((t->memory[{1, 0x32}]), 9u);
}

// With fail_space = 2, every Y transfer returns -1. Each entry point must then return 0 without
// going on to the X transfer.
TEST_F(Memory, LongSpaceStopsAfterAFailedYTransfer) {
    t->fail_space = 2;
    // Each row wraps an entry point in a captureless lambda so the same checks run over read,
    // write and fill. The fake_target argument is unused.
    struct Row { int (*op)(fake_target &); const char *what; } rows[] = {
        {[](fake_target &) { uint32_t b[2]; return mem_read(0, RC_L, 1, b); }, "rm"},
        {[](fake_target &) { const uint32_t b[2] = {1, 2}; return mem_write(0, RC_L, 1, b); }, "wm"},
        {[](fake_target &) { const uint32_t v[2] = {1, 2}; return mem_fill(0, RC_L, 1, 4, v); }, "fm"},
    };
    for (const Row &r : rows) {
        t->log.clear();
        EXPECT_EQ(r.op(*t), 0) << r.what;
        ASSERT_EQ(t->log.size(), 1u) << r.what;  // no X transfer after Y failed
        // rfind at position 0 checks that the single log entry starts with the row's operation,
        // device 0 and space 2.
        EXPECT_EQ(t->log[0].rfind(std::string(r.what) + " dv0 2 ", 0), 0u) << t->log[0];
    }
}

// Every P code goes to space 0, every X code to space 1 and every Y code to space 2, as shown by
// the one logged read.
TEST_F(Memory, SpacesOfTheRegionCodes) {
    struct Row { int code; int space; } rows[] = {
        {RC_P, 0}, {RC_PE, 0}, {RC_PI, 0}, {RC_PR, 0}, {RC_X, 1}, {RC_XE, 1}, {RC_XI, 1},
        {RC_XR, 1}, {RC_Y, 2}, {RC_YE, 2}, {RC_YI, 2}, {RC_YR, 2},
    };
    for (const Row &r : rows) {
        t->log.clear();
        uint32_t w[2];
        ASSERT_EQ(mem_read(0, r.code, 5, w), 1) << r.code;
        ASSERT_EQ(t->log.size(), 1u);
        EXPECT_EQ(t->log[0], "rm dv0 " + std::to_string(r.space) + " 5 #1") << r.code;
    }
}

// Each failure is decided before any transfer, as the empty log shows: a code with no row on this
// type, an unknown code, and a device number that was never created.
TEST_F(Memory, CodeWithoutARegionFailsWithoutTraffic) {
    uint32_t w[2];
    EXPECT_EQ(mem_read(0, RC_PA, 0, w), 0);   // the 78401 has no pa row
    EXPECT_EQ(mem_read(0, 99, 0, w), 0);
    EXPECT_EQ(mem_read(7, RC_X, 0, w), 0);    // no such device
    EXPECT_TRUE(t->log.empty());
}

// Device 3 is current while device 0 is read. The transfer still goes to dv0, and afterwards both
// the current number and the record pointer are device 3's again.
TEST_F(Memory, EntryPointsRestoreTheSelection) {
    ASSERT_EQ(dev_create(3, "78402"), 1);
    ASSERT_EQ(dev_make_current(3), 1);
    uint32_t w[2];
    ASSERT_EQ(mem_read(0, RC_X, 1, w), 1);
    EXPECT_EQ(t->log.back(), "rm dv0 1 1 #1");
    EXPECT_EQ(current_device, 3);
    EXPECT_EQ(cur_device_record, device_table[3]);
}

// Names match regardless of case. code is written on success, and 0 comes back for a code with no
// row on the type or for a device that doesn't exist.
TEST_F(Memory, SpaceByName) {
    int code = -1;
    EXPECT_EQ(mem_space_by_name(0, "XI", &code), 1);
    EXPECT_EQ(code, RC_XI);
    EXPECT_EQ(mem_space_by_name(0, "l", &code), 1);
    EXPECT_EQ(code, RC_L);
    EXPECT_EQ(mem_space_by_name(0, "pa", &code), 0);
    EXPECT_EQ(mem_space_by_name(9, "x", &code), 0);
}

// With the packed flag set, three consecutive addresses make one word, lowest address in the low
// byte: 0x12, 0x34, 0x56 gives 0x563412. The return value is the number of addresses moved, 3
// packed or 1 unpacked.
TEST_F(Memory, PackedByteWideWords) {
    t->memory[{2, 0x40}] = 0x12;
    t->memory[{2, 0x41}] = 0x34;
    t->memory[{2, 0x42}] = 0x56;
    uint32_t word = 0;
    // RC_L is read here through space 2, the Y words.
    EXPECT_EQ(mem_op_read_byte_word(RC_L, 0x40, &word, 1), 3);  // l reads through y
    EXPECT_EQ(word, 0x563412u);
    EXPECT_EQ(mem_op_read_byte_word(RC_Y, 0x41, &word, 0), 1);
    EXPECT_EQ(word, 0x34u);
    // 0xabcdef is split low byte first: 0xef at 0x50, 0xcd at 0x51 and 0xab at 0x52.
    EXPECT_EQ(mem_op_write_byte_word(RC_X, 0x50, 0xabcdef, 1), 3);
    EXPECT_EQ((t->memory[{1, 0x50}]), 0xefu);
    EXPECT_EQ((t->memory[{1, 0x51}]), 0xcdu);
    EXPECT_EQ((t->memory[{1, 0x52}]), 0xabu);
    t->fail_space = 1;
    EXPECT_EQ(mem_op_write_byte_word(RC_X, 0x50, 1, 1), 0);
    EXPECT_EQ(mem_op_write_byte_word(RC_X, 0x50, 1, 0), 0);
    EXPECT_EQ(mem_op_read_byte_word(RC_X, 0x50, &word, 1), 0);
}

// These are x words 24 bits wide. Signed and unsigned pad with zeros to seven characters, sign
// included, and hex and binary both give "$" and six digits. Fraction divides the signed value by
// 2^23, so 0x400000 is 4194304/8388608, printed as 0.5 with a leading space where a sign would go.
TEST_F(Memory, OneWordFormatsByMode) {
    struct Row { uint32_t word; int mode; const char *text; } rows[] = {
        {0x800000, MODE_SIGNED, "-8388608"},
        {0x000005, MODE_SIGNED, "0000005"},
        {0x7fffff, MODE_SIGNED, "8388607"},
        {0x800000, MODE_UNSIGNED, "8388608"},
        {0x000005, MODE_UNSIGNED, "0000005"},
        {0x00abcd, MODE_HEX, "$00abcd"},
        {0x00abcd, MODE_BINARY, "$00abcd"},
        {0x800000, MODE_FRACTION, "-1.0000000"},
        {0x400000, MODE_FRACTION, " 0.5000000"},
    };
    for (const Row &r : rows) {
        std::string text;
        uint32_t w[2] = {r.word, 0};
        ASSERT_EQ(mem_format_word(RC_X, 0x10, w, r.mode, text), 1);
        EXPECT_EQ(text, r.text) << r.mode << " " << std::hex << r.word;
    }
}

// The field widths follow the region's word width; no shipped type has 16-
// or 32-bit words, so the regions of a copy of the type are given them.
TEST_F(Memory, OneWordFieldsFollowTheWordWidth) {
    // The type is copied and given its own copy of the regions, so widths can be changed without
    // touching the shipped table. shipped is kept for restoring it.
    const device_type *shipped = cur_device_type;
    std::vector<memory_region> regions(shipped->regions, shipped->regions + shipped->region_count);
    device_type narrow = *shipped;
    narrow.regions = regions.data();
    struct Row { uint32_t format, word; int mode; const char *text; } rows[] = {
        {FMT_W16, 0x8000, MODE_SIGNED, "-32768"},
        {FMT_W16, 0x0005, MODE_SIGNED, "00005"},
        {FMT_W16, 0x0005, MODE_UNSIGNED, "00005"},
        {FMT_W16, 0xabcd, MODE_HEX, "$abcd"},
        {FMT_W32, 0x80000000, MODE_SIGNED, "-2147483648"},
        {FMT_W32, 0x00000005, MODE_SIGNED, "          5"},
        {FMT_W32, 0xfffffffe, MODE_UNSIGNED, " 4294967294"},
        {FMT_W32, 0x0000abcd, MODE_HEX, "$0000abcd"},
        {FMT_W32, 0xfedcba98, MODE_HEX, "$fedcba98"},
        {FMT_W16, 0x0000, MODE_HEX, "$0000"},
        // A word with more bits than the field shows them all.
        {FMT_W16, 0x12345, MODE_HEX, "$12345"},
        {FMT_W24, 0x1000000, MODE_HEX, "$1000000"},
        {FMT_W24, 0xffffff, MODE_HEX, "$ffffff"},
    };
    for (const Row &r : rows) {
        // Every region gets the row's width, so whichever row RC_X at 0x10 resolves to uses it. In
        // 16 bits 0x8000 is -32768, and in 32 bits signed values are padded with spaces to 11
        // characters.
        for (memory_region &m : regions) m.value_format = r.format | FMT_ONE_WORD;
        cur_device_type = &narrow;
        std::string text;
        uint32_t w[2] = {r.word, 0};
        int done = mem_format_word(RC_X, 0x10, w, r.mode, text);
        // This restore comes before the asserts because a failing ASSERT returns at once, which
        // would leave cur_device_type pointing at the local copy.
        cur_device_type = shipped;
        ASSERT_EQ(done, 1);
        EXPECT_EQ(text, r.text) << r.mode << " " << std::hex << r.word;
    }
}

// Digits are lowercase, zero-padded to six and longer when the value needs it. The text replaces
// whatever out held before.
TEST_F(Memory, AddressesHaveSixDigitsOrAllTheyNeed) {
    struct Row { uint32_t address; const char *text; } rows[] = {
        {0, "000000"}, {0xabc, "000abc"}, {0xffffff, "ffffff"}, {0x1000000, "1000000"}, {0xffffffff, "ffffffff"},
    };
    for (const Row &r : rows) {
        std::string text = "left over";
        mem_format_address(r.address, text);
        EXPECT_EQ(text, r.text) << std::hex << r.address;
    }
}

// Y is the low half and X the high half, so the value is 1*2^24 + 5 = 16777221. Hex prints X then
// Y, six digits each. Fraction divides by 2^47 and prints with %18.15f.
TEST_F(Memory, TwoWordFormatsByMode) {
    const uint32_t w[2] = {0x000005, 0x000001};  // Y (low), X (high)
    double fraction = (16777216.0 + 5.0) / std::ldexp(1.0, 47);
    char expect[64];
    snprintf(expect, sizeof expect, "%18.15f", fraction);
    struct Row { int mode; std::string text; } rows[] = {
        {MODE_HEX, "$000001000005"},
        {MODE_BINARY, "$000001000005"},
        {MODE_SIGNED, "000000016777221"},
        {MODE_UNSIGNED, "000000016777221"},
        {MODE_FRACTION, expect},
    };
    for (const Row &r : rows) {
        std::string text;
        ASSERT_EQ(mem_format_word(RC_L, 0x10, w, r.mode, text), 1);
        EXPECT_EQ(text, r.text) << r.mode;
    }
}

// 0xfffffe read as a signed 24-bit word is -2, shown as "-000002". When the read fails, the call
// returns 0, sets error_message, and reports the message exactly once through the hook.
TEST_F(Memory, ReadFormattedReadsAndReportsFailure) {
    t->memory[{1, 0x10}] = 0xfffffe;
    std::string text;
    ASSERT_EQ(mem_read_formatted(RC_X, 0x10, MODE_SIGNED, text), 1);
    EXPECT_EQ(text, "-000002");
    t->fail_space = 1;
    EXPECT_EQ(mem_read_formatted(RC_X, 0x10, MODE_SIGNED, text), 0);
    EXPECT_STREQ(error_message(), "Error reading memory");
    EXPECT_EQ(reports, (std::vector<std::string>{"Error reading memory"}));
}

// For the x row the word is passed in: 0x800001 is -8388607, and -8388607/8388608 rounds to
// -0.9999999. For the l row the words come from memory, X high and Y low. The hex form there keeps
// its "$", and binary gives all 48 bits.
TEST_F(Memory, OutputFormsHaveNoDollarAndBinaryDigits) {
    int x_row = mem_find_region(RC_X, 0x10);
    int l_row = mem_find_region(RC_L, 0x10);
    ASSERT_GE(x_row, 0);
    ASSERT_GE(l_row, 0);
    struct Row { int mode; const char *text; } one[] = {
        {MODE_HEX, "800001"}, {MODE_SIGNED, "-8388607"}, {MODE_UNSIGNED, "8388609"},
        {MODE_BINARY, "100000000000000000000001"}, {MODE_FRACTION, "-0.9999999"},
    };
    for (const Row &r : one) {
        std::string text;
        ASSERT_EQ(mem_format_for_output(x_row, 0x10, r.mode, text, 0x800001), 1);
        EXPECT_EQ(text, r.text) << r.mode;
    }
    t->memory[{2, 0x10}] = 0x000003;
    t->memory[{1, 0x10}] = 0x800000;
    Row two[] = {
        {MODE_HEX, "$800000000003"},
        {MODE_BINARY, "100000000000000000000000000000000000000000000011"},
    };
    for (const Row &r : two) {
        std::string text;
        ASSERT_EQ(mem_format_for_output(l_row, 0x10, r.mode, text, 0), 1);
        EXPECT_EQ(text, r.text) << r.mode;
    }
    std::string text;
    t->fail_space = 2;
    EXPECT_EQ(mem_format_for_output(l_row, 0x10, MODE_HEX, text, 0), 0);
}

TEST_F(Memory, AddressText) {
    std::string text;
    mem_format_address(0x1234, text);
    EXPECT_EQ(text, "001234");
}

// The vector is static so the captureless hook lambdas can reach it. mem_tag_aliases puts tag 2 on
// 0x10 to 0x20 of the xi row and of every row it tags alongside it.
TEST_F(Memory, TagsReachAliasRowsAndAreFoundThroughTheMap) {
    struct entry { int row; uint32_t low, high; int tag; };
    static std::vector<entry> tags;
    tags.clear();
    mem_tags.insert = [](int row, uint32_t low, uint32_t high, int tag) {
        tags.push_back({row, low, high, tag});
    };
    mem_tags.lookup = [](int row, uint32_t address) {
        for (const entry &e : tags)
            if (e.row == row && address >= e.low && address <= e.high) return e.tag;
        return 0;
    };
    int xi = mem_find_region(RC_XI, 0x10);
    ASSERT_GE(xi, 0);
    mem_tag_aliases(xi, 0x10, 0x20, 2);
    bool tagged_xi = false;
    for (const entry &e : tags) {
        tagged_xi = tagged_xi || e.row == xi;
        // Every tagged row's attributes lie within the xi row's.
        EXPECT_EQ(cur_device_type->regions[e.row].attributes &
                      ~cur_device_type->regions[xi].attributes, 0u);
    }
    EXPECT_TRUE(tagged_xi);
    // The x row maps an internal address to its xi row, which holds the tag.
    int x = mem_find_region(RC_X, 0x10);
    // 0x18 lies inside the tagged range, so the lookup through x finds the xi tag. 0x30 is outside
    // it and gives 0.
    EXPECT_EQ(mem_tag_at(x, 0x18), 2);
    EXPECT_EQ(mem_tag_at(x, 0x30), 0);
}

}  // namespace
