// Object files loaded into the built-in board's 78401 the way the load
// command takes them, whole and symbols only: the sections go into the
// board's memory, then the symbols, then the frame tables, whose scan reads
// every C function's code back through the engine's own memory access and
// the link (the object-file harness reads it from a stand-in instead).  A
// load still running after 200 ms gets a user break, as a user gives one.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (!fuzz_board_start()) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string path = fuzz_write_file("input.cld", data, size);
    for (const char *load : {"load ", "load d "}) {
        fuzz_break_after(200);
        fuzz_run_line(load + path);
        fuzz_break_cancel();
    }
    return 0;
}
