// The register, memory, assembly, breakpoints, input, output and list
// windows on the simulated board: what each shows after a stop or an edit,
// and the command lines their clicks and edits compose (the command history
// is the oracle: every line the windows run goes through it).
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <cstring>

#include "base/fe.h"
#include "engine/run/brk_list.h"
#include "engine/session/input_line.h"
#include "engine/session/sess_devices.h"
#include "engine/session/view_loc.h"
#include "gui/gui_fe.h"
#include "gui/gui_run.h"
#include "gui/gui_windows.h"
#include "gui/kit/kit_cell.h"
#include "gui/kit/kit_form.h"
#include "gui/kit/kit_items.h"
#include "gui/win_asm.h"
#include "gui/win_hooks.h"
#include "gui/win_memory.h"
#include "gui/win_record.h"
#include "gui_fixture.h"
#include "target/device.h"
#include "fixtures/cld_gen.h"
#include "target/devtype.h"
#include "target/mem_access.h"
#include "target/mem_history.h"
#include "target/reg_access.h"

namespace {

using GuiDataWindows = GuiBoard;

std::string newest_line() { return command_history[0]; }

kit::CellTable *cells(window_record *rec) { return rec ? qobject_cast<kit::CellTable *>(rec->main_item) : nullptr; }
QTableWidget *rows_of(window_record *rec) { return rec ? qobject_cast<QTableWidget *>(rec->main_item) : nullptr; }

// The (row, column) of the cell whose text is `text`, or (-1, -1).
std::pair<int, int> find_cell(QTableWidget *t, const QString &text)
{
    for (int r = 0; r < t->rowCount(); r++)
        for (int c = 0; c < t->columnCount(); c++)
            if (t->item(r, c) && t->item(r, c)->text() == text) return {r, c};
    return {-1, -1};
}

bool is(QTableWidget *t, int r, int c, const char *colour)
{
    QTableWidgetItem *it = t->item(r, c);
    return it && it->foreground().style() != Qt::NoBrush && it->foreground().color() == kit::colour(colour);
}
bool plain(QTableWidget *t, int r, int c)
{
    QTableWidgetItem *it = t->item(r, c);
    return it && it->foreground().style() == Qt::NoBrush;
}

void shot(window_record *rec, const char *name)
{
    ASSERT_NE(rec, nullptr);
    EXPECT_TRUE(kit::test::grab(rec->dialog->widget(), gui_shot_path(name)));
}

TEST_F(GuiDataWindows, EveryWindowCommandHasTheHooksOfItsKind)
{
    const int kinds[] = {WIN_ASM, WIN_BREAKPOINTS, WIN_CALLS, WIN_COMMAND, WIN_INPUT, WIN_LIST, WIN_MEMORY,
                         WIN_OUTPUT, WIN_REGISTER, WIN_SESSION, WIN_SOURCE, WIN_STACK, WIN_WATCH};
    for (int k : kinds) {
        const win_kind_hooks *h = win_hooks_for(k);
        ASSERT_NE(h, nullptr) << k;
        EXPECT_EQ(h->kind, k);
        ASSERT_NE(h->resource, nullptr) << k;
        // Every form named by the table loads and has its main item.
        kit::Form *f = kit::Form::load(h->resource, kit::Form::Role::Dialog);
        ASSERT_NE(f, nullptr) << h->resource;
        EXPECT_NE(f->item(h->main_item), nullptr) << h->resource;
        delete f;
    }
    for (int k : {int(WIN_MAIN), 8, 10, int(WIN_BASE)}) EXPECT_EQ(win_hooks_for(k), nullptr) << k;
    EXPECT_EQ(win_title(WIN_MEMORY, 3, 2, "xe"), "Dv03 Memory Win2 xe");
    EXPECT_EQ(win_title(WIN_LIST, -1, 4, "a.lst"), "List Win4 a.lst");
    EXPECT_EQ(win_title(WIN_WATCH, 1, 1, ""), "Dv01 Watch Win1");
}

// ---------------------------------------------------------------- register
TEST_F(GuiDataWindows, RegisterEditsRunChangeAndOnlyValueCellsOfRegistersEdit)
{
    ASSERT_TRUE(run("wregister"));
    window_record *rec = window_find(WIN_REGISTER, 0, 1);
    kit::CellTable *t = cells(rec);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(rec->dialog->title(), "Dv00 Register Win1 core");
    // The core grid: 21 rows, six column pairs, x and y first.
    EXPECT_EQ(t->rowCount(), 21);
    EXPECT_EQ(t->columnCount(), 12);
    EXPECT_EQ(t->cell(0, 0), "x");
    EXPECT_EQ(t->cell(0, 2), "y");
    EXPECT_EQ(t->cell(4, 4), "a0");
    EXPECT_EQ(t->cell(20, 6), "dor3");

    // Name cells and empty cells do not edit.
    for (auto [r, c] : {std::pair{4, 4}, std::pair{2, 0}, std::pair{2, 1}}) {
        t->beginCellEdit(r, c);
        EXPECT_FALSE(t->editing()) << r << "," << c;
    }
    t->beginCellEdit(4, 5);
    ASSERT_TRUE(t->editing());
    QString before = t->cell(4, 5);
    t->editor()->setText("$123");
    QTest::keyClick(t->editor(), Qt::Key_Return);
    gui_pump();
    EXPECT_EQ(newest_line(), "change a0 $123");
    uint32_t a0[3] = {};
    int g, p;
    ASSERT_TRUE(reg_find(0, "a0", &g, &p));
    ASSERT_TRUE(reg_read(0, g, p, a0));
    EXPECT_EQ(a0[0], 0x123u);
    EXPECT_NE(t->cell(4, 5), before);
    // The edit moved to the same column of the next row and ended there.
    EXPECT_EQ(t->currentRow(), 5);
    EXPECT_FALSE(t->editing());
    // A refused value runs nothing.
    t->beginCellEdit(4, 5);
    t->editor()->setText("nonsense(");
    QTest::keyClick(t->editor(), Qt::Key_Return);
    EXPECT_EQ(newest_line(), "change a0 $123");
}

// A device state loaded back restores the registers together with the marks
// they had when it was saved: the window shows the restored values, also
// of registers the file does not mark as changed.
TEST_F(GuiDataWindows, RegistersShowTheValuesALoadedStateRestored)
{
    ASSERT_TRUE(run("wregister"));
    window_record *rec = window_find(WIN_REGISTER, 0, 1);
    kit::CellTable *t = cells(rec);
    ASSERT_NE(t, nullptr);
    auto [r, c] = find_cell(t, "la");
    ASSERT_GE(r, 0);
    ASSERT_TRUE(run("step"));
    ASSERT_TRUE(gui_pump_until([] { return !device_states[0]->running; }));
    QString saved = t->cell(r, c + 1);
    ASSERT_TRUE(run("save s " + dir_ + "/kept"));
    ASSERT_TRUE(run("change la $24f"));
    EXPECT_EQ(t->cell(r, c + 1), "$00024f");
    ASSERT_TRUE(run("load s " + dir_ + "/kept"));
    gui_pump();
    EXPECT_EQ(t->cell(r, c + 1), saved);
}

TEST_F(GuiDataWindows, ChangedCoreRegistersAreRedUntilAStopThatLeavesThemAlone)
{
    // Two instructions: the first changes r0, the second changes n1.
    ASSERT_TRUE(run("asm p:$40 move #$55,r0"));
    ASSERT_TRUE(run("asm p:$41 move #$66,n1"));
    ASSERT_TRUE(run("change pc $40"));
    ASSERT_TRUE(run("wregister"));
    window_record *rec = window_find(WIN_REGISTER, 0, 1);
    kit::CellTable *t = cells(rec);
    auto r0 = find_cell(t, "r0");
    auto n1 = find_cell(t, "n1");
    ASSERT_GE(r0.first, 0);
    ASSERT_TRUE(run("step"));
    ASSERT_TRUE(gui_pump_until([] { return !device_states[0]->running; }));
    gui_pump();
    EXPECT_EQ(t->cell(r0.first, r0.second + 1), "$000055");
    EXPECT_TRUE(is(t, r0.first, r0.second + 1, "red"));
    EXPECT_TRUE(plain(t, n1.first, n1.second + 1));
    ASSERT_TRUE(run("step"));
    ASSERT_TRUE(gui_pump_until([] { return !device_states[0]->running; }));
    gui_pump();
    EXPECT_TRUE(plain(t, r0.first, r0.second + 1));
    EXPECT_TRUE(is(t, n1.first, n1.second + 1, "red"));
    shot(rec, "window_register");
}

TEST_F(GuiDataWindows, PeripheralGroupsListAlphabeticallyWithTheirSuffix)
{
    ASSERT_TRUE(run("wregister ssi0"));
    window_record *rec = window_find(WIN_REGISTER, 0, 1);
    kit::CellTable *t = cells(rec);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(rec->dialog->title(), "Dv00 Register Win1 ssi0");
    ASSERT_GT(t->rowCount(), 2);
    EXPECT_EQ(t->columnCount(), 2);
    for (int r = 1; r < t->rowCount(); r++) EXPECT_LT(t->cell(r - 1, 0), t->cell(r, 0));
    EXPECT_GE(find_cell(t, "cra0").first, 0);
    for (int r = 0; r < t->rowCount(); r++) EXPECT_FALSE(t->cell(r, 1).isEmpty()) << t->cell(r, 0).toStdString();
    // Re-targeting window 1 keeps the window and rebuilds the grid.
    ASSERT_TRUE(run("wregister win1 core"));
    EXPECT_EQ(window_find(WIN_REGISTER, 0, 1), rec);
    EXPECT_EQ(rec->dialog->title(), "Dv00 Register Win1 core");
    EXPECT_EQ(t->rowCount(), 21);
}

// ------------------------------------------------------------------ memory
TEST_F(GuiDataWindows, MemoryShowsTheRegionAndEditsMoveAlongRowsAndScroll)
{
    ASSERT_TRUE(run("change x:$10 $abcdef"));
    ASSERT_TRUE(run("wmemory x $10"));
    window_record *rec = window_find(WIN_MEMORY, 0, 1);
    kit::CellTable *t = cells(rec);
    auto *bar = rec->dialog->itemAs<QScrollBar>("Mem_Scroll");
    ASSERT_NE(t, nullptr);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(rec->dialog->title(), "Dv00 Memory Win1 x");
    int cols = t->columnCount(), rows = t->rowCount();
    ASSERT_GE(cols, 2);
    ASSERT_GE(rows, 2);
    EXPECT_EQ(t->cell(0, 0), "x:$000010");
    EXPECT_EQ(t->cell(0, 1), "$abcdef");
    EXPECT_EQ(t->cell(1, 0).toStdString(), "x:$" + QString("%1").arg(0x10 + cols - 1, 6, 16, QChar('0')).toStdString());

    // The address column does not edit; the last value of a row selects the
    // next row's first value.
    t->beginCellEdit(0, 0);
    EXPECT_FALSE(t->editing());
    t->beginCellEdit(0, cols - 1);
    ASSERT_TRUE(t->editing());
    t->editor()->setText("$11");
    QTest::keyClick(t->editor(), Qt::Key_Return);
    gui_pump();
    char expect[64];
    std::snprintf(expect, sizeof expect, "change x:$%06x $11", 0x10 + cols - 2);
    EXPECT_EQ(newest_line(), expect);
    EXPECT_EQ(t->cell(0, cols - 1), "$000011");
    // The edit ended there, the next cell selected.
    EXPECT_FALSE(t->editing());
    EXPECT_EQ(t->currentRow(), 1);
    EXPECT_EQ(t->currentColumn(), 1);

    // The last cell of the last visible row scrolls one row on.
    t->endEdit();
    int first = bar->value();
    t->beginCellEdit(rows - 1, cols - 1);
    ASSERT_TRUE(t->editing());
    t->editor()->setText("$22");
    QTest::keyClick(t->editor(), Qt::Key_Return);
    gui_pump();
    EXPECT_EQ(bar->value(), first + cols - 1);
    EXPECT_FALSE(t->editing());
    EXPECT_EQ(t->currentRow(), rows - 1);
    EXPECT_EQ(t->currentColumn(), 1);
    EXPECT_EQ(t->cell(rows - 2, cols - 1), "$000022");
    uint32_t w = 0;
    ASSERT_TRUE(mem_read(0, RC_X, uint32_t(first + rows * (cols - 1) - 1), &w));
    EXPECT_EQ(w, 0x22u);
    shot(rec, "window_memory");
}

TEST_F(GuiDataWindows, MemoryKeepsUnchangedCellsAndShowsTheRegionTailEmpty)
{
    ASSERT_TRUE(run("wmemory y"));
    window_record *rec = window_find(WIN_MEMORY, 0, 1);
    kit::CellTable *t = cells(rec);
    auto *bar = rec->dialog->itemAs<QScrollBar>("Mem_Scroll");
    // An update that finds the same words leaves the cells as they are.
    t->setCell(0, 1, "untouched");
    gui_update_windows(0, 0);
    EXPECT_EQ(t->cell(0, 1), "untouched");
    ASSERT_TRUE(run("change y:0 1"));
    EXPECT_EQ(t->cell(0, 1), "$000001");

    // The last page: values up to the region's end, nothing after it.
    const device_type *type = cur_device_type;
    int row = mem_find_region(RC_Y, 0);
    uint32_t high = type->regions[row].high;
    int cols = t->columnCount();
    auto *field = rec->dialog->itemAs<QLineEdit>("Scroll_To");
    char text[32];
    std::snprintf(text, sizeof text, "$%x", high - 1);
    field->setText(text);
    QTest::keyClick(field, Qt::Key_Return);
    gui_pump();
    EXPECT_EQ(bar->value(), int(high - 1));
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_FALSE(t->cell(0, 1).isEmpty());
    EXPECT_FALSE(t->cell(0, 2).isEmpty());
    for (int c = 3; c < cols; c++) EXPECT_TRUE(t->cell(0, c).isEmpty()) << c;
    for (int c = 0; c < cols; c++) EXPECT_TRUE(t->cell(1, c).isEmpty()) << c;
    t->beginCellEdit(0, 3);
    EXPECT_FALSE(t->editing());

    // A text that is not an address of this window's region stays in the
    // field, moves nothing and says why under the command line; an address
    // written as the rows show it, with the region, is taken.
    ASSERT_TRUE(run("wcommand"));
    struct {
        const char *typed;
        int at;  // -1: refused
    } cases[] = {{"no_such_label", -1}, {"x:$100", -1}, {"y:$100", 0x100}, {"Y:$10", 0x10}, {" y : $20", 0x20}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.typed);
        int was = bar->value();
        fe_set_error_line(nullptr);
        field->setText(c.typed);
        QTest::keyClick(field, Qt::Key_Return);
        gui_pump();
        if (c.at < 0) {
            EXPECT_EQ(field->text(), c.typed);
            EXPECT_EQ(bar->value(), was);
            EXPECT_STRNE(gui_error_text, "");
        } else {
            EXPECT_TRUE(field->text().isEmpty());
            EXPECT_EQ(bar->value(), c.at);
            EXPECT_EQ(t->cell(0, 0).toStdString(), "y:$" + QString("%1").arg(c.at, 6, 16, QChar('0')).toStdString());
        }
    }
    EXPECT_TRUE(notices.empty());
}

