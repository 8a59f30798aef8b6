// The data commands run as command lines through the headless front end
// against a device on the simulated board.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/session/version.h"
#include "base/fe.h"
#include "engine/format/fmt_display.h"
#include "engine/session/sess_print.h"
#include "platform/clock.h"
#include "platform/port.h"
#include "sim/sim_board.h"
#include "sim/sim_card.h"
#include "sim/sim_core.h"
#include "support/test_board.h"
#include "support/test_fe.h"
#include "fixtures/cld_gen.h"
#include "objfile/coff_load.h"
#include "target/device.h"
#include "link/link.h"
#include "link/link_start.h"
#include "target/mem_access.h"
#include "target/mem_history.h"
#include "engine/format/fmt_range.h"
#include "target/reg_access.h"
#include "engine/session/scr_screen.h"
#include "target/devtype.h"

namespace {

// Each test gets a fresh simulated board with a connected device dv0 through test_board_start, and
// commands are run as typed lines through the headless front end.
class DataCmd : public ::testing::Test {
protected:
    // Records what the commands print, the errors, the refusals with their column, and any
    // interactive edits and keys queued for prompts.
    test_fe fe;

    void SetUp() override {
        test_board_start();
    }
    // Stopping the board after each test keeps register, memory, fault and radix state from
    // leaking into the next test.
    void TearDown() override { test_board_stop(); }

