// Windows refreshed at every stop of a long command file: the frames in
// between are coalesced, but what each window holds (and finally paints) is
// what the engine holds after the last step, line for line and cell for cell.
#include <QElapsedTimer>
#include <QPainter>
#include <QScrollBar>
#include <functional>
#include <map>

#include "engine/session/macro_file.h"
#include "engine/session/input_line.h"
#include "engine/session/scr_screen.h"
#include "engine/session/sess_devices.h"
#include "engine/session/sess_print.h"
#include "gui/gui_fe.h"
#include "gui/gui_run.h"
#include "gui/gui_windows.h"
#include "gui/kit/kit_app.h"
#include "gui/kit/kit_cell.h"
#include "gui/kit/kit_form.h"
#include "gui/kit/kit_items.h"
#include "gui/kit/kit_paint.h"
#include "gui/win_hooks.h"
#include "gui/win_record.h"
#include "gui_fixture.h"
#include "target/devtype.h"
#include "target/mem_access.h"

namespace {

class GuiRefresh : public GuiBoard {
  protected:
    // A straight run of "move (r0)+" at p:$40, long enough for steps steps,
    // the pc at its start and r0 at 0: r0 counts the steps taken.
    void straight_moves(int steps)
    {
        ASSERT_TRUE(run("more off"));
        ASSERT_TRUE(run("asm p:$40 move (r0)+"));
        uint32_t word[2] = {};
        ASSERT_TRUE(mem_read(0, RC_P, 0x40, word));
        ASSERT_TRUE(mem_fill(0, RC_P, 0x41, steps + 10, word));
        ASSERT_TRUE(run("change pc $40"));
        ASSERT_TRUE(run("change r0 $0"));
    }
};

std::string trimmed(const char *row, int width)
{
    std::string s(row, size_t(width));
    size_t end = s.find_last_not_of(' ');
    return end == std::string::npos ? "" : s.substr(0, end + 1);
}

std::string drawn_row(int r) { return trimmed(session_draw_text[r], SCREEN_ATTR_WIDTH); }

std::string cell_right_of(kit::CellTable *t, const char *name)
{
    for (int r = 0; r < t->rowCount(); r++)
        for (int c = 0; c + 1 < t->columnCount(); c += 2)
            if (t->cell(r, c) == name) return t->cell(r, c + 1).toLower().toStdString();
    return "(no " + std::string(name) + ")";
}

std::string hex6(unsigned v)
{
    char b[16];
    std::snprintf(b, sizeof b, "$%06x", v);
    return b;
}

struct paint_interval {
    double keep = kit::paintInterval();
    ~paint_interval() { kit::pacePaints(keep); }
};

TEST_F(GuiRefresh, AfterALongCommandFileEveryWindowShowsTheLastStop)
{
    enum { STEPS = 150, CHANGE_AT = 100 };
    paint_interval restore;
    // Frames far apart, so the file's stops are certainly coalesced.
    kit::pacePaints(0.2);

    ASSERT_NO_FATAL_FAILURE(straight_moves(STEPS));
    ASSERT_TRUE(run("wsession"));
    ASSERT_TRUE(run("wcommand"));
    ASSERT_TRUE(run("wregister"));
    gui_pump_until([] { return !gui_session_relayout_pending(); });
    gui_pump();

    kit::Form *session = gui_session_form();
    ASSERT_NE(session, nullptr);
    auto *canvas = session->itemAs<kit::Canvas>("Session_Text");
    ASSERT_NE(canvas, nullptr);
    int paints = 0;
    std::string painted_bottom;
    auto paint = canvas->onPaint;
    canvas->onPaint = [&, paint](QPainter &p) {
        paint(p);
        paints++;
        painted_bottom = drawn_row(session_rows - 1);
    };

    // dor0 is a memory-mapped register written here as memory, so it is
    // never marked changed: only re-reading it shows the new value.
    std::string file;
    for (int i = 0; i < STEPS; i++) {
        if (i == CHANGE_AT) file += "change x:$fffff3 $1234\n";
        file += "step\n";
    }
    write_file("steps.cmd", file);
    ASSERT_TRUE(run("steps"));
    ASSERT_TRUE(gui_pump_until([] { return !macro_active && !device_states[0]->running; }, 60000));
    gui_pump();

    // The register window: the count, the pc and the re-read mapped word.
    window_record *reg = window_find(WIN_REGISTER, 0, 1);
    ASSERT_NE(reg, nullptr);
    auto *cells = qobject_cast<kit::CellTable *>(reg->main_item);
    ASSERT_NE(cells, nullptr);
    EXPECT_EQ(cell_right_of(cells, "r0"), hex6(STEPS));
    EXPECT_EQ(cell_right_of(cells, "pc"), hex6(0x40 + STEPS));
    EXPECT_EQ(cell_right_of(cells, "dor0"), "$001234");

    // The session: every visible row is the engine's row, and the bottom
    // one the newest line of the ring (as far as the window is wide).
    int rows = session_rows;
    ASSERT_GT(rows, 2);
    for (int r = 0; r < rows; r++)
        EXPECT_EQ(drawn_row(r), trimmed(screen_text[scr_buffer_row(r)], SCREEN_ATTR_WIDTH)) << "row " << r;
    std::vector<std::string> newest = session_lines(rows);
    for (int r = 0; r < rows; r++) {
        std::string want = newest[size_t(r)].substr(0, size_t(screen_columns));
        want = trimmed(want.c_str(), int(want.size()));
        EXPECT_EQ(drawn_row(r), want) << "row " << r;
    }

    // The command window: its history ends with the file's last line, and
    // the help line shows what the prompt shows after a command.
    kit::Form *command = gui_command_form();
    ASSERT_NE(command, nullptr);
    auto *history = command->itemAs<kit::CellTable>("Command_History");
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->cell(HISTORY_SIZE - 1, 0), "step");
    std::string help;
    for (auto &[run_text, red] : gui_brace_runs(gui_help_text)) help += run_text;
    EXPECT_EQ(kit::styledText(command->item("Help_Line")), help);