// Made narrower, wider or taller, the window lays its table out again: every
// value column it shows lies in view (a row's address steps by the columns
// shown, so none is hidden) and the rows fill the height.
TEST_F(GuiDataWindows, MemoryLaysItsTableOutAgainWhenResized)
{
    ASSERT_TRUE(run("wmemory x $0"));
    window_record *rec = window_find(WIN_MEMORY, 0, 1);
    kit::CellTable *t = cells(rec);
    ASSERT_NE(t, nullptr);
    QWidget *win = rec->dialog->window();
    ASSERT_NE(win, nullptr);
    win->resize(900, 250);
    gui_pump();
    struct {
        const char *what;
        int width, height;
    } sizes[] = {{"narrower", 420, 250}, {"wider", 1000, 250}, {"taller", 1000, 500}, {"both smaller", 380, 200}};
    for (auto &sz : sizes) {
        SCOPED_TRACE(sz.what);
        win->resize(sz.width, sz.height);
        gui_pump();
        int cols = t->columnCount(), rows = t->rowCount(), width = t->viewport()->width();
        ASSERT_GE(cols, 2);
        ASSERT_GE(rows, 1);
        int right = t->columnViewportPosition(cols - 1) + t->columnWidth(cols - 1);
        EXPECT_LE(right, width) << cols << " columns";
        EXPECT_GT(right + t->columnWidth(cols - 1), width) << "room for another value column";
        int rh = t->rowHeight(0), height = t->viewport()->height();
        EXPECT_LE(rows * rh, height + rh);
        EXPECT_GT((rows + 1) * rh, height) << rows << " rows of " << rh << " in " << height;
        if (rows > 1) {
            EXPECT_EQ(t->cell(1, 0).toStdString(),
                      "x:$" + QString("%1").arg(cols - 1, 6, 16, QChar('0')).toStdString());
        }
    }
}

