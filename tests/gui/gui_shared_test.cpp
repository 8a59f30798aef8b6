// Pure pieces of the windowed program: start-up arguments, the brace runs
// of the help and error lines, text-file pieces, alphabetical walks, free
// numbers.
#include "gui/gui_fe.h"
#include "gui/gui_shared.h"
#include "gui/gui_start.h"
#include "gui_fixture.h"

namespace {

// One row of the argument table: the argv given, what the fake environment returns for VLDEV and
// DIZODAV (null means unset), and the interface and command file expected back; an empty file
// means no command file was picked.
struct env_case {
    std::vector<const char *> argv;
    const char *vldev, *dizodav;
    std::string iface, file;
};

// Globals rather than captures, because gui_pick_arguments takes a plain function pointer; the
// loop below sets both before each call, so no case sees the previous case's environment.
const char *vldev_value, *dizodav_value;
// Stands in for the environment lookup: it answers for only the two names the test sets and
// returns null for any other, so nothing from the real process environment leaks into a case.
const char *fake_env(const char *name)
{
    if (!std::strcmp(name, "VLDEV")) return vldev_value;
    if (!std::strcmp(name, "DIZODAV")) return dizodav_value;
    return nullptr;
}

// The table traces the precedence: with no argument and no variable the interface is "100"; VLDEV
// wins over DIZODAV ("E:host" beside "x" gives "E:host"); DIZODAV alone is used ("D:1"); "-d E:1"
// beats VLDEV ("V" is ignored); a lone argument is the command file, as is the fourth after "-d
// E:1".
TEST(GuiArguments, InterfaceAndCommandFileFromTheCommandLineAndEnvironment)
{
    const env_case cases[] = {
        {{"kmrgui"}, nullptr, nullptr, "100", ""},
        {{"kmrgui"}, "E:host", "x", "E:host", ""},
        {{"kmrgui"}, nullptr, "D:1", "D:1", ""},
        {{"kmrgui", "go.cmd"}, nullptr, nullptr, "100", "go.cmd"},
        {{"kmrgui", "-d", "E:1"}, "V", nullptr, "E:1", ""},
        {{"kmrgui", "-d", "E:1", "run"}, nullptr, nullptr, "E:1", "run"},
        // argc 5: neither extra argument is a command file.
        {{"kmrgui", "-d", "E:1", "a", "b"}, nullptr, nullptr, "E:1", ""},
        // argc 3 without "-d": no command file, interface from elsewhere.
        {{"kmrgui", "a", "b"}, "V", nullptr, "V", ""},
        // "-D" is not the option; alone it is the command file.
        {{"kmrgui", "-D"}, nullptr, nullptr, "100", "-D"},
        {{"kmrgui", "-D", "E:1"}, nullptr, nullptr, "100", ""},
    };
    // Each case runs the same function with fresh environment values, so the rows are independent
    // of their order.
    for (const env_case &c : cases) {
        vldev_value = c.vldev;
        dizodav_value = c.dizodav;
        // argc is taken from the vector's size and argv from its data, so each row's argument list
        // is exactly what the function sees.
        gui_arguments a = gui_pick_arguments(int(c.argv.size()), c.argv.data(), fake_env);
        // The failure message carries argc as a hint to which case failed, since the table has no
        // other tag for a row.
        EXPECT_EQ(a.iface, c.iface) << c.argv.size();
        EXPECT_EQ(a.file, c.file) << c.argv.size();
    }
}

// The title is argv[0] with its directory and its ".bin" suffix dropped; a space in the directory
// does not matter; argc 0 with a null argv, and an empty argv[0], both fall back to "kmrgui".
TEST(GuiArguments, TaskTitleIsTheBaseNameAndNoArgumentZeroGetsADefault)
{
    const char *a[] = {"/opt/My Tools/kmrgui.bin"};
    EXPECT_EQ(gui_task_title(1, a), "kmrgui");
    const char *b[] = {"dbg"};
    EXPECT_EQ(gui_task_title(1, b), "dbg");
    // Passing a null argv with argc 0 checks that the function does not read argv when there is no
    // argument zero.
    EXPECT_EQ(gui_task_title(0, nullptr), "kmrgui");
    const char *c[] = {""};
    EXPECT_EQ(gui_task_title(1, c), "kmrgui");
}

// Each case lists the runs as (text, red) pairs: text inside braces is red, the braces themselves
// vanish, "$" before a brace keeps it as a literal character ("${x$}" shows "{x}" in a plain run),
// "<b>" stays text rather than markup, and an unclosed "{" makes the rest of the line red.
TEST(GuiBraceRuns, OnlyTheBracedTextIsRed)
{
    using runs = std::vector<std::pair<std::string, bool>>;
    struct {
        const char *text;
        runs expect;
    } cases[] = {
        {"plain", {{"plain", false}}},
        {"{G}O [addr]", {{"G", true}, {"O [addr]", false}}},
        {"a {b} c", {{"a ", false}, {"b", true}, {" c", false}}},
        {"cost ${x$} <b>", {{"cost {x} <b>", false}}},
        {"{open", {{"open", true}}},
    };
    // Comparing whole vectors also checks that adjacent plain text is merged into one run and that
    // no empty runs appear.
    for (auto &c : cases) EXPECT_EQ(gui_brace_runs(c.text), c.expect) << c.text;
}

// Concatenates the pieces so a test can check the cutting neither loses nor duplicates bytes.
std::string join(const std::vector<std::string> &v)
{
    std::string s;
    for (auto &p : v) s += p;
    return s;
}

// The input is 100 lines of 99 letters and a newline, 10000 bytes, so every line end falls on a
// multiple of 100.
TEST(GuiTextPieces, CutAfterTheLastLineEndAndCarryTheRest)
{
    // Lines of 100 bytes: the first piece ends at the last whole line.
    std::string data;
    for (int i = 0; i < 100; i++) data += std::string(99, char('a' + i % 26)) + "\n";
    auto pieces = gui_text_pieces(data);
    ASSERT_EQ(pieces.size(), 2u);
    // 7600 bytes is 76 whole lines: the cut falls at the last line end that fits, not at the size
    // limit itself.
    EXPECT_EQ(pieces[0].size(), 7600u);
    EXPECT_EQ(join(pieces), data);
    // The bound allows one byte over TEXT_PIECE_MAX, the room a broken long line or a kept CR LF
    // needs.
    for (auto &p : pieces) EXPECT_LE(p.size(), size_t(TEXT_PIECE_MAX) + 1);
}

TEST(GuiTextPieces, LongLinesBreakEveryPieceAndCrLfStaysWhole)
{
    // A line longer than TEXT_PIECE_MAX is broken after exactly TEXT_PIECE_MAX bytes and that
    // piece gets a newline added; the remaining 100 bytes keep the line's own newline. So the
    // pieces of a long line do not join back to the input.
    std::string line(TEXT_PIECE_MAX + 100, 'x');
    auto pieces = gui_text_pieces(line + "\n");
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0], std::string(TEXT_PIECE_MAX, 'x') + "\n");
    EXPECT_EQ(pieces[1], std::string(100, 'x') + "\n");

    // A CR LF whose CR is the last byte of a piece.
    std::string crlf = std::string(TEXT_PIECE_MAX - 1, 'y') + "\r\n" + "tail";
    auto split = gui_text_pieces(crlf);
    ASSERT_EQ(split.size(), 2u);
    EXPECT_EQ(split[0].substr(split[0].size() - 2), "\r\n");
    // Nothing of the line end is left for the next piece; it starts with the following text.
    EXPECT_EQ(split[1], "tail");

    // An unterminated last line is carried as it is: no newline is added, so the join is
    // byte-exact.
    auto last = gui_text_pieces("one\ntwo");
    EXPECT_EQ(join(last), "one\ntwo");
    // Empty input gives no pieces at all, not one empty piece.
    EXPECT_TRUE(gui_text_pieces("").empty());
}

