// A first day with the windowed program, driven as a keyboard and a mouse
// drive it: every key goes to the widget Qt gives the focus to, windows are
// clicked, menus and dialogs are reached with Alt and their letters and left
// with Escape.  The command line keeps the keyboard; dialogs closed with
// Escape open again; new windows come up where they can be seen; the
// history list fills its pane.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "engine/session/input_line.h"
#include "fixtures/cdb_frames_fixture.h"
#include "fixtures/cld_gen.h"
#include "gui/dlg.h"
#include "gui/dlg_core.h"
#include "gui/gui_fe.h"
#include "gui/gui_windows.h"
#include "gui/kit/kit_cell.h"
#include "gui/kit/kit_form.h"
#include "gui/kit/kit_items.h"
#include "gui/win_record.h"
#include "gui/win_source.h"
#include "gui_fixture.h"

namespace {

bool shifted(char c) { return std::isupper((unsigned char)c) || std::strchr("{}()\"#$:&|!<>@%^*_+~?", c); }

// Where the keyboard sends a key now: the focus widget, else the active
// window (a window without a focus widget takes its keys itself).
QWidget *keyboard()
{
    if (QWidget *w = QApplication::focusWidget()) return w;
    return QApplication::activeWindow();
}

void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QWidget *to = keyboard();
    ASSERT_NE(to, nullptr) << "no widget has the keyboard";
    QTest::keyClick(to, Qt::Key(k), mods);
}

void type_char(char c)
{
    QWidget *to = keyboard();
    ASSERT_NE(to, nullptr) << "no widget has the keyboard";
    int k = std::toupper((unsigned char)c);
    QString text(QChar::fromLatin1(c));
    Qt::KeyboardModifiers mods = shifted(c) ? Qt::ShiftModifier : Qt::NoModifier;
    QTest::sendKeyEvent(QTest::Press, to, Qt::Key(k), text, mods);
    QTest::sendKeyEvent(QTest::Release, keyboard(), Qt::Key(k), text, mods);
}

void type_text(const std::string &text)
{
    for (char c : text) type_char(c);
}

// A line typed key by key and Enter, the way a user types one after the
// other without touching the mouse.
void type_line(const std::string &text)
{
    type_text(text);
    key(Qt::Key_Return);
    gui_pump();
}

bool inside(const kit::Form *form, const QWidget *w)
{
    return form && w && form->widget() && (form->widget() == w || form->widget()->isAncestorOf(w));
}

class GuiFirstDay : public GuiBoard {
  protected:
    QMainWindow *main = nullptr;

    void SetUp() override
    {
        GuiBoard::SetUp();
        if (HasFatalFailure()) return;
        dlg_reset();
        ASSERT_TRUE(run("more off"));
        start_program();
        ASSERT_FALSE(HasFatalFailure());
        main = qobject_cast<QMainWindow *>(gui_main_form()->widget());
        ASSERT_NE(main, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowActive(main));
        gui_pump();
    }
    void TearDown() override
    {
        while (QWidget *popup = QApplication::activePopupWidget()) popup->close();
        dlg_reset();
        GuiBoard::TearDown();
    }
    QLineEdit *line() { return gui_command_form()->itemAs<QLineEdit>("Command_Line"); }
    kit::Form *form_of(int kind)
    {
        window_record *r = window_find(kind, -2, -1);
        return r ? r->dialog : nullptr;
    }
    // A click in the middle of a window's main item, as the mouse gives it.
    void click_window(int kind)
    {
        window_record *r = window_find(kind, -2, -1);
        ASSERT_NE(r, nullptr) << kind;
        QWidget *at = r->main_item;
        if (auto *table = qobject_cast<QAbstractScrollArea *>(at)) at = table->viewport();
        QTest::mouseClick(at, Qt::LeftButton, Qt::NoModifier, at->rect().center());
        gui_pump();
    }
    // Alt and the menu's letter, then the entry's letters to the open menu,
    // each key once the menu it goes to is up, as a person sees it first.
    void menu_keys(Qt::Key menu, const std::string &letters)
    {
        key(menu, Qt::AltModifier);
        for (char c : letters) {
            gui_pump();
            QWidget *popup = QApplication::activePopupWidget();
            ASSERT_NE(popup, nullptr) << "no menu open for '" << c << "'";
            if (c == '\n') QTest::keyClick(popup, Qt::Key_Return);
            else QTest::keyClick(popup, c);
        }
        gui_pump();
    }
};

// ---------------------------------------------- the command line's keyboard

TEST_F(GuiFirstDay, TypedLinesFollowEachOtherWithoutAClick)
{
    EXPECT_EQ(QApplication::focusWidget(), line()) << "the command line has the keyboard at start-up";
    // Lines that only print, lines that open windows and change others: the
    // next line is typed straight away.
    for (const char *text : {"evaluate 1", "evaluate 5", "wsource", "evaluate 6", "wcalls", "wregister",
                             "wwatch r0", "step", "evaluate 7"}) {
        SCOPED_TRACE(text);
        type_line(text);
        EXPECT_STREQ(command_history[0], text);
        EXPECT_EQ(QApplication::focusWidget(), line());
    }
    EXPECT_STREQ(command_history[8], "evaluate 1");
}

