// Command files: nesting, line reading, refusals, breaks and the depth limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/cmdline/cmd_table.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "engine/cmdline/engine_line.h"
#include "engine/session/input_line.h"
#include "engine/session/macro_file.h"
#include "engine/session/scr_screen.h"
#include "engine/session/sess_devices.h"
#include "engine/session/sess_print.h"
#include "support/test_board.h"
#include "support/test_fe.h"

namespace {

void write_file(const std::string &name, const std::string &text)
{
    FILE *f = fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

// Runs a typed line and then the command files it started, the way the
// console's main loop does; returns the session lines printed meanwhile.
std::vector<std::string> run_with_files(test_fe &fe, const std::string &line)
{
    size_t before = fe.plain_lines().size();
    fe.run(line);
    int guard = 0;
    while (macro_active && guard++ < 1000) {
        char buf[LINE_BUFFER] = {};
        macro_next_line(current_device, buf);
        if (macro_active)
            engine_execute_checked_line(buf);
    }
    std::vector<std::string> all = fe.plain_lines();
    // A state file's load puts its own session lines back.
    if (before > all.size())
        before = 0;
    return std::vector<std::string>(all.begin() + long(before), all.end());
}

TEST(MacroRead, LinesOfAFile)
{
    struct {
        const char *text;
        int max;
        std::vector<std::string> lines;  // lines ended by a newline
    } cases[] = {
        {"; a\n; b\n", 255, {"; a", "; b"}},
        {"; a\r\n; b\r\n", 255, {"; a", "; b"}},              // CRLF
        {"\n\n   ; a\n \t \n\t; b\n", 255, {"; a", "; b"}},   // blank lines, leading blanks
        {"; a\n; last", 255, {"; a", "; last"}},              // last line without a newline
        {"; a\n  \t", 255, {"; a"}},                          // only blanks after the last newline
        {"; a\r\n\x1a", 255, {"; a"}},                        // an end-of-file mark is no line
        {"; \x01x\x7f\xc3y\tz\n", 255, {"; xy\tz"}},          // only printable and tab kept
        {"; 123456789\n; b\n", 5, {"; 123", "; b"}},          // cut, rest dropped
        {"", 255, {}},
    };
    for (auto &c : cases) {
        FILE *f = tmpfile();
        ASSERT_NE(f, nullptr);
        fputs(c.text, f);
        rewind(f);
        std::vector<std::string> got;
        char buf[LINE_BUFFER];
        while (macro_read_line(f, buf, c.max))
            got.push_back(buf);
        fclose(f);
        EXPECT_EQ(got, c.lines) << c.text;
    }
}

TEST(MacroFiles, NestedFilesResumeAfterTheirCallingLine)
{
    test_fe fe(0);
    write_file("outer.cmd", "; outer 1\nmiddle\n; outer 2\n");
    write_file("middle.cmd", "; middle 1\ninner\n; middle 2\n");
    write_file("inner.cmd", "; inner 1\n; inner 2\n");
    std::vector<std::string> lines = run_with_files(fe, "outer");
    std::vector<std::string> want = {"outer",     "; outer 1", "middle",    "; middle 1", "inner",
                                     "; inner 1", "; inner 2", "; middle 2", "; outer 2"};
    EXPECT_EQ(lines, want);
    EXPECT_EQ(macro_active, 0);
    EXPECT_EQ(macro_depth(), 0);
    EXPECT_EQ(macro_file, nullptr);
    // Only the typed name enters the history, not the lines of the files.
    EXPECT_STREQ(command_history[0], "outer");
    EXPECT_STREQ(command_history[1], "");
}

TEST(MacroFiles, FileNameMayCarryItsExtension)
{
    test_fe fe(0);
    write_file("two.cmd", "; x\n");
    EXPECT_EQ(run_with_files(fe, "two.cmd"), (std::vector<std::string>{"two.cmd", "; x"}));
}

TEST(MacroFiles, FilesThatCannotBeOpenedAreReported)
{
    struct {
        std::string name;
        const char *message;
    } cases[] = {
        {"nosuchfile", "Error opening macro file: ./nosuchfile.cmd: No such file or directory"},
        {std::string(255, 'm'), "File name too long"},  // no path that fits can be made of it
    };
    for (auto &c : cases) {
        test_fe fe(0);
        run_with_files(fe, c.name);
        ASSERT_FALSE(fe.errors.empty());
        EXPECT_EQ(fe.errors.back(), c.message);
        EXPECT_EQ(macro_active, 0);
    }
}

// A refused line is shown with its own reason and column, then "Error in
// Macro" names the file and the line (empty lines counted, whatever the line
// ends), and the files that ran it; every file ends.
TEST(MacroFiles, RefusedLineEndsEveryFileAndSaysWhere)
{
    struct {
        const char *outer, *inner;  // inner null: the outer file alone
        std::vector<std::string> want;  // after the line that started the files
    } cases[] = {
        {"; fine\nbrk p:$100\n; never\n", nullptr,
         {"; fine", "brk p:$100", "Too many parameters (column 5)", "Error in Macro: ./outer.cmd, line 2"}},
        {"\n  \n; fine\r\n\r\n bogus 12\r\n; never\r\n", nullptr,
         {"; fine", "bogus 12", "Too many parameters (column 7)", "Error in Macro: ./outer.cmd, line 5"}},
        {"; one\n\ninner\n; never\n", "; fine\nbogus 12\n; never either\n",
         {"; one", "inner", "; fine", "bogus 12", "Too many parameters (column 7)",
          "Error in Macro: ./inner.cmd, line 2 (run from ./outer.cmd, line 3)"}},
        {"middle\n", "; fine\n\ninner2\n",
         {"middle", "; fine", "inner2", "brk p:$100", "Too many parameters (column 5)",
          "Error in Macro: ./inner2.cmd, line 1 (run from ./middle.cmd, line 3, from ./outer.cmd, line 1)"}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.outer);
        test_fe fe(0);
        write_file("inner2.cmd", "brk p:$100\n");
        write_file("outer.cmd", c.outer);
        if (c.inner)
            write_file(c.want[0] == "middle" ? "middle.cmd" : "inner.cmd", c.inner);
        std::vector<std::string> lines = run_with_files(fe, "outer");
        std::vector<std::string> want = {"outer"};
        want.insert(want.end(), c.want.begin(), c.want.end());
        EXPECT_EQ(lines, want);
        // The one report is the one that ends the files.
        EXPECT_EQ(fe.errors, std::vector<std::string>{want.back()});
        EXPECT_EQ(macro_active, 0);
        EXPECT_EQ(macro_depth(), 0);
    }
}

TEST(MacroFiles, BreakAbortsEveryFile)
{
    test_fe fe(0);
    write_file("outer.cmd", "inner\n; never\n");
    write_file("inner.cmd", "; one\n; two\n");
    fe.run("outer");
    char buf[LINE_BUFFER];
    macro_next_line(current_device, buf);  // "inner": starts the inner file
    engine_execute_checked_line(buf);
    macro_next_line(current_device, buf);
    ASSERT_EQ(macro_active, 1);
    EXPECT_STREQ(buf, "; one");
    user_break_request = 1;
    strcpy(buf, "unchanged");
    macro_next_line(current_device, buf);
    EXPECT_EQ(macro_active, 0);
    EXPECT_EQ(macro_depth(), 0);
    EXPECT_STREQ(buf, "unchanged");
    ASSERT_FALSE(fe.errors.empty());
    EXPECT_EQ(fe.errors.back(), "MACRO ABORTED");
}

TEST(MacroFiles, SelfRecursionStopsAtTheDepthLimit)
{
    test_fe fe(0);
    write_file("loop.cmd", "; in\nloop\n");
    std::vector<std::string> lines = run_with_files(fe, "loop");
    ASSERT_FALSE(fe.errors.empty());
    // The file exists: the message says what really stopped it.
    EXPECT_EQ(fe.errors.back(), "Macro files nested too deeply (32 at most)");
    int ins = 0;
    for (auto &l : lines)
        ins += l == "; in";
    EXPECT_EQ(ins, MACRO_MAX_DEPTH);
    EXPECT_EQ(macro_active, 0);
    EXPECT_EQ(macro_depth(), 0);
}

TEST(MacroFiles, LastLineWithoutNewlineRuns)
{
    test_fe fe(0);
    write_file("tail.cmd", "; first\n; second");
    EXPECT_EQ(run_with_files(fe, "tail"), (std::vector<std::string>{"tail", "; first", "; second"}));
    EXPECT_TRUE(fe.errors.empty());
}

TEST(MacroFiles, OuterFileThatVanishedIsReported)
{
    test_fe fe(0);
    write_file("outer.cmd", "inner\n; after\n");
    write_file("inner.cmd", "; one\n");
    fe.run("outer");
    char buf[LINE_BUFFER];
    macro_next_line(current_device, buf);
    engine_execute_checked_line(buf);  // inner runs, outer is suspended
    remove("outer.cmd");
    macro_next_line(current_device, buf);
    EXPECT_STREQ(buf, "; one");
    engine_execute_checked_line(buf);
    macro_next_line(current_device, buf);  // inner ends; outer cannot be reopened
    EXPECT_EQ(macro_active, 0);
    ASSERT_FALSE(fe.errors.empty());
    EXPECT_EQ(fe.errors.back(), "Error opening macro file: ./outer.cmd: No such file or directory");
}

TEST(MacroFiles, LongLinesAreCutAfterThePrompt)
{
    test_fe fe(0);
    std::string lng = "; " + std::string(300, 'z');
    write_file("long.cmd", lng + "\n");
    std::vector<std::string> lines = run_with_files(fe, "long");
    ASSERT_EQ(lines.size(), 2u);
    // The console's limit, whatever the prompt.
    EXPECT_EQ(lines[1].size(), 255u);
}

// A command line that does not fit is not run cut (a cut file name opens
// another file, options after it are lost): it ends the files like any
// refused line, with the reason.
TEST(MacroFiles, OverLongCommandLinesAreRefused)
{
    test_fe fe(0);
    std::string name(300, 'n');
    write_file("long.cmd", "; first\nlog s " + name + " -o\n; never\n");
    std::vector<std::string> lines = run_with_files(fe, "long");
    EXPECT_EQ(fe.errors, std::vector<std::string>{"Error in Macro: ./long.cmd, line 2"});
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "log s " + name.substr(0, 255 - 6));
    EXPECT_EQ(lines[lines.size() - 2], "Line too long: at most 255 characters (column 256)");
    for (const std::string &l : lines)
        EXPECT_NE(l, "; never");
    EXPECT_EQ(macro_active, 0);
    EXPECT_EQ(cur_device_state->log.file, nullptr);
}

}  // namespace

