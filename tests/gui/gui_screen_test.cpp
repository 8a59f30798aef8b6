// The windowed program started on screens of every size (this file runs on
// the laptop's screen, and again on a netbook's 1024x600 and a desktop's
// 1920x1080): the first start fits the screen with the command line in
// sight, a main window kept from a larger or second monitor comes back on
// this screen, a store that keeps no window opens the first windows, a
// window opened over a restored layout covers none of it, and windows opened
// one after another share the room, none hidden.  Lines are typed
// key by key after a click on the command line, menus opened with Alt and
// their letters.
#include <QApplication>
#include <QLineEdit>
#include <QHeaderView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <string>
#include <vector>

#include "engine/session/input_line.h"
#include "engine/session/scr_screen.h"
#include "engine/session/sess_print.h"
#include "gui/gui_run.h"
#include "gui/gui_windows.h"
#include "gui/kit/kit_form.h"
#include "gui/kit/kit_items.h"
#include "gui/kit/kit_store.h"
#include "gui/win_record.h"
#include "gui_fixture.h"
#include "gui_keys.h"
#include "target/device.h"
#include "target/reg_access.h"

namespace {

std::string show(const QRect &r)
{
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

std::string screen_name()
{
    return std::to_string(gui_screen_size().width()) + "x" + std::to_string(gui_screen_size().height());
}

QRect window_rect(int kind)
{
    window_record *r = window_find(kind, -2, -1);
    return r && r->dialog && r->dialog->window() ? r->dialog->window()->geometry() : QRect();
}

// The command line where the user types: whole inside its window, inside
// the main window's view, under no other window, and on the screen.
::testing::AssertionResult command_line_in_sight()
{
    QMdiArea *desk = kit::Form::desk();
    kit::Form *command = gui_command_form();
    auto *e = command ? command->itemAs<QLineEdit>("Command_Line") : nullptr;
    if (!desk || !e || !e->isVisible()) return ::testing::AssertionFailure() << "no command line shown";
    QWidget *view = desk->viewport();
    QRect r(e->mapTo(view, QPoint(0, 0)), e->size());
    for (QWidget *p = e->parentWidget(); p && p != view; p = p->parentWidget())
        if (QRect holder(p->mapTo(view, QPoint(0, 0)), p->size()); !holder.contains(r))
            return ::testing::AssertionFailure() << show(r) << " cut off at " << show(holder);
    if (!view->rect().contains(r)) return ::testing::AssertionFailure() << show(r) << " out of the view";
    for (QMdiSubWindow *other : desk->subWindowList())
        if (other != command->window() && other->isVisible() && other->geometry().intersects(r))
            return ::testing::AssertionFailure() << show(r) << " under " << show(other->geometry());
    QRect on_screen(e->mapToGlobal(QPoint(0, 0)), e->size());
    QRect screen = e->screen()->availableGeometry();
    if (!screen.contains(on_screen))
        return ::testing::AssertionFailure() << show(on_screen) << " off the screen's " << show(screen);
    return ::testing::AssertionSuccess();
}

// The session above the command window in one column at the left of the
// view, from its top to its bottom.
::testing::AssertionResult first_column()
{
    QMdiArea *desk = kit::Form::desk();
    QRect session = window_rect(WIN_SESSION), command = window_rect(WIN_COMMAND);
    if (!desk || !session.isValid() || !command.isValid())
        return ::testing::AssertionFailure() << "no session or no command window";
    QRect area = desk->viewport()->rect();
    if (session.topLeft() != area.topLeft() || command.left() != area.left() || command.bottom() != area.bottom() ||
        session.intersects(command) || session.bottom() > command.top())
        return ::testing::AssertionFailure() << "session " << show(session) << " command " << show(command)
                                             << " in the view " << show(area);
    return ::testing::AssertionSuccess();
}

// How many whole rows of its content a window shows: list rows below the
// list's header, or lines of text.
int rows_in_sight(window_record *rec)
{
    QWidget *item = rec->main_item;
    if (auto *t = qobject_cast<QTableView *>(item))
        return t->viewport()->height() / t->verticalHeader()->defaultSectionSize();
    return item->height() / kit::lineHeight(item->font());
}

class GuiScreen : public GuiBoard {
  protected:
    void write_store(const std::string &json)
    {
        write_file("store.json", json);
        kit::Store::reopen();
    }
    // A line as the user types it: a click on the command line, the keys,
    // Return; the line that ran is the one typed.
    void typed(const std::string &text)
    {
        SCOPED_TRACE(text);
        gui_type_command(text);
        gui_pump();
        ASSERT_STREQ(command_history[0], text.c_str());
    }
    // The windows beside the session and command windows: none lies over
    // another or over those two, each inside the view, and each keeps its
    // title and at least `rows` whole rows of its content (with `few_rows`,
    // 120 pixels of its form).
    void none_hidden(const std::vector<window_record *> &windows, int rows, bool few_rows)
    {
        QRect area = kit::Form::desk()->viewport()->rect();
        for (window_record *r : windows) {
            QWidget *w = r->dialog->window();
            SCOPED_TRACE(show(w->geometry()));
            int title = w->height() - r->dialog->widget()->height();
            EXPECT_GE(rows_in_sight(r), rows) << r->kind;
            if (few_rows) {
                EXPECT_GE(w->height(), title + 120);
            }
            EXPECT_TRUE(area.contains(w->geometry()));
            EXPECT_FALSE(w->geometry().intersects(window_rect(WIN_SESSION)));
            EXPECT_FALSE(w->geometry().intersects(window_rect(WIN_COMMAND)));
            for (window_record *other : windows)
                EXPECT_TRUE(other == r || !other->dialog->window()->geometry().intersects(w->geometry()))
                    << "and " << show(other->dialog->window()->geometry());
        }
    }
    void shot(const std::string &name)
    {
        EXPECT_TRUE(kit::test::grab(gui_main_form()->widget(), gui_shot_path("screen_" + name + "_" + screen_name())));
    }
};

TEST_F(GuiScreen, TheFirstStartFitsTheScreenWithTheCommandLineInSight)
{
    start_program();
    QWidget *main = gui_main_form()->widget();
    EXPECT_TRUE(gui_on_screen(main));
    EXPECT_TRUE(first_column());
    EXPECT_TRUE(command_line_in_sight());
    typed("evaluate 6*7");
    shot("first_start");
}

TEST_F(GuiScreen, AMainWindowKeptOffTheScreenComesBackOnItWithItsWindowsInReach)
{
    // The session and command windows in a column that fits the smallest
    // screen, and a stack window far to the right and below, where the
    // larger monitor had room for it.
    const std::string windows = R"("WinPos": [)"
                                R"({"Rect": [0, 0, 500, 250], "WinType": 13, "WinNum": 0, "DevNum": -1},)"
                                R"({"Rect": [0, 250, 500, 200], "WinType": 3, "WinNum": 0, "DevNum": -1},)"
                                R"({"Rect": [1300, 650, 420, 300], "WinType": 15, "WinNum": 0, "DevNum": 0}])";
    struct {
        const char *what;
        const char *rect;
        bool skipped;  // smaller than the window can be: the first start's size
    } cases[] = {
        {"quit on a larger monitor to the right", "[1700, 100, 1200, 800]", false},
        {"quit on a second monitor below", "[200, 1400, 1600, 1000]", false},
        {"taller and wider than any screen", "[0, 0, 4000, 3000]", false},
        {"damaged", "[-5000, -4000, 30, 20]", true},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        write_store(std::string(R"({"SavePos": 1, "MainWin": {"Rect": )") + c.rect + "}, " + windows + "}");
        restart_program();
        ASSERT_FALSE(HasFatalFailure());
        QWidget *main = gui_main_form()->widget();
        EXPECT_TRUE(gui_on_screen(main));
        // Every window whole inside the view, so that each can be reached.
        QRect area = kit::Form::desk()->viewport()->rect();
        for (int kind : {WIN_SESSION, WIN_COMMAND, WIN_STACK}) {
            ASSERT_TRUE(window_rect(kind).isValid()) << kind;
            EXPECT_TRUE(area.contains(window_rect(kind))) << show(window_rect(kind)) << " view " << show(area);
        }
        bool said = false;
        for (const std::string &l : session_lines(20))
            said |= l == "Saved layout: main window skipped: rectangle smaller than the window can be";
        EXPECT_EQ(said, c.skipped);
        // The stack window's list is where a click at its middle lands, and
        // a click there brings the window to the front.
        QWidget *stack = window_find(WIN_STACK, 0, -1)->main_item, *frame = window_find(WIN_STACK, 0, -1)->dialog->window();
        QWidget *view = kit::Form::desk()->viewport();
        QWidget *hit = view->childAt(stack->mapTo(view, stack->rect().center()));
        EXPECT_TRUE(hit && (hit == stack || stack->isAncestorOf(hit))) << (hit ? hit->metaObject()->className() : "none");
        QTest::mouseClick(stack, Qt::LeftButton, Qt::NoModifier, stack->rect().center());
        gui_pump();
        EXPECT_EQ(kit::Form::desk()->activeSubWindow(), frame);
        EXPECT_TRUE(command_line_in_sight());
        typed("evaluate 6*7");
        if (c.rect[1] == '1') shot("restored_off_screen");
    }
}

// A C session's layout quit on a 1920x1080 desktop (the session and command
// column, then registers, memory, assembly, source, watch, stack,
// breakpoints and calls beside it, as that screen had room for them) and
// started again.  On the desktop every window comes back where it stood; on
// a smaller screen the saved places, each pushed inside the smaller view,
// would pile the windows up over one another and over the command line:
// they open as on a first start instead, none hidden.
TEST_F(GuiScreen, ALayoutKeptOnALargerScreenComesBackWithNoWindowHidden)
{
    struct saved {
        int kind, number;
        QRect rect;
        const char *line;  // the line that makes it, for the entry's extra keys
    } windows[] = {
        {WIN_SESSION, 0, {0, 0, 637, 644}, ""},
        {WIN_COMMAND, 0, {0, 644, 637, 330}, ""},
        {WIN_REGISTER, 1, {637, 0, 637, 214}, R"("PeriphNum": 0,)"},
        {WIN_MEMORY, 1, {637, 214, 637, 180}, R"("MemNum": 0,)"},
        {WIN_ASM, 0, {637, 394, 637, 202}, ""},
        {WIN_WATCH, 1, {637, 596, 637, 179}, ""},
        {WIN_SOURCE, 0, {637, 775, 637, 199}, ""},
        {WIN_STACK, 0, {1274, 232, 638, 302}, ""},
        {WIN_BREAKPOINTS, 0, {1274, 534, 638, 219}, ""},
        {WIN_CALLS, 0, {1274, 753, 638, 221}, ""},
    };
    std::string store = R"({"SavePos": 1, "MainWin": {"Rect": [0, 32, 1912, 1044]}, "WinPos": [)";
    for (const saved &w : windows) {
        bool own = w.kind == WIN_SESSION || w.kind == WIN_COMMAND;
        char entry[256];
        std::snprintf(entry, sizeof entry, R"(%s{%s "Rect": [%d, %d, %d, %d], "WinType": %d, "WinNum": %d, "DevNum": %d})",
                      &w == windows ? "" : ",", w.line, w.rect.x(), w.rect.y(), w.rect.width(), w.rect.height(), w.kind,
                      w.number, own ? -1 : 0);
        store += entry;
    }
    write_store(store + "]}");
    start_program();
    ASSERT_FALSE(HasFatalFailure());
    std::vector<window_record *> beside;
    for (const saved &w : windows) {
        bool own = w.kind == WIN_SESSION || w.kind == WIN_COMMAND;
        window_record *r = window_find(w.kind, own ? -1 : 0, w.number ? w.number : -1);
        ASSERT_NE(r, nullptr) << w.kind;
        if (!own) beside.push_back(r);
    }
    if (gui_screen_size() == QSize(1920, 1080)) {
        for (const saved &w : windows) {
            bool own = w.kind == WIN_SESSION || w.kind == WIN_COMMAND;
            window_record *r = window_find(w.kind, own ? -1 : 0, w.number ? w.number : -1);
            EXPECT_EQ(r->dialog->window()->geometry(), w.rect) << w.kind;
        }
    } else {
        EXPECT_TRUE(first_column());
        none_hidden(beside, 1, false);
    }
    EXPECT_TRUE(command_line_in_sight());
    typed("evaluate 6*7");
    shot("larger_layout_restored");
}

TEST_F(GuiScreen, AStoreThatKeepsNoWindowOpensTheFirstWindowsInTheirColumn)
{
    start_program();
    QRect session = window_rect(WIN_SESSION), command = window_rect(WIN_COMMAND);
    ASSERT_TRUE(session.isValid() && command.isValid());
    struct {
        const char *what;
        const char *store;
    } cases[] = {
        {"the switch stored off before anything was saved", R"({"SavePos": 0})"},
        {"the switch alone, on", R"({"SavePos": 1})"},
        {"an empty window list", R"({"SavePos": 0, "Devices": [], "WinPos": []})"},
        {"every window entry skipped", R"({"SavePos": 1, "WinPos": [{"WinType": 13}, 7]})"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        write_store(c.store);
        restart_program();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(gui_session_window_open());
        ASSERT_TRUE(gui_command_window_open());
        // As the start without a store put them.
        EXPECT_EQ(window_rect(WIN_SESSION), session) << show(window_rect(WIN_SESSION));
        EXPECT_EQ(window_rect(WIN_COMMAND), command) << show(window_rect(WIN_COMMAND));
        EXPECT_TRUE(first_column());
        EXPECT_TRUE(command_line_in_sight());
        typed("evaluate 6*7");
    }
}

TEST_F(GuiScreen, ANewWindowOverARestoredLayoutCoversNoneOfIt)
{
    start_program();
    typed("more off");
    for (const char *line : {"wsource", "wregister", "wmemory x $0", "wwatch r0", "wcalls", "wasm"}) typed(line);
    typed("quit");
    ASSERT_TRUE(gui_quitting);
    restart_program();
    ASSERT_FALSE(HasFatalFailure());
    std::vector<window_record *> restored;
    for (int kind : {WIN_SOURCE, WIN_REGISTER, WIN_MEMORY, WIN_WATCH, WIN_CALLS, WIN_ASM}) {
        window_record *r = window_find(kind, 0, -1);
        ASSERT_NE(r, nullptr) << kind;
        restored.push_back(r);
    }
    // Window > Breakpoints, from the keyboard.
    gui_click_command_line();
    gui_key(Qt::Key_W, Qt::AltModifier);
    gui_pump();
    QWidget *menu = QApplication::activePopupWidget();
    ASSERT_NE(menu, nullptr) << "the Window menu did not open";
    QTest::keyClick(menu, 'b');
    gui_pump();
    window_record *brk = window_find(WIN_BREAKPOINTS, 0, -1);
    ASSERT_NE(brk, nullptr);
    QWidget *added = brk->dialog->window();
    QRect area = kit::Form::desk()->viewport()->rect();
    EXPECT_TRUE(area.contains(added->geometry())) << show(added->geometry());
    EXPECT_FALSE(added->geometry().intersects(window_rect(WIN_SESSION))) << show(added->geometry());
    EXPECT_FALSE(added->geometry().intersects(window_rect(WIN_COMMAND))) << show(added->geometry());
    restored.push_back(brk);
    // On the larger screens their room takes them all with a few rows each.
    none_hidden(restored, 2, gui_screen_size().height() >= 768);
    EXPECT_TRUE(command_line_in_sight());
    typed("evaluate 6*7");
    shot("new_window_over_restored");
}

// Windows opened one after another share the room beside the column,
// none hidden, and again when the main window is made smaller than any of
// the screens.  The larger screens give each a few rows, the netbook's two
// each: to eight windows, and to nine (a C session's windows with a second
// watch window), where the lists' own scroll bars and the margins round
// the windows' content give way to rows.
TEST_F(GuiScreen, WindowsOpenedOneAfterAnotherShareTheRoomNoneHidden)
{
    const struct {
        const char *line;
        int kind, number;
    } lines[] = {{"wsource", WIN_SOURCE, -1},       {"wregister", WIN_REGISTER, -1}, {"wmemory x $0", WIN_MEMORY, -1},
                 {"wwatch r0", WIN_WATCH, 1},       {"wcalls", WIN_CALLS, -1},       {"wasm", WIN_ASM, -1},
                 {"wbreakpoint", WIN_BREAKPOINTS, -1}, {"wstack", WIN_STACK, -1},   {"wwatch win2 r1", WIN_WATCH, 2}};
    const struct {
        const char *name;
        size_t count;  // the first lines above, one window each
    } cases[] = {{"eight", 8}, {"nine", 9}};
    bool roomy = gui_screen_size().height() >= 768;
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (&c == cases) start_program();
        else restart_program();
        ASSERT_FALSE(HasFatalFailure());
        typed("more off");
        std::vector<window_record *> opened;
        for (size_t i = 0; i < c.count; i++) {
            typed(lines[i].line);
            window_record *r = window_find(lines[i].kind, 0, lines[i].number);
            ASSERT_NE(r, nullptr) << lines[i].line;
            opened.push_back(r);
            SCOPED_TRACE(lines[i].line);
            none_hidden(opened, 2, roomy);
        }
        QWidget *main = gui_main_form()->widget();
        main->showNormal();
        main->resize(1000, 560);
        gui_pump();
        gui_pump();
        SCOPED_TRACE("the main window made smaller");
        none_hidden(opened, 1, false);
        EXPECT_TRUE(command_line_in_sight());
        typed("evaluate 6*7");
        shot(std::string(c.name) + "_windows_smaller");
    }
}

// A debugging session's windows on the screen, then a register display whose line
// is wider than the session: the line's end can be scrolled into sight, and
// the watch window shows its value column before its expression.  Again
// with both windows made narrower than any screen's layout makes them.
TEST_F(GuiScreen, ValuesInWindowsNarrowerThanTheirLinesCanBeBroughtIntoSight)
{
    start_program();
    typed("more off");
    for (const char *line : {"wsource", "wregister", "wcalls", "wwatch r6", "display pc r6 a"}) typed(line);
    kit::Form *session = gui_session_form();
    auto *canvas = session->itemAs<kit::Canvas>("Session_Text");
    auto *sideways = session->itemAs<QScrollBar>("Session_Sideways");
    ASSERT_NE(sideways, nullptr) << "no way to scroll the session sideways";
    window_record *watch = window_find(WIN_WATCH, 0, 1);
    ASSERT_NE(watch, nullptr);
    auto *list = qobject_cast<QTableView *>(watch->main_item);
    ASSERT_NE(list, nullptr);
    // The widest line of the register display, the one with pc's value.
    int widest = 0;
    for (const std::string &l : session_lines(6))
        if (l.find("pc=") != std::string::npos) widest = int(l.find_last_not_of(' ') + 1);
    ASSERT_GT(widest, 0) << "no pc in the display";
    const struct {
        const char *what;
        int width;  // the session and watch windows made this wide; 0: as placed
    } cases[] = {{"as placed", 0}, {"made narrow", 300}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.width) {
            for (window_record *r : {window_find(WIN_SESSION, -1, -1), watch})
                r->dialog->window()->resize(c.width, r->dialog->window()->height());
            gui_pump();
            ASSERT_TRUE(gui_pump_until([] { return !gui_session_relayout_pending(); }));
            gui_pump();
        }
        // The session: the line whole in sight, or the bar reaches its end,
        // and scrolling there draws another part of the lines.
        int in_sight = canvas->width() / std::max(1, int(kit::charAdvance(canvas->font())));
        if (widest > in_sight) {
            EXPECT_TRUE(sideways->isVisible()) << widest << " columns, " << in_sight << " in sight";
            EXPECT_GE(sideways->maximum() + in_sight, widest);
            QImage left = canvas->grab().toImage();
            sideways->setValue(sideways->maximum());
            gui_pump();
            EXPECT_NE(canvas->grab().toImage(), left) << "the scrolled session draws the same";
            sideways->setValue(0);
            gui_pump();
        } else {
            EXPECT_FALSE(sideways->isVisible()) << widest << " columns, " << in_sight << " in sight";
        }
        // The watch window: its value whole in sight.
        int value_at = list->columnViewportPosition(3);
        int value_text = list->fontMetrics().horizontalAdvance(list->model()->index(0, 3).data().toString());
        EXPECT_GT(value_text, 0);
        EXPECT_GE(value_at, 0);
        EXPECT_LE(value_at + value_text, list->viewport()->width())
            << "value at " << value_at << " in a list " << list->viewport()->width() << " wide";
        if (c.width) shot("narrow_values");
    }
    // The assembly view is drawn to the columns in sight: no bar for the
    // lines it does not show; back in the session's own view, the bar again.
    ASSERT_TRUE(sideways->isVisible());
    typed("view a");
    ASSERT_NE(device_states[0]->view_mode, 0);
    EXPECT_FALSE(sideways->isVisible());
    typed("view r");
    ASSERT_EQ(device_states[0]->view_mode, 0);
    EXPECT_TRUE(sideways->isVisible());
    // Grown again, the expression takes back its width.
    watch->dialog->window()->resize(700, watch->dialog->window()->height());
    gui_pump();
    EXPECT_GE(list->columnWidth(2), 150);
    EXPECT_TRUE(command_line_in_sight());
}

// All the windows open, the main window made small and grown back: the
// assembly window fills each new size at once with as many rows as it
// shows, without waiting for the next stop.
TEST_F(GuiScreen, TheAssemblyWindowFillsANewSizeAtOnce)
{
    start_program();
    typed("more off");
    for (const char *line : {"wsource", "wregister", "wmemory x $0", "wwatch r0", "wcalls", "wasm", "wbreakpoint", "wstack"})
        typed(line);
    window_record *rec = window_find(WIN_ASM, 0, -1);
    ASSERT_NE(rec, nullptr);
    auto *list = qobject_cast<QTableView *>(rec->main_item);
    ASSERT_NE(list, nullptr);
    auto rows_shown = [list] { return std::max(1, list->viewport()->height() / std::max(1, list->rowHeight(0))); };
    EXPECT_EQ(list->model()->rowCount(), rows_shown());
    QWidget *main = gui_main_form()->widget();
    QSize was = main->size();
    main->showNormal();
    for (QSize size : {QSize(800, 500), was}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        main->resize(size);
        gui_pump();
        gui_pump();
        EXPECT_EQ(list->model()->rowCount(), rows_shown()) << "in a list " << list->viewport()->height() << " high";
        // Filled: the first row shows an address.
        EXPECT_FALSE(list->model()->index(0, 0).data().toString().isEmpty());
    }
    EXPECT_TRUE(command_line_in_sight());
    typed("evaluate 6*7");
}

// All the windows open over a C program stopped three calls deep, the main
// window made small and grown back: at each new size at once, as after a
// stop and without waiting for the next one, the calls window shows the
// innermost frame and the stack window the newest level in use and from it
// down towards level 0 as far as the rows go.
TEST_F(GuiScreen, TheStackAndCallsWindowsKeepTheirInnermostRowsInSightThroughAResize)
{
    start_program();
    typed("more off");
    cdb_frames::layout at;
    ASSERT_NO_FATAL_FAILURE(frames_program_load(at, "f.loop"));
    int g = 0, p = 0;
    uint32_t sp[3] = {0, 0, 0};
    ASSERT_TRUE(reg_find(0, "sp", &g, &p) && reg_read(0, g, p, sp));
    int newest = 15 - int(sp[0] & 0xf);
    ASSERT_LT(newest, 15) << "no level in use";
    struct innermost {
        int kind;
        int first, last;  // the rows to show, the first before the last
    };
    const innermost windows[] = {{WIN_STACK, newest, 15}, {WIN_CALLS, 0, 0}};
    for (const char *line : {"wsource", "wregister", "wmemory x $0", "wwatch r0", "wcalls", "wasm", "wbreakpoint", "wstack"})
        typed(line);
    gui_pump();
    QWidget *main = gui_main_form()->widget();
    QSize was = main->size();
    main->showNormal();
    for (QSize size : {QSize(800, 500), was}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        main->resize(size);
        gui_pump();
        gui_pump();
        for (const innermost &w : windows) {
            SCOPED_TRACE(w.kind);
            window_record *rec = window_find(w.kind, 0, -1);
            ASSERT_NE(rec, nullptr);
            auto *list = qobject_cast<QTableView *>(rec->main_item);
            ASSERT_NE(list, nullptr);
            ASSERT_GT(list->model()->rowCount(), w.last);
            int high = list->viewport()->height(), fit = high / list->rowHeight(0);
            for (int row = w.first; row <= w.last && row < w.first + std::max(1, fit); row++) {
                int top = list->rowViewportPosition(row);
                EXPECT_TRUE(top >= 0 && top + list->rowHeight(row) <= high)
                    << "row " << row << " at " << top << " in a list " << high << " high";
            }
        }
    }
    EXPECT_TRUE(command_line_in_sight());
}

// Window after window opened beside the column: each shares the room with
// the others while the room gives every one its title bar and a row (on
// the netbook's screen to a dozen windows, three columns of them); the
// first the room cannot take so stands over others, and the session says
// so, naming them.
TEST_F(GuiScreen, WindowsShareTheRoomWhileItHoldsThenTheSessionSaysItIsFull)
{
    const char *const lines[] = {"wsource",   "wregister",      "wmemory x $0", "wwatch r0",   "wcalls",
                                 "wasm",      "wbreakpoint",    "wwatch win2 r1", "winput",    "woutput",
                                 "wstack",    "wmemory x $0",   "wregister",    "wwatch win3 r2", "wmemory x $0",
                                 "wregister", "wwatch win4 r3", "wmemory x $0", "wregister",   "wwatch win5 r4"};
    start_program();
    typed("more off");
    int shared = 0;
    std::string said;
    for (const char *line : lines) {
        SCOPED_TRACE(line);
        typed(line);
        std::vector<window_record *> beside;
        for (auto &[rec, form] : window_snapshot())
            if (rec->kind != WIN_SESSION && rec->kind != WIN_COMMAND && form &&
                qobject_cast<QMdiSubWindow *>(form->window()) && form->window()->isVisible())
                beside.push_back(rec);
        bool over = false;
        for (window_record *a : beside)
            for (window_record *b : beside)
                over |= a != b && a->dialog->window()->geometry().intersects(b->dialog->window()->geometry());
        if (!over) {
            none_hidden(beside, 1, false);
            shared = int(beside.size());
            continue;
        }
        // The first that does not go in: named with the windows under it.
        for (const std::string &l : session_lines(4))
            if (l.rfind("No room left beside the other windows: ", 0) == 0) said = l;
        std::string title = window_snapshot().back().second->window()->windowTitle().toStdString();
        EXPECT_NE(said.find(title + " stands over "), std::string::npos) << "session: " << said << " newest " << title;
        break;
    }
    EXPECT_GE(shared, 12);
    EXPECT_TRUE(command_line_in_sight());
    typed("evaluate 6*7");
    shot("windows_till_full");
}

// Window after window opened past the point where the room is full: each
// new window that stands over others is named once, with the windows it
// stands over where it was put in the end (it may be placed again once
// its content has filled it and asks for another size); one that stands
// over none is not named.
TEST_F(GuiScreen, ANewWindowOverOthersIsNamedOnceWithTheWindowsItEndsOver)
{
    const std::string words = "No room left beside the other windows: ";
    // Every kind once, then the numbered kinds again and again till three
    // have stood over others.
    std::vector<std::string> lines = {"wsource", "wregister", "wmemory x $0", "wwatch r0", "wcalls", "wasm",
                                      "wbreakpoint", "winput", "woutput", "wstack"};
    for (int n = 2; n < 40; n++) {
        lines.push_back("wmemory x $" + std::to_string(n * 16));
        lines.push_back("wregister");
        lines.push_back("wwatch win" + std::to_string(n) + " r" + std::to_string(n % 8));
    }
    start_program();
    typed("more off");
    // On the desktop's screen a main window of the laptop's size: the whole
    // screen would share out among some hundred windows, at length.
    QWidget *main = gui_main_form()->widget();
    if (main->width() > GUI_SCREEN_WIDTH || main->height() > GUI_SCREEN_HEIGHT) {
        main->showNormal();
        main->resize(QSize(GUI_SCREEN_WIDTH, GUI_SCREEN_HEIGHT).boundedTo(main->size()));
        gui_pump();
    }
    int named = 0;
    for (const std::string &line : lines) {
        if (named == 3) break;
        SCOPED_TRACE(line);
        long from = sess_lines_appended;
        typed(line);
        std::vector<std::string> said;
        for (const std::string &l : session_lines(int(std::min<long>(LINE_RING_SIZE, sess_lines_appended - from))))
            if (l.rfind(words, 0) == 0) said.push_back(l);
        // What the newest window stands over where it stands now.
        QWidget *me = window_snapshot().back().second->window();
        std::string under;
        for (QMdiSubWindow *other : kit::Form::desk()->subWindowList())
            if (other != me && other->isVisible() && other->geometry().intersects(me->geometry()))
                under += (under.empty() ? "" : ", ") + other->windowTitle().toStdString();
        if (under.empty()) {
            EXPECT_TRUE(said.empty()) << said[0];
            continue;
        }
        named++;
        ASSERT_EQ(said.size(), 1u) << said.back();
        // A session line longer than the session keeps is cut at its end.
        std::string whole = words + me->windowTitle().toStdString() + " stands over " + under;
        EXPECT_GT(said[0].size(), whole.size() - under.size());
        EXPECT_EQ(said[0], whole.substr(0, said[0].size()));
    }
    EXPECT_EQ(named, 3);
}

// A main window too small for the windows sharing the room beside the
// column: the session says so once for all the sizes a drag passes
// through, again once the room held them and became too small again, and
// again on a new main window (a new run) that is too small the same way,
// however the last run left its windows.
TEST_F(GuiScreen, TheSessionSaysOncePerShrinkThatTheRoomIsTooSmall)
{
    const std::string full = "No room left beside the other windows at this size: some stand over others";
    // How often the session said it since the line counted `from`.
    auto said_since = [&](long from) {
        int n = 0;
        for (const std::string &l : session_lines(int(std::min<long>(LINE_RING_SIZE, sess_lines_appended - from))))
            n += l == full;
        return n;
    };
    const struct {
        const char *what;
        QSize size;  // the main window's new size
        int said;    // how often the session has said it since the windows opened
    } steps[] = {
        {"made smaller", {340, 200}, 1},
        {"on through another such size", {320, 190}, 1},
        {"grown back", {1000, 700}, 1},
        {"made too small again", {360, 220}, 2},
    };
    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE(run ? "a new run" : "the first run");
        if (run) {
            ASSERT_NO_FATAL_FAILURE(restart_program());
        } else {
            start_program();
        }
        typed("more off");
        // The windows open into a main window already too small for them.
        QWidget *main = gui_main_form()->widget();
        main->showNormal();
        main->resize(360, 220);
        gui_pump();
        long from = sess_lines_appended;
        for (const char *line : {"wsource", "wregister", "wcalls", "wwatch r0", "wmemory x $0", "wbreakpoint"})
            typed(line);
        ASSERT_EQ(said_since(from), 0);
        for (auto &step : steps) {
            SCOPED_TRACE(step.what);
            main->resize(step.size);
            gui_pump();
            gui_pump();
            EXPECT_EQ(said_since(from), step.said);
        }
        // The user then puts every window where he wants it: they leave the
        // sharing, and closing them at the end of the run lays out nothing.
        for (auto &[rec, form] : window_snapshot())
            if (rec->kind != WIN_SESSION && rec->kind != WIN_COMMAND && rec->kind != WIN_MAIN && form &&
                qobject_cast<QMdiSubWindow *>(form->window()))
                form->window()->move(form->window()->pos() + QPoint(1, 1));
        gui_pump();
    }
}