TEST_F(GuiFirstDay, KeysTypedInAnotherWindowGoBackToTheCommandLine)
{
    type_line("wcalls");
    type_line("wsource");
    struct {
        const char *name;
        int window;
        int key;  // 0: the line's first character brings it back
        Qt::KeyboardModifiers mods;
    } cases[] = {
        {"printable key in a list", WIN_CALLS, 0, {}},
        {"printable key in the session", WIN_SESSION, 0, {}},
        {"printable key in the source", WIN_SOURCE, 0, {}},
        {"Escape in a list", WIN_CALLS, Qt::Key_Escape, {}},
        {"Ctrl+L in the source", WIN_SOURCE, Qt::Key_L, Qt::ControlModifier},
    };
    int n = 10;
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        click_window(c.window);
        // The click took the keyboard to that window.
        EXPECT_NE(QApplication::focusWidget(), line());
        if (c.key) key(c.key, c.mods);
        std::string text = "evaluate " + std::to_string(n++);
        type_line(text);
        EXPECT_STREQ(command_history[0], text.c_str());
        EXPECT_EQ(QApplication::focusWidget(), line());
    }
}

TEST_F(GuiFirstDay, InCellEditsKeepTheirKeys)
{
    type_line("wregister");
    window_record *r = window_find(WIN_REGISTER, 0, -1);
    ASSERT_NE(r, nullptr);
    auto *table = qobject_cast<kit::CellTable *>(r->main_item);
    ASSERT_NE(table, nullptr);
    // The value cell of a0: right of its name.
    int row = -1, column = -1;
    for (int i = 0; i < table->rowCount() && row < 0; i++)
        for (int j = 0; j + 1 < table->columnCount() && row < 0; j++)
            if (table->cell(i, j).trimmed() == "a0") {
                row = i;
                column = j + 1;
            }
    ASSERT_GE(row, 0);
    QRect cell = table->visualRect(table->model()->index(row, column));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    gui_pump();
    ASSERT_TRUE(table->editing());
    key(Qt::Key_A, Qt::ControlModifier);
    type_text("$12");
    EXPECT_EQ(table->editor()->text().toStdString(), "$12");
    EXPECT_EQ(line()->text().toStdString(), "");
    // Escape in the editor abandons the edit; the keys stay in the window.
    key(Qt::Key_Escape);
    gui_pump();
    EXPECT_FALSE(table->editing());
    EXPECT_TRUE(inside(r->dialog, QApplication::focusWidget()))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
}

// A value typed into a cell of the memory, register or watch window and
// Return: the change runs, the edit ends and the keys go back to the command
// line, so that the line typed next runs as typed.  A refused value says why
// under the command line and keeps the edit with what was typed.
TEST_F(GuiFirstDay, ReturnInACellCommitsAndGivesTheKeysBackToTheCommandLine)
{
    type_line("wmemory y $104");
    type_line("wregister");
    type_line("wwatch r1");
    struct {
        int kind;
        const char *name;   // the cell left of the value cell; "" the first value cell
        const char *ran;    // the line the commit runs
    } cases[] = {
        {WIN_MEMORY, "", "change y:$000104 5"},
        {WIN_REGISTER, "a0", "change a0 5"},
        {WIN_WATCH, "r1", "change r1 5"},
    };
    int n = 1;
    for (auto &c : cases) {
        SCOPED_TRACE(c.ran);
        window_record *r = window_find(c.kind, 0, -1);
        ASSERT_NE(r, nullptr);
        auto *table = qobject_cast<kit::CellTable *>(r->main_item);
        ASSERT_NE(table, nullptr);
        int row = -1, column = -1;
        for (int i = 0; i < table->rowCount() && row < 0; i++)
            for (int j = 0; j + 1 < table->columnCount() && row < 0; j++)
                if (*c.name ? table->cell(i, j).trimmed() == c.name : j == 0) {
                    row = i;
                    column = j + 1;
                }
        ASSERT_GE(row, 0);
        QRect cell = table->visualRect(table->model()->index(row, column));
        auto edit = [&](const char *text) {
            QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
            gui_pump();
            ASSERT_TRUE(table->editing());
            key(Qt::Key_A, Qt::ControlModifier);
            type_text(text);
            key(Qt::Key_Return);
            gui_pump();
        };
        // Refused: why, under the line; the edit stays, nothing ran.
        std::string before = command_history[0];
        edit("5)");
        EXPECT_EQ(command_history[0], before);
        EXPECT_TRUE(table->editing());
        EXPECT_EQ(table->editor()->text().toStdString(), "5)");
        EXPECT_STRNE(gui_error_text, "");
        key(Qt::Key_Escape);
        gui_pump();
        edit("5");
        EXPECT_STREQ(command_history[0], c.ran);
        EXPECT_FALSE(table->editing());
        EXPECT_EQ(QApplication::focusWidget(), line());
        std::string next = "evaluate " + std::to_string(n++);
        type_line(next);
        EXPECT_EQ(command_history[0], next);
        EXPECT_EQ(QApplication::focusWidget(), line());
    }
}