    // w0..w2 are the register's words, lowest first. For example set_reg("a", 1, 0x800000, 0xff)
    // gives a, which reads back as $ff800000000001.
    void set_reg(const char *name, uint32_t w0, uint32_t w1 = 0, uint32_t w2 = 0) {
        int g, p;
        // reg_find resolves a register name to its group g and position p, which reg_write and
        // reg_read then take.
        ASSERT_EQ(reg_find(0, name, &g, &p), 1) << name;
        const uint32_t v[3] = {w0, w1, w2};
        ASSERT_EQ(reg_write(0, g, p, v), 1) << name;
    }
    // Returns all three words, so multi-word registers such as a can be compared as a whole.
    std::vector<uint32_t> reg(const char *name) {
        int g, p;
        uint32_t v[3] = {0, 0, 0};
        EXPECT_EQ(reg_find(0, name, &g, &p), 1) << name;
        EXPECT_EQ(reg_read(0, g, p, v), 1) << name;
        return {v[0], v[1], v[2]};
    }
    // The buffer has room for two words because a long (l) access fills both; only the first is
    // returned here.
    uint32_t word(int code, uint32_t address) {
        uint32_t w[2] = {0, 0};
        EXPECT_EQ(mem_read(0, code, address, w), 1);
        return w[0];
    }
    void set_word(int code, uint32_t address, uint32_t value) {
        uint32_t w[2] = {value, 0};
        ASSERT_EQ(mem_write(0, code, address, w), 1);
    }
    // Lines printed by one command, without its echo.
    std::vector<std::string> output_of(const std::string &line) {
        // sess_lines_appended is a running count, so its difference gives how many lines this one
        // command added.
        long before = sess_lines_appended;
        EXPECT_TRUE(fe.run(line)) << line << ": " << (fe.refusals.empty() ? "" : fe.refusals.back().message);
        size_t added = (size_t)(sess_lines_appended - before);
        std::vector<std::string> all = fe.plain_lines();
        // The session keeps only a limited ring of lines; if the command printed more than the
        // ring holds, only the last ones can be returned.
        EXPECT_LE(added, all.size()) << "the session ring is too small for " << line;
        if (added > all.size()) added = all.size();
        std::vector<std::string> out(all.end() - (long)added, all.end());
        // The first added line is the echo of the command itself.
        if (!out.empty()) out.erase(out.begin());   // the echo
        return out;
    }
};

// ---- display -------------------------------------------------------------------

TEST_F(DataCmd, RegistersInEveryRadixAndWidth) {
    set_reg("x0", 0x400000);
    set_reg("x1", 0xfffffe);
    set_reg("a", 0x000001, 0x800000, 0xff);
    set_reg("y", 0x000002, 0x000001);
    set_reg("b", 0x000000, 0x800000, 0x00);
    set_reg("x", 0x400000, 0xfffffe);   // x1:x0 as the rows above read them
    // Each case sets a radix, if given, and checks the first line of the display with blanks
    // removed. For example x1 = 0xfffffe reads as -2 in signed decimal, 16777214 unsigned and
    // -2/2^23 as a fraction; a = 0xff800000000001 reads as -(2^47 - 1) = -140737488355327 signed.
    struct {
        const char *radix_line, *display_line, *expected;
    } cases[] = {
        {nullptr, "display x0", "x0=0.5000000"},          // no radix bit: fraction
        {"radix h x0", "display x0", "x0=$400000"},
        {"radix d x1", "display x1", "x1=-00002"},
        {"radix u x1", "display x1", "x1=16777214"},
        {"radix f x1", "display x1", "x1=-0.0000002"},
        {"radix b x0", "display x0", "x0=$400000"},        // binary display is hexadecimal
        {"radix h a", "display a", "a=$ff800000000001"},
        {"radix f a", "display a", "a=-0.999999999999993"},
        // Signed decimal: the sign is the top bit of the whole register,
        // extension included.
        {"radix d a", "display a", "a=-0140737488355327"},
        {"radix u a", "display a", "a=71916856549572609"},
        {"radix d b", "display b", "b=00140737488355328"},
        {"radix d x", "display x", "x=-0000000029360128"},
        {"radix d y", "display y", "y=00000000016777218"},
        {"radix h y", "display y", "y=$000001000002"},
        {"radix u y", "display y", "y=00000000016777218"},
        {"radix h a2", "display a2", "a2=$ff"},
        {"radix d a2", "display a2", "a2=-01"},
        {"radix u a2", "display a2", "a2=255"},
        {"radix f a2", "display a2", "a2=-0.008"},
    };
    // The radix lines accumulate: each one changes only the named register, and earlier settings
    // stay in force for the later cases.
    for (auto &c : cases) {
        if (c.radix_line) {
            ASSERT_TRUE(fe.run(c.radix_line)) << c.radix_line;
        }
        auto out = output_of(c.display_line);
        ASSERT_EQ(out.size(), 2u) << c.display_line;   // the register line, then the pc line
        // Blanks are removed so that the check does not depend on the column padding.
        std::string squeezed;
        for (char ch : out[0])
            if (ch != ' ') squeezed += ch;
        EXPECT_EQ(squeezed, c.expected) << c.display_line;
        // The pc is 0 and the word there is 0, so the instruction line always starts the same way.
        EXPECT_EQ(out[1].substr(0, 17), "p:$000000 000000 ");
    }
}

TEST_F(DataCmd, DisplaySetAfterAStopHighlightsChangedRegisters) {
    ASSERT_TRUE(fe.run("display on x0 x1 y:$8..$9"));
    ASSERT_TRUE(fe.run("radix h x0 x1"));
    // The program changes x0; the stop refreshes with marks and shows the set.
    sim_core *core = sim_card_board()->conv[0].pos[0][0].core;
    ASSERT_NE(core, nullptr);
    sim_core_reg_write(core, SIM_R_X0, 0, 0x10);
    // Re-reads the core's registers so that the debugger sees x0's new value and marks it as
    // changed.
    ASSERT_EQ(reg_refresh_core(0, 1), 0);
    size_t before = fe.stored_lines().size();
    // Prints the display set: the register line, the y memory line and the instruction line at the
    // pc, which is three stored lines.
    display_refresh(0);
    auto stored = fe.stored_lines();
    ASSERT_EQ(stored.size(), before + 3);
    const std::string &line = stored[before];
    size_t x0 = line.find("x0="), x1 = line.find("x1=");
    ASSERT_NE(x0, std::string::npos);
    ASSERT_NE(x1, std::string::npos);
    // The changed x0 value is wrapped in the \x0f ... \x07 highlight marks, while the unchanged x1
    // carries none.
    EXPECT_NE(line.substr(x0, x1 - x0).find("\x0f$000010\x07"), std::string::npos) << line;
    EXPECT_EQ(line.substr(x1).find('\x0f'), std::string::npos) << line;
    // The highlight does not move the columns: without the mark the line
    // shows the same text.
    std::string highlighted = fe.plain_lines()[before];
    // Clearing the access tags drops the "changed" marks, so the next refresh prints the same
    // values without highlight.
    dev_clear_access_tags();
    size_t again = fe.stored_lines().size();
    display_refresh(0);
    ASSERT_GT(fe.stored_lines().size(), again);
    EXPECT_EQ(fe.stored_lines()[again].find('\x0f'), std::string::npos) << fe.stored_lines()[again];
    // The plain text of both refreshes is identical, which shows that the marks take no columns.
    EXPECT_EQ(fe.plain_lines()[again], highlighted);
    EXPECT_EQ(fe.plain_lines()[before + 1].substr(0, 10), "y:$000008=");
}

TEST_F(DataCmd, MemoryLinesInEveryRadix) {
    // x:1 holds 0xffffff (-1 signed) and every other word holds a * 0x100000, which gives each
    // radix a negative value and distinct positive ones to show.
    for (uint32_t a = 0; a < 8; ++a) set_word(RC_X, a, a == 1 ? 0xffffff : a * 0x100000);
    struct {
        const char *radix_line;
        std::vector<std::string> expected;
    } cases[] = {
        {nullptr, {"x:$000000=$000000$ffffff$200000$300000", "x:$000004=$400000$500000$600000$700000"}},
        {"radix d x:0..7", {"x:$000000=0000000-00000120971523145728",
                            "x:$000004=4194304524288062914567340032"}},
        {"radix f x:0..3", {"x:$000000=0.0000000-0.00000010.25000000.3750000",
                            "x:$000004=4194304524288062914567340032"}},
        {"radix u x:1", {"x:$000000=0.0000000167772150.25000000.3750000",
                         "x:$000004=4194304524288062914567340032"}},
    };
    // The radix lines act only on the words they name and accumulate. After "radix f x:0..3",
    // words 4..7 stay decimal, and after "radix u x:1" only x:1 turns into 16777215.
    for (auto &c : cases) {
        if (c.radix_line) {
            ASSERT_TRUE(fe.run(c.radix_line)) << c.radix_line;
        }
        auto out = output_of("display x:0..7");
        // Eight words at four a line give two memory lines, followed by the instruction line.
        ASSERT_EQ(out.size(), 3u);
        for (size_t i = 0; i < 2; ++i) {
            std::string squeezed;
            for (char ch : out[i])
                if (ch != ' ') squeezed += ch;
            EXPECT_EQ(squeezed, c.expected[i]) << (c.radix_line ? c.radix_line : "default");
        }
    }
}

// A long (l) memory value in signed decimal: the sign is the top bit of its
// high word, in the display and in the change prompt's line.
TEST_F(DataCmd, LongMemoryInSignedDecimal) {
    // Long memory takes its high word from x and its low word from y, so l:$20 is 0xfffffeffffff =
    // -16777217 and l:$21 is 0x000001000002 = 16777218.
    set_word(RC_X, 0x20, 0xfffffe);
    set_word(RC_Y, 0x20, 0xffffff);
    set_word(RC_X, 0x21, 0x000001);
    set_word(RC_Y, 0x21, 0x000002);
    ASSERT_TRUE(fe.run("radix d l:$20..$21"));
    auto out = output_of("display l:$20..$21");
    ASSERT_EQ(out.size(), 2u);
    std::string squeezed;
    for (char ch : out[0])
        if (ch != ' ') squeezed += ch;
    EXPECT_EQ(squeezed, "l:$000020=-00000016777217000000016777218");
    ASSERT_TRUE(fe.run("radix u l:$20"));
    out = output_of("display l:$20");
    ASSERT_EQ(out.size(), 2u);
    // As unsigned, l:$20 is 2^48 - 16777217 = 281474959933439.
    EXPECT_NE(out[0].find("281474959933439"), std::string::npos) << out[0];
}

TEST_F(DataCmd, MemoryLinesBreakAtAddressesAndColumns) {
    // x:2..5 breaks into two lines of two values each, and y:$10#2 means two words starting at
    // $10.
    auto out = output_of("display x:2..5 y:$10#2");
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], "x:$000002=        $000000        $000000");
    EXPECT_EQ(out[1], "x:$000004=        $000000        $000000");
    EXPECT_EQ(out[2], "y:$000010=        $000000        $000000");
    // Long memory: two words per value, as many values a line as fit the
    // console's 80 columns (three).
    out = output_of("display l:0..4");
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].substr(0, 10), "l:$000000=");
    EXPECT_EQ(out[1].substr(0, 10), "l:$000003=");
    // Each long value takes 19 columns after the 10-column address. Three values make 67 columns,
    // and a fourth would pass 80, so l:0..4 splits 3 + 2.
    EXPECT_EQ(out[0].size(), 10u + 3 * 19);
    EXPECT_EQ(out[1].size(), 10u + 2 * 19);
}

TEST_F(DataCmd, LabelsModePutsEveryWordOnItsOwnLine) {
    // In labels mode each word gets its own line: x:0..2 gives three lines plus the instruction
    // line, and two lines once the mode is off.
    ASSERT_TRUE(fe.run("display l"));
    EXPECT_EQ(output_of("display x:0..2").size(), 4u);
    ASSERT_TRUE(fe.run("display l off"));
    EXPECT_EQ(output_of("display x:0..2").size(), 2u);
    // "on" is not a form that labels mode takes, so the line is refused.
    EXPECT_FALSE(fe.run("display l on"));
}

