// The console front end on the fake terminal (and line mode on a pipe): the
// screen layout, sizing, session output, More paging, the key read that
// services running devices, and the line editor against the real engine.
#include <gtest/gtest.h>

#include <fstream>
#include <cstring>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include "engine/cmdline/cmd_table.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "base/fe.h"
#include "engine/session/fe_engine.h"
#include "engine/session/input_line.h"
#include "console/input_console.h"
#include "console/input_startup.h"
#include "engine/run/run_service.h"
#include "engine/cmdline/cmd_dispatch.h"
#include "objfile/coff_tables.h"
#include "engine/session/scr_screen.h"
#include "engine/session/sess_devices.h"
#include "engine/session/sess_print.h"
#include "platform/clock.h"
#include "platform/term_fake.h"
#include "fixtures/cdb_frames_fixture.h"
#include "support/door_board.h"
#include "support/test_fe.h"

// The stop service the console polls while a device runs: here a script
// that stops the device after a number of passes and prints its stop line.
namespace {
int service_calls = 0;
int service_stop_after = -1;  // never

// A tracing device: its stop service looks at the break request at every
// pass and ends the run when it sees one; else the trace ends after 200
// passes.
int trace_broken = 0;
int tracing_service(int device)
{
    service_calls++;
    if (poll_user_break()) {
        trace_broken = 1;
        device_states[device]->running = 0;
    } else if (service_calls >= 200) {
        device_states[device]->running = 0;
    }
    return 0;
}

int scripted_service(int device)
{
    service_calls++;
    if (service_stop_after >= 0 && service_calls >= service_stop_after) {
        device_states[device]->running = 0;
        fe_sess_print("{Break #1} stopped", 1);
    }
    return 0;
}
}  // namespace

namespace {

class Console : public ::testing::Test {
protected:
    std::unique_ptr<test_fe> fe;

