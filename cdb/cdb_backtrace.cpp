// Building the C call stack of the current device: frame 0 at the pc, then
// each caller up to "main", unwound with the core's frame operations; the
// text of each frame with its arguments, and the registers each frame's
// prologue saved (where an outer frame's register variables now live).
#include "cdb/cdb_backtrace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cdb/cdb_access.h"
#include "cdb/cdb_entry.h"
#include "cdb/cdb_frame.h"
#include "cdb/cdb_frame_ops.h"
#include "cdb/cdb_lookup.h"
#include "cdb/cdb_symtab.h"
#include "cdb/cdb_text.h"
#include "cdb/cdb_value.h"
#include "link/link.h"
#include "target/device.h"
#include "target/mem_access.h"
#include "target/reg_access.h"

namespace {

struct push_row {
    uint32_t word;
    int space;            // 1 x, 2 y, 3 l
    const char *name;
};
// Pushes of one register through r6 with post-increment, by instruction word.
const push_row push_table[] = {
    {0x425e00, 3, "x"},  {0x435e00, 3, "y"},  {0x445e00, 1, "x0"}, {0x455e00, 1, "x1"},
    {0x465e00, 1, "y0"}, {0x475e00, 1, "y1"}, {0x485e00, 3, "a"},  {0x495e00, 3, "b"},
    {0x4c5e00, 2, "x0"}, {0x4d5e00, 2, "x1"}, {0x4e5e00, 2, "y0"}, {0x4f5e00, 2, "y1"},
    {0x505e00, 1, "a0"}, {0x515e00, 1, "b0"}, {0x545e00, 1, "a1"}, {0x555e00, 1, "b1"},
    {0x565e00, 1, "a1"}, {0x575e00, 1, "b1"}, {0x585e00, 2, "a0"}, {0x595e00, 2, "b0"},
    {0x5c5e00, 2, "a1"}, {0x5d5e00, 2, "b1"}, {0x5e5e00, 2, "a1"}, {0x5f5e00, 2, "b1"},
    {0x615e00, 1, "r1"}, {0x625e00, 1, "r2"}, {0x635e00, 1, "r3"}, {0x645e00, 1, "r4"},
    {0x655e00, 1, "r5"}, {0x675e00, 1, "r7"}, {0x695e00, 2, "r1"}, {0x6a5e00, 2, "r2"},
    {0x6b5e00, 2, "r3"}, {0x6c5e00, 2, "r4"}, {0x6d5e00, 2, "r5"}, {0x6f5e00, 2, "r7"},
};
static_assert(sizeof push_table / sizeof push_table[0] == 36, "36 push patterns");

const push_row *find_push(uint32_t w) {
    auto it = std::lower_bound(std::begin(push_table), std::end(push_table), w,
                               [](const push_row &r, uint32_t v) { return r.word < v; });
    return it != std::end(push_table) && it->word == w ? it : nullptr;
}

// A corrupted stack can keep producing return addresses inside functions.
enum { FRAME_CAP = 256, NAME_CHARS = 50 };

// Prologue words of the functions met during one build: a recursion reads
// its function's prologue once.
std::map<uint32_t, std::vector<uint32_t>> *prologue_cache = nullptr;

int read_prologue(uint32_t start, uint32_t count, std::vector<uint32_t> &words) {
    if (prologue_cache) {
        auto it = prologue_cache->find(start);
        if (it != prologue_cache->end() && it->second.size() == count) {
            words = it->second;
            return 1;
        }
    }
    words.assign(count, 0);
    if (count && !mem_read_block(current_device, 0, start, int(count), words.data())) return 0;
    for (uint32_t &w : words) w &= 0xffffff;
    if (prologue_cache) (*prologue_cache)[start] = words;
    return 1;
}

// The stack words of the build in progress.  The walk goes from the
// innermost frame downward, so a miss reads the block that ends just above
// the address: the largest block one packet carries.
enum { STACK_BLOCK = 2048, STACK_ABOVE = 16 };
struct stack_cache {
    bool active = false;
    uint32_t space = 0, base = 0;
    std::vector<uint32_t> words;
};
stack_cache cache;

struct stack_cache_scope {
    stack_cache_scope() {
        cache.active = true;
        cache.words.clear();
    }
    ~stack_cache_scope() {
        cache.active = false;
        cache.words.clear();
    }
};

// The function's depth before the instruction at address (the prologue's
// own count without tables).
int32_t depth_before(const frame_tables *t, uint32_t address, int32_t counted) {
    if (!t) return counted;
    // entry_sp(address, s) is s less the depth there, in 24 bits.
    uint32_t minus_depth = frame_entry_sp(*t, address, 0);
    return -(int32_t(minus_depth << 8) >> 8);
}

std::string frame_text_head(int level, uint32_t pc, const char *name) {
    char head[96];
    std::snprintf(head, sizeof head, "#%-2d p:0x%lx in %.*s (", level, (unsigned long)pc, int(NAME_CHARS), name);
    return head;
}

char *copy_text(const std::string &s) {
    auto *t = static_cast<char *>(cdb_alloc(s.size() + 1));
    if (t) std::memcpy(t, s.c_str(), s.size() + 1);
    return t;
}

}  // namespace

