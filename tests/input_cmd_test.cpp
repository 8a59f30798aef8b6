// Command input in the console program: completion, help cycling, history,
// the column of a refused line, the sub-prompt editor and the output-file
// question.  The headless front end in console mode lets the engine draw
// the prompt, error and help rows into the screen image.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/cmdline/cmd_dispatch.h"
#include "engine/cmdline/cmd_table.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "engine/session/input_line.h"
#include "engine/session/sess_devices.h"
#include "engine/session/scr_screen.h"
#include "instr/errmsg.h"
#include "support/test_fe.h"

namespace {

std::string plain(const char *markup)
{
    std::string s;
    for (const char *p = markup; *p; p++)
        if (*p != '{' && *p != '}')
            s += *p;
    return s;
}

// The console's layout: session rows and prompt row are equal.
void console_rows(test_fe &fe) { fe.set_session_rows(21); }

std::string help_row() { return scr_row_text(HELP_BUFFER_ROW); }
std::string error_row() { return scr_row_text(ERROR_BUFFER_ROW); }
std::string prompt_row_text() { return scr_row_text(PROMPT_BUFFER_ROW); }

TEST(CommandInput, CompletionTable)
{
    struct {
        const char *typed;
        const char *line;   // the line afterwards
        const char *topic;
    } cases[] = {
        {"re", "redirect", "redirect"},        // shorter than the lookup's "red"
        {"wa", "wait", "wait"},                // console table: no wasm
        {"d", "display", "display"},           // exact abbreviation first
        {"dis", "disassemble", "disassemble"}, // table order among prefixes
        {"DISP", "display", "display"},        // case ignored
        {"asm", "asm", "assemble"},            // topic differs from the name
        {"step 3", "step 3", "macros"},        // a whole line with arguments: nothing
        {"mystartup", "mystartup", "macros"},
        {";x", ";x", "comments"},
        {"  ; y", "  ; y", "comments"},
    };
    for (auto &c : cases) {
        test_fe fe(0);
        console_rows(fe);
        cmd_show_prompt();
        char line[LINE_BUFFER];
        snprintf(line, sizeof line, "%s", c.typed);
        std::string topic = cmd_complete_word(line);
        EXPECT_STREQ(line, c.line) << c.typed;
        EXPECT_EQ(topic, c.topic) << c.typed;
        // The line is rewritten after the prompt.
        EXPECT_EQ(prompt_row_text(), std::string("0>") + c.line) << c.typed;
    }
}

TEST(CommandInput, HelpLineCyclesThroughSyntaxThenKeyHelp)
{
    test_fe fe(0);
    console_rows(fe);
    cmd_show_prompt();
    EXPECT_EQ(help_row(), plain(help_summary[0]));
    char line[LINE_BUFFER] = "g";
    cmd_complete_word(line);
    int go = cmd_table_find("go");
    ASSERT_GE(go, 0);
    const char *const *syntax = command_table[go]->syntax_lines;
    EXPECT_EQ(help_row(), plain(syntax[0]));
    int n = 0;
    while (syntax[n])
        n++;
    for (int i = 1; i < n; i++) {
        cmd_cycle_help_line(1);
        EXPECT_EQ(help_row(), plain(syntax[i]));
    }
    for (int i = 0; i < 4; i++) {
        cmd_cycle_help_line(1);
        EXPECT_EQ(help_row(), plain(key_help_lines[i]));
    }
    cmd_cycle_help_line(1);  // and round again
    EXPECT_EQ(help_row(), plain(syntax[0]));
    cmd_cycle_help_line(0);
    EXPECT_EQ(help_row(), plain(syntax[0]));
    cmd_cycle_help_line(-1);
    EXPECT_EQ(help_row(), plain(syntax[0]));
}

// The windowed program's command line is no line editor of the engine's:
// after the syntax lines its help line shows the keys its own table names.
TEST(CommandInput, WindowedHelpLineCyclesToTheFrontEndsKeys)
{
    test_fe fe(1);
    cmd_show_prompt();
    char line[LINE_BUFFER] = "g";
    cmd_complete_word(line);
    const char *const *syntax = command_table[cmd_table_find("go")]->syntax_lines;
    int n = 0;
    while (syntax[n])
        n++;
    for (int i = 1; i < n; i++)
        cmd_cycle_help_line(1);
    ASSERT_FALSE(fe.help_lines.empty());
    EXPECT_EQ(fe.help_lines.back(), syntax[n - 1]);
    for (int i = 0; gui_key_help_lines[i]; i++) {
        cmd_cycle_help_line(1);
        EXPECT_EQ(fe.help_lines.back(), gui_key_help_lines[i]);
    }
    cmd_cycle_help_line(1);  // and round again
    EXPECT_EQ(fe.help_lines.back(), syntax[0]);
}

TEST(CommandInput, CompletionEntriesShowTheirLines)
{
    test_fe fe(0);
    console_rows(fe);
    cmd_show_prompt();
    char line[LINE_BUFFER] = "step 3";
    cmd_complete_word(line);
    EXPECT_EQ(help_row(), "Macro filename");
    snprintf(line, sizeof line, ";note");
    cmd_complete_word(line);
    EXPECT_EQ(help_row(), ";comment string entry");
}

TEST(CommandInput, PromptShowsTheCurrentDevice)
{
    test_fe fe(0);
    console_rows(fe);
    fe.add_device(3);
    dev_select(3);
    show_error_line("old error");
    cmd_show_prompt();
    EXPECT_STREQ(prompt_text, "3>");
    EXPECT_EQ(prompt_row_text(), "3>");
    EXPECT_EQ(screen_attr[PROMPT_BUFFER_ROW][0], ATTR_HIGHLIGHT);
    EXPECT_EQ(screen_attr[PROMPT_BUFFER_ROW][2], ATTR_NORMAL);
    EXPECT_EQ(error_row(), "");
}

TEST(CommandInput, HistoryKeepsTenLinesNewestFirstWithoutRepeats)
{
    test_fe fe(0);
    console_rows(fe);
    cmd_history_push_text("go");
    cmd_history_push_text("go");
    EXPECT_STREQ(command_history[0], "go");
    EXPECT_STREQ(command_history[1], "");
    for (int i = 1; i <= 10; i++)
        cmd_history_push_text(("step " + std::to_string(i)).c_str());
    EXPECT_STREQ(command_history[0], "step 10");
    EXPECT_STREQ(command_history[9], "step 1");  // "go" was the 11th: dropped

    // The parsed line's saved copy is what a checked line pushes.
    char line[LINE_BUFFER] = "; a comment";
    ASSERT_NE(cmd_parse_line(line, 1), nullptr);
    cmd_history_push();
    EXPECT_STREQ(command_history[0], "; a comment");
}

TEST(CommandInput, RefusedLineColumn)
{
    struct {
        const char *line;
        int offset;
        int columns;
        int column;         // returned
        const char *after;  // the line afterwards
    } cases[] = {
        {"go zz", 3, 80, 3, "go zz"},
        {"break", 5, 80, 6, "break "},       // at the end: a blank, cursor after it
        {"go 1 2", 200, 80, 7, "go 1 2 "},   // past the end
        {"go", -4, 80, 0, "go"},
        {"display x:0 1234567890", 20, 20, 18, "display x:0 1234567890"},  // clamped
        {"0123456789012345678", 19, 20, 18, "0123456789012345678"},       // no room for a blank
    };
    for (auto &c : cases) {
        test_fe fe(0);
        console_rows(fe);
        screen_columns = c.columns;
        cmd_show_prompt();
        char line[LINE_BUFFER];
        snprintf(line, sizeof line, "%s", c.line);
        set_error_message("Invalid parameter");
        command_line.error_offset = c.offset;
        EXPECT_EQ(cmd_show_parse_error(line), c.column) << c.line;
        EXPECT_STREQ(line, c.after) << c.line;
        EXPECT_EQ(error_row(), "Invalid parameter");
    }
}

// The sub-prompt editor: "p:$0040 " is the protected prompt of 8
// characters, "nop" the editable default.
TEST(CommandInput, SubPromptEditorKeys)
{
    struct {
        int start;
        std::vector<int> keys;
        int result;
        const char *line;
    } cases[] = {
        {11, {8, 8, 8, 8, 8, 13}, 13, "p:$0040 "},          // backspace stops at the edge
        {11, {12, 12, 12, 12, 12, 'x', 13}, 13, "p:$0040 xnop"},  // so does Ctrl-L
        {8, {1, 'j', 'm', 'p', 13}, 13, "p:$0040 jmp"},     // Ctrl-A cuts
        {8, {15, 'a', 'b', 13}, 13, "p:$0040 abp"},         // Ctrl-O overwrites
        {8, {11, 13}, 13, "p:$0040 op"},                    // Ctrl-K
        {8, {5, 'x', 13}, 13, "p:$0040 nopx"},              // Ctrl-E
        {8, {18, 18, 'x', 13}, 13, "p:$0040 noxp"},         // Ctrl-R
        {8, {18, 26, 13}, 13, "p:$0040 n"},                 // Ctrl-Z cuts like Ctrl-A
        {8, {2, 3, 13}, 13, "p:$0040 nop"},                 // other controls ignored
        {8, {'j', 'm', 'p', 13}, 13, "p:$0040 jmp"},        // typing replaces the default
        {8, {20, 22, 'x', 13}, 13, "p:$0040 x"},            // paging leaves it a default
        {8, {14}, 14, "p:$0040 nop"},
        {8, {21}, 21, "p:$0040 nop"},
        {8, {'x', 27}, 27, "p:$0040 x"},
    };
    for (auto &c : cases) {
        test_fe fe(0);
        console_rows(fe);
        cmd_show_prompt();
        for (int k : c.keys)
            fe.keys.push_back(k);
        char line[LINE_BUFFER] = "p:$0040 nop";
        EXPECT_EQ(edit_line(line, c.start, 8, "assemble"), c.result);
        EXPECT_STREQ(line, c.line);
        EXPECT_TRUE(fe.keys.empty());
        EXPECT_EQ(overwrite_mode, c.keys[0] == 15 ? 1 : 0);
    }
}

// The first printable key replaces the shown text, but not a comment after
// it: the change prompts show the old value there.
TEST(CommandInput, SubPromptTypingKeepsTheDefaultsComment)
{
    struct {
        const char *line;
        int protected_len;
        const char *typed;
        const char *result;
    } cases[] = {
        {"change x0= ;Hex:$000001", 10, "$5", "change x0=$5 ;Hex:$000001"},
        {"change x:$10=  ;Hex:$000002", 13, "7", "change x:$10=7  ;Hex:$000002"},
        {"Change: move x0,a", 8, "nop", "Change: nop"},
    };
    for (auto &c : cases) {
        test_fe fe(0);
        console_rows(fe);
        cmd_show_prompt();
        for (const char *k = c.typed; *k; k++)
            fe.keys.push_back(*k);
        fe.keys.push_back(13);
        char line[LINE_BUFFER];
        snprintf(line, sizeof line, "%s", c.line);
        EXPECT_EQ(edit_line(line, c.protected_len, c.protected_len, "change"), 13);
        EXPECT_STREQ(line, c.result);
    }
}

TEST(CommandInput, SubPromptEscShowsAFreshPrompt)
{
    test_fe fe(0);
    console_rows(fe);
    cmd_show_prompt();
    fe.keys = {27};
    char line[LINE_BUFFER] = "p:$0040 nop";
    EXPECT_EQ(edit_line(line, 8, 8, "assemble"), 27);
    EXPECT_EQ(prompt_row_text(), "0>");
}

TEST(CommandInput, SubPromptFullLineOverwrites)
{
    test_fe fe(0);
    console_rows(fe);
    screen_columns = 16;  // "0>" leaves 14 characters
    cmd_show_prompt();
    fe.keys = {5, 'a', 'b', 'c', 'd', 'e', 'f', 13};
    char line[LINE_BUFFER] = "p:$0040 nop";
    edit_line(line, 8, 8, "assemble");
    EXPECT_STREQ(line, "p:$0040 nopabf");
}

TEST(CommandInput, SubPromptBlankAfterBlankCyclesHelp)
{
    test_fe fe(0);
    console_rows(fe);
    cmd_show_prompt();
    fe.keys = {' ', 13};
    char line[LINE_BUFFER] = "p:$0040 ";
    edit_line(line, 8, 8, "assemble");
    EXPECT_STREQ(line, "p:$0040 ");
    // The command summary goes on cycling first; the sub-prompt key help
    // follows it.
    EXPECT_EQ(help_row(), plain(help_summary[1]));
}

class OutputFileQuestion : public ::testing::Test {
protected:
    std::string path;
    void make_file(const test_fe &fe)
    {
        path = fe.work_dir() + "/out.lod";
        FILE *f = fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fclose(f);
    }
};

TEST_F(OutputFileQuestion, NoFileMeansCreateWithoutAsking)
{
    test_fe fe(0);
    console_rows(fe);
    for (int mode = 0; mode <= 3; mode++)
        EXPECT_EQ(ask_output_file_mode((fe.work_dir() + "/none.lod").c_str(), mode), 0);
}

TEST_F(OutputFileQuestion, ModesAndKeys)
{
    struct {
        int mode;
        std::vector<int> keys;
        int line_mode;
        int result;
    } cases[] = {
        {1, {}, 0, 1},
        {2, {}, 0, -1},
        {3, {}, 0, 0},
        {0, {'A', 'x', 'o'}, 0, 0},  // upper case is not an answer
        {0, {'a'}, 0, 1},
        {0, {'O', 'c'}, 0, -1},
        {0, {27, 3, 'a'}, 0, 1},     // on a terminal Esc and Ctrl-C do not answer
        {0, {27}, 1, -1},            // a script that ended cancels
        {0, {3}, 1, -1},
    };
    for (auto &c : cases) {
        test_fe fe(0);
        console_rows(fe);
        make_file(fe);
        input_line_mode = c.line_mode;
        cmd_show_prompt();
        for (int k : c.keys)
            fe.keys.push_back(k);
        EXPECT_EQ(ask_output_file_mode(path.c_str(), c.mode), c.result) << "mode " << c.mode;
        EXPECT_TRUE(fe.keys.empty());
        if (!c.keys.empty() && !c.line_mode) {
            EXPECT_EQ(error_row(), "");  // the question is taken down again
            EXPECT_EQ(help_row(), "");
        }
    }
}

TEST_F(OutputFileQuestion, AsksOnTheErrorAndHelpRows)
{
    test_fe fe(0);
    console_rows(fe);
    make_file(fe);
    cmd_show_prompt();
    // Look at the rows while the question waits for its key.
    struct watcher {
        static std::string &err() { static std::string s; return s; }
        static std::string &help() { static std::string s; return s; }
    };
    fe.keys = {'o'};
    fe_services table = *fe_installed();
    static const fe_services *inner;
    inner = fe_installed();
    table.read_key = [] {
        watcher::err() = scr_row_text(ERROR_BUFFER_ROW);
        watcher::help() = scr_row_text(HELP_BUFFER_ROW);
        return inner->read_key();
    };
    fe_install(&table);
    EXPECT_EQ(ask_output_file_mode(path.c_str(), 0), 0);
    fe_install(inner);
    EXPECT_EQ(watcher::err(), "A file with the same name currently exists - Enter a character:");
    EXPECT_EQ(watcher::help(), "a = append, o = overwrite, c = cancel command :");
}

}  // namespace
