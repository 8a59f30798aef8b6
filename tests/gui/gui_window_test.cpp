// The windowed program on the simulated board: window commands, the session
// and command windows, menus following the running state, fonts per window
// kind, error notices, the start-up chain, and screenshots for review.
#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QTextDocument>
#include <QTextEdit>
#include <QTest>
#include <QToolBar>
#include <cstring>

#include "engine/cmdline/cmd_dispatch.h"
#include "engine/cmdline/cmd_table.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "base/fe.h"
#include "engine/session/input_line.h"
#include "engine/session/macro_file.h"
#include "engine/session/scr_screen.h"
#include "engine/session/sess_devices.h"
#include "engine/session/sess_print.h"
#include "target/device.h"
#include "gui/gui_fe.h"
#include "gui/gui_run.h"
#include "gui/gui_start.h"
#include "gui/gui_windows.h"
#include "gui/kit/kit_app.h"
#include "gui/kit/kit_cell.h"
#include "gui/kit/kit_items.h"
#include "gui/kit/kit_store.h"
#include "gui/win_record.h"
#include "fixtures/cdb_frames_fixture.h"
#include "fixtures/cld_gen.h"
#include "gui_fixture.h"
#include "instr/errmsg.h"

namespace {

// Walks every record from window_snapshot() and counts those whose kind matches, so a count of 0
// after closing shows the record itself is gone, not just hidden.
int count_windows(int kind)
{
    int n = 0;
    for (auto &[rec, form] : window_snapshot())
        if (rec->kind == kind) n++;
    return n;
}

using GuiWindows = GuiBoard;

TEST_F(GuiWindows, TheWindowCommandsAreInTheTableAfterTheEngines)
{
    // Pins the whole table size, so adding or removing any command, console or window, changes
    // this number.
    EXPECT_EQ(command_count, 59);
    for (const char *name : {"wasm", "wbreakpoint", "wcalls", "wcommand", "winput", "wlist", "wmemory", "woutput",
                             "wregister", "wsession", "wsource", "wstack", "wwatch"}) {
        // Every window command must sit at or after CONSOLE_COMMAND_COUNT, that is after the
        // engine's own commands, and be accepted while a device runs.
        int i = cmd_table_find(name);
        ASSERT_GE(i, CONSOLE_COMMAND_COUNT) << name;
        EXPECT_TRUE(command_table[i]->allowed_while_running) << name;
    }
    // Abbreviations: "wa" is the assembly window here, not wait.
    struct {
        const char *typed, *command;
    } abbrevs[] = {{"wa", "wasm"}, {"wc", "wcalls"}, {"wco", "wcommand"},
                   {"ws", "wsource"}, {"wse", "wsession"}, {"wst", "wstack"}, {"wbreak", "wbreakpoint"}};
    for (auto &a : abbrevs) {
        char line[LINE_BUFFER];
        // Each abbreviation is parsed with " off" after it, so it resolves through that command's
        // off form; after the parse command_line.values[1].lo holds the table index of the command
        // it chose.
        std::snprintf(line, sizeof line, "%s off", a.typed);
        cmd_parse_line(line, 1);
        ASSERT_NE(command_line.line, nullptr) << a.typed;
        EXPECT_STREQ(command_table[command_line.values[1].lo]->name, a.command) << a.typed;
    }
}

TEST_F(GuiWindows, MatchersAcceptTheirFormsAndRefuseTheRest)
{
    struct {
        const char *line;
        int variant;  // 0 open, 1 off, -1 refused
    } cases[] = {
        {"wasm", 0}, {"wasm off", 1}, {"wasm OFF", 1}, {"wasm on", -1}, {"wasm off x", -1},
        {"wco", 0}, {"wcommand off", 1}, {"wse", 0}, {"wsession off", 1}, {"wst off", 1},
        {"wlist", 0}, {"wlist lfile.lst", 0}, {"wlist win2 lfile.lst", 0}, {"wlist win2 off", 1},
        {"wlist off", 1}, {"wlist a b", -1},
        {"wregister", 0}, {"wregister win3", 0}, {"wregister win3 off", 1}, {"wregister off", 1},
        {"wregister nosuchgroup", -1},
        {"wmemory p", 0}, {"wmemory win3 x", 0}, {"wmemory x 0", 0}, {"wmemory off", 1},
        {"wmemory win3 off", 1}, {"wmemory", -1}, {"wmemory nospace", -1},
        {"wwatch r0", 0}, {"wwatch win2 r0", 0}, {"wwatch off", 1}, {"wwatch #2 off", 1},
        {"wwatch win4 #2 off", 1}, {"wwatch #2", -1}, {"wwatch", 0}, {"wwatch x:$100", 0},
        {"wwatch r2+3", 0}, {"wwatch h r0", 0}, {"wwatch b", 0}, {"wwatch win2 #3 d x:$10", 0},
        {"wwatch r0 r1", -1}, {"wwatch h r0 r1", -1}, {"wwatch {nosuch}", -1},
        {"wwatch r0+", -1},
    };
    // The variant number is found by pointer difference: for "wasm off" cmd_parse_line returns the
    // command's variants array plus 1, so v - variants is 1.
    for (auto &c : cases) {
        char line[LINE_BUFFER];
        std::snprintf(line, sizeof line, "%s", c.line);
        command_variant *v = cmd_parse_line(line, 1);
        // i is -1 when no line was parsed; refused cases never read it because they continue
        // first.
        int i = command_line.line ? command_line.values[1].lo : -1;
        if (c.variant < 0) {
            EXPECT_EQ(v, nullptr) << c.line;
            continue;
        }
        ASSERT_NE(v, nullptr) << c.line << ": " << error_message();
        EXPECT_EQ(v - command_table[i]->variants, c.variant) << c.line;
    }
}

TEST_F(GuiWindows, SingleWindowsOpenOnceAndOffWithoutOneIsReported)
{
    // With paging off, the output of these commands raises no More notice that would land in
    // notices.
    ASSERT_TRUE(run("more off"));
    ASSERT_TRUE(run("wsession"));
    // A second plain "wsession" reuses the open session window instead of adding one, as the count
    // of 1 shows.
    ASSERT_TRUE(run("wsession"));
    EXPECT_EQ(count_windows(WIN_SESSION), 1);
    ASSERT_TRUE(run("wsession off"));
    // The close takes effect only once the event loop runs, so the count is read after pumping.
    gui_pump();
    EXPECT_EQ(count_windows(WIN_SESSION), 0);
    EXPECT_FALSE(gui_session_window_open());

    struct {
        const char *line;
        bool reported;
    } offs[] = {{"wsession off", true}, {"wsource off", true}, {"wasm off", true},
                {"wstack off", false}, {"wregister off", false}, {"wmemory off", false},
                {"wlist off", true}, {"wlist win2 off", true}, {"wcommand off", false}};
    for (auto &o : offs) {
        // Cleared for each case, so each expectation sees only the notices of that one line: some
        // kinds report a missing window, others close nothing silently.
        notices.clear();
        ASSERT_TRUE(run(o.line)) << o.line;
        EXPECT_EQ(notices, o.reported ? std::vector<std::string>{"Window not found"} : std::vector<std::string>{})
            << o.line;
    }
}

TEST_F(GuiWindows, NumberedWindowsTakeTheLowestFreeNumberAndRetarget)
{
    ASSERT_TRUE(run("wregister"));
    ASSERT_TRUE(run("wregister"));
    ASSERT_NE(window_find(WIN_REGISTER, 0, 1), nullptr);
    ASSERT_NE(window_find(WIN_REGISTER, 0, 2), nullptr);

    // Frees number 1 while number 2 stays, so the next plain "wregister" must take the gap (1),
    // not 3.
    ASSERT_TRUE(run("wregister win1 off"));
    gui_pump();
    EXPECT_EQ(window_find(WIN_REGISTER, 0, 1), nullptr);
    // Window 2 is put at (100, 60), so the placement of the next window can be checked against a
    // known corner: 100 + 25 = 125 and 60 + 25 = 85.
    window_find(WIN_REGISTER, 0, 2)->dialog->setRect(QRect(100, 60, 300, 200));
    ASSERT_TRUE(run("wregister"));
    // The new window 1 is not the highest number: it sits 25 right of and
    // below window 2.
    ASSERT_NE(window_find(WIN_REGISTER, 0, 1), nullptr);
    EXPECT_EQ(window_find(WIN_REGISTER, 0, 1)->dialog->rect().topLeft(), QPoint(125, 85));
    // Naming a number that is already open retargets that window, so the count stays at 2.
    ASSERT_TRUE(run("wregister win2"));
    EXPECT_EQ(count_windows(WIN_REGISTER), 2);
    // Off with no number closes every register window.
    ASSERT_TRUE(run("wregister off"));
    gui_pump();
    EXPECT_EQ(count_windows(WIN_REGISTER), 0);

    ASSERT_TRUE(run("wmemory win3 x"));
    // The same number with a new space retargets window 3 rather than opening another, and its
    // title follows the new space.
    ASSERT_TRUE(run("wmemory win3 y"));
    EXPECT_EQ(count_windows(WIN_MEMORY), 1);
    EXPECT_EQ(window_find(WIN_MEMORY, 0, 3)->dialog->title(), "Dv00 Memory Win3 y");
}

TEST_F(GuiWindows, ListWindowsShowTheirFileAndNumberOverAllDevices)
{
    // The file mixes a CRLF and an LF ending; the window shows both as "\n".
    write_file("a.lst", "first line\r\nsecond\n");
    ASSERT_TRUE(run("wlist a.lst"));
    // The record is found with device -2 while its own device field holds -1.
    window_record *rec = window_find(WIN_LIST, -2, 1);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->device, -1);
    EXPECT_EQ(rec->dialog->title(), "List Win1 a.lst");
    EXPECT_EQ(kit::text(rec->main_item), "first line\nsecond\n");
    // Listings align their columns with blanks: a fixed-pitch font, as the
    // session and source windows have.
    EXPECT_TRUE(kit::fixedByEye(rec->main_item->font())) << rec->main_item->font().family().toStdString();
    ASSERT_TRUE(run("wlist win1 off"));
    gui_pump();
    EXPECT_EQ(count_windows(WIN_LIST), 0);
}

