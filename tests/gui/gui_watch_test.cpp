// The watch windows on the simulated board: the values they show after a
// stop for every kind of watched item, numbered windows and "wwatch" rules,
// the lines their cells and double clicks compose (the command history is
// the oracle), C watches in and out of scope spread over rows, and a window
// closed by a line typed into its own row.
#include <QLineEdit>
#include <QTest>
#include <array>
#include <filesystem>
#include <functional>

#include "engine/session/input_line.h"
#include "fixtures/cdb_fixture.h"
#include "fixtures/cdb_frames_fixture.h"
#include "fixtures/cld_gen.h"
#include "gui/gui_fe.h"
#include "gui/gui_windows.h"
#include "gui/kit/kit_cell.h"
#include "gui/kit/kit_form.h"
#include "gui/kit/kit_items.h"
#include "gui/win_hooks.h"
#include "gui/win_record.h"
#include "gui/win_watch.h"
#include "gui_fixture.h"
#include "target/device.h"
#include "target/reg_access.h"

namespace {

using GuiWatch = GuiBoard;
using row_texts = std::array<std::string, 4>;

std::string newest_line() { return command_history[0]; }

kit::CellTable *watch_list(int number, int device = 0)
{
    window_record *rec = window_find(WIN_WATCH, device, number);
    return rec ? qobject_cast<kit::CellTable *>(rec->main_item) : nullptr;
}

std::vector<row_texts> rows_of(kit::CellTable *t)
{
    std::vector<row_texts> out;
    for (int r = 0; t && r < t->rowCount(); r++) {
        row_texts row;
        for (int c = 0; c < 4; c++) row[size_t(c)] = t->cell(r, c).toStdString();
        out.push_back(row);
    }
    return out;
}

const row_texts empty_row = {"", "", "", ""};

// Types text into a cell and presses Return; false when the cell does not
// take an edit.
bool type_into(kit::CellTable *t, int row, int column, const std::string &text)
{
    t->endEdit();  // as the click's press does
    t->beginCellEdit(row, column);
    if (!t->editing()) return false;
    t->editor()->setText(QString::fromStdString(text));
    QTest::keyClick(t->editor(), Qt::Key_Return);
    gui_pump();
    return true;
}

uint32_t reg(const char *name)
{
    int g, p;
    uint32_t w[3] = {};
    EXPECT_TRUE(reg_find(0, name, &g, &p)) << name;
    EXPECT_TRUE(reg_read(0, g, p, w)) << name;
    return w[0];
}

bool stopped() { return !device_states[0]->running; }

// ---------------------------------------------------------------- values
TEST_F(GuiWatch, ValuesOfEveryKindFollowTheStops)
{
    ASSERT_TRUE(run("change r0 $12"));
    ASSERT_TRUE(run("change r2 5"));
    ASSERT_TRUE(run("change x:$10 $7"));
    ASSERT_TRUE(run("asm p:$40 move #$55,r0"));
    ASSERT_TRUE(run("asm p:$41 move #$3,r2"));
    ASSERT_TRUE(run("change pc $40"));
    struct {
        const char *line;
        row_texts before;  // the row after the line
        row_texts after;   // after two steps
    } cases[] = {
        {"wwatch r0", {"#1", " ", "r0", "$000012"}, {"#1", " ", "r0", "$000055"}},
        {"wwatch d x:$10", {"#2", "d", "x:$10", "00007"}, {"#2", "d", "x:$10", "00007"}},
        {"wwatch r2+3", {"#3", " ", "r2+3", "$000008"}, {"#3", " ", "r2+3", "$000006"}},
        {"wwatch b r0", {"#4", "b", "r0", "%000000000000000000010010"}, {"#4", "b", "r0", "%000000000000000001010101"}},
        {"wwatch d r2", {"#5", "d", "r2", "000005"}, {"#5", "d", "r2", "000003"}},
        // A floating constant as an accumulator's three words.
        {"wwatch 0.5", {"#6", " ", "0.5", "$00400000000000"}, {"#6", " ", "0.5", "$00400000000000"}},
    };
    for (auto &c : cases) ASSERT_TRUE(run(c.line)) << c.line;
    // One window took them all.
    EXPECT_EQ(window_find(WIN_WATCH, 0, 2), nullptr);
    window_record *rec = window_find(WIN_WATCH, 0, 1);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->dialog->title(), "Dv00 Watch Win1");
    kit::CellTable *t = watch_list(1);
    std::vector<row_texts> rows = rows_of(t);
    ASSERT_EQ(rows.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); i++) EXPECT_EQ(rows[i], cases[i].before) << cases[i].line;
    EXPECT_EQ(rows.back(), empty_row);

    for (int i = 0; i < 2; i++) {
        ASSERT_TRUE(run("step"));
        ASSERT_TRUE(gui_pump_until(stopped));
        gui_pump();
    }
    rows = rows_of(t);
    ASSERT_EQ(rows.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); i++) EXPECT_EQ(rows[i], cases[i].after) << cases[i].line;
    EXPECT_EQ(rows.back(), empty_row);
    EXPECT_TRUE(notices.empty());
    EXPECT_TRUE(kit::test::grab(rec->dialog->widget(), gui_shot_path("window_watch")));
}

