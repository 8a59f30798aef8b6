// Argument classifiers over a 78401 with a fake link: accepted and refused
// texts with their kind, value, message and error offset.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/cmdline/arg_classify.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "base/reset.h"
#include "instr/errmsg.h"
#include "instr/eval.h"
#include "mem_fake_link.h"
#include "target/device.h"
#include "target/devtype.h"
#include "target/reg_access.h"

namespace {

// Each test resets the engine, builds the type tables, creates device 0 with type 78401, makes it
// current and installs the fake link. X address 0x100 is preset to 0x41, so the row reading
// x:$100+1 expects 0x42. The radix is hex, so bare digits read as hex.
class Classifiers : public ::testing::Test {
protected:
    fake_target *t = nullptr;
    void SetUp() override {
        engine_reset();
        dev_init_types();
        ASSERT_EQ(dev_create(0, "78401"), 1);
        ASSERT_EQ(dev_make_current(0), 1);
        t = &fake_target::install();
        t->memory[{1, 0x100}] = 0x000041;
        cur_device_state->radix = RADIX_HEX;
    }
    void TearDown() override { engine_reset(); }

    // Linear searches by exact name in the current device type; each returns -1 when nothing
    // matches.
    int group(const char *name) {
        for (int g = 0; g < cur_device_type->group_count; ++g)
            if (!std::strcmp(cur_device_type->groups[g].name, name)) return g;
        return -1;
    }
    int region(const char *name) {
        for (int i = 0; i < cur_device_type->region_count; ++i)
            if (!std::strcmp(cur_device_type->regions[i].name, name)) return i;
        return -1;
    }
};

// Tokenizes the line, then classifies token 2.
int run(const char *line, int (*fn)(int)) {
    cmd_tokenize(line);
    command_line.error_offset = -1;
    set_error_message_raw("");
    return fn(2);
}

// Marks lo or hi as not checked in a row.
const uint32_t ANY = 0xdeadbeef;

// One classifier case: whether it is accepted, the kind letter it leaves in command_line.kinds[2],
// and the lo and hi values.
struct Row {
    const char *name;
    int (*fn)(int);
    const char *line;
    int ok;
    char kind;
    uint32_t lo, hi;
    const char *message;   // expected message, or null: not checked
    int offset;            // expected error offset, or -1: not checked
};

// These adapters give both classifiers the int(int) shape used in the table; masked_ff passes the
// mask 0xff.
int hw_break(int n) { return arg_hw_break_type(n); }
int masked_ff(int n) { return arg_masked_integer(n, 0xff); }

TEST_F(Classifiers, AcceptedAndRefusedTexts) {
    // Error offsets are character positions in the line. For example, c x:$10+ fails at 8, its
    // end, and c x:$1000000 fails at 4, where the expression starts. A count block gives hi = lo +
    // count - 1, so p:$100#$10 ends at 0x10f. On the 16-bit address rows, x:$ffff#2 ends at 0 and
    // y:$3..$12345 ends at 0x2345.
    const Row rows[] = {
        // presence and keywords
        {"present", arg_present, "c", 0, 'u', ANY, ANY, "Need more parameters", 1},
        {"end", arg_end, "c x", 0, 'u', ANY, ANY, "Too many parameters", 2},
        {"end", arg_end, "c", 1, 'e', ANY, ANY, nullptr, -1},
        {"on/off", arg_on_off, "c ON", 1, 'd', 1, ANY, nullptr, -1},
        {"on/off", arg_on_off, "c maybe", 0, 'u', ANY, ANY, "Invalid parameter", 2},
        {"hw type", hw_break, "c ya", 1, 'B', 3, ANY, nullptr, -1},
        {"hw type", hw_break, "c pcf", 0, 'u', ANY, ANY, "Invalid parameter", 2},
        {"condition", arg_condition_code, "c nn", 1, 'b', 16, ANY, nullptr, -1},
        {"action", arg_break_action, "c i3", 1, 'A', 3, ANY, nullptr, -1},
        {"save radix", arg_save_radix, "c -rs", 1, 'r', 5, ANY, nullptr, -1},
        {"stream radix", arg_stream_radix, "c -rs", 0, 'u', ANY, ANY, "Invalid parameter", 2},
        {"stream", arg_stream_name, "c stderr", 1, 'h', 2, ANY, nullptr, -1},
        // numbered target objects
        {"vl", arg_vl_number, "c vl31", 1, 'J', 31, ANY, nullptr, -1},
        {"vl", arg_vl_number, "c vl32", 0, 'u', ANY, ANY, "", -1},
        {"tms", arg_tms_line, "c tms1", 1, 'L', 1, ANY, nullptr, -1},
        {"tms", arg_tms_line, "c tms2", 0, 'u', ANY, ANY, "", -1},
        {"pos", arg_chain_position, "c pos23", 1, 'Q', 23, ANY, nullptr, -1},
        {"pos", arg_chain_position, "c pos24", 0, 'u', ANY, ANY, "", -1},
        {"type", arg_device_type, "c 78401b", 1, 't', ANY, ANY, nullptr, -1},
        {"type", arg_device_type, "c 78499", 0, 'u', ANY, ANY, "", -1},
        {"window", arg_window_number, "c win3", 1, 'W', 3, ANY, nullptr, -1},
        {"window", arg_window_number, "c win0", 0, 'u', ANY, ANY, "", -1},
        {"port", arg_port, "c port:porta", 1, 'U', 1, ANY, nullptr, -1},
        {"pin", arg_pin_range, "c pin:reset", 1, 's', 0, ANY, nullptr, -1},
        // memory spaces and addresses
        {"space", arg_memory_space, "c", 0, 'u', ANY, ANY, "Need more parameters", 1},
        {"space", arg_memory_space, "c zz", 0, 'u', ANY, ANY, "Invalid parameter", 2},
        {"address", arg_address, "c x:-1", 1, 'p', 0xffffff, ANY, nullptr, -1},
        {"address", arg_address, "c xi:-1", 1, 'p', 0x7ff, ANY, nullptr, -1},
        {"address", arg_address, "c X:$10", 1, 'p', 0x10, ANY, nullptr, -1},
        {"address", arg_address, "c x:$10+", 0, 'u', ANY, ANY, "Invalid expression", 8},
        {"address", arg_address, "c q:$10", 0, 'u', ANY, ANY, "Invalid parameter", 2},
        {"address", arg_address, "c x:$1000000", 0, 'u', ANY, ANY, "Expression result too large", 4},
        {"address", arg_address, "c $100", 0, 'u', ANY, ANY, "", 6},
        {"block", arg_address_block, "c p:$100..$1ff", 1, 'P', 0x100, 0x1ff, nullptr, -1},
        {"block", arg_address_block, "c p:$100#$10", 1, 'X', 0x100, 0x10f, nullptr, -1},
        {"block", arg_address_block, "c p:$100#`16", 1, 'X', 0x100, 0x10f, nullptr, -1},
        {"block", arg_address_block, "c p:$100#0", 0, 'u', ANY, ANY, "Invalid parameter", 9},
        {"block", arg_address_block, "c p:$100..", 0, 'u', ANY, ANY, "Missing expression", 10},
        {"value", arg_address_value, "c $ffffff", 1, 'I', 0xffffff, ANY, nullptr, -1},
        {"value", arg_address_value, "c $1000000", 0, 'u', ANY, ANY, "Expression result too large", -1},
        // numbers
        {"number", arg_number, "c 1.5", 1, 'F', 0, 0xc00000, nullptr, -1},  // an accumulator
        {"number", arg_number, "c x:$100+1", 1, 'I', 0x42, ANY, nullptr, -1},
        {"number", arg_number, "c (1", 0, 'u', ANY, ANY, "Missing ')' in expression", 4},
        {"number", arg_number, "c 1,2", 0, 'u', ANY, ANY, "Extra characters beyond expression", 3},
        {"integer", arg_integer, "c 0.5", 0, 'u', ANY, ANY, "Expression result must be integer", -1},
        {"integer", arg_integer, "c 1==1", 0, 'u', ANY, ANY, nullptr, -1},
        {"integer", arg_integer, "c `12", 1, 'I', 12, ANY, nullptr, -1},
        {"condition", arg_condition_expr, "c r0==5", 1, 'I', 0, ANY, nullptr, -1},
        {"condition", arg_condition_expr, "c 5", 0, 'u', ANY, ANY, nullptr, -1},
        {"masked", masked_ff, "c $100", 0, 'u', ANY, ANY, "Expression result too large", -1},
        {"masked", masked_ff, "c -1", 1, 'I', 0xffffff, ANY, nullptr, -1},
        {"positive", arg_positive_integer, "c 0", 0, 'u', ANY, ANY, "Invalid parameter", 2},
        {"positive", arg_positive_integer, "c 3", 1, 'i', 3, ANY, nullptr, -1},
        {"count", arg_occurrence_count, "c :3", 1, ':', 3, ANY, nullptr, -1},
        {"count", arg_occurrence_count, "c :0", 0, 'u', ANY, ANY, "Invalid parameter", 2},
        {"break #", arg_break_number, "c #0", 0, 'u', ANY, ANY, "Range of Break Number is 1-99", 3},
        {"break #", arg_break_number, "c #`100", 1, '#', 100, 100, nullptr, -1},
        {"break #", arg_break_number, "c 5", 0, 'u', ANY, ANY, "Invalid parameter", 2},
        {"watch #", arg_watch_number, "c #100", 0, 'u', ANY, ANY, "Range of Watch Number is 1-255", 3},
        {"watch #", arg_watch_number, "c #0", 0, 'u', ANY, ANY, "Range of Watch Number is 1-255", 3},
        {"watch #", arg_watch_number, "c #ff", 1, 'w', 255, 255, nullptr, -1},
        {"frame #", arg_frame_number, "c #-1", 0, 'u', ANY, ANY, "Frame number must be positive", 3},
        {"frame #", arg_frame_number, "c #0", 1, 'f', 0, 0, nullptr, -1},
        // a frame number is a device word: its sign bit makes it negative
        {"frame #", arg_frame_number, "c #ffffff", 0, 'u', ANY, ANY, "Frame number must be positive", 3},
        {"frame #", arg_frame_number, "c #800000", 0, 'u', ANY, ANY, "Frame number must be positive", 3},
        {"frame #", arg_frame_number, "c #7fffff", 0, 'u', ANY, ANY, "Invalid parameter", 3},
        {"frame #", arg_frame_number, "c #1000000", 0, 'u', ANY, ANY, "Invalid parameter", 3},
        {"frame #", arg_frame_number, "c #ffff", 1, 'f', 0xffff, 0xffff, nullptr, -1},
        {"frame #", arg_frame_number, "c #`10", 1, 'f', 10, 10, nullptr, -1},
        // registers and groups
        {"register", arg_register, "c reg:r0", 1, 'g', ANY, ANY, nullptr, -1},
        {"register", arg_register, "c cra", 0, 'u', ANY, ANY, "", -1},
        {"brace", arg_brace_group, "c {i>3}", 1, 'C', ANY, ANY, nullptr, -1},
        {"brace", arg_brace_group, "c i>3", 0, 'u', ANY, ANY, "", 2},
        // conditions
        {"t()", arg_break_condition, "c t(r0==zz)", 0, 'u', ANY, ANY, nullptr, 4},
        {"t()", arg_break_condition, "c (r0==5)", 0, 'u', ANY, ANY, nullptr, 2},
        // Vexlink addresses
        {"vl addr", arg_vl_address, "c x:$10", 1, 'p', 0x10, ANY, nullptr, -1},
        {"vl addr", arg_vl_address, "c x:$10000", 0, 'u', ANY, ANY, "Expression result too large", -1},
        {"vl addr", arg_vl_address, "c q:1", 0, 'u', ANY, ANY, "Invalid parameter", 2},
        {"vl block", arg_vl_address_block, "c p:$10#4", 1, 'X', 0x10, 0x13, nullptr, -1},
        {"vl block", arg_vl_address_block, "c y:$3..$12345", 1, 'P', 3, 0x2345, nullptr, -1},
        {"vl block", arg_vl_address_block, "c x:$ffff#2", 1, 'X', 0xffff, 0, nullptr, -1},
        {"vl block", arg_vl_address_block, "c x:$10#0", 0, 'u', ANY, ANY, "Invalid parameter", 8},
        {"vl block", arg_vl_address_block, "c q:1..4", 0, 'u', ANY, ANY, "Invalid parameter", 2},
        {"vl block", arg_vl_address_block, "c x:$20", 1, 'p', 0x20, ANY, nullptr, -1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.name) + ": " + r.line);
        int ok = run(r.line, r.fn);
        // Only the truth of the result is compared, and the kind is checked on every row,
        // including the 'u' a refusal leaves.
        EXPECT_EQ(ok != 0, r.ok != 0);
        EXPECT_EQ(command_line.kinds[2], r.kind);
        if (r.lo != ANY) {
            EXPECT_EQ(command_line.values[2].lo, r.lo);
        }
        if (r.hi != ANY) {
            EXPECT_EQ(command_line.values[2].hi, r.hi);
        }
        if (r.message) {
            EXPECT_STREQ(error_message(), r.message);
        }
        if (r.offset >= 0) {
            EXPECT_EQ(command_line.error_offset, r.offset);
        }
    }
}

