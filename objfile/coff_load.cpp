#include "objfile/coff_load.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "instr/errmsg.h"
#include "objfile/coff_lookup.h"
#include "objfile/coff_reserve.h"
#include "objfile/coff_sort.h"
#include "objfile/coff_tables.h"
#include "objfile/image_target.h"
#include "target/path_search.h"
#include "platform/file_map.h"
#include "platform/file_open.h"

namespace {
// A load step that finds the file inconsistent throws one of these; the
// message becomes the current error message and the partial tables go.
struct load_error {
    const char *text;
};

// The object file's bytes.  Mapped where the system allows it: the load
// then copies nothing.  The mapping is guarded (platform/file_map.h): a
// file cut short while it is read gives zeros instead of a SIGBUS, and the
// load asks cut() before it keeps anything.  Otherwise read whole, in one
// piece when the size is known, so that a large file is not copied over and
// over while it grows.
class file_bytes {
  public:
    file_bytes() = default;
    file_bytes(const file_bytes &) = delete;
    file_bytes &operator=(const file_bytes &) = delete;
    ~file_bytes() { file_map_close(mapped_); }

    bool open(const char *path) {
        int fd = file_open_fd(path, O_RDONLY);
        if (fd < 0) return false;
        struct stat st;
        bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        if (regular && st.st_size > 0) {
            mapped_ = file_map_open(fd, size_t(st.st_size));
            if (mapped_) {
                size_ = size_t(st.st_size);
                data_ = file_map_data(mapped_);
                ::close(fd);
                return true;
            }
        }
        if (regular) copy_.reserve(size_t(st.st_size));
        bool ok = true;
        uint8_t buffer[65536];
        for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) ok = false;
            if (n <= 0) break;
            copy_.insert(copy_.end(), buffer, buffer + n);
        }
        ::close(fd);
        data_ = copy_.data();
        size_ = copy_.size();
        return ok;
    }

    // The file was cut short while it was read: what was read is not it.
    bool cut() const { return mapped_ && file_map_cut(mapped_); }
    const uint8_t *data() const { return data_; }
    size_t size() const { return size_; }
    uint8_t operator[](size_t i) const { return data_[i]; }

  private:
    file_map *mapped_ = nullptr;
    std::vector<uint8_t> copy_;
    const uint8_t *data_ = nullptr;
    size_t size_ = 0;
};