TEST_F(DataCmd, DisplaySetFollowsTheModes) {
    set_reg("pc", 0x100);
    // The jump's second word holds its target, so the instruction line shows both words.
    set_word(RC_P, 0x100, 0x0af080);   // a two-word jump
    set_word(RC_P, 0x101, 0x000200);
    // Nothing is shown by default but the instruction at the pc.
    auto out = output_of("display");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], "p:$000100 0af080 000200 = jmp >$200");
    // Adding items puts their lines before the instruction line, in the order: registers, memory,
    // pc line.
    ASSERT_TRUE(fe.run("display on x0 x:$10..$11"));
    out = output_of("display");
    ASSERT_EQ(out.size(), 3u);
    EXPECT_NE(out[0].find("x0="), std::string::npos);
    EXPECT_EQ(out[1].substr(0, 10), "x:$000010=");
    EXPECT_EQ(out[2].substr(0, 10), "p:$000100 ");
    ASSERT_TRUE(fe.run("display off x0 x:$10..$11"));
    EXPECT_EQ(output_of("display").size(), 1u);
    // "display on": every register.
    ASSERT_TRUE(fe.run("display on"));
    out = output_of("display");
    EXPECT_GT(out.size(), 20u);
    bool sr = false;
    for (auto &l : out) sr = sr || l.find(" sr=") != std::string::npos;
    EXPECT_TRUE(sr);
    ASSERT_TRUE(fe.run("display off"));
    EXPECT_EQ(output_of("display").size(), 1u);
}

TEST_F(DataCmd, AOneWordInstructionKeepsTheEqualsColumn) {
    set_reg("pc", 0x40);
    auto one = output_of("display");
    // The two-word jump goes at the pc after the one-word nop was shown, so both forms of the line
    // can be compared.
    set_word(RC_P, 0x40, 0x0af080);
    set_word(RC_P, 0x41, 0x000200);
    auto two = output_of("display");
    ASSERT_EQ(one.size(), 1u);
    ASSERT_EQ(two.size(), 1u);
    // A one-word instruction pads the empty second word column so that the '=' stays where a
    // two-word instruction puts it.
    EXPECT_EQ(one[0], "p:$000040 000000        = nop");
    EXPECT_EQ(one[0].find('='), two[0].find('='));
}

TEST_F(DataCmd, RegisterGroupsChooseWhatIsShown) {
    struct {
        const char *line;
        std::vector<const char *> present, absent;
    } cases[] = {
        {"display host", {"dctr=", "dpar="}, {" sr=", "qscr="}},
        {"display dsp", {" sr=", "omr=", " x0="}, {"dctr=", "qscr="}},
        {"display io", {"dctr=", "qscr=", "cra1="}, {" sr=", " x0="}},
        {"display ssi1", {"cra1="}, {"cra0=", "dctr="}},
        {"display all", {" sr=", "dctr=", "qscr=", "cra0=", "cra1="}, {}},
        {"display r0 qtc", {" r0=", "qtc="}, {" r1=", "qscr="}},
    };
    for (auto &c : cases) {
        auto out = output_of(c.line);
        std::string all;
        // Each line is prefixed with a blank, so that patterns such as " sr=" also match a
        // register at the start of a line.
        for (auto &l : out) all += " " + l + "\n";
        for (const char *want : c.present) EXPECT_NE(all.find(want), std::string::npos) << c.line << ": " << want;
        for (const char *not_wanted : c.absent)
            EXPECT_EQ(all.find(not_wanted), std::string::npos) << c.line << ": " << not_wanted;
    }
}

// The display set's lines fit the 80 columns of the console, so that no
// value is cut at the screen's edge (where $123456789abc would read as
// $123456): the debug port's registers with their long names and the
// numbered peripherals' (cra0, tcsr1, ...) with the group's suffix, on each
// kind of device type, and long memory in every radix.
TEST_F(DataCmd, DisplayLinesFitTheConsole) {
    // screen_columns is the console's width; a line longer than it would be cut at the screen
    // edge.
    auto fits = [&](const std::vector<std::string> &out) {
        for (auto &l : out) EXPECT_LE(l.size(), (size_t)screen_columns) << l;
    };
    const std::string types[] = {"78401", "78402", "78405", "78407", "78462", "78411"};
    for (const std::string &type : types) {
        SCOPED_TRACE(type);
        // Switching dv0 to each device type changes which peripheral registers "display all"
        // lists.
        ASSERT_TRUE(fe.run(("device dv0 " + type).c_str()));
        auto out = output_of("display all");
        ASSERT_GT(out.size(), 10u);
        fits(out);
        std::string all;
        for (auto &l : out) all += l + "\n";
        for (const char *entry : {"qbcr=", "qpabf2="})
            EXPECT_NE(all.find(entry), std::string::npos) << entry;
    }
    // Fills all eight long words with a 48-bit value whose hex form is wide enough to show any
    // cut.
    ASSERT_TRUE(fe.run("change l:0..7 $123456789abc"));
    for (const char *radix : {"h", "d", "f", "u"}) {
        SCOPED_TRACE(radix);
        ASSERT_TRUE(fe.run((std::string("radix ") + radix + " l:0..7").c_str()));
        auto out = output_of("display l:0..7");
        ASSERT_GE(out.size(), 3u);
        fits(out);
    }
    ASSERT_TRUE(fe.run("radix h l:0..7"));
    auto out = output_of("display l:0..7");
    size_t whole = 0;
    for (auto &l : out)
        for (size_t at = l.find("$123456789abc"); at != std::string::npos; at = l.find("$123456789abc", at + 1)) ++whole;
    // Exactly eight whole hex values must appear, one for each long word, so none was split or cut
    // at the edge.
    EXPECT_EQ(whole, 8u);
}

TEST_F(DataCmd, InteractiveChangeWithoutARegisterStartsAtTheFirst) {
    // Each queued edit is the line as the user leaves it and the key that ends it: 13 (Enter)
    // accepts and 27 (Esc) leaves the prompt.
    fe.edits.push_back({"change a=$123", 13});
    fe.edits.push_back({"", 27});
    ASSERT_TRUE(fe.run("change"));
    EXPECT_EQ(reg("a"), (std::vector<uint32_t>{0x123, 0, 0}));
    // All queued edits must be consumed, which shows the prompt stopped exactly at the Esc.
    EXPECT_TRUE(fe.edits.empty());
}