    // Painting: far fewer frames than stops, and the last one shows the
    // last stop.
    ASSERT_TRUE(gui_pump_until([&] { return painted_bottom == drawn_row(rows - 1); }, 3000))
        << "painted: " << painted_bottom << " / drawn: " << drawn_row(rows - 1);
    EXPECT_LT(paints, STEPS / 3);
}

TEST_F(GuiRefresh, MappedRegisterCellsFollowEveryWriteAndKeepTheirLook)
{
    ASSERT_TRUE(run("wregister"));
    window_record *reg = window_find(WIN_REGISTER, 0, 1);
    ASSERT_NE(reg, nullptr);
    auto *cells = qobject_cast<kit::CellTable *>(reg->main_item);
    ASSERT_NE(cells, nullptr);
    struct write {
        const char *line;
        const char *name, *shown;
    };
    // Each line writes a mapped register (as a register or as memory); the
    // next refresh shows it.  The same value twice stays right too.
    const write writes[] = {
        {"change x:$fffff3 $12", "dor0", "$000012"},
        {"change x:$fffff3 $12", "dor0", "$000012"},
        {"change dor0 $345", "dor0", "$000345"},
        {"change x:$ffffda $7", "ddr5", "$000007"},
        {"change x:$ffffda $0", "ddr5", "$000000"},
        {"change x:$fffff0 $abcdef", "dor3", "$abcdef"},
    };
    for (const write &w : writes) {
        ASSERT_TRUE(run(w.line)) << w.line;
        gui_pump();
        EXPECT_EQ(cell_right_of(cells, w.name), w.shown) << w.line;
    }
    // A mapped register shown in another radix is written again even though
    // its word did not change.
    std::string before = cell_right_of(cells, "dor3");
    ASSERT_TRUE(run("radix d dor3"));
    gui_pump();
    EXPECT_NE(cell_right_of(cells, "dor3"), before);
}