uint32_t word_at(const file_bytes &f, size_t off) {
    // One load and a byte swap where the compiler sees them as such.
    uint8_t b[4];
    std::memcpy(b, f.data() + off, 4);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

bool fits(const file_bytes &f, uint64_t off, uint64_t bytes) { return off <= f.size() && bytes <= f.size() - off; }

bool is_file_class(int32_t c) { return c == COFF_C_FILE || c == COFF_C_FILE_ALT; }

const char *name_of(const coff_debug &d, const coff_symbol &s) { return coff_name(d, s); }

// A string-table offset is usable when it lies inside the table and its text
// ends there.
bool string_ok(const coff_debug &d, uint32_t off) {
    if (off <= 3 || off >= d.strings.size()) return false;
    return std::memchr(d.strings.data() + off, 0, d.strings.size() - off) != nullptr;
}

std::string file_name_of(const coff_debug &d, uint32_t index) {
    const coff_symbol &s = d.symbols[index];
    if (s.aux_count == 0) return "";
    const coff_raw_entry a = coff_raw(d, index + 1);
    if (a[0] != 0) {
        char text[17] = {};
        for (int k = 0; k < 16; ++k) text[k] = char(a[k / 4] >> (24 - 8 * (k % 4)));
        return text;
    }
    if (!d.has_strings) return "";
    if (!string_ok(d, a[4])) {
        // One bad offset costs that one name, not the file's symbols.
        set_error_message("invalid string table offset");
        return "";
    }
    return d.strings.c_str() + a[4];
}

// Remembers the file's space, section and class of a symbol about to be
// changed, for the unchanged copy.
void keep_raw_fields(coff_debug &d, uint32_t i, coff_symbol &s) {
    if (s.kept & COFF_KEPT_FIELDS) return;
    s.kept |= COFF_KEPT_FIELDS;
    d.raw_kept.push_back({i, s.space, s.section, s.sclass});
}

void read_tables(coff_debug &d, const file_bytes &f) {
    if (f.size() < 28) throw load_error{"cannot read file header"};
    for (int i = 0; i < 7; ++i) d.header[i] = word_at(f, 4 * size_t(i));
    const uint32_t nscns = d.header[1], symptr = d.header[3], nsyms = d.header[4], opthdr = d.header[5];
    const bool has_symbols = symptr != 0 && nsyms != 0;

    // String table: right after the symbols; a file that ends before the
    // length word has none.
    if (has_symbols) {
        uint64_t at = uint64_t(symptr) + 32ull * nsyms;
        if (fits(f, at, 4)) {
            uint32_t len = word_at(f, size_t(at));
            if (len < 4 || !fits(f, at, len)) throw load_error{"cannot read string table"};
            coff_reserve(d.strings, len);
            d.strings.assign(reinterpret_cast<const char *>(f.data() + at), len);
            d.has_strings = true;
        }
    }

    // Sections, numbered from 1; [0] is a zero record.
    uint64_t sec_at = 28ull + opthdr;
    if (!fits(f, sec_at, 52ull * nscns)) throw load_error{"cannot read section headers"};
    d.sections.assign(size_t(nscns) + 1, coff_section{});
    for (uint32_t i = 1; i <= nscns; ++i) {
        size_t at = size_t(sec_at + 52ull * (i - 1));
        coff_section &s = d.sections[i];
        std::memcpy(s.name, f.data() + at, 8);
        uint32_t w[13];
        for (int k = 0; k < 13; ++k) w[k] = word_at(f, at + 4 * size_t(k));
        s.address = w[2];
        s.space = int32_t(w[3]);
        s.flags = w[12];
        s.size = (s.flags & COFF_SEC_FILL) ? w[4] : w[6];
        s.raw_offset = w[7];
        s.line_count = w[11];
        uint64_t raw_words = (s.flags & COFF_SEC_FILL) ? 1 : w[6];
        if (s.raw_offset && !fits(f, s.raw_offset, 4 * raw_words)) throw load_error{"section data outside the file"};
        // No section is larger than its memory space (a section without data
        // in the file would otherwise be taken at any size).
        const int dev = image_target.current_device();
        const uint64_t addresses = uint64_t(image_target.region_address_mask(dev, s.space)) + 1;
        const uint64_t per = (s.flags & COFF_SEC_FILL) || !image_region_two_word(s.space) ? 1 : 2;
        if (s.size > addresses * per) throw load_error{"section larger than its memory space"};
        if (i == 1) d.line_offset = w[9];
    }

    // Line records: section 1 gives the offset and the whole file's count;
    // each later section owns the records after those of the sections before.
    uint32_t nlines = nscns ? d.sections[1].line_count : 0;
    if (nlines && !fits(f, d.line_offset, 12ull * nlines)) throw load_error{"cannot read line number records"};
    coff_reserve(d.lines, nlines);
    for (uint32_t i = 0; i < nlines; ++i) {
        size_t at = size_t(d.line_offset + 12ull * i);
        d.lines.push_back({word_at(f, at), int32_t(word_at(f, at + 4)), word_at(f, at + 8)});
    }
    if (nscns) {
        d.sections[1].first_line = 0;
        d.sections[1].line_count = 0;
        uint64_t next = 0;
        for (uint32_t i = 2; i <= nscns; ++i) {
            d.sections[i].first_line = uint32_t(next);
            next += d.sections[i].line_count;
            if (next > nlines) throw load_error{"line records outside the line table"};
        }
    }

    // Symbols: one record per entry, holding the working fields and the
    // file's words alike (aux entries' words in aux_words).
    if (has_symbols) {
        if (!fits(f, symptr, 32ull * nsyms)) throw load_error{"cannot read symbol table entries"};
        coff_reserve(d.symbols, nsyms);
        uint32_t aux_left = 0;
        for (uint32_t i = 0; i < nsyms; ++i) {
            size_t at = size_t(symptr + 32ull * i);
            coff_symbol &s = d.symbols.emplace_back();
            if (aux_left) {
                s.is_aux = true;
                --aux_left;
                s.raw_type = uint32_t(d.aux_words.size());
                coff_raw_entry &raw = d.aux_words.emplace_back();
                for (int k = 0; k < 8; ++k) raw[size_t(k)] = word_at(f, at + 4 * size_t(k));
                continue;
            }
            std::memcpy(s.name, f.data() + at, 8);
            if (word_at(f, at) == 0 && d.has_strings && !string_ok(d, word_at(f, at + 4))) {
                // The name reads as empty; every other symbol still loads.
                set_error_message("invalid string table offset");
                s.kept |= COFF_KEPT_BAD_NAME;
            }
            s.value = word_at(f, at + 8);
            s.space = int32_t(word_at(f, at + 12));
            s.section = int32_t(word_at(f, at + 16));
            s.raw_type = s.type = word_at(f, at + 20);
            s.sclass = int32_t(word_at(f, at + 24));
            s.aux_count = word_at(f, at + 28);
            // -1 absolute, -2 debug, 0 none, else one of the file's sections;
            // any other number reads as no section.
            if (s.section < -2 || s.section > int64_t(nscns)) {
                keep_raw_fields(d, i, s);
                s.section = 0;
            }
            if (s.aux_count > nsyms - i - 1) throw load_error{"auxiliary entries outside the symbol table"};
            aux_left = s.aux_count;
        }
    }
}

bool is_function(const coff_debug &d, uint32_t i) {
    const coff_symbol &s = d.symbols[i];
    return (s.raw_type & 0x30) == 0x20 && s.sclass != COFF_C_TPDEF;
}

void mark_absolute(coff_debug &d) {
    for (size_t i = 0; i < d.symbols.size(); ++i) {
        coff_symbol &s = d.symbols[i];
        if (s.is_aux || s.section != -1) continue;
        uint32_t t = s.type, kind = t & 0x30;
        if (kind == 0x20 || kind == 0x10 || s.space == 0) continue;
        keep_raw_fields(d, uint32_t(i), s);
        if (t != 0 && t != 4) s.sclass = COFF_C_ABSOLUTE;
        else s.space = 4;
    }
    // The read kept its entries in order, and so did this walk: merge.
    std::sort(d.raw_kept.begin(), d.raw_kept.end(),
              [](const coff_raw_fields &a, const coff_raw_fields &b) { return a.symbol < b.symbol; });
}

void fix_overlays(coff_debug &d) {
    size_t last = d.sections.size() - 1;
    for (size_t i = 3; i <= last; ++i) {
        coff_section &s = d.sections[i];
        if ((s.flags & COFF_SEC_OVERLAY) && s.line_count) {
            s.address = d.lines[s.first_line].address;
            s.space = d.lines[s.first_line].space;
        }
    }
    for (size_t i = 3; i < last; ++i) {
        coff_section &s = d.sections[i], &n = d.sections[i + 1];
        if (s.size == 0 && s.line_count && n.size && !n.line_count) {
            n.line_count = s.line_count;
            n.first_line = s.first_line;
            ++i;
        }
    }
}

// Each entry's type word becomes its enclosing scope (coff_parent).
void link_scopes(coff_debug &d) {
    int32_t scope = 0;
    for (size_t i = 0; i < d.symbols.size(); ++i) {
        coff_symbol &s = d.symbols[i];
        if (s.is_aux) continue;
        s.type = uint32_t(scope);
        if (s.sclass == COFF_C_SECTION) {
            if (s.section < 1 || size_t(s.section) >= d.sections.size()) throw load_error{"invalid section number"};
            d.sections[size_t(s.section)].scope = scope;
        } else if (is_file_class(s.sclass)) {
            scope = int32_t(i);
        } else if (s.sclass == COFF_C_SCOPE) {
            const char *n = name_of(d, s);
            if (!std::strcmp(n, ".bs")) {
                scope = int32_t(i);
            } else if (!std::strcmp(n, ".es")) {
                const coff_symbol &open = d.symbols[size_t(scope)];
                if (scope == 0 || open.sclass != COFF_C_SCOPE || std::strcmp(name_of(d, open), ".bs"))
                    throw load_error{".es without .bs"};
                scope = coff_parent(d, size_t(scope));
            }
        } else if (s.sclass == COFF_C_MACRO && !std::strcmp(name_of(d, s), ".bm")) {
            if (s.section > 0 && size_t(s.section) < d.sections.size()) d.section_macro[size_t(s.section)] = uint32_t(i);
        }
    }
}

void count_lines(source_file &sf, const std::string &path) {
    FILE *fp = file_open(path.c_str(), "rb");
    if (!fp) return;
    sf.found = true;
    sf.line_starts.assign(1, 0);
    uint32_t offset = 0;
    bool at_start = true;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, fp)) > 0) {
        for (size_t k = 0; k < n; ++k, ++offset) {
            if (at_start) sf.line_starts.push_back(offset);
            at_start = buffer[k] == '\n';
        }
    }
    std::fclose(fp);
}