// An address typed into the "Scroll to address" field of the memory and
// assembly windows and Return: the window scrolls there and the keys go back
// to the command line, so that the line typed next runs as typed.  A text
// that is no address says why under the command line and keeps its keys.
TEST_F(GuiFirstDay, ReturnInAScrollFieldScrollsAndGivesTheKeysBackToTheCommandLine)
{
    type_line("wmemory y $0");
    type_line("wasm");
    struct {
        int kind;
        const char *address;  // typed into the field
        const char *first;    // the first row's address cell afterwards
    } cases[] = {
        {WIN_MEMORY, "y:$200", "y:$000200"},
        {WIN_ASM, "$300", "000300"},
    };
    int n = 1;
    for (auto &c : cases) {
        SCOPED_TRACE(c.address);
        window_record *r = window_find(c.kind, 0, -1);
        ASSERT_NE(r, nullptr);
        auto *table = qobject_cast<kit::CellTable *>(r->main_item);
        auto *field = r->dialog->itemAs<QLineEdit>("Scroll_To");
        ASSERT_TRUE(table && field);
        auto scroll_to = [&](const char *text) {
            field->window()->activateWindow();
            QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, QPoint(8, field->height() / 2));
            gui_pump();
            ASSERT_EQ(QApplication::focusWidget(), field);
            type_text(text);
            key(Qt::Key_Return);
            gui_pump();
        };
        scroll_to("nosuch)");
        EXPECT_STRNE(gui_error_text, "");
        EXPECT_EQ(QApplication::focusWidget(), field);
        EXPECT_EQ(field->text().toStdString(), "nosuch)");
        key(Qt::Key_A, Qt::ControlModifier);
        key(Qt::Key_Delete);
        scroll_to(c.address);
        EXPECT_EQ(table->cell(0, 0).toStdString(), c.first);
        EXPECT_EQ(QApplication::focusWidget(), line());
        std::string next = "evaluate " + std::to_string(n++);
        type_line(next);
        EXPECT_EQ(command_history[0], next);
    }
}

// Every window from the keyboard alone: Ctrl+Tab walks all the windows of
// the main window in turn (Ctrl+Shift+Tab back), not only the last two; F2
// or Return on a selected value cell of a memory, register or watch window
// edits it as a click does; Ctrl+G takes the keys to the "Scroll to
// address" field of the window they are in.
TEST_F(GuiFirstDay, EveryWindowItsCellsAndItsScrollFieldAreReachedFromTheKeyboard)
{
    type_line("wmemory y $104");
    type_line("wregister");
    type_line("wwatch r1");
    type_line("wcalls");
    QMdiArea *desk = kit::Form::desk();
    ASSERT_NE(desk, nullptr);
    const int windows = int(desk->subWindowList().size());
    ASSERT_EQ(windows, 6);
    auto active = [&] { return desk->activeSubWindow(); };
    ASSERT_EQ(QApplication::focusWidget(), line());
    QMdiSubWindow *start = active();
    std::vector<QMdiSubWindow *> seen;
    for (int i = 0; i < windows; i++) {
        key(Qt::Key_Tab, Qt::ControlModifier);
        gui_pump();
        if (std::find(seen.begin(), seen.end(), active()) == seen.end()) seen.push_back(active());
        EXPECT_TRUE(QApplication::focusWidget() && active()->isAncestorOf(QApplication::focusWidget()))
            << "the keys did not go with the window";
    }
    EXPECT_EQ(int(seen.size()), windows) << "Ctrl+Tab did not walk every window";
    EXPECT_EQ(active(), start);
    EXPECT_EQ(QApplication::focusWidget(), line());
    key(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    gui_pump();
    EXPECT_EQ(active(), seen[size_t(windows - 2)]) << "Ctrl+Shift+Tab did not go back";
    key(Qt::Key_Tab, Qt::ControlModifier);
    gui_pump();
    ASSERT_EQ(QApplication::focusWidget(), line());

    // The window reached by Ctrl+Tab alone, then its cell by F2 or Return.
    auto reach = [&](int kind) {
        window_record *r = window_find(kind, 0, -1);
        for (int i = 0; i < windows && r && active()->widget() != r->dialog->widget() &&
                        !active()->isAncestorOf(r->dialog->widget());
             i++) {
            key(Qt::Key_Tab, Qt::ControlModifier);
            gui_pump();
        }
        return r;
    };
    struct {
        int kind;
        const char *name;  // the cell left of the value cell; "" the first value cell
        Qt::Key key;
        const char *ran;
    } cases[] = {
        {WIN_MEMORY, "", Qt::Key_F2, "change y:$000104 5"},
        {WIN_MEMORY, "", Qt::Key_Return, "change y:$000104 6"},
        {WIN_REGISTER, "a0", Qt::Key_F2, "change a0 5"},
        {WIN_WATCH, "r1", Qt::Key_Return, "change r1 5"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.ran);
        window_record *r = reach(c.kind);
        ASSERT_NE(r, nullptr);
        auto *table = qobject_cast<kit::CellTable *>(r->main_item);
        ASSERT_NE(table, nullptr);
        int row = -1, column = -1;
        for (int i = 0; i < table->rowCount() && row < 0; i++)
            for (int j = 0; j + 1 < table->columnCount() && row < 0; j++)
                if (*c.name ? table->cell(i, j).trimmed() == c.name : j == 0) {
                    row = i;
                    column = j + 1;
                }
        ASSERT_GE(row, 0);
        table->setFocus();
        table->setCurrentCell(row, column);
        key(c.key);
        gui_pump();
        ASSERT_TRUE(table->editing()) << "the key opened no editor on the selected cell";
        EXPECT_EQ(QApplication::focusWidget(), table->editor());
        type_text(std::string(c.ran).substr(std::string(c.ran).rfind(' ') + 1));
        key(Qt::Key_Return);
        gui_pump();
        EXPECT_STREQ(command_history[0], c.ran);
        EXPECT_EQ(QApplication::focusWidget(), line());
    }

    window_record *memory = reach(WIN_MEMORY);
    ASSERT_NE(memory, nullptr);
    auto *field = memory->dialog->itemAs<QLineEdit>("Scroll_To");
    ASSERT_NE(field, nullptr);
    EXPECT_NE(field->placeholderText().indexOf("Ctrl+G"), -1) << "the field does not say its key";
    key(Qt::Key_G, Qt::ControlModifier);
    gui_pump();
    ASSERT_EQ(QApplication::focusWidget(), field);
    type_line("y:$200");
    EXPECT_EQ(qobject_cast<kit::CellTable *>(memory->main_item)->cell(0, 0).toStdString(), "y:$000200");
    EXPECT_EQ(QApplication::focusWidget(), line());
}

// ------------------------------------------------------ dialogs and Escape

TEST_F(GuiFirstDay, ADialogClosedWithEscapeOpensAgain)
{
    struct {
        const char *name;
        Qt::Key menu;
        const char *letters;
        const char *form;  // the form's resource name
    } cases[] = {
        {"Display > Where", Qt::Key_D, "h", "Where"},
        {"Display > Eval", Qt::Key_D, "e", "Evaluate"},
        {"Display > Watch > Add", Qt::Key_D, "wa", "Add_Watch"},
        {"Execute > Go", Qt::Key_E, "o", "Go_KMR"},
        {"File > Load > COFF", Qt::Key_F, "lc", "Load_COFF"},
        {"Modify > Register", Qt::Key_M, "r", "Change_Reg"},
        {"File > Preferences", Qt::Key_F, "f", "AppPrefs"},
        {"File > About", Qt::Key_F, "a", "About"},
    };
    auto shown = [](const char *name) {
        int n = 0;
        for (auto &f : kit::Form::all())
            if (f && f->name() == name && f->widget() && f->widget()->isVisible()) n++;
        return n;
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 2; round++) {
            SCOPED_TRACE(round);
            menu_keys(c.menu, c.letters);
            ASSERT_EQ(shown(c.form), 1);
            kit::Form *f = nullptr;
            for (auto &g : kit::Form::all())
                if (g && g->name() == c.form) f = g;
            ASSERT_TRUE(QTest::qWaitForWindowActive(f->widget()));
            key(Qt::Key_Escape);
            gui_pump();
            EXPECT_EQ(shown(c.form), 0);
            if (dlg_find(c.form)) {
                EXPECT_EQ(dlg_form(c.form), nullptr);
            }
        }
        EXPECT_EQ(QApplication::focusWidget(), line());
    }
}