TEST_F(GuiDataWindows, PagingAWholeExternalRegionReadsOneBlockPerPage)
{
    ASSERT_TRUE(run("change xe:$fffffe $123456"));
    ASSERT_TRUE(run("wmemory xe"));
    window_record *rec = window_find(WIN_MEMORY, 0, 1);
    kit::CellTable *t = cells(rec);
    auto *bar = rec->dialog->itemAs<QScrollBar>("Mem_Scroll");
    EXPECT_EQ(bar->maximum(), 0xffffff);
    int page = bar->pageStep();
    ASSERT_EQ(page, t->rowCount() * (t->columnCount() - 1));
    long before = win_memory_block_reads;
    int pages = 0;
    for (long a = 0xffffff - 40L * page; a <= 0xffffff; a += page, pages++) {
        bar->setValue(int(a));
        rec->update(rec->dialog, 0);
    }
    EXPECT_EQ(win_memory_block_reads - before, pages);
    EXPECT_TRUE(notices.empty());
    // The region's last word shows on the last page.
    bar->setValue(0xfffffe);
    rec->update(rec->dialog, 1);
    EXPECT_EQ(t->cell(0, 0), "xe:$fffffe");
    EXPECT_EQ(t->cell(0, 1), "$123456");
    EXPECT_FALSE(t->cell(0, 2).isEmpty());
    EXPECT_TRUE(t->cell(0, 3).isEmpty());
}