// Checks three things: the line runs and lands at the top of command_history, the edit line
// empties, and Enter on the empty line runs the last command again, as the growing
// sess_lines_appended shows.
TEST_F(GuiWindows, ATypedLineRunsWithItsHistoryAndEnterOnEmptyRepeats)
{
    ASSERT_TRUE(run("wcommand"));
    kit::Form *cmd = gui_command_form();
    ASSERT_NE(cmd, nullptr);
    QWidget *line = cmd->item("Command_Line");
    long before = sess_lines_appended;
    QTest::keyClicks(line, "radix");
    QTest::keyClick(line, Qt::Key_Return);
    EXPECT_STREQ(command_history[0], "radix");
    EXPECT_EQ(kit::text(line), "");
    long after_first = sess_lines_appended;
    EXPECT_GT(after_first, before);
    // The repeat leaves "radix" at history index 0, so the test only proves the count of appended
    // session lines grew.
    QTest::keyClick(line, Qt::Key_Return);
    EXPECT_GT(sess_lines_appended, after_first);
    EXPECT_STREQ(command_history[0], "radix");
    // The history list shows the newest at the bottom.
    auto *h = cmd->itemAs<kit::CellTable>("Command_History");
    // command_history[0] is the newest entry, but the history table lists it in its last row,
    // HISTORY_SIZE - 1.
    EXPECT_EQ(h->cell(HISTORY_SIZE - 1, 0), "radix");
    EXPECT_EQ(kit::text(cmd->item("Command_Prompt")), "0>");
}

