// The session window over the 100-line ring: its scroll bar pages back
// through the ring (and through the location views), and the More notice is
// one object kept with the window.
#include <QImage>
#include <QMdiArea>
#include <QCoreApplication>
#include <QScrollBar>
#include <QWheelEvent>
#include <functional>
#include <set>

#include "base/fe.h"
#include "engine/session/scr_screen.h"
#include "engine/session/sess_devices.h"
#include "engine/session/sess_print.h"
#include "engine/session/view_loc.h"
#include "gui/gui_fe.h"
#include "gui/gui_windows.h"
#include "gui/kit/kit_form.h"
#include "gui/kit/kit_items.h"
#include "gui/win_record.h"
#include "gui_fixture.h"

namespace {

using GuiSession = GuiBoard;

std::string drawn_row(int r)
{
    std::string s(session_draw_text[r], SCREEN_ATTR_WIDTH);
    size_t end = s.find_last_not_of(' ');
    return end == std::string::npos ? "" : s.substr(0, end + 1);
}

QScrollBar *session_bar() { return gui_session_form()->itemAs<QScrollBar>("Session_Scroll"); }

void move_bar(QAbstractSlider::SliderAction action)
{
    session_bar()->triggerAction(action);
    gui_pump();
}

TEST_F(GuiSession, TheScrollBarPagesBackThroughTheRing)
{
    ASSERT_TRUE(run("more off"));
    ASSERT_TRUE(run("wsession"));
    gui_pump();
    for (int i = 0; i < 150; i++) fe_sess_print(("line " + std::to_string(i)).c_str(), 1);
    ASSERT_TRUE(run("radix"));  // a command line refreshes the windows
    std::string newest = session_lines(1)[0];
    int rows = session_rows;
    ASSERT_GT(rows, 2);
    ASSERT_LT(rows, 50);
    EXPECT_EQ(session_bar()->minimum(), rows);
    EXPECT_EQ(session_bar()->maximum(), 100);
    EXPECT_EQ(session_bar()->value(), 100);
    EXPECT_EQ(drawn_row(rows - 1), newest);

    // At the top the first row is the line 100 back: the oldest in the ring.
    std::string oldest = session_lines(100)[0];
    move_bar(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(drawn_row(0), oldest);
    EXPECT_EQ(drawn_row(rows - 1), session_lines(101 - rows)[0]);

    // One line down from there, then back to the newest page.
    move_bar(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(drawn_row(0), session_lines(99)[0]);
    move_bar(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(drawn_row(rows - 1), newest);

    // One page up shows the page just above the newest.
    move_bar(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(drawn_row(rows - 1), session_lines(rows + 1)[0]);

    // A new line brings the newest page back.
    fe_sess_print("after", 1);
    gui_pump();
    EXPECT_EQ(drawn_row(rows - 1), "after");
}

// The mouse wheel over the text moves the bar as the bar's own wheel does;
// the rows follow it, and the wheel back down shows the newest page again.
TEST_F(GuiSession, TheWheelOverTheTextScrollsIt)
{
    ASSERT_TRUE(run("more off"));
    ASSERT_TRUE(run("wsession"));
    gui_pump_until([] { return !gui_session_relayout_pending(); });
    for (int i = 0; i < 150; i++) fe_sess_print(("line " + std::to_string(i)).c_str(), 1);
    ASSERT_TRUE(run("radix"));
    int rows = session_rows;
    std::string newest = session_lines(1)[0];
    auto *text = gui_session_form()->itemAs<kit::Canvas>("Session_Text");
    ASSERT_NE(text, nullptr);
    auto wheel = [&](int notches) {
        QPointF at(text->width() / 2.0, text->height() / 2.0);
        QWheelEvent e(at, text->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(text, &e);
        gui_pump();
    };
    wheel(1);
    int v = session_bar()->value();
    EXPECT_LT(v, 100) << "one notch up moves back";
    EXPECT_EQ(drawn_row(rows - 1), session_lines(1 + 100 - v)[0]);
    wheel(-1);
    EXPECT_EQ(session_bar()->value(), 100);
    EXPECT_EQ(drawn_row(rows - 1), newest);
}

// The drawn rows are copied from the engine's image only when it changed
// since the last copy; after each way it changes (output, the same output
// again, paging back and forth, the location views, a new size, an error)
// every drawn row is the engine's row.
TEST_F(GuiSession, AfterEveryKindOfChangeTheDrawnRowsAreTheEngines)
{
    ASSERT_TRUE(run("more off"));
    ASSERT_TRUE(run("wsession"));
    gui_pump_until([] { return !gui_session_relayout_pending(); });
    for (int i = 0; i < 40; i++) fe_sess_print(("line " + std::to_string(i)).c_str(), 1);
    struct change {
        const char *what;
        std::function<void()> act;
    };
    const change changes[] = {
        {"a command's output", [&] { ASSERT_TRUE(run("evaluate 1")); }},
        {"the same output again", [&] { ASSERT_TRUE(run("evaluate 1")); }},
        {"a line printed between commands", [] { fe_sess_print("printed", 1); }},
        {"paged back", [] { move_bar(QAbstractSlider::SliderPageStepSub); }},
        {"one line down", [] { move_bar(QAbstractSlider::SliderSingleStepAdd); }},
        {"back to the newest page", [] { move_bar(QAbstractSlider::SliderToMaximum); }},
        {"a step", [&] { ASSERT_TRUE(run("step")); }},
        {"the assembly view", [&] { ASSERT_TRUE(run("view a")); }},
        {"its page moved", [] { move_bar(QAbstractSlider::SliderSingleStepAdd); }},
        {"the session view again", [&] { ASSERT_TRUE(run("view r")); }},
        {"a refused line", [&] { run("nosuchcommand"); }},
        {"a shorter window", [] {
             QWidget *w = gui_session_form()->window();
             w->resize(w->width(), w->height() / 2);
             gui_pump_until([] { return !gui_session_relayout_pending(); });
         }},
        {"a step in the shorter window", [&] { ASSERT_TRUE(run("step")); }},
    };
    for (const change &c : changes) {
        c.act();
        gui_pump();
        fe_scr_redraw();
        ASSERT_GT(session_rows, 2) << c.what;
        for (int r = 0; r < session_rows; r++) {
            std::string engine(screen_text[scr_buffer_row(r)], SCREEN_ATTR_WIDTH);
            engine.erase(engine.find_last_not_of(' ') + 1);
            EXPECT_EQ(drawn_row(r), engine) << c.what << ", row " << r;
        }
    }
}

// The sideways bar follows the widest line of the last hundred, whatever
// line by line output did to them: shown while a wide line is in the ring,
// reaching its end; narrowed to the next widest once the widest was written
// over, hidden once every wide line was; gone when the ring is emptied (a
// device made anew).
TEST_F(GuiSession, TheSidewaysBarFollowsTheWidestLineOfTheRing)
{
    ASSERT_TRUE(run("more off"));
    ASSERT_TRUE(run("wsession"));
    ASSERT_TRUE(gui_pump_until([] { return !gui_session_relayout_pending(); }));
    window_record *rec = window_find(WIN_SESSION, -2, -1);
    ASSERT_NE(rec, nullptr);
    auto *sideways = gui_session_form()->itemAs<QScrollBar>("Session_Sideways");
    ASSERT_NE(sideways, nullptr);
    int in_sight = std::max(1, screen_columns - 1);
    ASSERT_LT(in_sight + 60, 200) << "a window too wide for the lines below";
    // Lines as a listing adds them, the session window updated after each.
    auto print = [&](const std::string &line, int times = 1) {
        for (int i = 0; i < times; i++) {
            fe_sess_print(line.c_str(), 1);
            rec->update(rec->dialog, 0);
        }
    };
    const std::string narrow = "narrow", wider(in_sight + 30, 'w'), widest(in_sight + 60, 'W');
    const struct {
        const char *what;
        std::function<void()> act;
        int width;  // the widest line the bar must reach; 0: no bar
    } cases[] = {
        {"a wide line", [&] { print(wider); }, in_sight + 30},
        {"a wider one, highlighted in part", [&] { print("{" + widest.substr(0, 10) + "}" + widest.substr(10)); },
         in_sight + 60},
        {"narrow lines, both still in the ring", [&] { print(narrow, LINE_RING_SIZE - 2); }, in_sight + 60},
        {"the wide one written over", [&] { print(narrow); }, in_sight + 60},
        {"the widest written over", [&] { print(narrow); }, 0},
        {"a wide one with trailing blanks", [&] { print(wider + std::string(40, ' ')); }, in_sight + 30},
        {"the ring emptied", [&] {
             scr_ring_clear();
             rec->update(rec->dialog, 0);
         }, 0},
        {"a wide one, then as many lines as the ring holds", [&] {
             print(widest);
             print(narrow, LINE_RING_SIZE);
         }, 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        gui_pump();
        EXPECT_EQ(sideways->isVisibleTo(gui_session_form()->widget()), c.width > 0);
        if (c.width) {
            EXPECT_EQ(sideways->maximum(), c.width - in_sight);
        }
    }
}

// The rightmost inked pixel column of row r of the drawn canvas, -1 when
// the row is blank.
int ink_right(const QImage &img, int r, int lh)
{
    QRgb paper = img.pixel(img.width() - 1, r * lh);
    for (int x = img.width() - 1; x >= 0; x--)
        for (int y = r * lh; y < (r + 1) * lh && y < img.height(); y++)
            if (img.pixel(x, y) != paper) return x;
    return -1;
}

// A highlighted run and the plain text after it stand where the same
// columns of an all-plain row do: the runs are drawn at their columns, and
// a column is as wide as the font's glyphs advance.
TEST_F(GuiSession, TextAfterAHighlightStandsInItsColumn)
{
    ASSERT_TRUE(run("more off"));
    ASSERT_TRUE(run("wsession"));
    gui_pump_until([] { return !gui_session_relayout_pending(); });
    kit::Canvas *canvas = gui_session_form()->itemAs<kit::Canvas>("Session_Text");
    ASSERT_NE(canvas, nullptr);
    const std::string cells(40, 'M');
    struct row {
        const char *what, *text;
    } rows[] = {
        {"all plain", "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMX"},
        {"highlighted first", "{MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM}X"},
        {"highlights between", "MMMMMMMMMM{MMMMMMMMMM}MMMMMMMMMM{MMMMMMMMMM}X"},
    };
    for (const row &r : rows) fe_sess_print(r.text, 1);
    ASSERT_GE(session_rows, 3);
    ASSERT_GE(screen_columns, 41);
    gui_pump();
    fe_scr_redraw();
    QImage img = canvas->grab().toImage();
    int lh = kit::lineHeight(canvas->font());
    int plain = ink_right(img, session_rows - 3, lh);
    ASSERT_GT(plain, 0);
    for (int i = 1; i < 3; i++)
        EXPECT_NEAR(ink_right(img, session_rows - 3 + i, lh), plain, 1) << rows[i].what;
}

TEST_F(GuiSession, InTheAssemblyViewTheScrollBarMovesThePage)
{
    ASSERT_TRUE(run("more off"));
    ASSERT_TRUE(run("wsession"));
    gui_pump_until([] { return !gui_session_relayout_pending(); });
    ASSERT_TRUE(run("view a"));
    ASSERT_EQ(device_states[0]->view_mode, VIEW_ASSEMBLY);
    uint32_t first = view_state_of().first;
    EXPECT_EQ(session_bar()->value(), int(first));
    EXPECT_GT(session_bar()->maximum(), int(first));
    move_bar(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(view_state_of().first, first + 1);
    EXPECT_EQ(session_bar()->value(), int(first + 1));
    ASSERT_TRUE(run("view r"));
    EXPECT_EQ(session_bar()->maximum(), 100);
}

TEST_F(GuiSession, TheMoreNoticeIsMadeOnceAndGoesWithTheSessionWindow)
{
    ASSERT_TRUE(run("wsession"));
    ASSERT_TRUE(run("more"));
    notice_answer = "Ok";
    auto page = [] {
        more_count = 0;
        for (int i = 0; i < prompt_row; i++) fe_sess_print("line", 1);
    };
    EXPECT_EQ(gui_session_more_notice(), nullptr);
    page();
    QPointer<kit::KeptNotice> first = gui_session_more_notice();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->runs(), 1);
    EXPECT_EQ(first->spec().text, "More: Press OK to continue");
    page();
    EXPECT_EQ(gui_session_more_notice(), first.data());
    EXPECT_EQ(first->runs(), 2);

    ASSERT_TRUE(run("wsession off"));
    gui_pump();
    EXPECT_FALSE(first);
    EXPECT_EQ(gui_session_more_notice(), nullptr);

    ASSERT_TRUE(run("wsession"));
    page();
    ASSERT_NE(gui_session_more_notice(), nullptr);
    EXPECT_EQ(gui_session_more_notice()->runs(), 1);
    EXPECT_EQ(user_break_request.load(), 0);
}

// However the main window is sized, the session's newest line (where the
// program stopped) is drawn whole at the bottom: no row is cut by the edge.
TEST_F(GuiSession, AfterAnyResizeOfTheMainWindowTheNewestLineIsWhole)
{
    start_program();
    ASSERT_TRUE(run("more off"));
    kit::Form *main = gui_main_form();
    ASSERT_NE(main, nullptr);
    kit::Canvas *canvas = gui_session_form()->itemAs<kit::Canvas>("Session_Text");
    ASSERT_NE(canvas, nullptr);
    int lh = kit::lineHeight(canvas->font());
    std::set<int> remainders;  // of the canvas heights met, in lines
    auto check = [&](const char *when) {
        SCOPED_TRACE(when);
        ASSERT_TRUE(gui_pump_until([] { return !gui_session_relayout_pending(); }));
        fe_sess_print("stopped here", 1);
        gui_pump();
        int rows = session_rows;
        EXPECT_LE(rows * lh, canvas->height()) << rows << " rows of " << lh << " in " << canvas->height();
        remainders.insert(canvas->height() % lh);
        EXPECT_EQ(drawn_row(rows - 1), "stopped here");
    };
    check("as it opens");
    // Tiled, the session window follows every size of the main window; the
    // heights step through a whole line, so every remainder is met.
    QMdiArea *desk = kit::Form::desk();
    ASSERT_NE(desk, nullptr);
    desk->tileSubWindows();
    for (int extra = 0; extra <= lh; extra += 3) {
        main->widget()->resize(900, 600 + extra);
        std::string when = "main window 900x" + std::to_string(600 + extra);
        check(when.c_str());
    }
    main->widget()->showMaximized();
    check("maximised");
    // The sizes met left the canvas with more than half a line over.
    EXPECT_GE(*remainders.rbegin(), (lh + 1) / 2);
}

}  // namespace
