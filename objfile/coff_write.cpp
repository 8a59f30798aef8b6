/*
 * Writes a coff_out as bytes in the layout its header describes. coff_write_bytes first works out
 * each region's offset from the record counts, so that the file header and section headers can
 * point forward to raw data, line records and symbols. The helpers give callers those same numbers
 * (string offsets, symbol indexes, line-record offsets) while they are still building the records.
 */
#include "objfile/coff_write.h"

#include <cstdio>
#include <cstring>

// Most significant byte first: 0x01020304 becomes 01 02 03 04.
void coff_put_word(std::vector<uint8_t> &out, uint32_t word) {
    out.push_back(uint8_t(word >> 24));
    out.push_back(uint8_t(word >> 16));
    out.push_back(uint8_t(word >> 8));
    out.push_back(uint8_t(word));
}

namespace {
void put_name(std::vector<uint8_t> &out, const std::string &name) {
    char bytes[8] = {};
    // Longer names are cut to 8 bytes and shorter ones are zero-padded; an 8-byte name gets no
    // NUL.
    std::memcpy(bytes, name.data(), name.size() < 8 ? name.size() : 8);
    out.insert(out.end(), bytes, bytes + 8);
}

// 7 header words (28 bytes), the optional words, then 13 words (52 bytes) per section: with no
// optional words and 2 sections this gives 28 + 104 = 132.
size_t header_bytes(const coff_out &f) { return 28 + 4 * f.optional.size() + 52 * f.sections.size(); }

// Counts words, not bytes; callers multiply by 4.
size_t raw_words(const coff_out &f) {
    size_t n = 0;
    for (const auto &s : f.sections) n += s.data.size();
    return n;
}
}  // namespace

uint32_t coff_out_string(coff_out &file, const std::string &text) {
    // A first text gets 4; after "ab" has been added, the next one gets 4 + 3 = 7.
    uint32_t offset = uint32_t(4 + file.strings.size());
    file.strings += text;
    file.strings += '\0';
    return offset;
}

uint32_t coff_out_next_index(const coff_out &file) {
    uint32_t n = 0;
    // Each symbol takes one index plus one per aux entry.
    for (const auto &s : file.symbols) n += 1 + uint32_t(s.aux.size());
    return n;
}

uint32_t coff_out_line_offset(const coff_out &file, size_t section, size_t k) {
    size_t before = 0;
    // The section number is 1-based, so section 3 sums the records of the sections at positions 0
    // and 1.
    for (size_t i = 0; i + 1 < section && i < file.sections.size(); ++i) before += file.sections[i].lines.size();
    return uint32_t(header_bytes(file) + 4 * raw_words(file) + 12 * (before + k));
}

std::vector<uint8_t> coff_write_bytes(const coff_out &in) {
    // The copy keeps the caller's string table untouched while long names are appended to it.
    coff_out f = in;  // long names are added to a private copy of the string table
    std::vector<uint32_t> name_offsets(f.symbols.size(), 0);
    // Offsets start at 4, so a nonzero entry in name_offsets later marks a name that is stored in
    // the table.
    for (size_t i = 0; i < f.symbols.size(); ++i)
        if (f.symbols[i].name.size() > 8 || f.symbols[i].name_in_table)
            name_offsets[i] = coff_out_string(f, f.symbols[i].name);

    size_t nlines = 0;
    for (const auto &s : f.sections) nlines += s.lines.size();
    const uint32_t raw_start = uint32_t(header_bytes(f));
    const uint32_t line_start = uint32_t(raw_start + 4 * raw_words(f));
    const uint32_t sym_start = uint32_t(line_start + 12 * nlines);
    const uint32_t nsyms = coff_out_next_index(f);

    std::vector<uint8_t> out;
    // The symbol count includes aux entries, and the optional-header size is given in bytes.
    for (uint32_t w : {f.magic, uint32_t(f.sections.size()), f.timestamp, sym_start, nsyms,
                       uint32_t(4 * f.optional.size()), f.flags})
        coff_put_word(out, w);
    for (uint32_t w : f.optional) coff_put_word(out, w);

    uint32_t raw = raw_start;
    for (size_t i = 0; i < f.sections.size(); ++i) {
        const coff_out_section &s = f.sections[i];
        put_name(out, s.name);
        // With the 8 name bytes these make 13 words. An empty section gets raw offset 0, and only
        // the first section carries the line-record start and the whole file's count.
        uint32_t words[11] = {s.address, s.space, s.fill_count, 0, uint32_t(s.data.size()),
                              s.data.empty() ? 0 : raw, 0, i == 0 ? line_start : 0u, 0,
                              i == 0 ? uint32_t(nlines) : uint32_t(s.lines.size()), s.flags};
        for (uint32_t w : words) coff_put_word(out, w);
        raw += uint32_t(4 * s.data.size());
    }
    for (const auto &s : f.sections)
        for (uint32_t w : s.data) coff_put_word(out, w);
    for (const auto &s : f.sections)
        for (const auto &l : s.lines)
            for (uint32_t w : l) coff_put_word(out, w);
    for (size_t i = 0; i < f.symbols.size(); ++i) {
        const coff_out_symbol &s = f.symbols[i];
        if (name_offsets[i]) {
            coff_put_word(out, 0);
            coff_put_word(out, name_offsets[i]);
        } else {
            put_name(out, s.name);
        }
        // With the 8 name bytes these make the 8 words of an entry; the aux entries follow it
        // directly.
        for (uint32_t w : {s.value, s.space, uint32_t(s.section), s.type, uint32_t(s.sclass), uint32_t(s.aux.size())})
            coff_put_word(out, w);
        for (const auto &a : s.aux)
            for (uint32_t w : a) coff_put_word(out, w);
    }
    if (f.string_table) {
        // The length counts its own 4 bytes.
        coff_put_word(out, uint32_t(4 + f.strings.size()));
        out.insert(out.end(), f.strings.begin(), f.strings.end());
    }
    return out;
}

int coff_write_file(const coff_out &file, const char *path) {
    std::vector<uint8_t> bytes = coff_write_bytes(file);
    FILE *fp = std::fopen(path, "wb");
    if (!fp) return 0;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), fp) == bytes.size();
    // The file is closed even after a short write, and a failing close also counts as failure,
    // since buffered bytes are written out there.
    ok = (std::fclose(fp) == 0) && ok;
    return ok ? 1 : 0;
}
