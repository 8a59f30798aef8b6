// The object file of the load benchmarks: n labels in 100 modules, one
// code section per module, two line records per label.
#pragma once
#include <string>

#include "objfile/coff_write.h"

inline coff_out bench_object(long n) {
    const int modules = 100;
    const long per = n / modules, lines = 2 * per;
    coff_out f;
    // Two sections come first, so module m's code section is number m+3 counting from 1.
    f.sections.push_back({".txt", 0, 0, 0, 0, {}, {}});
    f.sections.push_back({".dat", 0, 1, 0, 0, {}, {}});
    for (int m = 0; m < modules; ++m) {
        coff_out_section s;
        s.name = ".txt";
        s.address = uint32_t(m * per * 4);
        s.data.assign(size_t(per) * 4, 0);
        // Each label's 4-byte word gets two line records 2 bytes apart, numbered from 1, so the
        // last one still falls inside the section.
        for (long k = 0; k < lines; ++k) s.lines.push_back({s.address + uint32_t(k * 2), 0, uint32_t(k + 1)});
        f.sections.push_back(s);
    }
    for (int m = 0; m < modules; ++m) {
        coff_out_symbol file;
        file.name = ".file";
        file.sclass = 103;
        file.section = -2;
        // Points at the next module's .file entry: this entry and its aux row (2), the .scn row
        // (1) and the per labels; with per 10, the entry at 0 points at 13. The last module's
        // entry holds 0.
        file.value = m + 1 < modules ? uint32_t(coff_out_next_index(f) + 2 + 1 + per) : 0;
        coff_words8 aux{};
        std::string name = "m" + std::to_string(m) + ".asm";
        // Packs the name four characters to a word, the first in the top byte.
        for (size_t k = 0; k < name.size(); ++k) aux[k / 4] |= uint32_t((unsigned char)name[k]) << (24 - 8 * (k % 4));
        aux[5] = 1;
        file.aux.push_back(aux);
        f.symbols.push_back(file);
        coff_out_symbol scope;
        scope.name = ".scn";
        scope.sclass = 202;
        scope.section = m + 3;
        f.symbols.push_back(scope);
        for (long k = 0; k < per; ++k) {
            coff_out_symbol s;
            s.name = "label_" + std::to_string(m * per + k);
            s.sclass = 213;
            s.section = m + 3;
            s.value = uint32_t((m * per + k) * 4);
            f.symbols.push_back(std::move(s));
        }
    }
    return f;
}