    void SetUp() override { start(24, 80); }
    void start(int rows, int cols)
    {
        fe.reset();
        fe = std::make_unique<test_fe>(0);
        service_calls = 0;
        service_stop_after = -1;
        term_fake_reset(rows, cols);
        con_install(&term_fake);
        con_service_device = scripted_service;
        fe_screen_init();
        fe_sess_select_device(0);
    }
    void TearDown() override
    {
        fe.reset();
        term_use(nullptr);
    }
    // Runs the line editor until the key script ends (which ends the
    // program); returns the lines it accepted.
    std::vector<std::string> edit_until_end()
    {
        std::vector<std::string> lines;
        try {
            for (;;) {
                char out[LINE_BUFFER];
                con_read_command_line(out);
                lines.push_back(out);
            }
        } catch (const test_fe::quit_requested &) {
        }
        return lines;
    }
};

TEST(ConsoleSize, Clamping)
{
    struct {
        int rows, cols, want_rows, want_cols;
    } cases[] = {
        {24, 80, 24, 80}, {120, 300, 99, 255}, {99, 255, 99, 255}, {100, 256, 99, 255},
        {3, 10, 5, 16},   {0, 0, 5, 16},       {5, 16, 5, 16},     {1000, 40, 99, 40},
    };
    for (auto &c : cases) {
        int r, k;
        con_clamp_size(c.rows, c.cols, &r, &k);
        EXPECT_EQ(r, c.want_rows) << c.rows << "x" << c.cols;
        EXPECT_EQ(k, c.want_cols) << c.rows << "x" << c.cols;
    }
}

// The engine takes the console's own path (its screen rows, its editor and
// questions, its polling wait, its exit, the heap) wherever the front end's
// table lacks a service, and the windowed one's where the table has it.  The
// tests' console front end must therefore offer exactly the services of the
// console program's table, or every console test would run the windowed
// program's paths.
TEST_F(Console, TheTestFrontEndOffersTheConsoleProgramsServices)
{
    const fe_services &program = *fe_installed();   // con_install's table
    const fe_services &fake = fe->table();
    ASSERT_NE(&program, &fake);
    struct service {
        const char *name;
        bool (*offered)(const fe_services &);
    } services[] = {
        {"alloc", [](const fe_services &t) { return t.alloc != nullptr; }},
        {"free", [](const fe_services &t) { return t.free != nullptr; }},
        {"realloc", [](const fe_services &t) { return t.realloc != nullptr; }},
        {"quit", [](const fe_services &t) { return t.quit != nullptr; }},
        {"close_device_windows", [](const fe_services &t) { return t.close_device_windows != nullptr; }},
        {"update_windows", [](const fe_services &t) { return t.update_windows != nullptr; }},
        {"wait_key_or_time", [](const fe_services &t) { return t.wait_key_or_time != nullptr; }},
        {"wait_service_request", [](const fe_services &t) { return t.wait_service_request != nullptr; }},
        {"ask_file_exists", [](const fe_services &t) { return t.ask_file_exists != nullptr; }},
        {"ask_yes_no", [](const fe_services &t) { return t.ask_yes_no != nullptr; }},
        {"edit_line", [](const fe_services &t) { return t.edit_line != nullptr; }},
        {"init_working_directory", [](const fe_services &t) { return t.init_working_directory != nullptr; }},
        {"set_help_line", [](const fe_services &t) { return t.set_help_line != nullptr; }},
        {"set_error_line", [](const fe_services &t) { return t.set_error_line != nullptr; }},
        {"show_prompt", [](const fe_services &t) { return t.show_prompt != nullptr; }},
        {"key_help", [](const fe_services &t) { return t.key_help != nullptr; }},
        {"draw", [](const fe_services &t) { return t.draw != nullptr; }},
        {"read_key", [](const fe_services &t) { return t.read_key != nullptr; }},
        {"wait_key", [](const fe_services &t) { return t.wait_key != nullptr; }},
        {"more_stop", [](const fe_services &t) { return t.more_stop != nullptr; }},
    };
    for (const service &s : services)
        EXPECT_EQ(s.offered(fake), s.offered(program)) << s.name;
    EXPECT_EQ(fake.more_in_files, program.more_in_files);
}

TEST_F(Console, LayoutAt80x24)
{
    EXPECT_EQ(session_rows, 21);
    EXPECT_EQ(prompt_row, 21);
    EXPECT_EQ(screen_columns, 80);
    fe_sess_print("hello {world}", 1);
    cmd_show_prompt();
    show_error_line("Too many parameters");
    fe_scr_redraw();
    EXPECT_EQ(term_fake_row(20), "hello world");
    EXPECT_EQ(term_fake_attr(20, 6), TERM_ATTR_HIGHLIGHT);
    EXPECT_EQ(term_fake_attr(20, 5), TERM_ATTR_NORMAL);
    EXPECT_EQ(term_fake_row(21), "0>");
    EXPECT_EQ(term_fake_attr(21, 0), TERM_ATTR_HIGHLIGHT);
    EXPECT_EQ(term_fake_attr(21, 2), TERM_ATTR_NORMAL);
    EXPECT_EQ(term_fake_row(22), "Too many parameters");
    std::string summary;
    for (const char *p = help_summary[0]; *p; p++)
        if (*p != '{' && *p != '}')
            summary += *p;
    EXPECT_EQ(term_fake_row(23), summary);
}

TEST_F(Console, ResizeIsClampedAndShowsTheSessionAgain)
{
    fe_sess_print("line one", 1);
    fe_scr_redraw();
    struct {
        int rows, cols, session, columns;
    } cases[] = {{120, 300, 96, 255}, {3, 10, 2, 16}, {30, 100, 27, 100}};
    for (auto &c : cases) {
        term_fake_resize(c.rows, c.cols);
        term_fake_key('x');
        EXPECT_EQ(fe_read_key(), 'x');
        EXPECT_EQ(session_rows, c.session);
        EXPECT_EQ(prompt_row, c.session);
        EXPECT_EQ(screen_columns, c.columns);
        if (c.rows >= 5) {
            EXPECT_EQ(term_fake_row(c.session - 1), "line one") << c.rows;
        }
    }
}

// A resize while the editor waits for a key leaves the cursor on the
// prompt row at the editor's column, not after the last session line drawn.
TEST_F(Console, ResizeKeepsTheCursorOnThePromptRow)
{
    fe_sess_print("a line of the session", 1);
    fe_scr_set_cursor(session_rows, 7);
    for (auto size : {std::pair{30, 100}, std::pair{12, 40}, std::pair{24, 80}}) {
        term_fake_resize(size.first, size.second);
        term_fake_key('x');
        EXPECT_EQ(fe_read_key(), 'x');
        EXPECT_EQ(term_fake_cursor_row(), size.first - 3) << size.first;
        EXPECT_EQ(term_fake_cursor_col(), 7) << size.first;
    }
}

// A window that changes size while no key is read (the wait command
// redraws its help row and reads none) is laid out anew at the next draw,
// with the prompt, error and help rows at the bottom of the new window.
TEST_F(Console, AWindowChangedWhileNoKeyIsReadIsLaidOutAtTheNextDraw)
{
    fe_sess_print("a line of the session", 1);
    cmd_show_prompt();
    show_help_line("{Wait command: Type <CTRL-C> to continue. }\t");
    fe_scr_redraw();
    for (auto size : {std::pair{30, 100}, std::pair{12, 40}}) {
        SCOPED_TRACE(size.first);
        term_fake_resize(size.first, size.second);
        fe_scr_redraw();
        EXPECT_EQ(session_rows, size.first - 3);
        EXPECT_EQ(screen_columns, size.second);
        EXPECT_EQ(term_fake_row(size.first - 4), "a line of the session");
        EXPECT_EQ(term_fake_row(size.first - 3), "0>");
        EXPECT_EQ(term_fake_row(size.first - 1), "Wait command: Type <CTRL-C> to continue.");
    }
}

TEST_F(Console, MoreStopsAfterAPageAndTakesAnyKey)
{
    term_fake_key('x');
    for (int i = 1; i <= 25; i++)
        fe_sess_print(("line " + std::to_string(i)).c_str(), 1);
    EXPECT_EQ(term_fake_pending(), 0);  // one stop, after 21 lines
    EXPECT_EQ(user_break_request.load(), 0);
    fe_scr_redraw();
    EXPECT_EQ(term_fake_row(23), "");  // the More notice is gone again
}

TEST_F(Console, CtrlCAtMoreSetsTheBreakRequest)
{
    term_fake_key(3);
    for (int i = 1; i <= 21; i++)
        fe_sess_print("x", 1);
    EXPECT_EQ(term_fake_pending(), 0);
    EXPECT_EQ(user_break_request.load(), 1);
    EXPECT_NE(poll_user_break(), 0);  // the printing command sees it
}

TEST_F(Console, RedrawIsSuppressedForAnotherDevicesRecord)
{
    fe->add_device(1);
    fe_scr_redraw();
    int shows = term_fake_shows();
    dev_make_current_only(1);  // current record: device 1; selected: device 0
    fe_scr_redraw();
    EXPECT_EQ(term_fake_shows(), shows);
    EXPECT_EQ(hold_count, 0);
    dev_make_current_only(0);
    fe_scr_redraw();
    EXPECT_EQ(term_fake_shows(), shows + 1);
}

TEST_F(Console, KeysArriveWhileADeviceRunsAndIsServiced)
{
    device_states[0]->running = 1;
    term_fake_key('g', 100);
    EXPECT_EQ(fe_read_key(), 'g');
    // Serviced between waits that grow to RUN_POLL_MAX_MS while nothing is
    // pending, not in a busy loop.
    EXPECT_GE(service_calls, 100 / RUN_POLL_MAX_MS);
    EXPECT_LE(service_calls, 100 / RUN_POLL_MAX_MS + 8);
    EXPECT_EQ(term_fake_now_ms(), 100);
    EXPECT_EQ(device_states[0]->running, 1);
}

TEST_F(Console, DeviceThatStopsByItselfEndsTheKeyReadWithZero)
{
    device_states[0]->running = 1;
    service_stop_after = 3;
    fe_scr_redraw();
    EXPECT_EQ(fe_read_key(), 0);
    EXPECT_EQ(service_calls, 3);
    EXPECT_EQ(term_fake_pending(), 0);
    fe_scr_redraw();
    EXPECT_EQ(term_fake_row(20), "Break #1 stopped");
}

TEST_F(Console, FailedPollIsNotRepeated)
{
    device_states[0]->running = 1;
    device_poll_failed[0] = 1;
    term_fake_key('k');
    EXPECT_EQ(fe_read_key(), 'k');
    EXPECT_EQ(service_calls, 0);
}

TEST_F(Console, BreakWakesTheKeyReadAsCtrlC)
{
    term_fake_key(TERM_KEY_BREAK);
    EXPECT_EQ(fe_read_key(), 3);
}

// Ctrl-C typed at the prompt while a device traces must reach the device:
// the key read keeps servicing instead of handing the editor a key 3 that
// would clear the request before the stop service saw it.
TEST_F(Console, CtrlCAtThePromptStopsATracingDevice)
{
    con_service_device = tracing_service;
    device_states[0]->running = 1;
    term_fake_key(TERM_KEY_BREAK, 60);
    term_fake_key('m', 400);
    term_fake_text("ore\r");
    trace_broken = 0;
    std::vector<std::string> lines = edit_until_end();
    EXPECT_EQ(trace_broken, 1);
    EXPECT_LT(service_calls, 200);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "more");
    EXPECT_EQ(user_break_request.load(), 0);
}