namespace {

// A small command table of our own: "asm" alone selects an interactive
// variant, "go" a plain one whose runs are counted.
int go_runs = 0;
void go_exec(char *) { go_runs++; }
command_variant asm_variants[] = {{go_exec, VARIANT_INTERACTIVE}};
command_variant go_variants[] = {{go_exec, 0}};
command_variant *match_asm() { return &asm_variants[0]; }
command_variant *match_go() { return &go_variants[0]; }
const char *const no_lines[] = {nullptr};
const command_record asm_record = {"asm", "a", "assemble", no_lines, no_lines, match_asm, 0, 0, asm_variants, 1};
const command_record go_record = {"go", "g", "go", no_lines, no_lines, match_go, 0, 0, go_variants, 1};
const command_record *const small_table[] = {&asm_record, &go_record};

TEST(MacroFiles, InteractiveLinesAreSkippedSilently)
{
    test_fe fe(0);
    command_table = small_table;
    command_count = 2;
    go_runs = 0;
    write_file("i.cmd", "; a\nasm\ngo\n; b\n");
    std::vector<std::string> lines = run_with_files(fe, "i");
    EXPECT_EQ(lines, (std::vector<std::string>{"i", "; a", "go", "; b"}));
    EXPECT_EQ(go_runs, 1);
    EXPECT_TRUE(fe.errors.empty());
}

}  // namespace

