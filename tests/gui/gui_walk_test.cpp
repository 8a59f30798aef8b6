// A first session with the windowed program, as a new user has it, from the
// first start to the second: the program is loaded through its dialog, a
// breakpoint set through the breakpoint dialog, the program run from the
// palette, registers, memory and the C call stack looked at, the state saved
// through the file menu, the program quit from its menu and started again
// with its windows back where they were.  What is checked is what the user
// sees (window contents, titles, places) and the lines the program ran (the
// command history).
#include <QAbstractButton>
#include <QFile>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMdiArea>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QTableView>
#include <QKeyEvent>
#include <QTest>
#include <QDialog>
#include <QTimer>
#include <cctype>

#include "engine/session/input_line.h"
#include "engine/session/sess_devices.h"
#include "fixtures/cdb_frames_fixture.h"
#include "fixtures/cld_gen.h"
#include "gui/dlg.h"
#include "gui/gui_fe.h"
#include "gui/gui_menu.h"
#include "gui/gui_run.h"
#include "gui/gui_windows.h"
#include "gui/kit/kit_cell.h"
#include "gui/kit/kit_form.h"
#include "gui/kit/kit_store.h"
#include "gui/win_listview.h"
#include "gui/win_record.h"
#include "gui/win_source.h"
#include "gui_fixture.h"
#include "gui_keys.h"
#include "instr/errmsg.h"
#include "target/device.h"
#include "target/reg_access.h"

namespace {

// Selectors of the menu entries and palette buttons the walk uses.
enum {
    M_FILE_LOAD_COFF = 3, M_FILE_LOAD_STATE = 5, M_FILE_SAVE_STATE = 8, M_FILE_PREF = 23, M_FILE_QUIT = 24,
    M_EXEC_BREAK_SW = 70, M_EXEC_BREAK_HW = 71, M_WIN_REG = 90, M_WIN_TILE = 101, PALETTE_GO = 104,
};

// Types a text the way a keyboard sends it: each character a press and a
// release, Shift pressed before a shifted character and released after it
// (a press and a release without text of their own), and the program's
// events run between the keys as they would between a person's keystrokes.
void type_keys(QWidget *w, const std::string &text)
{
    static const std::string shifted = "~!@#$%^&*()_+{}|:\"<>?ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    auto send = [w](QTest::KeyAction action, Qt::Key key, const QString &t, Qt::KeyboardModifiers mods) {
        QTest::sendKeyEvent(action, w, key, t, mods);
        QCoreApplication::processEvents();
    };
    for (char ch : text) {
        bool shift = shifted.find(ch) != std::string::npos;
        Qt::KeyboardModifiers mods = shift ? Qt::ShiftModifier : Qt::NoModifier;
        if (shift) send(QTest::Press, Qt::Key_Shift, QString(), Qt::NoModifier);
        Qt::Key key = Qt::Key(std::toupper((unsigned char)ch));
        send(QTest::Press, key, QString(QChar(ch)), mods);
        send(QTest::Release, key, QString(QChar(ch)), mods);
        if (shift) send(QTest::Release, Qt::Key_Shift, QString(), Qt::ShiftModifier);
    }
}

class GuiWalk : public GuiBoard {
  protected:
    void SetUp() override
    {
        GuiBoard::SetUp();
        dlg_reset();
        kit::test::setChooserResponder([this](const kit::ChooserSpec &s) {
            chooser_titles.push_back(s.title);
            return chosen;
        });
    }
    void TearDown() override
    {
        kit::test::setChooserResponder(nullptr);
        dlg_reset();
        GuiBoard::TearDown();
    }
    std::string chosen;                      // the path the next chooser gives
    std::vector<std::string> chooser_titles;  // the choosers that were shown

    bool ran(const std::string &line)
    {
        for (auto &h : command_history)
            if (line == h) return true;
        return false;
    }

    // Types a line into the command window key by key and presses Return;
    // the line that ran is the one typed.
    void type_command(const std::string &text)
    {
        kit::Form *cmd = gui_command_form();
        ASSERT_NE(cmd, nullptr);
        QWidget *line = cmd->item("Command_Line");
        line->setFocus();
        type_keys(line, text);
        QTest::keyClick(line, Qt::Key_Return);
        gui_pump();
        EXPECT_STREQ(command_history[0], text.c_str());
    }

