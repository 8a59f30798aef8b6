// The command-line editor's key table, driven through a small scripted
// environment: a command word table for completion, a check that refuses
// lines containing "zz" at that column, and a ten-line history.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "console/input_editor.h"

namespace {

struct fake_env_state {
    std::deque<int> keys;
    std::string row;           // what put_line wrote after the prompt
    std::vector<std::string> history = std::vector<std::string>(10);
    std::vector<std::string> events;  // prompts, help, scrolls, breaks
    std::string last_checked;
    int cursor_col = -1;
    int redraws = 0;
    int columns = 80;
    const char *prompt = "0>";
};
fake_env_state st;

struct word {
    const char *name, *abbr;
};
const word words[] = {{"break", "b"},   {"disassemble", "di"}, {"display", "d"},
                      {"evaluate", "e"}, {"go", "g"},          {"redirect", "red"},
                      {"wait", "w"}};

void env_make_current(int) {}
void env_show_prompt()
{
    st.events.push_back("prompt");
    st.row.clear();
}
int env_prompt_length() { return int(strlen(st.prompt)); }
int env_columns() { return st.columns; }
void env_put_line(int col, const char *text)
{
    if (int(st.row.size()) < col)
        st.row.resize(col, ' ');
    st.row = st.row.substr(0, col) + text;
}
void env_place_cursor(int col, int redraw)
{
    st.cursor_col = col;
    st.redraws += redraw;
}
int env_read_key()
{
    if (st.keys.empty()) {
        ADD_FAILURE() << "key script ran dry";
        throw std::runtime_error("dry");
    }
    int k = st.keys.front();
    st.keys.pop_front();
    return k;
}
const char *env_complete_word(char *line)
{
    std::string low = line;
    for (char &c : low)
        c = char(tolower((unsigned char)c));
    for (const word &w : words)
        if (low == w.abbr) {
            strcpy(line, w.name);
            st.row = line;
            return w.name;
        }
    for (const word &w : words)
        if (!low.empty() && strncmp(w.name, low.c_str(), low.size()) == 0) {
            strcpy(line, w.name);
            st.row = line;
            return w.name;
        }
    return line[0] == ';' ? "comments" : "macros";
}
void env_cycle_help(int step) { st.events.push_back("cycle" + std::to_string(step)); }
int env_check_line(char *line)
{
    st.last_checked = line;
    return strstr(line, "zz") == nullptr;
}
int env_show_parse_error(char *line)
{
    int col = int(strstr(line, "zz") - line);
    size_t len = strlen(line);
    if (len <= size_t(col) + 2 && strcmp(line + col, "zz") == 0) {
        // An error at the end: the cursor stands after an appended blank.
        strcat(line, " ");
        col = int(len) + 1;
    }
    st.events.push_back("error@" + std::to_string(col));
    return col;
}
void env_history_push()
{
    if (st.history[0] == st.last_checked)
        return;
    st.history.insert(st.history.begin(), st.last_checked);
    st.history.resize(10);
}
const char *env_history_entry(int i) { return st.history[i].c_str(); }
void env_scroll(int step) { st.events.push_back("scroll" + std::to_string(step)); }
void env_toggle_view() { st.events.push_back("view"); }
void env_help(const char *topic) { st.events.push_back(std::string("help:") + (topic ? topic : "summary")); }
void env_clear_break() { st.events.push_back("clear-break"); }

const con_edit_env env = {
    env_make_current, env_show_prompt,     env_prompt_length, env_columns,
    env_put_line,     env_place_cursor,    env_read_key,      env_complete_word,
    env_cycle_help,   env_check_line,      env_show_parse_error, env_history_push,
    env_history_entry, 10,                 env_scroll,        env_toggle_view,
    env_help,         env_clear_break,
};

// Key script notation: printable characters as themselves, "^X" a control
// key, "<CR>" Enter, "<ESC>" Esc, "<BS>" backspace, "<DEL>" 127.
std::deque<int> keys(const std::string &s)
{
    std::deque<int> k;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '^' && i + 1 < s.size()) {
            k.push_back(s[++i] & 0x1f);
        } else if (s.compare(i, 4, "<CR>") == 0) {
            k.push_back(13);
            i += 3;
        } else if (s.compare(i, 5, "<ESC>") == 0) {
            k.push_back(27);
            i += 4;
        } else if (s.compare(i, 4, "<BS>") == 0) {
            k.push_back(8);
            i += 3;
        } else if (s.compare(i, 5, "<DEL>") == 0) {
            k.push_back(127);
            i += 4;
        } else {
            k.push_back((unsigned char)s[i]);
        }
    }
    return k;
}

