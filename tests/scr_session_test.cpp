/*
 * Checks the session output layer through a test front end. It covers how printed lines are stored
 * in the shared line ring, how markup turns into highlighting, and how text lands in the screen
 * buffer and scrolls. It also covers holds and redraws, More stops, logs, error reports and
 * quit-on-error. Every test builds a test_fe before it touches the session globals. It then checks
 * results by reading those globals directly: screen_text, screen_attr, cursor_row,
 * session_line_ring, hold_count and more. Screen rows are turned into buffer rows with
 * scr_buffer_row before the buffer is indexed, because the session rows rotate with ring_start.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/cmdline/cmd_table.h"
#include "base/fe.h"
#include "engine/session/fe_engine.h"
#include "engine/session/scr_screen.h"
#include "engine/session/sess_devices.h"
#include "engine/session/sess_print.h"
#include "instr/errmsg.h"
#include "support/test_fe.h"

namespace {

// HI and LO are the single bytes the ring stores where a highlight starts and ends, so the markup
// "{x}" is expected back as HI, "x", LO.
const std::string HI(1, '\x0f');
const std::string LO(1, '\x07');

// Renders the first n attribute cells of a buffer row as 'H' for highlighted and '.' otherwise, so
// a whole row is compared as one string. For example, "a{b}c" put in brace mode reads ".H.". The
// argument is a buffer row, so callers pass the result of scr_buffer_row.
std::string row_attrs(int buffer_row, int n) {
    std::string out;
    for (int c = 0; c < n; ++c) out += screen_attr[buffer_row][c] == ATTR_HIGHLIGHT ? 'H' : '.';
    return out;
}

// Returns the whole file as one string. A file that cannot be opened yields an empty string, so
// the log checks fail as a mismatch rather than by throwing.
std::string read_file(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// ------------------------------------------------------------------ ring and markup
TEST(ScrSession, RingStoresMarkupAsControlBytes) {
    test_fe fe;
    struct print_case {
        const char *name;
        std::string text;
        bool markup;
        std::string stored;
    };
    // The markup flag picks fe_sess_print or fe_sess_print_raw. The 255 cap counts stored bytes,
    // control bytes included: "{" plus 299 'm' stores HI plus 254 'm', with no LO because the
    // closing brace was cut. A dollar escapes only a brace, so "$5" and "$00abcd" pass through
    // unchanged.
    const std::vector<print_case> cases = {
        {"braces become control bytes", "{x}", true, HI + "x" + LO},
        {"dollar escapes give literal braces", "a${b$}c", true, "a{b}c"},
        {"raw keeps braces and dollars", "a${b$}c {x}", false, "a${b$}c {x}"},
        {"lone dollar stays", "cost $5 {y}", true, "cost $5 " + HI + "y" + LO},
        {"300 characters stored as 255", std::string(300, 'z'), false, std::string(255, 'z')},
        {"markup over 255 characters", "{" + std::string(299, 'm'), true, HI + std::string(254, 'm')},
        {"markup on, no braces", "p:$000000=   $00abcd   $000000", true, "p:$000000=   $00abcd   $000000"},
        {"text before the first brace is kept", "ab $c {d} e", true, "ab $c " + HI + "d" + LO + " e"},
        {"the first brace is an escaped one", "x$5 y${z", true, "x$5 y{z"},
        {"the first brace is the 255th character", std::string(254, 'q') + "}", true, std::string(254, 'q') + LO},
        {"a brace past the 255th character is cut", std::string(255, 'r') + "{s}", true, std::string(255, 'r')},
    };
    // All cases share one front end and keep appending, so each check looks only at the newest
    // stored line.
    for (const print_case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.markup) fe_sess_print(c.text.c_str(), 1);
        else fe_sess_print_raw(c.text.c_str(), 1);
        EXPECT_EQ(fe.stored_lines().back(), c.stored);
    }
}

TEST(ScrSession, RingWrapsAfter100Lines) {
    test_fe fe;
    for (int i = 1; i <= 130; ++i) fe_sess_print(("line " + std::to_string(i)).c_str(), 1);
    auto lines = fe.plain_lines();
    ASSERT_EQ(lines.size(), 100u);
    EXPECT_EQ(lines.front(), "line 31");
    EXPECT_EQ(lines.back(), "line 130");
    // newest is a slot index, not a line count, so it is the print count taken modulo
    // LINE_RING_SIZE.
    EXPECT_EQ(session_line_ring->newest, 130 % LINE_RING_SIZE);
}

TEST(ScrSession, NothingIsAppendedWithoutADeviceState) {
    test_fe fe;
    // With device 0's state deleted, the print has no state to append to, and the ring must stay
    // empty rather than fail.
    dev_delete(0);
    fe_sess_print("lost", 0);
    EXPECT_TRUE(fe.plain_lines().empty());
}

// ------------------------------------------------------------------ headers
TEST(ScrSession, HeaderWhenThePrintingDeviceChanges) {
    test_fe fe;
    // A header line naming the device is inserted only when the device that prints differs from
    // the one that printed the line before. "zero a" gets none, consecutive lines of device 2
    // share one header, and returning to device 0 adds another.
    fe.add_device(2);
    fe_sess_print("zero a", 1);
    dev_select(2);
    fe_sess_print("two a", 1);
    fe_sess_print("two b", 1);
    dev_select(0);
    fe_sess_print("zero b", 1);
    EXPECT_EQ(fe.plain_lines(),
              (std::vector<std::string>{"zero a", "EKM #2", "two a", "two b", "EKM #0", "zero b"}));
    // The header itself is stored highlighted, wrapped in HI and LO.
    EXPECT_EQ(fe.stored_lines()[1], HI + "EKM #2" + LO);
}

// ------------------------------------------------------------------ put text
TEST(ScrSession, PutTextModes) {
    test_fe fe;
    struct put_case {
        const char *name;
        std::string text;
        int mode;
        std::string shown;
        std::string attrs;
    };
    // The modes differ in which markup they honour. MARKUP_PLAIN keeps braces and drops control
    // bytes, MARKUP_CONTROL switches on the control bytes, MARKUP_HIGHLIGHT highlights everything,
    // and MARKUP_BRACES switches on braces and turns "${" and "$}" into literal braces. A tab
    // shows nothing and does not move the cursor.
    const std::vector<put_case> cases = {
        {"plain keeps braces", "a{b}c", MARKUP_PLAIN, "a{b}c", "....."},
        {"plain drops control bytes", "a" + HI + "b", MARKUP_PLAIN, "ab", ".."},
        {"control bytes switch", "a" + HI + "b" + LO + "c", MARKUP_CONTROL, "abc", ".H."},
        {"highlight all", "ab{c", MARKUP_HIGHLIGHT, "ab{c", "HHHH"},
        {"braces switch", "a{b}c", MARKUP_BRACES, "abc", ".H."},
        {"dollar braces in brace mode", "${x$}", MARKUP_BRACES, "{x}", "..."},
        {"dollar braces in plain mode", "${x", MARKUP_PLAIN, "${x", "..."},
        {"tab clears and stays", "abc\tZ", MARKUP_PLAIN, "abcZ", "...."},
    };
    for (const put_case &c : cases) {
        SCOPED_TRACE(c.name);
        // Filling row 3 with '#' first lets the test see that put text clears the rest of the row
        // to spaces, not just the cells it writes.
        std::memset(screen_text[3], '#', SCREEN_ATTR_WIDTH);
        cursor_row = 3;
        cursor_column = 0;
        fe_scr_put_text(c.text.c_str(), c.mode);
        int row = scr_buffer_row(3);
        EXPECT_EQ(std::string(screen_text[row], c.shown.size()), c.shown);
        EXPECT_EQ(row_attrs(row, static_cast<int>(c.attrs.size())), c.attrs);
        EXPECT_EQ(screen_text[row][c.shown.size()], ' ') << "rest of the row cleared";
        // The cursor ends after the text as shown, not as given: "a{b}c" in brace mode moves it 3
        // columns, not 5.
        EXPECT_EQ(cursor_column, static_cast<int>(c.shown.size()));
    }
}

TEST(ScrSession, PutTextClipsAndKeepsTheCursorOnScreen) {
    test_fe fe;
    cursor_row = 1;
    cursor_column = 0;
    // 300 characters are clipped to the SCREEN_ATTR_WIDTH cells of a row, which the test equates
    // with 256. The cursor is held at the last screen column instead of running off the row.
    fe_scr_put_text(std::string(300, 'q').c_str(), MARKUP_PLAIN);
    int row = scr_buffer_row(1);
    EXPECT_EQ(std::string(screen_text[row], SCREEN_ATTR_WIDTH), std::string(256, 'q'));
    EXPECT_EQ(screen_text[row][SCREEN_ATTR_WIDTH], 0) << "the row stays terminated";
    EXPECT_EQ(cursor_column, screen_columns - 1);
}

TEST(ScrSession, FixedRowsUnderTheSession) {
    test_fe fe;
    fe.set_session_rows(5);
    // With 5 session rows and ring_start 3, screen row r maps to buffer row (3 + r) mod 5. Row 0
    // is buffer 3 and row 2 wraps to buffer 0. Rows at and past session_rows map to the fixed
    // prompt, error and help rows.
    ring_start = 3;
    EXPECT_EQ(scr_buffer_row(0), 3);
    EXPECT_EQ(scr_buffer_row(2), 0);
    EXPECT_EQ(scr_buffer_row(5), PROMPT_BUFFER_ROW);
    EXPECT_EQ(scr_buffer_row(6), ERROR_BUFFER_ROW);
    EXPECT_EQ(scr_buffer_row(7), HELP_BUFFER_ROW);
    // Screen row 6 is the error row here. Put at column 2 in brace mode, the braces vanish and the
    // two leading cells read as spaces.
    scr_put_text_at(6, 2, "{oops}", MARKUP_BRACES);
    EXPECT_EQ(fe.screen_row(6), "  oops");
}

// ------------------------------------------------------------------ scrolling
TEST(ScrSession, ScrollingStopsAtTheOldestAndTheNewestLine) {
    test_fe fe;
    fe.set_session_rows(5);
    more_paging = 0;
    // Paging is off so that 150 prints run without a More stop. The ring keeps only L51..L150, and
    // behind 0 means the newest line sits on the bottom row.
    for (int i = 1; i <= 150; ++i) fe_sess_print(("L" + std::to_string(i)).c_str(), 1);
    EXPECT_EQ(session_line_ring->behind, 0);
    EXPECT_EQ(fe.screen_row(4), "L150");
    EXPECT_EQ(fe.screen_row(0), "L146");

    scr_scroll_session(-2);
    EXPECT_EQ(session_line_ring->behind, 2);
    EXPECT_EQ(fe.screen_row(0), "L144");
    EXPECT_EQ(fe.screen_row(4), "L148");

    scr_scroll_session(-1000);  // to the oldest of the 100 lines
    // The furthest back is the kept lines minus the visible rows: 100 - 5 = 95, with L51..L55 on
    // screen. A further step back is ignored.
    EXPECT_EQ(session_line_ring->behind, 95);
    EXPECT_EQ(fe.screen_row(0), "L51");
    EXPECT_EQ(fe.screen_row(4), "L55");
    scr_scroll_session(-1);
    EXPECT_EQ(session_line_ring->behind, 95);
    EXPECT_EQ(fe.screen_row(0), "L51");

    scr_scroll_session(3);
    EXPECT_EQ(fe.screen_row(0), "L54");
    // Scrolling forward clamps at behind 0, so a large or extra forward step leaves L150 on the
    // bottom row.
    scr_scroll_session(1000);  // back to the newest
    EXPECT_EQ(session_line_ring->behind, 0);
    EXPECT_EQ(fe.screen_row(4), "L150");
    EXPECT_EQ(fe.screen_row(0), "L146");
    scr_scroll_session(1);
    EXPECT_EQ(fe.screen_row(4), "L150");
}

TEST(ScrSession, LinesOfAnotherViewAreKeptNotShown) {
    test_fe fe;
    fe.set_session_rows(5);
    fe_sess_print("shown", 1);
    // While the device shows another view, new lines are still stored, but behind grows by one per
    // line so the session screen does not move.
    device_states[0]->view_mode = 1;
    fe_sess_print("kept", 1);
    EXPECT_EQ(session_line_ring->behind, 1);
    EXPECT_EQ(fe.screen_row(4), "shown");

    // Selecting the device's session again shows the last screenful.
    device_states[0]->view_mode = 0;
    // Selecting the device's session brings back the newest screenful, resets behind to 0 and
    // counts one select on the front end.
    fe_sess_select_device(0);
    EXPECT_EQ(fe.screen_row(4), "kept");
    EXPECT_EQ(fe.screen_row(3), "shown");
    EXPECT_EQ(session_line_ring->behind, 0);
    EXPECT_EQ(fe.selects, 1);
}

// ------------------------------------------------------------------ holds and breaks
TEST(ScrSession, NestedHoldsDrawOnceAtTheOutermostRelease) {
    test_fe fe;
    int before = fe.redraws;
    // hold_count nests: the inner release only decrements it, and the single redraw comes when the
    // count returns to 0.
    scr_hold();
    scr_hold();
    scr_put_text_at(0, 0, "x", MARKUP_PLAIN);
    scr_release();
    EXPECT_EQ(fe.redraws, before);
    EXPECT_EQ(hold_count, 1);
    scr_release();
    EXPECT_EQ(fe.redraws, before + 1);
    EXPECT_EQ(hold_count, 0);
    // Unheld, every change draws at once.
    scr_put_char('y');
    EXPECT_EQ(fe.redraws, before + 2);
}

TEST(ScrSession, SetCursorRedrawsOnlyWhenNotHeld) {
    test_fe fe;
    int before = fe.redraws;
    scr_hold();
    // A held cursor move updates cursor_row and cursor_column without drawing. Across the explicit
    // fe_scr_redraw and the next move, the redraw count rises by two.
    fe_scr_set_cursor(2, 5);
    EXPECT_EQ(fe.redraws, before);
    EXPECT_EQ(cursor_row, 2);
    EXPECT_EQ(cursor_column, 5);
    fe_scr_redraw();
    fe_scr_set_cursor(1, 1);
    EXPECT_EQ(fe.redraws, before + 2);
}

TEST(ScrSession, UserBreakMovesToTheBreakDevice) {
    test_fe fe;
    fe.add_device(1);
    dev_select(1);
    // Device 1 stays the break target while device 0 becomes the device that prints, so the break
    // request and the polled flag belong to different devices.
    dev_make_current_only(0);  // printing for 0, break target still 1
    user_break_request = 1;
    // Polling moves the global request onto the break device's abort flag and clears the request.
    // It returns the current device's own flag, which is still 0.
    EXPECT_EQ(poll_user_break(), 0) << "the current device's own flag";
    EXPECT_EQ(device_table[1]->abort, 1);
    EXPECT_EQ(user_break_request.load(), 0);
    dev_make_current_only(1);
    EXPECT_EQ(poll_user_break(), 1);
}

TEST(ScrSession, TestFrontEndBreaksAtTheNthKey) {
    // test_fe(0) is the console front end, as the console and windowed traces below show. It
    // queues keys and raises the user break request when it hands out key number break_at_key,
    // here the second.
    test_fe fe(0);
    fe.keys = {'a', 'b', 'c'};
    fe.break_at_key = 2;
    EXPECT_EQ(fe_read_key(), 'a');
    EXPECT_EQ(user_break_request.load(), 0);
    EXPECT_EQ(fe_read_key(), 'b');
    EXPECT_EQ(user_break_request.load(), 1);
    EXPECT_EQ(poll_user_break(), 1);
    EXPECT_EQ(device_table[0]->abort, 1);
}

// ------------------------------------------------------------------ More
TEST(ScrSession, MoreStopsAtThePageLengthInConsoleMode) {
    test_fe fe(0);
    fe.set_session_rows(5);
    // The second queued key, 3, answers the second More stop and raises a break, which the
    // expectations below check. Ten single-line prints on a five-row session give exactly two
    // stops.
    fe.keys = {' ', 3};
    for (int i = 0; i < 10; ++i) fe_sess_print("x", 1);
    EXPECT_EQ(fe.more_stops, 2);
    EXPECT_TRUE(fe.keys.empty());
    ASSERT_EQ(fe.rows_at_key.size(), 2u);
    EXPECT_EQ(fe.rows_at_key[0].help, "More: Type any key to continue.");
    EXPECT_EQ(user_break_request.load(), 1) << "Ctrl-C at the More stop breaks";
    EXPECT_EQ(hold_count, 1) << "output held again after the stop";
    // Screen row 7 is the help row (session_rows + 2), which showed the More prompt during the
    // stop.
    EXPECT_EQ(fe.screen_row(7), "") << "help row cleared after the stop";

    // Console: also while a command file runs.
    macro_active = 1;
    fe.keys = {' '};
    for (int i = 0; i < 5; ++i) fe_sess_print("y", 1);
    EXPECT_EQ(fe.more_stops, 3);
}

TEST(ScrSession, MoreInTheWindowedProgram) {
    test_fe fe(1);
    fe.set_session_rows(4);
    // The windowed front end answers each More stop from more_answers. The false answer stands for
    // Cancel and raises the break.
    fe.more_answers = {true, false};
    for (int i = 0; i < 8; ++i) fe_sess_print("x", 1);
    EXPECT_EQ(fe.more_stops, 2);
    EXPECT_EQ(user_break_request.load(), 1) << "Cancel breaks";

    // Not while a command file runs, and not with paging off.
    macro_active = 1;
    // A running command file and paging turned off each suppress the windowed More, so the stop
    // count stays at 2 through these 16 prints.
    for (int i = 0; i < 8; ++i) fe_sess_print("x", 1);
    macro_active = 0;
    more_paging = 0;
    for (int i = 0; i < 8; ++i) fe_sess_print("x", 1);
    EXPECT_EQ(fe.more_stops, 2);
}

// ------------------------------------------------------------------ logs and errors
// The session log gets every line as the screen shows it (highlighting
// braces gone), the command log only what was typed.
TEST(ScrSession, CommandLogGetsOnlyTheEchoSessionLogEverything) {
    test_fe fe;
    // Both logs are plain files in the working directory, read back after the session below.
    command_log = std::fopen("commands.log", "w");
    device_states[0]->log.file = std::fopen("session.log", "w");
    ASSERT_TRUE(command_log && device_states[0]->log.file);

    // The typed comment line reaches both logs. The same kind of line read from a command file
    // (macro_active set) reaches only the session log.
    ASSERT_TRUE(fe.run("; typed note"));
    // The session log gets the printed line without its braces, as the screen shows it.
    fe_sess_print("{output}", 1);
    fe_report_error("Invalid parameter");
    macro_active = 1;
    ASSERT_TRUE(fe.run("; from a file"));
    macro_active = 0;

    std::fflush(device_states[0]->log.file);
    EXPECT_EQ(read_file("commands.log"), "; typed note\n");
    EXPECT_EQ(read_file("session.log"),
              "; typed note\noutput\nInvalid parameter\n; from a file\n");
}

TEST(ScrSession, ErrorReportContract) {
    test_fe fe;
    // An error report forces the device back to view 0 so the error is seen.
    device_states[0]->view_mode = 2;
    int before = fe.redraws;
    fe_report_error(std::string(300, 'e').c_str());
    EXPECT_EQ(device_states[0]->view_mode, 0);
    // The error text is capped at 255 characters. Stored in the ring, the leading HI takes one of
    // the 255 bytes, which leaves 254 'e' and no LO.
    EXPECT_EQ(std::string(error_message()), std::string(255, 'e'));
    EXPECT_EQ(fe.stored_lines().back(), HI + std::string(254, 'e'));
    EXPECT_GT(fe.redraws, before);
    ASSERT_EQ(fe.errors.size(), 1u);
    EXPECT_EQ(fe.errors[0].size(), 255u);
    // An error outside a command file leaves exit_status at 0.
    EXPECT_EQ(exit_status, 0);
}

// A report's own braces (a file name, a C expression) show as typed: they
// do not end or start the highlight.
TEST(ScrSession, ErrorReportsShowTheirBraces) {
    test_fe fe;
    const struct {
        const char *text, *stored;
    } cases[] = {
        {"Error opening macro file: ./{lvl}.cmd: No such file", "Error opening macro file: ./{lvl}.cmd: No such file"},
        {"} then {", "} then {"},
        {"costs ${x}", "costs ${x}"},
    };
    // Error text is stored raw between HI and LO, so its own braces and dollars neither switch the
    // highlight nor become escapes. error_message keeps the text exactly.
    for (const auto &c : cases) {
        fe_report_error(c.text);
        EXPECT_EQ(fe.stored_lines().back(), HI + c.stored + LO) << c.text;
        EXPECT_STREQ(error_message(), c.text);
    }
}

// Records each line the fake quit handler is given, so a test can count quit runs without ending
// the program.
std::vector<std::string> quit_runs;
void fake_quit(char *line) { quit_runs.emplace_back(line); }
// The fake matcher always resolves quit to this variant, so fake_quit is the handler that runs.
command_variant fake_quit_variant = {fake_quit, 0};
command_variant *fake_quit_match() { return &fake_quit_variant; }

TEST(ScrSession, QuitOnErrorRunsTheQuitLineOnce) {
    test_fe fe;
    // Copies the real quit record and replaces only its matcher. The table is the console table
    // with the quit slot pointing at the copy, and command_table is set to it.
    command_record quit = *console_command_table[cmd_table_find("quit")];
    quit.matcher = fake_quit_match;
    const command_record *table[CONSOLE_COMMAND_COUNT];
    for (int i = 0; i < CONSOLE_COMMAND_COUNT; ++i) table[i] = console_command_table[i];
    table[cmd_table_find("quit")] = &quit;
    command_table = table;
    quit_runs.clear();

    // Not in a command file: nothing more happens.
    quit_on_error = 1;
    fe_report_error("Error reading registers");
    EXPECT_TRUE(quit_runs.empty());
    EXPECT_EQ(exit_status, 0);

    // Inside a command file the error sets exit_status to 1 and runs the quit line "quit ;on
    // error" exactly once, echoed as the newest session line.
    macro_active = 1;
    fe_report_error("Error reading registers");
    EXPECT_EQ(exit_status, 1);
    EXPECT_EQ(quit_runs, (std::vector<std::string>{"quit ;on error"}));
    EXPECT_EQ(fe.last_lines(1)[0], "quit ;on error");
}

TEST(ScrSession, QuitOnErrorDoesNotLoopWhenTheQuitLineFails) {
    test_fe fe;
    // The quit line itself is refused (a matcher that always fails).
    command_record quit = *console_command_table[cmd_table_find("quit")];
    // The matcher sets its own error message and returns null, so the quit line is refused as a
    // command error.
    quit.matcher = []() -> command_variant * {
        set_error_message_raw("Invalid parameter");
        return nullptr;
    };
    const command_record *table[CONSOLE_COMMAND_COUNT];
    for (int i = 0; i < CONSOLE_COMMAND_COUNT; ++i) table[i] = console_command_table[i];
    table[cmd_table_find("quit")] = &quit;
    command_table = table;
    macro_active = 1;
    quit_on_error = 1;
    fe_report_error("first");
    // The refusal of the quit line is reported once as a second error and does not start another
    // quit, so exactly two errors are recorded.
    EXPECT_EQ(fe.errors, (std::vector<std::string>{"first", "Invalid parameter"}));
}

TEST(ScrSession, DeviceResetJoinsTheSharedSession) {
    // The same reset is checked for both the console (0) and windowed (1) front ends, each with a
    // fresh test_fe.
    for (int gui = 0; gui < 2; ++gui) {
        SCOPED_TRACE(gui ? "windowed" : "console");
        test_fe fe(gui);
        fe_sess_print("before", 1);
        // The poll-failed mark is set beforehand so the test can see that creating the device
        // clears it.
        device_poll_failed[4] = 1;
        ASSERT_EQ(dev_create(4, "78401"), 1);
        EXPECT_EQ(device_states[4]->ring, session_line_ring);
        EXPECT_EQ(device_poll_failed[4], 0);
        EXPECT_TRUE(fe.plain_lines().empty()) << "a device reset empties the shared ring";
        // After the reset, the cursor sits on the prompt row, which is row session_rows.
        EXPECT_EQ(cursor_row, session_rows);
        // The windowed front end gives the device its own work directory, while the console uses
        // "./".
        if (gui) EXPECT_EQ(std::string(device_table[4]->work_dir), fe.work_dir());
        else EXPECT_STREQ(device_table[4]->work_dir, "./");
    }
}

TEST(ScrSession, LoadImageReplacesTheSessionRows) {
    test_fe fe;
    fe.set_session_rows(3);
    ring_start = 2;
    // Each row is 257 bytes, a full 256-character row plus its terminator.
    static char rows[3][257] = {"first", "second", "third"};
    fe_scr_load_image(rows);
    // Loading an image resets ring_start to 0, so screen rows equal buffer rows, and it clears the
    // highlight attributes of the loaded rows.
    EXPECT_EQ(ring_start, 0);
    EXPECT_EQ(fe.screen_row(0), "first");
    EXPECT_EQ(fe.screen_row(2), "third");
    EXPECT_EQ(row_attrs(0, 3), "...");
}

}  // namespace
