// A device's debug information read from a COFF object file: sections,
// symbols, line records, source files, and the indexes that make every lookup
// by name or address logarithmic.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// device.h first: it names its own forward-declared `struct coff_tables`
// member, which the lookup function below would otherwise hide.
#include "target/device.h"

#include "objfile/coff_reserve.h"

// Storage classes the reader acts on.
enum coff_class : int32_t {
    COFF_C_EXT = 2,
    COFF_C_STAT = 3,
    COFF_C_TPDEF = 13,
    COFF_C_BLOCK = 100,
    COFF_C_FCN = 101,
    COFF_C_EOS = 102,
    COFF_C_FILE = 103,
    COFF_C_ABSOLUTE = 106,
    COFF_C_FILE_ALT = 200,
    COFF_C_SCOPE = 201,      // ".bs" / ".es"
    COFF_C_SECTION = 202,    // section-scope entry
    COFF_C_MACRO = 203,      // ".bm" / ".em"
    COFF_C_GLOBAL = 210,
    COFF_C_FILE_LABEL = 211,
    COFF_C_MODULE = 212,
    COFF_C_LABEL = 213,
    COFF_C_LOCAL = 214,
    COFF_C_MACRO_LOCAL = 215,
    COFF_C_EFCN = -1,
};

enum {
    COFF_KEPT_BAD_NAME = 1,  // string-table offset unusable: the name reads as empty
    COFF_KEPT_FIELDS = 2,    // space, section or class changed: the file's are in raw_kept
};

enum {
    COFF_SEC_FILL = 0x400,
    COFF_SEC_OVERLAY = 0x800,
    COFF_SEC_MACRO = 0x1000,
};

struct coff_section {
    uint32_t address = 0;
    int32_t space = 0;
    uint32_t size = 0;
    uint32_t raw_offset = 0;
    uint32_t flags = 0;
    uint32_t line_count = 0;
    uint32_t first_line = 0;
    int32_t scope = 0;       // the ".file" or block symbol owning the section
    bool lines_sorted = false; // its records ascend by address (binary search)
    char name[9] = {};
};

// One symbol-table entry as converted (working copy).  Aux entries occupy
// their own indexes; their words are read with coff_raw_word.  The record
// holds every word of the file's entry as well, so the unchanged copy needs
// no second table: words 0-1 are the name bytes, 2-4 and 6-7 the fields
// below (the few the load changed are kept in coff_debug::raw_kept), 5 is
// raw_type.
struct coff_symbol {
    char name[9] = {};        // the entry's 8 name bytes as in the file, NUL after
    bool is_aux = false;
    uint8_t kept = 0;         // COFF_KEPT_* bits
    uint32_t value = 0;
    int32_t space = 0;
    int32_t section = 0;
    uint32_t type = 0;        // after load: enclosing scope (".file": file number)
    uint32_t raw_type = 0;    // the type word as in the file; aux entry: its row in aux_words
    int32_t sclass = 0;
    uint32_t aux_count = 0;
    // The string-table offset when word 0 of the name is 0 (0 when the
    // name is inline or its offset is unusable).
    uint32_t name_offset() const {
        if (name[0] || name[1] || name[2] || name[3] || (kept & COFF_KEPT_BAD_NAME)) return 0;
        return uint32_t(uint8_t(name[4])) << 24 | uint32_t(uint8_t(name[5])) << 16 | uint32_t(uint8_t(name[6])) << 8 |
               uint8_t(name[7]);
    }
};

// The unchanged copy of one entry: its 8 words as converted from the file
// (the two name words converted like the rest).
using coff_raw_entry = std::array<uint32_t, 8>;

// The file's words of an entry whose space, section or class the load
// changed (absolute symbols, out-of-range section numbers).
struct coff_raw_fields {
    uint32_t symbol;
    int32_t space;
    int32_t section;
    int32_t sclass;
};

struct coff_line {
    uint32_t address = 0;
    int32_t space = 0;
    uint32_t line = 0;
};