// Ctrl-C at a More stop is the More stop's key even while a device runs.
TEST_F(Console, CtrlCAtMoreWhileADeviceRunsInterruptsThePrinting)
{
    device_states[0]->running = 1;
    term_fake_key(TERM_KEY_BREAK);
    term_fake_key('z', 100);
    for (int i = 1; i <= 21; i++)
        fe_sess_print("x", 1);
    EXPECT_EQ(term_fake_pending(), 1);  // the 'z' is left for later
    EXPECT_NE(poll_user_break(), 0);
}

TEST_F(Console, ShellEscapeGivesTheTerminalBackAndTakesItAgain)
{
    EXPECT_TRUE(term_fake_is_open());
    fe_restore();
    EXPECT_FALSE(term_fake_is_open());
    fe_screen_init();
    EXPECT_TRUE(term_fake_is_open());
    EXPECT_EQ(term_fake_opens(), 2);
    EXPECT_EQ(session_rows, 21);
}

TEST_F(Console, EditorCompletesAndClearsOnTheScreen)
{
    term_fake_text("d ");
    term_fake_key(TERM_KEY_EOF);
    edit_until_end();
    EXPECT_EQ(term_fake_row(21), "0>display");
    EXPECT_EQ(term_fake_cursor_row(), 21);
    EXPECT_EQ(term_fake_cursor_col(), 10);

    start(24, 80);
    term_fake_text("d \b");
    term_fake_key(TERM_KEY_EOF);
    edit_until_end();
    EXPECT_EQ(term_fake_row(21), "0>");
    EXPECT_EQ(term_fake_cursor_col(), 2);
}

