// Reading the C records of the current device's symbol table.
#include "cdb/cdb_symtab.h"

#include <cstdio>
#include <cstring>

#include "objfile/coff_load.h"
#include "objfile/coff_tables.h"
#include "target/device.h"

// Every reader below goes through this. With no current device state there are no tables, and each
// reader answers as for an empty table: count 0, words 0, names empty.
static coff_debug *tables() { return cur_device_state ? coff_tables_of(current_device) : nullptr; }

int32_t cdb_symbol_count() {
    coff_debug *d = tables();
    return d ? int32_t(d->symbols.size()) : 0;
}

// Bounds-checked word read. An index out of the table or a word number outside 0-7 yields 0, which
// cdb_symbol_aux takes as "no auxiliary entry".
uint32_t cdb_symbol_word(int32_t index, int w) {
    coff_debug *d = tables();
    if (!d || index < 0 || size_t(index) >= d->symbols.size() || w < 0 || w > 7) return 0;
    return coff_raw_word(*d, size_t(index), w);
}

// The first auxiliary entry sits directly after its main entry, so index + 1 is read only when the
// aux count is nonzero. For example, an entry at 40 with aux count 1 has its aux words read from
// entry 41.
uint32_t cdb_symbol_aux(int32_t index, int w) {
    if (cdb_symbol_word(index, CDB_W_AUX_COUNT) == 0) return 0;
    return cdb_symbol_word(index + 1, w);
}

// The text is emptied first, so a failed lookup still leaves an empty string. snprintf cuts names
// longer than size - 1 characters.
int cdb_symbol_name(int32_t index, char *text, int size) {
    if (size <= 0) return 0;
    text[0] = 0;
    coff_debug *d = tables();
    if (!d || index < 0 || size_t(index) >= d->symbols.size()) return 0;
    std::snprintf(text, size_t(size), "%s", coff_symbol_name(index));
    return 1;
}

// The result lives in a static buffer that the next call overwrites. A name such as "Fcount"
// becomes "count": memmove shifts the remaining characters and the terminator left by one.
const char *cdb_symbol_display_name(int32_t index) {
    static char name[256];
    cdb_symbol_name(index, name, sizeof name);
    if (name[0] == 'F') std::memmove(name, name + 1, std::strlen(name));
    return name;
}

static int32_t symbol_class(int32_t index) { return int32_t(cdb_symbol_word(index, CDB_W_CLASS)); }

// The next entry after index that is not an auxiliary entry, -1 past the end.
static int32_t next_entry(int32_t index) {
    // Skips the entry's auxiliary entries, so index 10 with aux count 1 gives 12. The next > index
    // test rejects a sum that wrapped below index because of a huge aux count.
    int32_t next = index + 1 + int32_t(cdb_symbol_word(index, CDB_W_AUX_COUNT));
    return next > index && next < cdb_symbol_count() ? next : -1;
}

// Members follow their tag up to the end-of-structure entry.  A damaged
// table without that entry ends the list at the next tag, typedef, file-level
// object, block, function or file entry rather than listing the rest of the
// table.
static bool ends_members(int32_t index) {
    switch (symbol_class(index)) {
    case CDB_SYM_EOS: case CDB_SYM_STRUCT_TAG: case CDB_SYM_UNION_TAG: case CDB_SYM_ENUM_TAG:
    case CDB_SYM_EXTERN: case CDB_SYM_STATIC: case CDB_SYM_TYPEDEF:
    case CDB_SYM_BLOCK: case CDB_SYM_FUNCTION: case CDB_SYM_FILE: case CDB_SYM_END_FUNCTION:
        return true;
    default:
        return false;
    }
}

// A tag of 0 or less means there is no tag. The first member is the entry right after the tag's
// aux entries, unless that entry already ends the list.
int32_t cdb_first_member(int32_t tag) {
    if (tag <= 0) return -1;
    int32_t m = next_entry(tag);
    return m < 0 || ends_members(m) ? -1 : m;
}

int32_t cdb_next_member(int32_t index) {
    if (index < 0) return -1;
    int32_t m = next_entry(index);
    return m < 0 || ends_members(m) ? -1 : m;
}