// ---------------------------------------------------------------- assembly
TEST_F(GuiDataWindows, AssemblyDoubleClicksCycleABreakpointWithItsColours)
{
    ASSERT_TRUE(run("change pc $100"));
    ASSERT_TRUE(run("wasm"));
    window_record *rec = window_find(WIN_ASM, 0, 0);
    kit::CellTable *t = cells(rec);
    ASSERT_NE(t, nullptr);
    ASSERT_GT(t->rowCount(), 3);
    EXPECT_EQ(t->cell(0, 0), "000100");
    EXPECT_TRUE(is(t, 0, 2, "red"));
    EXPECT_TRUE(plain(t, 2, 2));
    QString at = t->cell(2, 0);
    struct {
        int column;
        std::string line;
        const char *colour;  // null: plain
    } clicks[] = {
        {0, "break al p:$" + at.toStdString(), "blue"},
        {1, "break #`1 d", "magenta"},
        {0, "break #`1 off", nullptr},
    };
    for (auto &c : clicks) {
        emit t->cellDoubleClicked(2, c.column);
        gui_pump();
        EXPECT_EQ(newest_line(), c.line);
        if (c.colour) EXPECT_TRUE(is(t, 2, 2, c.colour)) << c.line;
        else EXPECT_TRUE(plain(t, 2, 2)) << c.line;
    }
    // Columns 2 and 3 do not set breakpoints.
    emit t->cellDoubleClicked(2, 2);
    EXPECT_EQ(newest_line(), "break #`1 off");

    // The pc row stays red with a breakpoint on it.
    ASSERT_TRUE(run("break al p:$100"));
    ASSERT_TRUE(run("break al p:$101"));
    ASSERT_TRUE(run("break #2 d"));
    EXPECT_TRUE(is(t, 0, 2, "red"));
    int row101 = find_cell(t, "000101").first;
    ASSERT_GE(row101, 0);
    EXPECT_TRUE(is(t, row101, 2, "magenta"));
    shot(rec, "window_assembly");
}