    // A dialog as the user sees it: at its own size, wholly on the laptop
    // screen; kept as a picture when named.
    kit::Form *dialog_shown(const char *resource, const char *shot = nullptr)
    {
        kit::Form *f = dlg_form(resource);
        EXPECT_NE(f, nullptr) << resource;
        if (!f) return nullptr;
        gui_pump(2);
        EXPECT_TRUE(gui_on_screen(f->widget())) << resource;
        if (shot) {
            EXPECT_TRUE(kit::test::grab(f->widget(), gui_shot_path(shot)));
        }
        return f;
    }

    // A window at the size it opened at: inside the main window's view, its
    // list rows whole.
    void window_shown(window_record *rec, int rows)
    {
        ASSERT_NE(rec, nullptr);
        QWidget *sub = rec->dialog->window();
        EXPECT_TRUE(kit::Form::desk()->viewport()->rect().contains(sub->geometry())) << rec->dialog->title();
        auto *t = qobject_cast<QTableView *>(rec->main_item);
        ASSERT_NE(t, nullptr);
        int whole = 0;
        for (int r = 0; r < t->model()->rowCount(); r++)
            whole += t->rowViewportPosition(r) >= 0 &&
                     t->rowViewportPosition(r) + t->rowHeight(r) <= t->viewport()->height();
        EXPECT_GE(whole, rows ? rows : t->model()->rowCount()) << rec->dialog->title();
    }

    void click(kit::Form *f, const char *item)
    {
        auto *b = f ? qobject_cast<QAbstractButton *>(f->item(item)) : nullptr;
        ASSERT_NE(b, nullptr) << item;
        b->click();
        gui_pump();
    }

    void wait_stopped()
    {
        ASSERT_TRUE(gui_pump_until([] { return device_states[0] && !device_states[0]->running; }, 20000));
        gui_pump();
    }
};

kit::CellTable *cells(window_record *rec) { return rec ? qobject_cast<kit::CellTable *>(rec->main_item) : nullptr; }

// The text of the value cell beside the name cell `name`, "" when none.
std::string value_beside(kit::CellTable *t, const char *name)
{
    for (int r = 0; t && r < t->rowCount(); r++)
        for (int c = 0; c + 1 < t->columnCount(); c++)
            if (t->cell(r, c) == name) return t->cell(r, c + 1).toStdString();
    return "";
}

// The value cell of `address` in a memory window whose first cell shows `first`.
std::string memory_value(kit::CellTable *t, uint32_t first, uint32_t address)
{
    int per_row = t ? t->columnCount() - 1 : 0;
    if (per_row < 1 || address < first) return "";
    int i = int(address - first);
    return t->cell(i / per_row, 1 + i % per_row).toStdString();
}

std::string hex6(uint32_t v)
{
    char b[16];
    std::snprintf(b, sizeof b, "$%06x", v);
    return b;
}

