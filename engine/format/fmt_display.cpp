// The display set and the per-device display maps.
#include "engine/format/fmt_display.h"
#include "engine/session/engine_install.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/reset.h"
#include "base/fe.h"
#include "engine/format/fmt_value.h"
#include "engine/session/scr_screen.h"
#include "engine/run/watch_list.h"
#include "objfile/coff_lookup.h"
#include "target/device.h"
#include "target/devtype.h"
#include "target/mem_access.h"
#include "target/mem_format.h"
#include "target/mem_history.h"
#include "target/reg_access.h"
#include "link/link.h"

namespace {

struct region_maps {
    range_map mode, show, radix;
};

void free_maps(std::vector<region_maps> &v) {
    for (region_maps &r : v) {
        range_map_clear(&r.mode);
        range_map_clear(&r.show);
        range_map_clear(&r.radix);
    }
    v.clear();
}

// The range nodes are the engine allocator's, not the vectors': the table
// frees them itself when the program ends with devices still in use.
struct maps_table {
    std::map<const device_state *, std::vector<region_maps>> m;
    maps_table() = default;
    maps_table(const maps_table &) = delete;
    maps_table &operator=(const maps_table &) = delete;
    ~maps_table() {
        for (auto &e : m) free_maps(e.second);
    }
};

std::map<const device_state *, std::vector<region_maps>> &all_maps() {
    static maps_table t;
    return t.m;
}

void on_reset(device_state *st) {
    auto &v = all_maps()[st];
    free_maps(v);
    v.resize(cur_device_type ? (size_t)cur_device_type->region_count : 0);
}

void on_delete(device_state *st) {
    auto it = all_maps().find(st);
    if (it == all_maps().end()) return;
    free_maps(it->second);
    all_maps().erase(it);
}


region_maps *maps_of(int row) {
    if (!cur_device_state || !cur_device_type || row < 0 || row >= cur_device_type->region_count)
        return nullptr;
    auto it = all_maps().find(cur_device_state);
    if (it == all_maps().end()) return nullptr;
    if (it->second.size() < (size_t)cur_device_type->region_count)
        it->second.resize((size_t)cur_device_type->region_count);
    return &it->second[(size_t)row];
}

// The memory formats read their display tags from the radix maps.
void tag_insert(int row, uint32_t low, uint32_t high, int tag) {
    region_maps *m = maps_of(row);
    if (!m) return;
    uint32_t top = cur_device_type->regions[row].address_mask;
    range_map_set(&m->radix, low & top, high & top, top, (uint32_t)tag);
}
int tag_lookup(int row, uint32_t address) {
    region_maps *m = maps_of(row);
    return m ? (int)range_map_get(&m->radix, address) : 0;
}
void install_tags() { mem_tags = {tag_insert, tag_lookup}; }

void reset_maps() {
    for (auto &e : all_maps()) free_maps(e.second);
    all_maps().clear();
}

const register_entry &entry_of(int g, int p) { return cur_device_type->groups[g].desc->registers[p]; }
bool has_name(int g, int p) { return entry_of(g, p).name && entry_of(g, p).name[0]; }

// Session output of the set, with page control.
struct page_printer {
    int lines = 0;
    void print(const std::string &text) {
        fe_sess_print(text.c_str(), 1);
        if (prompt_row > 0 && ++lines >= prompt_row) {
            lines = 0;
            fe_scr_redraw();
            scr_hold();
        }
    }
};

// A register entry gives its value up to VALUE_WIDTH characters, but the
// entries of one line share the console's 80 columns (LINE_WIDTH, which
// memory lines keep too): a group with long names (the debug port's, a
// numbered peripheral's) gets less room for its values, never less than
// MIN_VALUE_WIDTH.
enum { VALUE_WIDTH = 20, MIN_VALUE_WIDTH = 12, LINE_WIDTH = 80 };
// Region rows whose recent accesses the display set may show.
enum : uint32_t { RF_ACCESS_HISTORY = 0x2000u };

bool register_shown(const register_group_desc *d, const uint32_t *attrs, int g, int p) {
    return p >= 0 && p < d->register_count && has_name(g, p) && (attrs[p] & 0x800) &&
           !(d->registers[p].format & 0x10);
}

// A stop shows this set in every mode, most often with few registers or
// none in it: a group without a shown register is passed over, and the
// blanks that stand for registers not shown are added only in front of one
// that is (a line's trailing blanks are trimmed anyway).
void show_registers(page_printer &out) {
    const device_type *t = cur_device_type;
    for (int g = 0; g < t->group_count; ++g) {
        const register_group_desc *d = t->groups[g].desc;
        uint32_t *attrs = cur_device_state->group_attrs[g].registers;
        if (!d || !attrs) continue;
        const group_layout *layout = cur_core_record ? &cur_core_record->layouts[g] : nullptr;
        const bool by_layout = layout && layout->rows && layout->row_count > 0;
        const int count = by_layout ? layout->row_count : d->register_count;
        auto position_at = [&](int i) { return by_layout ? layout->rows[i][0] : i; };
        auto line_at = [&](int i) { return by_layout ? layout->rows[i][2] : i / 3; };
        int i = 0;
        while (i < count && !register_shown(d, attrs, g, position_at(i))) ++i;
        if (i == count) continue;
        const char *suffix = t->groups[g].suffix ? t->groups[g].suffix : "";
        int name_width = 0;
        for (int p = 0; p < d->register_count; ++p)
            name_width = std::max(name_width, (int)std::strlen(d->registers[p].name));
        name_width += (int)std::strlen(suffix);
        int columns = 3;
        if (by_layout) {
            columns = 1;
            for (int r = 0; r < count; ++r) columns = std::max(columns, layout->rows[r][1] + 1);
        }
        const int room = (LINE_WIDTH - (columns - 1)) / columns;
        const int field = std::max(name_width + 1 + MIN_VALUE_WIDTH, std::min(name_width + 1 + VALUE_WIDTH, room));
        std::string line, value;
        size_t blanks = 0;
        bool any = false;
        for (i = 0; i < count; ++i) {
            int p = position_at(i);
            if (register_shown(d, attrs, g, p)) {
                if (!format_register_value(g, p, format_radix_of_attribute(attrs[p]), value)) return;
                // The highlight braces are markup, not text on the screen:
                // the padding is worked out on what shows, so that a changed
                // value stands in the same column as an unchanged one.
                int shown = (int)value.size();
                int name_size = (int)std::strlen(d->registers[p].name) + (int)std::strlen(suffix);
                int entry_size = std::max(name_width, name_size) + 1;
                line.append(blanks + (size_t)std::max(0, name_width - name_size), ' ');
                line.append(d->registers[p].name).append(suffix).append(1, '=');
                line.append((size_t)std::max(0, field - entry_size - shown), ' ');
                if (attrs[p] & ATTR_CHANGED)
                    line.append(1, '{').append(value).append(1, '}');
                else
                    line.append(value);
                blanks = 0;
                any = true;
            } else {
                blanks += (size_t)field;
            }
            bool end = i + 1 == count || line_at(i + 1) != line_at(i);
            if (end) {
                if (any && text_trim_right(line.data())) out.print(line.c_str());
                line.clear();
                blanks = 0;
                any = false;
            } else {
                blanks += 1;
            }
        }
    }
}

// Memory of one region's shown ranges; false when a read failed or a user
// break ended the loop.
bool show_region(int row, page_printer &out) {
    const device_type *t = cur_device_type;
    const memory_region &r = t->regions[row];
    region_maps *m = maps_of(row);
    if (!m || !m->show.first) return true;
    bool long_space = (r.value_format & FMT_TWO_WORDS) != 0;
    int per_value = long_space ? 2 : 1;
    bool small_code = r.code <= 16;
    int column = 15;
    if (cur_core_record && cur_core_record->region_width_table && r.code >= 0 &&
        r.code < REGION_CODE_TABLE)
        column = cur_core_record->region_width_table[r.code];
    std::string line;
    int values_on_line = 0;
    // A break (Ctrl-C at a More prompt, say) ends the display after the
    // line it came with, not a whole read further on.
    bool broken = false;
    auto flush = [&]() {
        if (!line.empty()) {
            out.print(line);
            if (poll_user_break()) broken = true;
        }
        line.clear();
        values_on_line = 0;
    };
    std::string a;
    auto head = [&](uint32_t address) {
        mem_format_address(address, a);
        line.assign(r.name);
        line += ":$";
        line += a;
        line += '=';
    };
    // Values of several words take four (or two) to a line, fewer when the
    // line would not fit the console's columns: a value cut at the screen's
    // edge would read as another value.
    int long_per_line = small_code ? 4 : 2;
    if (long_space) {
        head(0);
        const int fit = (LINE_WIDTH - (int)line.size()) / std::max(column, 1);
        long_per_line = std::max(1, std::min(long_per_line, fit));
        line.clear();
    }
    // Read in whole packets of the packet link (LINK_BLOCK_BYTES bytes of
    // 3-byte words), so that a large block costs the fewest transactions.
    // The buffer grows to what the shown ranges need: most displays show a
    // few words, and this runs after every stop.
    enum { CHUNK = LINK_BLOCK_BYTES / 3 * 4 };
    std::vector<uint32_t> words;
    std::string text;  // one word's text; its storage serves every word
    for (range_node *n = m->show.first; n; n = n->next) {
        if (n->tag == 0) continue;
        if (n->low > r.address_mask) break;
        uint32_t high = std::min(n->high, r.address_mask);
        uint64_t address = n->low;
        if (line.empty()) head((uint32_t)address);
        while (address <= high) {
            uint64_t left = (uint64_t)high - address + 1;
            int count = (int)std::min<uint64_t>(left, CHUNK);
            if (words.size() < (size_t)count * per_value) words.resize((size_t)count * per_value);
            if (!mem_op_read_block(r.code, (uint32_t)address, count, words.data())) {
                fe_report_error("Error reading memory");
                return false;
            }
            for (int i = 0; i < count; ++i, ++address) {
                if (broken) return false;
                if (line.empty()) head((uint32_t)address);
                int mode = mem_tag_at(row, (uint32_t)address);
                mem_format_word(r.code, (uint32_t)address, &words[(size_t)i * per_value],
                                mode ? mode : MODE_HEX, text);
                if ((int)text.size() < column) line.append((size_t)column - text.size(), ' ');
                if (n->tag == 2) {
                    // Highlight what shows; the padding stays outside the braces.
                    size_t lead = text.find_first_not_of(' ');
                    if (lead == std::string::npos) lead = text.size();
                    line.append(text, 0, lead);
                    line += '{';
                    line.append(text, lead, std::string::npos);
                    line += '}';
                } else {
                    line += text;
                }
                ++values_on_line;
                if (cur_device_state->symbolic_display) {
                    line += coff_format_label(r.code, (uint32_t)address);
                    flush();
                    continue;
                }
                bool end_of_line;
                if (long_space)
                    end_of_line = values_on_line >= long_per_line;
                else
                    end_of_line = small_code ? (address & 3) == 3 : (address & 1) == 1;
                if (end_of_line) flush();
            }
            if (broken || poll_user_break()) return false;
        }
        // A range that runs on into the next shown range keeps its line.
        bool continues = n->next && n->next->tag != 0 && n->next->low == high + 1;
        if (!continues) flush();
        if (broken) return false;
    }
    flush();
    return !broken;
}

}  // namespace