int cdb_stack_cache_read(uint32_t space, uint32_t address, uint32_t *words) {
    // One word per address: x and y (l carries two).
    if (!cache.active || (space != 1 && space != 2)) return 0;
    if (!cache.words.empty() && space == cache.space && address >= cache.base &&
        address - cache.base < cache.words.size()) {
        words[0] = cache.words[address - cache.base];
        return 1;
    }
    uint32_t top = std::min<uint32_t>(address + STACK_ABOVE, cdb_address_mask);
    uint32_t base = top >= STACK_BLOCK - 1 ? top - (STACK_BLOCK - 1) : 0;
    std::vector<uint32_t> block(top - base + 1, 0);
    if (!mem_read_block(current_device, int(space), base, int(block.size()), block.data())) {
        // The block may reach outside the memory map: leave this word to a
        // plain read, and keep what is cached.
        return 0;
    }
    for (uint32_t &w : block) w &= 0xffffff;
    cache.space = space;
    cache.base = base;
    cache.words = std::move(block);
    words[0] = cache.words[address - base];
    return 1;
}

saved_register *cdb_frame_saved_registers(uint32_t pc, uint32_t sp) {
    int32_t function = cdb_function_at(pc);
    if (function <= 0) return nullptr;
    uint32_t start = cdb_symbol_word(function, CDB_W_VALUE) & 0xffffff;
    int bf = cdb_function_body_entry(function);
    uint32_t body = bf < 0 ? start : cdb_symbol_word(bf, CDB_W_VALUE) & 0xffffff;
    if (body <= start) return nullptr;
    std::vector<uint32_t> words;
    // One word more than the prologue: a count may sit at its last address.
    if (!read_prologue(start, body - start + 2, words)) {
        cdb_error("error reading from program memory");
        return nullptr;
    }
    const frame_tables *t = cdb_frame_tables();
    uint32_t entry = t ? frame_entry_sp(*t, pc, sp) : sp;
    struct found { const push_row *row; int32_t slot; };
    std::vector<found> pushes;
    int32_t n = 0;
    uint32_t k = 0, limit = body - start;
    // Only what the prologue did before the pc has happened.
    if (pc > start && pc - start < limit) limit = pc - start;
    if (pc <= start) limit = 0;
    while (k < limit) {
        uint32_t w = words[k];
        uint32_t at = start + k;
        if (const push_row *r = find_push(w)) {
            pushes.push_back({r, depth_before(t, at, n)});
            ++n;
            ++k;
        } else if (((w & 0xff00ff) == 0x3e0000 && w != 0x76f400) || w == 0x76f400) {
            int32_t c = 0;
            if (w == 0x76f400) {
                c = int32_t(words[k + 1] << 8) >> 8;
                k += 2;
            } else {
                c = int32_t((w >> 8) & 0xff);
                k += 1;
            }
            if (k >= words.size() || words[k] != 0x22d000) break;
            ++k;
            if (k < words.size() && words[k] == 0x204e00 && k < limit) {
                n += c;
                ++k;
            }
        } else if ((w & 0xc0ffff) == 0x405e00 || (w & 0xf4ffff) == 0x405e00 || (w & 0xffff3f) == 0x55e3c) {
            ++n;
            ++k;
        } else {
            ++k;
        }
    }
    // Slots by the frame tables' depth at each push: right for frames whose
    // callers pushed stack arguments and for a pc inside the prologue.
    saved_register *list = nullptr;
    for (const found &f : pushes) {
        auto *s = static_cast<saved_register *>(cdb_alloc(sizeof(saved_register)));
        if (!s) break;
        std::memset(s, 0, sizeof *s);
        std::snprintf(s->name, sizeof s->name, "%s", f.row->name);
        s->slot = (entry + uint32_t(f.slot)) & 0xffffff;
        s->slot_space = uint32_t(f.row->space);
        s->next = list;
        list = s;
    }
    return list;
}

