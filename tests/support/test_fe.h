// Headless front end for tests.
//
// USAGE
//   #include "support/test_fe.h"
//   TEST(Thing, Works) {
//       test_fe fe;                 // engine_reset(), GUI mode 1 (test_fe fe(0) for console
//                                   // mode), own temp working directory, services installed,
//                                   // session ring open, device 0 created and selected
//       fe.add_device(1);           // create more devices without touching the link
//       EXPECT_TRUE(fe.run("go"));  // check + run like a front end; false = refused,
//                                   // fe.refusals.back() = {message, error_offset}
//       EXPECT_EQ(fe.last_lines(1)[0], "go");   // session lines, highlight bytes removed
//       EXPECT_EQ(fe.errors.back(), "...");     // every fe_report_error text
//   }
// Scripted answers (a test fails when the engine asks and the queue is empty):
//   fe.keys (fe_read_key, fe_wait_key in console mode, console More stops),
//   fe.edits ({text, 13 or 27} for fe_edit_line; fe.before_edit runs first),
//   fe.file_answers ('a','o','c'), fe.yes_no_answers ('y','n'; GUI mode).
// Breaks: fe.break_at_key = n sets the break request at the n-th key read;
//   fe.service_wait = [] { ... } runs for the windowed "wait b".
// Quit: fe_quit and engine_exit() throw test_fe::quit_requested; catch it with
//   EXPECT_THROW(fe.run("quit"), test_fe::quit_requested) or fe.last_quit.
// Recorded: redraws, window_updates {dev,arg}, window_closes, waits (seconds),
//   service_waits, more_stops, help_lines, error_lines, prompts, c_warnings,
//   screen_inits, restores, working_dir_inits, rows_at_key (prompt/error/help
//   rows at each key read).  In console mode the table offers only what the
//   console program's offers (and the recording of notices), so window
//   updates and closes, waits, help and error lines, prompts, edits, file
//   questions and working directories are recorded in GUI mode only.
// The destructor resets the engine (devices freed) and removes the directory.
#pragma once
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/fe.h"
#include "engine/session/fe_engine.h"

class test_fe {
public:
    struct quit_requested {
        int status;       // exit status (engine_exit) or exit_status at fe_quit
        bool via_fe_quit; // true: windowed quit service; false: engine_exit
    };
    struct refusal {
        std::string message;
        int offset;
    };

    explicit test_fe(int gui = 1);
    ~test_fe();
    test_fe(const test_fe &) = delete;
    test_fe &operator=(const test_fe &) = delete;

    // Checks and runs one line the way a front end does.
    bool run(const std::string &line);
    // Runs a line that must be accepted and report nothing; a failed
    // assertion names the line (and the report) otherwise.
    void run_ok(const std::string &line);
    // Creates device n (type "78401") without selecting it.
    void add_device(int n);
    // Session area of n rows (also the More page length).
    void set_session_rows(int n);

    // Ring lines, oldest first, as stored (bytes 15/7 kept) or plain.
    std::vector<std::string> stored_lines() const;
    std::vector<std::string> plain_lines() const;
    std::vector<std::string> last_lines(size_t n) const;
    // Text of screen row r (session rows, then prompt/error/help rows).
    std::string screen_row(int r) const;
    const std::string &work_dir() const { return dir_; }

    std::deque<int> keys;
    std::deque<std::pair<std::string, int>> edits;
    // Runs at each fe_edit_line before its answer is taken (a front end
    // that services running devices while it waits for the user).
    std::function<void()> before_edit;
    std::deque<int> file_answers;
    // Windowed yes-or-no questions: 'y' or 'n'; the questions asked.
    std::deque<int> yes_no_answers;
    std::vector<std::string> yes_no_questions;
    // GUI-mode More notice answers: true continue, false cancel (break).
    // Empty: continue.
    std::deque<bool> more_answers;
    // When > 0: the break request is set at the n-th key read from now.
    int break_at_key = 0;
    // Runs for fe_wait_service_request (windowed "wait b"): typically the
    // poll pass over running devices.  Unset: the wait returns at once.
    std::function<void()> service_wait;

    std::vector<std::string> errors;
    std::vector<refusal> refusals;
    std::vector<std::pair<int, int>> window_updates;
    std::vector<int> window_closes;
    std::vector<int> waits;
    std::vector<std::string> help_lines, error_lines, c_warnings;
    int redraws = 0, service_waits = 0, more_stops = 0, prompts = 0;
    int screen_inits = 0, restores = 0, working_dir_inits = 0, selects = 0;
    quit_requested last_quit{-1, false};
    // The prompt, error and help rows as they stood at each key read.
    struct bottom_rows {
        std::string prompt, error, help;
    };
    std::vector<bottom_rows> rows_at_key;

    // The services this front end installed (console mode: only those the
    // console program's table offers, besides the recording ones).
    const fe_services &table() const { return table_; }

    // 1: stands for the windowed program, 0: for the console program.
    const int gui;

    static test_fe *current();

private:
    fe_services table_{};
    std::string dir_;
    std::string old_cwd_;
};
