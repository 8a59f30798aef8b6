// C scopes over the symbol table: blocks, functions, names, tags, members,
// type compatibility, files and line questions.
#include "cdb/cdb_lookup.h"
#include "cdb/cdb_install.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cdb/cdb_frame.h"
#include "cdb/cdb_value.h"
#include "objfile/coff_lookup.h"
#include "objfile/coff_tables.h"
#include "target/device.h"

// Set by cdb_lookup_identifier as it finds locals and parameters. A block mark is replaced only by
// a larger block index, so after a parse it holds the found block that lies latest in the table,
// with the function scope in force when it was found.
int cdb_scope_block = -1;
int cdb_scope_function = -1;

namespace {

enum { MAX_NESTING = 255 };

// The state that cdb_scope_pc_guard installs: while this is nonzero, cdb_scope_pc answers
// scope_override_address instead of the selected frame's pc.
int scope_override_active = 0;
uint32_t scope_override_address = 0;

const coff_debug *table() { return coff_tables_of(current_device); }

// Every index into the symbol vector is checked here first. A null table makes every index
// invalid, so a walk over a missing table ends at once.
bool valid(const coff_debug *d, int i) { return d && i >= 0 && size_t(i) < d->symbols.size(); }

// Aux entries only carry extra words for the entry before them, so an index that lands on one is
// not a symbol.
bool symbol_at(const coff_debug *d, int i) { return valid(d, i) && !d->symbols[size_t(i)].is_aux; }

int32_t sclass_of(const coff_debug *d, int i) { return int32_t(coff_raw_word(*d, size_t(i), 6)); }

const char *name_of(const coff_debug *d, int i) { return coff_name(*d, d->symbols[size_t(i)]); }

// The C name matches a stored "F" + name exactly.
bool c_name_is(const coff_debug *d, int i, const char *name) {
    const char *n = name_of(d, i);
    return n[0] == 'F' && std::strcmp(n + 1, name) == 0;
}

bool named(const coff_debug *d, int i, const char *text) { return std::strcmp(name_of(d, i), text) == 0; }

// Steps over the aux entries of entry i so that walks land only on symbols: an entry at 10 with
// two aux entries leads to 13.
int next_of(const coff_debug *d, int i) { return i + 1 + int(d->symbols[size_t(i)].aux_count); }

uint32_t aux_word(const coff_debug *d, int i, int k) {
    // Word k of the first aux entry. It is 0 when the entry has no aux entry or the table ends
    // right after it.
    if (!d->symbols[size_t(i)].aux_count || size_t(i) + 1 >= d->symbols.size()) return 0;
    return coff_raw_word(*d, size_t(i) + 1, k);
}

// Only ".bb" and ".bf" open a scope. Any other name of the same class closes one, so the matching
// end entries of both kinds count as closers.
bool opens_block(const coff_debug *d, int i) { return sclass_of(d, i) == CDB_SYM_BLOCK && named(d, i, ".bb"); }
bool closes_block(const coff_debug *d, int i) { return sclass_of(d, i) == CDB_SYM_BLOCK && !named(d, i, ".bb"); }
bool opens_body(const coff_debug *d, int i) { return sclass_of(d, i) == CDB_SYM_FUNCTION && named(d, i, ".bf"); }
bool closes_body(const coff_debug *d, int i) { return sclass_of(d, i) == CDB_SYM_FUNCTION && !named(d, i, ".bf"); }

bool is_file(const coff_debug *d, int i) {
    int32_t c = sclass_of(d, i);
    return c == CDB_SYM_FILE || c == COFF_C_FILE_ALT;
}

// Function symbols: outermost level "function returning", extern or static.
bool is_function(const coff_debug *d, int i) {
    int32_t c = sclass_of(d, i);
    return (c == CDB_SYM_EXTERN || c == CDB_SYM_STATIC) && (coff_raw_word(*d, size_t(i), 5) & 0x30) == 0x20;
}

// Depth change of entry i for walks that look for file-level names.
int depth_step(const coff_debug *d, int i) {
    // Walks that want file-level names keep a running depth with this. A name counts as file-level
    // only while that depth is 0.
    if (opens_block(d, i) || opens_body(d, i)) return 1;
    if (closes_block(d, i) || closes_body(d, i)) return -1;
    return 0;
}

// The entries of block b itself: after its ".bb" up to the next class-100
// entry (an inner block or the block's end).
template <class F> int search_block(const coff_debug *d, int block, F match) {
    // Stops at the first entry of class CDB_SYM_BLOCK, so an inner block's names are never
    // searched from its outer block. Callers move outward with cdb_enclosing_block.
    for (int i = next_of(d, block); valid(d, i); i = next_of(d, i)) {
        if (sclass_of(d, i) == CDB_SYM_BLOCK) break;
        if (match(i)) return i;
    }
    return -1;
}

// The ".file" entry in force at entry index (the last one passed), -1.
int file_before(const coff_debug *d, int index) {
    int file = -1;
    // A linear walk from the start; the last file entry at or before index wins, and -1 means none
    // comes before it.
    for (int i = 0; valid(d, i) && i <= index; i = next_of(d, i))
        if (is_file(d, i)) file = i;
    return file;
}

// The ".file" of the scope pc: the file of the function holding it, else the
// file that owns its section.
int file_of_pc() {
    const coff_debug *d = table();
    if (!d) return -1;
    // A pc that lies in no function falls back to the file that owns its section, through
    // coff_file_symbol_at.
    int f = cdb_function_at(cdb_scope_pc());
    if (f >= 0) return file_before(d, f);
    return coff_file_symbol_at(cdb_scope_pc(), 0);
}

// A stored file name's part after its last "/".
std::string file_base_name(const coff_debug *d, int i) {
    std::string name;
    // The aux entry holds the name either inline or as a string-table offset. A nonzero first word
    // means inline: up to 16 characters, four per word, high byte first. Otherwise word 4 is the
    // offset, used only when it is above 3 and inside the strings. Example: "src/main.c" gives
    // "main.c"; a name with no slash is returned whole.
    if (d->symbols[size_t(i)].aux_count && size_t(i) + 1 < d->symbols.size()) {
        const coff_raw_entry a = coff_raw(*d, size_t(i) + 1);
        if (a[0] != 0) {
            for (int k = 0; k < 16; ++k) {
                char c = char(a[size_t(k / 4)] >> (24 - 8 * (k % 4)));
                if (!c) break;
                name += c;
            }
        } else if (d->has_strings && a[4] > 3 && a[4] < d->strings.size()) {
            name = d->strings.c_str() + a[4];
        }
    }
    size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Pairs of tags already under comparison: a self-referential structure
// (struct node { struct node *next; }) declared in two files would otherwise
// recurse without end.
struct tag_pair_set {
    // The pairs are unordered: has(3,7) also matches a stored (7,3). The search is linear.
    std::vector<std::pair<int, int>> pairs;
    bool has(int a, int b) const {
        for (const auto &p : pairs)
            if ((p.first == a && p.second == b) || (p.first == b && p.second == a)) return true;
        return false;
    }
};

enum { MAX_COMPARE_DEPTH = 64 };

int compatible(const coff_debug *d, uint32_t t1, int tag1, uint32_t t2, int tag2, tag_pair_set &seen, int depth);

// Members of a tag in order, -1 terminated walk helpers.
int member_compatible(const coff_debug *d, int m1, int m2, tag_pair_set &seen, int depth) {
    uint32_t ty1 = coff_raw_word(*d, size_t(m1), 5), ty2 = coff_raw_word(*d, size_t(m2), 5);
    return compatible(d, ty1, int(aux_word(d, m1, 0)), ty2, int(aux_word(d, m2, 0)), seen, depth + 1);
}

int compatible(const coff_debug *d, uint32_t t1, int tag1, uint32_t t2, int tag2, tag_pair_set &seen, int depth) {
    // A second bound besides the seen pairs: nesting more than 64 levels deep answers
    // incompatible.
    if (depth > MAX_COMPARE_DEPTH) return 0;
    // Pointer levels are peeled in pairs. int** against int** ends at int against int. int*
    // against int** ends at int against int*; the words differ, so the answer is 0.
    while (cdb_type_is_pointer(t1) && cdb_type_is_pointer(t2)) {
        t1 = cdb_type_strip(t1);
        t2 = cdb_type_strip(t2);
    }
    if (t1 != t2) return 0;
    if (cdb_type_is_array(t1)) return 0;
    uint32_t basic = cdb_type_basic(t1);
    // Any derived level left after the pointers, such as a function level, is decided by the equal
    // words alone; the tags' members are never compared.
    if (cdb_type_levels(t1) != 0) return 1;   // functions: equal words suffice
    if (basic != CDB_T_STRUCT && basic != CDB_T_UNION && basic != CDB_T_ENUM) return 1;
    if (tag1 == tag2) return 1;
    if (!symbol_at(d, tag1) || !symbol_at(d, tag2)) return 0;
    // A pair already under comparison counts as compatible. So the recursion through node.next,
    // which meets the same two tags again, ends with 1, and the outer comparison decides.
    if (seen.has(tag1, tag2)) return 1;
    seen.pairs.push_back({tag1, tag2});
    if (basic == CDB_T_STRUCT) {
        int m1 = cdb_first_member(tag1), m2 = cdb_first_member(tag2);
        while (m1 >= 0 && m2 >= 0) {
            // Structures need the same member names in the same order, with compatible types. The
            // test after the loop makes a longer member list on either side fail.
            if (std::strcmp(name_of(d, m1), name_of(d, m2)) != 0) return 0;
            if (!member_compatible(d, m1, m2, seen, depth)) return 0;
            m1 = cdb_next_member(m1);
            m2 = cdb_next_member(m2);
        }
        return m1 < 0 && m2 < 0;
    }
    // Unions and enumerations: every member of each found by name in the
    // other, the lists of equal length.
    int n1 = 0, n2 = 0;
    for (int m = cdb_first_member(tag1); m >= 0; m = cdb_next_member(m)) ++n1;
    for (int m = cdb_first_member(tag2); m >= 0; m = cdb_next_member(m)) ++n2;
    if (n1 != n2) return 0;
    for (int m1 = cdb_first_member(tag1); m1 >= 0; m1 = cdb_next_member(m1)) {
        int m2 = cdb_first_member(tag2);
        for (; m2 >= 0; m2 = cdb_next_member(m2))
            if (std::strcmp(name_of(d, m1), name_of(d, m2)) == 0) break;
        if (m2 < 0) return 0;
        if (basic == CDB_T_UNION) {
            if (!member_compatible(d, m1, m2, seen, depth)) return 0;
        } else if (coff_raw_word(*d, size_t(m1), 2) != coff_raw_word(*d, size_t(m2), 2) ||
                   coff_raw_word(*d, size_t(m1), 3) != coff_raw_word(*d, size_t(m2), 3)) {
            return 0;
        }
    }
    return 1;
}

}  // namespace

// ---------------------------------------------------------------- scope pc

uint32_t cdb_scope_pc() {
    // Nested guards restore each other's state in reverse order, so the innermost live guard's
    // address wins.
    if (scope_override_active) return scope_override_address;
    return cdb_frame_pc();
}

// The state being replaced is saved, so the destructor puts back an outer guard's override instead
// of clearing it.
cdb_scope_pc_guard::cdb_scope_pc_guard(uint32_t address)
    : saved_active(scope_override_active), saved_address(scope_override_address) {
    scope_override_active = 1;
    scope_override_address = address;
}

cdb_scope_pc_guard::~cdb_scope_pc_guard() {
    scope_override_active = saved_active;
    scope_override_address = saved_address;
}

// ---------------------------------------------------------------- blocks and functions

int cdb_block_at(uint32_t address) {
    const coff_debug *d = table();
    if (!d) return -1;
    // Each ".bb" pushes its own index when it starts at or below the address, else -1, and its
    // closing entry pops it. Inner blocks close first, so the first popped block whose end is at
    // or above the address is the innermost one holding it. Example: outer 0x100..0x140 and inner
    // 0x110..0x120. Address 0x115 gives the inner block; 0x130 gives the outer one, because the
    // inner block ends below it.
    std::vector<int> open;   // block index, or -1 for a block not holding the address
    for (int i = 0; valid(d, i); i = next_of(d, i)) {
        if (opens_block(d, i)) {
            // Nesting deeper than MAX_NESTING answers -1 instead of growing the stack further.
            if (open.size() >= MAX_NESTING) return -1;
            open.push_back(coff_raw_word(*d, size_t(i), 2) <= address ? i : -1);
        } else if (closes_block(d, i) && !open.empty()) {
            int b = open.back();
            open.pop_back();
            if (b >= 0 && coff_raw_word(*d, size_t(i), 2) >= address) return b;
        }
    }
    return -1;
}

int cdb_enclosing_block(int block) {
    const coff_debug *d = table();
    if (!symbol_at(d, block)) return -1;
    std::vector<int> open;
    // Replays the block stack up to the block itself. Whatever is still open when the block is
    // reached encloses it, and the top of the stack is the nearest.
    for (int i = 0; valid(d, i) && i < block; i = next_of(d, i)) {
        if (opens_block(d, i)) {
            if (open.size() >= MAX_NESTING) return -1;
            open.push_back(i);
        } else if (closes_block(d, i) && !open.empty()) {
            open.pop_back();
        }
    }
    return open.empty() ? -1 : open.back();
}

int cdb_function_at(uint32_t address) {
    const coff_debug *d = table();
    if (!d) return -1;
    // A function's end comes, in order of preference, from one of three sources: the start of the
    // function that aux word 4 names, when that is a later function symbol; start plus the size in
    // aux word 1; or the end worked out for the previous function. A function with none of these
    // is not matched.
    uint32_t previous_end = 0;
    bool have_previous = false;
    for (int i = 0; valid(d, i);) {
        int next = next_of(d, i);
        if (is_function(d, i)) {
            uint32_t start = coff_raw_word(*d, size_t(i), 2);
            int after = int(aux_word(d, i, 4));
            uint32_t size = aux_word(d, i, 1);
            uint32_t end;
            bool known = true;
            if (symbol_at(d, after) && after > i && is_function(d, after))
                end = coff_raw_word(*d, size_t(after), 2);
            else if (size != 0)
                end = start + size;
            else if (have_previous)
                end = previous_end;
            else
                known = false;
            if (known) {
                if (start <= address && address < end) return i;
                previous_end = end;
                have_previous = true;
            }
            // Jumps straight to the function named by aux word 4, passing over the body entries in
            // between.
            if (d->symbols[size_t(i)].aux_count && after > i && valid(d, after)) next = after;
        }
        i = next;
    }
    return -1;
}

int cdb_function_scope_at(uint32_t address) {
    const coff_debug *d = table();
    int f = cdb_function_at(address);
    if (f < 0) return -1;
    // The scope starts as the function symbol itself. It becomes the ".bf" entry only if ".bf"
    // comes before any ".bb". An end-function entry stops the walk, and an address beyond that
    // entry's address gives -1.
    int scope = f;
    bool bf_open = true;
    for (int i = next_of(d, f); valid(d, i); i = next_of(d, i)) {
        int32_t c = sclass_of(d, i);
        if (c == CDB_SYM_END_FUNCTION) {
            if (address > coff_raw_word(*d, size_t(i), 2)) return -1;
            break;
        }
        if (is_function(d, i)) break;
        if (bf_open) {
            if (opens_body(d, i)) {
                scope = i;
                bf_open = false;
            } else if (opens_block(d, i)) {
                bf_open = false;
            }
        }
    }
    return scope;
}

// ---------------------------------------------------------------- names

int cdb_lookup_identifier(const char *name) {
    const coff_debug *d = table();
    if (!d || !name) return -1;
    uint32_t pc = cdb_scope_pc();
    int function = cdb_function_scope_at(pc);
    // Locals are searched only when the pc lies in a function, from the innermost block outward. A
    // local is an auto, register or fixed entry whose word 4 is -1, or any static.
    for (int b = function >= 0 ? cdb_block_at(pc) : -1; b >= 0; b = cdb_enclosing_block(b)) {
        int found = search_block(d, b, [&](int i) {
            int32_t c = sclass_of(d, i);
            bool local = ((c == CDB_SYM_AUTO || c == CDB_SYM_REGISTER || c == CDB_SYM_FIXED) &&
                          int32_t(coff_raw_word(*d, size_t(i), 4)) == -1) ||
                         c == CDB_SYM_STATIC;
            return local && c_name_is(d, i, name);
        });
        if (found >= 0) {
            if (b > cdb_scope_block) {
                cdb_scope_block = b;
                cdb_scope_function = function;
            }
            return found;
        }
    }
    // Parameters sit between ".bf" and the first block-class or function-class entry. They are
    // searched only when the scope is a ".bf" entry, not a bare function symbol.
    if (function >= 0 && opens_body(d, function)) {
        for (int i = next_of(d, function); valid(d, i); i = next_of(d, i)) {
            int32_t c = sclass_of(d, i);
            if (c == CDB_SYM_BLOCK || c == CDB_SYM_FUNCTION) break;
            if ((c == CDB_SYM_ARGUMENT || c == CDB_SYM_REGISTER_PARAM || c == CDB_SYM_FIXED) && c_name_is(d, i, name)) {
                // A parameter sets the function mark only when no block mark exists, so a block
                // and function pair set by an earlier local stays together.
                if (cdb_scope_block == -1) cdb_scope_function = function;
                return i;
            }
        }
    }
    return cdb_lookup_global(name);
}

int cdb_lookup_global(const char *name) {
    const coff_debug *d = table();
    if (!d || !name) return -1;
    // -2 means "not yet worked out", because file_of_pc can itself answer -1.
    int pc_file = -2;   // found lazily: only statics need it
    int depth = 0, file = -1;
    for (int i = 0; valid(d, i); i = next_of(d, i)) {
        int step = depth_step(d, i);
        // Closing entries lower the depth before the test and are never matched themselves.
        // Opening entries are tested at the outer depth and raise it afterwards.
        if (step < 0) {
            depth += step;
            continue;
        }
        if (is_file(d, i)) file = i;
        // Entries whose word 4 is -2 are skipped. An extern is taken at once. A static is taken
        // only in the file of the scope pc, so a static of the same name in another file is passed
        // over.
        if (depth == 0 && int32_t(coff_raw_word(*d, size_t(i), 4)) != -2 && c_name_is(d, i, name)) {
            int32_t c = sclass_of(d, i);
            if (c == CDB_SYM_EXTERN) return i;
            if (c == CDB_SYM_STATIC) {
                if (pc_file == -2) pc_file = file_of_pc();
                if (file == pc_file) return i;
            }
        }
        depth += step;
    }
    return -1;
}

int cdb_lookup_scoped_name(const char *name, int32_t sclass) {
    const coff_debug *d = table();
    if (!d || !name) return -1;
    uint32_t pc = cdb_scope_pc();
    if (cdb_function_scope_at(pc) >= 0) {
        for (int b = cdb_block_at(pc); b >= 0; b = cdb_enclosing_block(b)) {
            // Same inner-to-outer order as cdb_lookup_identifier, but for whatever class sclass
            // gives, and no scope marks are set. After that come file-level entries of that class.
            int found = search_block(d, b, [&](int i) { return sclass_of(d, i) == sclass && c_name_is(d, i, name); });
            if (found >= 0) return found;
        }
    }
    int depth = 0;
    for (int i = 0; valid(d, i); i = next_of(d, i)) {
        int step = depth_step(d, i);
        if (step < 0) {
            depth += step;
            continue;
        }
        if (depth == 0 && sclass_of(d, i) == sclass && c_name_is(d, i, name)) return i;
        depth += step;
    }
    return -1;
}

int cdb_types_compatible(uint32_t type1, int tag1, uint32_t type2, int tag2) {
    // A fresh set of seen pairs for each call, so pairs from one comparison never leak into the
    // next.
    tag_pair_set seen;
    return compatible(table(), type1, tag1, type2, tag2, seen, 0);
}

// ---------------------------------------------------------------- files and functions

int cdb_find_file_symbol(const char *text) {
    const coff_debug *d = table();
    if (!d || !text) return -1;
    const char *at = std::strchr(text, '@');
    // Text with no '@', or that starts with one, names the file of the scope pc.
    if (!at || at == text) return file_of_pc();
    std::string prefix(text, size_t(at - text));
    for (int i = 0; valid(d, i); i = next_of(d, i))
        if (is_file(d, i) && file_base_name(d, i).compare(0, prefix.size(), prefix) == 0) return i;
    return -1;
}

int cdb_find_function_symbol(const char *name, int file) {
    const coff_debug *d = table();
    if (!d || !name) return -1;
    int depth = 0, current_file = -1;
    for (int i = 0; valid(d, i); i = next_of(d, i)) {
        int step = depth_step(d, i);
        if (step < 0) {
            depth += step;
            continue;
        }
        if (is_file(d, i)) current_file = i;
        // An extern matches in any file; a static matches only when the file entry in force equals
        // file.
        if (depth == 0 && is_function(d, i) && int32_t(coff_raw_word(*d, size_t(i), 4)) != -2 &&
            c_name_is(d, i, name) && (sclass_of(d, i) == CDB_SYM_EXTERN || current_file == file)) {
            // The function's ".bf" entry is preferred if it comes before the next function symbol,
            // so callers get the body scope. Without one, the function symbol itself is returned.
            for (int j = next_of(d, i); valid(d, j); j = next_of(d, j)) {
                if (is_function(d, j)) break;
                if (opens_body(d, j)) return j;
            }
            return i;
        }
        depth += step;
    }
    return -1;
}

// The object-file lookups find "file@function" with this walk.
static int c_function_in_file(const char *text, const char *function) {
    // Stored into coff_c_function by cdb_lookup_offer, which cdb_install calls once and again on
    // each reset.
    return cdb_find_function_symbol(function, cdb_find_file_symbol(text));
}

// ---------------------------------------------------------------- scopes and addresses

int cdb_scope_active(int function, int block) {
    // The pair -1/-1 marks an expression with no local names, which is in scope anywhere.
    if (function == -1 && block == -1) return 1;
    uint32_t pc = cdb_scope_pc();
    if (function != cdb_function_scope_at(pc)) return 0;
    if (block < 0) return 1;
    // The remembered block must be the innermost block at the pc or enclose
    // it; a sibling block's variables are dead here.
    int guard = 0;
    // guard limits the outward walk to MAX_NESTING steps.
    for (int b = cdb_block_at(pc); b >= 0 && guard < MAX_NESTING; b = cdb_enclosing_block(b), ++guard)
        if (b == block) return 1;
    return 0;
}

int cdb_address_has_line(uint32_t address) {
    const coff_debug *d = table();
    // With no table or no symbols, every address counts as having a line.
    if (!d || d->symbols.empty()) return 1;
    // Sections 0 and 1 are never searched. A section whose line range runs past the line table is
    // skipped.
    for (size_t s = 2; s < d->sections.size(); ++s) {
        const coff_section &sec = d->sections[s];
        if (!sec.line_count || size_t(sec.first_line) + sec.line_count > d->lines.size()) continue;
        const coff_line *first = d->lines.data() + sec.first_line;
        const coff_line *last = first + sec.line_count;
        if (sec.lines_sorted) {
            const coff_line *lo = first, *hi = last;
            // A lower bound: lo stops at the first entry whose address is not below the one
            // sought. The loop after it checks every entry at that address, because only a nonzero
            // line number counts.
            while (lo < hi) {
                const coff_line *mid = lo + (hi - lo) / 2;
                if (mid->address < address) lo = mid + 1;
                else hi = mid;
            }
            for (; lo < last && lo->address == address; ++lo)
                if (lo->line != 0) return 1;
        } else {
            for (const coff_line *l = first; l < last; ++l)
                if (l->address == address && l->line != 0) return 1;
        }
    }
    return 0;
}

int cdb_function_parameters(uint32_t address, uint32_t *types, int max) {
    const coff_debug *d = table();
    int f = cdb_function_at(address);
    // The function must start exactly at the address, compared on the low 24 bits, and its ".bf"
    // must be the very next entry.
    if (f < 0 || (coff_raw_word(*d, size_t(f), 2) & 0xffffff) != (address & 0xffffff)) return -1;
    int bf = next_of(d, f);
    if (!symbol_at(d, bf) || !opens_body(d, bf)) return -1;
    int count = 0;
    for (int i = next_of(d, bf); symbol_at(d, i); i = next_of(d, i)) {
        int32_t c = sclass_of(d, i);
        if (c == CDB_SYM_BLOCK || c == CDB_SYM_FUNCTION || c == CDB_SYM_END_FUNCTION || is_function(d, i)) break;
        if (c != CDB_SYM_ARGUMENT && c != CDB_SYM_REGISTER_PARAM && c != CDB_SYM_FIXED) continue;
        // Every parameter is counted, but only the first max are stored, so null types with max 0
        // just counts them.
        if (types && count < max) types[count] = coff_raw_word(*d, size_t(i), 5);
        ++count;
    }
    return count;
}

int cdb_function_parameter_count(uint32_t address) { return cdb_function_parameters(address, nullptr, 0); }

uint32_t cdb_function_body_address(uint32_t address) {
    const coff_debug *d = table();
    int scope = cdb_function_scope_at(address);
    // 0 when no function holds the address or the function has no ".bf" entry.
    if (scope < 0 || !opens_body(d, scope)) return 0;
    return coff_raw_word(*d, size_t(scope), 2);
}

// For cdb_install (cdb/cdb_install.h).
void cdb_lookup_offer() { coff_c_function = c_function_in_file; }