// The names are out of order on purpose: gui_next_name(names, i) returns the index of the name
// that follows names[i] alphabetically, starting from -1 and ending with -1, so the walk visits
// "a0", "a1", ... "sr" without sorting the table.
TEST(GuiNames, AlphabeticalWalkOverAnUnsortedTable)
{
    std::vector<std::string> names = {"sr", "a1", "omr", "a0", "b", "la", "lc"};
    std::vector<std::string> walk;
    // The walk starts at -1, meaning before the first name, and stops on the first negative index
    // returned.
    for (int i = gui_next_name(names, -1); i >= 0; i = gui_next_name(names, i)) walk.push_back(names[i]);
    EXPECT_EQ(walk, (std::vector<std::string>{"a0", "a1", "b", "la", "lc", "omr", "sr"}));
    // An empty table ends the walk at once.
    EXPECT_EQ(gui_next_name({}, -1), -1);
}

// The result is the smallest positive number not in the list: {1,2,4} gives 3, {2,3} gives 1
// because 1 is free, {} gives 1, and a full run {1,2,3} gives the next, 4.
TEST(GuiNames, NextFreeNumberIsTheFirstGap)
{
    EXPECT_EQ(gui_next_free_number({1, 2, 4}), 3);
    EXPECT_EQ(gui_next_free_number({2, 3}), 1);
    EXPECT_EQ(gui_next_free_number({}), 1);
    EXPECT_EQ(gui_next_free_number({1, 2, 3}), 4);
}

}  // namespace

