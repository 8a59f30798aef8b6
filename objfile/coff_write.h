// Builds COFF files (big-endian 32-bit words) from plain records: the memory
// image writer uses it, and so does the object-file writer of the tools.
//
// Layout written: header (7 words), optional header, section headers
// (13 words each), every section's raw data in section order, the line
// records (3 words each) grouped by section in section order, the symbol
// table (8 words an entry, aux entries counted), then the string table
// (length word counting itself, then NUL-terminated texts).
//
// Section 1 carries the line-record offset (word 9) and the count of the
// whole file's line records (word 11); every other section carries its own
// count in word 11, and its records follow those of the sections before it.
// Section 1 therefore holds no line records of its own.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

using coff_words8 = std::array<uint32_t, 8>;

struct coff_out_section {
    std::string name;           // at most 8 characters, stored inline
    uint32_t address = 0;
    uint32_t space = 0;
    uint32_t fill_count = 0;    // word 4: addresses of a fill section
    uint32_t flags = 0;
    std::vector<uint32_t> data; // raw words
    std::vector<std::array<uint32_t, 3>> lines;
};

struct coff_out_symbol {
    std::string name;
    bool name_in_table = false; // force the string table for a short name
    uint32_t value = 0;
    uint32_t space = 0;
    int32_t section = 0;
    uint32_t type = 0;
    int32_t sclass = 0;
    std::vector<coff_words8> aux;
};

struct coff_out {
    uint32_t magic = 712;
    uint32_t timestamp = 0;
    uint32_t flags = 0;
    std::vector<uint32_t> optional;     // optional header words
    std::vector<coff_out_section> sections;
    std::vector<coff_out_symbol> symbols;
    std::string strings;                // texts after the length word
    bool string_table = true;           // false: the file ends after the symbols
};

// Adds a text to the string table; returns its offset (counted from the
// length word, so the first text is at 4).
uint32_t coff_out_string(coff_out &file, const std::string &text);
// Index the next symbol added will get (aux entries counted).
uint32_t coff_out_next_index(const coff_out &file);
// File offset of line record k of section s (1-based section number).
uint32_t coff_out_line_offset(const coff_out &file, size_t section, size_t k);

std::vector<uint8_t> coff_write_bytes(const coff_out &file);
// 1 written, 0 failure.
int coff_write_file(const coff_out &file, const char *path);

void coff_put_word(std::vector<uint8_t> &out, uint32_t word);
