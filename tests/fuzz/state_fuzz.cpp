// Device-state files: every input is read and checked into staging records;
// one that passes is also loaded into the built-in board.  A load opens the
// files the state names (session log, redirections, host files, streams,
// symbols), so an input naming one outside the working directory is only
// checked: what a load creates stays in the sandbox directory.
#include <unistd.h>

#include <cstdint>
#include <string>

#include "engine/state_file.h"
#include "engine/state_stage.h"
#include "support/fuzz_support.h"

namespace {
bool inside(const std::string &path) {
    std::string rest = path.compare(0, 2, "./") == 0 ? path.substr(2) : path;
    return rest.find_first_of("/\\") == std::string::npos && rest != ".." && rest != ".";
}

bool stays_inside(const stage_file &file) {
    for (const stage_device &d : file.devices) {
        if (!inside(d.log_name) || !inside(d.symbol_file) || !inside(d.work_dir)) return false;
        for (const stage_redirection &r : d.redirections)
            if (!inside(r.name)) return false;
        for (const stage_hostio_stream &h : d.host_streams)
            if (!inside(h.name)) return false;
        for (const auto *list : {&d.inputs, &d.outputs})
            for (const stage_stream &s : *list)
                if (!inside(s.path)) return false;
    }
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_enter_sandbox();
    stage_file file;
    std::string why;
    if (!state_parse(reinterpret_cast<const char *>(data), size, file, why) || !stays_inside(file)) return 0;
    fuzz_clean_sandbox();
    if (!fuzz_board_start()) return 0;
    std::string path = fuzz_write_file("input.ekm", data, size);
    // Relative names resolve in the sandbox directory for the load only:
    // the fuzzer's own corpus paths are relative to where it started.
    char here[4096];
    if (!getcwd(here, sizeof here) || chdir(fuzz_sandbox_dir().c_str()) != 0) return 0;
    state_file_load(path.c_str());
    if (chdir(here) != 0) __builtin_trap();
    fuzz_clean_sandbox();
    return 0;
}
