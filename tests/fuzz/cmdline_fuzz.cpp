// Whole command lines through the dispatcher (check, then run) on the
// built-in board, as the console program runs them.  Each input is up to 16
// lines; the board and the engine start afresh for every input.  No process
// is started and nothing reaches the network (support/fuzz_sandbox.cpp);
// lines naming a path with a directory are skipped, so every file a command
// writes lands in the sandbox directory.  A command still running after
// 50 ms is sent a user break, as a user would.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!fuzz_board_start()) std::abort();
    fuzz_clean_sandbox();
    // Files the commands name land in the sandbox; the fuzzer's own paths
    // stay relative to where it was started.
    char here[4096];
    if (!getcwd(here, sizeof here) || chdir(fuzz_sandbox_dir().c_str()) != 0) std::abort();
    fuzz_for_each_line(data, size, 16, [](const std::string &line) {
        if (line.find('/') != std::string::npos || line.find('\\') != std::string::npos) return;
        fuzz_break_after(50);
        fuzz_run_line(line);
        fuzz_break_cancel();
    });
    if (chdir(here) != 0) std::abort();
    return 0;
}
