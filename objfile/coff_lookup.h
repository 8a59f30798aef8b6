// Lookups in the current device's debug information: names to addresses,
// addresses to labels, source lines to addresses and back.
#pragma once
#include <cstdint>
#include <string>

// An address with its memory space (region code), as symbol lookups fill it.
struct coff_address {
    uint32_t address = 0;
    int space = 0;
};

// What a symbol lookup finds: the symbol's index, or COFF_NONE.  Index 0 is
// a real symbol (a table need not start with ".file"), so "not found" is no
// index; the answer is tested as a truth value, never compared with 0.
enum { COFF_NONE = -1 };
struct coff_found {
    int index = COFF_NONE;
    explicit operator bool() const { return index != COFF_NONE; }
};

// C functions by name for "file@function" (file before the "@"; without
// one, the file of the pc) -> the function's symbol index, its body's when
// it has one, or -1.  The C debugger walks the symbol table for these and
// puts its walk here; null: no C function is found.
extern int (*coff_c_function)(const char *text, const char *function);

coff_found coff_resolve_symbol(const char *name, coff_address *out);
coff_found coff_find_global(const char *name);
int coff_section_at(uint32_t address, int code);
// space: 0 p, 1 x, 2 y, 3 l (mapped to the region at the address), or a
// region code of 4 and up taken as it is.
coff_found coff_label_at(uint32_t address, int space, int *is_local);
int coff_macro_at(int section);
int coff_file_symbol_at(uint32_t address, int space);
int coff_file_index_at(uint32_t address, int space);
const char *coff_file_name_at(uint32_t address, int space);
uint32_t coff_line_at(uint32_t address, int space);
const char *coff_source_file_name(int number);
int coff_source_file_by_name(const char *name);
uint32_t coff_line_to_address(int file, uint32_t line, coff_address *out);
int coff_line_expr_address(const char *text, coff_address *out, uint32_t *line);
std::string coff_format_label(int space, uint32_t address);
// The label after symbol index `symbol` in name order (COFF_NONE starts),
// formatted into line; nothing, with line empty, after the last.
coff_found coff_format_symbol_line(int symbol, std::string &line);

// The location-display buffer (25700 bytes, zeroed).
enum { VIEW_BUFFER_SIZE = 25700 };
extern char *view_buffer;
int view_buffer_alloc();
