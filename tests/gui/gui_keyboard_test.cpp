// The windowed program from the keyboard: command lines typed key by key as
// a keyboard sends them (Shift down, the character, Shift up; Ctrl alone;
// arrows, Home, End, Backspace, a paste) run exactly as typed; Alt+letter
// reaches the menus and their entries; the palette's function keys run
// their commands while the command line has the focus.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>
#include <QPushButton>
#include <QTimer>
#include <cctype>
#include <algorithm>
#include <cstring>
#include <map>
#include <functional>

#include "base/fe.h"
#include "engine/cmdline/cmd_dispatch.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "engine/session/input_line.h"
#include "engine/session/scr_screen.h"
#include "fixtures/cdb_frames_fixture.h"
#include "fixtures/cld_gen.h"
#include "gui/gui_fe.h"
#include "gui/gui_menu.h"
#include "gui/gui_menu_dispatch.h"
#include "gui/gui_typeahead.h"
#include "gui/gui_windows.h"
#include "gui/kit/kit_form.h"
#include "gui/kit/kit_items.h"
#include "gui/win_record.h"
#include "gui_fixture.h"
#include "instr/errmsg.h"
#include "target/device.h"
#include "target/path_search.h"

namespace {

// The characters a US keyboard types with Shift.
bool shifted(char c) { return std::isupper((unsigned char)c) || std::strchr("{}()\"#$:&|!<>@%^*_+~?", c); }

void send(QWidget *w, QTest::KeyAction action, int key, Qt::KeyboardModifiers mods, const QString &text = {})
{
    QTest::sendKeyEvent(action, w, Qt::Key(key), text, mods);
}

// A key with no text, pressed and released alone (a modifier) or with the
// modifiers held.
void bare_key(QWidget *w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    Qt::KeyboardModifiers held = mods;
    if (key == Qt::Key_Shift) held |= Qt::ShiftModifier;
    if (key == Qt::Key_Control) held |= Qt::ControlModifier;
    send(w, QTest::Press, key, held);
    send(w, QTest::Release, key, mods);
}

// One character as a keyboard sends it: Shift goes down first and up last.
void type_char(QWidget *w, char c)
{
    int key = std::toupper((unsigned char)c);
    QString text(QChar::fromLatin1(c));
    if (shifted(c)) {
        send(w, QTest::Press, Qt::Key_Shift, Qt::ShiftModifier);
        send(w, QTest::Press, key, Qt::ShiftModifier, text);
        send(w, QTest::Release, key, Qt::ShiftModifier, text);
        send(w, QTest::Release, Qt::Key_Shift, Qt::NoModifier);
    } else {
        send(w, QTest::Press, key, Qt::NoModifier, text);
        send(w, QTest::Release, key, Qt::NoModifier, text);
    }
}

void type_text(QWidget *w, const std::string &text)
{
    for (char c : text) type_char(w, c);
}

// Types a line with the keys a user presses on the way: after every blank
// Ctrl and Shift alone and an arrow there and back; halfway Home and End;
// after the first blank a slip taken back with Backspace.
void type_line(QWidget *w, const std::string &line)
{
    bool slipped = false;
    for (size_t i = 0; i < line.size(); i++) {
        type_char(w, line[i]);
        if (line[i] == ' ') {
            bare_key(w, Qt::Key_Control);
            bare_key(w, Qt::Key_Shift);
            bare_key(w, Qt::Key_Left);
            bare_key(w, Qt::Key_Right);
            if (!slipped) {
                type_char(w, 'q');
                bare_key(w, Qt::Key_Backspace);
                slipped = true;
            }
        }
        if (i == line.size() / 2) {
            bare_key(w, Qt::Key_Home);
            bare_key(w, Qt::Key_End);
        }
    }
}

// What the check says of a line it refuses.
std::string error_message_text_of(const char *text)
{
    char buf[LINE_BUFFER];
    std::snprintf(buf, sizeof buf, "%s", text);
    return cmd_parse_line(buf, 1) ? std::string("(accepted)") : std::string(error_message());
}

class GuiKeyboard : public GuiBoard {
  protected:
    QLineEdit *line = nullptr;
    QMainWindow *main = nullptr;