range_map *display_mode_map(int row) {
    region_maps *m = maps_of(row);
    return m ? &m->mode : nullptr;
}
range_map *display_show_map(int row) {
    region_maps *m = maps_of(row);
    return m ? &m->show : nullptr;
}
range_map *display_radix_map(int row) {
    region_maps *m = maps_of(row);
    return m ? &m->radix : nullptr;
}

void reg_next_in_layout(int *position, int *group) {
    const device_type *t = cur_device_type;
    if (!t || t->group_count == 0) return;
    int g = *group, p = *position;
    for (int guard = 0; guard < 10000; ++guard) {
        ++p;
        if (p >= t->groups[g].desc->register_count) {
            g = (g + 1) % t->group_count;
            p = -1;
            continue;
        }
        if (has_name(g, p)) break;
    }
    *group = g;
    *position = p;
}

void reg_prev_in_layout(int *position, int *group) {
    const device_type *t = cur_device_type;
    if (!t || t->group_count == 0) return;
    int g = *group, p = *position;
    for (int guard = 0; guard < 10000; ++guard) {
        --p;
        if (p < 0) {
            g = (g + t->group_count - 1) % t->group_count;
            p = t->groups[g].desc->register_count;
            continue;
        }
        if (has_name(g, p)) break;
    }
    *group = g;
    *position = p;
}

