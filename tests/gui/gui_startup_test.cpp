// Starting the windowed program when things around it are wrong, as a user
// meets them: a damaged preference store is named, kept under another name
// and the program starts with its defaults; the start-up command file still
// runs, or its failure names it; a store that cannot be written is said at
// start, when the preferences are applied and when quit cannot keep the
// layout, and the program works all the same.
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTimer>
#include <QTest>
#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "engine/session/input_line.h"
#include "engine/session/scr_screen.h"
#include "gui/gui_run.h"
#include "gui/gui_start.h"
#include "gui/gui_typeahead.h"
#include "gui/gui_windows.h"
#include "gui/kit/kit_app.h"
#include "gui/kit/kit_form.h"
#include "gui/kit/kit_store.h"
#include "gui_fixture.h"
#include "gui_keys.h"

namespace {

class GuiStartup : public GuiBoard {
  protected:
    std::string store_path() const { return dir_ + "/store.json"; }
    std::string read(const std::string &path)
    {
        QFile f(QString::fromStdString(path));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("(absent)");
    }
    bool noticed(const std::string &start)
    {
        return std::any_of(notices.begin(), notices.end(), [&](const std::string &n) { return n.rfind(start, 0) == 0; });
    }
    bool session_has(const std::string &text)
    {
        for (const std::string &l : session_lines(LINE_RING_SIZE))
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
};

TEST_F(GuiStartup, ADamagedStoreIsNamedKeptAsideAndTheStartFileStillRunsOrIsNamed)
{
    const std::string damaged = R"({"SavePos": 1, "WinPos": [{"Rect": [1, 2)";
    struct {
        const char *what;
        bool damage;
        const char *start_file;  // the argument; "first" exists, "nosuch" not
    } cases[] = {
        {"damaged store, missing start file", true, "nosuch"},
        {"damaged store, start file there", true, "first"},
        {"good store, missing start file", false, "nosuch"},
    };
    write_file("first.cmd", "evaluate 6*7\n");
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::remove((store_path() + ".damaged").c_str());
        write_file("store.json", c.damage ? damaged : R"({"Devices": []})");
        restart_program(c.start_file);  // as "kmrgui <file>"
        gui_pump(10);

        if (c.damage) {
            std::string aside = store_path() + ".damaged";
            EXPECT_TRUE(noticed("Error reading window positions: " + store_path() + " is damaged (")) << notices[0];
            bool names_aside = std::any_of(notices.begin(), notices.end(), [&](const std::string &n) {
                return n.find("kept as " + aside) != std::string::npos;
            });
            EXPECT_TRUE(names_aside) << (notices.empty() ? "" : notices[0]);
            EXPECT_EQ(read(aside), damaged);
            EXPECT_EQ(read(store_path()), "(absent)");
        } else {
            EXPECT_FALSE(noticed("Error reading window positions"));
        }
        // The defaults: the first windows, and the typing goes to the line.
        ASSERT_TRUE(gui_session_window_open());
        ASSERT_TRUE(gui_command_window_open());
        if (std::string(c.start_file) == "first") {
            EXPECT_TRUE(session_has("42")) << "the start-up file did not run";
        } else {
            EXPECT_TRUE(noticed("Error opening macro file: " + dir_ + "/nosuch.cmd"))
                << (notices.empty() ? "no notice" : notices.back());
        }
        gui_type_command("evaluate 2+3");
        gui_pump();
        EXPECT_STREQ(command_history[0], "evaluate 2+3");
    }
}

TEST_F(GuiStartup, AStoreThatCannotBeWrittenIsSaidAndTheProgramWorks)
{
    write_file("blocker", "a file where a folder should be");
    struct {
        const char *what;
        std::string store;  // KMR_STORE, "" for the home's
        std::string home;
    } cases[] = {
        {"store folder is a file", dir_ + "/blocker/kmr/store.json", ""},
        {"home is a file", "", dir_ + "/blocker"},
        {"a name with braces, shown as it is", dir_ + "/blocker/{kmr}/store.json", ""},
    };
    const char *home = std::getenv("HOME");
    const std::string old_home = home ? home : "";
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    const std::string old_xdg = xdg ? xdg : "";
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.store.empty()) setenv("KMR_STORE", c.store.c_str(), 1);
        else unsetenv("KMR_STORE");
        if (!c.home.empty()) {
            setenv("HOME", c.home.c_str(), 1);
            unsetenv("XDG_CONFIG_HOME");
        }
        restart_program();
        std::string path = kit::Store::path();
        EXPECT_EQ(path.rfind(dir_ + "/blocker/", 0), 0u) << path;
        EXPECT_TRUE(session_has("Window positions and preferences cannot be kept: " + path + ": " + dir_ +
                                "/blocker is not a folder"));
        ASSERT_TRUE(gui_command_window_open());
        gui_type_command("evaluate 2+3");
        gui_pump();
        EXPECT_TRUE(session_has("5"));

