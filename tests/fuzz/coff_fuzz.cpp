// Object files: the symbol, section and line tables a load reads, then the
// lookups every display makes against them (labels, sections and overlays,
// lines, names, the symbol dump), on the in-memory device of the reader
// tests; and the frame tables a load builds from them.
#include <chrono>
#include <cstdint>
#include <string>

#include "cdb/cdb_frame_ops.h"
#include "support/fuzz_support.h"
#include "objfile/coff_load.h"
#include "objfile/coff_lookup.h"
#include "objfile/coff_tables.h"
#include "objfile/image_target.h"

namespace {

// The code the frame scan reads: the device's memory, and past it a nop at
// every address, as a board answers.
int read_code(void *user, uint32_t address, uint32_t *word) {
    uint32_t w[2] = {0, 0};
    if (!image_target.read_block(0, *static_cast<int *>(user), address, w, 1)) w[0] = 0;
    *word = w[0];
    return 1;
}
int begin_code(void *user, int space, uint32_t, uint32_t) {
    *static_cast<int *>(user) = space >= 0 && space <= 2 ? space : 0;
    return 1;
}

// The user breaks a load that still scans after this long, as a user would
// with Ctrl-C; a scan that never polls runs into the fuzzer's time-out.
std::chrono::steady_clock::time_point scan_deadline;
int user_breaks() { return std::chrono::steady_clock::now() > scan_deadline; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz_enter_sandbox();
    fuzz_fake_fresh();
    std::string path = fuzz_write_file("input.cld", data, size);
    if (coff_load(0, path.c_str()) != 0) return 0;
    const coff_debug *d = coff_tables_of(0);
    if (!d) return 0;
    // Addresses worth asking about: every symbol's value and every
    // section's bounds, in each space.
    auto ask = [](uint32_t address) {
        for (int space = 0; space < 4; ++space) {
            int local = 0;
            coff_label_at(address, space, &local);
            coff_section_at(address, space);
            coff_line_at(address, space);
            coff_file_name_at(address, space);
            coff_format_label(space, address);
        }
    };
    size_t asked = 0;
    for (const coff_symbol &s : d->symbols) {
        if (s.is_aux) continue;
        if (++asked > 64) break;
        ask(s.value);
        ask(s.value + 1);
        coff_address out;
        coff_resolve_symbol(coff_symbol_name(int(&s - d->symbols.data())), &out);
    }
    for (size_t i = 1; i < d->sections.size() && i < 16; ++i) {
        ask(d->sections[i].address);
        ask(d->sections[i].address + d->sections[i].size);
    }
    for (const char *name : {"main", "global@main", "_loop", "@3", "x", "main.c@2"}) {
        coff_address out;
        coff_resolve_symbol(name, &out);
        uint32_t line = 0;
        coff_line_expr_address(name, &out, &line);
    }
    for (int file = -1; file < 4; ++file) {
        coff_source_file_name(file);
        coff_address out;
        for (uint32_t line = 0; line < 4; ++line) coff_line_to_address(file, line, &out);
    }
    std::string line;
    int guard = 0;
    for (coff_found sym = coff_format_symbol_line(COFF_NONE, line); sym && guard < 100000; sym = coff_format_symbol_line(sym.index, line))
        ++guard;
    int space = 0;
    frame_tables t;
    scan_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    core784_build_tables(*d, ~0u, ~0u, {&space, begin_code, read_code, user_breaks}, t);
    return 0;
}