TEST_F(GuiWatch, ValuesWaitWhileTheDeviceRuns)
{
    ASSERT_TRUE(run("change r0 $12"));
    ASSERT_TRUE(run("wwatch r0"));
    kit::CellTable *t = watch_list(1);
    ASSERT_EQ(rows_of(t)[0][3], "$000012");
    device_states[0]->running = 1;
    ASSERT_TRUE(run("wwatch r1"));
    // The list shows the new row; values are read at the next stop.
    std::vector<row_texts> rows = rows_of(t);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1], (row_texts{"#2", " ", "r1", ""}));
    device_states[0]->running = 0;
    gui_update_windows(0, 0);
    EXPECT_EQ(rows_of(t)[0][3], "$000012");
    EXPECT_EQ(rows_of(t)[1][3], "$000000");
}

// A window writes only the cells whose text changed: whatever moved the
// rows (a watch removed or put in before the others, a value changed behind
// the window, the cells emptied by the list itself as a lost link does), each
// row still shows its watch and the value the target holds now.
TEST_F(GuiWatch, EveryRowShowsItsWatchAndValueWhateverMovedTheRows)
{
    for (const char *line : {"change r0 $10", "change r1 $11", "change r2 $12", "change r3 $13", "wwatch r0",
                             "wwatch r1", "wwatch r2"})
        ASSERT_TRUE(run(line)) << line;
    kit::CellTable *t = watch_list(1);
    ASSERT_NE(t, nullptr);
    auto want = [](std::vector<std::pair<int, const char *>> watches) {
        std::vector<row_texts> rows;
        for (auto &[number, name] : watches) {
            char value[16];
            std::snprintf(value, sizeof value, "$%06x", reg(name));
            rows.push_back({"#" + std::to_string(number), " ", name, value});
        }
        rows.push_back(empty_row);
        return rows;
    };
    const struct {
        const char *what;
        std::function<void()> act;
        std::vector<std::pair<int, const char *>> watches;
    } steps[] = {
        {"the first watch removed", [&] { ASSERT_TRUE(run("wwatch #1 off")); }, {{2, "r1"}, {3, "r2"}}},
        {"a register changed", [&] { ASSERT_TRUE(run("change r1 $21")); }, {{2, "r1"}, {3, "r2"}}},
        {"a watch put in before the others", [&] { ASSERT_TRUE(run("wwatch #1 r3")); },
         {{1, "r3"}, {2, "r1"}, {3, "r2"}}},
        {"a register changed behind the window",
         [&] {
             int g, p;
             uint32_t w[3] = {0x31, 0, 0};
             ASSERT_TRUE(reg_find(0, "r3", &g, &p));
             ASSERT_TRUE(reg_write(0, g, p, w));
             gui_update_windows(0, 0);
         },
         {{1, "r3"}, {2, "r1"}, {3, "r2"}}},
        {"the cells emptied by the list",
         [&] {
             t->clearContents();
             gui_update_windows(0, 0);
         },
         {{1, "r3"}, {2, "r1"}, {3, "r2"}}},
        {"the middle watch removed", [&] { ASSERT_TRUE(run("wwatch #2 off")); }, {{1, "r3"}, {3, "r2"}}},
        {"a register changed", [&] { ASSERT_TRUE(run("change r2 $22")); }, {{1, "r3"}, {3, "r2"}}},
    };
    EXPECT_EQ(rows_of(t), want({{1, "r0"}, {2, "r1"}, {3, "r2"}}));
    for (const auto &s : steps) {
        s.act();
        gui_pump();
        EXPECT_EQ(rows_of(t), want(s.watches)) << s.what;
    }
    EXPECT_TRUE(notices.empty());
}