TEST_F(Console, EditorReturnsCheckedLinesAndUsesHistory)
{
    term_fake_text("; one\r; two {a?b}\r\r\x02\x02\x06\r");
    std::vector<std::string> lines = edit_until_end();
    std::vector<std::string> want = {"; one", "; two {a?b}", "; two {a?b}", "; one"};
    EXPECT_EQ(lines, want);
    EXPECT_STREQ(command_history[0], "; one");
    EXPECT_STREQ(command_history[1], "; two {a?b}");
}

TEST_F(Console, EditorKeepsARefusedLineWithTheCursorAtTheError)
{
    term_fake_text("abc def\r");
    std::vector<std::string> lines = edit_until_end();
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(term_fake_row(21), "0>abc def");
    EXPECT_EQ(term_fake_row(22), "Too many parameters");
    EXPECT_EQ(term_fake_cursor_col(), 2 + 4);
}

TEST_F(Console, EditorScrollsTheSession)
{
    more_paging = 0;
    for (int i = 1; i <= 30; i++)
        fe_sess_print(("line " + std::to_string(i)).c_str(), 1);
    term_fake_key(21);  // Page Up: one line back
    term_fake_key(TERM_KEY_EOF);
    edit_until_end();
    EXPECT_EQ(term_fake_row(20), "line 29");
}

// Line mode on a pipe: lines in, session lines and refusals out.
class ConsoleLineMode : public ::testing::Test {
protected:
    std::unique_ptr<test_fe> fe;
    int saved_stdin = -1;
    void SetUp() override
    {
        fe = std::make_unique<test_fe>(0);
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        saved_stdin = dup(0);
        dup2(p[0], 0);
        close(p[0]);
        const char script[] = "; hello\n\n  \t\nabc def\r\n; {bye}\n";
        ASSERT_EQ(write(p[1], script, sizeof script - 1), ssize_t(sizeof script - 1));
        close(p[1]);
        term_line_reset_input();
        con_install(&term_line);
        fe_screen_init();
    }
    void TearDown() override
    {
        fe.reset();
        dup2(saved_stdin, 0);
        close(saved_stdin);
        term_line_reset_input();
        term_use(nullptr);
    }
};

TEST_F(ConsoleLineMode, ReadsLinesPrintsSessionAndQuitsAtEnd)
{
    testing::internal::CaptureStdout();
    std::vector<std::string> lines;
    int status = -1;
    try {
        for (;;) {
            char out[LINE_BUFFER];
            con_read_command_line(out);
            lines.push_back(out);
            fe->run(out);
        }
    } catch (const test_fe::quit_requested &q) {
        status = q.status;
    }
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(lines, (std::vector<std::string>{"; hello", "; {bye}"}));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(printed, "; hello\nabc def\nToo many parameters (column 5)\n; {bye}\n");
}

TEST_F(ConsoleLineMode, WaitKeyTakesNothingFromTheScript)
{
    fe_wait_key();
    char out[LINE_BUFFER];
    con_read_command_line(out);
    EXPECT_STREQ(out, "; hello");
}