// A kept layout of the program's column and two columns of three windows
// beside it filling the room, with `more` entries after those, as the
// running program's view lays them out.
std::string restored_columns_store(const std::string &more)
{
    QRect area = kit::Form::desk()->viewport()->rect();
    int left = window_rect(WIN_SESSION).right() + 1, width = (area.right() + 1 - left) / 2;
    int height = area.height() / 3;
    const struct {
        int kind, number;
        const char *extra;
    } saved[] = {{WIN_SOURCE, 0, ""},        {WIN_REGISTER, 1, R"("PeriphNum": 0,)"}, {WIN_MEMORY, 1, R"("MemNum": 0,)"},
                 {WIN_WATCH, 1, ""},          {WIN_CALLS, 0, ""},                       {WIN_ASM, 0, ""}};
    std::string store = R"({"SavePos": 1, "WinPos": [)";
    for (int kind : {WIN_SESSION, WIN_COMMAND}) {
        QRect r = window_rect(kind);
        char entry[128];
        std::snprintf(entry, sizeof entry, R"({"Rect": [%d, %d, %d, %d], "WinType": %d, "WinNum": 0, "DevNum": -1},)",
                      r.x(), r.y(), r.width(), r.height(), kind);
        store += entry;
    }
    for (int i = 0; i < 6; i++) {
        QRect r(left + (i / 3) * width, area.top() + (i % 3) * height, width, i % 3 == 2 ? area.height() - 2 * height : height);
        char entry[256];
        std::snprintf(entry, sizeof entry, R"(%s{%s "Rect": [%d, %d, %d, %d], "WinType": %d, "WinNum": %d, "DevNum": 0})",
                      i ? "," : "", saved[i].extra, r.x(), r.y(), r.width(), r.height(), saved[i].kind, saved[i].number);
        store += entry;
    }
    return store + more + "]}";
}