TEST_F(GuiWalk, LoadBreakRunLookSaveQuitAndStartAgainWithTheWindowsBack)
{
    cdb_frames::layout at;
    std::string cld;
    ASSERT_NO_FATAL_FAILURE(frames_program_make(at, cld));

    // First start, nothing saved: the session and command windows.
    start_program();
    ASSERT_TRUE(gui_session_window_open());
    ASSERT_TRUE(gui_command_window_open());
    QWidget *main_window = gui_main_form()->widget();
    EXPECT_TRUE(gui_on_screen(main_window));
    EXPECT_TRUE(kit::test::grab(main_window, gui_shot_path("walk_first_screen")));
    type_command("more off");

    // The preferences show the switch on; Apply keeps it.
    gui_menu_run(M_FILE_PREF);
    kit::Form *prefs = gui_prefs_open();
    ASSERT_NE(prefs, nullptr);
    EXPECT_TRUE(kit::checked(prefs->item("Save_Pos")));
    click(prefs, "Apply");
    click(prefs, "Close");

    // Load, memory and symbols, the file picked with the chooser.
    gui_menu_run(M_FILE_LOAD_COFF);
    kit::Form *load = dialog_shown("Load_COFF");
    ASSERT_NE(load, nullptr);
    EXPECT_TRUE(kit::checked(load->item("Load/Both")));
    chosen = cld;
    click(load, "File_Name/Select_File");
    EXPECT_EQ(kit::text(load->item("File_Name/File_Name")), cld);
    click(load, "Ok");
    EXPECT_TRUE(ran("load  \"" + cld + "\"")) << command_history[0];
    EXPECT_EQ(dlg_form("Load_COFF"), nullptr);

    // A breakpoint inside f's loop, three calls deep.
    char where_f[32];
    std::snprintf(where_f, sizeof where_f, "p:$%x", at["f.loop"]);
    gui_menu_run(M_EXEC_BREAK_SW);
    kit::Form *brk = dialog_shown("Set_SW_Break", "walk_break_sw");
    ASSERT_NE(brk, nullptr);
    type_keys(brk->item("Addr/Addr"), where_f);
    click(brk, "Ok");
    EXPECT_TRUE(ran(std::string("break #`1 al ") + where_f + "  `1 h ")) << command_history[0];

    // The hardware breakpoint dialog looked at, and left.
    gui_menu_run(M_EXEC_BREAK_HW);
    kit::Form *hw = dialog_shown("Set_HW_Break_784", "walk_break_hw");
    ASSERT_NE(hw, nullptr);
    click(hw, "Cancel");
    EXPECT_EQ(dlg_form("Set_HW_Break_784"), nullptr);

    // Go from the palette; the program stops at the breakpoint.
    gui_menu_run(PALETTE_GO);
    EXPECT_TRUE(ran("go"));
    wait_stopped();
    uint32_t pc[3] = {};
    int g = 0, p = 0;
    ASSERT_TRUE(reg_find(0, "pc", &g, &p));
    ASSERT_TRUE(reg_read(0, g, p, pc));
    EXPECT_EQ(pc[0], at["f.loop"]);

    // Registers through the window menu's dialog.
    gui_menu_run(M_WIN_REG);
    kit::Form *regdlg = dialog_shown("Register_Win");
    ASSERT_NE(regdlg, nullptr);
    auto *groups = regdlg->itemAs<QListWidget>("Peripheral");
    ASSERT_NE(groups, nullptr);
    for (int i = 0; i < groups->count(); i++)
        if (groups->item(i)->text() == "core") groups->setCurrentRow(i);
    click(regdlg, "Ok");
    EXPECT_TRUE(ran("wregister core"));
    window_record *reg = window_find(WIN_REGISTER, 0, 1);
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(value_beside(cells(reg), "pc"), hex6(at["f.loop"]));
    window_shown(reg, 0);

    // Memory: main.c's globals gi, lvl and rdepth.
    type_command("wmemory y $100");
    window_record *mem = window_find(WIN_MEMORY, 0, 1);
    ASSERT_NE(mem, nullptr);
    // Below the register window, which keeps its rows whole: what the
    // laptop's room leaves, a few rows and a scroll bar.
    window_shown(mem, 6);
    EXPECT_EQ(cells(mem)->cell(0, 0), "y:$000100");
    EXPECT_EQ(memory_value(cells(mem), 0x100, 0x100), "$00002a");
    EXPECT_EQ(memory_value(cells(mem), 0x100, 0x101), "$000064");
    EXPECT_EQ(memory_value(cells(mem), 0x100, 0x102), "$0000c8");

    // The C call stack, innermost first.
    type_command("where");
    std::vector<std::string> shown = session_lines(4);
    char f0[96];
    std::snprintf(f0, sizeof f0, "==> #0  p:0x%x in f (a=6, b=2, c=3)", at["f.loop"]);
    EXPECT_EQ(shown[1], f0);
    EXPECT_NE(shown[2].find("in g (lvl=3)"), std::string::npos) << shown[2];
    EXPECT_NE(shown[3].find("in main ()"), std::string::npos) << shown[3];
    // The same frames in the calls window, the innermost selected.
    type_command("wcalls");
    window_record *calls = window_find(WIN_CALLS, 0, 0);
    ASSERT_NE(calls, nullptr);
    auto *frames = qobject_cast<QTableWidget *>(calls->main_item);
    ASSERT_NE(frames, nullptr);
    std::vector<std::string> rows = win_list_rows(frames);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_NE(rows[0].find("in f (a=6, b=2, c=3)"), std::string::npos) << rows[0];
    EXPECT_NE(rows[1].find("in g (lvl=3)"), std::string::npos) << rows[1];
    EXPECT_NE(rows[2].find("in main ()"), std::string::npos) << rows[2];
    EXPECT_TRUE(frames->item(0, 0)->isSelected());
    window_shown(calls, 3);

    // Shifted characters inside an argument, Shift pressed and released
    // around each.
    type_command("display y:$100");
    // A line whose argument starts with a shifted character, typed after the
    // blank that completes the command word.
    type_command("evaluate {gi}");
    std::vector<std::string> value = session_lines(1);
    ASSERT_EQ(value.size(), 1u);
    EXPECT_NE(value[0].find("42"), std::string::npos) << value[0];

    // The windows tiled at the stop, for people to look at.
    gui_menu_run(M_WIN_TILE);
    gui_pump(5);
    EXPECT_TRUE(kit::test::grab(main_window, gui_shot_path("walk_tiled_at_stop")));

    // The state to a file, through the file menu's chooser.
    std::string state = dir_ + "/walk.kst";
    chosen = state;
    gui_menu_run(M_FILE_SAVE_STATE);
    EXPECT_TRUE(ran("save s \"" + state + "\"")) << command_history[0];
    ASSERT_TRUE(QFile::exists(QString::fromStdString(state)));

    // The windows where the user wants them; then quit from the menu.
    const QRect reg_rect(20, 30, 520, 380), mem_rect(560, 30, 420, 260);
    reg->dialog->setRect(reg_rect);
    mem->dialog->setRect(mem_rect);
    QRect session_rect = gui_session_form()->rect(), command_rect = gui_command_form()->rect();
    notices.clear();
    gui_menu_run(M_FILE_QUIT);
    EXPECT_EQ(notices, std::vector<std::string>{"Are you sure you want to quit?"});
    EXPECT_TRUE(ran("quit"));
    EXPECT_TRUE(gui_quitting);

    // The second start: the windows come back at their places.
    restart_program();
    EXPECT_TRUE(notices.empty()) << notices[0];
    reg = window_find(WIN_REGISTER, 0, 1);
    mem = window_find(WIN_MEMORY, 0, 1);
    ASSERT_NE(reg, nullptr);
    ASSERT_NE(mem, nullptr);
    ASSERT_TRUE(gui_session_window_open());
    ASSERT_TRUE(gui_command_window_open());
    EXPECT_EQ(reg->dialog->rect(), reg_rect);
    EXPECT_EQ(mem->dialog->rect(), mem_rect);
    EXPECT_EQ(gui_session_form()->rect(), session_rect);
    EXPECT_EQ(gui_command_form()->rect(), command_rect);
    EXPECT_EQ(reg->dialog->title(), "Dv00 Register Win1 core");
    EXPECT_EQ(mem->dialog->title(), "Dv00 Memory Win1 y");
    // The memory window starts at its region's first address.
    EXPECT_EQ(cells(mem)->cell(0, 0), "y:$000000");

    // The saved state brings the stop back into the same windows.
    type_command("more off");
    chosen = state;
    gui_menu_run(M_FILE_LOAD_STATE);
    EXPECT_TRUE(ran("load s \"" + state + "\"")) << command_history[0];
    gui_pump();
    EXPECT_EQ(value_beside(cells(reg), "pc"), hex6(at["f.loop"]));
    // The call stack comes back with it: the program's stack words were kept.
    type_command("wcalls");
    window_record *calls_again = window_find(WIN_CALLS, 0, 0);
    ASSERT_NE(calls_again, nullptr);
    auto *frames_again = qobject_cast<QTableWidget *>(calls_again->main_item);
    ASSERT_NE(frames_again, nullptr);
    EXPECT_EQ(win_list_rows(frames_again), rows);
    auto *to = mem->dialog->itemAs<QLineEdit>("Scroll_To");
    ASSERT_NE(to, nullptr);
    QTest::keyClicks(to, "$100");
    QTest::keyClick(to, Qt::Key_Return);
    gui_pump();
    EXPECT_EQ(cells(mem)->cell(0, 0), "y:$000100");
    EXPECT_EQ(memory_value(cells(mem), 0x100, 0x100), "$00002a");
    EXPECT_EQ(memory_value(cells(mem), 0x100, 0x102), "$0000c8");
    EXPECT_EQ(chooser_titles, (std::vector<std::string>{"Load Memory COFF", "Save State", "Load State"}));
    // The second start's workspace, for people to look at.
    gui_main_form()->widget()->resize(1100, 760);
    gui_pump(20);
    EXPECT_TRUE(kit::test::grab(gui_main_form()->widget(), gui_shot_path("walk_second_start")));
}