TEST_F(DataCmd, InstructionLinesNameTheLabelsTheyTouch) {
    const char *program = R"(
optional 0 0 20 4 0 0x100 0 0x100 0 0x10 2 0x10f 0 0x13 2
section .txt 0 0x200
data 0 0 0 0 0 0 0 0
section .dat 1 0x10
data 0 0 0 0
sym f1:.file 103 0 0 -2 0
fileaux asmmod.asm 1
sym .scn 202 0 0 1 0
sym start 210 0x200 0 1 0
sym .scn 202 0 0 2 0
sym buf 210 0x10 1 2 0
)";
    // Builds a loadable object file from the text description in the test's work directory; an
    // empty path means the build failed.
    std::string path = fixture::make_cld(fe.work_dir(), "labels", program);
    ASSERT_FALSE(path.empty());
    // coff_load returns 0 on success, and this loads the symbols start (p:$200) and buf (x:$10).
    ASSERT_EQ(coff_load(0, path.c_str()), 0);
    set_reg("pc", 0x100);
    set_word(RC_P, 0x100, 0x0af080);   // jmp to p:$203
    set_word(RC_P, 0x101, 0x000203);
    auto out = output_of("display");
    ASSERT_EQ(out.size(), 1u);
    // The jump target $203 has no label of its own, so it is named as an offset from the nearest
    // label before it, start+3.
    EXPECT_EQ(out[0], "p:$000100 0af080 000203 = jmp >$203 ; p:(start+3)");
    ASSERT_TRUE(fe.run("display l"));
    out = output_of("display x:$10..$11");
    ASSERT_EQ(out.size(), 3u);
    // In labels mode each memory line carries the label of its address, or an offset from it.
    EXPECT_EQ(out[0], "x:$000010=        $000000 x:buf");
    EXPECT_EQ(out[1], "x:$000011=        $000000 x:(buf+1)");
}

TEST_F(DataCmd, LongDisplaysPauseEveryPage) {
    // With 10 session rows, the 256 words of y:0..$ff, four a line, give 64 memory lines plus the
    // instruction line. That is 65 lines, which need at least six page pauses, each counted as a
    // redraw.
    fe.set_session_rows(10);
    size_t before = fe.redraws;
    auto out = output_of("display y:0..$ff");
    EXPECT_EQ(out.size(), 65u);
    EXPECT_GE((size_t)fe.redraws, before + 6);
}

TEST_F(DataCmd, UserBreakEndsALongDisplay) {
    // 16384 lines unbroken; a pending break ends the display after its
    // first line.
    user_break_request = 1;
    long before = sess_lines_appended;
    ASSERT_TRUE(fe.run("display y:0..$ffff"));
    // The device's abort flag stays set after a break and is cleared so that the next command
    // runs.
    device_table[0]->abort = 0;
    long lines = sess_lines_appended - before;
    // Only the echo and the first line, with at most one more, are printed before the break takes
    // effect.
    EXPECT_GE(lines, 2);
    EXPECT_LE(lines, 3);
    // A break answered at the second More stop ends it there, not a whole
    // read of thousands of lines later.
    fe.more_answers = {true, false};
    before = sess_lines_appended;
    int stops = fe.more_stops;
    ASSERT_TRUE(fe.run("display y:0..$ffff"));
    device_table[0]->abort = 0;
    lines = sess_lines_appended - before;
    EXPECT_EQ(fe.more_stops - stops, 2);
    // The display must end near the second stop, far short of finishing the range.
    EXPECT_LT(lines, 3 * 30);
}

TEST_F(DataCmd, DisplayReportsReadFailures) {
    sim_board *b = sim_card_board();
    struct {
        const char *line;
        int space;       // memory fault space, or -1
        int reg;         // register fault, or -1
        const char *error;
    } cases[] = {
        {"display y:$10..$13", SIM_SPACE_Y, -1, "Error reading memory"},
        {"display", SIM_SPACE_P, -1, "Error reading memory"},      // the instruction at the pc
        {"display x0", -1, SIM_R_X0, "Error reading register"},
    };
    for (auto &c : cases) {
        // A memory fault is set only for cases that name a space, and the register fault only for
        // the register case.
        b->faults.mem_fail = c.space >= 0 ? -1 : 0;
        b->faults.mem_space = c.space;
        // Address 0x12 lies inside y:$10..$13, so the range read hits it partway through.
        b->faults.mem_addr = c.space == SIM_SPACE_Y ? 0x12 : 0;
        b->faults.reg_fail = c.reg;
        size_t errors = fe.errors.size();
        fe.run(c.line);
        // Faults are reset before the assertions, so that a failed check cannot leave them set for
        // the following cases.
        b->faults = sim_faults{};
        ASSERT_GT(fe.errors.size(), errors) << c.line;
        // The first error the command reported is checked, not any later one.
        EXPECT_EQ(fe.errors[errors], c.error) << c.line;
    }
}

TEST_F(DataCmd, RadixOfItemsUpdatesTheWindows) {
    fe.window_updates.clear();
    // Setting the radix of items sends exactly one window update for the whole line.
    ASSERT_TRUE(fe.run("radix d x0 x:0..3"));
    ASSERT_EQ(fe.window_updates.size(), 1u);
    EXPECT_EQ(fe.window_updates[0], std::make_pair(-2, 1));
    ASSERT_TRUE(fe.run("radix d"));
    // A radix with no items changes only the default and sends no window update.
    EXPECT_EQ(fe.window_updates.size(), 1u);
}

TEST_F(DataCmd, RunningDeviceRefusesShowingButTakesModes) {
    // Marking the device as running makes every command that reads the device refuse.
    cur_device_state->running = 1;
    size_t errors = fe.errors.size();
    fe.run("display");
    ASSERT_EQ(fe.errors.size(), errors + 1);
    EXPECT_EQ(fe.errors.back(), "Device is not in debug mode");
    fe.run("display x0");
    EXPECT_EQ(fe.errors.back(), "Device is not in debug mode");
    // "display on x0" reports the same error but still adds x0 to the display set, which is why
    // the error count reaches three.
    fe.run("display on x0");
    EXPECT_EQ(fe.errors.size(), errors + 3);
    cur_device_state->running = 0;
    auto out = output_of("display");
    // Once the device stops, the display shows the x0 added while it ran, followed by the
    // instruction line.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_NE(out[0].find("x0="), std::string::npos);
}

TEST_F(DataCmd, WorkingModeAndVersion) {
    auto out = output_of("display w");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], "Dv0 is in debug mode");
    out = output_of("display v");
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FALSE(out[0].empty());
    // The second line of "display v" is the program's version banner.
    EXPECT_EQ(out[1], version_banner);
}

// ---- change ----------------------------------------------------------------------