std::string cdb_frame_arguments_text(int32_t function, uint32_t fp, uint32_t pc) {
    std::string text;
    int bf = cdb_function_body_entry(function);
    if (bf < 0) return text;
    int quiet = cdb_set_quiet(1);
    int32_t count = cdb_symbol_count();
    for (int32_t i = bf + 1 + int32_t(cdb_symbol_word(bf, CDB_W_AUX_COUNT)); i < count;
         i += 1 + int32_t(cdb_symbol_word(i, CDB_W_AUX_COUNT))) {
        int32_t c = int32_t(cdb_symbol_word(i, CDB_W_CLASS));
        if (c == CDB_SYM_BLOCK || c == CDB_SYM_FUNCTION || c == CDB_SYM_END_FUNCTION) break;
        if (c != CDB_SYM_ARGUMENT && c != CDB_SYM_REGISTER_PARAM && c != CDB_SYM_FIXED && c != CDB_SYM_REGISTER)
            continue;
        cdb_value v;
        std::memset(&v, 0, sizeof v);
        cdb_symbol_value(&v, i);
        uint32_t symbol_value = cdb_symbol_word(i, CDB_W_VALUE);
        if (c == CDB_SYM_REGISTER_PARAM || c == CDB_SYM_REGISTER) {
            v.sclass = CDB_SC_REGISTER_PARAM;
            v.address = symbol_value;
        } else if (c == CDB_SYM_FIXED) {
            v.sclass = CDB_SC_EXTERN;
            v.space = cdb_symbol_word(i, CDB_W_SPACE);
        } else {
            v.sclass = CDB_SC_EXTERN;
            v.address = (fp + symbol_value) & cdb_address_mask;
            v.space = uint32_t(cdb_default_space());
        }
        // Before the body the prologue has not stored the arguments that
        // came in registers: their slots hold an earlier frame's words.
        int reg = 0;
        const int place = cdb_entry_place(pc, c, symbol_value, v.type, &reg);
        int ok = 1;
        if (place == CDB_ENTRY_REGISTER) {
            ok = cdb_fetch_entry_register(&v, reg);
            v.in_target = 0;   // the words read: the text does not read the slot again
        } else if (place == CDB_ENTRY_UNSET) {
            ok = 0;
        } else {
            ok = cdb_fetch_object(&v);
        }
        if (!text.empty()) text += ", ";
        text += cdb_symbol_display_name(i);
        text += "=";
        text += ok ? cdb_value_text(&v, CDB_FMT_NATURAL) : "?";
    }
    cdb_set_quiet(quiet);
    return text;
}

void cdb_refresh_frame_args(backtrace_frame *frame) {
    if (!frame || !frame->text) return;
    int32_t function = cdb_function_at(frame->pc);
    if (function <= 0) return;
    const char *open = std::strchr(frame->text, '(');
    if (!open) return;
    // Register arguments of an outer frame live in the slots inner frames
    // saved them in: read them with this frame selected.
    backtrace_frame *selected = cdb_selected_frame(), *first = cdb_first_frame();
    cdb_select_frame(frame);
    std::string text(frame->text, size_t(open - frame->text));
    text += "(" + cdb_frame_arguments_text(function, frame->frame_pointer, frame->pc) + ")";
    // A lost link met by the reads drops the frames, this one too.
    if (cdb_first_frame() != first) return;
    cdb_select_frame(selected);
    if (char *t = copy_text(text)) {
        cdb_free(frame->text);
        frame->text = t;
    }
}

