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
// their own indexes; their words are read from the unchanged copy.
struct coff_symbol {
    char name[9] = {};        // inline name, NUL-terminated
    uint32_t name_offset = 0; // string-table offset when word 0 of the name is 0
    uint32_t value = 0;
    int32_t space = 0;
    int32_t section = 0;
    uint32_t type = 0;        // after load: enclosing scope (".file": file number)
    int32_t sclass = 0;
    uint32_t aux_count = 0;
    bool is_aux = false;
};

// The unchanged copy: every entry's 8 words as converted from the file (the
// two name words converted like the rest).
using coff_raw_entry = std::array<uint32_t, 8>;

struct coff_line {
    uint32_t address = 0;
    int32_t space = 0;
    uint32_t line = 0;
};

struct coff_ordered_line {
    uint32_t record;
    int32_t file;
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
    std::vector<coff_symbol> symbols;         // working copy: type = scope / file number
    std::vector<coff_raw_entry> symbols_orig; // unchanged copy (types for the C debugger)
    std::vector<int32_t> parent;              // enclosing scope of each symbol (0 none)
    std::string strings;                      // whole string table, length word included
    bool has_strings = false;
    uint32_t line_offset = 0;                 // file offset of the line records
    std::vector<coff_line> lines;
    std::vector<int32_t> line_file;           // source-file number of each line record
    std::vector<coff_ordered_line> ordered;   // by (file, line, address)
    // Address index: labels sorted by (space, section, value, name) and the
    // start of each run of equal (space, section); runs.back() == count.
    std::vector<uint32_t> by_address;
    std::vector<uint32_t> runs;
    // Name index: labels by name, ties by section; position of each symbol.
    std::vector<uint32_t> by_name;
    std::vector<int32_t> name_position;       // -1 when not a label
    std::vector<uint32_t> section_macro;      // ".bm" symbol of each macro section
    std::vector<source_file> files;
    int32_t data_space = 2;                   // default C data space (1 y, 2 x, 3 l)
    int current_file = -1;
    int last_section = 0;
};

enum { COFF_MAX_DEVICES = 32 };

// The debug information of dev, nullptr when it has none.
coff_debug *coff_tables_of(int dev);
inline coff_debug *coff_tables(int dev) { return coff_tables_of(dev); }
// Replaces (or with nullptr drops) the debug information of dev.
void coff_set_tables(int dev, std::unique_ptr<coff_debug> tables);
void coff_free(int dev);