// A command file's next line runs in the pass that serviced the stop of the
// line before, and a pass takes lines for a few milliseconds, yet the event
// loop is never held for long: a timer due at once comes in between all
// through the file (so do clicks, keys, the Stop button and paints), every
// line runs once, and no line meets the device still running.
TEST_F(GuiRefresh, ALongCommandFileLeavesTheEventLoopItsTurns)
{
    enum { STEPS = 1000 };
    ASSERT_NO_FATAL_FAILURE(straight_moves(STEPS));
    ASSERT_TRUE(run("wregister"));
    gui_pump();
    std::string file;
    for (int i = 0; i < STEPS; i++) file += "step\n";
    write_file("turns.cmd", file);
    // The longest time between two calls of the ticker is the longest the
    // loop was held.
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    int turns = 0;
    kit::Timer ticker([&](kit::Timer &t) {
        qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
        turns++;
        if (macro_active) t.post(0);
    });
    ASSERT_TRUE(run("turns"));
    clock.start();
    ticker.post(0);
    ASSERT_TRUE(gui_pump_until([] { return !macro_active && !device_states[0]->running; }, 120000));
    qint64 took = clock.elapsed();
    // Held for the whole file, the loop would have turned once in all.
    EXPECT_LT(longest, std::max<qint64>(100, took / 4)) << turns << " turns in " << took << " ms";
    window_record *reg = window_find(WIN_REGISTER, 0, 1);
    ASSERT_NE(reg, nullptr);
    auto *cells = qobject_cast<kit::CellTable *>(reg->main_item);
    ASSERT_NE(cells, nullptr);
    EXPECT_EQ(cell_right_of(cells, "r0"), hex6(STEPS));
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(std::string(gui_error_text), "");
}

// The history list after each of a run of lines: its rows hold the history,
// newest at the bottom, blank above the oldest, and the newest row is in
// view.  The list is not rewritten when the history stays the same, so each
// way the history or the list can change is taken between stops.
TEST_F(GuiRefresh, TheHistoryListFollowsTheHistoryFromStopToStop)
{
    ASSERT_TRUE(run("more off"));
    ASSERT_TRUE(run("wcommand"));
    ASSERT_TRUE(run("wregister"));
    gui_pump();
    auto list = [] { return gui_command_form()->itemAs<kit::CellTable>("Command_History"); };
    auto shows_history = [&](const std::string &after) {
        kit::CellTable *h = list();
        ASSERT_NE(h, nullptr) << after;
        int rows = h->rowCount();
        ASSERT_GE(rows, int(HISTORY_SIZE)) << after;
        for (int r = 0; r < rows; r++) {
            int i = rows - 1 - r;
            EXPECT_EQ(h->cell(r, 0).toStdString(), i < HISTORY_SIZE ? command_history[i] : "")
                << after << ", row " << r;
        }
        QScrollBar *bar = h->verticalScrollBar();
        EXPECT_EQ(bar->value(), bar->maximum()) << after;
    };
    struct step {
        const char *what;
        std::function<void()> act;
    };
    const step steps[] = {
        {"the same line again", [&] { ASSERT_TRUE(run("step")); ASSERT_TRUE(run("step")); }},
        {"a new line", [&] { ASSERT_TRUE(run("evaluate 1")); ASSERT_TRUE(run("step")); }},
        {"a command file's lines", [&] {
             write_file("few.cmd", "step\nevaluate 2\nstep\nstep\n");
             ASSERT_TRUE(run("few"));
             ASSERT_TRUE(gui_pump_until([] { return !macro_active && !device_states[0]->running; }, 20000));
         }},
        {"the history written behind the list's back", [&] {
             std::snprintf(command_history[3], HISTORY_LINE, "%s", "written here");
             ASSERT_TRUE(run("step"));
         }},
        {"a window too short for the rows, scrolled to its top", [&] {
             QWidget *w = gui_command_form()->window();
             w->resize(w->width(), w->height() / 3);
             gui_pump();
             ASSERT_GT(list()->verticalScrollBar()->maximum(), 0);
             list()->verticalScrollBar()->setValue(0);
             ASSERT_TRUE(run("step"));
         }},
        {"a taller window", [&] {
             QWidget *w = gui_command_form()->window();
             w->resize(w->width(), w->height() * 4);
             gui_pump();
             ASSERT_TRUE(run("step"));
         }},
        {"the window closed and opened again", [&] {
             gui_command_form()->window()->close();
             gui_pump();
             ASSERT_TRUE(run("wcommand"));
             ASSERT_TRUE(run("step"));
         }},
    };
    for (const step &s : steps) {
        s.act();
        gui_pump();
        shows_history(s.what);
    }
}

