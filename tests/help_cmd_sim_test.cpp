// Help texts that read the target, against the simulated card: the hardware
// stack (whose ssh reads pop on the direct door), a register's bits, and the
// symbol table of a loaded program.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/session/sess_print.h"
#include "fixtures/cld_gen.h"
#include "platform/clock.h"
#include "platform/port.h"
#include "sim/sim_board.h"
#include "sim/sim_card.h"
#include "support/test_board.h"
#include "support/test_fe.h"
#include "target/device.h"
#include "link/link.h"
#include "link/link_start.h"
#include "target/reg_access.h"
#include "target/mem_access.h"
#include "target/devtype.h"

namespace {

class HelpSim : public ::testing::Test {
protected:
    test_fe fe{0};

    void SetUp() override {
        test_board_start();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(fe.run("more off"));
    }
    void TearDown() override { test_board_stop(); }
    static sim_core *core() { return sim_board_core(sim_card_board(), 0, 0, 0); }
    void ok(const std::string &line) { fe.run_ok(line); }
    std::vector<std::string> printed_by(const std::string &line) {
        long before = sess_lines_appended;
        ok(line);
        long added = sess_lines_appended - before;
        return added > 1 ? fe.last_lines(size_t(added - 1)) : std::vector<std::string>{};
    }
    uint32_t reg(const char *name) { return test_board_reg(name); }
};

TEST_F(HelpSim, StackShowsEveryLevelAndLeavesTheStackAsItWas) {
    // Two levels: sp 1 with ($111, $222), sp 2 with ($333, $444).
    ok("change sp 1");
    ok("change ssh $111");
    ok("change ssl $222");
    ok("change sp 2");
    ok("change ssh $333");
    ok("change ssl $444");
    ASSERT_EQ(sim_core_stack_ssh(core(), 2), 0x333u);
    std::vector<std::string> lines = printed_by("help stack");
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_EQ(lines[0], "SP    SSH     SSL    STACK LEVEL");
    EXPECT_EQ(lines[1], "-- -------- -------- -----------");
    EXPECT_EQ(lines[2], "   00000000 00000000 level 15");
    EXPECT_EQ(lines[15], " > 00000333 00000444 level 02");
    EXPECT_EQ(lines[16], "   00000111 00000222 level 01");
    EXPECT_EQ(lines[17], "   00000000 00000000 level 00");
    // The device and the engine's view of it are unchanged.
    EXPECT_EQ(reg("sp"), 2u);
    EXPECT_EQ(reg("ssh"), 0x333u);
    EXPECT_EQ(reg("ssl"), 0x444u);
    EXPECT_EQ(sim_core_stack_ssh(core(), 1), 0x111u);
    EXPECT_EQ(sim_core_stack_ssl(core(), 2), 0x444u);
    // Shown a second time, the same.
    EXPECT_EQ(printed_by("help stack"), lines);
}

// The dump lists every symbol once, in name order, although the symbols'
// own order in the file is another.
TEST_F(HelpSim, SymbolDumpListsEverySymbolInNameOrder) {
    const char *const program = R"(
optional 0 0 4 0 0 0x40 0 0x40 0 0 0 0x43 0 0 0
section .txt 0 0
section .dat 1 0
section .txt 0 0x40
data 0 0 0 0 0 0
sym .file 103 0 0 -2 0
fileaux prog.asm 1
sym start 210 0x40 0 3 0
sym loop 210 0x41 0 3 0
sym table 210 0x42 0 3 0
sym tablf 210 0x43 0 3 0
sym averyverylongname 210 0x44 0 3 0
)";
    ASSERT_FALSE(fixture::make_cld(fe.work_dir(), "prog", program).empty());
    ASSERT_TRUE(fe.run("load prog.cld"));
    long before = sess_lines_appended;
    ASSERT_TRUE(fe.run("help sym"));
    std::vector<std::string> all = fe.plain_lines();
    std::vector<std::string> names;
    for (size_t i = all.size() - size_t(sess_lines_appended - before); i < all.size(); ++i) {
        const std::string &l = all[i];
        if (l.find("section:") == std::string::npos) continue;
        names.push_back(l.substr(1, l.find(' ', 1) - 1));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"averyverylongname", "loop", "start", "table", "tablf"}));
}