// -------------------------------------------------------- the small things

TEST_F(GuiFirstDay, TheHistoryListFillsItsPaneDownToThePrompt)
{
    auto *h = gui_command_form()->itemAs<QTableWidget>("Command_History");
    ASSERT_NE(h, nullptr);
    auto check = [&](const char *newest) {
        int last = h->rowCount() - 1;
        ASSERT_GE(last, 9);
        EXPECT_EQ(h->item(last, 0)->text().toStdString(), newest);
        // The last row ends at the bottom of the pane: no blank space below.
        int bottom = h->rowViewportPosition(last) + h->rowHeight(last);
        EXPECT_GT(bottom, h->viewport()->height() - h->rowHeight(last));
        EXPECT_LE(bottom, h->viewport()->height() + 1);
    };
    check("wcommand");
    type_line("evaluate 2");
    check("evaluate 2");
    // A taller window: the rows follow it.
    QWidget *w = gui_command_form()->window();
    w->resize(w->width(), w->height() + 200);
    gui_pump();
    check("evaluate 2");
    // A window too low for the history: the newest line stays in view at
    // the bottom, whichever line was at the bottom before.
    type_line("evaluate 3");
    int row = h->rowHeight(h->rowCount() - 1);
    w->resize(w->width(), w->height() - h->viewport()->height() + 4 * row);
    gui_pump();
    ASSERT_LT(h->viewport()->height(), 6 * row);
    check("evaluate 3");
    h->scrollToTop();
    w->resize(w->width(), w->height() - row);
    gui_pump();
    check("evaluate 3");
}

TEST_F(GuiFirstDay, ChangeRegistersOffersNoEmptyRow)
{
    menu_keys(Qt::Key_M, "r");
    kit::Form *f = dlg_form("Change_Reg");
    ASSERT_NE(f, nullptr);
    auto *v = f->itemAs<QListView>("Regs/Registers");
    ASSERT_NE(v, nullptr);
    ASSERT_GT(v->model()->rowCount(), 0);
    for (int r = 0; r < v->model()->rowCount(); r++)
        EXPECT_NE(v->model()->data(v->model()->index(r, 0)).toString().trimmed(), "") << r;
}

TEST_F(GuiFirstDay, SubmenuEntriesAreDrawnAlikeAndTheFirstIsHighlighted)
{
    for (const char *letter : {"b", "e"}) {
        SCOPED_TRACE(letter);
        menu_keys(Qt::Key_E, letter);
        auto *sub = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_NE(sub, nullptr);
        ASSERT_FALSE(sub->actions().isEmpty());
        for (QAction *a : sub->actions()) EXPECT_FALSE(a->font().bold()) << a->objectName().toStdString();
        ASSERT_NE(sub->activeAction(), nullptr);
        EXPECT_EQ(sub->activeAction(), sub->actions().first());
        while (QWidget *popup = QApplication::activePopupWidget()) popup->close();
        gui_pump();
    }
}