// ---------- the forms ----------
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMdiArea>
#include <QCheckBox>
#include <QGroupBox>
#include <QListView>
#include <QRadioButton>
#include <QSpinBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextEdit>
#include <QToolBar>

#include "gui/dlg.h"
#include "gui/dlg_core.h"
#include "gui/gui_menu.h"
#include "gui/kit/kit_cell.h"
#include "gui/kit/kit_form.h"
#include "gui/kit/kit_items.h"

namespace {

// True only when w is a T or a subclass of it; qobject_cast returns null for a null widget, so an
// item the form lacks counts as the wrong kind instead of crashing. Used as the kind check in the
// table below.
template <class T> bool is(QWidget *w) { return qobject_cast<T *>(w) != nullptr; }

// Each form is loaded by name and every item the program looks up is checked for its widget class;
// a path with a slash names an item through the group boxes that hold it, as in "Option/Type".
TEST(GuiForms, EveryFormLoadsWithTheItemsTheCodeFinds)
{
    // An item's lookup path and the check its widget must pass.
    struct item {
        const char *path;
        bool (*kind)(QWidget *);
    };
    // A form name as given to kit::Form::load, with the items expected on it.
    struct form {
        const char *name;
        std::vector<item> items;
    } forms[] = {
        {"Main", {{"Main_View", is<QMdiArea>}, {"Win_Palette", is<QToolBar>}, {"StatusBar", is<QStatusBar>}}},
        {"Session", {{"Session_Text", is<kit::Canvas>}, {"Session_Scroll", is<QScrollBar>}}},
        {"Command", {{"Command_Line", is<QLineEdit>}, {"Command_Prompt", is<QLabel>}, {"Error_Line", is<QTextEdit>},
                     {"Help_Line", is<QTextEdit>}, {"Command_History", is<kit::CellTable>}}},
        {"About", {{"About_Version", is<QLabel>}, {"Close", is<QPushButton>}}},
        {"AppPrefs", {{"Save_Pos", is<QCheckBox>}, {"Windows_List", is<QListWidget>}, {"Font", is<QPushButton>}}},
        {"Interact_Input", {{"Prompt", is<QLabel>}, {"Input", is<QLineEdit>}, {"Ok", is<QPushButton>}}},
        {"Assembly", {{"Asm_List", is<kit::CellTable>}}},
        {"Breakpoints", {{"Breakpoint_List", is<QTableWidget>}}},
        {"Calls", {{"Calls_List", is<QTableWidget>}}},
        {"Input", {{"Input_List", is<QTableWidget>}}},
        {"List", {{"List_Text", is<QPlainTextEdit>}}},
        {"Memory", {{"Memory_List", is<kit::CellTable>}}},
        {"Output", {{"Output_List", is<QTableWidget>}}},
        {"Register", {{"Register_List", is<kit::CellTable>}}},
        {"Source", {{"Source_Text", is<kit::Canvas>}, {"Source_Scroll", is<QScrollBar>}}},
        {"Stack", {{"Stack_List", is<kit::CellTable>}, {"Ruler", is<QWidget>}}},
        {"Watch", {{"Watch_List", is<kit::CellTable>}, {"Ruler", is<QWidget>}}},
        // The command dialogs: every item the dialogs find by name.
        {"Set_Device",
         {{"Dev_List", is<QListWidget>}}},
        {"Device_JTAG",
         {{"Option", is<QGroupBox>}, {"Option/Type", is<QRadioButton>}, {"Option/On", is<QRadioButton>},
          {"Option/Off", is<QRadioButton>}, {"Option/Remove", is<QRadioButton>}, {"Dev_Type", is<QGroupBox>},
          {"Dev_Type/Device_Type", is<QListWidget>}, {"Dev_Type/VL", is<QListWidget>},
          {"Dev_Type/TMS", is<QListWidget>}, {"Dev_Type/Chain_Pos", is<QListWidget>},
          {"Device", is<QGroupBox>}, {"Device/Devices", is<QListView>}}},
        {"Go_KMR",
         {{"Device", is<QGroupBox>}, {"Device/Devices", is<QListView>}, {"From", is<QGroupBox>},
          {"From/Go_From", is<QGroupBox>}, {"From/Go_From/Reset", is<QRadioButton>},
          {"From/Go_From/Location", is<QRadioButton>}, {"From/Address_Lab", is<QLabel>},
          {"From/Address", is<QLineEdit>}, {"Go_Break", is<QCheckBox>}, {"To", is<QGroupBox>},
          {"To/Break_Num", is<QListWidget>}, {"To/Count", is<QSpinBox>}}},
        {"Step_KMR",
         {{"Device", is<QGroupBox>}, {"Device/Devices", is<QListView>}, {"Count", is<QSpinBox>},
          {"Increment", is<QGroupBox>}, {"Increment/Lines", is<QRadioButton>},
          {"Increment/Instructions", is<QRadioButton>}}},
        {"Trace_KMR",
         {{"Device", is<QGroupBox>}, {"Device/Devices", is<QListView>}, {"Count", is<QSpinBox>},
          {"Increment", is<QGroupBox>}, {"Increment/Lines", is<QRadioButton>},
          {"Increment/Instructions", is<QRadioButton>}}},
        {"Next_KMR",
         {{"Device", is<QGroupBox>}, {"Device/Devices", is<QListView>}, {"Count", is<QSpinBox>},
          {"Increment", is<QGroupBox>}, {"Increment/Lines", is<QRadioButton>},
          {"Increment/Instructions", is<QRadioButton>}}},
        {"Finish_KMR",
         {{"Device", is<QGroupBox>}, {"Device/Devices", is<QListView>}}},
        {"Until_KMR",
         {{"Device", is<QGroupBox>}, {"Device/Devices", is<QListView>}, {"Address", is<QLineEdit>}}},
        {"Up",
         {{"Count", is<QSpinBox>}}},
        {"Down",
         {{"Count", is<QSpinBox>}}},
        {"Wait",
         {{"Forever", is<QCheckBox>}, {"Count", is<QSpinBox>}}},
        {"Set_SW_Break",
         {{"Number", is<QSpinBox>}, {"Count", is<QSpinBox>}, {"Eof", is<QCheckBox>}, {"Type", is<QGroupBox>},
          {"Type/Bp_Type", is<QListWidget>}, {"Addr", is<QGroupBox>}, {"Addr/Addr", is<QLineEdit>},
          {"File", is<QGroupBox>}, {"File/File", is<QListWidget>}, {"Expr", is<QGroupBox>},
          {"Expr/Expression", is<QLineEdit>}, {"Action", is<QGroupBox>}, {"Action/Halt", is<QRadioButton>},
          {"Action/Note", is<QRadioButton>}, {"Action/Show", is<QRadioButton>},
          {"Action/Command", is<QRadioButton>}, {"Action/Inc1", is<QRadioButton>},
          {"Action/Inc2", is<QRadioButton>}, {"Action/Inc3", is<QRadioButton>},
          {"Action/Inc4", is<QRadioButton>}, {"Cmd", is<QGroupBox>}, {"Cmd/Command_Text", is<QLineEdit>}}},
        {"Clear_Break",
         {{"Number", is<QListView>}}},
        {"Enable_Break",
         {{"Number", is<QListView>}}},
        {"Disable_Break",
         {{"Number", is<QListView>}}},
        {"Set_HW_Break_784",
         {{"Number", is<QSpinBox>}, {"Count", is<QSpinBox>}, {"Type", is<QGroupBox>},
          {"Type/Bp_Type", is<QListWidget>}, {"Type/Bp_Space", is<QListWidget>},
          {"First_Condition", is<QGroupBox>}, {"First_Condition/Access", is<QGroupBox>},
          {"First_Condition/Access/Read", is<QRadioButton>},
          {"First_Condition/Access/Write", is<QRadioButton>},
          {"First_Condition/Access/Read_Write", is<QRadioButton>},
          {"First_Condition/Qualifier", is<QGroupBox>},
          {"First_Condition/Qualifier/Equal", is<QRadioButton>},
          {"First_Condition/Qualifier/Not_Equal", is<QRadioButton>},
          {"First_Condition/Qualifier/Greater", is<QRadioButton>},
          {"First_Condition/Qualifier/Less", is<QRadioButton>}, {"First_Condition/Addr", is<QLineEdit>},
          {"Option", is<QGroupBox>}, {"Option/And", is<QRadioButton>}, {"Option/Or", is<QRadioButton>},
          {"Option/Then", is<QRadioButton>}, {"Option/Only", is<QRadioButton>},
          {"Second_Condition", is<QGroupBox>}, {"Second_Condition/Access", is<QGroupBox>},
          {"Second_Condition/Access/Read", is<QRadioButton>},
          {"Second_Condition/Access/Write", is<QRadioButton>},
          {"Second_Condition/Access/Read_Write", is<QRadioButton>},
          {"Second_Condition/Qualifier", is<QGroupBox>},
          {"Second_Condition/Qualifier/Equal", is<QRadioButton>},
          {"Second_Condition/Qualifier/Not_Equal", is<QRadioButton>},
          {"Second_Condition/Qualifier/Greater", is<QRadioButton>},
          {"Second_Condition/Qualifier/Less", is<QRadioButton>}, {"Second_Condition/Addr", is<QLineEdit>},
          {"Expr", is<QGroupBox>}, {"Expr/Expression", is<QLineEdit>}, {"Action", is<QGroupBox>},
          {"Action/Halt", is<QRadioButton>}, {"Action/Note", is<QRadioButton>},
          {"Action/Show", is<QRadioButton>}, {"Action/Command", is<QRadioButton>},
          {"Action/Inc1", is<QRadioButton>}, {"Action/Inc2", is<QRadioButton>},
          {"Action/Inc3", is<QRadioButton>}, {"Action/Inc4", is<QRadioButton>}, {"Cmd", is<QGroupBox>},
          {"Cmd/Command_Text", is<QLineEdit>}}},
        {"Set_Radix",
         {{"Radix", is<QGroupBox>}, {"Radix/Decimal", is<QRadioButton>},
          {"Radix/Hexadecimal", is<QRadioButton>}, {"Radix/Fractional", is<QRadioButton>},
          {"Radix/Floating_Point", is<QRadioButton>}, {"Radix/Unsigned", is<QRadioButton>},
          {"Memory", is<QGroupBox>}, {"Memory/Memory_Map", is<QListWidget>},
          {"Memory/Start_Addr", is<QLineEdit>}, {"Memory/End_Addr", is<QLineEdit>}, {"Regs", is<QGroupBox>},
          {"Regs/Registers", is<QListView>}}},
        {"Set_Def_Radix",
         {{"Radix", is<QGroupBox>}, {"Radix/Decimal", is<QRadioButton>},
          {"Radix/Hexadecimal", is<QRadioButton>}, {"Radix/Unsigned", is<QRadioButton>},
          {"Radix/Binary", is<QRadioButton>}}},
        {"Copy_Mem",
         {{"From", is<QGroupBox>}, {"From/From_Memory_Space", is<QListWidget>},
          {"From/From_Start_Address", is<QLineEdit>}, {"From/From_End_Address", is<QLineEdit>},
          {"To", is<QGroupBox>}, {"To/To_Memory_Space", is<QListWidget>},
          {"To/To_Start_Address", is<QLineEdit>}}},
        {"Change_Mem",
         {{"Memory_Space", is<QListWidget>}, {"Start_Address", is<QLineEdit>},
          {"End_Address", is<QLineEdit>}, {"Value", is<QLineEdit>}}},
        {"Change_Reg",
         {{"Value_Text", is<QLineEdit>}, {"Regs", is<QGroupBox>}, {"Regs/Registers", is<QListView>}}},
        {"Type",
         {{"Expression", is<QLineEdit>}}},
        {"Add_Watch",
         {{"Expression", is<QLineEdit>}, {"Radix", is<QGroupBox>}, {"Radix/Decimal", is<QRadioButton>},
          {"Radix/Fractional", is<QRadioButton>}, {"Radix/Floating_Point", is<QRadioButton>},
          {"Radix/Hexadecimal", is<QRadioButton>}, {"Radix/Unsigned", is<QRadioButton>},
          {"Radix/Default", is<QRadioButton>}}},
        {"Watch_Off",
         {{"Number", is<QListView>}}},
        {"Where",
         {{"Count", is<QSpinBox>}, {"Frames", is<QGroupBox>}, {"Frames/Innermost", is<QRadioButton>},
          {"Frames/Outermost", is<QRadioButton>}}},
        {"Evaluate",
         {{"Expression", is<QLineEdit>}, {"Radix", is<QGroupBox>}, {"Radix/Binary", is<QRadioButton>},
          {"Radix/Decimal", is<QRadioButton>}, {"Radix/Fractional", is<QRadioButton>},
          {"Radix/Floating_Point", is<QRadioButton>}, {"Radix/Hexadecimal", is<QRadioButton>},
          {"Radix/Unsigned", is<QRadioButton>}, {"Radix/Default", is<QRadioButton>}}},
        {"List_File",
         {{"List", is<QGroupBox>}, {"List/Current", is<QRadioButton>}, {"List/Next", is<QRadioButton>},
          {"List/Previous", is<QRadioButton>}, {"List/Addr", is<QRadioButton>}, {"Address", is<QGroupBox>},
          {"Address/Address", is<QLineEdit>}}},
        {"Disassemble",
         {{"Memory_Space", is<QListWidget>}, {"Start_Address", is<QLineEdit>},
          {"End_Address", is<QLineEdit>}}},
        {"Disp_Reg",
         {{"Display", is<QGroupBox>}, {"Display/On", is<QRadioButton>}, {"Display/Off", is<QRadioButton>},
          {"Display/Read", is<QRadioButton>}, {"Display/Write", is<QRadioButton>},
          {"Display/Read_Write", is<QRadioButton>}, {"Display/Unchanged", is<QRadioButton>},
          {"Regs", is<QGroupBox>}, {"Regs/Registers", is<QListView>}}},
        {"Disp_Mem",
         {{"Display", is<QGroupBox>}, {"Display/On", is<QRadioButton>}, {"Display/Off", is<QRadioButton>},
          {"Display/Read", is<QRadioButton>}, {"Display/Write", is<QRadioButton>},
          {"Display/Read_Write", is<QRadioButton>}, {"Display/Unchanged", is<QRadioButton>},
          {"Memory_Space", is<QListWidget>}, {"Start_Address", is<QLineEdit>},
          {"End_Address", is<QLineEdit>}}},
        {"Watch_Win",
         {{"Win_Num", is<QSpinBox>}, {"Expression", is<QLineEdit>}, {"Radix", is<QGroupBox>},
          {"Radix/Decimal", is<QRadioButton>}, {"Radix/Fractional", is<QRadioButton>},
          {"Radix/Floating_Point", is<QRadioButton>}, {"Radix/Hexadecimal", is<QRadioButton>},
          {"Radix/Unsigned", is<QRadioButton>}, {"Radix/Default", is<QRadioButton>}}},
        {"Memory_Win",
         {{"Memory_Map", is<QListWidget>}}},
        {"Register_Win",
         {{"Peripheral", is<QListWidget>}}},
        {"Log_Close",
         {{"File_Type", is<QGroupBox>}, {"File_Type/Commands", is<QCheckBox>},
          {"File_Type/Session", is<QCheckBox>}, {"File_Type/Profile", is<QCheckBox>},
          {"File_Type/Source", is<QCheckBox>}}},
        {"Redir_Off",
         {{"Streams", is<QGroupBox>}, {"Streams/Std_In", is<QCheckBox>}, {"Streams/Std_Out", is<QCheckBox>},
          {"Streams/Std_Err", is<QCheckBox>}}},
        {"Redir_Stream",
         {{"Stream", is<QGroupBox>}, {"Stream/Stdin", is<QRadioButton>}, {"Stream/Stdout", is<QRadioButton>},
          {"Stream/Stderr", is<QRadioButton>}, {"File_Name", is<QGroupBox>},
          {"File_Name/File_Name", is<QLineEdit>}, {"File_Name/Select_File", is<QPushButton>}}},
        {"Output_Open_KMR",
         {{"Number", is<QSpinBox>}, {"Addr", is<QGroupBox>}, {"Addr/Address", is<QLineEdit>},
          {"Radix", is<QGroupBox>}, {"Radix/Decimal", is<QRadioButton>},
          {"Radix/Fractional", is<QRadioButton>}, {"Radix/Floating_Point", is<QRadioButton>},
          {"Radix/Hexadecimal", is<QRadioButton>}, {"Radix/Unsigned", is<QRadioButton>},
          {"Radix/Signed", is<QRadioButton>}, {"To", is<QGroupBox>}, {"To/File", is<QRadioButton>},
          {"To/Term", is<QRadioButton>}, {"File_Name", is<QGroupBox>},
          {"File_Name/File_Name", is<QLineEdit>}, {"File_Name/Select_File", is<QPushButton>}}},
        {"Input_Open_KMR",
         {{"Number", is<QSpinBox>}, {"Address", is<QGroupBox>}, {"Address/Address", is<QLineEdit>},
          {"Radix", is<QGroupBox>}, {"Radix/Decimal", is<QRadioButton>},
          {"Radix/Fractional", is<QRadioButton>}, {"Radix/Floating_Point", is<QRadioButton>},
          {"Radix/Hexadecimal", is<QRadioButton>}, {"Radix/Unsigned", is<QRadioButton>},
          {"From", is<QGroupBox>}, {"From/File", is<QRadioButton>}, {"From/Term", is<QRadioButton>},
          {"File_Name", is<QGroupBox>}, {"File_Name/File_Name", is<QLineEdit>},
          {"File_Name/Select_File", is<QPushButton>}}},
        {"Output_Close",
         {{"Number", is<QListView>}}},
        {"Input_Close",
         {{"Number", is<QListView>}}},
        {"Save_Mem",
         {{"Memory_Map", is<QListWidget>}, {"Start_Address", is<QLineEdit>}, {"End_Address", is<QLineEdit>},
          {"File_Name", is<QLineEdit>}, {"File", is<QPushButton>}}},
        {"Load_COFF",
         {{"Load", is<QGroupBox>}, {"Load/Memory", is<QRadioButton>}, {"Load/Symbols", is<QRadioButton>},
          {"Load/Both", is<QRadioButton>}, {"File_Name", is<QGroupBox>},
          {"File_Name/File_Name", is<QLineEdit>}, {"File_Name/Select_File", is<QPushButton>}}},
    };
    // Every form, including Main, is loaded in the Dialog role here; ASSERT_NE ends the test at
    // the first form that does not load.
    for (auto &f : forms) {
        kit::Form *form = kit::Form::load(f.name, kit::Form::Role::Dialog);
        ASSERT_NE(form, nullptr) << f.name;
        // form->item returns null for a missing path, which the kind check turns into a failure
        // naming the form and the path.
        for (auto &i : f.items) EXPECT_TRUE(i.kind(form->item(i.path))) << f.name << " " << i.path;
        // Forms that dlg_find knows as command dialogs must also carry the three buttons, Ok,
        // Apply and Cancel, besides the items listed.
        if (dlg_find(f.name)) {
            for (const char *b : {"Ok", "Apply", "Cancel"}) EXPECT_TRUE(is<QPushButton>(form->item(b))) << f.name << b;
        }
        // The loaded form is deleted here, after its checks, before the next one is loaded.
        delete form;
    }
    // An unknown name must give null, the case the loop's ASSERT_NE guards against.
    EXPECT_EQ(kit::Form::load("NoSuchForm", kit::Form::Role::Dialog), nullptr);
    // Every dialog the menus open has its form in the table above.
    for (const std::string &d : dlg_resources()) {
        bool listed = false;
        // A linear search by name; once listed is true, the || skips the remaining comparisons.
        for (auto &f : forms) listed = listed || d == f.name;
        EXPECT_TRUE(listed) << d;
    }
}

// Loads Main in its own role and checks, for each selector index, that its named entry exists in
// the main window and that the name maps back to the same index.
TEST(GuiForms, EveryMenuSelectorHasItsEntry)
{
    kit::Form *form = kit::Form::load("Main", kit::Form::Role::Main);
    ASSERT_NE(form, nullptr);
    auto *main = qobject_cast<QMainWindow *>(form->widget());
    // MENU_SELECTOR_COUNT bounds the indices; an index whose name is empty has no entry and is
    // skipped.
    for (int s = 0; s < MENU_SELECTOR_COUNT; s++) {
        std::string name = gui_menu_selector_name(s);
        if (name.empty()) continue;
        EXPECT_NE(kit::entryNamed(main, name), nullptr) << s << " " << name;
        // The round trip name to index catches two selectors sharing a name, since the lookup
        // could then return only one of them.
        EXPECT_EQ(gui_menu_selector(name), s);
    }
    // Menus and submenus the code finds by name must exist on the main window as well as the
    // entries.
    for (const char *menu : {"FileMenu", "DisplayMenu", "ExecuteMenu", "WinMenu", "M_File_Log", "M_File_Input",
                             "M_Exec_Break", "M_Exec_Reset"})
        EXPECT_NE(kit::menuNamed(main, menu), nullptr) << menu;
    // The form is deleted only after all the lookups on its main window are done.
    delete form;
}

}  // namespace