TEST_F(ConsoleLineMode, SubPromptKeysComeFromTheScript)
{
    // A sub-prompt reads the next bytes; LF is Enter.
    EXPECT_EQ(fe_read_key(), ';');
    EXPECT_EQ(fe_read_key(), ' ');
    for (int i = 0; i < 5; i++)
        fe_read_key();
    EXPECT_EQ(fe_read_key(), 13);
    // At the end of the script a sub-prompt gets Esc, every time.
    int reads = 0;
    while (fe_read_key() != 27 && reads < 100)
        reads++;
    EXPECT_LT(reads, 100);
    EXPECT_EQ(fe_read_key(), 27);
}

TEST_F(ConsoleLineMode, RunningDevicesGetAMomentBeforeTheNextLine)
{
    // A script's "trace 3" must have ended before its next command is
    // taken, even though that line is already waiting on the pipe; a run
    // that goes on is left running after a short grace.
    struct row {
        int stop_after;  // service passes until the device stops (-1 never)
        int running_after;
    };
    const row rows[] = {{1, 0}, {3, 0}, {-1, 1}};
    int (*saved_service)(int) = con_service_device;
    con_service_device = scripted_service;
    clock_use_virtual();
    for (const row &r : rows) {
        SCOPED_TRACE(r.stop_after);
        term_line_reset_input();
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        dup2(p[0], 0);
        close(p[0]);
        ASSERT_EQ(write(p[1], "; next\n", 7), 7);
        close(p[1]);
        service_calls = 0;
        service_stop_after = r.stop_after;
        device_states[0]->running = 1;
        uint64_t t0 = clock_now_ms();
        testing::internal::CaptureStdout();
        char out[LINE_BUFFER];
        con_read_command_line(out);
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_STREQ(out, "; next");
        EXPECT_EQ(device_states[0]->running, r.running_after);
        if (r.stop_after > 0) {
            EXPECT_EQ(service_calls, r.stop_after);
            EXPECT_EQ(printed.rfind("Break #1 stopped\n", 0), 0u) << printed;
        } else {
            EXPECT_GE(clock_now_ms() - t0, (uint64_t)CON_LINE_GRACE_MS);
            EXPECT_LE(clock_now_ms() - t0, (uint64_t)CON_LINE_GRACE_MS + 20);
        }
    }
    device_states[0]->running = 0;
    clock_use_real();
    con_service_device = saved_service;
}

TEST_F(ConsoleLineMode, OutputFileQuestionTakesTheNextLineAsItsAnswer)
{
    // The question is printed; the answer is a whole script line; anything
    // else (another command, the end of the script) cancels and changes no
    // file.
    std::string path = fe->work_dir() + "/keep.lod";
    {
        std::ofstream(path) << "x";
    }
    struct row {
        const char *script;
        int mode;            // what ask_output_file_mode gives
        const char *next;    // the line read after the answer
    };
    const row rows[] = {
        {"a\n; after\n", 1, "; after"},
        {" o \n; after\n", 0, "; after"},
        {"O\n; after\n", -1, "; after"},  // as at the keyboard, upper case is no answer
        {"c\n; after\n", -1, "; after"},
        {"evaluate 5\n; after\n", -1, "; after"},
        {"", -1, nullptr},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.script);
        term_line_reset_input();
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        dup2(p[0], 0);
        close(p[0]);
        ssize_t n = (ssize_t)strlen(r.script);
        ASSERT_EQ(write(p[1], r.script, (size_t)n), n);
        close(p[1]);
        testing::internal::CaptureStdout();
        int mode = ask_output_file_mode(path.c_str(), 0);
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(mode, r.mode);
        EXPECT_NE(printed.find("A file with the same name currently exists"), std::string::npos) << printed;
        if (r.next) {
            testing::internal::CaptureStdout();
            char out[LINE_BUFFER];
            con_read_command_line(out);
            testing::internal::GetCapturedStdout();
            EXPECT_STREQ(out, r.next);
        }
    }
}

TEST_F(ConsoleLineMode, EndOfInputQuitsWithTheExitStatusInExitOnErrorMode)
{
    quit_on_error = 1;
    exit_status = 1;
    testing::internal::CaptureStdout();
    int status = -1;
    try {
        for (;;) {
            char out[LINE_BUFFER];
            con_read_command_line(out);
        }
    } catch (const test_fe::quit_requested &q) {
        status = q.status;
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 1);
}

