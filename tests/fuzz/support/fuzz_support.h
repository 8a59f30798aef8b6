// What the harnesses share: a private working directory, a quiet front end,
// the built-in simulated board, and a way to hand fuzz bytes to readers that
// take a file path.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Makes a fresh temporary directory (once per process), installs
// a front end that answers every question with escape or cancel, and stubs
// out the system command's process start.  Safe to call on every input.
void fuzz_enter_sandbox();

// The temporary directory.
const std::string &fuzz_sandbox_dir();

// Removes every file the last input left in the sandbox directory.
void fuzz_clean_sandbox();

// Writes bytes to a file of that name in the sandbox directory; its path.
std::string fuzz_write_file(const char *name, const uint8_t *data, size_t size);

// Resets the engine and boots the built-in board (the port layer's card with
// one simulated 78401) with device 0 selected, on the virtual clock.
// Returns false when the board does not come up (then the harness skips).
bool fuzz_board_start();

// Checks and runs one command line the way a front end does; false when the
// engine tried to leave the process (quit), which the harness turns back.
bool fuzz_run_line(const std::string &line);

// Asks for a user break after ms milliseconds of one input's run, and again
// every ms after that, the way a user presses Ctrl-C on a long command;
// fuzz_break_cancel() stops asking.
void fuzz_break_after(int ms);
void fuzz_break_cancel();

// The in-memory device of the reader tests (fixtures/image_fake.h), bound
// once, then brought back to its fresh state for each input without
// building it anew (building zeroes megabytes element by element).
void fuzz_fake_fresh();

// Splits data into lines at newlines (at most max_lines, each at most 255
// characters, NUL bytes dropped).
template <class F> void fuzz_for_each_line(const uint8_t *data, size_t size, int max_lines, F f) {
    std::string line;
    int lines = 0;
    for (size_t i = 0; i <= size && lines < max_lines; ++i) {
        if (i == size || data[i] == '\n') {
            f(line);
            ++lines;
            line.clear();
        } else if (data[i] && line.size() < 255) {
            line += char(data[i]);
        }
    }
}