    void SetUp() override
    {
        GuiBoard::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(run("more off"));
        gui_main_window_open();
        main = qobject_cast<QMainWindow *>(gui_main_form()->widget());
        ASSERT_NE(main, nullptr);
        ASSERT_TRUE(run("wcommand"));
        line = gui_command_form()->itemAs<QLineEdit>("Command_Line");
        ASSERT_NE(line, nullptr);
        main->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(main));
        line->setFocus();
        gui_pump();
    }
    // The two-file C program stopped in f's loop: its locals and globals
    // are what the typed expressions name.
    void stop_in_program()
    {
        cdb_frames::layout at;
        ASSERT_NO_FATAL_FAILURE(frames_program_load(at, "f.loop"));
        main->activateWindow();
        line->setFocus();
        gui_pump();
    }
    std::string error_line() { return kit::styledText(gui_command_form()->item("Error_Line")); }
    // The line as the command window ran it (the history's newest line),
    // "" when Enter ran nothing new.
    std::string enter()
    {
        std::string before = command_history[0];
        command_history[0][0] = 0;
        QTest::keyClick(line, Qt::Key_Return);
        gui_pump();
        std::string ran = command_history[0];
        if (ran.empty()) std::snprintf(command_history[0], sizeof command_history[0], "%s", before.c_str());
        return ran;
    }
};

TEST_F(GuiKeyboard, LinesTypedKeyByKeyRunExactlyAsTyped)
{
    // Every shifted character of the language, capitals among them, and the
    // lines users lost most: arguments that begin with a shifted character.
    const char *lines[] = {
        "watch {t}",
        "evaluate {gi}",
        "frame #1",
        "load \"my file.cld\"",
        "display X:$0",
        "break p:$10 t({gi > 1})",
        "evaluate {(a & b) | !c}",
        "evaluate {a < b && c >= 0x1F}",
        "evaluate {a ^ b % 3 * c}",
        "evaluate {rdepth + ~t ? 1 : 2}",
        "load \"my_file 2.cld\"",
        "break al main.c@12",
    };
    stop_in_program();
    for (const char *text : lines) {
        SCOPED_TRACE(text);
        line->clear();
        type_line(line, text);
        EXPECT_EQ(line->text().toStdString(), text);
        EXPECT_EQ(enter(), text) << error_line();
        EXPECT_EQ(line->text().toStdString(), "");
    }
}

// A notice that comes up while lines are typed (an error of a palette run's
// stop, a More pause) takes none of their keys: they go to the command line,
// where the user sees them; a Return that ends a line leaves the line
// waiting, whole, and answers nothing.  Escape, or a Return on an empty
// command line, closes the notice; the lines then run as typed, in order,
// and a line typed without its Return stays on the command line.
TEST_F(GuiKeyboard, LinesTypedWhileAnErrorNoticeIsUpRunAsTypedOnceItIsClosed)
{
    struct {
        const char *closing;
        Qt::Key key;
        const char *left;  // typed last, without Return
    } cases[] = {{"Escape", Qt::Key_Escape, "evaluate 7"}, {"Return on the empty line", Qt::Key_Return, ""}};
    type_line(line, "evaluate 5");
    ASSERT_EQ(enter(), "evaluate 5");
    kit::test::setNoticeResponder(nullptr);  // the real notice
    for (auto &c : cases) {
        SCOPED_TRACE(c.closing);
        line->clear();
        bool shown = false, open_after_keys = false, closed = false;
        std::string on_line;
        size_t waiting = 0;
        QTimer::singleShot(0, [&] {
            QWidget *box = QApplication::activeModalWidget();
            shown = box != nullptr;
            if (!box) return;
            type_line(box, "evaluate 1+2");
            bare_key(box, Qt::Key_Return);
            type_line(box, "radix h");
            bare_key(box, Qt::Key_Return);
            type_text(box, c.left);
            QCoreApplication::processEvents();
            open_after_keys = box->isVisible();
            on_line = line->text().toStdString();
            waiting = gui_typeahead_waiting();
            bare_key(box, c.key);
            QCoreApplication::processEvents();
            closed = !box->isVisible();
            if (!closed)
                for (QPushButton *b : box->findChildren<QPushButton *>()) QTest::mouseClick(b, Qt::LeftButton);
        });
        fe_report_error("Device is not in debug mode");
        EXPECT_TRUE(shown);
        EXPECT_TRUE(open_after_keys) << "a key closed the notice";
        EXPECT_EQ(on_line, c.left) << "the keys did not reach the command line";
        EXPECT_EQ(waiting, 2u);
        EXPECT_TRUE(closed) << c.closing << " did not close it";
        EXPECT_TRUE(gui_pump_until([] { return gui_typeahead_waiting() == 0; }));
        gui_pump();
        EXPECT_EQ(std::string(command_history[0]), "radix h");
        EXPECT_EQ(std::string(command_history[1]), "evaluate 1+2");
        EXPECT_EQ(line->text().toStdString(), c.left);
        EXPECT_EQ(QApplication::focusWidget(), line);
        ASSERT_TRUE(run("radix d"));
    }
    int fives = 0;
    for (const std::string &l : session_lines(40)) fives += l == "evaluate 5";
    EXPECT_EQ(fives, 1) << "a Return that closed a notice ran the previous line again";
}

