/*
 * A headless front end for engine tests. The constructor resets the engine, makes itself the
 * instance the callbacks below record into, fills and installs a services table, moves into a
 * fresh temporary folder, installs a probe under which every device answers, and creates and
 * selects device 0. In GUI mode the table also carries the windowed services. Scripted queues are
 * taken from the front; an empty one adds a test failure and returns a fixed fallback. The
 * destructor resets the engine, returns to the old folder and removes the temporary one.
 */
#include "support/test_fe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "engine/cmdline/cmd_tokenize.h"
#include "engine/cmdline/engine_line.h"
#include "base/reset.h"
#include "engine/session/input_line.h"
#include "engine/session/scr_screen.h"
#include "engine/session/sess_devices.h"
#include "engine/session/sess_print.h"
#include "instr/errmsg.h"

namespace {
// Set by the constructor and cleared by the destructor; fe() dereferences it unchecked, so
// callbacks may only run while a test_fe exists.
test_fe *active = nullptr;

test_fe &fe() { return *active; }

std::string strip(const std::string &s) {
    std::string out;
    for (char c : s)
        if (c != ATTR_NORMAL && c != ATTR_HIGHLIGHT) out += c;
    return out;
}

// last_quit is written before the throw, so a test can still read the status after the exception
// has unwound out of the engine.
[[noreturn]] void throw_quit(int status, bool via_fe) {
    fe().last_quit = {status, via_fe};
    throw test_fe::quit_requested{status, via_fe};
}

void on_exit(int status) { throw_quit(status, false); }
// The status is whatever exit_status holds when the windowed quit is asked for.
void on_quit() { throw_quit(exit_status, true); }
void on_error(const char *text) { fe().errors.emplace_back(text); }
void on_close(int dev) { fe().window_closes.push_back(dev); }
void on_update(int dev, int arg) { fe().window_updates.emplace_back(dev, arg); }
void on_wait_time(int seconds) { fe().waits.push_back(seconds); }
void on_wait_service() {
    ++fe().service_waits;
    if (fe().service_wait) fe().service_wait();
}
void on_draw() { ++fe().redraws; }
void on_screen_init() { ++fe().screen_inits; }
void on_restore() { ++fe().restores; }
// Counts the call and copies the test folder into the current device's work_dir, cut to its size
// by snprintf; with no current device only the count changes.
void on_workdir() {
    ++fe().working_dir_inits;
    if (cur_device_record)
        std::snprintf(cur_device_record->work_dir, sizeof cur_device_record->work_dir, "%s",
                      fe().work_dir().c_str());
}
void on_selected(int) { ++fe().selects; }
void on_warning(const char *text) { fe().c_warnings.emplace_back(text); }
void on_help(const char *text) { fe().help_lines.emplace_back(text ? text : ""); }
void on_error_line(const char *text) { fe().error_lines.emplace_back(text ? text : ""); }
void on_prompt() { ++fe().prompts; }

// A link on which every device answers and is in debug mode.
int probe_connect(int) { return 1; }
int probe_state(int, int *in_debug) {
    *in_debug = 1;
    return 1;
}
int probe_refresh(int, int) { return 0; }

// The three bottom rows are captured before the key is handed out. break_at_key counts down once
// per read: with 2, the second read sets the break request. An empty queue answers 27.
int on_read_key() {
    fe().rows_at_key.push_back({scr_row_text(PROMPT_BUFFER_ROW), scr_row_text(ERROR_BUFFER_ROW),
                                scr_row_text(HELP_BUFFER_ROW)});
    if (fe().break_at_key > 0 && --fe().break_at_key == 0) user_break_request = 1;
    if (fe().keys.empty()) {
        ADD_FAILURE() << "the engine asked for a key and the key queue is empty";
        return 27;
    }
    int key = fe().keys.front();
    fe().keys.pop_front();
    return key;
}

// In console mode a wait takes a key from the queue just as a read does; in GUI mode it consumes
// nothing.
void on_wait_key() {
    if (!fe().gui) on_read_key();
}

// At most LINE_MAX_CHARS characters are copied and the byte at that index is zeroed, so line must
// hold LINE_MAX_CHARS + 1 bytes.
int on_edit_line(char *line, int) {
    if (fe().before_edit) fe().before_edit();
    if (fe().edits.empty()) {
        ADD_FAILURE() << "the engine asked to edit a line and the edit queue is empty";
        return 27;
    }
    auto [text, key] = fe().edits.front();
    fe().edits.pop_front();
    std::strncpy(line, text.c_str(), LINE_MAX_CHARS);
    line[LINE_MAX_CHARS] = 0;
    return key;
}

int on_file_exists() {
    if (fe().file_answers.empty()) {
        ADD_FAILURE() << "the engine asked about an existing file and the answer queue is empty";
        return 'c';
    }
    int answer = fe().file_answers.front();
    fe().file_answers.pop_front();
    return answer;
}

int on_yes_no(const char *text) {
    fe().yes_no_questions.push_back(text ? text : "");
    if (fe().yes_no_answers.empty()) {
        ADD_FAILURE() << "the engine asked a yes-or-no question and the answer queue is empty";
        return 'n';
    }
    int answer = fe().yes_no_answers.front();
    fe().yes_no_answers.pop_front();
    return answer;
}

// Console More stops go to the session's key-driven stop; in GUI mode an empty answer queue means
// continue, and a false answer sets the break request.
void on_more() {
    ++fe().more_stops;
    if (!fe().gui) {
        sess_more_stop_by_key();
        return;
    }
    if (!fe().more_answers.empty()) {
        bool go_on = fe().more_answers.front();
        fe().more_answers.pop_front();
        if (!go_on) user_break_request = 1;
    }
}
}  // namespace