TEST_F(GuiWindows, ARefusedLineStaysWithTheCursorAtTheErrorAndHelpMarksStay)
{
    ASSERT_TRUE(run("wcommand"));
    kit::Form *cmd = gui_command_form();
    auto *line = cmd->itemAs<QLineEdit>("Command_Line");
    QTest::keyClicks(line, "radix q");
    QTest::keyClick(line, Qt::Key_Return);
    // A refused line stays in the edit line rather than being cleared as an accepted one is.
    EXPECT_EQ(line->text().toStdString().substr(0, 7), "radix q");
    // Position 6 is where "q" starts in "radix q" (r0 a1 d2 i3 x4 blank5 q6), the word the parse
    // refused.
    EXPECT_EQ(line->cursorPosition(), 6);
    EXPECT_NE(kit::styledText(cmd->item("Error_Line")).find(error_message()), std::string::npos);

    line->clear();
    // '{' and '?' typed into the line stay in it as plain characters.
    QTest::keyClicks(line, "break {x?");
    EXPECT_EQ(line->text(), "break {x?");
}

TEST_F(GuiWindows, SpaceCompletesThenCyclesTheSyntaxLines)
{
    ASSERT_TRUE(run("wcommand"));
    kit::Form *cmd = gui_command_form();
    auto *line = cmd->itemAs<QLineEdit>("Command_Line");
    QTest::keyClicks(line, "wse");
    // Space after a unique abbreviation replaces it with the full name plus a blank.
    QTest::keyClick(line, Qt::Key_Space);
    EXPECT_EQ(line->text(), "wsession ");
    std::string first = kit::styledText(cmd->item("Help_Line"));
    // A second space leaves the text as it is and moves the help line on to another syntax line of
    // the command.
    QTest::keyClick(line, Qt::Key_Space);
    EXPECT_EQ(line->text(), "wsession ");
    EXPECT_NE(kit::styledText(cmd->item("Help_Line")), first);
}

// Every help text (the summary and every command's syntax lines) shows whole
// in one row of the help line: in the command window at the width its form
// gives it, and tiled beside the session window as the start-up does.
TEST_F(GuiWindows, TheHelpLineShowsEachTextWholeInOneRow)
{
    gui_main_window_open();
    ASSERT_TRUE(run("wsession"));
    ASSERT_TRUE(run("wcommand"));
    gui_main_form()->widget()->show();
    kit::Form *cmd = gui_command_form();
    auto *help = qobject_cast<QTextEdit *>(cmd->item("Help_Line"));
    ASSERT_NE(help, nullptr);
    std::vector<std::string> texts;
    // The summary array ends at a null entry; each command's syntax_lines may be null or end at a
    // null entry.
    for (int i = 0; gui_help_summary[i]; i++) texts.push_back(gui_help_summary[i]);
    for (int c = 0; c < command_count; c++)
        for (const char *const *l = command_table[c]->syntax_lines; l && *l; l++) texts.push_back(*l);
    QMdiArea *desk = kit::Form::desk();
    // Tiling as the start-up does fixes the first width to test; it is read into widths before any
    // resize below.
    desk->tileSubWindows();
    gui_pump();
    struct {
        const char *name;
        int width;  // of the command window's frame
    } widths[] = {{"tiled with the session", cmd->window()->width()},
                  {"as its form gives it", 560}};
    // Read before any help text is shown, as the size a text that fits must be drawn at.
    qreal base = help->font().pointSizeF();
    for (auto &w : widths) {
        SCOPED_TRACE(w.name);
        // Only the width changes; the pump lets the layout settle before the viewport width is
        // read.
        cmd->window()->resize(w.width, cmd->window()->height());
        gui_pump();
        for (const std::string &t : texts) {
            gui_command_show_help(t.c_str());
            std::string shown = kit::styledText(help);
            QFont f = help->document()->defaultFont();
            // The usable width is the viewport minus the document margin on both sides, the same
            // room the text must fit in at its drawn font.
            qreal room = help->viewport()->width() - 2 * help->document()->documentMargin();
            EXPECT_EQ(help->document()->lineCount(), 1) << shown;
            EXPECT_LE(QFontMetricsF(f).horizontalAdvance(QString::fromStdString(shown)), room) << shown;
            // A long text may be shrunk to fit, but never below 60 % of the line's own size: 10 pt
            // allows down to 6 pt.
            EXPECT_GE(kit::styledPoints(help), base * 0.6) << shown;  // still legible
            // A text that fits at the line's own size is drawn at it.
            if (QFontMetricsF(help->font()).horizontalAdvance(QString::fromStdString(shown)) <= room) {
                EXPECT_EQ(kit::styledPoints(help), base) << shown;
            }
        }
    }
    EXPECT_TRUE(kit::test::grab(cmd->window(), gui_shot_path("window_command_narrow")));
}