// A line typed while a notice was up and refused when its turn came was
// typed unseen: the session shows it with why; the lines after it still
// run; the last refused one, when nothing else waits, is back on the
// command line to be mended.
TEST_F(GuiKeyboard, ARefusedLineTypedAheadIsShownWithWhyAndTheNextStillRun)
{
    kit::test::setNoticeResponder(nullptr);  // the real notice
    QTimer::singleShot(0, [&] {
        QWidget *box = QApplication::activeModalWidget();
        if (!box) return;
        for (const char *text : {"evaluate 1+", "radix h", "evaluate 2+"}) {
            type_line(box, text);
            bare_key(box, Qt::Key_Return);
        }
        bare_key(box, Qt::Key_Escape);
    });
    fe_report_error("Device is not in debug mode");
    EXPECT_TRUE(gui_pump_until([] { return gui_typeahead_waiting() == 0; }));
    gui_pump();
    EXPECT_EQ(std::string(command_history[0]), "radix h");
    std::vector<std::string> lines = session_lines(8);
    auto at = std::find(lines.begin(), lines.end(), "evaluate 1+");
    ASSERT_NE(at, lines.end()) << "the refused line is not in the session";
    ASSERT_NE(at + 1, lines.end());
    EXPECT_EQ(*(at + 1), error_message_text_of("evaluate 1+"));
    EXPECT_EQ(line->text().toStdString(), "evaluate 2+");
    ASSERT_TRUE(run("radix d"));
}

// The notice that answers a function key just pressed (Repeat of a load
// whose file is not there) closes with Escape, or with Return on an empty command
// line, as a pick made from the keyboard must; the Return that ends a line
// typed meanwhile is not spent on it, and the lines typed after it are not
// glued together: each runs, whole and in order, once it is closed.
TEST_F(GuiKeyboard, TheNoticeAnsweringAFunctionKeyLeavesTheTypedLinesWhole)
{
    for (Qt::Key closing : {Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(closing == Qt::Key_Return ? "Return" : "Escape");
        ASSERT_TRUE(run("radix d"));
        ASSERT_TRUE(run("load no_such_file.cld"));
        kit::test::setNoticeResponder(nullptr);  // the real notice
        line->clear();
        bool shown = false, open_before = false, closed = false;
        std::string notice_text;
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            shown = box != nullptr;
            if (!box) return;
            notice_text = box->text().toStdString();
            type_line(box, "evaluate 1+2");
            bare_key(box, Qt::Key_Return);
            type_line(box, "radix h");
            bare_key(box, Qt::Key_Return);
            QCoreApplication::processEvents();
            open_before = box->isVisible();
            bare_key(box, closing);
            QCoreApplication::processEvents();
            closed = !box->isVisible();
            if (!closed)
                for (QPushButton *b : box->findChildren<QPushButton *>()) QTest::mouseClick(b, Qt::LeftButton);
        });
        QTest::keyClick(line, Qt::Key_F3);
        EXPECT_TRUE(gui_pump_until([] { return gui_typeahead_waiting() == 0; }));
        gui_pump();
        kit::test::setNoticeResponder([](const kit::NoticeSpec &) { return std::string("Ok"); });
        ASSERT_TRUE(shown) << "F3 raised no notice";
        EXPECT_TRUE(open_before) << "a Return that ended a line closed the notice (" << notice_text << ")";
        EXPECT_TRUE(closed);
        EXPECT_EQ(std::string(command_history[0]), "radix h");
        EXPECT_EQ(std::string(command_history[1]), "evaluate 1+2");
        EXPECT_EQ(line->text().toStdString(), "");
    }
}

