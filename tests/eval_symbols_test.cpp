// The evaluator and the address classifier with a loaded object file:
// symbols, module-qualified names and source lines of the current device.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/cmdline/arg_classify.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "fixtures/cld_gen.h"
#include "fixtures/image_fake.h"
#include "instr/errmsg.h"
#include "instr/eval.h"
#include "instr/val_ops.h"
#include "mem_fake_link.h"
#include "support/two_module_program.h"
#include "objfile/coff_load.h"
#include "target/device.h"
#include "target/devtype.h"

namespace fs = std::filesystem;

namespace {
// Each test starts from a fresh fake with device 0 created and made current, input radix hex, and
// the two-module program built into a temporary directory and loaded with coff_load.
class EvalSymbols : public ::testing::Test {
protected:
    std::string dir;
    // The fake is installed first because the device's work directory is set in its state before
    // dev_create. The object file is loaded last, once the device is current and the fake target
    // is in place. A failed ASSERT here ends SetUp, so gtest skips the test body.
    void SetUp() override {
        fake::install();
        dir = fixture::temp_dir("kmr_evalsym");
        fake::st().devs[0].work_dir = dir;
        dev_init_types();
        ASSERT_EQ(dev_create(0, "78401"), 1);
        ASSERT_EQ(dev_make_current(0), 1);
        fake_target::install();
        cur_device_state->radix = RADIX_HEX;
        std::string path = fixture::make_cld(dir, "prog", fixture::two_module_program());
        ASSERT_FALSE(path.empty()) << "cldgen failed";
        ASSERT_EQ(coff_load(0, path.c_str()), 0) << error_message();
    }
    // The directory is removed and the engine reset so the next test sees no device or symbols
    // from this one.
    void TearDown() override {
        fs::remove_all(dir);
        engine_reset();
    }
    // The device's mode caps serve as the format flags. The cursor is a local copy, so where
    // parsing stopped is not reported.
    expr_ptr eval(const char *text) {
        const char *cursor = text;
        return expr_ptr(expr_eval(dev_mode_caps(), cursor));
    }
};

TEST_F(EvalSymbols, NamesAndLinesGiveAddresses) {
    // Each row sets the frame pc before it evaluates, because the result can depend on it. Here
    // "@x" at 0x301 and "@21" at 0x201 both give 0x305.
    struct Row { uint32_t pc; const char *text; uint32_t lo; uint32_t space; } rows[] = {
        {0x301, "start", 0x200, 0},
        {0x301, "start+4", 0x204, 0},
        {0x301, "start+4*2", 0x408, 0},   // (start+4)*2
        {0x301, "global@start", 0x200, 0},
        {0x301, "@x", 0x305, 0},          // "x" alone is the register
        {0x101, "Fgi", 0x10, 2},
        {0x101, "main.c@12", 0x10a, 0},
        {0x201, "@21", 0x305, 0},
    };
    for (const Row &r : rows) {
        fake::st().frame_pc = r.pc;
        expr_ptr v = eval(r.text);
        ASSERT_TRUE(v) << r.text << ": " << error_message();
        EXPECT_EQ(v->lo, r.lo) << r.text;
        // The space is checked only for memory results: "start+4" is arithmetic, while "start" and
        // "Fgi" are memory.
        if (!(v->flags & EV_MEMORY)) continue;   // an arithmetic result keeps no space
        EXPECT_EQ(v->space, r.space) << r.text;
    }
    // Without "@", "x" resolves to the two-word register and never to the symbol, so the result
    // carries no memory flag.
    expr_ptr v = eval("x");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->flags & EV_WORD_CLASS, EV_TWO_WORD);
    EXPECT_FALSE(v->flags & EV_MEMORY);
    EXPECT_FALSE(eval("start+"));
    EXPECT_STREQ(error_message(), "Address offset expected");
}

TEST_F(EvalSymbols, AddressClassifierTakesSymbols) {
    fake::st().frame_pc = 0x301;
    cmd_tokenize("go start");
    ASSERT_EQ(arg_address(2), 1);
    EXPECT_EQ(command_line.kinds[2], 'p');
    EXPECT_EQ(command_line.values[2].lo, 0x200u);
    EXPECT_EQ(command_line.values[2].space, 0u);
    cmd_tokenize("go main.c@12");
    ASSERT_EQ(arg_address(2), 1);
    EXPECT_EQ(command_line.values[2].lo, 0x10au);
    EXPECT_EQ(command_line.values[2].device, 0);
    cmd_tokenize("display start..start+3");
    ASSERT_EQ(arg_address_block(2), 1);
    EXPECT_EQ(command_line.kinds[2], 'P');
    EXPECT_EQ(command_line.values[2].hi, 0x203u);
}

}  // namespace