        // The preferences applied: said, not lost in silence.
        notices.clear();
        gui_click_command_line();
        gui_key(Qt::Key_F, Qt::AltModifier);
        {
            QWidget *menu = QApplication::activePopupWidget();
            ASSERT_NE(menu, nullptr);
            QTest::keyClick(menu, 'f');
        }
        gui_pump();
        kit::Form *prefs = gui_prefs_open();
        ASSERT_NE(prefs, nullptr);
        auto *apply = prefs->item("Apply");
        ASSERT_NE(apply, nullptr);
        QTest::mouseClick(apply, Qt::LeftButton);
        gui_pump();
        EXPECT_TRUE(noticed("Error saving preferences: " + path + ": ")) << (notices.empty() ? "" : notices[0]);
        QTest::mouseClick(prefs->item("Close"), Qt::LeftButton);
        gui_pump();

        // Quit says why the layout is not kept, and still ends.
        notices.clear();
        gui_type_command("quit");
        gui_pump();
        EXPECT_TRUE(noticed("Error saving window positions: " + path + ": ")) << (notices.empty() ? "" : notices[0]);
        EXPECT_TRUE(gui_quitting);
    }
    setenv("HOME", old_home.c_str(), 1);
    if (!old_xdg.empty()) setenv("XDG_CONFIG_HOME", old_xdg.c_str(), 1);
    setenv("KMR_STORE", (dir_ + "/store.json").c_str(), 1);
}

// The notice of a start-up that skipped saved entries comes once the first
// windows are open, over them, and takes none of the keys of a line typed
// meanwhile: the line goes to the command line and waits there, whole;
// Escape closes the notice, and the line then runs.  The main window kept
// off the screen and the only window entry skipped: the session and
// command windows are opened afresh.
TEST_F(GuiStartup, TheNoticeOfTheStartComesOverTheOpenWindowsAndLeavesTheTypedLineWhole)
{
    write_file("store.json", R"({"SavePos": 1, "MainWin": {"Rect": [3000, 2000, 1358, 732]}, "Devices": [],)"
                             R"( "WinPos": [{"Rect": [0, 0, 99, 99], "WinType": 7, "WinNum": 1, "DevNum": 0,)"
                             R"( "MemNum": 999}]})");
    kit::test::setNoticeResponder(nullptr);  // the real notice
    std::string text, on_line;
    bool windows_open = false, stayed_up = false, closed = false;
    QTimer user;
    user.setInterval(5);
    QObject::connect(&user, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || !text.empty()) return;
        text = box->text().toStdString();
        windows_open = gui_session_window_open() && gui_command_window_open() &&
                       gui_command_form()->window()->isVisible();
        for (char c : std::string("evaluate 2+3")) {
            QString t(QChar::fromLatin1(c));
            QTest::sendKeyEvent(QTest::Press, box, Qt::Key(std::toupper((unsigned char)c)), t, Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, box, Qt::Key(std::toupper((unsigned char)c)), t, Qt::NoModifier);
        }
        QTest::keyClick(box, Qt::Key_Return);
        QCoreApplication::processEvents();
        stayed_up = box->isVisible();
        if (gui_command_window_open())
            on_line = kit::text(gui_command_form()->item("Command_Line")) + "|" + std::to_string(gui_typeahead_waiting());
        QTest::keyClick(box, Qt::Key_Escape);
        QCoreApplication::processEvents();
        closed = !box->isVisible();
        if (!closed) box->done(0);
    });
    user.start();
    restart_program();
    gui_pump_until([] { return gui_typeahead_waiting() == 0; });
    gui_pump(10);
    user.stop();
    EXPECT_EQ(text, "Saved layout: 1 entry skipped");
    EXPECT_TRUE(windows_open) << "the notice came before the session and command windows";
    EXPECT_TRUE(stayed_up) << "the Return that ended the line closed the notice";
    EXPECT_EQ(on_line, "|1") << "the line did not wait on the command line";
    EXPECT_TRUE(closed) << "Escape did not close the notice";
    EXPECT_STREQ(command_history[0], "evaluate 2+3");
    EXPECT_TRUE(session_has("Saved layout: window entry 1 skipped: no memory region 999"));
}