// A More pause takes none of the keys of the lines typed after the line
// that printed the listing: they wait whole on the command line; Return on
// the empty line shows the next page, Escape ends the listing (also one
// that does not look for the request to end: it is not paused again), and
// the lines then run as typed, in order; the last, not yet ended, stays
// there.
TEST_F(GuiKeyboard, AMorePauseTakesNoKeyOfTheLinesTypedAfterIt)
{
    ASSERT_TRUE(run("wsession"));
    gui_pump_until([] { return !gui_session_relayout_pending(); });
    // A short page: each listing runs over more than two.
    gui_session_form()->window()->resize(gui_session_form()->window()->width(), 200);
    gui_pump();
    gui_pump_until([] { return !gui_session_relayout_pending(); });
    ASSERT_LT(prompt_row, 16);
    kit::test::setNoticeResponder(nullptr);  // the real notice
    for (const char *listing : {"help", "device"}) {
        SCOPED_TRACE(listing);
        ASSERT_TRUE(run("more"));
        main->activateWindow();
        line->setFocus();
        line->clear();
        gui_pump();
        int pauses = 0;
        bool stayed_up = true;
        std::vector<std::string> on_line;
        QTimer user;
        user.setInterval(5);
        QObject::connect(&user, &QTimer::timeout, [&] {
            QWidget *box = QApplication::activeModalWidget();
            if (!box || !box->isVisible()) return;
            ++pauses;
            if (pauses == 1) {
                for (const char *text : {"evaluate 5", "evaluate 6", "evaluate 7"}) {
                    type_line(box, text);
                    bare_key(box, Qt::Key_Return);
                }
                QCoreApplication::processEvents();
                stayed_up = box->isVisible();
                on_line.push_back(line->text().toStdString());
                bare_key(box, Qt::Key_Return);  // the empty line: the next page
            } else {
                if (line->text().isEmpty()) type_text(box, "evaluate 8");
                QCoreApplication::processEvents();
                on_line.push_back(line->text().toStdString());
                bare_key(box, Qt::Key_Escape);  // the end of the listing
            }
        });
        user.start();
        type_line(line, listing);
        bare_key(line, Qt::Key_Return);
        EXPECT_TRUE(gui_pump_until([] { return gui_typeahead_waiting() == 0; }));
        gui_pump();
        user.stop();
        EXPECT_EQ(pauses, 2) << "Return on an empty line did not go on, or Escape did not end the listing";
        EXPECT_TRUE(stayed_up) << "a Return that ended a line answered the pause";
        EXPECT_EQ(on_line, (std::vector<std::string>{"", "evaluate 8"}));
        EXPECT_EQ(std::string(command_history[0]), "evaluate 7");
        EXPECT_EQ(std::string(command_history[1]), "evaluate 6");
        EXPECT_EQ(std::string(command_history[2]), "evaluate 5");
        EXPECT_EQ(std::string(command_history[3]), listing);
        EXPECT_EQ(line->text().toStdString(), "evaluate 8");
        std::vector<std::string> lines = session_lines(12);
        for (const char *echo : {"evaluate 5", "evaluate 6", "evaluate 7"})
            EXPECT_NE(std::find(lines.begin(), lines.end(), echo), lines.end()) << echo << " did not run";
        ASSERT_TRUE(run("more off"));
    }
}

// The wait command's notice takes the keyboard and stays up while lines
// are typed: they run as typed (nothing stops them while it waits), a
// Return that ends one does not answer it, and Escape ends the wait, also
// from the empty command line the keys are back on after a line ran.
TEST_F(GuiKeyboard, TheWaitNoticeTakesNoKeyOfTheLinesTypedWhileItWaits)
{
    kit::test::setNoticeResponder(nullptr);  // the real notice
    type_line(line, "wait");
    ASSERT_EQ(enter(), "wait");
    ASSERT_EQ(kit::Notice::open().size(), 1u);
    QMessageBox *box = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *b = qobject_cast<QMessageBox *>(w); b && b->isVisible()) box = b;
    ASSERT_NE(box, nullptr);
    // It has the keyboard: the keys that answer it reach it.
    EXPECT_TRUE(QTest::qWaitForWindowActive(box));
    ASSERT_EQ(QApplication::activeWindow(), box);
    type_line(box, "evaluate 4+4");
    bare_key(box, Qt::Key_Return);
    EXPECT_TRUE(gui_pump_until([] { return gui_typeahead_waiting() == 0; }));
    gui_pump();
    EXPECT_EQ(std::string(command_history[0]), "evaluate 4+4");
    EXPECT_EQ(kit::Notice::open().size(), 1u) << "the Return that ended the line answered the wait";
    // The line ran and the keys are back on the command line: Escape there,
    // on the empty line, ends the wait as the notice says.
    ASSERT_EQ(QApplication::focusWidget(), line);
    bare_key(line, Qt::Key_Escape);
    gui_pump();
    EXPECT_TRUE(kit::Notice::open().empty()) << "Escape did not end the wait";
}