// While a device runs and no key comes, the console must sleep in its key
// waits: measured on the real line-mode back-end over an idle pipe.
TEST(ConsoleIdle, PollingARunningDeviceCostsLittleCpu)
{
    test_fe fe(0);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    int saved = dup(0);
    dup2(p[0], 0);
    close(p[0]);
    term_line_reset_input();
    con_install(&term_line);
    con_service_device = scripted_service;
    fe_screen_init();
    service_calls = 0;
    service_stop_after = -1;
    device_states[0]->running = 1;
    // Write a key after 1.5 seconds from a child process.
    pid_t child = fork();
    if (child == 0) {
        usleep(1500 * 1000);
        ssize_t r = write(p[1], "k", 1);
        _exit(r == 1 ? 0 : 1);
    }
    close(p[1]);
    struct rusage before, after;
    getrusage(RUSAGE_SELF, &before);
    struct timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    int key = fe_read_key();
    clock_gettime(CLOCK_MONOTONIC, &t1);
    getrusage(RUSAGE_SELF, &after);
    auto secs = [](const timeval &t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    double cpu = secs(after.ru_utime) - secs(before.ru_utime) + secs(after.ru_stime) - secs(before.ru_stime);
    double wall = double(t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) / 1e9;
    EXPECT_EQ(key, 'k');
    EXPECT_GE(wall, 1.0);
    EXPECT_LT(cpu / wall, 0.05) << "cpu " << cpu << " s in " << wall << " s";
    EXPECT_GE(service_calls, 20);
    dup2(saved, 0);
    close(saved);
    term_line_reset_input();
    term_use(nullptr);
}

}  // namespace

namespace {

// A command with a device list that may not run on a running device.
std::vector<int> step_runs;
void step_exec(char *) { step_runs.push_back(current_device); }
command_variant step_variants[] = {{step_exec, 0}};
command_variant *match_step() { return &step_variants[0]; }
const char *const no_lines[] = {nullptr};
const command_record step_record = {"step", "st", "step", no_lines, no_lines, match_step, 2, 0, step_variants, 1};
const command_record *const step_table[] = {&step_record};

TEST_F(Console, DeviceLoopRefusesTheRunningDeviceAndRunsTheOthers)
{
    command_table = step_table;
    command_count = 1;
    step_runs.clear();
    fe->add_device(1);
    fe->add_device(2);
    device_states[1]->running = 1;
    char line[LINE_BUFFER] = "step dv0..2";
    ASSERT_NE(cmd_parse_line(line, 1), nullptr);
    con_execute(line);
    EXPECT_EQ(step_runs, (std::vector<int>{0, 2}));
    std::vector<std::string> lines = fe->plain_lines();
    std::vector<std::string> tail(lines.end() - 3, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"step dv0..2", "EKM #1", "Device is not in debug mode"}));
    EXPECT_EQ(current_device, 0);
    EXPECT_EQ(break_device, 0);
}

}  // namespace

namespace {

std::vector<int> location_draws;
void record_location(int device) { location_draws.push_back(device); }

TEST_F(Console, AnErrorInAViewBringsTheWholeSessionBack)
{
    // An error reported while the assembly view is up (a stop found by a
    // poll, say) switches to the session: every session row shows the
    // session again, none keeps the view's text.
    fe_sess_print("before the view", 1);
    cur_device_state->view_mode = 1;
    for (int r = 0; r < session_rows; r++)
        scr_put_text_at(r, 0, "  000100   VIEWTEXT", MARKUP_PLAIN);
    fe_sess_print("go", 1);
    fe_report_error("Stopped at debug instruction in user program");
    EXPECT_EQ(cur_device_state->view_mode, 0);
    for (int r = 0; r < session_rows; r++)
        EXPECT_EQ(term_fake_row(r).find("VIEWTEXT"), std::string::npos) << "row " << r;
    EXPECT_EQ(term_fake_row(session_rows - 1), "Stopped at debug instruction in user program");
    EXPECT_EQ(term_fake_row(session_rows - 2), "go");
    EXPECT_EQ(term_fake_row(session_rows - 3), "before the view");
}

TEST_F(Console, CtrlWTogglesTheView)
{
    sess_location_display = record_location;
    location_draws.clear();
    struct {
        bool source_files;
        std::vector<int> views;  // view mode after each Ctrl-W
    } cases[] = {{false, {1, 0, 1}}, {true, {2, 1, 0, 2}}};
    for (auto &c : cases) {
        cur_device_state->view_mode = 0;
        if (c.source_files) {
            auto tables = std::make_unique<coff_debug>();
            tables->files.push_back(source_file{});
            coff_set_tables(0, std::move(tables));
        }
        for (int want : c.views) {
            term_fake_key(23);
            term_fake_key(TERM_KEY_EOF);
            edit_until_end();
            EXPECT_EQ(cur_device_state->view_mode, want) << c.source_files;
        }
    }
    // The location display is drawn for every view but the session.
    EXPECT_EQ(location_draws.size(), 5u);
    sess_location_display = nullptr;
    coff_free(0);
}

}  // namespace