void display_build_memory_maps() {
    const device_type *t = cur_device_type;
    if (!t || !cur_device_state) return;
    for (int row = 0; row < t->region_count; ++row) {
        region_maps *m = maps_of(row);
        if (!m) continue;
        range_map_clear(&m->show);
        range_map_set(&m->show, 0, 0xffffffffu, 0xffffffffu, 0);
        uint32_t mask = t->regions[row].address_mask;
        for (range_node *n = m->mode.first; n; n = n->next)
            if (n->tag == 1) range_map_set(&m->show, n->low & mask, n->high & mask, 0xffffffffu, 1);
        if (!(t->regions[row].flags & RF_ACCESS_HISTORY)) continue;
        // Read addresses show in modes 2 and 3; written ones show highlighted
        // in modes 1, 3 and 4.  Oldest first, so the newest tag wins.
        uint32_t seen[MEM_HISTORY_SIZE];
        int n = mem_history_get(row, MEM_HISTORY_READ, seen);
        for (int i = n - 1; i >= 0; --i) {
            uint32_t mode = range_map_get(&m->mode, seen[i]);
            if (mode == 2 || mode == 3) range_map_set(&m->show, seen[i], seen[i], 0xffffffffu, 1);
        }
        n = mem_history_get(row, MEM_HISTORY_WRITE, seen);
        for (int i = n - 1; i >= 0; --i) {
            uint32_t mode = range_map_get(&m->mode, seen[i]);
            if (mode == 1 || mode == 3 || mode == 4)
                range_map_set(&m->show, seen[i], seen[i], 0xffffffffu, 2);
        }
    }
}