// Keys typed ahead, as a quick typist sends them: one key per tick of a
// timer, each to whatever has the keyboard then (the active window when no
// item has it), "\r" for Return, whatever comes up in between.  The keys are
// posted, as the window system queues them, so that they keep coming while
// a window that came up runs its own loop.  A modal window still up once
// every key went is closed, so that a test ends.
struct typed_ahead {
    std::string keys;
    size_t next = 0;
    int modal_left = 0;  // modal windows found up after the last key
    QTimer timer;
    explicit typed_ahead(const std::string &k) : keys(k)
    {
        timer.setInterval(2);
        QObject::connect(&timer, &QTimer::timeout, [this] { tick(); });
        timer.start();
    }
    bool done() const { return next >= keys.size() && !QApplication::activeModalWidget(); }
    void tick()
    {
        if (next >= keys.size()) {
            if (QWidget *m = QApplication::activeModalWidget()) {
                modal_left++;
                if (auto *d = qobject_cast<QDialog *>(m)) d->reject();
                else m->close();
            }
            return;
        }
        QWidget *to = QApplication::focusWidget();
        if (!to) to = QApplication::activeWindow();
        if (!to) return;
        char c = keys[next++];
        Qt::Key key = c == '\r' ? Qt::Key_Return : Qt::Key(std::toupper((unsigned char)c));
        QString text = c == '\r' ? QString("\r") : QString(QChar(c));
        QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
        QCoreApplication::postEvent(to, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
    }
};

// Lines whose run ends in an error, each followed at once by the next line
// typed without a pause: every line runs as it was typed, the error shows in
// the session and on the error line, and nothing comes up to take the keys.
// Stopped, and with the device running (a line it refuses then).
TEST_F(GuiWalk, LinesTypedAfterALineThatFailedRunAsTyped)
{
    start_program();
    kit::test::setNoticeResponder(nullptr);  // the notices as they come up
    QWidget *line = gui_command_form()->item("Command_Line");
    ASSERT_EQ(QApplication::focusWidget(), line);
    auto type_lines = [&](const std::vector<std::string> &lines) {
        std::string keys;
        for (auto &l : lines) keys += l + "\r";
        typed_ahead user(keys);
        EXPECT_TRUE(gui_pump_until([&] { return user.done(); }, 20000));
        gui_pump();
        EXPECT_EQ(user.modal_left, 0);
    };
    auto ran_in_order = [](std::vector<std::string> lines) {
        std::vector<std::string> newest_first(lines.rbegin(), lines.rend()), got;
        for (size_t i = 0; i < newest_first.size(); i++) got.push_back(command_history[i]);
        return got == newest_first ? ::testing::AssertionSuccess()
                                   : ::testing::AssertionFailure() << "newest ran: " << got[0] << ", " << got[1];
    };
    auto session_has = [this](const std::string &text) {
        for (const std::string &l : session_lines(40))
            if (l.find(text) != std::string::npos) return true;
        return false;
    };

    type_lines({"more off", "load nosuch.cld", "evaluate 1", "where", "radix h", "display pc"});
    EXPECT_TRUE(ran_in_order({"more off", "load nosuch.cld", "evaluate 1", "where", "radix h", "display pc"}));
    EXPECT_TRUE(gui_notices_shown.empty()) << gui_notices_shown[0];
    EXPECT_FALSE(session_has("Error opening macro file"));
    EXPECT_EQ(QApplication::focusWidget(), line);

    // A line that fails shows why under the line, as a refused one does.
    type_lines({"load nosuch.cld"});
    EXPECT_STRNE(gui_error_text, "");
    EXPECT_STREQ(gui_error_text, error_message());
    type_lines({"radix d"});
    EXPECT_STREQ(gui_error_text, "");

    // The device runs: a line it refuses, and the lines after it.
    type_lines({"go"});
    ASSERT_TRUE(device_states[0] && device_states[0]->running);
    type_lines({"evaluate 1", "display pc", "radix h"});
    EXPECT_TRUE(ran_in_order({"go", "display pc", "radix h"}));
    EXPECT_TRUE(session_has("Device is not in debug mode"));
    EXPECT_TRUE(gui_notices_shown.empty()) << gui_notices_shown[0];
    EXPECT_FALSE(session_has("Error opening macro file"));
    EXPECT_EQ(QApplication::focusWidget(), line);
    type_lines({"force b"});

    // A typed run that ends in an error the poll finds (a debug instruction):
    // the error shows under the line as the line's own, and the lines typed
    // while the device ran or after it stopped run as typed.
    type_lines({"asm p:$200 nop", "asm p:$201 debug", "go $200"});
    ASSERT_TRUE(gui_pump_until([] { return device_states[0] && !device_states[0]->running; }, 5000));
    gui_pump();
    EXPECT_TRUE(gui_notices_shown.empty()) << gui_notices_shown[0];
    EXPECT_STREQ(gui_error_text, "Stopped at debug instruction in user program");
    type_lines({"go $200", "evaluate 1", "radix d", "display pc"});
    EXPECT_TRUE(ran_in_order({"go $200", "evaluate 1", "radix d", "display pc"}));
    EXPECT_TRUE(gui_notices_shown.empty()) << gui_notices_shown[0];
    EXPECT_EQ(QApplication::focusWidget(), line);
}

// A day with the example C program (the two-file program of examples/cprog,
// written here from the same description), typed as a user types it: the
// program starts over a damaged preference store, every line is typed
// straight after the one before without a click, dialogs are left with
// Escape and come up again, and the state is saved and loaded with windows
// open.
TEST_F(GuiWalk, ACSessionTypedLineAfterLineWithEscapeAStateLoadAndADamagedStore)
{
    cdb_frames::layout at;
    std::string cld;
    ASSERT_NO_FATAL_FAILURE(frames_program_make(at, cld));

    // The store ends in the middle of a window's rectangle.
    const std::string store = dir_ + "/store.json", damaged = R"({"SavePos": 1, "WinPos": [{"Rect": [10, 20)";
    write_file("store.json", damaged);
    start_program();
    ASSERT_TRUE(gui_session_window_open());
    ASSERT_TRUE(gui_command_window_open());
    bool named = false;
    for (const std::string &n : notices)
        named = named || (n.rfind("Error reading window positions: " + store + " is damaged (", 0) == 0 &&
                          n.find("kept as " + store + ".damaged") != std::string::npos);
    EXPECT_TRUE(named) << (notices.empty() ? "no notice" : notices[0]);
    QFile aside(QString::fromStdString(store + ".damaged"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll().toStdString(), damaged);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(store)));