// Stop pressed at the wait of a command file ends the file at once
// ("MACRO_ABORTED"); that notice takes no key of the line typed while it is
// up, Escape closes it, and the line then runs: the windows the file made
// busy take keys again.
TEST_F(GuiKeyboard, StopAtACommandFilesWaitEndsItAndTheLineTypedThenRuns)
{
    write_file("paused.cmd", "wait\nevaluate 2\n");
    kit::test::setNoticeResponder(nullptr);  // the real notices
    type_line(line, "paused");
    bare_key(line, Qt::Key_Return);
    ASSERT_TRUE(gui_pump_until([] { return kit::Notice::open().size() == 1; }));
    QMessageBox *wait = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *b = qobject_cast<QMessageBox *>(w); b && b->isVisible()) wait = b;
    ASSERT_NE(wait, nullptr);
    std::string text;
    bool stayed_up = false, closed = false;
    QTimer user;
    user.setInterval(5);
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || !text.empty()) return;
        text = box->text().toStdString();
        type_line(box, "evaluate 3");
        bare_key(box, Qt::Key_Return);
        QCoreApplication::processEvents();
        stayed_up = box->isVisible();
        bare_key(box, Qt::Key_Escape);
        QCoreApplication::processEvents();
        closed = !box->isVisible();
        if (!closed) box->done(0);
    });
    user.start();
    QTest::keyClick(wait, Qt::Key_F5, Qt::ShiftModifier);
    gui_pump_until([&] { return !text.empty(); });
    EXPECT_TRUE(gui_pump_until([] { return gui_typeahead_waiting() == 0; }));
    gui_pump();
    user.stop();
    EXPECT_EQ(text, "MACRO_ABORTED");
    EXPECT_TRUE(stayed_up);
    EXPECT_TRUE(closed);
    EXPECT_EQ(std::string(command_history[0]), "evaluate 3");
    EXPECT_TRUE(line->isEnabled()) << "the windows stayed busy after the file ended";
    EXPECT_TRUE(kit::Notice::open().empty());
}

// While a command file runs, waiting at its `wait b` for a device that
// does not stop, every window is busy: the command line is disabled and no
// widget of the main window has the keyboard, so the keys reach the main
// window itself.  A line typed then is kept, whole, and runs once Stop has
// ended the file; the file's own next line does not run.
TEST_F(GuiKeyboard, ALineTypedWhileACommandFileWaitsForItsDeviceRunsAfterTheFile)
{
    write_file("spins.cmd", "asm p:$300 jmp $300\ngo $300\nwait b\nevaluate 2\n");
    type_line(line, "spins");
    bare_key(line, Qt::Key_Return);
    ASSERT_TRUE(gui_pump_until([&] { return gui_help_text == std::string("{Wait command: Press the <Stop> button to continue.}\t"); }));
    ASSERT_FALSE(line->isEnabled());
    QWidget *keys = QApplication::focusWidget() ? QApplication::focusWidget() : main;
    type_text(keys, "evaluate 3");
    bare_key(keys, Qt::Key_Return);
    gui_pump();
    EXPECT_EQ(gui_typeahead_waiting(), 1u) << "the typed line was lost";
    EXPECT_EQ(line->text().toStdString(), "");
    QAction *stop = kit::entryNamed(main, "M_Exec_Stop");
    ASSERT_NE(stop, nullptr);
    stop->trigger();
    EXPECT_TRUE(gui_pump_until([] { return gui_typeahead_waiting() == 0; }));
    gui_pump();
    EXPECT_EQ(std::string(command_history[0]), "evaluate 3");
    for (const std::string &l : session_lines(12)) EXPECT_NE(l, "evaluate 2") << "the file went on after Stop";
    EXPECT_TRUE(line->isEnabled());
}

TEST_F(GuiKeyboard, EditsAroundTheCompletedWordKeepTheLine)
{
    struct step {
        const char *typed;  // characters, or one of the named keys below
        int key;            // a key without text when typed is null
        Qt::KeyboardModifiers mods;
    };
    struct {
        const char *name;
        std::vector<step> steps;
        const char *shown, *ran;
    } cases[] = {
        // A blank completes "wat"; Backspace into the word leaves it as it
        // is, and the next blank completes it again.
        {"backspace into the completed word",
         {{"wat ", 0, {}}, {nullptr, Qt::Key_Backspace, {}}, {nullptr, Qt::Key_Backspace, {}}, {" {t}", 0, {}}},
         "watch {t}", "watch {t}"},
        // Home, then the command word typed in front of its argument.
        {"word typed in front", {{"#1", 0, {}}, {nullptr, Qt::Key_Home, {}}, {"frame ", 0, {}}}, "frame #1", "frame #1"},
        // Shift+Home selects the line; typing replaces it.
        {"selection replaced",
         {{"frame #2", 0, {}}, {nullptr, Qt::Key_Home, Qt::ShiftModifier}, {"evaluate {gi}", 0, {}}},
         "evaluate {gi}", "evaluate {gi}"},
        // A paste right after the completion's blank.
        {"paste after the blank", {{"watch ", 0, {}}, {nullptr, Qt::Key_V, Qt::ControlModifier}}, "watch {rdepth}",
         "watch {rdepth}"},
        // Escape abandons the line on purpose.
        {"escape abandons", {{"watch {t", 0, {}}, {nullptr, Qt::Key_Escape, {}}}, "", ""},
    };
    stop_in_program();
    QApplication::clipboard()->setText("{rdepth}");
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        line->clear();
        QTest::keyClick(line, Qt::Key_Escape);
        gui_pump();
        for (const step &s : c.steps) {
            if (s.typed) type_text(line, s.typed);
            else QTest::keyClick(line, Qt::Key(s.key), s.mods);
        }
        gui_pump();
        EXPECT_EQ(line->text().toStdString(), c.shown);
        if (*c.ran) {
            EXPECT_EQ(enter(), c.ran);
        }
    }
}