// A stream is served at the debug instruction the program executes at a
// program address: each example of the stream commands' help, run as it
// stands, binds the stream where its example line says.
TEST_F(HelpSim, StreamExamplesBindTheAddressTheyShow) {
    std::ofstream(fe.work_dir() + "/samples.io") << "0.5\n";
    for (const char *command : {"input", "output"}) {
        SCOPED_TRACE(command);
        const std::vector<std::string> help = printed_by(std::string("help ") + command);
        const std::string start = std::string("  ") + command + " #";
        int examples = 0;
        for (const std::string &line : help) {
            if (line.compare(0, start.size(), start) != 0 || line.find(" off") != std::string::npos) continue;
            SCOPED_TRACE(line);
            ++examples;
            std::istringstream words(line);
            std::string name, number, address;
            words >> name >> number >> address;
            ok(line.substr(2));
            const std::vector<std::string> listed = printed_by(command);
            ASSERT_EQ(listed.size(), 1u);
            EXPECT_NE(listed[0].find("at address " + address), std::string::npos) << listed[0];
            ok(std::string(command) + " off");
        }
        EXPECT_GT(examples, 0);
    }
}

}  // namespace

// An example in a help text does what its text says: the numbers in it are
// read in the input radix (hexadecimal at start), so "10" steps sixteen.
TEST_F(HelpSim, ExamplesWithNumbersDoWhatTheirTextSays) {
    auto says = [](const std::vector<std::string> &lines, const std::string &text) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string &l) { return l.find(text) != std::string::npos; });
    };
    auto p_word = [](uint32_t address) {
        uint32_t w[2] = {0, 0};
        EXPECT_EQ(mem_read(0, RC_P, address, w), 1);
        return w[0];
    };
    for (uint32_t i = 0; i < 0x20; ++i) {
        uint32_t w[2] = {i + 1, 0};
        ASSERT_EQ(mem_write(0, RC_P, 0x100 + i, w), 1);
    }
    struct example {
        const char *topic, *line, *text;
        std::function<void()> check;
    } cases[] = {
        {"help trace", "trace 10", "Step $10 (sixteen) instructions", [&] { EXPECT_EQ(reg("pc"), 0x10u); }},
        {"help host", "host clock `20000", "Set the target clock to 20000 kHz",
         [&] { EXPECT_TRUE(says(printed_by("host"), "Target Clock Frequency = 20000 kHz")); }},
        {"help copy", "copy p:$100#`16 p:$108", "Move sixteen program words up by eight", [&] {
             // p:$100.. held 1, 2, 3...: the sixteen moved to p:$108, no more.
             for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(p_word(0x108 + i), i + 1) << i;
             EXPECT_EQ(p_word(0x118), 0x19u);
         }},
        {"help save", "save m x:$10..$15 values -rf", "Write the six words as fractions, one a line, to values.mat",
         [&] {
             std::ifstream listing(fe.work_dir() + "/values.mat");
             std::string line;
             int lines = 0;
             while (std::getline(listing, line)) ++lines;
             EXPECT_EQ(lines, 6);
             // load m reads load files, and its help says so.
             EXPECT_TRUE(says(printed_by("help load"), "Load the memory of a load file (.lod, else .cld)"));
         }},
        {"help vdisplay", "vdisplay p:$0#`16", "Show sixteen words",
         [&] {
             std::vector<std::string> shown = printed_by("vdisplay p:$0#`16");
             ASSERT_EQ(shown.size(), 4u) << "four words a line";
             EXPECT_NE(shown.back().find("p:$000c "), std::string::npos) << shown.back();
         }},
    };
    for (const example &e : cases) {
        SCOPED_TRACE(e.line);
        std::vector<std::string> help = printed_by(e.topic);
        ASSERT_TRUE(says(help, std::string("  ") + e.line)) << "the example is in the help";
        ASSERT_TRUE(says(help, e.text)) << "and its text";
        ok("change pc 0");
        ok(e.line);
        ok("wait b");
        e.check();
    }
}
