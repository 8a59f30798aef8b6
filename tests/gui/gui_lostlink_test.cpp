// The windows of a device whose link to the Vexlink goes away (a vexlinkd
// server that ends while kmrgui is connected to it) and comes back (a
// server again at the same place, and "force s").
#include <QCoreApplication>
#include <QImage>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/wait.h>

#include "fixtures/cdb_frames_fixture.h"
#include "fixtures/cld_gen.h"
#include "gui/kit/kit_items.h"
#include "gui/win_hooks.h"
#include "gui/win_record.h"
#include "gui/win_source.h"
#include "engine/session/sess_print.h"
#include "gui_fixture.h"
#include "gui_keys.h"
#include "support/test_net.h"
#include "target/device.h"

namespace {

class GuiLostLink : public GuiBoard {
  protected:
    pid_t server = -1;
    int port = 0;
    bool running_at_start = false;  // the server's core runs from power-on
    cdb_frames::layout at;

    void SetUp() override
    {
        server = vexlinkd_start(1, &board_link, 0, running_at_start);
        if (server < 0) {
            board_link.clear();
            GTEST_SKIP() << "no vexlinkd in this build";
        }
        port = std::atoi(board_link.substr(board_link.rfind(':') + 1).c_str());
        GuiBoard::SetUp();
    }
    void TearDown() override
    {
        if (board_link.empty()) return;  // skipped
        GuiBoard::TearDown();
        vexlinkd_stop(server);
    }
    void kill_server()
    {
        kill(server, SIGKILL);
        waitpid(server, nullptr, 0);
        server = -1;
    }
    void restart_server()
    {
        std::string spec;
        server = vexlinkd_start(1, &spec, port);
        ASSERT_GT(server, 0);
    }
    bool stopped() { return gui_pump_until([] { return !device_states[0]->running; }, 10000); }
};

// Every cell's text, row by row (a cell without text adds nothing).
std::string table_text(window_record *rec)
{
    auto *t = rec ? qobject_cast<QTableWidget *>(rec->main_item) : nullptr;
    if (!t) return "<no list>";
    std::string out;
    for (int r = 0; r < t->rowCount(); r++)
        for (int c = 0; c < t->columnCount(); c++)
            if (QTableWidgetItem *it = t->item(r, c); it && !it->text().trimmed().isEmpty())
                out += it->text().toStdString() + "|";
    return out;
}

// Whether the window's canvas shows anything: a pixel that differs from
// its first one.
bool canvas_draws(window_record *rec)
{
    auto *c = rec ? qobject_cast<kit::Canvas *>(rec->main_item) : nullptr;
    if (!c) return false;
    QImage image = c->grab().toImage();
    for (int y = 0; y < image.height(); y++)
        for (int x = 0; x < image.width(); x++)
            if (image.pixel(x, y) != image.pixel(0, 0)) return true;
    return false;
}

struct shown_window {
    const char *open;  // the line that opens it
    int kind, number;
    const char *again;  // a text it shows once the link is back
};
// The windows that show what is read from the target, and what each shows
// after the reconnection (the new server's core: reset, at p:0, nothing
// loaded).
const shown_window target_windows[] = {
    {"wregister", WIN_REGISTER, 1, "$ffffff"},
    {"wmemory x 0", WIN_MEMORY, 1, "x:$0000"},
    {"wwatch {t}", WIN_WATCH, 1, "Expression out of scope"},
    {"wwatch pc", WIN_WATCH, 1, "$000000"},
    {"wasm", WIN_ASM, 0, "nop"},
    {"wstack", WIN_STACK, 0, "$00000000"},
    {"wcalls", WIN_CALLS, 0, "#0  p:0x0 in ??? ()"},
    {"wsource", WIN_SOURCE, 0, ""},
};

// After the loss nothing of the last stop shows as the device's state: the
// windows that read the target are emptied and stay so whatever is done
// with them (stepping, scrolling, activating, closing and opening again),
// with no notice of theirs; the breakpoints window keeps the debugger's own
// list; and the reconnection fills every window again from the target.
TEST_F(GuiLostLink, TheWindowsOfTheTargetShowNothingOfTheLastStopAfterTheLoss)
{
    ASSERT_TRUE(run("more off"));
    ASSERT_NO_FATAL_FAILURE(frames_program_load(at));
    ASSERT_TRUE(run("break p:$" + gui_hex(at["f.loop"])));
    ASSERT_TRUE(run("go"));
    ASSERT_TRUE(stopped());
    for (const shown_window &w : target_windows) ASSERT_TRUE(run(w.open)) << w.open;
    ASSERT_TRUE(run("wbreakpoint"));
    ASSERT_TRUE(run("step"));
    ASSERT_TRUE(stopped());
    gui_pump();
    auto find = [](const shown_window &w) { return window_find(w.kind, 0, w.number); };
    auto shows = [&](const shown_window &w) {
        return w.kind == WIN_SOURCE ? canvas_draws(find(w)) : !table_text(find(w)).empty();
    };
    for (const shown_window &w : target_windows) ASSERT_TRUE(shows(w)) << w.open;
    const std::string breakpoints = table_text(window_find(WIN_BREAKPOINTS, 0, 0));
    ASSERT_NE(breakpoints.find("Break #1"), std::string::npos) << breakpoints;

    kill_server();
    run("step");
    gui_pump();
    EXPECT_EQ(session_lines(1)[0], "Connection to the Vexlink closed");
    const size_t notices_at_loss = notices.size();
    auto nothing_shown = [&](const char *when) {
        for (const shown_window &w : target_windows) {
            ASSERT_NE(find(w), nullptr) << w.open << " " << when;
            EXPECT_FALSE(shows(w)) << w.open << " " << when << ": " << table_text(find(w));
        }
        EXPECT_EQ(table_text(window_find(WIN_BREAKPOINTS, 0, 0)), breakpoints) << when;
    };
    nothing_shown("at the loss");

    // What the user does with them while the link is down.
    run("step");
    gui_pump();
    EXPECT_EQ(session_lines(1)[0], "Link to the Vexlink is down");
    for (const shown_window &w : target_windows) {
        window_record *rec = find(w);
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(rec->dialog->window(), &activate);
        if (auto *bar = rec->dialog->itemAs<QScrollBar>("Mem_Scroll"))
            bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        // Where a line or a row stood (a double click on one plants or
        // removes a breakpoint, or selects a frame).
        auto *list = qobject_cast<QTableWidget *>(rec->main_item);
        QWidget *at = list ? list->viewport() : rec->main_item;
        QTest::mouseDClick(at, Qt::LeftButton, Qt::NoModifier, QPoint(30, 3 * kit::lineHeight(at->font())));
    }
    gui_pump();
    nothing_shown("after clicks");
    for (const char *line : {"wregister off", "wsource off", "wcalls off"}) ASSERT_TRUE(run(line)) << line;
    for (const char *line : {"wregister", "wsource", "wcalls"}) ASSERT_TRUE(run(line)) << line;
    gui_pump();
    nothing_shown("opened again");
    // Only the refused step said anything.
    EXPECT_EQ(notices.size(), notices_at_loss + 1);

    restart_server();
    ASSERT_TRUE(run("force s"));
    gui_pump();
    for (const shown_window &w : target_windows) {
        EXPECT_TRUE(shows(w)) << w.open;
        EXPECT_NE(table_text(find(w)).find(w.again), std::string::npos) << w.open << ": " << table_text(find(w));
    }
    EXPECT_EQ(win_source_rows(0).at(0).rfind("no source for the pc pi:$0 ", 0), 0u) << win_source_rows(0).at(0);
}

// The loss met by the windows' own refresh, after a line that did not reach
// the target ("where" lists the frames of the last stop): the window whose
// reads met it breaks the refresh off, and every window of the target, the
// ones after it included, is emptied all the same.
TEST_F(GuiLostLink, ALossMetByTheWindowsRefreshEmptiesEveryWindowOfTheTarget)
{
    ASSERT_TRUE(run("more off"));
    ASSERT_NO_FATAL_FAILURE(frames_program_load(at));
    ASSERT_TRUE(run("break p:$" + gui_hex(at["f.loop"])));
    ASSERT_TRUE(run("go"));
    ASSERT_TRUE(stopped());
    for (const shown_window &w : target_windows) ASSERT_TRUE(run(w.open)) << w.open;
    gui_pump();
    auto find = [](const shown_window &w) { return window_find(w.kind, 0, w.number); };
    auto shows = [&](const shown_window &w) {
        return w.kind == WIN_SOURCE ? canvas_draws(find(w)) : !table_text(find(w)).empty();
    };
    for (const shown_window &w : target_windows) ASSERT_TRUE(shows(w)) << w.open;
    kill_server();
    run("where");
    gui_pump();
    std::vector<std::string> said = session_lines(8);
    ASSERT_NE(std::find(said.begin(), said.end(), "Connection to the Vexlink closed"), said.end());
    for (const shown_window &w : target_windows) EXPECT_FALSE(shows(w)) << w.open << ": " << table_text(find(w));
}

// The loss met while the device runs, by the polls of a typed "go" or by
// a command file's "wait b": the windows that still showed the last stop
// are emptied as the session says the connection closed, and the device is
// not taken for running any more.
TEST_F(GuiLostLink, ALossFoundWhileTheDeviceRunsEmptiesItsWindows)
{
    struct way {
        const char *name;
        const char *file;  // a command file that starts the run, or null: "go" typed
    } const ways[] = {{"typed go", nullptr}, {"wait b in a command file", "go\nwait b\n"}};
    for (const way &w : ways) {
        SCOPED_TRACE(w.name);
        if (server < 0) {
            restart_server();
            ASSERT_TRUE(run("force s"));
        }
        for (const char *line : {"asm p:0 inc a", "asm p:1 jmp 0", "change pc 0", "wregister", "wmemory p 0", "wasm",
                                 "wstack", "wwatch pc"})
            ASSERT_TRUE(run(line)) << line;
        gui_pump();
        const shown_window windows[] = {{"", WIN_REGISTER, 1, ""}, {"", WIN_MEMORY, 1, ""}, {"", WIN_ASM, 0, ""},
                                        {"", WIN_STACK, 0, ""},    {"", WIN_WATCH, 1, ""}};
        for (const shown_window &sw : windows)
            ASSERT_FALSE(table_text(window_find(sw.kind, 0, sw.number)).empty()) << sw.kind;
        if (w.file) {
            write_file("lost.cmd", w.file);
            ASSERT_TRUE(run("lost"));
        } else {
            ASSERT_TRUE(run("go"));
        }
        ASSERT_TRUE(gui_pump_until([] { return device_states[0]->running != 0; }));
        gui_pump(20);
        kill_server();
        ASSERT_TRUE(stopped());
        gui_pump();
        std::vector<std::string> lines = session_lines(3);
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Connection to the Vexlink closed"), lines.end())
            << lines[0] << "|" << lines[1] << "|" << lines[2];
        for (const shown_window &sw : windows)
            EXPECT_EQ(table_text(window_find(sw.kind, 0, sw.number)), "") << sw.kind;
        EXPECT_TRUE(gui_pump_until([] { return !macro_active; }));
        for (const char *line : {"wregister off", "wmemory off", "wasm off", "wstack off", "wwatch off"})
            ASSERT_TRUE(run(line)) << line;
    }
}

// A typed line that the device refuses (it runs; the link is lost) is shown
// in the session before its refusal, as every typed line is, so that the
// refusal says which line it answers.
TEST_F(GuiLostLink, ARefusedTypedLineIsShownBeforeItsRefusal)
{
    ASSERT_TRUE(run("wcommand"));
    for (const char *line : {"asm p:0 inc a", "asm p:1 jmp 0", "change pc 0", "go"}) ASSERT_TRUE(run(line)) << line;
    ASSERT_TRUE(gui_pump_until([] { return device_states[0]->running != 0; }));
    struct {
        const char *why;
        const char *typed, *refusal;
    } cases[] = {
        {"the device runs", "display pc", "Device is not in debug mode"},
        {"the link is lost", "display pc r1", "Link to the Vexlink is down"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.why);
        if (std::string(c.refusal) == "Link to the Vexlink is down") {
            kill_server();
            ASSERT_TRUE(stopped());
            gui_pump();
        }
        gui_type_command(c.typed);
        gui_pump();
        std::vector<std::string> lines = session_lines(2);
        EXPECT_EQ(lines, (std::vector<std::string>{c.typed, c.refusal}));
    }
}

// A program that an earlier session left running on the server goes on
// when the program starts: the session says so and how to stop it, as the
// console does, a command that needs the device stopped is refused, and
// "force b" (the Stop button's line) stops it.
class GuiRunningAtStart : public GuiLostLink {
  protected:
    void SetUp() override
    {
        running_at_start = true;
        GuiLostLink::SetUp();
    }
};

TEST_F(GuiRunningAtStart, TheSessionSaysTheDeviceRunsAndForceBStopsIt)
{
    ASSERT_TRUE(device_states[0]->running);
    EXPECT_EQ(session_lines(1)[0], "Device Dv0 is still running: `force b` stops it");
    run("display pc");
    EXPECT_EQ(session_lines(1)[0], "Device is not in debug mode");
    ASSERT_TRUE(run("force b"));
    EXPECT_TRUE(stopped());
    ASSERT_TRUE(run("display pc"));
    EXPECT_EQ(session_lines(1)[0].rfind("p:$", 0), 0u) << session_lines(1)[0];
}

}  // namespace