// ------------------------------------------------------------- menus

// Records the names of the actions triggered.
struct triggered_log {
    std::vector<std::string> names;
    std::vector<QMetaObject::Connection> links;
    explicit triggered_log(QMainWindow *main)
    {
        for (QAction *a : main->findChildren<QAction *>())
            if (!a->objectName().isEmpty())
                links.push_back(QObject::connect(a, &QAction::triggered, [this, a] {
                    names.push_back(a->objectName().toStdString());
                }));
    }
    ~triggered_log()
    {
        for (auto &l : links) QObject::disconnect(l);
    }
};

// Each key of a sequence goes where a keyboard sends it: to the open menu
// when one is open, else to the focused command line.
void press_keys(QLineEdit *line, Qt::Key menu_key, const std::string &letters)
{
    QTest::keyClick(line, menu_key, Qt::AltModifier);
    for (char c : letters) {
        QWidget *to = QApplication::activePopupWidget();
        ASSERT_NE(to, nullptr) << "no menu open for '" << c << "'";
        if (c == '\n') QTest::keyClick(to, Qt::Key_Return);
        else QTest::keyClick(to, c);
    }
    gui_pump();
}

// The dialogs an entry opened go away as a user closes them.
void close_dialogs()
{
    for (auto &f : kit::Form::all()) {
        if (!f || f->role() != kit::Form::Role::Dialog || !f->widget() || !f->widget()->isVisible()) continue;
        auto *b = qobject_cast<QAbstractButton *>(f->item("Cancel"));
        if (!b) b = qobject_cast<QAbstractButton *>(f->item("Close"));
        if (b) b->click();
        else f->destroyLater();
    }
    gui_pump();
}

// The question a menu entry asks before it throws state away (File > Path
// Clear, Alt+F P) is answered from the keyboard: Escape says no, as it
// closes every other notice and dialog, and the search path stays; Return
// says yes.  An Escape that did nothing left the question up for the
// Return of the next line typed, which cleared the path.
TEST_F(GuiKeyboard, EscapeAtAMenuEntrysQuestionAnswersNo)
{
    const struct {
        Qt::Key key;
        bool cleared;
    } cases[] = {{Qt::Key_Escape, false}, {Qt::Key_Return, true}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.key == Qt::Key_Escape ? "Escape" : "Return");
        ASSERT_TRUE(run("path + " + dir_));
        ASSERT_FALSE(source_path_list.empty());
        kit::test::setNoticeResponder(nullptr);  // the real question
        bool asked = false, closed = false;
        std::function<void()> answer = [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box) {
                if (!asked) QTimer::singleShot(10, answer);
                return;
            }
            asked = true;
            bare_key(box, c.key);
            QCoreApplication::processEvents();
            closed = !box->isVisible();
            if (!closed)
                for (QPushButton *b : box->findChildren<QPushButton *>())
                    if (b->text() == "No") QTest::mouseClick(b, Qt::LeftButton);
        };
        QTimer::singleShot(0, answer);
        press_keys(line, Qt::Key_F, "p");
        gui_pump();
        kit::test::setNoticeResponder([](const kit::NoticeSpec &) { return std::string("Ok"); });
        ASSERT_TRUE(asked) << "Alt+F P asked nothing";
        EXPECT_TRUE(closed) << "the key left the question up";
        EXPECT_EQ(source_path_list.empty(), c.cleared) << source_path_list;
        EXPECT_EQ(std::string(command_history[0]) == "path -", c.cleared) << command_history[0];
    }
}