TEST_F(DataCmd, ChangeWritesRegisterBlocksAndStopsAtAFailure) {
    ASSERT_TRUE(fe.run("change r0..r3 $11"));
    for (const char *r : {"r0", "r1", "r2", "r3"}) EXPECT_EQ(reg(r)[0], 0x11u) << r;
    EXPECT_EQ(reg("r4")[0], 0u);
    // The fault is placed on r2, so the write of the block fails partway through.
    sim_card_board()->faults.reg_fail = 32;   // r2
    fe.run("change r0..r3 $22");
    sim_card_board()->faults.reg_fail = -1;
    EXPECT_EQ(fe.errors.back(), "Error writing register");
    // Registers are written in order and the write stops at the failure: r0 and r1 get the new
    // value, and r3 keeps its old 0x11.
    EXPECT_EQ(reg("r0")[0], 0x22u);
    EXPECT_EQ(reg("r1")[0], 0x22u);
    EXPECT_EQ(reg("r3")[0], 0x11u);
}

TEST_F(DataCmd, ChangeConvertsFloatsToEachTargetsFixedPoint) {
    // Fractions become fixed point in each target's own width. For example 0.5 gives x0 =
    // 0x400000, and -1.0 gives the memory words 0x800000. The final "a2 $7f" overwrites the
    // extension word that -0.5 set in a, which is why a2 reads 0x7f.
    ASSERT_TRUE(fe.run("change x0 0.5 a -0.5 y 0.25 x:$10 .25 x:$11..$12 -1.0 a2 $7f"));
    EXPECT_EQ(reg("x0")[0], 0x400000u);
    EXPECT_EQ(reg("a"), (std::vector<uint32_t>{0, 0xc00000, 0x7f}));
    // y 0.25 is a 48-bit fraction: the high word y1 gets 0x200000 and the low word y0 stays 0.
    EXPECT_EQ(reg("y")[1], 0x200000u);
    EXPECT_EQ(reg("y")[0], 0u);
    EXPECT_EQ(word(RC_X, 0x10), 0x200000u);
    EXPECT_EQ(word(RC_X, 0x11), 0x800000u);
    EXPECT_EQ(word(RC_X, 0x12), 0x800000u);
}

TEST_F(DataCmd, ChangeFillsMemoryRangesAndLongMemory) {
    // "#3" counts three words from $20, so $20..$22 are written and $23 is not. The long value
    // splits its high half to x and its low half to y.
    ASSERT_TRUE(fe.run("change y:$100..$4ff 7 p:$20#3 $abcdef l:$40 $123456654321"));
    EXPECT_EQ(word(RC_Y, 0xff), 0u);
    EXPECT_EQ(word(RC_Y, 0x100), 7u);
    EXPECT_EQ(word(RC_Y, 0x2ff), 7u);
    EXPECT_EQ(word(RC_Y, 0x4ff), 7u);
    EXPECT_EQ(word(RC_Y, 0x500), 0u);
    EXPECT_EQ(word(RC_P, 0x22), 0xabcdefu);
    EXPECT_EQ(word(RC_P, 0x23), 0u);
    EXPECT_EQ(word(RC_X, 0x40), 0x123456u);
    EXPECT_EQ(word(RC_Y, 0x40), 0x654321u);
}

TEST_F(DataCmd, FullRangeFillIsNotTakenForNothing) {
    // The break request ends the fill after its first piece: a count of 0
    // would have written nothing.
    user_break_request = 1;
    fe.run("change x:0..$ffffff 5");
    device_table[0]->abort = 0;
    // The first piece covers x:0..$ff: those 256 words get the value, and x:$100 does not.
    EXPECT_EQ(word(RC_X, 0), 5u);
    EXPECT_EQ(word(RC_X, 0xff), 5u);
    EXPECT_EQ(word(RC_X, 0x100), 0u);
}

TEST_F(DataCmd, ChangeMemoryFailureIsReported) {
    sim_board *b = sim_card_board();
    b->faults.mem_fail = -1;
    b->faults.mem_space = SIM_SPACE_X;
    b->faults.mem_addr = 0x30;
    // The fault at x:$30 falls inside the second item, so the first item is written and the third
    // is never reached.
    fe.run("change x:$10 1 x:$20..$3f 2 x:$50 3");
    b->faults.mem_fail = 0;
    EXPECT_EQ(fe.errors.back(), "Error writing memory");
    EXPECT_EQ(word(RC_X, 0x10), 1u);
    EXPECT_EQ(word(RC_X, 0x50), 0u);
}

TEST_F(DataCmd, ChangeRefusals) {
    struct {
        const char *line, *message;
    } cases[] = {
        {"change x0", nullptr},   // interactive: accepted
        {"change x0 1 r0", "Need more parameters"},
        {"change zz 1", "Invalid expression"},
        {"change q:0 1", "Invalid parameter"},
        {"change x0 )", nullptr},
    };
    for (auto &c : cases) {
        // Cases without a message are accepted or checked elsewhere, so the loop skips them.
        if (!c.message) continue;
        EXPECT_FALSE(fe.run(c.line)) << c.line;
        EXPECT_EQ(fe.refusals.back().message, c.message) << c.line;
    }
    // A value that does not parse makes the line refused; its message is not checked here.
    EXPECT_FALSE(fe.run("change x0 )"));
}

