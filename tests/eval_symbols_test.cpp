// The evaluator and the address classifier with a loaded object file:
// symbols, module-qualified names and source lines of the current device.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/arg_classify.h"
#include "engine/cmd_tokenize.h"
#include "fixtures/cld_gen.h"
#include "fixtures/image_fake.h"
#include "instr/errmsg.h"
#include "instr/eval.h"
#include "instr/val_ops.h"
#include "mem_fake_link.h"
#include "target/coff_load.h"
#include "target/device.h"
#include "target/devtype.h"

namespace fs = std::filesystem;

namespace {
// A C file (main.c, twice in the .file chain) and an assembler module with a
// named block.  Sections 1 and 2 lead; the program's own start at 3.
const char *const program = R"(
optional 0 0 20 4 0 0x100 0 0x100 0 0x10 2 0x10f 0 0x13 2
section .txt 0 0
data 0x0c0100 0
section .dat 1 0
section .txt 0 0x100
data 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16
section .dat 2 0x10
data 5 6 7 8
section .txt 0 0x200
data 0 0 0 0 0 0 0 0
section .txt 0 0x300
data 0 0 0 0 0 0 0 0
line 3 #main 0 0
line 3 0x102 0 1
line 3 0x105 0 2
line 3 0x10a 0 4
line 5 0x200 0 5
line 5 0x204 0 7
line 5 0x206 0 9
line 6 0x300 0 20
line 6 0x305 0 22
sym f1:.file 103 #f2 0 -2 0
fileaux main.c 1
sym .scn 202 0 0 3 0
sym .scn 202 0 0 4 0
sym gi:Fgi 2 0x10 2 4 4
sym Fcounter_long 2 0x11 2 4 4
sym x 210 0x104 0 3 0
sym main:Fmain 2 0x100 0 3 0x24
aux 0 16 &3:0 0 #f2 0 0 0
sym .bf 101 0x102 0 3 0
aux 0 0 10
sym .bb 100 0x102 0 3 0
sym Fx 1 1 0 -1 4
sym .eb 100 0x10f 0 3 0
sym .ef 101 0x10f 0 3 0
aux 0 0 3
sym .endfn -1 0x10f 0 3 0
sym f2:.file 103 #f3 0 -2 0
fileaux asmmod.asm 1
sym .scn 202 0 0 5 0
sym start 210 0x200 0 5 0
sym loop 214 0x204 0 5 0
sym x 213 0x206 0 5 0
sym bs:.bs 201 $mod2 0 6 0
sym .scn 202 0 0 6 0
sym x 213 0x305 0 6 0
sym loop 214 0x302 0 6 0
sym .es 201 0 0 6 0
sym f3:.file 103 0 0 -2 0
fileaux main.c 1
sym !sfx 211 0x207 0 5 0
sym cn 2 0x7 1 -1 5
sym cq 2 0x8 1 -1 0
)";

class EvalSymbols : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        fake::install();
        dir = fixture::temp_dir("kmr_evalsym");
        fake::st().devs[0].work_dir = dir;
        dev_init_types();
        ASSERT_EQ(dev_create(0, "78401"), 1);
        ASSERT_EQ(dev_make_current(0), 1);
        fake_target::install();
        cur_device_state->radix = RADIX_HEX;
        std::string path = fixture::make_cld(dir, "prog", program);
        ASSERT_FALSE(path.empty()) << "cldgen failed";
        ASSERT_EQ(coff_load(0, path.c_str()), 0) << error_message();
    }
    void TearDown() override {
        fs::remove_all(dir);
        engine_reset();
    }
    expr_ptr eval(const char *text) {
        const char *cursor = text;
        return expr_ptr(expr_eval(dev_mode_caps(), cursor));
    }
};

TEST_F(EvalSymbols, NamesAndLinesGiveAddresses) {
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
        if (!(v->flags & EV_MEMORY)) continue;   // an arithmetic result keeps no space
        EXPECT_EQ(v->space, r.space) << r.text;
    }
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