    // From here on no click: each line goes where the keyboard is.
    QWidget *line = gui_command_form()->item("Command_Line");
    ASSERT_EQ(QApplication::focusWidget(), line) << "the command line has the keyboard at start-up";
    auto typed = [&](const std::string &text) {
        SCOPED_TRACE(text);
        for (char c : text) gui_key_char(c);
        gui_key(Qt::Key_Return);
        gui_pump();
        EXPECT_STREQ(command_history[0], text.c_str());
        EXPECT_EQ(QApplication::focusWidget(), line);
    };
    char stop_in_f[48];
    std::snprintf(stop_in_f, sizeof stop_in_f, "break al p:$%x", at["f.loop"]);
    for (const std::string &text : {std::string("more off"), "load " + cld, std::string("wsource"),
                                    std::string("wcalls"), std::string("wasm"), std::string("wregister"),
                                    std::string(stop_in_f), std::string("go")})
        typed(text);
    wait_stopped();
    for (const char *text : {"break off", "finish"}) typed(text);
    wait_stopped();
    typed("wwatch {gi}");
    typed("evaluate {lvl}");
    std::vector<std::string> value = session_lines(1);
    ASSERT_EQ(value.size(), 1u);
    EXPECT_EQ(value[0], "int: 3");  // g's parameter, not the global it hides

