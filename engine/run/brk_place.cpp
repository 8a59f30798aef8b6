// Instruction boundaries of the loaded program around a breakpoint address:
// decoded forward from the nearest place the symbols say an instruction
// starts (the start of the function holding the address, the nearest line
// record below it, the start of its section).
#include "engine/run/brk_place.h"

#include <cstdio>
#include <vector>

#include "cdb/cdb_lookup.h"
#include "cdb/cdb_symtab.h"
#include "objfile/coff_lookup.h"
#include "objfile/coff_tables.h"
#include "target/devtype.h"
#include "target/device.h"
#include "target/mem_access.h"

namespace {

// Further below the address than this, a boundary is not decoded from: the
// walk would read a long stretch of program memory for one breakpoint, and
// the farther it goes the likelier it crosses data kept among the code.
enum { BOUNDARY_SPAN = 4096 };

// The nearest known instruction start at or below address in its section
// (code: the address's program region) -> 1, or 0 when none is known.
int nearest_boundary(int dev, int code, uint32_t address, uint32_t *start) {
    const coff_debug *d = coff_tables(dev);
    if (!d) return 0;
    int found = 0;
    uint32_t best = 0;
    auto offer = [&](uint32_t candidate) {
        if (candidate > address) return;
        if (!found || candidate > best) best = candidate;
        found = 1;
    };
    const int s = coff_section_at(address, code);
    if (s > 0 && size_t(s) < d->sections.size()) {
        const coff_section &sec = d->sections[size_t(s)];
        offer(sec.address);
        for (uint32_t k = 0; k < sec.line_count && size_t(sec.first_line) + k < d->lines.size(); ++k) {
            const coff_line &l = d->lines[sec.first_line + k];
            // A record of line 0 names its function, not an address.
            if (l.line) offer(l.address);
        }
    }
    const int function = cdb_function_at(address);
    if (function > 0) offer(cdb_symbol_word(function, CDB_W_VALUE) & 0xffffff);
    if (!found || address - best > BOUNDARY_SPAN) return 0;
    *start = best;
    return 1;
}

}  // namespace

int break_inside_instruction(int dev, uint32_t address, break_cut *cut) {
    // The memory map, the symbols and the disassembler below are read
    // through the current device: make it dev's for the walk.
    dev_current_guard keep;
    if (!dev_make_current(dev) || !cur_device_type->mem_ops) return 0;
    const int code = dev_map_region(SPACE_P, address);
    if (code < 0) return 0;
    uint32_t start = 0;
    if (!nearest_boundary(dev, code, address, &start) || start == address) return 0;
    // The words from the boundary up to the address and the one after it
    // (the second word of an instruction that would start at the address).
    std::vector<uint32_t> words(size_t(address - start) + 2, 0);
    if (!mem_read_block(dev, code, start, int(words.size()), words.data())) return 0;
    for (uint32_t at = start; at < address;) {
        const uint32_t pair[2] = {words[at - start] & 0xffffff, words[at - start + 1] & 0xffffff};
        char text[DASM_TEXT_SIZE];
        const int n = dev_disassemble(pair, text, 0, 0, nullptr);
        // A word that is no instruction is data among the code: the
        // boundaries past it are not known.
        if (n < 1) return 0;
        if (at + uint32_t(n) > address) {
            cut->start = at;
            cut->length = n;
            std::snprintf(cut->text, sizeof cut->text, "%s", text);
            return 1;
        }
        at += uint32_t(n);
    }
    return 0;
}

void break_cut_refusal(uint32_t address, const break_cut &cut, char *out, int size) {
    std::snprintf(out, size_t(size),
                  "p:$%lx is word %ld of the instruction at p:$%lx (%s): a software breakpoint there would "
                  "replace part of that instruction",
                  (unsigned long)address, (long)(address - cut.start + 1), (unsigned long)cut.start, cut.text);
}

void break_cut_warning(int number, uint32_t address, const break_cut &cut, char *out, int size) {
    std::snprintf(out, size_t(size),
                  "Break #%d: p:$%lx is word %ld of the instruction at p:$%lx (%s); it fires only on a fetch "
                  "of that word, not when the instruction at p:$%lx runs",
                  number, (unsigned long)address, (long)(address - cut.start + 1), (unsigned long)cut.start,
                  cut.text, (unsigned long)cut.start);
}