TEST_F(GuiFirstDay, BeforeAnyLineTheSourceWindowSaysThereIsNoSourceForThePc)
{
    cdb_frames::layout at;
    std::string cld;
    ASSERT_NO_FATAL_FAILURE(frames_program_make(at, cld));
    type_line("load " + cld);
    char pc[64];
    std::snprintf(pc, sizeof pc, "change pc $%x", unsigned(at["start"]));
    type_line(pc);
    type_line("wsource");
    std::vector<std::string> rows = win_source_rows(0);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].rfind("no source for the pc ", 0), 0u) << rows[0];
    EXPECT_EQ(rows[0].find('@'), std::string::npos) << rows[0];
}

// ------------------------------------------------------------- new windows

QRect window_rect(int kind)
{
    window_record *r = window_find(kind, -2, -1);
    return r && r->dialog && r->dialog->window() ? r->dialog->window()->geometry() : QRect();
}

std::string show_rect(const QRect &q)
{
    return std::to_string(q.x()) + "," + std::to_string(q.y()) + " " + std::to_string(q.width()) + "x" +
           std::to_string(q.height());
}

// A window's title bar and the first rows of its content (at least 120
// pixels high) that no other shown window of the desk covers.
::testing::AssertionResult title_and_rows_in_sight(QWidget *w)
{
    kit::Form *form = nullptr;
    for (auto &f : kit::Form::all())
        if (f && f->window() == w) form = f;
    if (!form || !form->widget()) return ::testing::AssertionFailure() << "no form";
    int title = w->height() - form->widget()->height();
    QRect band(w->geometry().topLeft(), QSize(w->width(), title + 120));
    if (w->height() < band.height())
        return ::testing::AssertionFailure() << show_rect(w->geometry()) << " lower than its title and 120 rows";
    for (QMdiSubWindow *other : kit::Form::desk()->subWindowList())
        if (other != w && other->isVisible() && other->geometry().intersects(band))
            return ::testing::AssertionFailure() << show_rect(band) << " under " << show_rect(other->geometry());
    return ::testing::AssertionSuccess();
}

struct open_step {
    const char *how;
    const char *line;     // typed into the command line, or
    const char *letters;  // the Window menu's letters ('\n': Return in the dialog they open)
    int kind;
    bool whole;  // the desk has room for it beside the earlier ones, at its opening size
};

// The windows a C session needs, in the order one opens them.
const open_step c_session_steps[] = {
    {"typed wsource", "wsource", nullptr, WIN_SOURCE, true},
    {"typed wcalls", "wcalls", nullptr, WIN_CALLS, true},
    {"Window > Reg, its dialog's OK", nullptr, "r\n", WIN_REGISTER, false},
    {"typed wwatch r0", "wwatch r0", nullptr, WIN_WATCH, false},
};
const open_step c_session_steps_large[] = {
    {"typed wsource", "wsource", nullptr, WIN_SOURCE, true},
    {"typed wcalls", "wcalls", nullptr, WIN_CALLS, true},
    {"Window > Reg, its dialog's OK", nullptr, "r\n", WIN_REGISTER, true},
    {"typed wwatch r0", "wwatch r0", nullptr, WIN_WATCH, true},
};
// Every kind of window, one after the other.
const open_step every_kind_steps[] = {
    {"typed wsource", "wsource", nullptr, WIN_SOURCE, true},
    {"typed wcalls", "wcalls", nullptr, WIN_CALLS, true},
    {"Window > Stack", nullptr, "k", WIN_STACK, false},
    {"typed wwatch r0", "wwatch r0", nullptr, WIN_WATCH, false},
    {"Window > Reg, its dialog's OK", nullptr, "r\n", WIN_REGISTER, false},
    {"Window > Mem, its dialog's OK", nullptr, "e\n", WIN_MEMORY, false},
    {"Window > Asm", nullptr, "a", WIN_ASM, false},
    // A numbered kind's second window is the newest of its kind itself:
    // it takes room as the first did.
    {"typed wregister, a second one", "wregister", nullptr, WIN_REGISTER, false},
};

struct open_walk {
    const char *name;
    QSize main_size;  // the main window on a larger screen, or the laptop's as started
    const open_step *steps;
    int count;
    bool all_in_sight;  // every window keeps its title and first rows uncovered
};

const open_walk open_walks[] = {
    {"a C session, laptop", QSize(), c_session_steps, int(std::size(c_session_steps)), true},
    {"a C session, large screen", QSize(1920, 1080), c_session_steps_large, int(std::size(c_session_steps_large)),
     true},
    {"every kind, laptop", QSize(), every_kind_steps, int(std::size(every_kind_steps)), true},
};

class GuiFirstDayOpens : public GuiFirstDay, public ::testing::WithParamInterface<open_walk> {};