// A layout brought back (two columns of three windows beside the session
// and command column, filling the room), then new windows with no free room
// for them: the restored windows stay in the columns they came back in, in
// their order there, none hidden; a new one joins a column.
TEST_F(GuiScreen, RestoredWindowsStayInTheirColumnsWhenNewOnesOpen)
{
    start_program();
    write_store(restored_columns_store(""));
    restart_program();
    ASSERT_FALSE(HasFatalFailure());
    typed("more off");
    struct kept {
        window_record *rec;
        QRect at;
    };
    std::vector<kept> restored;
    std::vector<window_record *> all;
    for (int kind : {WIN_SOURCE, WIN_REGISTER, WIN_MEMORY, WIN_WATCH, WIN_CALLS, WIN_ASM}) {
        window_record *r = window_find(kind, 0, -1);
        ASSERT_NE(r, nullptr) << kind;
        restored.push_back({r, r->dialog->window()->geometry()});
        all.push_back(r);
    }
    // Window > Breakpoints from the keyboard, then a typed line.
    gui_click_command_line();
    gui_key(Qt::Key_W, Qt::AltModifier);
    gui_pump();
    QWidget *menu = QApplication::activePopupWidget();
    ASSERT_NE(menu, nullptr) << "the Window menu did not open";
    QTest::keyClick(menu, 'b');
    gui_pump();
    typed("wstack");
    for (int kind : {WIN_BREAKPOINTS, WIN_STACK}) {
        window_record *r = window_find(kind, 0, -1);
        ASSERT_NE(r, nullptr) << kind;
        all.push_back(r);
    }
    for (const kept &a : restored) {
        QRect now = a.rec->dialog->window()->geometry();
        SCOPED_TRACE(a.rec->dialog->window()->windowTitle().toStdString() + " came back at " + show(a.at) + ", now " +
                     show(now));
        // In its column: the same left and right edges.
        EXPECT_EQ(now.left(), a.at.left());
        EXPECT_EQ(now.right(), a.at.right());
        // In its order there.
        for (const kept &b : restored) {
            if (b.at.left() == a.at.left() && b.at.top() < a.at.top()) {
                EXPECT_LT(b.rec->dialog->window()->geometry().top(), now.top());
            }
        }
    }
    none_hidden(all, 2, false);
    EXPECT_TRUE(command_line_in_sight());
    typed("evaluate 6*7");
    shot("restored_keep_columns");
}