// ---------------------------------------------------------------- numbering
TEST_F(GuiWatch, NumberedWindowsAndWatchNumbers)
{
    auto texts = [](int window) {
        std::vector<std::string> out;
        for (const row_texts &r : rows_of(watch_list(window)))
            if (!r[0].empty()) out.push_back(r[0] + " " + r[2]);
        return out;
    };
    using list = std::vector<std::string>;
    struct {
        const char *line;
        list window1, window2;  // {"gone"}: the window is closed
    } steps[] = {
        {"wwatch r0", {"#1 r0"}, {"gone"}},
        {"wwatch r0", {"#1 r0", "#2 r0"}, {"gone"}},
        {"wwatch win2 r1", {"#1 r0", "#2 r0"}, {"#1 r1"}},
        {"wwatch win2", {"#1 r0", "#2 r0"}, {"#1 r1"}},
        {"wwatch #1 x:$5", {"#1 x:$5", "#2 r0"}, {"#1 r1"}},
        {"wwatch win2 #4 h r3", {"#1 x:$5", "#2 r0"}, {"#1 r1", "#4 r3"}},
        {"wwatch win2 #1 off", {"#1 x:$5", "#2 r0"}, {"#4 r3"}},
        {"wwatch #2 off", {"#1 x:$5"}, {"#4 r3"}},
        {"wwatch #9 off", {"#1 x:$5"}, {"#4 r3"}},
        {"wwatch win1 off", {"gone"}, {"#4 r3"}},
        // Without a number the device's first window takes the watch.
        {"wwatch r5", {"gone"}, {"#1 r5", "#4 r3"}},
        {"wwatch win1 r6", {"#1 r6"}, {"#1 r5", "#4 r3"}},
        {"wwatch off", {"gone"}, {"gone"}},
        {"wwatch off", {"gone"}, {"gone"}},
    };
    for (auto &s : steps) {
        ASSERT_TRUE(run(s.line)) << s.line;
        gui_pump();
        for (int w : {1, 2}) {
            const list &want = w == 1 ? s.window1 : s.window2;
            if (want == list{"gone"}) EXPECT_EQ(window_find(WIN_WATCH, 0, w), nullptr) << s.line << " win" << w;
            else EXPECT_EQ(texts(w), want) << s.line << " win" << w;
        }
    }
    EXPECT_TRUE(notices.empty());
}

class GuiWatchTwoDevices : public GuiBoard {
  protected:
    GuiWatchTwoDevices()
    {
        board_dsps = 2;
        board_devices = 2;
    }
};

TEST_F(GuiWatchTwoDevices, WindowsBelongToTheirDevice)
{
    ASSERT_TRUE(run("wwatch r0"));
    ASSERT_TRUE(run("wwatch dv1 r1"));
    EXPECT_EQ(window_find(WIN_WATCH, 1, 1)->dialog->title(), "Dv01 Watch Win1");
    EXPECT_EQ(rows_of(watch_list(1, 1))[0][2], "r1");
    EXPECT_EQ(rows_of(watch_list(1, 0))[0][2], "r0");
    ASSERT_TRUE(run("wwatch dv1 off"));
    gui_pump();
    EXPECT_EQ(window_find(WIN_WATCH, 1, 1), nullptr);
    EXPECT_NE(window_find(WIN_WATCH, 0, 1), nullptr);
}