// A read that fails on the way reports, and when the report names a lost
// link every frame of its devices is dropped, the walk's own among them
// (their memory freed): the walk ends there with none.
static void free_saved(saved_register *s) {
    while (s) {
        saved_register *next = s->next;
        cdb_free(s);
        s = next;
    }
}

static int walk_dropped() {
    prologue_cache = nullptr;
    cdb_free_backtrace();
    return 0;
}

static int build_backtrace(int tell_note) {
    if (!cur_device_record || !cur_core_record) return 0;
    // The registers of a running device are those of its last stop, and a
    // device on a lost link has none that are current: frames built from
    // them would outlive the stop they show.
    if ((cur_device_state && cur_device_state->running) || link_lost()) return 0;
    const frame_ops *ops = cur_core_record->frames;
    if (!ops) return 0;
    uint32_t pc = cur_device_record->pc & 0xffffff;
    uint32_t fp = ops->current_frame_pointer();
    uint32_t sp = ops->read_stack_pointer();
    uint32_t hw = 0;
    int group = 0, position = 0;
    uint32_t words[3] = {0, 0, 0};
    if (reg_find(current_device, "sp", &group, &position)) {
        if (!reg_read(current_device, group, position, words)) {
            cdb_error("unable to read hardware sp");
            return 0;
        }
        hw = words[0];
    }
    cdb_free_backtrace();
    std::map<uint32_t, std::vector<uint32_t>> prologues;
    prologue_cache = &prologues;
    stack_cache_scope stack_words;
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    const char *damage = nullptr;
    for (int level = 0;; ++level) {
        int32_t function = cdb_function_at(pc);
        bool known = function > 0;
        const char *name = known ? cdb_symbol_display_name(function) : "???";
        bool last = !known || std::strcmp(name, "main") == 0;
        std::string text = frame_text_head(level, pc, name);
        backtrace_frame *frame = cdb_frame_append(pc, fp, sp);
        if (!frame) break;
        saved_register *saved = cdb_frame_saved_registers(pc, sp);
        if (cdb_last_frame() != frame) {
            free_saved(saved);
            return walk_dropped();
        }
        frame->saved = saved;
        frame->text = copy_text(text + ")");
        if (known) cdb_refresh_frame_args(frame);
        if (cdb_last_frame() != frame) return walk_dropped();
        if (last) break;
        if (!cdb_frame_tables()) {
            damage = "no frame tables for this program: only the innermost frame is known";
            break;
        }
        if (level + 1 >= FRAME_CAP) {
            damage = "backtrace stopped after 256 frames";
            break;
        }
        seen.emplace_back(pc, sp);
        uint32_t ret = ops->frame_return_address(pc, fp, sp, &hw);
        uint32_t caller_fp = ops->caller_frame_pointer(pc, fp, sp, ret);
        uint32_t caller_sp = ops->caller_stack_pointer(pc, sp, ret);
        if (cdb_last_frame() != frame) return walk_dropped();
        // The stack grows upward: a caller's stack pointer is never above its
        // callee's, and no (pc, sp) pair comes back on a sound stack.
        if (caller_sp > sp || std::find(seen.begin(), seen.end(), std::make_pair(ret, caller_sp)) != seen.end()) {
            damage = "damaged stack: the backtrace stops here";
            break;
        }
        pc = ret;
        fp = caller_fp;
        sp = caller_sp;
    }
    prologue_cache = nullptr;
    cdb_select_frame(cdb_first_frame());
    cdb_set_backtrace_note(damage);
    if (damage && tell_note) cdb_error(damage);
    return cdb_first_frame() != nullptr;
}

int cdb_build_backtrace() { return build_backtrace(1); }

int cdb_build_backtrace_listed() { return build_backtrace(0); }