namespace {

TEST_F(Console, HelpKeyPrintsTheCommandsHelpAndCtrlCAtMoreEndsIt)
{
    int go = cmd_table_find("go");
    ASSERT_GE(go, 0);
    int help_count = 0;
    while (command_table[go]->help_lines[help_count])
        help_count++;
    size_t before = fe->plain_lines().size();
    term_fake_text("g ?");
    term_fake_key(TERM_KEY_EOF);
    edit_until_end();
    std::vector<std::string> lines = fe->plain_lines();
    ASSERT_EQ(lines.size() - before, size_t(help_count));
    EXPECT_EQ(lines.back(), "  Reset devices 0 and 1 and run them.");

    // The display command's help is longer than a page: Ctrl-C at the More
    // stop ends it there.
    int display = cmd_table_find("display");
    int display_count = 0;
    while (command_table[display]->help_lines[display_count])
        display_count++;
    ASSERT_GT(display_count, 21);
    more_count = 5;  // the help starts a fresh page
    before = fe->plain_lines().size();
    term_fake_text("d ?");
    term_fake_key(3);  // at the More stop
    term_fake_key(TERM_KEY_EOF);
    edit_until_end();
    EXPECT_EQ(fe->plain_lines().size() - before, 21u);
    EXPECT_EQ(term_fake_pending(), 0);
}

}  // namespace

namespace {

int failing_calls = 0;
int failing_service(int) { failing_calls++; return -1; }

TEST_F(Console, FailingPollMarksTheDeviceAndStopsPollingIt)
{
    con_service_device = failing_service;
    failing_calls = 0;
    device_states[0]->running = 1;
    EXPECT_EQ(fe_read_key(), 0);  // the only running device failed: no pass serviced
    EXPECT_EQ(failing_calls, 1);
    EXPECT_EQ(device_poll_failed[0], 1);
    term_fake_key('q');
    EXPECT_EQ(fe_read_key(), 'q');
    EXPECT_EQ(failing_calls, 1);
}

}  // namespace

namespace {

// As kmrcon's main loop runs a typed line.
void type(const char *text)
{
    char line[LINE_BUFFER] = {};
    std::strncpy(line, text, sizeof line - 1);
    ASSERT_NE(cmd_parse_line(line, 1), nullptr) << text;
    con_execute(line);
}

// On the full screen, stopped in f called from g (the C program of the
// frame tests, its sources in the working directory), the source and
// assembly views follow the frame the user selects: its line or address
// marked, the status line naming it.
TEST(ConsoleViews, TheViewsFollowTheSelectedFrame)
{
    door_board b;
    ASSERT_TRUE(b.load(cdb_frames::description()));
    std::ofstream(b.fe->work_dir() + "/main.c") << cdb_frames::main_c_source();
    std::ofstream(b.fe->work_dir() + "/util.c") << cdb_frames::util_c_source();
    term_fake_reset(24, 80);
    con_install(&term_fake);
    fe_screen_init();
    fe_sess_select_device(0);
    for (const char *l : {"break util.c@17", "go"})
        type(l);
    b.poll();
    ASSERT_EQ(b.reg("pc"), 0x240u);
    const struct {
        const char *line;
        const char *status;   // row 0
        const char *marked;   // the one row marked with the pc
    } steps[] = {
        {"list .", "src:util.c@14 pc=util.c@17 pi:$240 <Ff+11> section:.txt", "=>    17     for (j = 0; j < 2; j++)"},
        {"up", "src:util.c@10 pc=util.c@13 pi:$22d <Fg+23> section:.txt", "=>    13     return f(k, 2, 3) + k;"},
        {"up", "src:main.c@21 pc=main.c@24 pi:$120 <Fmain+10> section:.txt", "=>    24     total = g(i);"},
        {"down", "src:util.c@10 pc=util.c@13 pi:$22d <Fg+23> section:.txt", "=>    13     return f(k, 2, 3) + k;"},
        {"down", "src:util.c@10 pc=util.c@17 pi:$240 <Ff+11> section:.txt", "=>    17     for (j = 0; j < 2; j++)"},
        {"view a", "asm:pi:$240 pc=util.c@17 pi:$240 <Ff+11> section:.txt", "=>000240       Ff+0011 move #$0,x0"},
        {"frame #1", "asm:pi:$22d pc=util.c@13 pi:$22d <Fg+23> section:.txt", "=>00022d       Fg+0023 move (r6)-"},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.line);
        type(s.line);
        fe_scr_redraw();
        EXPECT_EQ(term_fake_row(0), s.status);
        std::vector<std::string> marked;
        for (int r = 1; r < 21; r++)
            if (term_fake_row(r).rfind("=>", 0) == 0)
                marked.push_back(term_fake_row(r));
        EXPECT_EQ(marked, std::vector<std::string>{s.marked});
    }
    term_use(nullptr);
}

}  // namespace