TEST_P(GuiFirstDayOpens, NewWindowsComeUpBesideTheCommandLineAndStayInSight)
{
    const open_walk &walk = GetParam();
    if (walk.main_size.isValid()) {
        main->resize(walk.main_size);
        gui_pump();
        window_first_layout();
        gui_pump();
    }
    QMdiArea *desk = kit::Form::desk();
    ASSERT_NE(desk, nullptr);
    QRect area = desk->viewport()->rect();
    QRect command = window_rect(WIN_COMMAND), session = window_rect(WIN_SESSION);
    ASSERT_TRUE(command.isValid() && session.isValid());
    // The first start: session and command in one column at the left, the
    // rest of the desk free for the windows a C session opens.
    EXPECT_FALSE(command.intersects(session));
    EXPECT_TRUE(area.contains(command) && area.contains(session));
    int used = std::max(command.right(), session.right()) - area.left() + 1;
    EXPECT_LE(used, area.width() / 2);
    std::vector<QWidget *> opened;
    for (int i = 0; i < walk.count; i++) {
        const open_step &c = walk.steps[i];
        SCOPED_TRACE(c.how);
        if (c.line) {
            type_line(c.line);
        } else {
            std::string letters = c.letters;
            bool dialog = letters.back() == '\n';
            if (dialog) letters.pop_back();
            menu_keys(Qt::Key_W, letters);
            if (dialog) {
                ASSERT_NE(QApplication::activeModalWidget(), nullptr) << "no dialog came up";
                key(Qt::Key_Return);
                gui_pump();
            }
        }
        window_record *rec = window_find(c.kind, -2, -1);
        if (c.kind == WIN_REGISTER)
            if (window_record *second = window_find(WIN_REGISTER, 0, 2)) rec = second;
        ASSERT_NE(rec, nullptr);
        QWidget *w = rec->dialog->window();
        QRect r = w->geometry();
        ASSERT_TRUE(r.isValid());
        EXPECT_TRUE(area.contains(r)) << show_rect(r) << " area " << show_rect(area);
        EXPECT_FALSE(r.intersects(command)) << show_rect(r) << " command " << show_rect(command);
        EXPECT_FALSE(r.intersects(session)) << show_rect(r) << " session " << show_rect(session);
        // Shrunk to fit, it still shows a good part of what it holds.
        EXPECT_GE(r.width(), 160);
        EXPECT_GE(r.height(), 120);
        if (c.whole) {
            for (QWidget *earlier : opened)
                EXPECT_FALSE(r.intersects(earlier->geometry()))
                    << show_rect(r) << " over " << show_rect(earlier->geometry());
            // At its opening size: what it holds is shown without a scroll bar
            // across.
            if (auto *list = qobject_cast<QAbstractScrollArea *>(rec->main_item)) {
                EXPECT_FALSE(list->horizontalScrollBar()->isVisible()) << show_rect(r);
            }
        }
        opened.push_back(w);
        // The keyboard is on the command line again; a click on it and the
        // next lines leave every new window in sight.
        EXPECT_EQ(QApplication::focusWidget(), line())
            << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
        QTest::mouseClick(line(), Qt::LeftButton, Qt::NoModifier, line()->rect().center());
        gui_pump();
        type_line("evaluate 1");
        type_line("evaluate 2");
        EXPECT_STREQ(command_history[1], "evaluate 1");
        EXPECT_EQ(QApplication::focusWidget(), line());
        EXPECT_EQ(window_rect(WIN_COMMAND), command);
        for (QWidget *earlier : opened) {
            EXPECT_FALSE(earlier->geometry().intersects(command)) << show_rect(earlier->geometry());
            if (walk.all_in_sight) {
                EXPECT_TRUE(title_and_rows_in_sight(earlier));
            }
        }
    }
    std::string shot = walk.name;
    for (char &ch : shot)
        if (!std::isalnum((unsigned char)ch)) ch = '_';
    main->grab().save(QString::fromStdString(gui_shot_path("first_day_" + shot)));
}

// A window the user moved stays where he put it when later windows share
// the room beside the command line; those placed by the program make room.
TEST_F(GuiFirstDay, AWindowTheUserMovedStaysWhereHePutIt)
{
    type_line("wsource");
    type_line("wcalls");
    QWidget *source = form_of(WIN_SOURCE)->window(), *calls = form_of(WIN_CALLS)->window();
    QRect moved = calls->geometry().translated(20, 30);
    calls->setGeometry(moved);
    QRect placed = source->geometry();
    type_line("wregister");
    type_line("wwatch r0");
    EXPECT_EQ(calls->geometry(), moved) << show_rect(calls->geometry());
    EXPECT_NE(source->geometry(), placed) << "the program's window kept all its room";
    EXPECT_TRUE(title_and_rows_in_sight(source));
}

// The command line where the user types: shown, wholly inside its window's
// content and inside the main window's view, under no other window.
::testing::AssertionResult command_line_in_sight(QLineEdit *e)
{
    QMdiArea *desk = kit::Form::desk();
    kit::Form *command = gui_command_form();
    if (!desk || !command || !e || !e->isVisible()) return ::testing::AssertionFailure() << "no command line shown";
    QWidget *view = desk->viewport();
    QRect r(e->mapTo(view, QPoint(0, 0)), e->size());
    for (QWidget *p = e->parentWidget(); p && p != view; p = p->parentWidget())
        if (QRect holder(p->mapTo(view, QPoint(0, 0)), p->size()); !holder.contains(r))
            return ::testing::AssertionFailure() << show_rect(r) << " cut off by its window at " << show_rect(holder);
    if (!view->rect().contains(r))
        return ::testing::AssertionFailure() << show_rect(r) << " out of the view " << show_rect(view->rect());
    for (QMdiSubWindow *other : desk->subWindowList())
        if (other != command->window() && other->isVisible() && other->geometry().intersects(r))
            return ::testing::AssertionFailure() << show_rect(r) << " under " << show_rect(other->geometry());
    return ::testing::AssertionSuccess();
}