TEST_F(GuiKeyboard, AltLettersReachTheMenusAndTheirEntries)
{
    struct {
        Qt::Key menu;
        const char *letters;  // "\n" is Return
        const char *entry;
    } cases[] = {
        {Qt::Key_D, "k", "M_Disp_Stack"},
        {Qt::Key_D, "va", "M_Disp_View_Asm"},     // into a submenu
        {Qt::Key_D, "m", "M_Disp_Mem"},
        {Qt::Key_D, "rf", "M_Disp_More_Off"},
        {Qt::Key_D, "g", "M_Disp_Reg"},
        {Qt::Key_F, "sc", "M_File_Save_COFF"},
        {Qt::Key_E, "s", "Palette_Step"},
        {Qt::Key_E, "o", "M_Exec_Go"},
        {Qt::Key_E, "bs", "M_Exec_Break_SW"},     // into a submenu
        {Qt::Key_E, "es", "M_Exec_Reset_System"},
        {Qt::Key_M, "m", "M_Mod_Memory"},
        {Qt::Key_W, "k", "M_Win_Stack"},
        {Qt::Key_F, "f", "M_File_Pref"},
        {Qt::Key_F, "gh", "M_File_Log_Header"},
        {Qt::Key_V, "c", "M_VL_VChange"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.entry);
        triggered_log log(main);
        press_keys(line, c.menu, c.letters);
        EXPECT_EQ(log.names, std::vector<std::string>{c.entry});
        while (QWidget *popup = QApplication::activePopupWidget()) popup->close();
        close_dialogs();
        main->activateWindow();
        line->setFocus();
        gui_pump();
    }
    // The entries' effects: the stack window opened, the dialogs came.
    EXPECT_NE(window_find(WIN_STACK, 0, 0), nullptr);
}

// A letter that picks no entry of the open menu stays with the menu: it is
// not typed onto the command line behind it, the menu stays open, and the
// line keeps what was typed on it before.
TEST_F(GuiKeyboard, ALetterOfNoEntryStaysWithTheOpenMenu)
{
    struct {
        Qt::Key menu;
        const char *letters;  // the last picks no entry
    } cases[] = {
        {Qt::Key_F, "q"},
        {Qt::Key_D, "z"},
        {Qt::Key_E, "bq"},  // in a submenu
        {Qt::Key_W, "1"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.letters);
        triggered_log log(main);
        line->setText("wher");
        press_keys(line, c.menu, c.letters);
        EXPECT_EQ(line->text().toStdString(), "wher");
        EXPECT_NE(QApplication::activePopupWidget(), nullptr);
        EXPECT_TRUE(log.names.empty()) << log.names[0];
        while (QWidget *popup = QApplication::activePopupWidget()) popup->close();
        main->activateWindow();
        line->setFocus();
        gui_pump();
    }
}

// Every entry of every menu (submenus too) has a letter, and no other entry
// of its menu has the same one: Alt, the menu's letter and the entry's
// letter always pick that entry at once.
TEST_F(GuiKeyboard, EveryEntryOfAMenuHasALetterOfItsOwn)
{
    std::function<void(QMenu *)> check = [&](QMenu *menu) {
        SCOPED_TRACE(menu->title().toStdString());
        std::map<QChar, std::string> taken;
        for (QAction *a : menu->actions()) {
            if (a->isSeparator() || !a->isVisible()) continue;
            QString t = a->text();
            int at = t.indexOf('&');
            while (at >= 0 && at + 1 < t.size() && t[at + 1] == '&') at = t.indexOf('&', at + 2);
            ASSERT_TRUE(at >= 0 && at + 1 < t.size()) << "no letter: " << t.toStdString();
            QChar letter = t[at + 1].toLower();
            EXPECT_TRUE(taken.emplace(letter, t.toStdString()).second)
                << t.toStdString() << " and " << taken[letter] << " share " << letter.toLatin1();
            if (a->menu()) check(a->menu());
        }
    };
    int menus = 0;
    for (QAction *top : main->menuBar()->actions())
        if (top->menu() && top->isVisible()) {
            check(top->menu());
            menus++;
        }
    EXPECT_GE(menus, 6);
}

// A file chooser from the menus, cancelled with Escape, gives the keys back
// to the command line of the main window: Alt+letter opens the menus again
// and the next line is typed at once.
TEST_F(GuiKeyboard, AfterACancelledFileChooserTheKeysAreTheCommandLines)
{
    for (const char *entry : {"M_File_Path_Add", "M_File_Load_State", "M_File_Macro"}) {
        SCOPED_TRACE(entry);
        bool chooser_seen = false;
        QTimer::singleShot(100, [&] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *chooser = qobject_cast<QFileDialog *>(w); chooser && chooser->isVisible()) {
                    chooser_seen = true;
                    QTest::keyClick(chooser, Qt::Key_Escape);
                }
        });
        kit::entryNamed(main, entry)->trigger();
        gui_pump();
        ASSERT_TRUE(chooser_seen);
        EXPECT_EQ(QApplication::activeWindow(), main);
        EXPECT_EQ(QApplication::focusWidget(), line);
        QWidget *to = QApplication::focusWidget() ? QApplication::focusWidget() : main;
        QTest::keyClick(to, Qt::Key_F, Qt::AltModifier);
        QWidget *menu = QApplication::activePopupWidget();
        EXPECT_EQ(menu, kit::menuNamed(main, "FileMenu"));
        if (menu) menu->close();
        main->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(main));
        line->setFocus();
        gui_pump();
    }
}