void number_files(coff_debug &d) {
    size_t first = 0;
    while (first < d.symbols.size() && (d.symbols[first].is_aux || !is_file_class(d.symbols[first].sclass))) ++first;
    if (first == d.symbols.size()) return;
    std::unordered_map<std::string, int> numbers;
    size_t i = first;
    for (;;) {
        std::string name = file_name_of(d, uint32_t(i));
        auto it = numbers.find(name);
        int number;
        if (it != numbers.end()) {
            number = it->second;
        } else {
            number = int(d.files.size());
            numbers.emplace(name, number);
            d.files.push_back(source_file{name, false, {}});
        }
        d.symbols[i].type = uint32_t(number);
        if (i == first && d.symbols[i].aux_count) {
            uint32_t model = coff_raw_word(d, i + 1, 5);
            d.data_space = model == 2 ? 1 : model == 3 ? 3 : 2;
        }
        uint32_t next = d.symbols[i].value;
        if (next == 0 || next >= d.symbols.size() || d.symbols[next].is_aux || !is_file_class(d.symbols[next].sclass))
            break;
        if (next <= i) throw load_error{"cyclic .file chain"};
        i = next;
    }
    // Relative to the working directory of the device the table names.
    const char *dir = image_target.work_dir ? image_target.work_dir(image_target.current_device()) : "";
    for (source_file &sf : d.files) {
        std::string path;
        if (path_find_file_in(dir ? dir : "", sf.name.c_str(), "", path)) count_lines(sf, path);
    }
}