// The room beside the command line laid out again: a window that shared it
// closes, or the main window takes another size.  On a new size the column
// of the session and command windows is laid out again as at the first
// start, unless the user moved one of them or they came from a saved layout.
struct reshare_case {
    const char *name;
    std::vector<const char *> lines;  // the windows opened, in order
    int moved;                        // a kind the user then moved, or -1
    int closed;                       // a kind closed then, or -1
    const char *off;                  // the line that closes it, else its close box
    QSize main_size;                  // else the main window's new size
    bool in_sight;                    // the room gives each its title and first rows
    QSize then = {};                  // and after that this size, when valid
    bool back = false;                // and after that the size it started at
    bool restored = false;            // session and command from a saved layout
};

const std::vector<const char *> four = {"wsource", "wcalls", "wregister", "wwatch r0"};
const std::vector<const char *> six = {"wsource", "wcalls", "wregister", "wwatch r0", "wmemory x", "wbreakpoint"};

const reshare_case reshare_cases[] = {
    {"one of four closed with its off line", four, -1, WIN_CALLS, "wcalls off", {}, true},
    {"one of six closed with its close box", six, -1, WIN_REGISTER, nullptr, {}, true},
    {"one closed beside one the user moved", four, WIN_SOURCE, WIN_WATCH, "wwatch off", {}, true},
    {"main window larger", four, -1, -1, nullptr, QSize(1920, 1080), true},
    {"main window smaller", four, -1, -1, nullptr, QSize(1100, 700), true},
    {"main window smaller beside one the user moved", four, WIN_CALLS, -1, nullptr, QSize(1100, 640), true},
    {"two whole windows, main window smaller", {"wsource", "wcalls"}, -1, -1, nullptr, QSize(1000, 600), true},
    // Too small for six to show their titles and rows side by side: still
    // each inside the desk and off the command line.
    {"main window much smaller", six, -1, -1, nullptr, QSize(1000, 600), false},
    {"two whole windows, main window much smaller, then larger again", {"wsource", "wcalls"}, -1, -1, nullptr,
     QSize(760, 500), true, QSize(1366, 740)},
    // The column alone, shorter than its first height and back.
    {"no other window, main window un-maximised, then back", {}, -1, -1, nullptr, QSize(1100, 715), true, {}, true},
    {"no other window, main window very short, then back", {}, -1, -1, nullptr, QSize(900, 380), true, {}, true},
    {"main window very short, then back", four, -1, -1, nullptr, QSize(1100, 420), false, {}, true},
    // The user's column stays as he left it.
    {"main window smaller beside the session the user moved", four, WIN_SESSION, -1, nullptr, QSize(1100, 640),
     true},
    {"main window smaller below the command window the user moved", {"wsource"}, WIN_COMMAND, -1, nullptr,
     QSize(1000, 600), true},
    {"restored layout, main window smaller", {"wsource", "wcalls"}, -1, -1, nullptr, QSize(1000, 600), true, {},
     false, true},
};

void PrintTo(const reshare_case &c, std::ostream *os) { *os << c.name; }

bool opened_by_a_line(int kind)
{
    return kind != WIN_COMMAND && kind != WIN_SESSION && kind != WIN_MAIN && kind != WIN_BASE;
}

class GuiFirstDayReshare : public GuiFirstDay, public ::testing::WithParamInterface<reshare_case> {};