test_fe *test_fe::current() { return active; }

test_fe::test_fe(int gui) : gui(gui) {
    engine_reset();
    active = this;

    // Services only the windowed program offers: the engine asks the table
    // for each, and takes the console's own path (its screen rows, its
    // editor, its polling wait, its exit) where the table has none.  So in
    // console mode they stay null, as in the console program's table.
    if (gui) {
        table_.quit = on_quit;
        table_.close_device_windows = on_close;
        table_.update_windows = on_update;
        table_.wait_key_or_time = on_wait_time;
        table_.wait_service_request = on_wait_service;
        table_.ask_file_exists = on_file_exists;
        table_.ask_yes_no = on_yes_no;
        table_.edit_line = on_edit_line;
        table_.init_working_directory = on_workdir;
        table_.set_help_line = on_help;
        table_.set_error_line = on_error_line;
        table_.show_prompt = on_prompt;
        table_.key_help = gui_key_help_lines;
    }
    // Both programs' services, and the notices the tests record.
    table_.error_notice = on_error;
    table_.screen_init = on_screen_init;
    table_.session_selected = on_selected;
    table_.draw = on_draw;
    table_.read_key = on_read_key;
    table_.restore = on_restore;
    table_.wait_key = on_wait_key;
    table_.c_warning = on_warning;
    table_.more_stop = on_more;
    table_.more_in_files = gui ? 0 : 1;
    // engine_exit_hook points at on_exit, so an engine exit throws quit_requested instead of
    // ending the process.
    fe_install(&table_);
    engine_exit_hook = on_exit;

    // The old folder is kept for the destructor; mkdtemp rewrites its template in place, so the
    // pattern is copied into a NUL-terminated writable buffer.
    old_cwd_ = std::filesystem::current_path().string();
    std::string pattern = (std::filesystem::temp_directory_path() / "kmrtest.XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) ADD_FAILURE() << "cannot make a temporary directory";
    dir_ = buf.data();
    std::filesystem::current_path(dir_);

    // The probe goes in before dev_create so that device 0 is made on a link where every device
    // answers.
    dev_probe = {probe_connect, probe_state, probe_refresh, probe_refresh};
    scr_ring_open();
    dev_create(0, "78401");
    dev_select(0);
}

test_fe::~test_fe() {
    engine_reset();
    active = nullptr;
    // The error_code overloads keep the destructor from throwing when the folder change or the
    // removal fails.
    std::error_code ec;
    std::filesystem::current_path(old_cwd_, ec);
    std::filesystem::remove_all(dir_, ec);
}

bool test_fe::run(const std::string &line) {
    int accepted = engine_execute_line(line.c_str());
    // A refused line records the engine's message and the offset into the command line that the
    // error points at.
    if (!accepted) refusals.push_back({error_message(), command_line.error_offset});
    return accepted != 0;
}

void test_fe::run_ok(const std::string &line) {
    size_t before = errors.size();
    ASSERT_TRUE(run(line)) << line;
    // errors.back() is streamed only on failure, when at least one error was added.
    ASSERT_EQ(errors.size(), before) << line << ": " << errors.back();
}

// The device that was current before creation is restored afterwards.
void test_fe::add_device(int n) {
    int keep = current_device;
    dev_create(n, "78401");
    dev_make_current_only(keep);
}

// The prompt sits on the row just below the n session rows, and the ring view starts again from
// its first line.
void test_fe::set_session_rows(int n) {
    session_rows = n;
    prompt_row = n;
    ring_start = 0;
}

std::vector<std::string> test_fe::stored_lines() const {
    std::vector<std::string> out;
    if (!session_line_ring) return out;
    // n is the count of appended lines, capped at the ring size. Indices are walked back from
    // newest and wrapped: with newest 1 and i 3, (1 - 3) % size is -2, and adding size then taking
    // % size gives size - 2. The oldest line comes out first.
    long n = std::min<long>(sess_lines_appended, LINE_RING_SIZE);
    for (long i = n - 1; i >= 0; --i) {
        int index = static_cast<int>(((session_line_ring->newest - i) % LINE_RING_SIZE + LINE_RING_SIZE) %
                                     LINE_RING_SIZE);
        out.emplace_back(session_line_ring->lines[index]);
    }
    return out;
}

std::vector<std::string> test_fe::plain_lines() const {
    std::vector<std::string> out;
    for (const std::string &s : stored_lines()) out.push_back(strip(s));
    return out;
}

std::vector<std::string> test_fe::last_lines(size_t n) const {
    std::vector<std::string> all = plain_lines();
    // Fewer than n lines are returned when fewer are stored.
    if (all.size() > n) all.erase(all.begin(), all.end() - static_cast<long>(n));
    return all;
}

// r is mapped through scr_buffer_row before the row's text is read.
std::string test_fe::screen_row(int r) const { return scr_row_text(scr_buffer_row(r)); }