TEST_F(GuiDataWindows, AssemblyEditsAssembleAndTheLastRowAdvancesTheListing)
{
    ASSERT_TRUE(run("change pc $200"));
    ASSERT_TRUE(run("wasm"));
    window_record *rec = window_find(WIN_ASM, 0, 0);
    kit::CellTable *t = cells(rec);
    // Only the instruction column edits.
    for (int c : {0, 1, 3}) {
        t->beginCellEdit(1, c);
        EXPECT_FALSE(t->editing()) << c;
    }
    t->beginCellEdit(1, 2);
    ASSERT_TRUE(t->editing());
    t->editor()->setText("move #$12,r3");
    QTest::keyClick(t->editor(), Qt::Key_Return);
    gui_pump();
    EXPECT_EQ(newest_line(), "asm p:$000201 move #$12,r3");
    EXPECT_EQ(t->cell(1, 2).left(4), "move");
    EXPECT_TRUE(t->editing());
    EXPECT_EQ(t->editRow(), 2);

    // A refused text says why and keeps the edit on its cell.
    t->editor()->setText("nosuchop r9");
    QTest::keyClick(t->editor(), Qt::Key_Return);
    gui_pump();
    EXPECT_EQ(notices.size(), 1u);
    EXPECT_EQ(newest_line(), "asm p:$000201 move #$12,r3");
    EXPECT_TRUE(t->editing());
    EXPECT_EQ(t->editRow(), 2);

    int last = t->rowCount() - 1;
    QString last_address = t->cell(last, 0);
    uint32_t first = view_state_of().first;
    t->endEdit();
    t->beginCellEdit(last, 2);
    ASSERT_TRUE(t->editing());
    t->editor()->setText("nop");
    QTest::keyClick(t->editor(), Qt::Key_Return);
    gui_pump();
    EXPECT_EQ(newest_line(), "asm p:$" + last_address.toStdString() + " nop");
    EXPECT_EQ(view_state_of().first, first + 1);
    EXPECT_EQ(t->cell(0, 0).toUInt(nullptr, 16), first + 1);
    EXPECT_EQ(t->editRow(), last);
}