void display_refresh(int show_watches) {
    const device_type *t = cur_device_type;
    if (!t || !cur_device_state) return;
    for (int g = 0; g < t->group_count; ++g) {
        const register_group_desc *d = t->groups[g].desc;
        uint32_t *attrs = cur_device_state->group_attrs[g].registers;
        if (!d || !attrs) continue;
        for (int p = 0; p < d->register_count; ++p) {
            if (d->registers[p].format & 0x10) continue;
            uint32_t a = attrs[p];
            bool show = (a & 0x10) || ((a & 0x20) && (a & 0x40000)) || ((a & 0x40) && (a & 0x80000));
            attrs[p] = show ? (a | 0x800) : (a & ~0x800u);
        }
    }
    display_build_memory_maps();
    display_show(show_watches);
}

void display_show(int show_watches) {
    if (!cur_device_type || !cur_device_state) return;
    mem_history_pause not_an_access;   // the display's own reads
    scr_hold();
    page_printer out;
    show_registers(out);
    for (int row = 0; row < cur_device_type->region_count; ++row)
        if (!show_region(row, out)) break;
    if (show_watches) watch_show_all();
    int g, p;
    uint32_t pc[3] = {0, 0, 0};
    if (reg_find(current_device, "pc", &g, &p) && reg_read(current_device, g, p, pc)) {
        std::string line;
        if (format_dasm_line(RC_P, pc[0], line, 0) >= 0) {
            int width = screen_columns > 1 ? screen_columns - 1 : 79;
            if ((int)line.size() > width) {
                out.print(line.substr(0, (size_t)width));
                out.print(line.substr((size_t)width));
            } else {
                out.print(line);
            }
        }
    } else {
        fe_report_error("Error reading register");
    }
    scr_release();
}

// For engine_install (engine/session/engine_install.h).
void fmt_display_dev_reset(device_state *st) { on_reset(st); }
void fmt_display_dev_delete(device_state *st) { on_delete(st); }
void fmt_display_install_tags() { install_tags(); }
void fmt_display_reset() { reset_maps(); }