namespace {

std::string read_text(const std::string &name)
{
    std::ifstream f(name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A question a line of a command file asks takes the file's next line as its
// answer, in the console on its screen, in line mode and in the windowed
// program, whose own ways of answering (a key, the script's next line, a
// notice) are for the user and keep the answers the user has queued.  The
// session shows the prompt and the line taken; a line that is no answer
// cancels, and is shown, not run.
TEST(MacroAnswers, AQuestionInACommandFileTakesTheFilesNextLine)
{
    const std::string exists = "A file with the same name currently exists - Enter a character:";
    const std::string choices = "a = append, o = overwrite, c = cancel command :";
    const struct {
        const char *what;
        const char *file;
        std::vector<std::string> want;  // session lines from the file's first
        bool overwritten;               // ow.lod was written
        bool log_open;                  // the state file's session log was reopened
    } cases[] = {
        {"overwrite", "save p:0..3 ow.lod\no\n; after\n",
         {"save p:0..3 ow.lod", "Output file:./ow.lod", exists, choices, "o", "; after"}, true, false},
        {"a command where the answer goes", "save p:0..3 ow.lod\nchange x:0 $111111\n; after\n",
         {"save p:0..3 ow.lod", "Output file:./ow.lod", exists, choices, "change x:0 $111111", "; after"}, false,
         false},
        {"the file ends first", "save p:0..3 ow.lod\n",
         {"save p:0..3 ow.lod", "Output file:./ow.lod", exists, choices}, false, false},
        // The load puts the saved session lines back after its question:
        // what the file shows after it follows them.
        {"state file writers outside its folder, no", "load s sub/st\nn\n; after\n", {"; after"}, false, false},
        {"state file writers outside its folder, yes", "load s sub/st\ny\n; after\n",
         {"Logging session to:./out.log", "; after"}, false, true},
    };
    const char *const programs[] = {"console", "line mode", "windowed"};
    for (int program = 0; program < 3; program++) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(programs[program]) + ": " + c.what);
            test_fe fe(program == 2 ? 1 : 0);
            test_board_start();
            if (::testing::Test::HasFatalFailure())
                return;
            std::filesystem::create_directory("sub");
            fe.run_ok("log s out.log");
            fe.run_ok("save s sub/st");
            fe.run_ok("log off");
            write_file("ow.lod", "_START\n");
            write_file("asks.cmd", c.file);
            // The user's own answers, which must stay where they are.
            const std::deque<int> user_keys = program == 1 ? std::deque<int>{'c', 13} : std::deque<int>{'c'};
            fe.keys = user_keys;
            fe.file_answers = {'c'};
            fe.yes_no_answers = {'n'};
            input_line_mode = program == 1;
            std::vector<std::string> lines = run_with_files(fe, "asks");
            input_line_mode = 0;
            EXPECT_EQ(fe.keys, user_keys);
            EXPECT_EQ(fe.file_answers.size(), 1u);
            EXPECT_EQ(fe.yes_no_answers.size(), 1u);
            // The windowed program names files from its working directory.
            for (std::string &l : lines)
                if (l.find(fe.work_dir() + "/") != std::string::npos)
                    l.replace(l.find(fe.work_dir() + "/"), fe.work_dir().size(), ".");
            std::vector<std::string> want = c.want;
            if (std::string(c.what).rfind("state", 0) == 0) {
                // Only what follows the saved session lines.
                if (lines.size() > want.size())
                    lines.erase(lines.begin(), lines.end() - long(want.size()));
            } else {
                want.insert(want.begin(), "asks");
            }
            EXPECT_EQ(lines, want);
            EXPECT_EQ(read_text("ow.lod") != "_START\n", c.overwritten);
            EXPECT_EQ(cur_device_state->log.file != nullptr, c.log_open);
            EXPECT_TRUE(fe.errors.empty()) << fe.errors[0];
            EXPECT_EQ(macro_active, 0);
            test_board_stop();
        }
    }
}

}  // namespace