// Entries that run their lines without a dialog of their own leave the keys
// on the command line, also when the lines raised a window (Help shows the
// session) or a notice came and went on the way.
TEST_F(GuiKeyboard, EntriesWithoutADialogLeaveTheKeysOnTheCommandLine)
{
    ASSERT_TRUE(run("wsession"));
    for (const char *entry : {"M_Help_Help", "Palette_Repeat", "M_Win_Cascade"}) {
        SCOPED_TRACE(entry);
        main->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(main));
        line->setFocus();
        gui_pump();
        kit::entryNamed(main, entry)->trigger();
        gui_pump();
        EXPECT_EQ(QApplication::activeWindow(), main);
        EXPECT_EQ(QApplication::focusWidget(), line);
    }
}

TEST_F(GuiKeyboard, EveryEntryHasAMnemonicAndDialogEntriesEndInDots)
{
    QList<QMenu *> menus = main->findChildren<QMenu *>();
    ASSERT_FALSE(menus.isEmpty());
    for (QMenu *m : menus) {
        if (m->objectName().isEmpty()) continue;  // the desk's window menus
        EXPECT_EQ(m->menuAction()->text().count('&'), 1) << m->objectName().toStdString();
        for (QAction *a : m->actions()) {
            if (a->isSeparator()) continue;
            std::string name = a->menu() ? a->menu()->objectName().toStdString() : a->objectName().toStdString();
            std::string text = a->text().toStdString();
            EXPECT_EQ(a->text().count('&'), 1) << name << ": " << text;
            int s = gui_menu_selector(name);
            bool dots = a->text().endsWith("...");
            if (s >= 0) {
                EXPECT_EQ(dots, gui_menu_opens_dialog(s)) << name << ": " << text;
            }
        }
    }
    EXPECT_EQ(kit::entryNamed(main, "M_Exec_Go")->text().toStdString(), "G&o...");
    EXPECT_EQ(kit::entryNamed(main, "M_Disp_Version")->text().toStdString(), "Versio&n");
    EXPECT_EQ(kit::entryNamed(main, "M_Disp_Watch_Add")->text().toStdString(), "&Add...");
    EXPECT_EQ(kit::entryNamed(main, "M_File_Macro")->text().toStdString(), "&Macro...");
}

TEST_F(GuiKeyboard, FunctionKeysRunThePalettesCommandsFromTheCommandLine)
{
    struct {
        int key;
        Qt::KeyboardModifiers mods;
        const char *action;
        const char *ran;  // the newest history line after it, null when none
    } cases[] = {
        {Qt::Key_F11, Qt::NoModifier, "Palette_Step", "step"},
        {Qt::Key_F10, Qt::NoModifier, "Palette_Next", "next"},
        {Qt::Key_F11, Qt::ShiftModifier, "Palette_Finish", "finish"},
        {Qt::Key_F3, Qt::NoModifier, "Palette_Repeat", "finish"},
        {Qt::Key_F5, Qt::NoModifier, "Palette_Go", "go"},
        {Qt::Key_F5, Qt::ShiftModifier, "M_Exec_Stop", nullptr},  // while the device runs
    };
    stop_in_program();
    for (auto &c : cases) {
        SCOPED_TRACE(c.action);
        triggered_log log(main);
        QTest::keyClick(line, Qt::Key(c.key), c.mods);
        gui_pump();
        EXPECT_EQ(log.names, std::vector<std::string>{c.action});
        if (c.ran) {
            EXPECT_STREQ(command_history[0], c.ran);
        }
        EXPECT_EQ(line->text().toStdString(), "");
        // Go leaves the device running for Stop; the others come back.
        if (c.key != Qt::Key_F5 || c.mods) {
            EXPECT_TRUE(gui_pump_until([] { return !device_states[0]->running; }));
        }
    }
    // The keys are shown in the Execute menu, next to the palette's commands.
    QMenu *exec = kit::menuNamed(main, "ExecuteMenu");
    for (const char *name : {"Palette_Go", "Palette_Step", "Palette_Next", "Palette_Finish", "Palette_Repeat",
                             "M_Exec_Stop"}) {
        QAction *a = kit::entryNamed(main, name);
        EXPECT_TRUE(exec->actions().contains(a)) << name;
        EXPECT_FALSE(a->shortcut().isEmpty()) << name;
    }
}

}  // namespace