TEST_F(GuiWindows, AHistoryRowThatClosesItsOwnWindowRunsSafely)
{
    ASSERT_TRUE(run("wcommand"));
    // A QPointer turns null once the form is deleted, which is how the end of the test sees the
    // window really went away.
    QPointer<kit::Form> cmd = gui_command_form();
    auto *h = cmd->itemAs<kit::CellTable>("Command_History");
    auto *line = cmd->itemAs<QLineEdit>("Command_Line");
    // The edit line holds other text, so the command that runs can only have come from the history
    // row.
    line->setText("kept");
    h->setEditCell(HISTORY_SIZE - 1, 0);
    h->setEditing(true);
    ASSERT_TRUE(h->editing());
    h->editor()->setText("wcommand off");
    // Enter in the row's editor runs "wcommand off", which closes the very window whose editor is
    // handling the key.
    QTest::keyClick(h->editor(), Qt::Key_Return);
    EXPECT_STREQ(command_history[0], "wcommand off");
    EXPECT_FALSE(gui_command_window_open());
    gui_pump();
    // The form is deleted only after the pump, yet the earlier checks ran without touching it.
    EXPECT_FALSE(cmd);
}

TEST_F(GuiWindows, MenusAndPaletteFollowTheRunningState)
{
    gui_main_window_open();
    auto *main = qobject_cast<QMainWindow *>(gui_main_form()->widget());
    ASSERT_NE(main, nullptr);
    // Looks up a menu entry or palette button by object name and reports whether it is enabled.
    auto enabled = [&](const char *name) { return kit::entryNamed(main, name)->isEnabled(); };
    ASSERT_TRUE(run("go"));
    // "go" returns with the device already marked running, so the menu state below is that of a
    // running device.
    ASSERT_TRUE(device_states[0]->running);
    EXPECT_TRUE(enabled("M_File_Quit"));
    EXPECT_TRUE(enabled("M_Exec_Stop"));
    EXPECT_FALSE(enabled("M_Exec_Go"));
    // While running only Quit, Stop and the execute menu stay usable from the menus; Go,
    // preferences, Reset and the whole display menu are off.
    EXPECT_FALSE(enabled("M_File_Pref"));
    EXPECT_FALSE(enabled("M_Exec_Reset"));
    EXPECT_FALSE(kit::menuNamed(main, "DisplayMenu")->menuAction()->isEnabled());
    EXPECT_TRUE(kit::menuNamed(main, "ExecuteMenu")->menuAction()->isEnabled());
    // The palette differs from the menus: its Reset and Device buttons stay usable while the
    // device runs.
    for (const char *p : {"Palette_Stop", "Palette_Device", "Palette_Reset"}) EXPECT_TRUE(enabled(p)) << p;
    for (const char *p : {"Palette_Go", "Palette_Step", "Palette_Next"}) EXPECT_FALSE(enabled(p)) << p;

    ASSERT_TRUE(run("force b"));
    // The stop is seen asynchronously; the extra pump lets the menus update after the flag
    // changes.
    EXPECT_TRUE(gui_pump_until([] { return !device_states[0]->running; }));
    gui_pump();
    EXPECT_TRUE(enabled("M_Exec_Go"));
    EXPECT_TRUE(enabled("Palette_Go"));
    EXPECT_TRUE(kit::menuNamed(main, "DisplayMenu")->menuAction()->isEnabled());
}

TEST_F(GuiWindows, TheLookDecidesTileCascadeAndTheExitTitle)
{
    struct {
        kit::Look look;
        bool tile;
        const char *quit;
    } cases[] = {{kit::Look::Windows, true, "E&xit"}, {kit::Look::Other, false, "&Quit"}};
    for (auto &c : cases) {
        // The look is set before the main window opens, since it decides which entries are shown
        // and the quit entry's text.
        kit::App::setLook(c.look);
        gui_main_window_open();
        auto *main = qobject_cast<QMainWindow *>(gui_main_form()->widget());
        EXPECT_EQ(kit::entryNamed(main, "M_Win_Tile")->isVisible(), c.tile);
        EXPECT_EQ(kit::entryNamed(main, "M_Win_Cascade")->isVisible(), c.tile);
        EXPECT_EQ(kit::entryNamed(main, "M_File_Quit")->text().toStdString(), c.quit);
        EXPECT_FALSE(kit::entryNamed(main, "M_Disp_Hist")->isVisible());
        EXPECT_EQ(gui_main_form()->title(), "KMR78400");
        QPointer<kit::Form> f = gui_main_form();
        // Closing and pumping deletes the main form, so the next case builds a fresh one under its
        // own look.
        window_of(f)->close(f);
        gui_pump();
        EXPECT_FALSE(f);
    }
    // Puts back the Windows look so tests that run after this one see it.
    kit::App::setLook(kit::Look::Windows);
}

TEST_F(GuiWindows, CancelOnTheQuitQuestionKeepsTheProgram)
{
    gui_main_window_open();
    QPointer<kit::Form> main = gui_main_form();
    // Scripted answer for the next notice; notices records each notice text shown.
    notice_answer = "Cancel";
    main->window()->close();
    gui_pump();
    ASSERT_TRUE(main);
    // Cancel on the quit question leaves the form alive and not closing, and gui_quitting stays
    // false.
    EXPECT_FALSE(main->closing());
    EXPECT_EQ(notices, std::vector<std::string>{"Are you sure you want to quit?"});
    EXPECT_FALSE(gui_quitting);
}