TEST_F(GuiDataWindows, AssemblyFollowsThePcOnlyWhenItLeavesTheListing)
{
    ASSERT_TRUE(run("change pc $300"));
    ASSERT_TRUE(run("wasm"));
    window_record *rec = window_find(WIN_ASM, 0, 0);
    kit::CellTable *t = cells(rec);
    ASSERT_TRUE(run("change pc $302"));
    EXPECT_EQ(t->cell(0, 0), "000300");
    int row = find_cell(t, "000302").first;
    ASSERT_GE(row, 0);
    EXPECT_TRUE(is(t, row, 2, "red"));
    ASSERT_TRUE(run("change pc $5000"));
    EXPECT_EQ(t->cell(0, 0), "005000");
    // The end of the address space: the listing stops at the mask.
    auto *field = rec->dialog->itemAs<QLineEdit>("Scroll_To");
    field->setText("$fffffe");
    QTest::keyClick(field, Qt::Key_Return);
    gui_pump();
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(t->cell(0, 0), "fffffe");
    EXPECT_EQ(t->cell(1, 0), "ffffff");
    EXPECT_TRUE(t->cell(2, 0).isEmpty());
}

TEST_F(GuiDataWindows, AssemblyRowsFollowWhatChangedUnderThemBetweenStops)
{
    ASSERT_TRUE(run("change pc $400"));
    ASSERT_TRUE(run("asm p:$402 nop"));
    ASSERT_TRUE(run("wasm"));
    window_record *rec = window_find(WIN_ASM, 0, 0);
    kit::CellTable *t = cells(rec);
    ASSERT_NE(t, nullptr);
    int row = find_cell(t, "000402").first;
    ASSERT_GT(row, 0);
    EXPECT_EQ(t->cell(row, 2).trimmed(), "nop");
    // Program memory written by commands while the pc stays: the listing
    // stays where it is and shows the new instructions.
    struct {
        const char *line, *shown;
    } writes[] = {{"asm p:$402 move #$12,r3", "move"}, {"change p:$402 $000000", "nop"}, {"asm p:$402 move #$12,r3", "move"}};
    for (auto &w : writes) {
        ASSERT_TRUE(run(w.line));
        ASSERT_TRUE(run("change pc $400"));
        EXPECT_EQ(t->cell(0, 0), "000400") << w.line;
        EXPECT_EQ(t->cell(row, 2).left(int(std::strlen(w.shown))), w.shown) << w.line;
    }
    // The red row moves with the pc and the row it leaves is plain again,
    // every column of both.
    ASSERT_TRUE(run("change pc $401"));
    int pc_row = find_cell(t, "000401").first;
    ASSERT_GT(pc_row, 0);
    for (int c = 0; c < 4; c++) {
        EXPECT_TRUE(is(t, pc_row, c, "red")) << c;
        EXPECT_TRUE(plain(t, 0, c)) << c;
    }
    // A breakpoint set and removed by commands colours its row and clears it.
    ASSERT_TRUE(run("break al p:$402"));
    EXPECT_TRUE(is(t, row, 2, "blue"));
    ASSERT_TRUE(run("break off"));
    EXPECT_TRUE(plain(t, row, 2));
}