// A value wider than the memory word or the register is refused, never cut
// to its low word: on the line (at the value's column, and no pair of the
// line written) and in the interactive prompts, which edit the line again.
TEST_F(DataCmd, ChangeRefusesAValueWiderThanTheWord) {
    set_word(RC_X, 0x17, 0x123456);
    set_word(RC_Y, 0x17, 0x654321);
    set_reg("x0", 0);
    set_reg("x1", 0x111111);
    set_reg("a2", 0x12);
    set_reg("r3", 0x333);
    struct {
        const char *line;
        // The refusal's column points at the value. For example, in "change x:$17 $1000000" the
        // value starts at 13, after the 7 characters of "change " and the 6 of "x:$17 ".
        int offset;
    } refused[] = {
        {"change x:$17 $1000000", 13},
        {"change x:$17 -$800001", 13},
        {"change x:$10..$17 $1000000", 18},
        {"change x0 1 x:$17 $1000000", 18},
        {"change l:$17 $1000000000000", 13},
        {"change x0 $1000000", 10},
        {"change a2 $100", 10},
        {"change x $1000000000000", 9},
        {"change r0..r3 $1000000", 14},
    };
    for (auto &r : refused) {
        SCOPED_TRACE(r.line);
        EXPECT_FALSE(fe.run(r.line));
        ASSERT_FALSE(fe.refusals.empty());
        EXPECT_EQ(fe.refusals.back().message, "Expression result too large");
        EXPECT_EQ(fe.refusals.back().offset, r.offset);
        // No pair of a refused line is written. Even "change x0 1 x:$17 ..." leaves x0 at 0, so
        // the whole line is checked before anything is written.
        EXPECT_EQ(word(RC_X, 0x17), 0x123456u);
        EXPECT_EQ(word(RC_Y, 0x17), 0x654321u);
        EXPECT_EQ(reg("x0")[0], 0u);
        EXPECT_EQ(reg("x1")[0], 0x111111u);
        EXPECT_EQ(reg("a2")[0], 0x12u);
        EXPECT_EQ(reg("r3")[0], 0x333u);
    }
    // What fits the word is written, the full unsigned and signed ranges.
    struct {
        const char *line;
        int code;
        uint32_t word;
    } written[] = {
        {"change x:$17 $ffffff", RC_X, 0xffffff},
        {"change x:$17 -$800000", RC_X, 0x800000},
        {"change l:$17 $ffffffffffff", RC_Y, 0xffffff},
        {"change x:$17 1.5", RC_X, 0x7fffff},   // a float saturates
    };
    for (auto &w : written) {
        ASSERT_TRUE(fe.run(w.line)) << w.line;
        EXPECT_EQ(word(w.code, 0x17), w.word) << w.line;
    }
    for (const char *line : {"change a2 -1", "change x $ffffffffffff", "change r0..r3 $ffffff"})
        ASSERT_TRUE(fe.run(line)) << line;
    // -1 fits the 8-bit a2 as 0xff, and the 48-bit x takes its high word x1 as 0xffffff.
    EXPECT_EQ(reg("a2")[0], 0xffu);
    EXPECT_EQ(reg("x1")[0], 0xffffffu);
    EXPECT_EQ(reg("r3")[0], 0xffffffu);
    // In the memory prompt, the too-large value is refused with an error line, and the prompt is
    // taken again; the next edit then writes 5.
    fe.edits.push_back({"change x:$000017=$1000000", 13});
    fe.edits.push_back({"change x:$000017=5", 13});
    fe.edits.push_back({"", 27});
    fe.error_lines.clear();
    ASSERT_TRUE(fe.run("change x:$17"));
    EXPECT_TRUE(fe.edits.empty());
    ASSERT_FALSE(fe.error_lines.empty());
    EXPECT_EQ(fe.error_lines.front(), "Expression result too large");
    EXPECT_EQ(word(RC_X, 0x17), 5u);
    // The register prompt behaves the same way: the refused value is followed by an accepted 6.
    fe.edits.push_back({"change x0=$1000000", 13});
    fe.edits.push_back({"change x0=6", 13});
    fe.edits.push_back({"", 27});
    fe.error_lines.clear();
    ASSERT_TRUE(fe.run("change x0"));
    EXPECT_TRUE(fe.edits.empty());
    ASSERT_FALSE(fe.error_lines.empty());
    EXPECT_EQ(fe.error_lines.front(), "Expression result too large");
    EXPECT_EQ(reg("x0")[0], 6u);
}

TEST_F(DataCmd, InteractiveRegisterChange) {
    set_reg("x0", 0x400000);
    const std::string x0_line = "change x0= ;Hex:$400000  Dec:4194304  Fract: 0.5000000";
    // Accepting the prompt's shown text unchanged moves on to the next register without writing
    // x0.
    fe.edits.push_back({x0_line, 13});                 // unchanged: next register
    fe.edits.push_back({"change x1=)", 13});           // an error: edited again
    fe.edits.push_back({"change x1=$123", 13});        // written
    fe.edits.push_back({"", 21});                      // Ctrl-U: back to x1
    fe.edits.push_back({"", 14});                      // Ctrl-N: y
    fe.edits.push_back({"", 27});
    ASSERT_TRUE(fe.run("change x0"));
    EXPECT_TRUE(fe.edits.empty());
    EXPECT_EQ(reg("x1")[0], 0x123u);
    EXPECT_EQ(reg("x0")[0], 0x400000u);
    ASSERT_FALSE(fe.error_lines.empty());
    auto out = fe.last_lines(1);
    // After the write, the last line printed echoes x1's new value with its other forms: 0x123 =
    // 291, and 291/2^23 ≈ 0.0000347.
    EXPECT_EQ(out[0], "change x1 $000123 ;Dec:000291  Fract: 0.0000347");
    EXPECT_EQ(fe.help_lines.front(),
              "{CR}=change   {^U}=previous reg   {^N}=next reg   {ESC}=exit register change");
}

TEST_F(DataCmd, InteractiveMemoryChange) {
    set_word(RC_Y, 0x20, 0x400000);
    fe.edits.push_back({"change y:$000020=  ;Hex:$400000  Dec:4194304  Fract: 0.5000000", 13});
    // -1 is written as 0xffffff, and two Ctrl-U presses step back from $22 to $21 and then to $20.
    fe.edits.push_back({"change y:$000021=-1", 13});
    fe.edits.push_back({"", 21});
    fe.edits.push_back({"", 21});
    fe.edits.push_back({"change y:$000020=.25", 13});
    fe.edits.push_back({"", 27});
    ASSERT_TRUE(fe.run("change y:$20"));
    EXPECT_TRUE(fe.edits.empty());
    EXPECT_EQ(word(RC_Y, 0x21), 0xffffffu);
    EXPECT_EQ(word(RC_Y, 0x20), 0x200000u);
    EXPECT_EQ(fe.last_lines(1)[0], "change y:$000020 $200000 ;Dec:2097152  Fract: 0.2500000");
}

// ---- copy ------------------------------------------------------------------------

TEST_F(DataCmd, CopyHandlesOverlapBothWays) {
    // Each word holds 0x1000 plus its address, so a word copied from the wrong place shows at
    // once.
    for (uint32_t a = 0; a <= 0x20; ++a) set_word(RC_P, a, 0x1000 + a);
    // The destination overlaps the source above it, so the copy must not overwrite source words
    // before reading them.
    ASSERT_TRUE(fe.run("copy p:0..$20 p:$10"));
    // Every word arrives intact, and x:$f just below the destination keeps its own 0x100f.
    for (uint32_t a = 0; a <= 0x20; ++a) EXPECT_EQ(word(RC_P, 0x10 + a), 0x1000 + a) << a;
    EXPECT_EQ(word(RC_P, 0xf), 0x100fu);
    for (uint32_t a = 0; a < 0x300; ++a) set_word(RC_X, a, a);
    // Here the destination lies below the source, and the range is long enough to be copied in
    // more than one piece.
    ASSERT_TRUE(fe.run("copy x:$8..$2ff x:0"));   // forwards, more than one piece
    for (uint32_t a = 0; a < 0x2f8; ++a) ASSERT_EQ(word(RC_X, a), a + 8) << a;
    // The copy covers 0x2f8 words, so x:$2f8 just past the destination keeps its own value.
    EXPECT_EQ(word(RC_X, 0x2f8), 0x2f8u);
}