// ---------------------------------------------------------------- editing
TEST_F(GuiWatch, CellsComposeTheLinesTheyRun)
{
    ASSERT_TRUE(run("change r2 5"));
    ASSERT_TRUE(run("wwatch"));
    kit::CellTable *t = watch_list(1);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(rows_of(t), std::vector<row_texts>{empty_row});

    // The empty last row takes an expression in column 2 only.
    for (int c : {0, 1, 3}) EXPECT_FALSE(type_into(t, 0, c, "r1")) << c;
    ASSERT_TRUE(type_into(t, 0, 2, "r1"));
    EXPECT_EQ(newest_line(), "wwatch win1  r1");
    ASSERT_TRUE(type_into(t, 1, 2, "r2+3"));
    EXPECT_EQ(newest_line(), "wwatch win1  r2+3");
    EXPECT_EQ(rows_of(t), (std::vector<row_texts>{
                              {"#1", " ", "r1", "$000000"}, {"#2", " ", "r2+3", "$000008"}, empty_row}));
    EXPECT_EQ(t->currentRow(), 2);
    EXPECT_FALSE(t->editing());

    // A value: "change" of the row's expression, then on to the next row.
    ASSERT_TRUE(type_into(t, 0, 3, "$42"));
    EXPECT_EQ(newest_line(), "change r1 $42");
    EXPECT_EQ(reg("r1"), 0x42u);
    EXPECT_EQ(t->cell(0, 3), "$000042");
    EXPECT_EQ(t->currentRow(), 1);
    EXPECT_EQ(t->currentColumn(), 3);
    // An expression's value cannot be changed; neither can the number.
    EXPECT_FALSE(type_into(t, 1, 3, "1"));
    EXPECT_FALSE(type_into(t, 0, 0, "#5"));
    // A refused value runs nothing and says why (without a command window,
    // in a notice).
    ASSERT_TRUE(type_into(t, 0, 3, "nonsense("));
    EXPECT_EQ(newest_line(), "change r1 $42");
    EXPECT_EQ(reg("r1"), 0x42u);
    EXPECT_EQ(notices.size(), 1u);
    notices.clear();

    // A new expression for a watch keeps its number.
    ASSERT_TRUE(type_into(t, 0, 2, "x:$10"));
    EXPECT_EQ(newest_line(), "wwatch win1 #1 x:$10");
    EXPECT_EQ(rows_of(t)[0][2], "x:$10");
    ASSERT_TRUE(type_into(t, 0, 2, "r1 r2"));
    EXPECT_EQ(newest_line(), "wwatch win1 #1 x:$10");
    EXPECT_EQ(notices.size(), 1u);
    notices.clear();

    // The radix column sets the radix at once, with no line run; an unknown
    // letter changes nothing.
    ASSERT_TRUE(type_into(t, 1, 1, "q"));
    EXPECT_EQ(rows_of(t)[1], (row_texts{"#2", " ", "r2+3", "$000008"}));
    ASSERT_TRUE(type_into(t, 1, 1, "d"));
    EXPECT_EQ(rows_of(t)[1], (row_texts{"#2", "d", "r2+3", "00008"}));
    ASSERT_TRUE(type_into(t, 1, 1, " "));
    EXPECT_EQ(rows_of(t)[1], (row_texts{"#2", "h", "r2+3", "$000008"}));
    EXPECT_EQ(newest_line(), "wwatch win1 #1 x:$10");
    EXPECT_TRUE(notices.empty());

    // While busy nothing edits.
    window_record *rec = window_find(WIN_WATCH, 0, 1);
    rec->set_busy(rec->dialog, 1);
    EXPECT_FALSE(type_into(t, 0, 2, "r3"));
    rec->set_busy(rec->dialog, 0);
    t->beginCellEdit(0, 2);
    EXPECT_TRUE(t->editing());
    // Losing the focus ends the edit without writing anything.
    t->editor()->setText("r7");
    t->editor()->clearFocus();
    rec->dialog->onActivate();
    gui_pump();
    EXPECT_FALSE(t->editing());
    EXPECT_EQ(rows_of(t)[0][2], "x:$10");
}

TEST_F(GuiWatch, EditorsTakeNoMoreThanALineHolds)
{
    ASSERT_TRUE(run("wwatch win999999 r0"));
    kit::CellTable *t = watch_list(999999);
    ASSERT_NE(t, nullptr);
    // The longest expression that can be typed still makes a whole line.
    t->beginCellEdit(0, 2);
    ASSERT_TRUE(t->editing());
    t->editor()->setText(QString(400, 'r'));
    EXPECT_LT(t->editor()->text().size() + int(std::strlen("wwatch win999999 #255 ")), 256);
    t->endEdit();
    t->beginCellEdit(0, 3);
    ASSERT_TRUE(t->editing());
    t->editor()->setText(QString(400, '1'));
    EXPECT_EQ(t->editor()->text().size(), 29);
}

TEST_F(GuiWatch, DoubleClicksRemoveWatches)
{
    ASSERT_TRUE(run("wwatch r0"));
    ASSERT_TRUE(run("wwatch r1"));
    kit::CellTable *t = watch_list(1);
    emit t->cellDoubleClicked(0, 0);
    gui_pump();
    EXPECT_EQ(newest_line(), "wwatch win1 #`1 off");
    EXPECT_EQ(rows_of(t), (std::vector<row_texts>{{"#2", " ", "r1", "$000000"}, empty_row}));
    // The empty last row runs nothing.
    emit t->cellDoubleClicked(1, 0);
    emit t->cellDoubleClicked(1, 2);
    gui_pump();
    EXPECT_EQ(newest_line(), "wwatch win1 #`1 off");
    emit t->cellDoubleClicked(0, 2);
    gui_pump();
    EXPECT_EQ(newest_line(), "wwatch win1 #`2 off");
    EXPECT_EQ(rows_of(t), std::vector<row_texts>{empty_row});
}

