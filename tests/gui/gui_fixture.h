// Shared set-up of the windowed program's tests: one offscreen application,
// the windowed front end on the simulated board, and answers for notices.
#pragma once
#include <QApplication>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/cdb_frames_fixture.h"

// The screen the tests run on (offscreen, unless QT_QPA_PLATFORM says
// otherwise): a laptop's, unless KMR_TEST_SCREEN names another as
// "<width>x<height>" (the screen tests run again on a small and a large one).
constexpr int GUI_SCREEN_WIDTH = 1366, GUI_SCREEN_HEIGHT = 768;
QSize gui_screen_size();

// Runs queued events (timers due now, deferred calls and deletes).
void gui_pump(int rounds = 5);
// Pumps until cond() holds or about `ms` milliseconds passed.
bool gui_pump_until(const std::function<bool()> &cond, int ms = 3000);

// The windowed program on a simulated board, device 0 selected, the window
// commands in the table, every timed delay scaled down.
class GuiBoard : public ::testing::Test {
  protected:
    // The simulated chain: cores and devices made at start (see test_board).
    int board_dsps = 1, board_devices = 1;
    // An interface string to reach the board through instead (a vexlinkd
    // server's, for a link that can go away): device 0 on it, found as the
    // program finds it at start.
    std::string board_link;
    void SetUp() override;
    void TearDown() override;
    // Notices answered so far (text) and the answer the next ones get.
    std::vector<std::string> notices;
    std::string notice_answer = "Ok";
    // Runs a line as the command window's Enter would (checked, then run).
    bool run(const std::string &line);
    // Plain text of the newest session lines.
    std::vector<std::string> session_lines(int n);
    // The start-up chain up to its last step, as the program runs it; with
    // a file, as "kmrgui <file>" starts.
    void start_program(const std::string &file = "");
    // With the About box shown first, as the program shows it at start.
    bool with_splash = false;
    // A new run after a quit: the board, the engine and the windowed layer
    // start from nothing and the start-up chain runs again; only the files
    // (the store among them) are kept.
    void restart_program(const std::string &file = "");
    std::string dir_, old_dir_;
    void link_board_start();
    void write_file(const std::string &name, const std::string &text);
    // The two-file C example program (main -> g -> f, as the frames
    // description lays it out) in the test's folder: the object file
    // prog.cld (its path in `cld`, its labels in `at`) and, with `sources`,
    // main.c and util.c (util.c as given) beside it. Fatal when the
    // object-file writer did not run: in a test's body, call it (and the two
    // below) inside ASSERT_NO_FATAL_FAILURE.
    void frames_program_make(cdb_frames::layout &at, std::string &cld, bool sources = true,
                             const std::string &util_c = cdb_frames::util_c_source());
    // The same made and loaded ("load <cld>"); with a label, run to it as
    // frames_program_stop does.
    void frames_program_load(cdb_frames::layout &at, const std::string &stop = "", bool sources = true);
    // The loaded program run to a label: a breakpoint there, "go", the stop
    // awaited, "break off".
    void frames_program_stop(const cdb_frames::layout &at, const std::string &label);
};

// A shown top-level window lies wholly on its screen's available area with
// room above its client area for a title bar (GUI_TITLE_ROOM), at no less
// than the size its layout needs; and the screen is the tests' screen.
constexpr int GUI_TITLE_ROOM = 30;
::testing::AssertionResult gui_on_screen(QWidget *window);

// A number in lower-case hexadecimal, at least `digits` digits, as the
// commands take it after "$".
std::string gui_hex(uint32_t v, int digits = 1);

// Where screenshots go (the build folder).
std::string gui_shot_path(const std::string &name);
