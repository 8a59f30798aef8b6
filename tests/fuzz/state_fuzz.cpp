// Device-state files: every input is read and checked into staging records;
// one that passes is also loaded into the built-in board.  A load opens the
// files the state names (session log, redirections, host files, streams,
// symbols), so an input naming one outside the working directory is only
// checked: what a load creates stays in the sandbox directory.
//
// Byte mutations alone almost never pass the reader's checks, so half the
// mutations change one number of the file to another value (a bound, one
// past it, a neighbour, a small number), keeping the layout: those files
// reach the apply path, where registers, memory, breakpoints, watches,
// streams and chain places are put into the devices.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/state/state_file.h"
#include "engine/state/state_stage.h"
#include "support/fuzz_support.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t max_size);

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

bool number_char(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-'; }

// The numbers of a file: runs of digits (decimal or hexadecimal, a leading
// minus) between blanks, outside "^" texts and "[...]" header lines.
std::vector<std::pair<size_t, size_t>> numbers(const uint8_t *data, size_t size) {
    std::vector<std::pair<size_t, size_t>> out;
    size_t i = 0;
    while (i < size) {
        if (data[i] == '^' || data[i] == '[') {
            while (i < size && data[i] != '\n') ++i;
            continue;
        }
        if (!number_char(data[i])) {
            ++i;
            continue;
        }
        size_t start = i;
        while (i < size && number_char(data[i])) ++i;
        if (i == size || data[i] == ' ' || data[i] == '\n' || data[i] == '\r') out.push_back({start, i - start});
    }
    return out;
}

// A new text for one number, mostly one the field still takes: a
// neighbour, a small value in the number's own base; now and then a bound
// or one past it, or any 24-bit word.
std::string new_value(const std::string &old, std::minstd_rand &rng) {
    static const char *const bounds[] = {"0", "1", "-1", "2", "3", "7", "15", "16", "31", "32", "99", "100", "255",
                                         "256", "4096", "65535", "65536", "16777215", "16777216", "2147483647",
                                         "2147483648", "-2147483648", "4294967295", "4294967296",
                                         "9223372036854775807", "-9223372036854775808", "18446744073709551616"};
    const bool hex = old.find_first_of("abcdef") != std::string::npos;
    char text[32];
    const unsigned pick = rng() % 20;
    if (pick < 8) {
        bool negative = old[0] == '-';
        unsigned long long v = std::strtoull(old.c_str() + (negative ? 1 : 0), nullptr, hex ? 16 : 10);
        if (rng() % 2) ++v;
        else if (v) --v;
        else negative = !negative, v = 1;
        std::snprintf(text, sizeof text, hex ? "%s%llx" : "%s%llu", negative ? "-" : "", v);
    } else if (pick < 14) {
        std::snprintf(text, sizeof text, hex ? "%x" : "%u", (unsigned)(rng() % 300));
    } else if (pick < 17) {
        return bounds[rng() % (sizeof bounds / sizeof bounds[0])];
    } else {
        std::snprintf(text, sizeof text, "%x", (unsigned)rng() & 0xffffff);
    }
    return text;
}
}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t max_size, unsigned int seed) {
    std::minstd_rand rng(seed);
    if (rng() % 4 == 0) return LLVMFuzzerMutate(data, size, max_size);
    if (numbers(data, size).empty()) return LLVMFuzzerMutate(data, size, max_size);
    // Mostly one number changed, now and then two or three.  A file that
    // passed the checks gets a few tries at a change that still passes.
    const std::string original(reinterpret_cast<const char *>(data), size);
    stage_file staged;
    std::string why, text;
    const int tries = state_parse(original.data(), original.size(), staged, why) ? 8 : 1;
    for (int t = 0; t < tries; ++t) {
        text = original;
        auto found = numbers(reinterpret_cast<const uint8_t *>(text.data()), text.size());
        int changes = rng() % 4 ? 1 : 2 + int(rng() % 2);
        for (int k = 0; k < changes && !found.empty(); ++k) {
            auto [at, length] = found[rng() % found.size()];
            text.replace(at, length, new_value(text.substr(at, length), rng));
            found = numbers(reinterpret_cast<const uint8_t *>(text.data()), text.size());
        }
        stage_file check;
        if (tries == 1 || state_parse(text.data(), text.size(), check, why)) break;
    }
    if (text.size() > max_size) return LLVMFuzzerMutate(data, size, max_size);
    std::memcpy(data, text.data(), text.size());
    return text.size();
}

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