TEST_F(GuiWatch, ALineTypedIntoItsOwnRowMayCloseTheWindow)
{
    ASSERT_TRUE(run("wwatch r0"));
    ASSERT_TRUE(run("wwatch win2 r1"));
    kit::CellTable *t = watch_list(1);
    QPointer<kit::CellTable> alive(t);
    ASSERT_TRUE(type_into(t, 1, 2, "off"));
    EXPECT_EQ(newest_line(), "wwatch win1  off");
    gui_pump();
    EXPECT_EQ(window_find(WIN_WATCH, 0, 1), nullptr);
    EXPECT_TRUE(alive.isNull());
    EXPECT_NE(window_find(WIN_WATCH, 0, 2), nullptr);
    // The same from a watch's own row removes just that watch.
    kit::CellTable *t2 = watch_list(2);
    ASSERT_TRUE(type_into(t2, 0, 2, "off"));
    EXPECT_EQ(newest_line(), "wwatch win2 #1 off");
    EXPECT_EQ(rows_of(t2), std::vector<row_texts>{empty_row});
    EXPECT_TRUE(notices.empty());
}

// ---------------------------------------------------------------- C watches
class GuiWatchC : public GuiBoard {
  protected:
    cdb_frames::layout at;
    std::string dir = fixture::temp_dir("guiwatchc");

    void SetUp() override
    {
        GuiBoard::SetUp();
        if (HasFatalFailure()) return;
        std::string cld = fixture::make_cld(dir, "prog", cdb_frames::description({}, &at));
        ASSERT_FALSE(cld.empty());
        ASSERT_TRUE(run("load " + cld));
    }
    void TearDown() override
    {
        GuiBoard::TearDown();
        std::filesystem::remove_all(dir);
    }
    void run_to(const std::string &label)
    {
        char line[64];
        std::snprintf(line, sizeof line, "break al p:$%x", at[label]);
        ASSERT_TRUE(run(line));
        ASSERT_TRUE(run("go"));
        ASSERT_TRUE(gui_pump_until(stopped));
        gui_pump();
        ASSERT_TRUE(run("break off"));
        ASSERT_EQ(reg("pc"), at[label]) << label;
    }
};

TEST_F(GuiWatchC, ValuesInScopeSpreadOverRowsAndOutOfScope)
{
    run_to("f.loop");
    // f(6, 2, 3) at its loop: t = a + b.
    ASSERT_TRUE(run("wwatch {t}"));
    ASSERT_TRUE(run("wwatch {gi / (gi - 42)}"));
    ASSERT_TRUE(run("wwatch {*(struct point *)&gi}"));
    ASSERT_TRUE(run("wwatch h {c}"));
    kit::CellTable *t = watch_list(1);
    std::vector<row_texts> rows = rows_of(t);
    // A value the evaluation cannot give takes no row; a structure breaks
    // after each comma, its continuation rows blank in the first columns.
    ASSERT_EQ(rows.size(), 5u) << ::testing::PrintToString(rows);
    EXPECT_EQ(rows[0], (row_texts{"#1", " ", "{t}", "8"}));
    EXPECT_EQ(rows[1], (row_texts{"#3", " ", "{*(struct point *)&gi}", "{x=42,"}));
    EXPECT_EQ(rows[2], (row_texts{" ", " ", " ", " y=100}"}));
    EXPECT_EQ(rows[3], (row_texts{"#4", "h", "{c}", "0x3"}));
    EXPECT_EQ(rows[4], empty_row);
    // Continuation rows do not edit.
    for (int c = 0; c < 4; c++) {
        t->beginCellEdit(2, c);
        EXPECT_FALSE(t->editing()) << c;
    }
    // Nor do C values.
    t->beginCellEdit(0, 3);
    EXPECT_FALSE(t->editing());
    EXPECT_TRUE(notices.empty());
    EXPECT_TRUE(kit::test::grab(window_find(WIN_WATCH, 0, 1)->dialog->widget(), gui_shot_path("window_watch_c")));

    // Back in main, f's names are gone; the global stays.
    run_to("main.after_g");
    rows = rows_of(t);
    ASSERT_EQ(rows.size(), 5u) << ::testing::PrintToString(rows);
    EXPECT_EQ(rows[0], (row_texts{"#1", " ", "{t}", "Expression out of scope"}));
    EXPECT_EQ(rows[1][3], "{x=42,");
    EXPECT_EQ(rows[3], (row_texts{"#4", "h", "{c}", "Expression out of scope"}));
    EXPECT_TRUE(notices.empty());
}