    // The new windows were placed beside the command and session windows,
    // which came to the front at every line without covering them.
    QRect command = gui_command_form()->window()->geometry(), session = gui_session_form()->window()->geometry();
    for (int kind : {WIN_SOURCE, WIN_CALLS, WIN_ASM, WIN_REGISTER, WIN_WATCH}) {
        window_record *r = window_find(kind, 0, -1);
        ASSERT_NE(r, nullptr) << kind;
        EXPECT_FALSE(r->dialog->window()->geometry().intersects(command)) << r->dialog->title();
        EXPECT_FALSE(r->dialog->window()->geometry().intersects(session)) << r->dialog->title();
    }

    // Dialogs from the menus, with Alt and the letters, left with Escape:
    // each comes up again, and the keyboard goes back to the line.
    struct {
        Qt::Key menu;
        const char *letters;
        const char *form;
    } dialogs[] = {
        {Qt::Key_D, "h", "Where"},   {Qt::Key_D, "e", "Evaluate"}, {Qt::Key_E, "o", "Go_KMR"},
        {Qt::Key_W, "r", "Register_Win"}, {Qt::Key_F, "lc", "Load_COFF"},
    };
    for (auto &d : dialogs) {
        SCOPED_TRACE(d.form);
        for (int round = 0; round < 2; round++) {
            gui_key(d.menu, Qt::AltModifier);
            for (char c : std::string(d.letters)) {
                gui_pump();
                QWidget *popup = QApplication::activePopupWidget();
                ASSERT_NE(popup, nullptr) << "no menu open for '" << c << "'";
                QTest::keyClick(popup, c);
            }
            gui_pump();
            kit::Form *f = dlg_form(d.form);
            ASSERT_NE(f, nullptr) << "round " << round;
            ASSERT_TRUE(QTest::qWaitForWindowActive(f->widget()));
            gui_key(Qt::Key_Escape);
            gui_pump();
            EXPECT_EQ(dlg_form(d.form), nullptr) << "round " << round;
        }
        EXPECT_EQ(QApplication::focusWidget(), line);
    }
    typed("where");