TEST_F(GuiWindows, AModalRunPausesPollingWithoutTouchingTheRunningFlags)
{
    ASSERT_TRUE(run("go"));
    ASSERT_TRUE(device_states[0]->running);
    gui_pump();
    long during = -1;
    // While the callback runs as a modal, twenty pumps add no poll pass, yet the device still
    // counts as running.
    gui_run_suspended([&] {
        long start = gui_poll_passes;
        gui_pump(20);
        during = gui_poll_passes - start;
        EXPECT_TRUE(device_states[0]->running);
        return std::string("Ok");
    });
    EXPECT_EQ(during, 0);
    long after = gui_poll_passes;
    gui_pump(10);
    // Polling resumes after the modal returns, so gui_poll_passes grows again.
    EXPECT_GT(gui_poll_passes, after);
    // Stops the device that "go" started.
    ASSERT_TRUE(run("force b"));
}

TEST_F(GuiWindows, AKindsFontReachesOnlyThatKindAllWindowsReachesEvery)
{
    ASSERT_TRUE(run("wregister"));
    ASSERT_TRUE(run("wmemory x"));
    QFont reg("Serif", 17), all("Sans", 11);
    // A font for one kind changes the register window only; the memory window keeps its size.
    gui_font_apply(WIN_REGISTER, reg);
    EXPECT_EQ(window_find(WIN_REGISTER, 0, 1)->main_item->font().pointSize(), 17);
    EXPECT_NE(window_find(WIN_MEMORY, 0, 1)->main_item->font().pointSize(), 17);
    // WIN_ALL then reaches every open window, register included, giving both 11 pt.
    gui_font_apply(WIN_ALL, all);
    EXPECT_EQ(window_find(WIN_REGISTER, 0, 1)->main_item->font().pointSize(), 11);
    EXPECT_EQ(window_find(WIN_MEMORY, 0, 1)->main_item->font().pointSize(), 11);
    ASSERT_TRUE(run("wregister"));
    ASSERT_TRUE(run("wmemory y"));
    // A newly opened register window takes the register font, 17 pt, not the later all-windows
    // one, and its record holds no font of its own.
    EXPECT_EQ(window_find(WIN_REGISTER, 0, 2)->main_item->font().pointSize(), 17);
    EXPECT_FALSE(window_find(WIN_REGISTER, 0, 2)->font.has_value());
    EXPECT_EQ(window_find(WIN_MEMORY, 0, 2)->main_item->font().pointSize(), 11);
    // A new memory window, with no kind font set, gets 11 pt and its record does carry a font.
    EXPECT_TRUE(window_find(WIN_MEMORY, 0, 2)->font.has_value());
}

TEST_F(GuiWindows, ErrorsShowANoticeOnlyOutsideCommandFiles)
{
    // Typed at the prompt, the refused line gives exactly one notice.
    ASSERT_FALSE(run("radix q"));
    EXPECT_EQ(notices.size(), 1u);
    notices.clear();
    write_file("bad.cmd", "radix q\nradix\n");
    // "bad" runs bad.cmd; the command file starts without error even though its first line fails.
    ASSERT_TRUE(run("bad"));
    EXPECT_TRUE(gui_pump_until([] { return !macro_active; }));
    // The same error raised from inside the file shows no notice.
    EXPECT_TRUE(notices.empty());
}

TEST_F(GuiWindows, MorePagingStopsAfterTheVisibleRowsAndCancelBreaks)
{
    ASSERT_TRUE(run("wsession"));
    ASSERT_TRUE(run("more"));
    notice_answer = "Cancel";
    notices.clear();
    more_count = 0;
    // prompt_row is the number of rows a page holds before the More question.
    int rows = prompt_row;
    ASSERT_GT(rows, 0);
    for (int i = 0; i < rows - 1; i++) fe_sess_print("line", 1);
    EXPECT_TRUE(notices.empty());
    fe_sess_print("line", 1);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], "More: Press OK to continue");
    // Cancel on the More notice asks for a user break; it is reset so later steps are not stopped.
    EXPECT_EQ(user_break_request.load(), 1);
    user_break_request = 0;
}

// The More notice waits over the page it asks the user to read: the session
// is not greyed and its scroll bar is not disabled while it is up, although
// the line that printed the page keeps the windows busy.
TEST_F(GuiWindows, TheMoreNoticeLeavesThePageReadable)
{
    ASSERT_TRUE(run("wsession"));
    ASSERT_TRUE(run("more"));
    kit::Form *session = gui_session_form();
    ASSERT_NE(session, nullptr);
    auto *bar = session->widget()->findChild<QScrollBar *>();
    ASSERT_NE(bar, nullptr);
    int seen = 0;
    bool readable = true;
    // The responder checks, while each More notice is up, that the session widget and its scroll
    // bar are both enabled.
    kit::test::setNoticeResponder([&](const kit::NoticeSpec &spec) {
        if (spec.text == "More: Press OK to continue") {
            seen++;
            readable = readable && session->widget()->isEnabled() && bar->isEnabled();
        }
        return std::string("Ok");
    });
    // Marks the windows busy as a running line would, so the session starts disabled.
    gui_set_windows_busy(1, -2);
    ASSERT_FALSE(session->widget()->isEnabled());
    more_count = 0;
    // Twice a page of lines makes sure at least one More notice comes up.
    for (int i = 0; i < 2 * prompt_row; i++) fe_sess_print("line", 1);
    EXPECT_GE(seen, 1);
    EXPECT_TRUE(readable);
    // Busy again once it is answered: the line is still running.
    EXPECT_FALSE(session->widget()->isEnabled());
    // Clears the busy state this test set before turning paging off.
    gui_set_windows_busy(0, -2);
    ASSERT_TRUE(run("more off"));
}