struct source_file {
    std::string name;
    bool found = false;
    // line_starts[k] = file offset of line k (entry 0 unused).
    std::vector<uint32_t> line_starts;
    uint32_t line_count() const { return line_starts.empty() ? 0 : uint32_t(line_starts.size() - 1); }
};

struct coff_debug {
    std::string file_name;
    uint32_t header[7] = {};
    std::vector<coff_section> sections;       // [0] is a zero record
    coff_table<coff_symbol> symbols;          // working copy: type = scope / file number
    std::vector<coff_raw_entry> aux_words;    // the words of the aux entries, in file order
    std::vector<coff_raw_fields> raw_kept;    // ascending by symbol
    coff_text strings;                        // whole string table, length word included
    bool has_strings = false;
    uint32_t line_offset = 0;                 // file offset of the line records
    coff_table<coff_line> lines;
    // The opening (".bf") line of each function whose first line record the
    // load placed at the function's start: (that record's index, the line),
    // ascending by index.  An address before the function's first line shows
    // that line.
    std::vector<std::pair<uint32_t, uint32_t>> openings;
    // Line records of a source file by (file, line, address): those of
    // file f are ordered[file_ordered[f]] up to ordered[file_ordered[f + 1]].
    coff_table<uint32_t> ordered;
    std::vector<uint32_t> file_ordered;
    // Address index: labels sorted by (space, section, value, name) and the
    // start of each run of equal (space, section); runs.back() == count.
    coff_table<uint32_t> by_address;
    std::vector<uint32_t> runs;
    // Name index: labels by name (byte order), ties by section, then index.
    coff_table<uint32_t> by_name;
    std::vector<uint32_t> section_macro;      // ".bm" symbol of each macro section
    std::vector<source_file> files;
    int32_t data_space = 2;                   // default C data space (1 y, 2 x, 3 l)
    int current_file = -1;
    int last_section = 0;
};

// The unchanged copy: word w (0-7) of entry i as converted from the file;
// the C debugger reads types, classes and aux entries from it.
// The C debugger's symbol walks read these for every entry: the common
// words are read inline, aux entries and changed fields out of line.
uint32_t coff_raw_word_kept(const coff_debug &d, size_t i, int w);
inline uint32_t coff_raw_word(const coff_debug &d, size_t i, int w) {
    const coff_symbol &s = d.symbols[i];
    if (s.is_aux || (s.kept & COFF_KEPT_FIELDS)) return coff_raw_word_kept(d, i, w);
    switch (w) {
    case 2: return s.value;
    case 3: return uint32_t(s.space);
    case 4: return uint32_t(s.section);
    case 5: return s.raw_type;
    case 6: return uint32_t(s.sclass);
    case 7: return s.aux_count;
    default: return coff_raw_word_kept(d, i, w);
    }
}
coff_raw_entry coff_raw(const coff_debug &d, size_t i);

// A symbol's name: inline, or its string-table text; "" when unusable.
inline const char *coff_name(const coff_debug &d, const coff_symbol &s) {
    uint32_t off = s.name_offset();
    if (!off) return s.name[0] || s.name[1] || s.name[2] || s.name[3] ? s.name : "";
    return d.has_strings ? d.strings.c_str() + off : "";
}

// The enclosing scope of a symbol (0 none): a ".file" opens a scope of its
// own and has none; any other entry's type word holds it.
inline int32_t coff_parent(const coff_debug &d, size_t i) {
    const coff_symbol &s = d.symbols[i];
    return s.sclass == COFF_C_FILE || s.sclass == COFF_C_FILE_ALT ? 0 : int32_t(s.type);
}

enum { COFF_MAX_DEVICES = 32 };

// The debug information of dev, nullptr when it has none.
coff_debug *coff_tables_of(int dev);
inline coff_debug *coff_tables(int dev) { return coff_tables_of(dev); }
// Replaces (or with nullptr drops) the debug information of dev.
void coff_set_tables(int dev, std::unique_ptr<coff_debug> tables);
void coff_free(int dev);
// Counts every replacement or drop of any device's tables (the tables are
// never changed in place once set), so that text made from symbols can be
// kept while it stays the same.
unsigned long coff_tables_serial();
