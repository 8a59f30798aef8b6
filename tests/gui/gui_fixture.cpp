/*
 * Test harness for the GUI tests. Free helpers drive the Qt event loop, check a window's placement
 * against one fixed test screen, format hex and name screenshot files. GuiBoard gives each test a
 * fresh temporary directory, store, engine and board, which is either simulated or reached over a
 * link, and tears them down in reverse order. Programs are built from generated object files, then
 * loaded and stopped through command lines passed to gui_check_and_run, and session output is read
 * back from the line ring. main points an offscreen Qt platform at a one-screen configuration file
 * before starting the application and running the tests.
 */
#include "engine/session/engine_install.h"
#include "gui_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "base/reset.h"
#include "engine/session/scr_screen.h"
#include "fixtures/cld_gen.h"
#include "gui/gui_fe.h"
#include "gui/gui_run.h"
#include "gui/gui_start.h"
#include "gui/gui_windows.h"
#include "gui/kit/kit_app.h"
#include "gui/kit/kit_form.h"
#include "gui/kit/kit_store.h"
#include "gui/win_record.h"
#include "link/link.h"
#include "link/link_start.h"
#include "platform/clock.h"
#include "support/test_board.h"
#include "target/device.h"

void gui_pump(int rounds)
{
    for (int i = 0; i < rounds; i++) {
        // processEvents does not deliver DeferredDelete events, so they are sent explicitly; this
        // makes widgets queued with deleteLater actually go away in each round.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

bool gui_pump_until(const std::function<bool()> &cond, int ms)
{
    QElapsedTimer t;
    t.start();
    // The condition is tested before any pumping, so one that already holds returns true at once;
    // the timeout is only checked between rounds.
    while (!cond()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

QSize gui_screen_size()
{
    int width = 0, height = 0;
    const char *asked = std::getenv("KMR_TEST_SCREEN");
    // For example, KMR_TEST_SCREEN=1280x800 gives 1280x800, while "1280" or "0x800" falls back to
    // the built-in size.
    if (asked && std::sscanf(asked, "%dx%d", &width, &height) == 2 && width > 0 && height > 0)
        return QSize(width, height);
    return QSize(GUI_SCREEN_WIDTH, GUI_SCREEN_HEIGHT);
}

::testing::AssertionResult gui_on_screen(QWidget *w)
{
    if (!w || !w->isVisible()) return ::testing::AssertionFailure() << "not shown";
    QScreen *screen = w->screen();
    // The screen must match the test size exactly, origin included, so a window on any other
    // screen fails here rather than being measured against the wrong area.
    if (!screen || screen->geometry() != QRect(QPoint(0, 0), gui_screen_size()))
        return ::testing::AssertionFailure() << "not on the tests' screen";
    QRect area = screen->availableGeometry(), frame = w->frameGeometry(), client = w->geometry();
    // The frame may be no larger than the client area, so the client rectangle is also stretched
    // up by GUI_TITLE_ROOM to stand for a title bar; a client at y 30 with 25 of room gives a
    // titled top of 5.
    QRect titled = frame.united(client.adjusted(0, -GUI_TITLE_ROOM, 0, 0));
    auto show = [](const QRect &r) {
        return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
               std::to_string(r.height());
    };
    if (!area.contains(titled))
        return ::testing::AssertionFailure() << "frame with title " << show(titled) << " outside " << show(area);
    QSize need = w->minimumSizeHint();
    // A client area smaller than its minimum size hint means the layout is being squeezed.
    if (client.width() < need.width() || client.height() < need.height())
        return ::testing::AssertionFailure() << show(client) << " below its layout's minimum " << need.width() << "x"
                                             << need.height();
    return ::testing::AssertionSuccess();
}

std::string gui_hex(uint32_t v, int digits)
{
    char b[16];
    // The value is zero-padded to the given width, so gui_hex(0x1f, 4) gives "001f"; longer values
    // are not cut.
    std::snprintf(b, sizeof b, "%0*x", digits, (unsigned)v);
    return b;
}

std::string gui_shot_path(const std::string &name)
{
    const char *b = std::getenv("KMR_BUILD_DIR");
    // Without KMR_BUILD_DIR, the parent of the executable's directory is used.
    std::string build = b ? b : (QCoreApplication::applicationDirPath() + "/..").toStdString();
    std::string dir = build + "/screenshots";
    std::system(("mkdir -p '" + dir + "'").c_str());
    return dir + "/" + name + ".png";
}

void GuiBoard::SetUp()
{
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array.
    char tmpl[] = "/tmp/kmrgui_testXXXXXX";
    dir_ = mkdtemp(tmpl);
    old_dir_ = QDir::currentPath().toStdString();
    QDir::setCurrent(QString::fromStdString(dir_));
    // KMR_STORE is set before reopen so the store uses a file inside this test's own directory.
    setenv("KMR_STORE", (dir_ + "/store.json").c_str(), 1);
    kit::Store::reopen();
    kit::App::setTimeScale(0.001);
    engine_reset();
    gui_run_reset();
    gui_notices_shown.clear();
    gui_install_front_end();
    // An empty board_link selects the simulated board built from board_dsps and board_devices.
    if (board_link.empty()) test_board_start(board_dsps, board_devices);
    else link_board_start();
    // An ASSERT failing inside link_board_start returns only from that function, so SetUp checks
    // here and stops.
    if (HasFatalFailure()) return;
    gui_window_commands_install();
    // Every notice text is recorded, and it is answered with notice_answer as it stands when the
    // notice appears.
    kit::test::setNoticeResponder([this](const kit::NoticeSpec &s) {
        notices.push_back(s.text);
        return notice_answer;
    });
}

void GuiBoard::TearDown()
{
    // Windows and forms are deleted and their deferred deletions pumped before the run state,
    // board and engine beneath them are stopped.
    gui_close_device_windows(-2);
    for (auto &f : kit::Form::all()) delete f.data();
    gui_pump();
    kit::test::setNoticeResponder(nullptr);
    kit::test::setModalResponder(nullptr);
    kit::test::setFontResponder(nullptr);
    gui_run_reset();
    for (auto &f : window_font_table) f.reset();
    if (!board_link.empty()) link_close();
    test_board_stop();
    engine_reset();
    QDir::setCurrent(QString::fromStdString(old_dir_));
    std::system(("rm -rf '" + dir_ + "'").c_str());
}

void GuiBoard::link_board_start()
{
    clock_use_virtual(20, 1000);
    ASSERT_EQ(link_start(board_link.c_str()), 1);
    scr_ring_open();
    // As the program finds its device at start.
    gui_start_device();
    ASSERT_NE(dev_record(0), nullptr);
}

void GuiBoard::start_program(const std::string &file)
{
    if (with_splash) gui_start_splash();
    gui_start_chain(file);
    // Stage 3 is taken as a finished start; the wait lasts up to 5 s.
    ASSERT_TRUE(gui_pump_until([] { return gui_start_stage == 3; }, 5000));
    gui_pump();
}

void GuiBoard::restart_program(const std::string &file)
{
    // Repeats TearDown's shutdown and SetUp's start but keeps the temporary directory, working
    // directory and notice responder, so files already written are still there.
    gui_close_device_windows(-2);
    for (auto &f : kit::Form::all()) delete f.data();
    gui_pump();
    gui_run_reset();
    for (auto &f : window_font_table) f.reset();
    if (!board_link.empty()) link_close();
    test_board_stop();
    engine_reset();
    kit::Store::reopen();
    gui_install_front_end();
    if (board_link.empty()) test_board_start(board_dsps, board_devices);
    else link_board_start();
    // A fatal failure during board start ends the restart before the program is started.
    ASSERT_FALSE(HasFatalFailure());
    gui_window_commands_install();
    notices.clear();
    start_program(file);
}

void GuiBoard::write_file(const std::string &name, const std::string &text)
{
    FILE *f = fopen((dir_ + "/" + name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

void GuiBoard::frames_program_make(cdb_frames::layout &at, std::string &cld, bool sources, const std::string &util_c)
{
    cld = fixture::make_cld(dir_, "prog", cdb_frames::description({}, &at));
    // make_cld returns an empty path when it cannot write the file.
    ASSERT_FALSE(cld.empty()) << "the object-file writer did not run";
    if (!sources) return;
    write_file("main.c", cdb_frames::main_c_source());
    write_file("util.c", util_c);
}

void GuiBoard::frames_program_load(cdb_frames::layout &at, const std::string &stop, bool sources)
{
    std::string cld;
    ASSERT_NO_FATAL_FAILURE(frames_program_make(at, cld, sources));
    ASSERT_TRUE(run("load " + cld));
    if (!stop.empty()) frames_program_stop(at, stop);
}

void GuiBoard::frames_program_stop(const cdb_frames::layout &at, const std::string &label)
{
    // Breaks at the label's address from the layout, runs, waits until device 0 stops, then issues
    // "break off".
    ASSERT_TRUE(run("break p:$" + gui_hex(at[label])));
    ASSERT_TRUE(run("go"));
    ASSERT_TRUE(gui_pump_until([] { return !device_states[0]->running; }));
    ASSERT_TRUE(run("break off"));
}

// True only when gui_check_and_run returns 1.
bool GuiBoard::run(const std::string &line) { return gui_check_and_run(line.c_str(), true) == 1; }

std::vector<std::string> GuiBoard::session_lines(int n)
{
    std::vector<std::string> out;
    if (!session_line_ring) return out;
    for (int i = n - 1; i >= 0; i--) {
        // Returns the last n lines, oldest first. Adding LINE_RING_SIZE keeps the index
        // non-negative: with size 64, newest 1 and i 3, the index is (1-3+64)%64 = 62.
        const char *l = session_line_ring->lines[(session_line_ring->newest - i + LINE_RING_SIZE) % LINE_RING_SIZE];
        std::string s;
        for (const char *p = l; *p; p++)
            if (*p != ATTR_HIGHLIGHT && *p != ATTR_NORMAL) s += *p;
        out.push_back(s);
    }
    return out;
}

namespace {

// The offscreen platform takes its screens from a configuration file: one
// screen (the laptop's, unless asked for another), which every window and
// dialog must fit.
std::string write_screen_config()
{
    char path[] = "/tmp/kmrgui_screenXXXXXX";
    int fd = mkstemp(path);
    // An empty result makes main fall back to plain offscreen.
    if (fd < 0) return "";
    char text[256];
    int n = std::snprintf(text, sizeof text,
                          "{\"screens\": [{\"name\": \"laptop\", \"x\": 0, \"y\": 0, \"width\": %d, "
                          "\"height\": %d, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}\n",
                          gui_screen_size().width(), gui_screen_size().height());
    bool ok = write(fd, text, size_t(n)) == n;
    close(fd);
    return ok ? path : "";
}

}  // namespace

int main(int argc, char **argv)
{
    // A plain "offscreen" (as people set it for headless Qt programs) gets
    // the tests' screen too; another platform is taken as asked for.
    std::string config;
    const char *asked = std::getenv("QT_QPA_PLATFORM");
    // Only an unset value or exactly "offscreen" is replaced; "offscreen:..." with options is left
    // as given.
    if (!asked || std::string(asked) == "offscreen") {
        config = write_screen_config();
        std::string platform = config.empty() ? "offscreen" : "offscreen:configfile=" + config;
        setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    }
    kmr_install();
    ::testing::InitGoogleTest(&argc, argv);
    kit::App::start(argc, argv);
    // The screen file is deleted only after kit::App::start, so it exists while the application
    // starts up.
    if (!config.empty()) unlink(config.c_str());
    return RUN_ALL_TESTS();
}

// The font configuration library keeps a cache for the life of the process;
// the leak checker is told so here, so the tests need no environment.
extern "C" const char *__lsan_default_suppressions() { return "leak:libfontconfig\n"; }