namespace {

// Paging the assembly view back from address 0 wraps to the top of program
// memory; the status line names the address its first row shows (24 bits),
// not the sum that went below 0, and paging forward comes back to 0.
TEST(ConsoleViews, PagingBackPastAddressZeroNamesTheFirstRowsAddress)
{
    door_board b;
    term_fake_reset(24, 80);
    con_install(&term_fake);
    fe_screen_init();
    fe_sess_select_device(0);
    // The page's address in the status line ("asm:SPACE:$ADDR ...") and
    // the address of its first row ("  ADDR ...").
    auto status_address = [] {
        std::string s = term_fake_row(0);
        size_t dollar = s.find('$');
        return dollar == std::string::npos ? ~0ul : std::stoul(s.substr(dollar + 1), nullptr, 16);
    };
    auto first_row_address = [] { return std::stoul(term_fake_row(1).substr(2, 6), nullptr, 16); };
    b.set("pc", 0);
    const struct {
        const char *line;
        unsigned long first;
    } steps[] = {{"list p:0", 0}, {"list -", 0xffffec}, {"list -", 0xffffd8}, {"list +", 0xffffec}, {"list +", 0}};
    for (const auto &s : steps) {
        SCOPED_TRACE(s.line);
        type(s.line);
        fe_scr_redraw();
        EXPECT_EQ(first_row_address(), s.first) << term_fake_row(1);
        EXPECT_EQ(status_address(), s.first) << term_fake_row(0);
    }
    term_use(nullptr);
}

}  // namespace

namespace {

// "?" shows the help command's text of the topic the line completed to: a
// line that completes to no command has the topic "comments" (it begins
// with ";") or "macros", whose texts are more than the one line the help
// row cycles; the sub-prompt of terminal input has the topic "tio2".
TEST_F(Console, HelpKeyShowsTheTopicTextOfLinesThatAreNoCommand)
{
    const struct {
        const char *typed;
        const char *first;  // the text's first and last lines
        const char *last;
    } rows[] = {
        {"; ?", "  ----------- User Comments -----------",
         "  comment.  It can be logged to the output log files to document a session."},
        {"mymacro ?", "  ----------- Macro Commands -----------",
         "  Macro command files may be created using the simulator LOG command."},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.typed);
        size_t before = fe->plain_lines().size();
        term_fake_text(r.typed);
        term_fake_key(TERM_KEY_EOF);
        edit_until_end();
        std::vector<std::string> lines = fe->plain_lines();
        ASSERT_GT(lines.size(), before);
        EXPECT_EQ(lines[before], r.first);
        EXPECT_EQ(lines.back(), r.last);
    }

    size_t before = fe->plain_lines().size();
    term_fake_key('?');
    term_fake_key(27);
    char line[LINE_BUFFER] = "Enter hex value for term:";
    int prompt = int(strlen(line));
    EXPECT_EQ(edit_line(line, prompt, prompt, "tio2"), 27);
    std::vector<std::string> lines = fe->plain_lines();
    ASSERT_GT(lines.size(), before);
    EXPECT_EQ(lines[before], "----------- Terminal Input Examples ----------");
    EXPECT_EQ(lines.back(), "  Pin data input expects 1, 0, or x for each pin.  No imbedded blanks.");
}

// In an assembly or source view "?" brings the session back, as the help
// command does, so that the help it prints is on the screen.
TEST(ConsoleViews, HelpKeyInAViewShowsTheHelpOnTheSession)
{
    door_board b;
    term_fake_reset(24, 80);
    con_install(&term_fake);
    fe_screen_init();
    fe_sess_select_device(0);
    for (const char *view : {"view a", "view s"}) {
        SCOPED_TRACE(view);
        char line[LINE_BUFFER] = {};
        std::strncpy(line, view, sizeof line - 1);
        ASSERT_NE(cmd_parse_line(line, 1), nullptr);
        con_execute(line);
        ASSERT_NE(cur_device_state->view_mode, 0);
        term_fake_text("g ?");
        term_fake_key(TERM_KEY_EOF);
        try {
            char out[LINE_BUFFER];
            con_read_command_line(out);
        } catch (const test_fe::quit_requested &) {
        }
        EXPECT_EQ(cur_device_state->view_mode, 0);
        // The screen as last shown, before the end of the keys gave the
        // terminal back.
        EXPECT_EQ(term_fake_row(20), "  Reset devices 0 and 1 and run them.");
        EXPECT_EQ(term_fake_row(0).rfind("asm:", 0), std::string::npos) << term_fake_row(0);
    }
    term_use(nullptr);
}

}  // namespace