TEST_F(GuiWindows, TheStartChainOpensTheFirstWindowsThenRunsTheStartFile)
{
    write_file("startup.cmd", "radix\n");
    gui_start_chain("");
    // Stage 3 means the chain has opened its first windows; the wait allows up to 5000 ms.
    ASSERT_TRUE(gui_pump_until([] { return gui_start_stage == 3; }, 5000));
    EXPECT_NE(gui_main_form(), nullptr);
    window_record *base = window_find(WIN_BASE, -1, 0);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->dialog, nullptr);
    // The base record has no dialog and none of the busy, update or close handlers.
    EXPECT_TRUE(!base->set_busy && !base->update && !base->close);
    EXPECT_TRUE(gui_session_window_open());
    EXPECT_TRUE(gui_command_window_open());
    gui_pump_until([] { return !macro_active; });
    bool ran = false;
    // The start file shows as ran if any history entry names startup.cmd.
    for (auto &h : command_history) ran = ran || std::string(h).find("startup.cmd") != std::string::npos;
    EXPECT_TRUE(ran);

    // Screenshots of a typical session for people to look at.
    ASSERT_TRUE(run("wregister"));
    ASSERT_TRUE(run("help wsession"));
    gui_main_form()->widget()->resize(1100, 760);
    gui_pump(20);
    EXPECT_TRUE(kit::test::grab(gui_main_form()->widget(), gui_shot_path("main_session_command_register")));
    // false is passed here; the returned about form is grabbed once pumped.
    kit::Form *about = gui_about_show(false);
    gui_pump();
    EXPECT_TRUE(kit::test::grab(about->widget(), gui_shot_path("about")));
}

TEST_F(GuiWindows, AWaitWithACountPausesTheCommandFileThenGoesOn)
{
    ASSERT_TRUE(run("more off"));
    // Long enough (scaled) that a loaded machine still sees the pause.
    kit::App::setTimeScale(0.05);
    write_file("script1.cmd", "wait 3\nradix\n");
    ASSERT_TRUE(run("script1"));
    // gui_wait_flag is 1 while the wait holds the command file, and the next line has not run yet.
    ASSERT_TRUE(gui_pump_until([] { return gui_wait_flag == 1; }));
    EXPECT_STRNE(command_history[0], "radix");
    ASSERT_TRUE(gui_pump_until([] { return !macro_active; }));
    EXPECT_EQ(gui_wait_flag, 0);
    // Once the file ends the flag is back to 0 and "radix" has run.
    EXPECT_STREQ(command_history[0], "radix");
}

// "wait b" shows on the help line how to end it while the device runs;
// once the device stopped (or Stop was asked for) the help line shows again
// what it showed before.
TEST_F(GuiWindows, TheWaitHintLeavesTheHelpLineWhenTheWaitEnds)
{
    ASSERT_TRUE(run("wcommand"));
    ASSERT_TRUE(run("more off"));
    // Saved so the help line can be compared after the wait ends.
    std::string before = gui_help_text;
    ASSERT_TRUE(run("go"));
    ASSERT_TRUE(device_states[0]->running);
    ASSERT_TRUE(run("wait b"));
    // The hint telling how to end the wait appears on the help line while the device runs.
    ASSERT_TRUE(gui_pump_until([] { return std::strstr(gui_help_text, "Wait command") != nullptr; }));
    EXPECT_EQ(gui_wait_flag, 1);
    // A user break ends the wait and the help line goes back to the saved text.
    user_break_request = 1;
    ASSERT_TRUE(gui_pump_until([] { return gui_wait_flag == 0; }));
    gui_pump();
    EXPECT_EQ(gui_help_text, before);
    // Stops the device that "go" started.
    gui_check_and_run("force b", false);
    gui_pump();
}

TEST_F(GuiWindows, AStopDuringAWaitAbortsTheCommandFile)
{
    ASSERT_TRUE(run("more off"));
    write_file("script1.cmd", "wait\nradix\n");
    ASSERT_TRUE(run("script1"));
    ASSERT_TRUE(gui_pump_until([] { return gui_wait_flag == 1; }));
    gui_pump();
    EXPECT_EQ(gui_wait_flag, 1);
    // A break during a file's wait ends the file itself: depth back to 0, "radix" never runs, and
    // MACRO_ABORTED is shown.
    user_break_request = 1;
    ASSERT_TRUE(gui_pump_until([] { return !macro_active; }));
    EXPECT_EQ(gui_wait_flag, 0);
    EXPECT_EQ(macro_depth(), 0);
    EXPECT_STRNE(command_history[0], "radix");
    EXPECT_NE(std::find(notices.begin(), notices.end(), "MACRO_ABORTED"), notices.end());
}

TEST_F(GuiWindows, AStaleWaitTimerLeavesALaterWaitAlone)
{
    ASSERT_TRUE(run("wait 2"));
    ASSERT_EQ(gui_wait_flag, 1);
    auto open = kit::Notice::open();
    ASSERT_EQ(open.size(), 1u);
    // Answering the wait's notice ends the first wait before its 2 s timer fires.
    open[0]->answer("Ok");
    EXPECT_EQ(gui_wait_flag, 0);
    ASSERT_TRUE(run("wait"));
    ASSERT_EQ(gui_wait_flag, 1);
    // By now the first wait's timer is due, but the second wait, which has no count, must still
    // hold with its notice open.
    QTest::qWait(30);  // well past the first wait's 2 s, scaled
    gui_pump();
    EXPECT_EQ(gui_wait_flag, 1);
    ASSERT_EQ(kit::Notice::open().size(), 1u);
    kit::Notice::open()[0]->answer("Ok");
    EXPECT_EQ(gui_wait_flag, 0);
}