// Stored member names carry a leading 'F', which is skipped before comparing, so a name without it
// never matches. This is a linear scan, and the first of any duplicates wins.
int32_t cdb_find_member(int32_t tag, const char *name) {
    char text[256];
    for (int32_t m = cdb_first_member(tag); m >= 0; m = cdb_next_member(m)) {
        cdb_symbol_name(m, text, sizeof text);
        if (text[0] == 'F' && !std::strcmp(text + 1, name)) return m;
    }
    return -1;
}

// Scans forward from the tag to the first end-of-structure entry and takes its aux word 2 as the
// size. A missing entry or a zero size gives 1, so a size is never 0.
int32_t cdb_struct_size(int32_t tag) {
    if (tag <= 0) return 1;
    for (int32_t m = next_entry(tag); m >= 0; m = next_entry(m))
        if (symbol_class(m) == CDB_SYM_EOS) {
            uint32_t size = cdb_symbol_aux(m, 2);
            return size ? int32_t(size) : 1;
        }
    return 1;
}

// Walks backward, skipping aux entries. Any entry that is neither an enumerator nor the enum tag
// ends the walk with -1. Index 0 is refused because no tag can come before it.
int32_t cdb_enum_tag_of_member(int32_t index) {
    coff_debug *d = tables();
    if (!d || index <= 0 || size_t(index) >= d->symbols.size()) return -1;
    // Walk back over the enumeration's other members to its tag.
    for (int32_t k = index - 1; k >= 0; k--) {
        if (d->symbols[size_t(k)].is_aux) continue;
        int32_t c = symbol_class(k);
        if (c == CDB_SYM_ENUM_TAG) return k;
        if (c != CDB_SYM_ENUM_MEMBER) return -1;
    }
    return -1;
}

// Only the low 24 bits are compared, so a sign-extended value still matches its stored enumerator.
// When two enumerators share a value, the first one wins.
int32_t cdb_find_enumerator(int32_t tag, uint32_t value) {
    for (int32_t m = cdb_first_member(tag); m >= 0; m = cdb_next_member(m))
        if (symbol_class(m) == CDB_SYM_ENUM_MEMBER &&
            ((cdb_symbol_word(m, CDB_W_VALUE) ^ value) & 0xffffff) == 0)
            return m;
    return -1;
}

// An out-of-range index leaves value untouched. Only bitfields get their own storage class; every
// other entry becomes an extern object at its symbol value. Structure, union and enum types take
// their tag from aux word 0.
void cdb_symbol_value(cdb_value *value, int32_t index) {
    if (index < 0 || index >= cdb_symbol_count()) return;
    uint32_t type = cdb_symbol_word(index, CDB_W_TYPE);
    int32_t sclass = symbol_class(index);
    value->type = type;
    value->sclass = sclass == CDB_SYM_BITFIELD ? CDB_SC_BITFIELD : CDB_SC_EXTERN;
    value->address = cdb_symbol_word(index, CDB_W_VALUE);
    value->space = uint32_t(cdb_default_space());
    uint32_t basic = cdb_type_basic(type);
    value->tag = basic == CDB_T_STRUCT || basic == CDB_T_UNION || basic == CDB_T_ENUM
                     ? int32_t(cdb_symbol_aux(index, 0)) : 0;
    // Dimensions default to 1. Arrays take aux words 3-6, and a zero there also becomes 1.
    for (int k = 0; k < 4; k++) value->dims[k] = 1;
    if (cdb_type_is_array(type))
        for (int k = 0; k < 4; k++) {
            uint32_t d = cdb_symbol_aux(index, 3 + k);
            value->dims[k] = d ? d : 1;
        }
    if (sclass == CDB_SYM_BITFIELD) {
        value->tag = index;   // the field's own entry: bit offset and width
        // For a bitfield, dims[0] holds aux word 2, replacing any array dimension set above.
        value->dims[0] = cdb_symbol_aux(index, 2);
    }
    value->in_target = 1;
}

// Falls back to space 2 without device state, the same fallback cdb_set_default_space uses.
int cdb_default_space() {
    return cur_device_state ? cur_device_state->default_space : 2;
}

void cdb_set_default_space() {
    if (!cur_device_state) return;
    coff_debug *d = tables();
    // Without tables the device also falls back to space 2.
    cur_device_state->default_space = d ? d->data_space : 2;
}