// Keys typed while the About box is up at start are kept: no window is
// there yet to take them, and none goes to the box itself (its Close button
// would take Return).  Once the first windows are open the lines they ended
// run in order and the unended one stays on the command line.  Escape
// closes the box before its time; the windows then follow as usual.
TEST_F(GuiStartup, KeysTypedAtTheAboutBoxAtStartEndOnTheCommandLine)
{
    struct {
        const char *what;
        const char *typed;  // '\n' for Return
        bool escape;        // Escape pressed after the typing
        const char *ran[3];  // newest first: after the first windows' own
        const char *left;    // on the command line after start
    } cases[] = {
        {"two lines and a third begun", "evaluate 2+3\nevaluate 7\nevaluate 9", false, {"evaluate 7", "evaluate 2+3", "wcommand"}, "evaluate 9"},
        {"one line, then Escape", "evaluate 6\n", true, {"evaluate 6", "wcommand", "wsession"}, ""},
    };
    // The box stays up long enough (a second) for a person's typing.
    kit::App::setTimeScale(0.2);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (auto &h : command_history) h[0] = 0;
        bool typed = false, at_box = false, up_after_typing = false, closed_by_escape = false;
        QTimer user;
        user.setInterval(2);
        QObject::connect(&user, &QTimer::timeout, [&] {
            if (typed) return;
            QPointer<kit::Form> box;
            for (auto &f : kit::Form::all())
                if (f && f->name() == "About" && f->widget() && f->widget()->isVisible()) box = f;
            if (!box) return;
            // Typed once it has the keyboard, as a person waits to see it.
            QWidget *focus = QApplication::focusWidget();
            at_box = focus && focus->window() == box->widget();
            if (!at_box) return;
            typed = true;
            for (const char *p = c.typed; *p; ++p) {
                if (*p == '\n') gui_key(Qt::Key_Return);
                else gui_key_char(*p);
            }
            up_after_typing = box->widget()->isVisible() && gui_start_stage == 0;
            if (c.escape) {
                gui_key(Qt::Key_Escape);
                gui_pump(2);
                closed_by_escape = !box || !box->widget() || !box->widget()->isVisible();
            }
        });
        user.start();
        with_splash = true;
        restart_program();
        with_splash = false;
        gui_pump_until([] { return gui_typeahead_waiting() == 0; });
        gui_pump(10);
        user.stop();
        ASSERT_TRUE(typed) << "the About box never came up with the keyboard";
        EXPECT_TRUE(up_after_typing) << "the keys typed closed the About box";
        if (c.escape) {
            EXPECT_TRUE(closed_by_escape) << "Escape did not close the About box";
        }
        EXPECT_STREQ(command_history[0], c.ran[0]);
        EXPECT_STREQ(command_history[1], c.ran[1]);
        EXPECT_STREQ(command_history[2], c.ran[2]);
        ASSERT_TRUE(gui_command_window_open());
        EXPECT_EQ(kit::text(gui_command_form()->item("Command_Line")), c.left);
    }
}

// The About box closed from its frame (the window manager's close box) is
// gone at once, like a box closed with Escape: the windows follow it then,
// not when its time would have run out, so keys typed meanwhile find them.
TEST_F(GuiStartup, TheAboutBoxClosedFromItsFrameIsFollowedByTheWindowsAtOnce)
{
    kit::App::setTimeScale(0.2);
    bool closed = false;
    int stage_after = -1;
    QTimer user;
    user.setInterval(2);
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (closed) return;
        for (auto &f : kit::Form::all())
            if (f && f->name() == "About" && f->widget() && f->widget()->isVisible()) {
                closed = true;
                f->widget()->close();
                gui_pump(4);
                stage_after = gui_start_stage;
                return;
            }
    });
    user.start();
    with_splash = true;
    restart_program();
    with_splash = false;
    user.stop();
    ASSERT_TRUE(closed) << "the About box never came up";
    EXPECT_EQ(stage_after, 1) << "the start-up still waited for the box's time";
    EXPECT_TRUE(gui_command_window_open());
}

}  // namespace