TEST_F(Classifiers, RegisterCompareOperators) {
    // Each operator has its own code, so = gives 6 while == gives 5. R0 matches like r0.
    struct Op { const char *line; int code; } ops[] = {
        {"c t(r0!=5)", 0}, {"c t(r0<=5)", 1}, {"c t(r0<5)", 2}, {"c t(r0>=5)", 3},
        {"c t(r0>5)", 4}, {"c t(r0==5)", 5}, {"c t(r0=5)", 6}, {"c t(R0==$1f)", 5},
    };
    for (const Op &o : ops) {
        SCOPED_TRACE(o.line);
        ASSERT_EQ(run(o.line, arg_break_condition), 1);
        EXPECT_EQ(command_line.kinds[2], 'a');
        EXPECT_EQ(command_line.values[2].op_code, o.code);
        EXPECT_EQ(command_line.values[2].group_index, group("core"));
        EXPECT_EQ(command_line.values[2].reg_index, CORE_R0);
    }
    // The loop ends on t(R0==$1f), so the value left is 0x1f.
    EXPECT_EQ(command_line.values[2].lo, 0x1fu);
    // The token text is put back after the check.
    EXPECT_STREQ(cmd_token_text(2), "t(R0==$1f)");
    EXPECT_EQ(command_line.offsets[2], 2);

    // A register compared with a constant outside t() is accepted with kind 'Y'.
    ASSERT_EQ(run("c r0==5", arg_register_compare), 1);
    EXPECT_EQ(command_line.kinds[2], 'Y');
    // Decimal digits where the radix is decimal: a hex letter is no number.
    cur_device_state->radix = RADIX_DECIMAL;
    ASSERT_EQ(run("c r0==12", arg_register_compare), 1);
    EXPECT_EQ(command_line.values[2].lo, 12u);
    EXPECT_EQ(run("c r0==1f", arg_register_compare), 0);
    // A register on the right makes it a plain condition.
    cur_device_state->radix = RADIX_HEX;
    ASSERT_EQ(run("c r0==r1", arg_register_compare), 1);
    EXPECT_EQ(command_line.kinds[2], 'I');
    // An address in program memory compares in full.
    ASSERT_EQ(run("c p:$10", arg_register_compare), 1);
    EXPECT_EQ(command_line.kinds[2], 'E');
}