// A window's C watch names symbols by their place in the table it was
// compiled with.  Loading another program's symbols compiles the C watches
// of every window again where each was made: a global the new program has
// shows its value at its new address, a name it lacks the evaluation error,
// and a watch of a function's locals whose place is gone is out of scope.
TEST_F(GuiWatchC, ALoadOfOtherSymbolsCompilesTheWindowsWatchesAgain)
{
    const std::string prog = dir + "/prog.cld";
    const std::string other = fixture::make_cld(dir, "other", cdb_fixture::description());
    ASSERT_FALSE(other.empty());
    run_to("f.loop");
    for (const char *line : {"wwatch {t}", "wwatch {lvl}", "wwatch {rdepth}", "wwatch win2 h {gi}"})
        ASSERT_TRUE(run(line)) << line;
    gui_pump();
    const std::string failed = "Error evaluating C expression", gone = "Expression out of scope";
    const struct {
        std::string line;
        std::vector<std::string> win1, win2;   // the value column, the empty last row left out
    } steps[] = {
        {"", {"8", "100", "200"}, {"0x2a"}},
        // The other program keeps lvl elsewhere and has no rdepth nor f.
        {"load " + other, {gone, "100", failed}, {"0x2a"}},
        {"change y:$12e $77", {gone, "119", failed}, {"0x2a"}},
        // The first program again: its globals are back; f's watch lost its
        // place with the other program's symbols.
        {"load " + prog, {gone, "100", "200"}, {"0x2a"}},
        // Symbols alone: the names are looked up in them, the memory (the
        // word changed above) stays.
        {"load d " + other, {gone, "119", failed}, {"0x2a"}},
    };
    for (const auto &s : steps) {
        if (!s.line.empty()) {
            ASSERT_TRUE(run(s.line)) << s.line;
            gui_pump();
        }
        for (int w : {1, 2}) {
            std::vector<std::string> values;
            for (const row_texts &row : rows_of(watch_list(w))) values.push_back(row[3]);
            if (!values.empty()) values.pop_back();
            EXPECT_EQ(values, w == 1 ? s.win1 : s.win2) << s.line << " win" << w;
        }
    }
    EXPECT_TRUE(notices.empty());
}

// ---------------------------------------------------------------- pieces
TEST(GuiWatchLayout, CValuesBreakAfterCommasAndAtBlanks)
{
    using rows = std::vector<std::string>;
    struct {
        const char *text;
        int width;
        rows want;
    } cases[] = {
        {"42", 80, {"42"}},
        {"", 80, {""}},
        {"{x=1, y=2}", 80, {"{x=1,", " y=2}"}},
        {"{a={b=1, c=2}, d=3}", 80, {"{a={b=1,", " c=2},", " d=3}"}},
        {",", 80, {","}},
        {"\"a,b\", 'c'", 80, {"\"a,b\",", " 'c'"}},
        {"\"a\\\",b\"", 80, {"\"a\\\",b\""}},
        {"one\ntwo", 80, {"one", "two"}},
        {"aaaa bbbb cccc", 10, {"aaaa bbbb", "cccc"}},
        {"aa    bb", 4, {"aa ", "bb"}},
        {"abcdefghijkl", 5, {"abcde", "fghij", "kl"}},
        {"x \"a b c", 8, {"x", "\"a b c"}},
    };
    for (auto &c : cases) EXPECT_EQ(win_watch_layout(c.text, c.width), c.want) << c.text << " / " << c.width;
}

TEST(GuiWatchLayout, RadixLetters)
{
    struct {
        const char *text;
        int radix;
    } cases[] = {{"b", 0}, {"d", 1}, {"f", 2}, {"h", 3}, {" ", 3}, {"u", 4},
                 {"q", -2}, {"D", -2}, {"", -2}, {"hh", -2}, {"b ", -2}};
    for (auto &c : cases) EXPECT_EQ(win_watch_radix_of(c.text), c.radix) << '"' << c.text << '"';
}

}  // namespace