// Rows made again at every stop keep nothing of what was under them: the
// labels of symbols loaded since (at the same addresses, memory unchanged)
// and the effective address an address register now points at.
TEST_F(GuiDataWindows, AssemblyRowsFollowTheSymbolsAndRegistersUnderThem)
{
    auto symbols = [&](const char *name, const char *start, const char *target, const char *counter) {
        std::string text = std::string("section .txt 0 0\nsection .dat 1 0\nsection .txt 0 0x400\n"
                                       "data 0 0 0 0 0 0 0 0\nsection .dat 1 0x20\ndata 0 0\n") +
                           "sym " + start + " 210 0x400 0 3 0\nsym " + target + " 213 0x406 0 3 0\nsym " + counter +
                           " 210 0x20 1 4 0\n";
        return fixture::make_cld(dir_, name, text);
    };
    const std::string a = symbols("labels_a", "start", "target", "counter");
    const std::string b = symbols("labels_b", "begin", "goal", "tally");
    if (a.empty() || b.empty()) GTEST_SKIP() << "cldgen not built";
    ASSERT_TRUE(run("load d " + a));
    ASSERT_TRUE(run("asm p:$400 jmp $406"));
    ASSERT_TRUE(run("asm p:$401 move x:(r0),a"));
    ASSERT_TRUE(run("change r0 $20"));
    ASSERT_TRUE(run("change pc $400"));
    ASSERT_TRUE(run("wasm"));
    kit::CellTable *t = cells(window_find(WIN_ASM, 0, 0));
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->cell(0, 0), "000400");
    ASSERT_EQ(t->cell(1, 0), "000401");
    struct step {
        std::string line;
        const char *label, *jump_comment, *move_comment;
    } steps[] = {
        {"change pc $400", "start", "p:target", "x:counter"},
        {"change r0 $21", "start", "p:target", "x:(counter+1)"},
        {"load d " + b, "begin", "p:goal", "x:(tally+1)"},
    };
    for (const step &st : steps) {
        SCOPED_TRACE(st.line);
        ASSERT_TRUE(run(st.line));
        // One more stop at the same place: the rows are the same words.
        ASSERT_TRUE(run("change pc $400"));
        EXPECT_EQ(t->cell(0, 1).trimmed().toStdString(), st.label);
        // The label right-aligned in eight places, then the distance past it.
        std::string label = std::string(8 - std::strlen(st.label), ' ') + st.label;
        EXPECT_EQ(t->cell(0, 1).toStdString(), label + "     ");
        EXPECT_EQ(t->cell(1, 1).toStdString(), label + "+0001");
        EXPECT_NE(t->cell(0, 3).toStdString().find(st.jump_comment), std::string::npos) << t->cell(0, 3).toStdString();
        EXPECT_NE(t->cell(1, 3).toStdString().find(st.move_comment), std::string::npos) << t->cell(1, 3).toStdString();
    }
}

// What the windows read to show the target is the display's own reading:
// the memory access histories the display set shows keep only what the
// user's commands read.
TEST_F(GuiDataWindows, TheWindowsReadsAreNoAccessesOfTheUser)
{
    ASSERT_TRUE(run("change pc $400"));
    ASSERT_TRUE(run("wmemory y $100"));
    ASSERT_TRUE(run("wasm"));
    ASSERT_TRUE(run("wregister"));
    for (int i = 0; i < 3; i++) ASSERT_TRUE(run("change pc $40" + std::to_string(i)));
    auto history = [](int code, uint32_t address) {
        uint32_t seen[MEM_HISTORY_SIZE] = {};
        int row = mem_find_region(dev_map_region(code, address), address);
        int n = row < 0 ? -1 : mem_history_get(row, MEM_HISTORY_READ, seen);
        return std::vector<uint32_t>(seen, seen + std::max(n, 0));
    };
    EXPECT_TRUE(history(RC_Y, 0x100).empty());
    EXPECT_TRUE(history(RC_P, 0x400).empty());
    // A read of the user's is kept.
    uint32_t w = 0;
    ASSERT_EQ(mem_read(0, RC_Y, 0x200, &w), 1);
    EXPECT_EQ(history(RC_Y, 0x200), std::vector<uint32_t>{0x200});
}

// ------------------------------------------------------------- breakpoints
TEST_F(GuiDataWindows, BreakpointRowsToggleByTheirOwnStateAndTheColumnNeverShrinks)
{
    ASSERT_TRUE(run("wbreakpoint"));
    window_record *rec = window_find(WIN_BREAKPOINTS, 0, 0);
    QTableWidget *t = rows_of(rec);
    ASSERT_NE(t, nullptr);
    gui_update_windows(0, 0);
    EXPECT_EQ(t->rowCount(), 0);
    ASSERT_TRUE(run("break al p:$10"));
    // An enabled breakpoint whose command text says "disabled".
    ASSERT_TRUE(run("break al p:$20 x wsession off disabled"));
    ASSERT_EQ(t->rowCount(), 2);
    EXPECT_EQ(t->item(0, 0)->text().left(8), "Break #1");
    struct {
        int row;
        const char *line;
        bool ends_disabled;
    } clicks[] = {
        {0, "break #`1 d", true},
        {0, "break #`1 e", false},
        {1, "break #`2 d", true},
    };
    for (auto &c : clicks) {
        emit t->cellDoubleClicked(c.row, 0);
        gui_pump();
        EXPECT_EQ(newest_line(), c.line);
        EXPECT_EQ(t->item(c.row, 0)->text().endsWith(" disabled"), c.ends_disabled) << c.line;
    }
    int wide = t->columnWidth(0);
    ASSERT_TRUE(run("break #2 off"));
    EXPECT_EQ(t->rowCount(), 1);
    EXPECT_EQ(t->columnWidth(0), wide);
    shot(rec, "window_breakpoints");
}