TEST_P(GuiFirstDayReshare, TheProgramsWindowsTakeTheRoomAgainAndStayInSight)
{
    const reshare_case &c = GetParam();
    if (c.restored) {
        write_file("store.json", R"({"SavePos": 1, "MainWin": {"Rect": [0, 0, 1366, 740]}, "WinPos": [)"
                                 R"({"Rect": [0, 0, 560, 330], "WinType": 13, "WinNum": 0, "DevNum": -1},)"
                                 R"({"Rect": [0, 330, 560, 300], "WinType": 3, "WinNum": 0, "DevNum": -1}]})");
        restart_program();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(run("more off"));
        main = qobject_cast<QMainWindow *>(gui_main_form()->widget());
        ASSERT_NE(main, nullptr);
        gui_pump();
        ASSERT_NE(gui_command_form(), nullptr);
        line()->setFocus();
    }
    QSize start_size = main->size();
    QRect start_command = window_rect(WIN_COMMAND), start_session = window_rect(WIN_SESSION);
    ASSERT_TRUE(start_command.isValid() && start_session.isValid());
    for (const char *l : c.lines) type_line(l);
    // The windows the program placed and the room it shares among them.
    std::vector<window_record *> placed;
    for (auto &[rec, form] : window_snapshot())
        if (opened_by_a_line(rec->kind)) placed.push_back(rec);
    ASSERT_EQ(placed.size(), c.lines.size());
    QWidget *moved = nullptr;
    QRect moved_to;
    if (c.moved >= 0) {
        moved = form_of(c.moved)->window();
        moved_to = moved->geometry().adjusted(15, 25, -10, -20);
        moved->setGeometry(moved_to);
        gui_pump();
    }
    // The column is the program's while the user left it as it was put.
    bool users_column = c.restored || c.moved == WIN_SESSION || c.moved == WIN_COMMAND;
    QRect kept_command = window_rect(WIN_COMMAND), kept_session = window_rect(WIN_SESSION);
    auto resized = [&](QSize size, const char *how) {
        SCOPED_TRACE(how);
        main->resize(size);
        gui_pump();
        // The session's own re-layout follows its resize a moment later.
        gui_pump();
        if (users_column) {
            EXPECT_EQ(window_rect(WIN_COMMAND), kept_command) << show_rect(window_rect(WIN_COMMAND));
            EXPECT_EQ(window_rect(WIN_SESSION), kept_session) << show_rect(window_rect(WIN_SESSION));
        } else {
            EXPECT_TRUE(command_line_in_sight(line()));
            QRect area = kit::Form::desk()->viewport()->rect();
            QRect command = window_rect(WIN_COMMAND), session = window_rect(WIN_SESSION);
            EXPECT_TRUE(area.contains(command)) << show_rect(command) << " area " << show_rect(area);
            EXPECT_FALSE(command.intersects(session)) << show_rect(command) << " " << show_rect(session);
            // One column at the left, the height of the view.
            EXPECT_EQ(command.left(), area.left());
            EXPECT_EQ(session.left(), area.left());
            EXPECT_EQ(session.top(), area.top());
            EXPECT_EQ(command.bottom(), area.bottom());
        }
        // What is typed there runs.
        type_line("evaluate " + std::to_string(size.height()));
        EXPECT_STREQ(command_history[0], ("evaluate " + std::to_string(size.height())).c_str());
        EXPECT_EQ(QApplication::focusWidget(), line());
    };
    QRect gone;
    if (c.closed >= 0) {
        kit::Form *f = form_of(c.closed);
        ASSERT_NE(f, nullptr);
        gone = f->window()->geometry();
        if (c.off) type_line(c.off);
        else qobject_cast<QMdiSubWindow *>(f->window())->close();
        gui_pump();
        ASSERT_EQ(form_of(c.closed), nullptr);
    } else {
        resized(c.main_size, "to its new size");
        if (c.then.isValid()) resized(c.then, "then to another");
        if (c.back) {
            resized(start_size, "back to its first size");
            // The column as the first start laid it out.
            EXPECT_EQ(window_rect(WIN_COMMAND), start_command) << show_rect(window_rect(WIN_COMMAND));
            EXPECT_EQ(window_rect(WIN_SESSION), start_session) << show_rect(window_rect(WIN_SESSION));
        }
    }
    QRect area = kit::Form::desk()->viewport()->rect();
    QRect command = window_rect(WIN_COMMAND), session = window_rect(WIN_SESSION);
    QRect column = command | session;
    std::vector<QWidget *> ours;
    QRegion covered;
    for (auto &[rec, form] : window_snapshot()) {
        QWidget *w = form->window();
        if (!opened_by_a_line(rec->kind) || w == moved) continue;
        ours.push_back(w);
        covered += w->geometry();
    }
    ASSERT_EQ(ours.size() + (moved && opened_by_a_line(c.moved) ? 1 : 0) + (c.closed >= 0 ? 1 : 0), c.lines.size());
    if (moved) {
        EXPECT_EQ(moved->geometry(), moved_to) << show_rect(moved->geometry());
    }
    for (QWidget *w : ours) {
        SCOPED_TRACE(show_rect(w->geometry()));
        EXPECT_TRUE(area.contains(w->geometry())) << "area " << show_rect(area);
        EXPECT_FALSE(w->geometry().intersects(command));
        EXPECT_FALSE(w->geometry().intersects(session));
        int title = w->height() - qobject_cast<QMdiSubWindow *>(w)->widget()->height();
        if (!c.in_sight) continue;
        EXPECT_GE(w->height(), title + 120);
        for (QWidget *other : ours)
            EXPECT_TRUE(other == w || !other->geometry().intersects(w->geometry())) << show_rect(other->geometry());
        if (!moved) {
            EXPECT_TRUE(title_and_rows_in_sight(w));
        }
    }
    // A closed window's room is taken again; after a new size the room
    // beside the column is, when the program's windows were sharing it.
    if (c.closed >= 0) EXPECT_TRUE((QRegion(gone) - covered).isEmpty()) << "a hole where it was";
    else if (c.lines.size() > 2 && c.in_sight) {
        EXPECT_TRUE((QRegion(QRect(QPoint(column.right() + 1, area.top()), area.bottomRight())) - covered).isEmpty())
            << "room left free beside the column";
    }
    std::string shot = c.name;
    for (char &ch : shot)
        if (!std::isalnum((unsigned char)ch)) ch = '_';
    main->grab().save(QString::fromStdString(gui_shot_path("reshare_" + shot)));
}

// A case's test name: the letters and digits of its name.
template <class Case>
std::string case_name(const ::testing::TestParamInfo<Case> &info)
{
    std::string n;
    for (const char *p = info.param.name; *p; p++)
        if (std::isalnum((unsigned char)*p)) n += *p;
    return n;
}

INSTANTIATE_TEST_SUITE_P(Changes, GuiFirstDayReshare, ::testing::ValuesIn(reshare_cases), case_name<reshare_case>);

INSTANTIATE_TEST_SUITE_P(Walks, GuiFirstDayOpens, ::testing::ValuesIn(open_walks), case_name<open_walk>);

}  // namespace