    // The state saved and loaded with the windows open: each window shows
    // the loaded stop again, and the session goes on after the file's lines.
    auto shown = [] {
        std::vector<std::string> rows = win_source_rows(0);
        for (int kind : {WIN_ASM, WIN_CALLS, WIN_REGISTER, WIN_WATCH}) {
            window_record *r = window_find(kind, 0, -1);
            auto *t = r ? qobject_cast<QTableWidget *>(r->main_item) : nullptr;
            for (int i = 0; t && i < t->rowCount(); i++)
                for (int c = 0; c < t->columnCount(); c++)
                    if (QTableWidgetItem *it = t->item(i, c)) rows.push_back(it->text().toStdString());
        }
        return rows;
    };
    std::vector<std::string> before = shown();
    ASSERT_FALSE(win_source_rows(0).empty());
    EXPECT_EQ(win_source_rows(0)[0].rfind("src:util.c@", 0), 0u) << win_source_rows(0)[0];
    typed("save s first");
    std::vector<std::string> saved = session_lines(2);
    typed("change a 0");
    typed("load s first");
    gui_pump(5);
    EXPECT_EQ(shown(), before);
    std::vector<std::string> lines = session_lines(5);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 2), saved);
    EXPECT_EQ(lines[2], "change a 0");
    EXPECT_EQ(lines[3], "load s first");
    EXPECT_EQ(lines[4].rfind("Loading State file:", 0), 0u) << lines[4];
    // The windows are all there, still off the command line.
    for (int kind : {WIN_SOURCE, WIN_CALLS, WIN_ASM, WIN_REGISTER, WIN_WATCH}) {
        window_record *r = window_find(kind, 0, -1);
        ASSERT_NE(r, nullptr) << kind;
        EXPECT_TRUE(r->dialog->window()->isVisible()) << r->dialog->title();
        EXPECT_FALSE(r->dialog->window()->geometry().intersects(gui_command_form()->window()->geometry()))
            << r->dialog->title();
    }
    typed("evaluate {gi}");
    EXPECT_TRUE(kit::test::grab(gui_main_form()->widget(), gui_shot_path("walk_c_session_after_load")));
}

}  // namespace