TEST_F(Classifiers, BreakNumberListFillsConsecutiveSlots) {
    // The list fills consecutive slots from token 2: a single number gives lo = hi, a range gives
    // its two ends, and the slot after the last one is marked 'e'.
    ASSERT_EQ(run("c #1,3..5,7", arg_break_number_list), 1);
    struct Slot { uint32_t lo, hi; } slots[] = {{1, 1}, {3, 5}, {7, 7}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(command_line.kinds[2 + i], '#') << i;
        EXPECT_EQ(command_line.values[2 + i].lo, slots[i].lo) << i;
        EXPECT_EQ(command_line.values[2 + i].hi, slots[i].hi) << i;
    }
    EXPECT_EQ(command_line.kinds[5], 'e');
    const char *bad[] = {"c #1,,2", "c 1,2", "c #1..", "c #a"};
    // Every bad list is refused at offset 2, the start of the token, wherever the fault lies
    // inside it.
    for (const char *line : bad) {
        EXPECT_EQ(run(line, arg_break_number_list), 0) << line;
        EXPECT_STREQ(error_message(), "Invalid parameter") << line;
        EXPECT_EQ(command_line.error_offset, 2) << line;
    }
}

TEST_F(Classifiers, RegisterBlocksGroupsAndSpaces) {
    // A register block keeps its first register in reg_index, its last in lo (here CORE_R0 + 3)
    // and the group index in ext.
    ASSERT_EQ(run("c r0..r3", arg_register_block), 1);
    EXPECT_EQ(command_line.kinds[2], 'G');
    EXPECT_EQ(command_line.values[2].reg_index, CORE_R0);
    EXPECT_EQ(command_line.values[2].lo, (uint32_t)CORE_R0 + 3);
    EXPECT_EQ(command_line.values[2].ext, (uint32_t)group("core"));
    ASSERT_EQ(run("c CRA1", arg_register), 1);
    EXPECT_EQ(command_line.values[2].group_index, group("ssi1"));
    // all, io and dsp take the indices group_count, group_count + 1 and group_count + 2, past the
    // device's real groups. A per: prefix names a peripheral group.
    struct G { const char *line; int index; } groups[] = {
        {"c all", cur_device_type->group_count}, {"c io", cur_device_type->group_count + 1},
        {"c dsp", cur_device_type->group_count + 2}, {"c ssi0", group("ssi0")},
        {"c per:timer1", group("timer1")},
    };
    for (const G &g : groups) {
        ASSERT_EQ(run(g.line, arg_register_group), 1) << g.line;
        EXPECT_EQ(command_line.kinds[2], 'v');
        EXPECT_EQ(command_line.values[2].group_index, g.index) << g.line;
    }
    // Region names match without regard to case, so XI finds the xi region.
    ASSERT_EQ(run("c XI", arg_memory_space), 1);
    EXPECT_EQ(command_line.values[2].group_index, region("xi"));
    // An address keeps the region it was found in and its space code.
    ASSERT_EQ(run("c xi:-1", arg_address), 1);
    EXPECT_EQ(command_line.values[2].space, (uint32_t)RC_XI);
    EXPECT_EQ(command_line.values[2].group_index, region("xi"));
}

