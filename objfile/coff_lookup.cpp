/*
 * Answers lookups against the debug tables of image_target's current device: which section holds
 * an address, which label lies at or before it, which source file and line an address belongs to,
 * and which address a name or a source line resolves to. Each public function fetches the tables
 * through current(), so with no tables loaded it answers with 0, -1, null, "" or COFF_NONE. Most
 * address lookups go first through coff_section_at, which caches its last answer in the tables
 * and, where overlay sections share an address, reads the object file to pick the one that matches
 * target memory. Name resolution walks outward from the owning scope to globals, and hands C names
 * to the coff_c_function hook. The file also owns view_buffer, which is allocated once and freed
 * by coff_lookup_reset.
 */
#include "objfile/coff_lookup.h"
#include "objfile/objfile_install.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/reset.h"
#include "instr/errmsg.h"
#include "objfile/coff_load.h"
#include "objfile/coff_tables.h"
#include "target/device.h"
#include "objfile/image_target.h"
#include "platform/file_open.h"

// Null until view_buffer_alloc succeeds; coff_lookup_reset frees it and makes it null again.
char *view_buffer = nullptr;

// Set by code outside this file; while it is null, c_function finds nothing.
int (*coff_c_function)(const char *text, const char *function) = nullptr;

namespace {
void view_buffer_reset() {
    std::free(view_buffer);
    view_buffer = nullptr;
}

coff_debug *current() { return coff_tables_of(image_target.current_device()); }

const char *sym_name(const coff_debug &d, uint32_t i) { return coff_name(d, d.symbols[i]); }

bool is_file_class(int32_t c) { return c == COFF_C_FILE || c == COFF_C_FILE_ALT; }

// Gives the region code that the current device maps this space and address to; section and label
// lookups compare their candidates against it.
int region_of(int space, uint32_t address) {
    return image_target.map_region(image_target.current_device(), space, address);
}

bool section_holds(const coff_section &s, uint32_t address) {
    // The end is widened to 64 bits so that a section reaching the top of the address range does
    // not wrap: address 0xFFFFFF00 with size 0x100 ends at 0x100000000, not at 0.
    return address >= s.address && uint64_t(address) < uint64_t(s.address) + s.size;
}

// How many words of a section's contents, as stored in the file, differ from
// the target's memory.  Compared piece by piece, so a large section costs no
// more memory than a small one; a section without data in the file cannot be
// compared and never wins.
int overlay_difference(FILE *fp, const coff_section &s) {
    // A raw_offset of 0 means the file holds no data for the section; INT_MAX ranks it behind any
    // section that could be compared.
    if (!s.raw_offset) return INT_MAX;
    const int dev = image_target.current_device();
    const uint32_t two = image_region_two_word(s.space) ? 2 : 1;
    const bool fill = s.flags & COFF_SEC_FILL;
    // count is in addresses. For a fill section s.size is used as it stands; otherwise it is
    // divided by the words per address. Example: a two-word region with size 10 gives 5 addresses,
    // and 10 words are read from the file.
    const uint32_t count = fill ? s.size : s.size / two;
    if (std::fseek(fp, long(s.raw_offset), SEEK_SET) != 0) return INT_MAX;
    auto next_word = [&](uint32_t &w) {
        unsigned char b[4];
        if (std::fread(b, 1, 4, fp) != 4) return false;
        // File words are read most significant byte first.
        w = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
        return true;
    };
    uint32_t fill_words[2] = {0, 0};
    // A fill section's file data is only a one- or two-word pattern, which is compared against
    // every address of the section.
    if (fill)
        for (uint32_t k = 0; k < two; ++k)
            if (!next_word(fill_words[k])) return INT_MAX;
    constexpr uint32_t PIECE = 256;
    // Room for two words per address, enough for one piece in a two-word region.
    uint32_t target[PIECE * 2];
    int diff = 0;
    for (uint32_t done = 0; done < count;) {
        const uint32_t piece = count - done < PIECE ? count - done : PIECE;
        // A failed read sets the error message and ranks the section last instead of ending the
        // whole choice.
        if (!image_target.read_block(dev, s.space, s.address + done, target, piece)) {
            set_error_message("Error reading memory");
            return INT_MAX;
        }
        for (uint32_t k = 0; k < piece * two; ++k) {
            // In a fill section, want cycles through the pattern by k % two; otherwise the next
            // word from the file replaces it.
            uint32_t want = fill_words[k % two];
            if (!fill && !next_word(want)) return INT_MAX;
            if (want != target[k]) ++diff;
        }
        done += piece;
    }
    return diff;
}

// The scope (".file" or block symbol) that owns an address.
int32_t scope_at(const coff_debug &d, uint32_t address, int space) {
    int s = coff_section_at(address, region_of(space, address));
    // Section 0 means no section holds the address, so the answer is -1.
    return s ? d.sections[size_t(s)].scope : -1;
}

// Name range of the labels called name in the name index.
std::pair<size_t, size_t> name_range(const coff_debug &d, const char *name) {
    // Requires by_name to be sorted by strcmp of the names; lower_bound and upper_bound then bound
    // the run of equal names.
    auto lo = std::lower_bound(d.by_name.begin(), d.by_name.end(), name,
                               [&](uint32_t i, const char *n) { return std::strcmp(sym_name(d, i), n) < 0; });
    auto hi = std::upper_bound(lo, d.by_name.end(), name,
                               [&](const char *n, uint32_t i) { return std::strcmp(n, sym_name(d, i)) < 0; });
    return {size_t(lo - d.by_name.begin()), size_t(hi - d.by_name.begin())};
}

// A scope's module name: the source-file name of a ".file"; for a block the
// string-table text at its value.
const char *scope_name(const coff_debug &d, int32_t scope) {
    // A negative or out-of-range scope has no name and gives "".
    if (scope < 0 || size_t(scope) >= d.symbols.size() || d.symbols.empty()) return "";
    const coff_symbol &s = d.symbols[size_t(scope)];
    // For a ".file" symbol, type is used as an index into files.
    if (is_file_class(s.sclass)) return s.type < d.files.size() ? d.files[s.type].name.c_str() : "";
    // Offsets of 3 or less are refused, and memchr requires a terminating zero inside the table so
    // the returned text cannot run past its end.
    if (d.has_strings && s.value > 3 && s.value < d.strings.size() &&
        std::memchr(d.strings.data() + s.value, 0, d.strings.size() - s.value))
        return d.strings.c_str() + s.value;
    return "";
}

uint32_t distance(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

int fill(const coff_debug &d, int index, coff_address *out) {
    if (index >= 0 && out) {
        // out is written only for a found index; the index is returned unchanged so callers can
        // return the result directly.
        out->address = d.symbols[size_t(index)].value;
        out->space = d.symbols[size_t(index)].space;
    }
    return index;
}

// A C function by name in the C source file that text names before its "@"
// (without one: the file of the pc); its body's ".bf" entry when it has one.
int c_function(const char *text, const char *function) {
    int i = coff_c_function ? coff_c_function(text, function) : -1;
    // An answer of 0 from the hook counts as not found, the same as a negative one.
    return i > 0 ? i : COFF_NONE;
}

// Equal-named symbol among classes, in scope (or any scope when scope < 0),
// nearest to the context address; -1 when none.
int find_named(const coff_debug &d, const char *name, const int32_t *classes, int nclasses, int32_t scope,
               uint32_t near) {
    auto [lo, hi] = name_range(d, name);
    int best = COFF_NONE;
    uint32_t best_distance = UINT32_MAX;
    // Among equal names, the value closest to near wins. Ties keep the earliest entry in the name
    // index, because only a strictly smaller distance replaces the best: with near 0x100, values
    // 0xF0 and 0x110 are both 0x10 away, so the first one listed wins.
    for (size_t k = lo; k < hi; ++k) {
        uint32_t i = d.by_name[k];
        const coff_symbol &s = d.symbols[i];
        if (scope >= 0 && coff_parent(d, i) != scope) continue;
        if (std::find(classes, classes + nclasses, s.sclass) == classes + nclasses) continue;
        uint32_t dist = distance(s.value, near);
        if (best == COFF_NONE || dist < best_distance) {
            best = int(i);
            best_distance = dist;
        }
    }
    return best;
}

// The order of tries is: locals in the given scope, then the locals of the macro expansion holding
// the section, then any local of that name, the nearest to near.
int resolve_local(const coff_debug &d, const char *name, int32_t scope, uint32_t near, int section) {
    static const int32_t local[] = {COFF_C_LOCAL};
    // The label block holding the context.
    if (int i = find_named(d, name, local, 1, scope, near); i != COFF_NONE) return i;
    // The macro expansion holding the context: its locals sit between ".bm"
    // and the matching ".em".
    if (int bm = coff_macro_at(section)) {
        // depth counts nested ".bm"/".em" pairs so that an inner expansion's ".em" does not end
        // the search; the starting ".bm" brings depth to 1. A matching local inside a nested
        // expansion is found too, and the first one in table order wins.
        int depth = 0;
        for (size_t i = size_t(bm); i < d.symbols.size(); ++i) {
            const coff_symbol &s = d.symbols[i];
            // Auxiliary entries carry no class or name of their own, so they are skipped.
            if (s.is_aux) continue;
            if (s.sclass == COFF_C_MACRO) {
                const char *n = sym_name(d, uint32_t(i));
                if (!std::strcmp(n, ".bm")) ++depth;
                else if (!std::strcmp(n, ".em") && --depth == 0) break;
            } else if (s.sclass == COFF_C_MACRO_LOCAL && !std::strcmp(sym_name(d, uint32_t(i)), name)) {
                return int(i);
            }
        }
    }
    return find_named(d, name, local, 1, -1, near);
}
}  // namespace

int view_buffer_alloc() {
    // Calling it again does nothing; if allocation fails it returns -1 and view_buffer stays null.
    if (view_buffer) return 0;
    view_buffer = static_cast<char *>(std::calloc(1, VIEW_BUFFER_SIZE));
    return view_buffer ? 0 : -1;
}

// Returns the index of the section that holds address in region code, or 0 when no section does.
// The scan starts at index 3, so indexes 1 and 2 are only ever returned from the cache.
int coff_section_at(uint32_t address, int code) {
    coff_debug *d = current();
    if (!d) return 0;
    auto maps = [&](const coff_section &s) { return region_of(s.space, address) == code; };
    // A cache hit is returned at once, without scanning and without comparing overlays again.
    if (d->last_section > 0 && size_t(d->last_section) < d->sections.size()) {
        const coff_section &s = d->sections[size_t(d->last_section)];
        if (section_holds(s, address) && maps(s)) return d->last_section;
    }
    std::vector<int> candidates;
    bool overlays = false;
    for (size_t i = 3; i < d->sections.size(); ++i) {
        const coff_section &s = d->sections[i];
        if (!section_holds(s, address) || !maps(s)) continue;
        candidates.push_back(int(i));
        if (s.flags & COFF_SEC_OVERLAY) overlays = true;
    }
    if (candidates.empty()) return 0;
    // When no overlay is involved, the last holding section in table order wins.
    int found = candidates.back();
    if (overlays && candidates.size() > 1) {
        // The object file is reopened for each overlay choice. If it cannot be opened, the error
        // is set, 0 is returned and the cache is left as it was.
        FILE *fp = file_open(d->file_name.c_str(), "rb");
        if (!fp) {
            set_error_message_pair("cannot open input file", d->file_name.c_str());
            return 0;
        }
        // The strict less-than keeps the earlier candidate on a tie; if every candidate scores
        // INT_MAX, found stays the last candidate.
        int fewest = INT_MAX;
        for (int c : candidates) {
            int diff = overlay_difference(fp, d->sections[size_t(c)]);
            if (diff < fewest) {
                fewest = diff;
                found = c;
            }
        }
        std::fclose(fp);
    }
    d->last_section = found;
    return found;
}

coff_found coff_label_at(uint32_t address, int space, int *is_local) {
    coff_debug *d = current();
    if (is_local) *is_local = 0;
    if (!d) return {};
    // A memory space (p, x, y, l) is mapped to the region holding the
    // address; a caller that already knows the region passes its code.
    int code = space >= 0 && space < 4 ? region_of(space, address) : space;
    int section = coff_section_at(address, code);
    int best = COFF_NONE;
    // runs splits by_address into slices, each sorted by value; upper_bound finds the last symbol
    // at or below address in each slice. Across slices the highest value wins: for address 0x105,
    // with 0x100 in one slice and 0x104 in another, 0x104 is chosen.
    for (size_t r = 0; r + 1 < d->runs.size(); ++r) {
        auto first = d->by_address.begin() + d->runs[r], last = d->by_address.begin() + d->runs[r + 1];
        auto it = std::upper_bound(first, last, address,
                                   [&](uint32_t a, uint32_t i) { return a < d->symbols[i].value; });
        if (it == first) continue;
        uint32_t i = *(it - 1);
        const coff_symbol &s = d->symbols[i];
        // A slice whose nearest symbol lies in another region contributes nothing; no earlier
        // symbol of that slice is tried instead.
        if (region_of(s.space, s.value) != code) continue;
        if (best != COFF_NONE) {
            const coff_symbol &b = d->symbols[size_t(best)];
            if (s.value < b.value) continue;
            // On equal values, the symbol whose section number is closer to the address's section
            // wins; on an equal distance the earlier slice's symbol stays.
            if (s.value == b.value && std::llabs(int64_t(s.section) - section) >= std::llabs(int64_t(b.section) - section))
                continue;
        }
        best = int(i);
    }
    if (best != COFF_NONE && is_local) *is_local = d->symbols[size_t(best)].sclass == COFF_C_LOCAL;
    return {best};
}

int coff_macro_at(int section) {
    coff_debug *d = current();
    if (!d || section <= 0 || size_t(section) >= d->sections.size()) return 0;
    // Only macro-flagged sections have an expansion. section_macro gives the index of its ".bm"
    // symbol, which coff_section_at's 0 convention leaves free to mean none.
    if (!(d->sections[size_t(section)].flags & COFF_SEC_MACRO)) return 0;
    return int(d->section_macro[size_t(section)]);
}

coff_found coff_find_global(const char *name) {
    coff_debug *d = current();
    if (!d) return {};
    static const int32_t global[] = {COFF_C_GLOBAL};
    // near is 0, so among globals with the same name the lowest value wins.
    return {find_named(*d, name, global, 1, -1, 0)};
}

// The index of the symbol a name resolves to, COFF_NONE when none.
static int resolve_index(const char *name, coff_address *out) {
    coff_debug *d = current();
    if (!d || !name) return COFF_NONE;
    // A leading "@" is dropped, so "@x" looks up "x" in the context of the current frame.
    if (*name == '@') ++name;
    int dev = image_target.current_device();
    uint32_t context = 0;
    int code = 0;
    // The context starts as the current frame's pc; a module prefix replaces it with that module's
    // section start.
    image_target.frame_pc(dev, &context, &code);
    std::string symbol = name;
    const char *at = std::strchr(name, '@');
    bool global_only = false;
    int32_t module_scope = -1;
    if (at) {
        std::string prefix(name, size_t(at - name));
        symbol = at + 1;
        // "global@x" looks only at global and external symbols. Any other prefix names a module,
        // as in "io@buf", which looks for buf in the first section whose scope is named "io".
        if (prefix == "global") {
            global_only = true;
        } else {
            size_t s = 3;
            for (; s < d->sections.size(); ++s)
                if (prefix == scope_name(*d, d->sections[s].scope)) break;
            // No such module: a C source file ("ma" for main.c) and a C
            // function in it.
            if (s >= d->sections.size()) return fill(*d, c_function(name, symbol.c_str()), out);
            context = d->sections[s].address;
            code = d->sections[s].space;
            module_scope = d->sections[s].scope;
        }
    }
    if (symbol.empty()) return COFF_NONE;
    // Global symbols are tried before externals; global + 1 is the single COFF_C_EXT entry.
    if (global_only) {
        static const int32_t global[] = {COFF_C_GLOBAL, COFF_C_EXT};
        int i = find_named(*d, symbol.c_str(), global, 1, -1, context);
        if (i == COFF_NONE) i = find_named(*d, symbol.c_str(), global + 1, 1, -1, context);
        return fill(*d, i, out);
    }
    int section = coff_section_at(context, region_of(code, context));
    // With no section at the context, the scope falls back to 0.
    int32_t scope = module_scope >= 0 ? module_scope : (section ? d->sections[size_t(section)].scope : 0);
    // A leading underscore marks a local label: "_loop" resolves "loop" through resolve_local,
    // while a lone "_" is looked up as a plain name.
    if (symbol[0] == '_' && symbol.size() > 1)
        return fill(*d, resolve_local(*d, symbol.c_str() + 1, scope, context, section), out);

    static const int32_t scoped[] = {COFF_C_EXT, COFF_C_GLOBAL, COFF_C_FILE_LABEL, COFF_C_LABEL};
    // The owning scope, the other sections of the same module, then the
    // enclosing scopes.
    if (int i = find_named(*d, symbol.c_str(), scoped, 4, scope, context); i != COFF_NONE) return fill(*d, i, out);
    const char *module = scope_name(*d, scope);
    if (scope > 0 || (scope == 0 && !d->symbols.empty())) {
        for (size_t s = 3; s < d->sections.size(); ++s) {
            int32_t other = d->sections[s].scope;
            // Sections of the same module are found by their scope name matching the owning
            // scope's name.
            if (other == scope || std::strcmp(scope_name(*d, other), module)) continue;
            if (int i = find_named(*d, symbol.c_str(), scoped, 4, other, context); i != COFF_NONE)
                return fill(*d, i, out);
        }
    }
    // The guard caps the climb at 1 << 20 steps so that a parent chain that loops still ends; the
    // climb stops once it reaches scope 0.
    for (int32_t up = scope, guard = 0; up > 0 && guard < 1 << 20; ++guard) {
        up = coff_parent(*d, size_t(up));
        if (int i = find_named(*d, symbol.c_str(), scoped, 4, up, context); i != COFF_NONE) return fill(*d, i, out);
    }
    static const int32_t global[] = {COFF_C_GLOBAL};
    static const int32_t nearest[] = {COFF_C_EXT, COFF_C_FILE_LABEL, COFF_C_LABEL};
    // Last resorts, in order: any global, then any external or label nearest the context, then a C
    // function in the pc's file.
    if (int i = find_named(*d, symbol.c_str(), global, 1, -1, context); i != COFF_NONE) return fill(*d, i, out);
    if (int i = find_named(*d, symbol.c_str(), nearest, 3, -1, context); i != COFF_NONE) return fill(*d, i, out);
    return fill(*d, c_function("", symbol.c_str()), out);
}

int coff_file_symbol_at(uint32_t address, int space) {
    coff_debug *d = current();
    if (!d) return -1;
    int32_t scope = scope_at(*d, address, space);
    // Climbs parents from the owning scope until it reaches a ".file" symbol. Scope 0 is checked
    // before the loop gives up, so symbol 0 can be the answer.
    for (int guard = 0; scope >= 0 && guard < 1 << 20; ++guard) {
        if (scope >= 0 && size_t(scope) < d->symbols.size() && !d->symbols.empty() &&
            is_file_class(d->symbols[size_t(scope)].sclass))
            return scope;
        if (scope <= 0) return -1;
        scope = coff_parent(*d, size_t(scope));
    }
    return -1;
}

int coff_file_index_at(uint32_t address, int space) {
    int f = coff_file_symbol_at(address, space);
    if (f < 0) return -1;
    // current() is not null here, because a file symbol was found through it.
    return int(current()->symbols[size_t(f)].type);
}

const char *coff_file_name_at(uint32_t address, int space) {
    int n = coff_file_index_at(address, space);
    const char *name = n >= 0 ? coff_source_file_name(n) : nullptr;
    return name ? name : "";
}

uint32_t coff_line_at(uint32_t address, int space) {
    coff_debug *d = current();
    if (!d) return 0;
    int s = coff_section_at(address, region_of(space, address));
    if (!s) return 0;
    const coff_section &sec = d->sections[size_t(s)];
    // A section's records are the slice [first_line, first_line + line_count). Unsorted, the whole
    // slice is walked from its end, so the last record in table order that lies at or below the
    // address is used.
    uint32_t k = sec.line_count;
    if (sec.lines_sorted) {
        // Records past the address cannot match: start below them.
        auto first = d->lines.begin() + sec.first_line, last = first + sec.line_count;
        k = uint32_t(std::upper_bound(first, last, address,
                                      [](uint32_t a, const coff_line &l) { return a < l.address; }) - first);
    }
    while (k-- > 0) {
        const uint32_t index = sec.first_line + k;
        const coff_line &l = d->lines[index];
        // Records above the address are passed over; the walk goes on downward.
        if (l.address > address) continue;
        if (l.line) return l.line;
        // A function's first record, at its start: the address lies in that
        // function before its first line (its prologue), which belongs to
        // the function's opening line, not to the function before it.
        auto it = std::lower_bound(d->openings.begin(), d->openings.end(), std::make_pair(index, 0u));
        // openings pairs record indexes with line numbers, sorted by index. A zero-line record
        // that has no entry there is passed over, and the walk goes on.
        if (it != d->openings.end() && it->first == index) return it->second;
    }
    return 0;
}

const char *coff_source_file_name(int number) {
    coff_debug *d = current();
    if (!d) return nullptr;
    // A negative number means the file of the current frame's pc.
    if (number < 0) {
        uint32_t pc = 0;
        int code = 0;
        image_target.frame_pc(image_target.current_device(), &pc, &code);
        number = coff_file_index_at(pc, code);
    }
    if (number < 0 || size_t(number) >= d->files.size()) return nullptr;
    return d->files[size_t(number)].name.c_str();
}

int coff_source_file_by_name(const char *name) {
    coff_debug *d = current();
    if (!d || !name) return -1;
    for (size_t i = 0; i < d->files.size(); ++i)
        if (d->files[i].name == name) return int(i);
    return -1;
}

uint32_t coff_line_to_address(int file, uint32_t line, coff_address *out) {
    coff_debug *d = current();
    if (!d) return 0;
    if (file < 0) {
        uint32_t pc = 0;
        int code = 0;
        image_target.frame_pc(image_target.current_device(), &pc, &code);
        file = coff_file_index_at(pc, code);
        if (file < 0) return 0;
    }
    // file_ordered has one more entry than there are files and delimits each file's slice of
    // ordered, whose records are sorted by line.
    if (size_t(file) + 1 >= d->file_ordered.size()) return 0;
    auto first = d->ordered.begin() + d->file_ordered[size_t(file)];
    auto last = d->ordered.begin() + d->file_ordered[size_t(file) + 1];
    // The first record at or after the requested line wins, so a line without code resolves to the
    // next one that has code: asking for 12 with records at 10 and 14 gives 14 and its address.
    // Past the last line the answer is 0.
    auto it = std::lower_bound(first, last, line, [&](uint32_t record, uint32_t key) { return d->lines[record].line < key; });
    if (it == last) return 0;
    const coff_line &l = d->lines[*it];
    if (out) {
        out->address = l.address;
        out->space = l.space;
    }
    return l.line;
}

int coff_line_expr_address(const char *text, coff_address *out, uint32_t *line) {
    coff_debug *d = current();
    if (!d || !text) return 0;
    // strrchr splits at the last "@", so a file name that contains "@" keeps it. A bare "@line"
    // uses current_file, or else the file of the pc.
    const char *at = std::strrchr(text, '@');
    if (!at) return 0;
    int file;
    if (at == text) {
        file = d->current_file;
        if (file < 0) {
            uint32_t pc = 0;
            int code = 0;
            image_target.frame_pc(image_target.current_device(), &pc, &code);
            file = coff_file_index_at(pc, code);
        }
    } else {
        file = coff_source_file_by_name(std::string(text, size_t(at - text)).c_str());
    }
    if (file < 0) return 0;
    const char *digits = at + 1;
    // Empty digits give 0 without an error message; any character other than a digit sets one.
    if (!*digits) return 0;
    for (const char *p = digits; *p; ++p)
        if (*p < '0' || *p > '9') {
            set_error_message_raw("Invalid line number");
            return 0;
        }
    uint32_t wanted = uint32_t(std::strtoul(digits, nullptr, 10));
    coff_address a;
    uint32_t found = coff_line_to_address(file, wanted, &a);
    if (!found) return 0;
    if (out) *out = a;
    if (line) *line = found;
    return 1;
}

std::string coff_format_label(int space, uint32_t address) {
    int is_local = 0;
    int i = coff_label_at(address, space, &is_local).index;
    if (i == COFF_NONE) return "";
    coff_debug *d = current();
    const coff_symbol &s = d->symbols[size_t(i)];
    char text[300];
    const char *letters = image_space_letters(space);
    // An exact hit prints the space letters and the name, with "_" before a local; otherwise the
    // offset is added in parentheses, so address 0x104 past a label at 0x100 gives name+4. The
    // name is cut to 200 characters so that the text fits in the 300-byte buffer.
    if (s.value == address)
        std::snprintf(text, sizeof text, " %s:%s%.200s", letters, is_local ? "_" : "", sym_name(*d, uint32_t(i)));
    else
        std::snprintf(text, sizeof text, " %s:(%s%.200s+%lu)", letters, is_local ? "_" : "", sym_name(*d, uint32_t(i)),
                      (unsigned long)(address - s.value));
    return text;
}

coff_found coff_resolve_symbol(const char *name, coff_address *out) { return {resolve_index(name, out)}; }

static int symbol_line(int symbol, std::string &line) {
    coff_debug *d = current();
    line.clear();
    if (!d) return COFF_NONE;
    size_t next = 0;
    if (symbol >= 0) {
        if (size_t(symbol) >= d->symbols.size()) return COFF_NONE;
        // The symbol's place in the name index, found by the index's own
        // order: name, then section, then symbol number.
        const uint32_t want = uint32_t(symbol);
        const char *name = sym_name(*d, want);
        const int32_t section = d->symbols[want].section;
        // Requires by_name to be ordered by name, then section, then index, the same order this
        // comparator uses, so lower_bound lands exactly on the symbol. A negative symbol skips
        // this and starts at entry 0.
        auto it = std::lower_bound(d->by_name.begin(), d->by_name.end(), want, [&](uint32_t i, uint32_t) {
            int c = std::strcmp(sym_name(*d, i), name);
            if (c) return c < 0;
            if (d->symbols[i].section != section) return d->symbols[i].section < section;
            return i < want;
        });
        if (it == d->by_name.end() || *it != want) return COFF_NONE;
        next = size_t(it - d->by_name.begin()) + 1;
    }
    if (next >= d->by_name.size()) return COFF_NONE;
    uint32_t i = d->by_name[next];
    const coff_symbol &s = d->symbols[i];
    // Globals, and symbols whose parent has no module name, are shown with the module "global".
    const char *module = s.sclass == COFF_C_GLOBAL ? "" : scope_name(*d, coff_parent(*d, i));
    if (!*module) module = "global";
    char text[300];
    // "_" marks locals and macro locals. The name is padded or cut to 20 characters, and the value
    // is printed in hex.
    std::snprintf(text, sizeof text, "%s%-20.20s %4s:$%-8lx section:%.20s",
                  s.sclass == COFF_C_LOCAL || s.sclass == COFF_C_MACRO_LOCAL ? "_" : " ", sym_name(*d, i),
                  image_space_letters(s.space), (unsigned long)s.value, module);
    line = text;
    return int(i);
}

coff_found coff_format_symbol_line(int symbol, std::string &line) { return {symbol_line(symbol, line)}; }

// For objfile_install (objfile/objfile_install.h).
void coff_lookup_reset() { view_buffer_reset(); }
