// Reading the C debug records of the current device's symbol table: entry
// and auxiliary words from the unchanged copy, names, structure members,
// enumerators and the default data space.  The scoped name lookups (blocks,
// parameters, globals, files) build on these.
#pragma once
#include <cstdint>

#include "cdb/cdb_value.h"

// Symbol classes of the C records.
enum cdb_symclass : int32_t {
    CDB_SYM_AUTO = 1, CDB_SYM_EXTERN = 2, CDB_SYM_STATIC = 3, CDB_SYM_REGISTER = 4,
    CDB_SYM_MEMBER = 8, CDB_SYM_ARGUMENT = 9, CDB_SYM_STRUCT_TAG = 10,
    CDB_SYM_UNION_MEMBER = 11, CDB_SYM_UNION_TAG = 12, CDB_SYM_TYPEDEF = 13,
    CDB_SYM_ENUM_TAG = 15, CDB_SYM_ENUM_MEMBER = 16, CDB_SYM_REGISTER_PARAM = 17,
    CDB_SYM_BITFIELD = 18, CDB_SYM_FIXED = 19, CDB_SYM_BLOCK = 100, CDB_SYM_FUNCTION = 101,
    CDB_SYM_EOS = 102, CDB_SYM_FILE = 103, CDB_SYM_END_FUNCTION = -1,
};
// Entry words.
enum { CDB_W_NAME0 = 0, CDB_W_NAME1 = 1, CDB_W_VALUE = 2, CDB_W_SPACE = 3, CDB_W_SECTION = 4,
       CDB_W_TYPE = 5, CDB_W_CLASS = 6, CDB_W_AUX_COUNT = 7 };

// Number of entries (aux entries counted) of the current device's table, 0
// without symbols.
int32_t cdb_symbol_count();
// Word w (0-7) of entry index; 0 out of range.
uint32_t cdb_symbol_word(int32_t index, int w);
// Word w of the first auxiliary entry of index; 0 when it has none.
uint32_t cdb_symbol_aux(int32_t index, int w);
// Full name (inline, or from the string table) into text (size bytes) -> 1,
// or 0 ("invalid string table offset" as the current error message, empty name).
int cdb_symbol_name(int32_t index, char *text, int size);
// C name: the name without its leading "F" (static buffer).
const char *cdb_symbol_display_name(int32_t index);

// Members of a structure or union tag, up to its end-of-structure entry.
int32_t cdb_find_member(int32_t tag, const char *name);   // -1 when none
int32_t cdb_first_member(int32_t tag);                    // -1 when none
int32_t cdb_next_member(int32_t index);                   // -1 at the end
int32_t cdb_struct_size(int32_t tag);                     // words, 1 when no size recorded
int32_t cdb_enum_tag_of_member(int32_t index);            // -1 when none
int32_t cdb_find_enumerator(int32_t tag, uint32_t value); // -1 when none
// Fills value from symbol index as an object of the default data space.
void cdb_symbol_value(cdb_value *value, int32_t index);

// Default data space (memory space code) of the current device.
int cdb_default_space();
// Chooses it from the first ".file" entry's aux word 5 (1 y, 2 x, 3 l; else y).
void cdb_set_default_space();