TEST_F(GuiWindows, LineEditingAndTheFileQuestionAnswerThroughDialogs)
{
    std::string answer = "Ok";
    // Every modal form opened by the calls below is answered here: the input is filled with
    // "$1234" and the button in answer is returned.
    kit::test::setModalResponder([&](kit::Form &f) {
        EXPECT_EQ(f.name(), "Interact_Input");
        EXPECT_EQ(kit::text(f.item("Prompt")), "x:$10 ");
        kit::setText(f.item("Input"), "$1234");
        return answer;
    });
    char line[256] = "x:$10 $0000";
    // The first 6 characters, "x:$10 ", are kept as the prompt; Ok returns 13 and leaves "x:$10
    // $1234", the prompt, a blank and the answer.
    EXPECT_EQ(fe_edit_line(line, 6), 13);
    EXPECT_STREQ(line, "x:$10  $1234");
    answer = "Cancel";
    // Cancel returns 27.
    EXPECT_EQ(fe_edit_line(line, 6), 27);

    struct {
        const char *button;
        int result;
    } cases[] = {{"Ok", 'a'}, {"No", 'o'}, {"Cancel", 'c'}};
    for (auto &c : cases) {
        notice_answer = c.button;
        // Each of the three buttons maps to its own letter: Ok 'a', No 'o', Cancel 'c'.
        EXPECT_EQ(fe_ask_file_exists(), c.result) << c.button;
    }
    // The yes-or-no question: only its yes button says yes.
    struct {
        const char *button;
        int result;
    } yes_no[] = {{"Ok", 'y'}, {"No", 'n'}, {"Cancel", 'n'}};
    for (auto &c : yes_no) {
        notice_answer = c.button;
        EXPECT_EQ(fe_ask_yes_no("Reopen them?"), c.result) << c.button;
    }
}

TEST_F(GuiWindows, PreferencesAreOneInstanceAndKeepSavePos)
{
    kit::Form *p = gui_prefs_open();
    ASSERT_NE(p, nullptr);
    // A second open returns the same form instead of building another.
    EXPECT_EQ(gui_prefs_open(), p);
    EXPECT_TRUE(kit::checked(p->item("Save_Pos")));
    kit::setChecked(p->item("Save_Pos"), false);
    // Apply stores the unchecked box; Close then removes the form.
    QTest::mouseClick(p->item("Apply"), Qt::LeftButton);
    QTest::mouseClick(p->item("Close"), Qt::LeftButton);
    gui_pump();
    // Reopening the store reads it back, and v starts at 1 so a 0 proves the saved value was read.
    kit::Store::reopen();
    long v = 1;
    ASSERT_TRUE(kit::Store::app().getInt("SavePos", &v));
    EXPECT_EQ(v, 0);
    kit::Form *again = gui_prefs_open();
    ASSERT_NE(again, nullptr);
    // A freshly opened preferences form shows the stored value.
    EXPECT_FALSE(kit::checked(again->item("Save_Pos")));
}

TEST_F(GuiWindows, TheSessionCanvasShowsAtMostAHundredRowsOf256Columns)
{
    ASSERT_TRUE(run("wsession"));
    kit::Form *s = gui_session_form();
    s->widget()->resize(400, 200);
    gui_pump();
    // Layout is recomputed after each resize so session_rows follows the new size.
    gui_session_layout();
    int small_rows = session_rows;
    EXPECT_GT(small_rows, 0);
    EXPECT_LT(small_rows, 100);
    // The prompt row is the last row of the canvas.
    EXPECT_EQ(prompt_row, session_rows);
    s->widget()->resize(4000, 3000);
    gui_pump();
    gui_session_layout();
    // A very large window is capped at 100 rows and 256 columns.
    EXPECT_EQ(session_rows, 100);
    EXPECT_EQ(screen_columns, 256);
}

// ---------- opening sizes and places ----------
// Rows wholly inside the list's viewport.
int whole_rows(QTableView *t)
{
    // Counts rows whose top is at or below the viewport top and whose bottom fits inside it; a row
    // partly scrolled out does not count.
    int n = 0;
    for (int r = 0; r < t->model()->rowCount(); r++) {
        int y = t->rowViewportPosition(r);
        n += y >= 0 && y + t->rowHeight(r) <= t->viewport()->height();
    }
    return n;
}

// Every column wholly inside the viewport, and every cell's text inside its
// column (a cut text shows "...").
::testing::AssertionResult columns_whole(QTableView *t)
{
    int right = 0;
    // The right edge of the widest-reaching column must fit in the viewport width.
    for (int c = 0; c < t->model()->columnCount(); c++) right = std::max(right, t->columnViewportPosition(c) + t->columnWidth(c));
    if (right > t->viewport()->width())
        return ::testing::AssertionFailure() << "columns end at " << right << " in " << t->viewport()->width();
    QFontMetrics fm(t->font());
    // Room for the cell padding on both sides: with a focus-frame margin of 2 this is 2 × (2 + 1)
    // = 6 pixels.
    int margin = 2 * (t->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, t) + 1);
    for (int r = 0; r < t->model()->rowCount(); r++)
        for (int c = 0; c < t->model()->columnCount(); c++) {
            QString text = t->model()->index(r, c).data().toString();
            // A text wider than its column minus that padding would be cut and drawn with "...".
            if (fm.horizontalAdvance(text) + margin > t->columnWidth(c))
                return ::testing::AssertionFailure() << "\"" << text.toStdString() << "\" cut in " << t->columnWidth(c);
        }
    return ::testing::AssertionSuccess();
}

