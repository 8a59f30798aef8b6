// The evaluator on the current device: its regions, registers, radix and
// current address, with the link replaced by a recording fake.
#include <gtest/gtest.h>

#include <string>

#include "base/reset.h"
#include "instr/errmsg.h"
#include "instr/eval.h"
#include "instr/val_ops.h"
#include "mem_fake_link.h"
#include "target/device.h"
#include "target/devtype.h"
#include "target/mem_format.h"

namespace {

class DeviceEval : public ::testing::Test {
protected:
    fake_target *t = nullptr;
    void SetUp() override {
        engine_reset();
        // Types are set up before dev_create and dev_make_current, each of which returns 1 on
        // success.
        dev_init_types();
        ASSERT_EQ(dev_create(0, "78401"), 1);
        ASSERT_EQ(dev_make_current(0), 1);
        t = &fake_target::install();
        // Hex input radix, so bare numbers read as hex until a test changes it.
        cur_device_state->radix = RADIX_HEX;
    }
    void TearDown() override { engine_reset(); }

    expr_ptr eval(const char *text) {
        const char *cursor = text;
        // expr_ptr owns the result; a null one means failure, with the reason left in
        // error_message.
        return expr_ptr(expr_eval(dev_mode_caps(), cursor));
    }
};

TEST_F(DeviceEval, AccumulatorLettersReadTheRegistersInHexRadix) {
    // shadows[0] holds the core values, indexed by the CORE_ constants. Register a takes A1 as hi
    // from these copies, so the fake link logs nothing.
    uint32_t *core = cur_device_record->shadows[0];
    core[CORE_A0] = 0x000001;
    core[CORE_A1] = 0x400000;
    core[CORE_A2] = 0x00;
    expr_ptr v = eval("a");
    ASSERT_TRUE(v) << error_message();
    EXPECT_EQ(v->flags & EV_WORD_CLASS, EV_ACCUM);
    EXPECT_EQ(v->hi, 0x400000u);
    EXPECT_TRUE(t->log.empty());   // core registers come from the shadows
    cur_device_state->radix = RADIX_DECIMAL;
    v = eval("a");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->flags & EV_WORD_CLASS, EV_ACCUM);   // still the register
    v = eval("10");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->lo, 10u);   // the device's input radix
}

TEST_F(DeviceEval, MemoryReferencesReadTheRegionOfTheirName) {
    // Memory keys are {space, address}. l:$10 pairs two spaces: lo comes from the space-2 word and
    // hi from the space-1 word.
    t->memory[{1, 0x1fff}] = 0x000005;
    t->memory[{2, 0x10}] = 0x000007;
    t->memory[{1, 0x10}] = 0x000009;
    expr_ptr v = eval("xi:$1fff+1");
    ASSERT_TRUE(v) << error_message();
    EXPECT_EQ(v->lo, 6u);
    // The log shows device, space, the address in decimal (0x1fff = 8191) and a one-word count.
    EXPECT_EQ(t->log.back(), "rm dv0 1 8191 #1");
    v = eval("l:$10");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->lo, 7u);
    EXPECT_EQ(v->hi, 9u);
    // fail_space makes reads of that space fail; eval then gives a null result and sets the memory
    // error text.
    t->fail_space = 1;
    EXPECT_FALSE(eval("x:$10"));
    EXPECT_STREQ(error_message(), "Error reading memory");
}

TEST_F(DeviceEval, PeripheralRegistersAndRefusals) {
    t->memory[{1, 0xFFFFA1 + 4}] = 0x000034;   // cra of ssi1
    expr_ptr v = eval("cra1");
    ASSERT_TRUE(v) << error_message();
    EXPECT_EQ(v->lo, 0x34u);
    EXPECT_FALSE(eval("reg:foo"));
    EXPECT_STREQ(error_message(), "Invalid register name");
    EXPECT_FALSE(eval("@main"));   // no symbol table is read yet
    t->fail_space = 1;
    EXPECT_FALSE(eval("cra1"));
    EXPECT_STREQ(error_message(), "Error reading register");
}

TEST_F(DeviceEval, FractionTaggedMemoryReadsAsAFloat) {
    t->memory[{1, 0x20}] = 0xc00000;
    int x = mem_find_region(RC_X, 0x20);
    // Only x:$20 gets tag 2, which reads the word as a fraction: 0xc00000 gives -0.5, while x:$21
    // stays an integer.
    mem_tag_aliases(x, 0x20, 0x20, 2);
    ASSERT_EQ(mem_tag_at(x, 0x20), 2);
    expr_ptr v = eval("x:$20");
    ASSERT_TRUE(v) << error_message();
    EXPECT_TRUE(v->is_float());
    EXPECT_EQ(v->value, -0.5);
    v = eval("x:$21");
    ASSERT_TRUE(v);
    EXPECT_FALSE(v->is_float());
}

TEST_F(DeviceEval, CurrentAddress) {
    cur_device_state->current_address = 0x200;
    // * stands for current_address, so *+1 at 0x200 gives 0x201.
    expr_ptr v = eval("*+1");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->lo, 0x201u);
}

}  // namespace
