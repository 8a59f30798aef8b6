// C values and types as text, and the wrapped printing of long texts to the
// session.
#pragma once
#include <cstdint>

#include "cdb/cdb_value.h"

// Display formats: 0 binary, 1 signed, 2 fraction, 3 hex, 4 unsigned, -1
// (or any other) the type's natural text.
enum { CDB_FMT_BINARY = 0, CDB_FMT_SIGNED = 1, CDB_FMT_FRACTION = 2, CDB_FMT_HEX = 3,
       CDB_FMT_UNSIGNED = 4, CDB_FMT_NATURAL = -1 };
// Arrays longer than this many elements show the first ones and ", ...".
enum { CDB_TEXT_MAX_ELEMENTS = 1000, CDB_TEXT_MAX_STRING = 1024 };

// The texts live in one shared buffer, valid until the next call of either.
const char *cdb_value_text(cdb_value *value, int format);
const char *cdb_type_text(const cdb_value *value);
void cdb_print_typed_value(int format, cdb_value *value);
void cdb_print_wrapped(const char *text, const char *first_prefix, const char *cont_prefix,
                       int indent, int markup);
// Name of the region holding address in space on the current device ("?").
const char *cdb_region_name(uint32_t space, uint32_t address);