TEST_F(Classifiers, ListsClassifyEveryToken) {
    // The display list classifies every token from 2 on: address, register block, group and
    // counted block. One unknown word, or no argument at all, fails the whole list.
    cmd_tokenize("display x:$10 r0..r2 all p:0#4");
    EXPECT_EQ(arg_display_list(2), 1);
    EXPECT_EQ(command_line.kinds[2], 'p');
    EXPECT_EQ(command_line.kinds[3], 'G');
    EXPECT_EQ(command_line.kinds[4], 'v');
    EXPECT_EQ(command_line.kinds[5], 'X');
    cmd_tokenize("display x:$10 nothing");
    EXPECT_EQ(arg_display_list(2), 0);
    cmd_tokenize("vdisplay x:$10 flag p:1..4");
    // In the vdisplay list, flag classifies as 'Z'.
    EXPECT_EQ(arg_vl_display_list(2), 1);
    EXPECT_EQ(command_line.kinds[3], 'Z');
    EXPECT_EQ(command_line.kinds[4], 'P');
    cmd_tokenize("display");
    EXPECT_EQ(arg_display_list(2), 0);
}

TEST_F(Classifiers, TextUtilities) {
    // text_index_of gives a character's index or -1. text_find gives where the substring starts or
    // -1, so .. in p:$100..$1ff starts at 6.
    EXPECT_EQ(text_index_of("x:$10", ':'), 1);
    EXPECT_EQ(text_index_of("x$10", ':'), -1);
    EXPECT_EQ(text_find("p:$100..$1ff", ".."), 6);
    EXPECT_EQ(text_find("p:$100", ".."), -1);
}

}  // namespace