// The source-file number owning a scope symbol, -1 when none.
int file_of_scope(const coff_debug &d, int32_t scope) {
    for (int guard = 0; scope > 0 && guard < 1 << 20; ++guard) {
        const coff_symbol &s = d.symbols[size_t(scope)];
        if (is_file_class(s.sclass)) return scope == 0 ? -1 : int(s.type) < int(d.files.size()) ? int(s.type) : -1;
        scope = coff_parent(d, size_t(scope));
    }
    if (scope == 0 && !d.symbols.empty() && is_file_class(d.symbols[0].sclass) && int(d.symbols[0].type) < int(d.files.size()))
        return int(d.symbols[0].type);
    return -1;
}

// Classes of C objects, members and typedefs, whose aux word 0 names a tag.
bool is_c_object(int32_t c) {
    switch (c) {
    case 1: case 2: case 3: case 4: case 8: case 9: case 11: case 13: case 17: case 18: case 19:
        return true;
    default:
        return false;
    }
}

// Makes the line numbers absolute and fills line_file (one entry per line
// record) with the source-file number of each record.
void absolute_lines(coff_debug &d, int32_t *line_file) {
    std::fill(line_file, line_file + d.lines.size(), -1);
    for (size_t s = 2; s < d.sections.size(); ++s) {
        int file = file_of_scope(d, d.sections[s].scope);
        const coff_section &sec = d.sections[s];
        std::fill(line_file + sec.first_line, line_file + sec.first_line + sec.line_count, file);
    }
    int64_t fn = -1, first = -1;
    uint32_t base = 0, opening = 0;
    d.openings.clear();
    for (size_t i = 0; i < d.symbols.size(); ++i) {
        const coff_symbol &s = d.symbols[i];
        if (s.is_aux) continue;
        if (is_function(d, uint32_t(i))) {
            fn = int64_t(i);
            first = -1;
            opening = 0;
            if (s.aux_count) {
                const coff_raw_entry a = coff_raw(d, i + 1);
                if (a[4] > d.symbols.size() || a[0] >= d.symbols.size())
                    throw load_error{"invalid symbol index in auxiliary entry"};
                // Word 0 is the tag of a returned structure, union or
                // enumeration; the line-record offset is in word 2.
                if (a[2]) {
                    if (a[2] < d.line_offset || (a[2] - d.line_offset) % 12 || (a[2] - d.line_offset) / 12 >= d.lines.size())
                        throw load_error{"invalid line record offset"};
                    first = (a[2] - d.line_offset) / 12;
                    if (d.lines[size_t(first)].address >= d.symbols.size())
                        throw load_error{"invalid symbol index in line record"};
                }
            }
        } else if (s.aux_count && is_c_object(s.sclass) && coff_raw_word(d, i + 1, 0) >= d.symbols.size()) {
            // Word 0 of a C object's aux entry is its tag's index (or 0).
            throw load_error{"invalid symbol index in auxiliary entry"};
        } else if (s.sclass == COFF_C_FCN && fn >= 0) {
            uint32_t line = s.aux_count ? coff_raw_word(d, i + 1, 2) : 0;
            if (!std::strcmp(name_of(d, s), ".bf")) {
                base = line ? line - 1 : 0;
                opening = line;
            } else if (first >= 0) {
                const coff_symbol &f = d.symbols[size_t(fn)];
                int file = file_of_scope(d, coff_parent(d, size_t(fn)));
                d.lines[size_t(first)].address = f.value;
                d.lines[size_t(first)].space = f.space;
                line_file[size_t(first)] = file;
                for (size_t j = size_t(first) + 1; j < d.lines.size() && j - size_t(first) <= line; ++j) {
                    if (d.lines[j].line == 0) break;
                    d.lines[j].line += base;
                    line_file[j] = file;
                }
                if (opening) d.openings.push_back({uint32_t(first), opening});
                first = -1;
            }
        }
    }
    std::sort(d.openings.begin(), d.openings.end());
}