// A program stopped three calls deep; each kind of window opens at a size
// that shows its content whole, inside the main window's view and off the
// session and command windows; a window whose content is wider than the room
// beside those two takes the whole of that room, its rows still whole.
TEST_F(GuiWindows, WindowsOpenShowingTheirContentCascadedInsideTheMainWindow)
{
    cdb_frames::layout at;
    std::string cld;
    // Builds the three-call program and fills at with the addresses its labels have.
    ASSERT_NO_FATAL_FAILURE(frames_program_make(at, cld));
    start_program();
    // A screen with room for all of them beside the session and command
    // windows (on a smaller one they share that room and scroll).
    gui_main_form()->widget()->resize(2560, 1440);
    gui_pump();
    // Places the session and command windows as the start-up does, on the large main window.
    window_first_layout();
    gui_pump();
    ASSERT_TRUE(run("more off"));
    ASSERT_TRUE(run("load \"" + cld + "\""));
    char brk[48];
    // Stops the program at the address of the label f.loop.
    std::snprintf(brk, sizeof brk, "break al p:$%x", at["f.loop"]);
    ASSERT_TRUE(run(brk));
    ASSERT_TRUE(run("go"));
    // Running until the breakpoint may take up to 20000 ms.
    ASSERT_TRUE(gui_pump_until([] { return !device_states[0]->running; }, 20000));
    for (const char *w : {"wregister", "wsource", "wstack", "wmemory y $100", "wwatch", "wcalls", "wasm"})
        ASSERT_TRUE(run(w)) << w;
    gui_pump();

    auto list = [](int kind) {
        // -1 asks for any window number of that kind.
        window_record *r = window_find(kind, 0, -1);
        return r ? qobject_cast<QTableView *>(r->main_item) : nullptr;
    };
    QMdiArea *desk = kit::Form::desk();
    ASSERT_NE(desk, nullptr);
    QRect view = desk->viewport()->rect();
    QRect session = gui_session_form()->window()->geometry(), command = gui_command_form()->window()->geometry();
    // The room is the width left right of the session and command windows, up to the view's right
    // edge.
    int room = view.right() - std::max(session.right(), command.right());
    auto frame_of = [](int kind) { return window_find(kind, 0, -1)->dialog->window(); };
    QTableView *regs = list(WIN_REGISTER);
    ASSERT_NE(regs, nullptr);
    EXPECT_EQ(whole_rows(regs), regs->model()->rowCount());
    // A register window narrower than the room shows every column whole; otherwise it takes
    // exactly the room.
    if (frame_of(WIN_REGISTER)->width() < room) EXPECT_TRUE(columns_whole(regs));
    else EXPECT_EQ(frame_of(WIN_REGISTER)->width(), room);
    QTableView *stack = list(WIN_STACK);
    ASSERT_NE(stack, nullptr);
    // The stack window shows exactly 16 whole rows.
    EXPECT_EQ(whole_rows(stack), 16);
    EXPECT_TRUE(columns_whole(stack));
    QTableView *mem = list(WIN_MEMORY);
    ASSERT_NE(mem, nullptr);
    EXPECT_GE(whole_rows(mem), 8);
    // The address and eight words, or as many as the room beside the
    // session and command windows takes.
    if (frame_of(WIN_MEMORY)->width() < room) EXPECT_GE(mem->model()->columnCount(), 9);
    else EXPECT_EQ(frame_of(WIN_MEMORY)->width(), room);
    EXPECT_TRUE(columns_whole(mem));
    QTableView *watch = list(WIN_WATCH);
    ASSERT_NE(watch, nullptr);
    // The watch window's viewport is at least 10 default rows high.
    EXPECT_GE(watch->viewport()->height(), 10 * watch->verticalHeader()->defaultSectionSize());
    window_record *src = window_find(WIN_SOURCE, 0, -1);
    ASSERT_NE(src, nullptr);
    // The source text area is at least 20 lines high and 80 characters wide in its own font.
    EXPECT_GE(src->main_item->height(), 20 * kit::lineHeight(src->main_item->font()));
    EXPECT_GE(src->main_item->width(), 80 * kit::charWidth(src->main_item->font()));

    // Inside the view, and off the session and command windows, which
    // come to the front whenever a line is typed.
    QList<QMdiSubWindow *> stacked = desk->subWindowList(QMdiArea::StackingOrder);
    // Nine windows: the session and command windows plus the seven just opened.
    ASSERT_EQ(stacked.size(), 9);
    for (QMdiSubWindow *w : stacked) {
        std::string title = w->windowTitle().toStdString();
        EXPECT_TRUE(view.contains(w->geometry())) << title;
        // The session and command windows are skipped, since each would overlap itself.
        if (w->geometry() == session || w->geometry() == command) continue;
        EXPECT_FALSE(w->geometry().intersects(session)) << title;
        EXPECT_FALSE(w->geometry().intersects(command)) << title;
    }
    EXPECT_TRUE(kit::test::grab(gui_main_form()->widget(), gui_shot_path("windows_at_opening_size")));
}

}  // namespace