// A kept layout whose stack window lies off this view (quit with it dragged
// away, or a store edited by hand): moved the least that brings it inside,
// it would stand over the windows in that corner, the session's at the top
// left.  It is placed as a new window is instead, none hidden; the others
// stay in their columns, and an entry skipped meanwhile is still said.
TEST_F(GuiScreen, ARestoredWindowKeptOffTheViewCoversNoOther)
{
    start_program();
    QRect area = kit::Form::desk()->viewport()->rect();
    const struct {
        const char *what;
        int x, y;
    } cases[] = {
        {"far right and below", 5000, 5000},
        {"far left and above", -5000, -5000},
        {"right of the view, level with the columns", 5000, area.top() + 40},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        char stack[160];
        std::snprintf(stack, sizeof stack, R"(,{"Rect": [%d, %d, 420, 300], "WinType": %d, "WinNum": 0, "DevNum": 0})",
                      c.x, c.y, WIN_STACK);
        write_store(restored_columns_store(stack + std::string(R"(,{"WinType": 9})")));
        restart_program();
        ASSERT_FALSE(HasFatalFailure());
        std::vector<window_record *> all;
        for (int kind : {WIN_SOURCE, WIN_REGISTER, WIN_MEMORY, WIN_WATCH, WIN_CALLS, WIN_ASM, WIN_STACK}) {
            window_record *r = window_find(kind, 0, -1);
            ASSERT_NE(r, nullptr) << kind;
            all.push_back(r);
        }
        // The six in two columns, in their order, none taller than it came.
        int columns[2] = {all[0]->dialog->window()->geometry().left(), all[3]->dialog->window()->geometry().left()};
        EXPECT_LT(columns[0], columns[1]);
        for (int i = 0; i < 6; i++) {
            QRect at = all[i]->dialog->window()->geometry();
            EXPECT_EQ(at.left(), columns[i / 3]) << show(at);
            if (i % 3) {
                EXPECT_LT(all[i - 1]->dialog->window()->geometry().top(), at.top()) << show(at);
            }
        }
        none_hidden(all, 1, false);
        bool said = false;
        for (const std::string &l : session_lines(30)) said |= l.rfind("Saved layout: window entry 10 skipped", 0) == 0;
        EXPECT_TRUE(said);
        EXPECT_TRUE(command_line_in_sight());
        typed("evaluate 6*7");
        if (c.x < 0) shot("restored_off_view");
    }
}

}  // namespace