class Editor : public ::testing::Test {
protected:
    void SetUp() override
    {
        st = fake_env_state{};
        overwrite_mode = 0;
    }
    // Runs the editor until it returns a line; the script must end in an
    // accepted Enter.
    std::string edit(const std::string &script)
    {
        st.keys = keys(script);
        char out[CON_EDIT_LINE];
        memset(out, 'x', sizeof out);
        con_edit_command_line(env, 0, out);
        EXPECT_TRUE(st.keys.empty()) << "keys left after the line was accepted";
        return out;
    }
    bool has_event(const std::string &e)
    {
        for (auto &x : st.events)
            if (x == e)
                return true;
        return false;
    }
};

TEST_F(Editor, KeyScripts)
{
    struct {
        const char *script;
        const char *line;  // the accepted line
    } cases[] = {
        {"d x:0<CR>", "display x:0"},                 // completion by abbreviation
        {"dis p:0<CR>", "disassemble p:0"},           // completion by keyword prefix
        {"re in.cio<CR>", "redirect in.cio"},         // any prefix length completes
        {"wa<CR>", "wait"},                           // Enter completes too
        {"d <BS>g<CR>", "go"},                        // backspace in the completed word clears
        {"d ^Lg<CR>", "go"},                          // so does Ctrl-L
        {"d x:12<BS><BS>3<CR>", "display x:3"},       // plain delete left
        {"d x:12<DEL><CR>", "display x:1"},
        {"d x:12^L^L^K<CR>", "display x:2"},          // delete right
        {"d x:12^L^L^A<CR>", "display x:"},           // cut to end
        {"d x:12^L^L^Z<CR>", "display x:"},           // Ctrl-Z cuts as Ctrl-A does
        {"d x:12^L^L^L^E5<CR>", "display x:125"},     // end of line
        {"d x:1 y:2^L^L^L^L^L^L^L^I!<CR>", "display x:1 !y:2"},  // tab to next word
        {"d x:12^L^L^R9<CR>", "display x:192"},       // right
        {"d x:123^L^L^O9^O8<CR>", "display x:1983"},  // overwrite, then insert again
        {"d x<ESC>g<CR>", "go"},                      // Esc clears
        {"e {a?b:c}<CR>", "evaluate {a?b:c}"},        // '?' inside braces is typed
        {"mycmd<CR>", "mycmd"},                       // no command: left as typed
        {"g ^Y^C<CR>", "go "},                        // other controls are ignored
    };
    for (auto &c : cases) {
        SetUp();
        EXPECT_EQ(edit(c.script), c.line) << "script " << c.script;
    }
}

TEST_F(Editor, HelpAndScrollKeys)
{
    struct {
        const char *script;
        const char *event;
    } cases[] = {
        {" g<CR>", "cycle1"},            // Space at column 0: next help line
        {"d  x<CR>", "cycle1"},          // a second blank after completion
        {"?g<CR>", "help:summary"},      // before completion: the summary
        {"d ?<CR>", "help:display"},     // after: the command's topic
        {"^Ug<CR>", "scroll-1"},
        {"^Ng<CR>", "scroll1"},
        {"^Tg<CR>", "scroll-2"},
        {"^Vg<CR>", "scroll2"},
        {"^Wg<CR>", "view"},
        {"^Zg<CR>", "clear-break"},
    };
    for (auto &c : cases) {
        SetUp();
        edit(c.script);
        EXPECT_TRUE(has_event(c.event)) << "script " << c.script << " wanted " << c.event;
    }
    SetUp();
    EXPECT_EQ(edit("d  x:0<CR>"), "display x:0");  // the second blank is not inserted
}

TEST_F(Editor, EnterOnEmptyLineRepeatsNewestHistoryLine)
{
    st.history[0] = "step 3";
    st.history[1] = "go";
    st.keys = keys("<CR>");
    char out[CON_EDIT_LINE];
    con_edit_command_line(env, 0, out);
    EXPECT_STREQ(out, "step 3");
}

