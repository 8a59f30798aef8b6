// C names, scopes, tags and members over the current device's symbol table.
//
// Every lookup reads the unchanged copy of the table that the object-file
// reader keeps (objfile/coff_tables.h).  C names are stored with a leading
// "F" ("Fmain"); the lookups take and give the C name without it.  Scoped
// lookups use the scope pc: the pc of the selected frame, unless a caller
// compiles an expression for another address (cdb_scope_pc_guard).
#pragma once
#include <cstdint>

#include "cdb/cdb_symtab.h"

// The scope marks of the last parse: the innermost block and the function
// (its ".bf" entry) in which its identifiers were found; -1 when none.
extern int cdb_scope_block;
extern int cdb_scope_function;

// The pc that scopes lookups.  While a guard lives, lookups use its address
// instead of the selected frame's pc (a breakpoint condition is compiled in
// the scope of the breakpoint's address).
uint32_t cdb_scope_pc();
struct cdb_scope_pc_guard {
    explicit cdb_scope_pc_guard(uint32_t address);
    ~cdb_scope_pc_guard();
    cdb_scope_pc_guard(const cdb_scope_pc_guard &) = delete;
    cdb_scope_pc_guard &operator=(const cdb_scope_pc_guard &) = delete;
    int saved_active;
    uint32_t saved_address;
};

// ---------------------------------------------------------------- blocks and functions
int cdb_block_at(uint32_t address);
int cdb_enclosing_block(int block);
int cdb_function_at(uint32_t address);
int cdb_function_scope_at(uint32_t address);

// ---------------------------------------------------------------- names
int cdb_lookup_identifier(const char *name);
int cdb_lookup_global(const char *name);
int cdb_lookup_scoped_name(const char *name, int32_t sclass);

// ---------------------------------------------------------------- types
// 1 when the two types are compatible; structures, unions and enumerations of
// distinct tags by their members (cdb/cdb_symtab.h reads the members).
int cdb_types_compatible(uint32_t type1, int tag1, uint32_t type2, int tag2);

// ---------------------------------------------------------------- files and functions
int cdb_find_file_symbol(const char *text);
int cdb_find_function_symbol(const char *name, int file);

// ---------------------------------------------------------------- scopes and addresses
int cdb_scope_active(int function, int block);
int cdb_address_has_line(uint32_t address);
uint32_t cdb_function_body_address(uint32_t address);
// The number of parameters of the function that starts at address, as its
// entries after ".bf" list them; -1 when no function with a ".bf" entry
// starts there (the symbols do not say).
int cdb_function_parameter_count(uint32_t address);
// The same count, with the type words of the first max parameters in order.
int cdb_function_parameters(uint32_t address, uint32_t *types, int max);