// ---------------------------------------------------------- input / output
TEST_F(GuiDataWindows, StreamWindowsListTheirStreams)
{
    ASSERT_TRUE(run("winput"));
    ASSERT_TRUE(run("woutput"));
    QTableWidget *in = rows_of(window_find(WIN_INPUT, 0, 0));
    QTableWidget *out = rows_of(window_find(WIN_OUTPUT, 0, 0));
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(in->rowCount(), 0);
    EXPECT_EQ(out->rowCount(), 0);
    write_file("in.io", "1\n2\n");
    ASSERT_TRUE(run("output p:$40 out.io"));
    ASSERT_TRUE(run("input p:$44 in.io"));
    ASSERT_EQ(out->rowCount(), 1);
    EXPECT_TRUE(out->item(0, 0)->text().startsWith("#1. Output file: "));
    EXPECT_TRUE(out->item(0, 0)->text().contains("out.io at address"));
    EXPECT_TRUE(out->item(0, 0)->text().endsWith("at address p:$40"));
    ASSERT_EQ(in->rowCount(), 1);
    EXPECT_TRUE(in->item(0, 0)->text().startsWith("#1. Input file: "));
    EXPECT_TRUE(in->item(0, 0)->text().endsWith("at address p:$44"));
    shot(window_find(WIN_OUTPUT, 0, 0), "window_output");
    shot(window_find(WIN_INPUT, 0, 0), "window_input");
    ASSERT_TRUE(run("output #1 off"));
    EXPECT_EQ(out->rowCount(), 0);
}

// A row wider than the window is reached with the window's horizontal
// scroll bar: the column grows to the row, and the bar reaches its end (the
// breakpoints and calls windows share the list).
TEST_F(GuiDataWindows, AStreamRowWiderThanItsWindowCanBeScrolledTo)
{
    ASSERT_TRUE(run("winput"));
    window_record *rec = window_find(WIN_INPUT, 0, 0);
    QTableWidget *in = rows_of(rec);
    ASSERT_NE(in, nullptr);
    std::string name(120, 'n');
    write_file(name + ".io", "1\n");
    ASSERT_TRUE(run("input p:$44 " + name + ".io"));
    gui_pump();
    ASSERT_EQ(in->rowCount(), 1);
    int need = QFontMetrics(in->font()).horizontalAdvance(in->item(0, 0)->text());
    ASSERT_GT(need, in->viewport()->width());
    // Scrolled to its end, the row's last character is inside the viewport.
    in->horizontalScrollBar()->setValue(in->horizontalScrollBar()->maximum());
    EXPECT_GE(in->horizontalScrollBar()->value() + in->viewport()->width(), need);
}

// -------------------------------------------------------------------- list
TEST_F(GuiDataWindows, ListWindowsNumberTitleAndReportAMissingFile)
{
    write_file("Prog.lst", "line one\nline two\n");
    write_file("other.lst", "other\n");
    ASSERT_TRUE(run("wlist Prog.lst"));
    ASSERT_TRUE(run("wlist Prog.lst"));
    window_record *w2 = window_find(WIN_LIST, -2, 2);
    ASSERT_NE(window_find(WIN_LIST, -2, 1), nullptr);
    ASSERT_NE(w2, nullptr);
    EXPECT_EQ(w2->dialog->title(), "List Win2 Prog.lst");
    ASSERT_TRUE(run("wlist win2 other.lst"));
    EXPECT_EQ(window_find(WIN_LIST, -2, 2), w2);
    EXPECT_EQ(w2->dialog->title(), "List Win2 other.lst");
    EXPECT_EQ(kit::text(w2->main_item), "other\n");
    ASSERT_TRUE(run("wlist win5"));
    window_record *w5 = window_find(WIN_LIST, -2, 5);
    ASSERT_NE(w5, nullptr);
    EXPECT_EQ(w5->dialog->title(), "List Win5 ");
    EXPECT_EQ(kit::text(w5->main_item), "");
    shot(window_find(WIN_LIST, -2, 1), "window_list");

    // A file that is nowhere on the path opens nothing and says so.
    notices.clear();
    ASSERT_TRUE(run("wlist nosuch.lst"));
    EXPECT_EQ(notices, std::vector<std::string>{"Error reading file:nosuch.lst"});
    EXPECT_EQ(window_find(WIN_LIST, -2, 3), nullptr);
    ASSERT_TRUE(run("wlist win2 nosuch.lst"));
    EXPECT_EQ(w2->dialog->title(), "List Win2 other.lst");
}

}  // namespace
