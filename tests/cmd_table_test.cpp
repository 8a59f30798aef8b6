/*
 * Checks the command table against the published command language. RowsMatchTheLanguage compares
 * the console rows, by position, with a list of expected keywords, abbreviations and variant
 * shapes. Other tests match help titles, syntax lines and summary texts exactly, and check names,
 * prefixes and help layout. Some tests run twice: once on the console table and once after
 * cmd_table_add_rows has appended the window rows and swapped the help summary. Every test depends
 * on engine_reset, which restores the 46-row console table and the console summary.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/cmdline/cmd_dispatch.h"
#include "engine/cmdline/cmd_table.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "base/reset.h"

namespace {

// One expected console row, listed in table order. The interactive mask is read one bit per
// variant. For example, change has 3 variants and mask 3 (binary 011), so variants 0 and 1 must be
// interactive and variant 2 must not. Input has 4 variants and mask 8, so only variant 3 is
// interactive.
struct expected_row {
    const char *name, *abbreviation;
    int device_kind, running, variants, interactive;  // bit v: variant v is interactive
};

// The language as published to users: order, abbreviations, device kinds,
// running flags and variant shapes.
const expected_row language[] = {
    {"asm", "a", 1, 0, 2, 1},         {"break", "b", 2, 1, 6, 0},     {"vchange", "vc", 2, 1, 3, 3},
    {"vdisplay", "vd", 2, 1, 1, 0},   {"vforce", "vf", 2, 1, 1, 0},   {"vgo", "vg", 2, 1, 1, 0},
    {"vload", "vl", 2, 1, 1, 0},      {"vsave", "vs", 1, 1, 1, 0},    {"vstep", "vst", 2, 1, 1, 0},
    {"vtrace", "vt", 2, 1, 1, 0},     {"change", "c", 2, 0, 3, 3},    {"copy", "co", 1, 0, 1, 0},
    {"device", "de", 0, 1, 7, 0},     {"disassemble", "di", 2, 0, 1, 0}, {"display", "d", 2, 1, 8, 0},
    {"down", "do", 2, 0, 1, 0},       {"evaluate", "e", 2, 0, 1, 0},  {"finish", "fi", 2, 0, 1, 0},
    {"force", "f", 0, 1, 1, 0},       {"frame", "fr", 2, 0, 2, 0},    {"go", "g", 2, 0, 1, 0},
    {"help", "h", 1, 1, 5, 0},        {"host", "ho", 0, 1, 10, 0},    {"input", "i", 2, 0, 4, 8},
    {"list", "li", 0, 0, 5, 0},       {"load", "l", 2, 0, 5, 0},      {"log", "lo", 2, 1, 5, 0},
    {"more", "m", 0, 1, 2, 0},        {"next", "n", 2, 0, 6, 0},      {"output", "o", 2, 0, 4, 0},
    {"path", "p", 2, 1, 4, 0},        {"quit", "q", 0, 1, 3, 0},      {"radix", "r", 2, 1, 2, 0},
    {"redirect", "red", 2, 1, 3, 0},  {"save", "s", 1, 0, 3, 0},      {"step", "st", 2, 0, 8, 0},
    {"streams", "str", 2, 0, 3, 0},   {"system", "sy", 0, 1, 3, 0},   {"trace", "t", 2, 0, 8, 0},
    {"type", "ty", 2, 0, 1, 0},       {"until", "u", 2, 0, 2, 0},     {"up", "up", 2, 0, 1, 0},
    {"view", "v", 0, 0, 1, 0},        {"wait", "w", 0, 1, 2, 0},      {"watch", "wat", 2, 0, 3, 0},
    {"where", "wh", 2, 0, 2, 0},
};

// Returns a lower-cased copy. Each char is cast to unsigned char before std::tolower, because
// negative char values are undefined there. Comparing a string with lower(string) checks that it
// is already all lower case.
std::string lower(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The braced part of a syntax line's first brace group, lower-cased.
std::string braced_keyword(const char *syntax) {
    // Finds the first '{' and then the first '}' after it. If either is missing, the result is the
    // empty string. For example, "{VST}EP [dev_list] [count]" yields "vst".
    const char *open = std::strchr(syntax, '{');
    const char *close = open ? std::strchr(open, '}') : nullptr;
    if (!open || !close) return "";
    return lower(std::string(open + 1, close));
}

// Window rows the windowed program adds (stand-ins: only keyword and
// abbreviation matter to the table).
const char *const no_lines[] = {nullptr};
// Matcher used for every window row, so the matcher field of those rows is never null even though
// it never matches anything.
command_variant *no_match() { return nullptr; }
// Builds a window row from a keyword and an abbreviation, passing the keyword twice. Both
// line-list slots get no_lines, a list that ends at once, so the row has no syntax or help lines.
#define WROW(n, a) {n, a, n, no_lines, no_lines, no_match, 0, 1, nullptr, 0}
// Thirteen window rows, each with a lower-case keyword whose abbreviation is a prefix of it, as
// ConsistencyOverBothTables requires. "wa" is also a prefix of wait and watch, which
// WindowRowsChangeWhatWaMeans uses.
const command_record window_rows[] = {
    WROW("wasm", "wa"),     WROW("wbreakpoint", "wb"), WROW("wcalls", "wc"),   WROW("wcommand", "wco"),
    WROW("winput", "wi"),   WROW("wlist", "wl"),       WROW("wmemory", "wm"),  WROW("woutput", "wo"),
    WROW("wregister", "wr"), WROW("wsession", "wse"),   WROW("wsource", "ws"),  WROW("wstack", "wst"),
    WROW("wwatch", "ww"),
};
// cmd_table_add_rows takes an array of row pointers, so this array points at window_rows in order.
// The count 13 passed by the tests must match its length.
const command_record *const window_row_ptrs[] = {
    &window_rows[0], &window_rows[1], &window_rows[2],  &window_rows[3], &window_rows[4],
    &window_rows[5], &window_rows[6], &window_rows[7],  &window_rows[8], &window_rows[9],
    &window_rows[10], &window_rows[11], &window_rows[12]};

// Resetting both before and after each test keeps rows or summaries added by one test from leaking
// into the next.
class CmdTable : public ::testing::Test {
protected:
    void SetUp() override { engine_reset(); }
    void TearDown() override { engine_reset(); }
};

// command_table[i] is paired with language[i], so table order is checked as well as content.
TEST_F(CmdTable, RowsMatchTheLanguage) {
    ASSERT_EQ(command_count, 46);
    for (int i = 0; i < command_count; ++i) {
        const command_record *rec = command_table[i];
        const expected_row &want = language[i];
        SCOPED_TRACE(want.name);
        EXPECT_STREQ(rec->name, want.name);
        EXPECT_STREQ(rec->abbreviation, want.abbreviation);
        EXPECT_EQ(rec->device_arg_kind, want.device_kind);
        EXPECT_EQ(rec->allowed_while_running, want.running);
        // Asserted rather than expected, so the loop below never reads past the variants that the
        // expected mask describes.
        ASSERT_EQ(rec->variant_count, want.variants);
        // For example, break has 6 variants and mask 0, so none of its six variants may carry
        // VARIANT_INTERACTIVE.
        for (int v = 0; v < rec->variant_count; ++v)
            EXPECT_EQ(rec->variants[v].flags & VARIANT_INTERACTIVE, (unsigned)(want.interactive >> v) & 1u) << v;
        EXPECT_NE(rec->matcher, nullptr);
    }
}

// The first pass checks the 46 console rows. The second pass checks 59 rows, after the 13 window
// rows are appended with the windowed summary.
TEST_F(CmdTable, ConsistencyOverBothTables) {
    for (int gui = 0; gui < 2; ++gui) {
        SCOPED_TRACE(gui ? "windowed" : "console");
        // Needed inside the loop because SetUp resets only once, and each pass must start from the
        // console table.
        engine_reset();
        if (gui) {
            ASSERT_TRUE(cmd_table_add_rows(window_row_ptrs, 13, gui_help_summary));
        }
        ASSERT_EQ(command_count, gui ? 59 : 46);
        std::set<std::string> names, abbreviations;
        for (int i = 0; i < command_count; ++i) {
            const command_record *rec = command_table[i];
            SCOPED_TRACE(rec->name);
            EXPECT_EQ(lower(rec->name), rec->name);
            EXPECT_EQ(lower(rec->abbreviation), rec->abbreviation);
            // std::set::insert reports false in .second when the value is already present, which
            // flags a duplicate keyword.
            EXPECT_TRUE(names.insert(rec->name).second) << "duplicate keyword";
            EXPECT_TRUE(abbreviations.insert(rec->abbreviation).second) << "duplicate abbreviation";
            // Compares only as many chars as the abbreviation has, which checks that it is a
            // prefix of the keyword. For example, "vst" against "vstep".
            EXPECT_EQ(std::strncmp(rec->name, rec->abbreviation, std::strlen(rec->abbreviation)), 0);
            // Each help topic equals the keyword, except asm, whose topic is "assemble".
            EXPECT_STREQ(rec->help_topic, std::strcmp(rec->name, "asm") == 0 ? "assemble" : rec->name);
            // Only the first 46 (console) rows have syntax lines; the window rows appended after
            // them have none. The braced part of the first syntax line must equal the
            // abbreviation: "{RED}IRECT" lowers to "red".
            if (i < 46) {
                ASSERT_NE(rec->syntax_lines[0], nullptr);
                EXPECT_EQ(braced_keyword(rec->syntax_lines[0]), rec->abbreviation);
            }
        }
    }
}

// Runs on the console table only. Expected layout: a title holding the upper-cased keyword and a
// colon, a blank line, each syntax line indented, another blank line, then at least one example.
TEST_F(CmdTable, HelpTextsFollowTheLayout) {
    for (int i = 0; i < command_count; ++i) {
        const command_record *rec = command_table[i];
        SCOPED_TRACE(rec->name);
        const char *const *h = rec->help_lines;
        ASSERT_NE(h[0], nullptr);
        std::string title = h[0];
        std::string upper_name;
        // Builds, for example, "WATCH", so the title must contain "WATCH:".
        for (const char *p = rec->name; *p; ++p) upper_name += static_cast<char>(std::toupper(*p));
        EXPECT_NE(title.find(upper_name + ":"), std::string::npos) << title;
        ASSERT_NE(h[1], nullptr);
        EXPECT_STREQ(h[1], "");
        int n = 0;
        while (rec->syntax_lines[n]) {
            ASSERT_NE(h[2 + n], nullptr);
            std::string line = h[2 + n];
            // Each syntax line again, indented.
            EXPECT_EQ(line.substr(line.find_first_not_of(' ')),
                      std::string(rec->syntax_lines[n]).substr(std::string(rec->syntax_lines[n]).find_first_not_of(' ')));
            // On top of the text match, the help copy must start with two spaces.
            EXPECT_EQ(line.compare(0, 2, "  "), 0) << line;
            ++n;
        }
        // h[2 + n] must be the blank line that separates the syntax block from the examples.
        ASSERT_NE(h[2 + n], nullptr);
        EXPECT_STREQ(h[2 + n], "");
        // At least one example: a braced command line of this command.
        bool example = false;
        // The examples start after that blank line. rfind(prefix, 0) == 0 tests "starts with", so
        // a line such as "  {break ..." counts as an example for break.
        for (int k = 3 + n; h[k]; ++k) {
            std::string line = h[k];
            if (line.rfind(std::string("  {") + rec->name, 0) == 0) example = true;
        }
        EXPECT_TRUE(example);
    }
}

// Titles are looked up by keyword, not by position, so this check does not depend on table order.
// The count assertion makes sure all 46 console commands are covered.
TEST_F(CmdTable, HelpTitlesAsPublished) {
    // Several titles have two leading blanks or no closing brace (their
    // highlight runs to the end of the line): both are kept as published.
    struct title_case {
        const char *name, *title;
    };
    const title_case cases[] = {
        {"asm", "{----------- ASM: Single Line Assembler ----------}"},
        {"break", "{----------- BREAK: Set, Modify, or Clear Breakpoint -----------}"},
        {"vchange", "  {------ VCHANGE: Change Vexlink Flag or Memory Value ------"},
        {"vdisplay", "  {------- VDISPLAY: Display Vexlink Memory -------"},
        {"vforce", "  {------- VFORCE: Assert Reset or Break on a Vexlink -------"},
        {"vgo", "  {------- VGO: Execute Vexlink Qrix sequence -------"},
        {"vload", "  {------- VLOAD: Load Vexlink Qrix sequence -------"},
        {"vsave", "  {------- VSAVE: Save Vexlink Memory To A File -------"},
        {"vstep", "  {------- VSTEP: Single Step Vexlink Qrix sequence -------"},
        {"vtrace", "  {------- VTRACE: Trace Vexlink Qrix sequence -------"},
        {"change", "  {----------- CHANGE: Change Register or Memory Value -----------"},
        {"copy", "  {----------- COPY: Copy a Memory Block -----------}"},
        {"device", "{----------- DEVICE: Device Type Sp" "ecification ----------}"},
        {"disassemble", "  {----------- DISASSEMBLE: Object Code Disassembler -----------}"},
        {"display", "  {-----------DISPLAY: Display Register or Memory -----------}"},
        {"down", "  {----------- DOWN: Move Down the C Function Call Stack -----------}"},
        {"evaluate", "  {----------- EVALUATE: Evaluate an Expression -----------}"},
        {"finish", "  {----------- FINISH: Step Until Return From Subroutine -----------}"},
        {"force", "  {----------- FORCE: Assert Reset or Break on a Device -----------"},
        {"frame", "  {----------- FRAME: Select C Function Call Stack Frame -----------}"},
        {"go", "  {----------- GO: Execute Program -----------}"},
        {"help", "  {----------- HELP: KMR Help Text -----------"},
        {"host", "  {----------- HOST: Set Host Interface Parameters --------}"},
        {"input", "  {----------- INPUT: Assign Input File -----------}"},
        {"list", "  {----------- LIST: List Source File Lines ----------}"},
        {"load", "  {----------- LOAD: Load KMR File -----------}"},
        {"log", "  {----------- LOG: Log Commands and/or Session -----------"},
        {"more", "  {----------- MORE: Session Paging Control -----------}"},
        {"next", "  {----------- NEXT: Step Over Subroutine Calls -----------}"},
        {"output", "{----------- OUTPUT: Assign Output File -----------}"},
        {"path", "  {----------- PATH: Sp" "ecify Default Pathname -----------}"},
        {"quit", "  {----------- QUIT: Quit Simulator Session -----------}"},
        {"radix", "  {----------- RADIX: Change Input or Display Radix --------}"},
        {"redirect", "  {----------- REDIRECT: Redirect stdin/stdout/stderr for C Programs -----------}"},
        {"save", "  {----------- SAVE: Save KMR File -----------}"},
        {"step", "  {----------- STEP: Step Through DSP Program -----------}"},
        {"streams", "  {----------- STREAMS: Enable/Disable Handling of I/O for C Programs -----------}"},
        {"system", "  {----------- SYSTEM: Execute System Command -----------}"},
        {"trace", "  {----------- TRACE: Trace Through DSP Program -----------}"},
        {"type", "  {----------- TYPE: Display The Result Type of C Expression -----------}"},
        {"until", "  {----------- UNTIL: Go Until Address -----------}"},
        {"up", "  {----------- UP: Move Up the C Function Call Stack -----------}"},
        {"view", "  {----------- VIEW: Select Display Mode -----------}"},
        {"wait", "  {----------- WAIT: Wait Sp" "ecified Time -----------}"},
        {"watch", "  {----------- WATCH: Set, Modify, View, or Clear Watch Item -----------}"},
        {"where", "  {----------- WHERE: Display C Function Call Stack -----------}"},
    };
    ASSERT_EQ(sizeof cases / sizeof cases[0], 46u);
    for (const title_case &c : cases) {
        SCOPED_TRACE(c.name);
        // cmd_table_find returns the row index, or a negative value when the keyword is absent.
        int index = cmd_table_find(c.name);
        ASSERT_GE(index, 0);
        EXPECT_STREQ(command_table[index]->help_lines[0], c.title);
    }
}

// Each command's full syntax list is compared as a vector, so the number of lines, their order and
// their exact spacing must all match.
TEST_F(CmdTable, SyntaxLinesAsPublished) {
    struct syntax_case {
        const char *name;
        std::vector<std::string> lines;
    };
    const std::vector<syntax_case> cases = {
        {"asm", {"{A}SM [dev_num] [{B}(byte wide)] [(beginning at) addr] [assembler_mnemonic]"}},
        {"break", {"{B}REAK [dev_list] [#bn[,bn,...]] [{OFF}/{E}(enable)/{D}(disable)]", "{B}REAK [dev_list] [#bn] {EOF} [#fn] [{t(}expression{)} [count] [break_action]", "{B}REAK [dev_list] [#bn] [access] [hwbp_type] addr[_block] [{t(}expression{)} [count] [break_action]", "{B}REAK [dev_list] [#bn] swbp_type addr [{t(}expression{)} [count] [break_action]", "  [break_action] = [{H}(halt)/{In}(increment CNTn)/{N}(note)/{S}(show)/{X} [command]]"}},
        {"vchange", {"{VC}HANGE [dev_list] [{FLAG}/{XPTR}/{YPTR}/addr[_block] [expression]]..."}},
        {"vdisplay", {"{VD}ISPLAY [dev_list] {FLAG}/{XPTR}/{YPTR}/addr_block..."}},
        {"vforce", {"{VF}ORCE [dev_list] {R}(reset)/{B}(break)/{D}(debug mode)/{U}(user mode)"}},
        {"vgo", {"{VG}O [dev_list] [(from) location]"}},
        {"vload", {"{VL}OAD [dev_list] file"}},
        {"vsave", {"{VS}AVE [dev_num] addr_block file [{-A}/{-O}/{-C}]"}},
        {"vstep", {"{VST}EP [dev_list] [count]"}},
        {"vtrace", {"{VT}RACE [dev_list] [count]"}},
        {"change", {"{C}HANGE [dev_list] [reg[_block]/addr[_block] [expression]]..."}},
        {"copy", {"{CO}PY (from) [dev_num] addr[_block] (to) addr"}},
        {"device", {"{DE}VICE [dev_num/[dev_list device_type/{ON}/{OFF}/{X}]]", "{DE}VICE [dev_num] [vl_num] [tms_num] [chain_pos] [device_type]", "{DE}VICE vl_num tms_num chain_pos IR count"}},
        {"disassemble", {"{DI}SASSEMBLE [dev_list] [{B}(byte wide)] [addr[_block]]"}},
        {"display", {"{D}ISPLAY [dev_list] [{ON}/{OFF}/{W}] [reg[_block/_group]/addr[_block]]...", "{D}ISPLAY [dev_list] {V}(version)", "{D}ISPLAY {L}(labels) [{OFF}]"}},
        {"down", {"{DO}WN [dev_list] [n]"}},
        {"evaluate", {"{E}VALUATE [dev_list] [{B}(bin)/{D}(dec)/{F}(frc or flt)/{H}(hex)/{U}(unsigned)] expression/{${}c_expression{$}}"}},
        {"finish", {"{FI}NISH [dev_list]"}},
        {"force", {"{F}ORCE [dev_list] {R}(reset)/{B}(break)/{RU}(reset user mode)/{S}(reset system)"}},
        {"frame", {"{FR}AME [dev_list] [{#}fn]"}},
        {"go", {"{G}O [dev_list] [(from)location/{R}(reset)] [(to break number){#}bn] [(occurrence){:}count]"}},
        {"help", {"{H}ELP [dev_num] [command/reg/topic]"}},
        {"host", {"{HO}ST [{TIMEOUT} timeout/{IO} address/{CLOCK} frequency/{DEBUGCLOCK} [frequency/{E}nable/{D}isable]]"}},
        {"input", {"{I}NPUT [dev_list] [#fn] addr {TERM}/file [{-RD}/{-RF}/{-RH}/{-RU}]", "{I}NPUT [dev_list] [#fn[,fn...]] {OFF}"}},
        {"list", {"{LI}ST [{+}/{-}/{.}/addr]"}},
        {"load", {"{L}OAD [dev_list] [{S}(state)|{M}(memory-only)|{D}(debug symbols-only)] (from) filename", "{L}OAD [dev_list] {B}(byte wide) offset (from) filename"}},
        {"log", {"{LO}G [dev_list] [{OFF}] [{C}(commands)/{S}(session) [filename [{-A}/{-O}/{-C}]]]", "{LO}G [dev_list] [{OFF}] {V}(source display status line)"}},
        {"more", {"{M}ORE [{OFF}]"}},
        {"next", {"{N}EXT [dev_list] [count][{LI}(lines)/{IN}(inst)]"}},
        {"output", {"{O}UTPUT [dev_list] [#fn] addr {TERM}/file [{-RD}/{-RF}/{-RH}/{-RU}] [{-A}/{-O}/{-C}]", "{O}UTPUT [dev_list] [#fn[,fn...]] {OFF}"}},
        {"path", {"{P}ATH [dev_list] [pathname]", "{P}ATH [dev_list] + [pathname][,pathname,...]", "{P}ATH [dev_list] -"}},
        {"quit", {"{Q}UIT [{E}(enable)/{D}(disable)]"}},
        {"radix", {"{R}ADIX [dev_list] [{B}(bin)/{D}(dec)/{F}(frc or flt)/{H}(hex)/{U}(uns)] [reg[_block]/addr[_block]]..."}},
        {"redirect", {"{RED}IRECT [dev_list] {STDIN} {OFF}/file", "{RED}IRECT [dev_list] {STDOUT}/{STDERR} {OFF}/file [{-A}/{-O}/{-C}]", "{RED}IRECT [dev_list] [{OFF}]"}},
        {"save", {"{S}AVE [dev_num] {S}(state)/addr_block... filename [{-A}/{-O}/{-C}]", "{S}AVE [dev_num] {M} addr_block... filename [{-RD}/{-RF}/{-RH}/{-RU}] [{-A}/{-O}/{-C}]"}},
        {"step", {"{ST}EP [dev_list] [count] [{LI}(lines)/{IN}(inst)]"}},
        {"streams", {"{STR}EAMS [dev_list] [{E}(enable)/{D}(disable)]"}},
        {"system", {"{SY}STEM [[{-c}] system_command [parameter_list]]"}},
        {"trace", {"{T}RACE [dev_list] [count] [{LI}(lines)/{IN}(inst)]"}},
        {"type", {"{TY}PE [dev_list] {${}c_expression{$}}"}},
        {"until", {"{U}NTIL [dev_list] line/addr"}},
        {"up", {"{UP} [dev_list] [n]"}},
        {"view", {"{V}IEW [{A}(assembly)/{S}(source)/{R}(register)]"}},
        {"wait", {"{W}AIT [[dev_list] {B}]/[count(seconds)]"}},
        {"watch", {"{WAT}CH [dev_list] [{#}wn] [radix] reg/addr/expression/{${}c_expression{$}}", "{WAT}CH [dev_list] [{#}wn] {OFF}"}},
        {"where", {"{WH}ERE [dev_list] [[+/-]n]"}},
    };
    ASSERT_EQ(cases.size(), 46u);
    for (const syntax_case &c : cases) {
        SCOPED_TRACE(c.name);
        int index = cmd_table_find(c.name);
        ASSERT_GE(index, 0);
        std::vector<std::string> got;
        // syntax_lines ends with a null pointer, which stops this copy.
        for (const char *const *l = command_table[index]->syntax_lines; *l; ++l) got.emplace_back(*l);
        EXPECT_EQ(got, c.lines);
    }
}

// Joins all of a command's help lines with newlines and searches the result for substrings. The
// break help must carry its operator and action tables, and the display help must carry its
// keyword list.
TEST_F(CmdTable, BreakAndDisplayHelpCarryTheirTables) {
    auto help_text = [](const char *name) {
        std::string all;
        // The lookup result is used as an index without checking it, so both names must exist in
        // the console table.
        const command_record *rec = command_table[cmd_table_find(name)];
        for (const char *const *h = rec->help_lines; *h; ++h) all += std::string(*h) + "\n";
        return all;
    };
    std::string brk = help_text("break");
    for (const char *op : {"<=", ">=", "==", "!=", "&&", "||", "<<", ">>", "~", "^"})
        EXPECT_NE(brk.find(op), std::string::npos) << op;
    for (const char *word : {"EOF", "halt", "CNTn", "note", "show", "execute"})
        EXPECT_NE(brk.find(word), std::string::npos) << word;
    std::string disp = help_text("display");
    for (const char *word : {"{ON}", "{OFF}", "{W}", "{ALL}", "{CORE}", "peripheral", "{COUNT}", "cnt1"})
        EXPECT_NE(disp.find(word), std::string::npos) << word;
}

// For each summary, the table is rebuilt the way that mode sees it. The test checks that
// help_summary points at that exact array, then extracts every braced word and counts how often
// each keyword appears.
TEST_F(CmdTable, SummariesNameEveryCommandOnce) {
    struct summary_case {
        const char *name;
        const char *const *lines;
        int line_count;
        bool gui;
    };
    for (const summary_case &c : {summary_case{"console", console_help_summary, 7, false},
                                  summary_case{"windowed", gui_help_summary, 9, true}}) {
        SCOPED_TRACE(c.name);
        engine_reset();
        // The result is not checked here; ConsistencyOverBothTables asserts that this call
        // succeeds.
        if (c.gui) cmd_table_add_rows(window_row_ptrs, 13, c.lines);
        // Compares pointers, so help_summary must be the very array passed in, not a copy.
        EXPECT_EQ(help_summary, c.lines);
        int lines = 0;
        std::vector<std::string> words;
        for (const char *const *l = c.lines; *l; ++l, ++lines) {
            std::string s = *l;
            // Each '{' starts a word. The braced text is joined to the text after '}', up to the
            // next space or '<'. For example, "{vst}ep" gives "vstep". In "<{space}>=more", the
            // text runs to the end of the line, giving "space>=more", which the test below drops.
            for (size_t p = 0; (p = s.find('{', p)) != std::string::npos; ++p) {
                size_t close = s.find('}', p);
                size_t end = s.find_first_of(" <", close);
                std::string word = s.substr(p + 1, close - p - 1) + s.substr(close + 1, end - close - 1);
                if (word.rfind("space", 0) != 0) words.push_back(word);
            }
        }
        EXPECT_EQ(lines, c.line_count);
        std::multiset<std::string> seen(words.begin(), words.end());
        for (int i = 0; i < command_count; ++i) {
            const char *name = command_table[i]->name;
            // The windowed summary omits system, so there its expected count is 0; every other
            // keyword must appear exactly once.
            size_t want = (c.gui && std::strcmp(name, "system") == 0) ? 0 : 1;
            EXPECT_EQ(seen.count(name), want) << name;
        }
        // The total word count rules out extra words: 46 in console mode, and 59 - 1 = 58 in
        // windowed mode.
        EXPECT_EQ(words.size(), static_cast<size_t>(command_count - (c.gui ? 1 : 0)));
    }
}

// Exact texts, spacing included. The 9 windowed lines and 7 console lines match the line counts in
// SummariesNameEveryCommandOnce.
TEST_F(CmdTable, SummaryTextsAsPublished) {
    const std::vector<std::string> windowed = {
        "{a}sm      {b}reak     {vc}hange      {vd}isplay     {vf}orce     {vg}o     <{space}>=more",
        "{c}hange     {vl}oad      {vs}ave     {vst}ep     {vt}race     {co}py     {de}vice",
        "{di}sassemble    {d}isplay    {do}wn     {e}valuate    {fi}nish    {f}orce    {fr}ame",
        "{g}o       {h}elp       {ho}st       {i}nput       {li}st       {l}oad       {lo}g",
        "{m}ore      {n}ext      {o}utput      {p}ath      {q}uit      {r}adix      {red}irect",
        "{s}ave      {st}ep      {str}eams      {t}race      {ty}pe      {u}ntil",
        "{up}      {v}iew      {w}ait      {wa}sm      {wat}ch      {wb}reakpoint      {wc}alls",
        "{wco}mmand    {wh}ere    {wi}nput    {wl}ist    {wm}emory    {wo}utput    {wr}egister",
        "{wse}ssion     {ws}ource     {wst}ack     {ww}atch",
    };
    const std::vector<std::string> console = {
        "{a}sm     {b}reak     {vc}hange     {vd}isplay     {vf}orce     {vg}o     <{space}>=more",
        "{c}hange      {vl}oad      {vs}ave      {vst}ep      {vt}race      {co}py      {de}vice",
        "{di}sassemble     {d}isplay     {do}wn     {e}valuate     {fi}nish     {f}orce     {fr}ame",
        "{g}o       {h}elp       {ho}st       {i}nput       {li}st       {l}oad       {lo}g",
        "{m}ore      {n}ext      {o}utput      {p}ath      {q}uit      {r}adix      {red}irect",
        "{s}ave      {st}ep      {str}eams      {sy}stem      {t}race      {ty}pe",
        "{u}ntil      {up}      {v}iew      {w}ait      {wat}ch      {wh}ere",
    };
    auto lines_of = [](const char *const *summary) {
        std::vector<std::string> out;
        for (; *summary; ++summary) out.emplace_back(*summary);
        return out;
    };
    EXPECT_EQ(lines_of(gui_help_summary), windowed);
    EXPECT_EQ(lines_of(console_help_summary), console);
}

// In the console table, "wa" resolves to wait. Once the window rows are appended, it resolves to
// wasm instead, and a reset restores the console behaviour.
TEST_F(CmdTable, WindowRowsChangeWhatWaMeans) {
    char line[] = "wa";
    cmd_tokenize(line);
    ASSERT_TRUE(cmd_lookup(1));
    // cmd_lookup leaves the matched row's index in command_line.values[1].lo, which is read back
    // as a command_table index.
    EXPECT_STREQ(command_table[command_line.values[1].lo]->name, "wait");

    ASSERT_TRUE(cmd_table_add_rows(window_row_ptrs, 13, gui_help_summary));
    cmd_tokenize(line);
    ASSERT_TRUE(cmd_lookup(1));
    EXPECT_STREQ(command_table[command_line.values[1].lo]->name, "wasm");

    // The reset alone must bring back both the 46-row count and the console summary pointer.
    engine_reset();
    EXPECT_EQ(command_count, 46);
    EXPECT_EQ(help_summary, console_help_summary);
}

// Requests COMMAND_TABLE_MAX rows on top of the 46 already present. The call must fail and leave
// command_count at 46, so a refused add changes nothing.
TEST_F(CmdTable, TooManyRowsAreRefused) {
    std::vector<const command_record *> many(COMMAND_TABLE_MAX, &window_rows[0]);
    EXPECT_FALSE(cmd_table_add_rows(many.data(), static_cast<int>(many.size()), nullptr));
    EXPECT_EQ(command_count, 46);
}

}  // namespace