TEST_F(DataCmd, CopyBetweenLongAndDataMemory) {
    // The two words of a long access are ordered y first, then x.
    uint32_t lw[2] = {0x111111, 0x222222};   // y, x
    ASSERT_EQ(mem_write(0, RC_L, 0x10, lw), 1);
    set_word(RC_X, 0x50, 0x333333);
    set_word(RC_X, 0x60, 0x777777);
    ASSERT_TRUE(fe.run("copy l:$10 x:$40"));   // takes the y word
    EXPECT_EQ(word(RC_X, 0x40), 0x111111u);
    // A one-word source fills only the y half of the long destination, and the x half is written
    // as 0.
    ASSERT_TRUE(fe.run("copy x:$50 l:$60"));   // y gets the word, x is cleared
    EXPECT_EQ(word(RC_Y, 0x60), 0x333333u);
    EXPECT_EQ(word(RC_X, 0x60), 0u);
    ASSERT_TRUE(fe.run("copy l:$10 l:$70"));
    EXPECT_EQ(word(RC_Y, 0x70), 0x111111u);
    EXPECT_EQ(word(RC_X, 0x70), 0x222222u);
}

TEST_F(DataCmd, CopyFailuresAndRefusals) {
    sim_board *b = sim_card_board();
    b->faults.mem_fail = -1;
    b->faults.mem_space = SIM_SPACE_Y;
    b->faults.mem_addr = 0x5;
    fe.run("copy x:0..$f y:0");
    b->faults.mem_fail = 0;
    EXPECT_EQ(fe.errors.back(), "Error reading memory");
    EXPECT_FALSE(fe.run("copy x:0..$f"));
    EXPECT_EQ(fe.refusals.back().message, "Need more parameters");
    EXPECT_FALSE(fe.run("copy x:0 y:0 y:1"));
    EXPECT_EQ(fe.refusals.back().message, "Too many parameters");
    EXPECT_FALSE(fe.run("copy x0 y:0"));
    EXPECT_EQ(fe.refusals.back().message, "Invalid parameter");
}

TEST_F(DataCmd, FullRangeCopyIsNotTakenForNothing) {
    // Distinct values at the first and last words of the first piece show that the whole piece was
    // copied.
    set_word(RC_X, 0, 9);
    set_word(RC_X, 0xff, 8);
    user_break_request = 1;
    fe.run("copy x:0..$ffffff y:0");
    device_table[0]->abort = 0;
    EXPECT_EQ(word(RC_Y, 0), 9u);
    EXPECT_EQ(word(RC_Y, 0xff), 8u);
}

// ---- evaluate and radix ------------------------------------------------------------

TEST_F(DataCmd, EvaluateLines) {
    set_reg("a", 0x000001, 0x800000, 0xff);
    set_reg("y", 0x000002, 0x000001);
    set_reg("b", 0x000000, 0x800000, 0x00);
    set_reg("x", 0x400000, 0xfffffe);   // x1:x0 as the rows above read them
    struct {
        const char *line, *expected;
    } cases[] = {
        {"evaluate $345", " Hex:000345 Uns:00837 Fract:9.977818e-05 Bin:000000000000001101000101"},
        {"evaluate h $345", " Hex:000345"},
        {"evaluate d $800000", " Dec:-8388608"},
        {"evaluate d $345", " Dec:00837"},
        {"evaluate u $800000", " Uns:8388608"},
        {"evaluate f $400000", " Fract:       0.5"},
        {"evaluate b 5", " Bin:000000000000000000000101"},
        {"evaluate a", " Hex:ff800000000001 Dec:-140737488355327 Fract:           -1"},
        {"evaluate d a", " Dec:-140737488355327"},
        {"evaluate u a", " Dec:71916856549572609"},
        {"evaluate d b", " Dec:140737488355328"},
        {"evaluate d x", " Dec:-00000029360128"},
        {"evaluate d y", " Dec:000000016777218"},
        {"evaluate d {1.5}", "double: 1.500000000000000e+00"},
        {"evaluate y", " Hex:000001000002 Dec:000000016777218 Fract:1.192093038e-07"},
        {"evaluate b y", " Bin:000000000000000000000001000000000000000000000010"},
        {"evaluate 0.5", " Hex:00400000000000 Dec:070368744177664 Fract:          0.5"},
        {"evaluate -1", " Hex:ffffff Uns:16777215 Fract:-1.192093e-07 Bin:111111111111111111111111"},
        {"evaluate d -1", " Dec:-0001"},
    };
    for (auto &c : cases) {
        auto out = output_of(c.line);
        ASSERT_EQ(out.size(), 1u) << c.line;
        EXPECT_EQ(out[0], c.expected) << c.line;
    }
}

TEST_F(DataCmd, EvaluateRefusals) {
    EXPECT_FALSE(fe.run("evaluate"));
    EXPECT_EQ(fe.refusals.back().message, "Need more parameters");
    EXPECT_FALSE(fe.run("evaluate 1 2"));
    EXPECT_EQ(fe.refusals.back().message, "Too many parameters");
    // No program loaded: the C expression's names are unknown.
    EXPECT_FALSE(fe.run("evaluate {count+1}"));
    EXPECT_EQ(fe.refusals.back().message, "Undeclared identifier count");
    EXPECT_FALSE(fe.run("evaluate {1+}"));
    EXPECT_EQ(fe.refusals.back().message, "Premature end of C expression");
}

// A register shown as a fraction reads as a floating value: minus must give
// the negated fraction, the same as a subtraction from zero does.
TEST_F(DataCmd, NegatedFractionRegister) {
    set_reg("x0", 0x400000);   // 0.5
    ASSERT_TRUE(fe.run("radix f x0"));
    struct {
        const char *line, *target;
    } cases[] = {
        {"change x1 -x0", "x1"},
        {"change y0 -(x0)", "y0"},
        {"change y1 0-x0", "y1"},
    };
    for (auto &c : cases) {
        ASSERT_TRUE(fe.run(c.line)) << c.line;
        // -0.5 in the 24-bit fraction is 0xc00000 whichever way the negation is written.
        EXPECT_EQ(reg(c.target)[0], 0xc00000u) << c.line;
    }
    ASSERT_TRUE(fe.run("evaluate h -x0"));
    EXPECT_EQ(fe.last_lines(1)[0], " Hex:c00000");
}

TEST_F(DataCmd, RadixSettings) {
    struct {
        const char *line, *shown;
    } cases[] = {
        {"radix d", "decimal"}, {"radix f", "decimal"}, {"radix b", "binary"},
        {"radix u", "unsigned"}, {"radix h", "hexadecimal"},
    };
    for (auto &c : cases) {
        ASSERT_TRUE(fe.run(c.line));
        auto out = output_of("radix");
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0], std::string("The current default radix is ") + c.shown + ".") << c.line;
    }
    ASSERT_TRUE(fe.run("radix d"));
    // After "radix d", the 10 is read as decimal and writes ten, not 0x10.
    ASSERT_TRUE(fe.run("change x0 10"));
    EXPECT_EQ(reg("x0")[0], 10u);
    EXPECT_FALSE(fe.run("radix q"));
    EXPECT_EQ(fe.refusals.back().message, "Invalid parameter");
    EXPECT_FALSE(fe.run("radix d zz"));
    EXPECT_EQ(fe.refusals.back().message, "Invalid expression");
}

