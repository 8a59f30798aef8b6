// 78400 frame operations.  The compiler keeps no frame-pointer chain: a
// prologue pushes registers and reserves locals on the software stack (r6,
// growing upward) and the return address stays on the hardware system stack
// unless the prologue moves it to the software stack.  So at symbol load
// every C function's code is read once and the depth of its stack, its frame
// size and where its return address lives are recorded by address; unwinding
// then needs only r6, the tables and, for returns still on the hardware
// stack, the "sp"/"ssh" registers.
#include "cdb/cdb_frame_ops.h"

#include <algorithm>
#include <cstring>

#include "cdb/cdb_frame.h"
#include "cdb/cdb_symtab.h"
#include "cdb/cdb_value.h"
#include "base/fe.h"
#include "instr/dasm_disasm.h"
#include "objfile/coff_lookup.h"
#include "objfile/coff_tables.h"
#include "target/device.h"
#include "objfile/image_target.h"
#include "objfile/imagelist.h"
#include "target/mem_access.h"
#include "target/reg_access.h"

namespace {

enum : uint32_t { NO_ADDRESS = ~0u, WORD_LIMIT = 0xffffff, TABLE_GROWTH = 1000 };
// The hardware stack has 15 usable levels; a walk never needs more steps.
enum { HW_STACK_LEVELS = 16 };

int32_t seven_bit(uint32_t w) {
    int32_t d = int32_t(((w >> 11) & 7) << 4 | ((w >> 4) & 0xf));
    return d & 0x40 ? d - 0x80 : d;
}

int32_t signed24(uint32_t w) { return int32_t((w & 0xffffff) << 8) >> 8; }

template <typename T>
void grow(std::vector<T> &v) {
    if (v.size() == v.capacity()) v.reserve(v.capacity() + TABLE_GROWTH);
}

// Index of the last row whose address is not above pc, or -1.
template <typename Row>
int last_not_above(const std::vector<Row> &rows, uint32_t pc) {
    auto it = std::upper_bound(rows.begin(), rows.end(), pc,
                               [](uint32_t a, const Row &r) { return a < r.address; });
    return int(it - rows.begin()) - 1;
}

// Whether value is the start of a hardware loop: the nearest entry or loop
// event at or before it is a loop event at exactly that address.
bool is_loop_start(const frame_tables &t, uint32_t value) {
    for (int k = last_not_above(t.events, value); k >= 0; --k) {
        const frame_event_row &e = t.events[size_t(k)];
        if (e.kind == FRAME_EV_ENTRY) return false;
        if (e.kind == FRAME_EV_DO) return e.address == value;
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------- scanning

int core784_scan_function(frame_tables &t, uint32_t start, uint32_t end, uint32_t prologue_end,
                          uint32_t prolog, uint32_t epilog, frame_word_reader read, void *user,
                          frame_break_poll poll) {
    grow(t.depth);
    t.depth.push_back({start, 0});
    grow(t.events);
    t.events.push_back({start, FRAME_EV_ENTRY, 0});
    grow(t.events);
    size_t size_event = t.events.size();
    t.events.push_back({start, FRAME_EV_SIZE, 0});

    int32_t j = 0, n6 = 0;
    uint32_t i = start;
    auto record = [&](bool frame_size) {
        grow(t.depth);
        t.depth.push_back({i, j});
        if (frame_size && i <= prologue_end) t.events[size_event].value = j;
    };
    auto event = [&](int32_t kind, int32_t value) {
        grow(t.events);
        t.events.push_back({i, kind, value});
    };
    bool pending = false;   // the second word of a one-word instruction, read already
    uint32_t w = 0;
    for (uint32_t examined = 0; (pending || i < end) && examined < WORD_LIMIT; ++examined) {
        if (poll && examined % FRAME_POLL_WORDS == FRAME_POLL_WORDS - 1 && poll()) return -1;
        if (pending) {
            pending = false;
        } else {
            if (!read(user, i, &w)) return 0;
            ++i;
        }
        if (w == 0x00000c || w == 0x000004) break;             // return
        if ((w & 0xffff00) == 0x205e00) { ++j; record(true); }
        else if (w == 0x205600) { --j; record(false); }
        else if ((w & 0xffff00) == 0x204e00) { j += n6; record(true); }
        else if ((w & 0xfc70f) == 0x40606) { j += seven_bit(w); record(true); }
        else if ((w & 0xffff00) == 0x204600) { j -= n6; record(true); }
        else if ((w & 0xffffbf) == 0x55e3c) {                  // return address to the stack
            event(FRAME_EV_RETURN_SLOT, j);
            ++j;
            record(true);
        } else if ((w & 0xffffbf) == 0x5d63c || (w & 0x407f00) == 0x405600) { --j; record(false); }
        else if ((w & 0xc0ff00) == 0x405e00) { ++j; record(true); }
        else if ((w & 0xc0ff00) == 0x406600) { }
        else if ((w & 0xff00ff) == 0x3e0000) n6 = int32_t((w >> 8) & 0xff);
        else {
            if (i >= end) break;   // a last one-word instruction: nothing after it to pair
            uint32_t w2 = 0;
            if (!read(user, i, &w2)) return 0;
            ++i;
            if (w == 0x76f400) {
                n6 = signed24(w2);
            } else if (w == 0x0af080 && w2 == epilog) {
                break;
            } else if (w == 0x0bf080 && w2 == prolog) {
                // The run-time prologue reserves n6 words, keeps the return
                // address above them and saves eight registers.
                j += n6;
                event(FRAME_EV_RETURN_SLOT, j);
                j += 9;
                record(true);
            } else {
                dasm_line d = dasm_disassemble(w, w2);
                if (std::strncmp(d.text, "do", 2) == 0) event(FRAME_EV_DO, j);
                if (d.result == 1) {
                    w = w2;
                    pending = true;
                }
            }
        }
    }
    return 1;
}

namespace {

bool is_function_entry(const coff_debug &d, size_t i) {
    return !d.symbols[i].is_aux && (d.symbols[i].raw_type & 0x30) == 0x20 &&
           d.symbols[i].sclass != COFF_C_TPDEF && d.symbols[i].sclass != COFF_C_FCN;
}

// The end of the function's section (its start plus its size), or
// NO_ADDRESS when the number names no section.
uint32_t section_end(const coff_debug &d, int32_t section) {
    if (section <= 0 || size_t(section) >= d.sections.size()) return NO_ADDRESS;
    const coff_section &s = d.sections[size_t(section)];
    return s.address + s.size;
}

// Only the entry rows: a function that is not scanned unwinds with depth 0
// and frame size 0.
void entry_rows(frame_tables &t, uint32_t start) {
    grow(t.depth);
    t.depth.push_back({start, 0});
    grow(t.events);
    t.events.push_back({start, FRAME_EV_ENTRY, 0});
    grow(t.events);
    t.events.push_back({start, FRAME_EV_SIZE, 0});
}

}  // namespace

// A function's code ends where the next function begins.  The last function
// of a source file has no function after it (its successor entry is the next
// file's); its recorded size bounds it then.  Neither may reach past the end
// of its section: an object file can record any size, and a function without
// a section has no code to read.
int core784_scan_range(const coff_debug &d, size_t i, uint32_t *start, uint32_t *end) {
    const coff_raw_entry raw = coff_raw(d, i);
    *start = *end = raw[2] & 0xffffff;
    uint32_t limit = section_end(d, int32_t(raw[4]));
    if (limit == NO_ADDRESS || !d.symbols[i].aux_count || i + 1 >= d.symbols.size()) return 0;
    uint32_t after = coff_raw_word(d, i + 1, 4);
    uint32_t size = coff_raw_word(d, i + 1, 1);
    if (after > i && after < d.symbols.size() && is_function_entry(d, after))
        *end = d.symbols[after].value & 0xffffff;
    else if (size != 0)
        *end = uint32_t(std::min<uint64_t>(uint64_t(*start) + size, 0x1000000));
    else
        return 0;
    *end = std::min(*end, limit);
    return 1;
}

int core784_build_tables(const coff_debug &d, uint32_t prolog, uint32_t epilog, const frame_code_source &src,
                         frame_tables &t) {
    bool broken = false;
    for (size_t i = 0; i < d.symbols.size(); ++i) {
        if (!is_function_entry(d, i)) continue;
        uint32_t start = 0, end = 0;
        int scanned = core784_scan_range(d, i, &start, &end);
        if (!broken && src.poll && src.poll()) broken = true;
        if (!scanned || broken || end <= start) {
            entry_rows(t, start);
            continue;
        }
        uint32_t prologue_end = start;
        if (i + 2 < d.symbols.size() && !d.symbols[i + 2].is_aux && d.symbols[i + 2].sclass == COFF_C_FCN)
            prologue_end = d.symbols[i + 2].value & 0xffffff;
        if (src.begin && !src.begin(src.user, int(coff_raw(d, i)[3]), start, end)) {
            entry_rows(t, start);
            continue;
        }
        int r = core784_scan_function(t, start, end, prologue_end, prolog, epilog, src.read, src.user, src.poll);
        if (r == 0) return 0;
        if (r < 0) broken = true;
    }
    core784_sort_tables(t);
    return 1;
}

void core784_sort_tables(frame_tables &t) {
    std::stable_sort(t.depth.begin(), t.depth.end(),
                     [](const frame_depth_row &a, const frame_depth_row &b) { return a.address < b.address; });
    std::stable_sort(t.events.begin(), t.events.end(), [](const frame_event_row &a, const frame_event_row &b) {
        return a.address != b.address ? a.address < b.address : a.kind < b.kind;
    });
}

// ---------------------------------------------------------------- lookups

uint32_t frame_entry_sp(const frame_tables &t, uint32_t pc, uint32_t sp) {
    int k = last_not_above(t.depth, pc);
    if (k < 0) return sp;
    return (sp - uint32_t(t.depth[size_t(k)].depth)) & 0xffffff;
}

int frame_last_event(const frame_tables &t, uint32_t pc) { return last_not_above(t.events, pc); }

uint32_t frame_at(const frame_tables &t, uint32_t pc, uint32_t sp) {
    uint32_t e = frame_entry_sp(t, pc, sp);
    for (int k = frame_last_event(t, pc); k > 0; --k)
        if (t.events[size_t(k)].kind == FRAME_EV_SIZE) return (e + uint32_t(t.events[size_t(k)].value)) & 0xffffff;
    return e;
}

uint32_t frame_hw_return_address(const frame_tables &t, const frame_hw_stack &hs, uint32_t *hw) {
    uint32_t v = *hw;
    if (v == 0) return 0;
    uint32_t saved = 0;
    if (!hs.read_level(hs.user, &saved)) {
        *hw = 0;
        return 0;
    }
    uint32_t answer = 0;
    bool found = false;
    for (int steps = 0; v > 0 && steps < HW_STACK_LEVELS; ++steps) {
        uint32_t top = 0;
        if (!hs.write_level(hs.user, v) || !hs.read_top(hs.user, &top)) break;
        top &= 0xffffff;
        if (is_loop_start(t, top)) {
            v = v >= 2 ? v - 2 : 0;   // a loop's two entries
            continue;
        }
        answer = top;
        found = true;
        break;
    }
    // Put the level back even after a failed read: the program must not see
    // the walk.
    hs.write_level(hs.user, saved);
    if (!found) {
        *hw = 0;
        return 0;
    }
    *hw = v - 1;
    return answer;
}

// ---------------------------------------------------------------- the device's tables

namespace {

// Where the current device keeps its tables (created on request), or null.
frame_tables **tables_slot(int create) {
    if (!cur_device_state) return nullptr;
    cdb_frame_data *d = cur_device_state->frames;
    if (!d && create) {
        d = static_cast<cdb_frame_data *>(cdb_alloc(sizeof(cdb_frame_data)));
        if (!d) return nullptr;
        std::memset(d, 0, sizeof *d);
        cur_device_state->frames = d;
    }
    return d ? &d->tables : nullptr;
}

int reg_value(const char *name, uint32_t *value) {
    int group = 0, position = 0;
    uint32_t words[3] = {0, 0, 0};
    if (!reg_find(current_device, name, &group, &position) || !reg_read(current_device, group, position, words))
        return 0;
    *value = words[0];
    return 1;
}

int reg_set(const char *name, uint32_t value) {
    int group = 0, position = 0;
    const uint32_t words[3] = {value, 0, 0};
    return reg_find(current_device, name, &group, &position) && reg_write(current_device, group, position, words);
}

// Program words for the scan: the loaded image when it holds them (no target
// traffic), else the target, a function's worth per transaction.
struct code_reader {
    int space = 0;
    uint32_t per = 1;     // words the space gives per address
    uint32_t base = 0;
    std::vector<uint32_t> block;   // per words an address, from base
    uint32_t limit = 0;   // read ahead up to here
};

int read_code(void *user, uint32_t address, uint32_t *word) {
    auto *r = static_cast<code_reader *>(user);
    if (image_list_lookup(current_device, r->space, address, word)) return 1;
    if (address >= r->base && address - r->base < r->block.size() / r->per) {
        *word = r->block[(address - r->base) * r->per];
        return 1;
    }
    uint32_t count = r->limit > address ? std::min<uint32_t>(r->limit - address + 1, 4096) : 2;
    r->block.assign(size_t(count) * r->per, 0);
    r->base = address;
    if (!mem_read_block(current_device, r->space, address, int(count), r->block.data())) {
        r->block.clear();
        // The block may cross the end of memory; the word alone may still read.
        uint32_t w[2] = {0, 0};
        if (!mem_read(current_device, r->space, address, w)) return 0;
        *word = w[0] & 0xffffff;
        return 1;
    }
    for (uint32_t &w : r->block) w &= 0xffffff;
    *word = r->block[0];
    return 1;
}

uint32_t label_address(const char *name) {
    coff_found f = coff_find_global(name);
    if (f) return cdb_symbol_word(f.index, CDB_W_VALUE) & 0xffffff;
    coff_address where;
    if (coff_resolve_symbol(name, &where)) return where.address & 0xffffff;
    return NO_ADDRESS;
}

// ---------------------------------------------------------------- operations

// Only program memory holds code: a function that an object file places in
// a data or long space is not read (a long space would give two words an
// address).
int begin_code(void *user, int space, uint32_t, uint32_t end) {
    auto *r = static_cast<code_reader *>(user);
    int per = mem_words_per_address(current_device, space);
    if (per <= 0 || !image_target.region_is_program(current_device, space)) return 0;
    r->space = space;
    r->per = uint32_t(per);
    r->limit = end;
    r->block.clear();
    return 1;
}

int build_frame_tables() {
    cdb_free_frame_tables();
    coff_debug *d = coff_tables_of(current_device);
    if (!d) return 1;
    code_reader reader;
    const frame_code_source source = {&reader, begin_code, read_code, image_target.poll_break};
    auto *t = new frame_tables;
    t->depth.reserve(TABLE_GROWTH);
    t->events.reserve(TABLE_GROWTH);
    if (!core784_build_tables(*d, label_address("prolog"), label_address("epilog"), source, *t)) {
        delete t;
        fe_report_error("Error reading memory");
        return 0;
    }
    if (frame_tables **slot = tables_slot(1)) *slot = t;
    else delete t;
    return 1;
}

const frame_tables empty_tables;
const frame_tables &tables() {
    const frame_tables *t = cdb_frame_tables();
    return t ? *t : empty_tables;
}

uint32_t read_stack_pointer() {
    uint32_t r6 = 0;
    return reg_value("r6", &r6) ? r6 & 0xffffff : 0;
}

uint32_t current_frame_pointer() {
    uint32_t pc = cur_device_record ? cur_device_record->pc : 0;
    return frame_at(tables(), pc, read_stack_pointer());
}

int hw_read_level(void *, uint32_t *level) { return reg_value("sp", level); }
int hw_write_level(void *, uint32_t level) { return reg_set("sp", level); }
int hw_read_top(void *, uint32_t *value) { return reg_value("ssh", value); }

uint32_t frame_return_address(uint32_t pc, uint32_t, uint32_t sp, uint32_t *hw) {
    const frame_tables &t = tables();
    int k = frame_last_event(t, pc);
    if (k < 0) return 0;
    uint32_t e = frame_entry_sp(t, pc, sp);
    for (; k >= 0; --k) {
        const frame_event_row &ev = t.events[size_t(k)];
        if (ev.kind == FRAME_EV_RETURN_SLOT) {
            uint32_t w[2] = {0, 0};
            uint32_t slot = (e + uint32_t(ev.value)) & 0xffffff;
            if (!cdb_stack_cache_read(uint32_t(cdb_default_space()), slot, w) &&
                !mem_read(current_device, cdb_default_space(), slot, w))
                return 0;
            return w[0] & 0xffffff;
        }
        if (ev.kind == FRAME_EV_ENTRY) {
            frame_hw_stack hs = {nullptr, hw_read_level, hw_write_level, hw_read_top};
            return frame_hw_return_address(t, hs, hw);
        }
    }
    return 0;
}

uint32_t caller_stack_pointer(uint32_t pc, uint32_t sp, uint32_t) { return frame_entry_sp(tables(), pc, sp); }

uint32_t caller_frame_pointer(uint32_t pc, uint32_t, uint32_t sp, uint32_t ret) {
    if (sp == 0) return 0;
    return frame_at(tables(), ret, frame_entry_sp(tables(), pc, sp));
}

}  // namespace

const frame_ops core784_frame_ops = {
    build_frame_tables, frame_return_address, caller_stack_pointer,
    caller_frame_pointer, read_stack_pointer, current_frame_pointer,
};

const frame_tables *cdb_frame_tables() {
    frame_tables **slot = tables_slot(0);
    return slot ? *slot : nullptr;
}

void cdb_free_frame_tables() {
    if (frame_tables **slot = tables_slot(0)) {
        delete *slot;
        *slot = nullptr;
    }
}