// Windows that shared a small room, their margins narrowed to keep their
// rows, come back at the next start with those rows in sight: the places
// kept are as small as the sharing made them, and a window laid out there
// with the style's wide margins showed its header and no row.
TEST_F(GuiScreen, RestoredWindowsShowTheRowsTheyShowedBeforeTheQuit)
{
    start_program();
    typed("more off");
    const int kinds[] = {WIN_SOURCE, WIN_REGISTER,    WIN_MEMORY, WIN_WATCH,  WIN_CALLS, WIN_ASM,
                         WIN_BREAKPOINTS, WIN_STACK, WIN_INPUT, WIN_OUTPUT};
    for (const char *line : {"wsource", "wregister", "wmemory x $0", "wwatch r0", "wcalls", "wasm", "wbreakpoint",
                             "wstack", "winput", "woutput"})
        typed(line);
    std::vector<int> before;
    for (int kind : kinds) {
        window_record *r = window_find(kind, 0, -1);
        ASSERT_NE(r, nullptr) << kind;
        before.push_back(rows_in_sight(r));
    }
    typed("quit");
    ASSERT_TRUE(gui_quitting);
    restart_program();
    ASSERT_FALSE(HasFatalFailure());
    for (size_t i = 0; i < before.size(); i++) {
        window_record *r = window_find(kinds[i], 0, -1);
        ASSERT_NE(r, nullptr) << kinds[i];
        SCOPED_TRACE(r->dialog->window()->windowTitle().toStdString() + " at " + show(r->dialog->window()->geometry()));
        EXPECT_GE(rows_in_sight(r), std::max(before[i], 1));
    }
    typed("evaluate 6*7");
    shot("restored_rows");
}