void mark_sorted_lines(coff_debug &d) {
    for (size_t s = 2; s < d.sections.size(); ++s) {
        coff_section &sec = d.sections[s];
        sec.lines_sorted = true;
        for (uint32_t k = 1; k < sec.line_count && sec.lines_sorted; ++k)
            if (d.lines[sec.first_line + k].address < d.lines[sec.first_line + k - 1].address) sec.lines_sorted = false;
    }
}

// A signed number as a key whose unsigned order is its order.
uint32_t signed_key(int32_t v) { return uint32_t(v) ^ 0x80000000u; }

bool is_label(const coff_symbol &s) {
    if (s.is_aux) return false;
    switch (s.sclass) {
    case COFF_C_EXT: case COFF_C_GLOBAL: case COFF_C_FILE_LABEL: case COFF_C_LABEL: case COFF_C_LOCAL:
        return true;
    default:
        return false;
    }
}

// The working room a load needs at most at one time, from the table sizes:
// the line stage holds the file of each record, with room to sort the
// records (12 bytes each); the label stage sorts the labels by address and
// by name (12 bytes each).
size_t load_room(size_t lines, size_t labels) {
    const size_t line_stage = 4 * lines + 12 * lines + 16;
    const size_t label_stage = 12 * labels;
    return std::max(line_stage, label_stage);
}

void build_line_index(coff_debug &d, coff_sort_space &space, const int32_t *line_file) {
    mark_sorted_lines(d);
    // Records of a source file with a line number; the file of each is
    // then told by where it stands (file_ordered), not kept beside it.
    auto listed = [&](size_t i) { return line_file[i] >= 0 && d.lines[i].line; };
    size_t count = 0;
    for (size_t i = 0; i < d.lines.size(); ++i) count += listed(i);
    coff_reserve(d.ordered, count);
    for (size_t i = 0; i < d.lines.size(); ++i)
        if (listed(i)) d.ordered.push_back(uint32_t(i));
    coff_sort_by_fields(
        space, d.ordered, [&](uint32_t r) { return uint32_t(line_file[r]); },
        [&](uint32_t r) { return d.lines[r].line; }, [&](uint32_t r) { return d.lines[r].address; });
    d.file_ordered.assign(d.files.size() + 1, 0);
    for (uint32_t r : d.ordered) ++d.file_ordered[size_t(line_file[r]) + 1];
    for (size_t f = 1; f < d.file_ordered.size(); ++f) d.file_ordered[f] += d.file_ordered[f - 1];
}