// A window's update may close another window, and the event loop a report
// turns may delete it then and there; it may also run a line that opens a
// window and refreshes them all again.  The refresh goes on over the
// windows that still stand, never touching the one gone: here watch window
// 1's update closes window 2 (deleted at once) and opens window 4.
struct refresh_hooks {
    static inline void (*watch_update)(kit::Form *, int) = nullptr;
    static inline std::map<kit::Form *, int> updates;
    static inline window_record *doomed = nullptr;
    static inline bool fired = false;
    static void counted(kit::Form *form, int full)
    {
        updates[form]++;
        watch_update(form, full);
    }
    static void closing_others(kit::Form *form, int full)
    {
        counted(form, full);
        if (fired) return;
        fired = true;
        kit::Form *gone = doomed->dialog;
        win_close(doomed);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        updates.erase(gone);
        gui_check_and_run("wwatch win4 r3", true);
    }
};

TEST_F(GuiRefresh, AWindowClosedOrOpenedDuringTheRefreshIsNotTouchedOnceGone)
{
    ASSERT_TRUE(run("change r2 $22"));
    ASSERT_TRUE(run("change r3 $33"));
    for (const char *line : {"wwatch win1 r1", "wwatch win2 r1", "wwatch win3 r2", "wregister"})
        ASSERT_TRUE(run(line)) << line;
    window_record *w1 = window_find(WIN_WATCH, 0, 1), *w2 = window_find(WIN_WATCH, 0, 2),
                  *w3 = window_find(WIN_WATCH, 0, 3);
    ASSERT_TRUE(w1 && w2 && w3);
    QPointer<kit::Form> gone(w2->dialog);
    refresh_hooks::watch_update = w1->update;
    refresh_hooks::updates.clear();
    refresh_hooks::doomed = w2;
    refresh_hooks::fired = false;
    w1->update = refresh_hooks::closing_others;
    w2->update = w3->update = refresh_hooks::counted;
    gui_update_windows(0, 0);
    EXPECT_TRUE(refresh_hooks::fired);
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(window_find(WIN_WATCH, 0, 2), nullptr);
    // Window 3 came after the closed one: refreshed by the line's refresh
    // and again by the one that was under way.
    EXPECT_EQ(refresh_hooks::updates[w3->dialog], 2);
    window_record *w4 = window_find(WIN_WATCH, 0, 4);
    ASSERT_NE(w4, nullptr);
    auto *t4 = qobject_cast<kit::CellTable *>(w4->main_item);
    ASSERT_NE(t4, nullptr);
    EXPECT_EQ(t4->cell(0, 3), "$000033");
    auto *t3 = qobject_cast<kit::CellTable *>(w3->main_item);
    EXPECT_EQ(t3->cell(0, 3), "$000022");
    EXPECT_TRUE(notices.empty());
}

}  // namespace