TEST_F(DataCmd, MemoryRadixReachesAliases) {
    set_word(RC_X, 3, 0x400000);
    ASSERT_TRUE(fe.run("radix f x:3"));
    // The fraction radix set on x:3 also reaches the same word when it is shown through the xi
    // alias.
    auto out = output_of("display xi:3");
    ASSERT_EQ(out.size(), 2u);
    EXPECT_NE(out[0].find("0.5000000"), std::string::npos) << out[0];
}

}  // namespace

// ---- recent accesses in the display set ----------------------------------------

namespace {

// Adds helpers that set the display mode of memory words, which chooses when recent accesses
// appear in the display set.
class DataCmdHistory : public DataCmd {
protected:
    // Finds the index of the memory region that holds the address in the device map.
    int row_of(int code, uint32_t address) { return mem_find_region(dev_map_region(code, address), address); }
    void set_mode(int code, uint32_t low, uint32_t high, uint32_t mode) {
        int row = row_of(code, low);
        ASSERT_GE(row, 0);
        range_map *m = display_mode_map(row);
        ASSERT_NE(m, nullptr);
        // Writes the mode over low..high in the region's display mode map, using the region's
        // address mask.
        ASSERT_NE(range_map_set(m, low, high, cur_device_type->regions[row].address_mask, mode), nullptr);
    }
    // The memory lines of "display", with their highlight marks.
    std::vector<std::string> memory_lines() {
        long before = sess_lines_appended;
        EXPECT_TRUE(fe.run("display"));
        size_t added = (size_t)(sess_lines_appended - before);
        std::vector<std::string> all = fe.stored_lines(), out;
        if (added > all.size()) added = all.size();
        for (size_t i = all.size() - added; i < all.size(); ++i)
            if (all[i].find(":$") != std::string::npos && all[i].find('=') == all[i].find(":$") + 8)
                out.push_back(all[i]);
        return out;
    }
};

}  // namespace

TEST_F(DataCmdHistory, ModesChooseWhichRecentAccessesShow) {
    struct {
        uint32_t mode;
        const char *access;   // a command line touching x:$10, or "" for none
        int shown;            // 0 hidden, 1 plain, 2 highlighted
    } cases[] = {
        {0, "evaluate x:$10", 0}, {0, "change x:$10 5", 0},
        {1, "", 1},               {1, "evaluate x:$10", 1}, {1, "change x:$10 5", 2},
        {2, "", 0},               {2, "evaluate x:$10", 1}, {2, "change x:$10 5", 0},
        {3, "", 0},               {3, "evaluate x:$10", 1}, {3, "change x:$10 5", 2},
        {4, "", 0},               {4, "evaluate x:$10", 0}, {4, "change x:$10 5", 2},
    };
    size_t shown_width = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " after \"" + c.access + "\"");
        // Each case starts with no recorded accesses and the whole x:0..$7ff in mode 0, so only
        // x:$10 can appear.
        dev_clear_access_tags();
        set_mode(RC_X, 0, 0x7ff, 0);
        set_mode(RC_X, 0x10, 0x10, c.mode);
        if (*c.access) {
            ASSERT_TRUE(fe.run(c.access));
        }
        auto lines = memory_lines();
        if (c.shown == 0) {
            EXPECT_TRUE(lines.empty()) << (lines.empty() ? "" : lines[0]);
            continue;
        }
        ASSERT_EQ(lines.size(), 1u);
        // The word is shown through the xi alias.
        EXPECT_EQ(lines[0].substr(0, 11), "xi:$000010=");
        EXPECT_EQ(lines[0].find('\x0f') != std::string::npos, c.shown == 2) << lines[0];
        // A highlighted word stands in the same column as a plain one.
        std::string shown_text;
        for (char ch : lines[0])
            if (ch != '\x0f' && ch != '\x07') shown_text += ch;
        // The first line shown sets the width that every later one must match.
        if (!shown_width) shown_width = shown_text.size();
        EXPECT_EQ(shown_text.size(), shown_width) << lines[0];
    }
}

TEST_F(DataCmdHistory, OnlyTheLastSixteenAccessesAreKept) {
    set_mode(RC_X, 0, 0x7ff, 2);
    uint32_t words[20];
    // Twenty reads of $100..$113 followed by one of $200 is one read more than 20, more than the
    // history's 16.
    ASSERT_EQ(mem_read_block(0, RC_X, 0x100, 20, words), 1);
    ASSERT_EQ(mem_read(0, RC_X, 0x200, words), 1);
    // The newest 16 reads: $105..$113 and $200; $100..$104 dropped out.
    std::string all;
    for (auto &l : memory_lines()) all += l + "\n";
    EXPECT_EQ(all.find("xi:$000104="), std::string::npos) << all;
    EXPECT_NE(all.find("xi:$000105="), std::string::npos) << all;
    EXPECT_NE(all.find("xi:$000200="), std::string::npos) << all;
    uint32_t seen[MEM_HISTORY_SIZE];
    int n = mem_history_get(row_of(RC_X, 0x200), MEM_HISTORY_READ, seen);
    ASSERT_EQ(n, 16);
    // The history lists the newest first: $200, then $113 down to $105.
    EXPECT_EQ(seen[0], 0x200u);
    EXPECT_EQ(seen[1], 0x113u);
    EXPECT_EQ(seen[15], 0x105u);
}

TEST_F(DataCmdHistory, TheDisplaysOwnReadsAndARunLeaveNoTrace) {
    // Shown by mode 1, read by the display itself: not an access.
    set_mode(RC_Y, 0x20, 0x20, 1);
    // Mode 1 shows the word. The display's own read of it does not count as an access, so mode 2,
    // which shows only reads, then shows nothing.
    ASSERT_EQ(memory_lines().size(), 1u);
    set_mode(RC_Y, 0x20, 0x20, 2);
    EXPECT_TRUE(memory_lines().empty());
    // A write is shown until the access tags are cleared before a run.
    set_mode(RC_Y, 0x20, 0x20, 4);
    ASSERT_TRUE(fe.run("change y:$20 1"));
    ASSERT_EQ(memory_lines().size(), 1u);
    // Clearing the access tags forgets the write, and the line disappears.
    dev_clear_access_tags();
    EXPECT_TRUE(memory_lines().empty());
    // Long memory records into the long region's own history.
    set_mode(RC_LI, 0x30, 0x30, 4);
    // The write goes through the long region li, and it is recorded and shown there.
    ASSERT_TRUE(fe.run("change li:$30 1"));
    auto lines = memory_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(0, 11), "li:$000030=");
}