void build_label_indexes(coff_debug &d, coff_sort_space &space) {
    size_t labels = 0;
    for (const coff_symbol &s : d.symbols) labels += is_label(s);
    coff_reserve(d.by_address, labels);
    for (size_t i = 0; i < d.symbols.size(); ++i)
        if (is_label(d.symbols[i])) d.by_address.push_back(uint32_t(i));
    coff_reserve(d.by_name, d.by_address.size());
    d.by_name = d.by_address;
    // By (space, section, value), then by name and index among equals.
    coff_sort_by_fields(
        space, d.by_address, [&](uint32_t i) { return signed_key(d.symbols[i].space); },
        [&](uint32_t i) { return signed_key(d.symbols[i].section); }, [&](uint32_t i) { return d.symbols[i].value; });
    auto same_place = [&](uint32_t a, uint32_t b) {
        const coff_symbol &x = d.symbols[a], &y = d.symbols[b];
        return x.space == y.space && x.section == y.section && x.value == y.value;
    };
    for (size_t k = 0; k < d.by_address.size();) {
        size_t e = k + 1;
        while (e < d.by_address.size() && same_place(d.by_address[k], d.by_address[e])) ++e;
        if (e - k > 1)
            std::sort(d.by_address.begin() + long(k), d.by_address.begin() + long(e), [&](uint32_t a, uint32_t b) {
                int c = std::strcmp(name_of(d, d.symbols[a]), name_of(d, d.symbols[b]));
                return c ? c < 0 : a < b;
            });
        k = e;
    }
    d.runs.clear();
    for (size_t k = 0; k < d.by_address.size(); ++k) {
        if (k == 0) { d.runs.push_back(0); continue; }
        const coff_symbol &x = d.symbols[d.by_address[k - 1]], &y = d.symbols[d.by_address[k]];
        if (x.space != y.space || x.section != y.section) d.runs.push_back(uint32_t(k));
    }
    d.runs.push_back(uint32_t(d.by_address.size()));
    coff_sort_by_text(
        space, d.by_name, [&](uint32_t i) { return name_of(d, d.symbols[i]); },
        [&](uint32_t a, uint32_t b) {
            if (d.symbols[a].section != d.symbols[b].section) return d.symbols[a].section < d.symbols[b].section;
            return a < b;
        });
}
}  // namespace

namespace {
int room_blocks = 0;
}

int coff_load_room_blocks() { return room_blocks; }

const char *coff_symbol_name(int symbol) {
    coff_debug *d = coff_tables_of(image_target.current_device());
    if (!d || symbol < 0 || size_t(symbol) >= d->symbols.size()) return "";
    return name_of(*d, d->symbols[size_t(symbol)]);
}

int coff_load(int dev, const char *path) {
    file_bytes bytes;
    if (!bytes.open(path)) {
        set_error_message_pair("cannot open input file", path);
        return -1;
    }
    int previous = image_target.current_device();
    image_target.select_device(dev);
    // The previous program's symbols never outlive a new load, even a failed one.
    coff_free(dev);
    auto d = std::make_unique<coff_debug>();
    d->file_name = path;
    int result = 0;
    try {
        read_tables(*d, bytes);
        d->section_macro.assign(d->sections.size(), 0);
        mark_absolute(*d);
        fix_overlays(*d);
        link_scopes(*d);
        number_files(*d);
        coff_sort_space space;
        space.reserve(load_room(d->lines.size(), d->symbols.size()));
        int32_t *line_file = static_cast<int32_t *>(space.hold(4 * d->lines.size()));
        absolute_lines(*d, line_file);
        build_line_index(*d, space, line_file);
        space.release();
        build_label_indexes(*d, space);
        room_blocks = int(space.blocks());
        if (bytes.cut()) throw load_error{"Error reading input file"};
    } catch (const load_error &e) {
        set_error_message(e.text);
        result = -1;
    }
    if (result == 0) {
        bool any = !d->symbols.empty();
        coff_set_tables(dev, std::move(d));
        if (any) image_target.symbols_loaded(dev);
    }
    image_target.select_device(previous);
    return result;
}