TEST_F(Editor, HistoryBackAndForward)
{
    st.history[0] = "go";
    st.history[1] = "display x:0";
    st.history[2] = "break al p:$40";
    struct {
        const char *script;
        const char *line;
    } cases[] = {
        {"^B<CR>", "go"},
        {"^B^B<CR>", "display x:0"},
        {"^B^B^F<CR>", "display x:0"},  // forward from the second-newest stays on it
        {"^B^B^B<CR>", "break al p:$40"},
        {"^B^B^B^B<CR>", "go"},         // past the oldest used entry: the newest again
        {"^F<CR>", "break al p:$40"},   // forward from the start: the oldest used one
        {"xyz^B<CR>", "go"},            // a typed line is cleared first
    };
    auto saved = st.history;
    for (auto &c : cases) {
        SetUp();
        st.history = saved;
        EXPECT_EQ(edit(c.script), c.line) << "script " << c.script;
    }
}

TEST_F(Editor, ReplayCompletesTheCommandWordAgain)
{
    st.history[0] = "d x:0";
    edit("^B<CR>");
    // The replayed blank completed "d" exactly as a typed one would.
    EXPECT_EQ(st.last_checked, "display x:0");
}

TEST_F(Editor, AcceptedLinesEnterHistoryOnce)
{
    edit("g<CR>");
    edit("g<CR>");
    edit("d x:0<CR>");
    EXPECT_EQ(st.history[0], "display x:0");
    EXPECT_EQ(st.history[1], "go");
    EXPECT_EQ(st.history[2], "");
}

TEST_F(Editor, RefusedLineStaysWithCursorAtTheError)
{
    // The first Enter is refused: the line stays and editing goes on at the
    // error column, where typing replaces the bad word.
    EXPECT_EQ(edit("d zz x:1<CR>^K^K9<CR>"), "display 9 x:1");
    EXPECT_TRUE(has_event("error@8"));
    // An error at the end: a blank is appended and the cursor stands after it.
    SetUp();
    EXPECT_EQ(edit("d x:1 zz<CR><BS><BS><BS>1<CR>"), "display x:1 1");
    EXPECT_TRUE(has_event("error@15"));
}

// A line longer than the row after the prompt keeps every key: the row
// shows the part around the cursor, which never leaves it.  Only the edit
// buffer's end (255 characters) makes a typed character overwrite.
TEST_F(Editor, ALineLongerThanTheRowKeepsEveryKey)
{
    const struct {
        const char *script;
        const char *line;  // accepted
        const char *row;   // what the row after the prompt shows at the end
    } cases[] = {
        // the cursor after the end stands in the row's last cell
        {"g 1234567890ABC<CR>", "go 1234567890ABC", "567890ABC"},
        // back near the start: the row follows the cursor, which stands in
        // its first cell
        {"g 1234567890ABC^L^L^L^L^L^L^L^L^L^L^L^L^LX<CR>", "go X1234567890ABC", "X123456789"},
        // deleting at the far end, then typing there again
        {"g 1234567890ABC<BS><BS>Z<CR>", "go 1234567890AZ", "567890AZ"},
        // Ctrl-E after a trip to the start goes back to the end
        {"g 1234567890ABC^L^L^L^L^L^L^L^L^L^L^L^L^L^EQ<CR>", "go 1234567890ABCQ", "67890ABCQ"},
    };
    for (const auto &c : cases) {
        SetUp();
        st.columns = 12;  // "0>" leaves 10 cells; the cursor stays within them
        st.keys = keys(c.script);
        char out[CON_EDIT_LINE];
        con_edit_command_line(env, 0, out);
        EXPECT_STREQ(out, c.line) << c.script;
        EXPECT_LE(st.cursor_col, 9) << c.script;
        EXPECT_LE(st.row.size(), 10u) << c.script;
        EXPECT_EQ(st.row.substr(0, st.row.find_last_not_of(' ') + 1), c.row) << c.script;
    }
    // The buffer's end: 255 characters, then the last one is written over.
    SetUp();
    st.columns = 12;
    std::string script = "g ", expect = "go ";
    for (int i = 0; i < 300; i++)
        script += char('a' + i % 26);
    for (int i = 0; i < 252; i++)
        expect += char('a' + i % 26);
    expect.back() = char('a' + 299 % 26);
    st.keys = keys(script + "<CR>");
    char out[CON_EDIT_LINE];
    con_edit_command_line(env, 0, out);
    EXPECT_EQ(std::string(out), expect);
    EXPECT_LE(st.cursor_col, 9);
}

TEST_F(Editor, RedrawsBeforeEveryTypedKeyButNotDuringReplay)
{
    st.history[0] = "display x:0";
    edit("^B<CR>");
    // Two keys read from the keyboard (Ctrl-B, Enter) plus the NUL that ends
    // the replay: three redraws, none for the eleven replayed characters.
    EXPECT_EQ(st.redraws, 2);
}

}  // namespace
