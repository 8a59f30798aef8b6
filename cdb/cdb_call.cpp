// Target function calls: set-up through "dummy_call", the result, and the
// way back to the program's own state.
#include "cdb/cdb_call.h"
#include "cdb/cdb_install.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "cdb/cdb_access.h"
#include "cdb/cdb_backtrace.h"
#include "cdb/cdb_eval.h"
#include "cdb/cdb_frame.h"
#include "cdb/cdb_ops.h"
#include "cdb/cdb_symtab.h"
#include "cdb/cdb_value.h"
#include "base/reset.h"
#include "base/fe.h"
#include "objfile/coff_lookup.h"
#include "objfile/coff_tables.h"
#include "target/device.h"
#include "link/link.h"
#include "target/mem_access.h"
#include "target/reg_access.h"

const cdb_call_run_ops *cdb_call_run = nullptr;

namespace {

// The core registers a called function may change, in the order they go
// back: the hardware-stack depth "sp" after the rest, the pc last.  A name
// the device type lacks is passed by.
const char *const kept_names[] = {"a",  "b",  "x",  "y",  "r0", "r1", "r2", "r3", "r4",  "r5", "r7",
                                  "n0", "n1", "n2", "n3", "n4", "n5", "n6", "n7", "m0",  "m1", "m2",
                                  "m3", "m4", "m5", "m6", "m7", "sr", "omr", "la", "lc", "sc", "sz",
                                  "ep", "r6", "sp", "pc"};
const char *const counter_names[] = {"ictr", "cyc"};

struct kept_register {
    int group;
    int position;
    uint32_t words[3];
};

struct kept_word {
    int code;
    uint32_t address;
    uint32_t word;
};

// The call under way and the evaluation that waits for it.
struct call_state {
    int dev = -1;
    device_state *owner = nullptr;   // the device's state, to recognise its deletion
    int running = 0;                 // set up and started, result not yet read
    std::vector<kept_register> registers;
    std::vector<kept_word> words;    // old contents, in the order written
    cdb_node *tree = nullptr;
    int format = -1;
    // The stack above r6 as the first call of the evaluation found it: the
    // called functions' frames go there, and a structure result must stay
    // readable until the evaluation is done, so it goes back at the end.
    int window_dev = -1;
    int window_code = 0;
    uint32_t window_base = 0;
    std::vector<uint32_t> window;
    // The end of the structure results that earlier calls of the
    // evaluation left above r6: a later call builds its frame past them,
    // or its saved pc and its callee's frame would overwrite a result that
    // the expression has still to read (valid while window_dev >= 0).
    uint32_t results_end = 0;
    int counters_kept[2] = {0, 0};
    uint32_t counters[2] = {0, 0};
    // The frame the user had selected (its level from the innermost, -1
    // for none or the innermost, and its pc and frame pointer): the call
    // drops the frames, and once the program's registers are back the same
    // frame is selected again, so the rest of the expression reads its
    // locals and not the innermost frame's.
    int frame_level = -1;
    uint32_t frame_pc = 0;
    uint32_t frame_fp = 0;
};

call_state call;

bool find_register(const char *name, int *group, int *position) {
    return reg_find(current_device, name, group, position) != 0;
}

bool read_register(const char *name, uint32_t *words) {
    int g, p;
    if (!find_register(name, &g, &p)) return false;
    return reg_read(current_device, g, p, words) != 0;
}

bool read_register_word(const char *name, uint32_t *value) {
    uint32_t words[3] = {0, 0, 0};
    if (!read_register(name, words)) return false;
    *value = words[0];
    return true;
}

bool write_register(const char *name, const uint32_t *words) {
    int g, p;
    if (!find_register(name, &g, &p)) return false;
    return reg_write(current_device, g, p, words) != 0;
}

int keep_registers() {
    call.registers.clear();
    for (const char *name : kept_names) {
        kept_register k{};
        if (!find_register(name, &k.group, &k.position)) continue;
        if (!reg_read(current_device, k.group, k.position, k.words)) {
            cdb_error("unable to read register");
            return 0;
        }
        call.registers.push_back(k);
    }
    return 1;
}

enum { STACK_WINDOW = 256 };

void keep_window(uint32_t r6, int code) {
    if (call.window_dev >= 0) return;
    call.window_dev = current_device;
    call.window_code = code;
    call.window_base = r6;
    call.window.clear();
    int row = mem_find_region(code, r6);
    if (row < 0 || !cur_device_type) return;
    const uint32_t high = cur_device_type->regions[row].high;
    const uint32_t n = high - r6 + 1 < uint32_t(STACK_WINDOW) ? high - r6 + 1 : uint32_t(STACK_WINDOW);
    const int per = mem_words_per_address(current_device, code);
    if (per <= 0) return;
    // Kept whole, per words an address: the window is written back as read.
    std::vector<uint32_t> words(size_t(n) * size_t(per));
    if (mem_read_block(current_device, code, r6, int(n), words.data())) call.window = words;
}

int restore_window() {
    int ok = 1;
    if (call.window_dev >= 0 && !call.window.empty()) {
        dev_current_guard keep;
        const int per = std::max(1, mem_words_per_address(call.window_dev, call.window_code));
        ok = dev_select(call.window_dev) &&
             mem_write_block(call.window_dev, call.window_code, call.window_base, int(call.window.size()) / per,
                             call.window.data());
    }
    call.window.clear();
    call.window_dev = -1;
    return ok;
}

// Everything goes back even when one write fails: the more of the
// program's state is restored the better.  -> 1 when every write worked.
int restore_target() {
    int ok = 1;
    for (auto w = call.words.rbegin(); w != call.words.rend(); ++w) {
        uint32_t words[2] = {w->word, 0};
        if (!mem_write(current_device, w->code, w->address, words)) ok = 0;
    }
    call.words.clear();
    for (kept_register &k : call.registers)
        if (!reg_write(current_device, k.group, k.position, k.words)) ok = 0;
    call.registers.clear();
    // The target's own registers were written behind the frames' backs.
    cdb_free_backtrace();
    return ok;
}

// Writes one word, keeping the old one for the way back.
int write_word(int code, uint32_t address, uint32_t value) {
    uint32_t old[2] = {0, 0};
    if (!mem_read(current_device, code, address, old)) return 0;
    call.words.push_back({code, address, old[0]});
    uint32_t w[2] = {value & cdb_word_mask, 0};
    return mem_write(current_device, code, address, w);
}

// Keeps the old contents of count words before a store of the access layer.
int keep_words(int code, uint32_t address, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t old[2] = {0, 0};
        if (!mem_read(current_device, code, address + k, old)) return 0;
        call.words.push_back({code, address + k, old[0]});
    }
    return 1;
}

bool is_aggregate_result(uint32_t t) { return t == CDB_T_STRUCT || t == CDB_T_UNION; }

int dummy_call_address(uint32_t *address) {
    coff_found g = coff_find_global("dummy_call");
    coff_debug *d = coff_tables(current_device);
    if (g && d && size_t(g.index) < d->symbols.size()) {
        *address = d->symbols[size_t(g.index)].value;
        return 1;
    }
    coff_address where;
    if (!coff_resolve_symbol("dummy_call", &where)) return 0;
    *address = where.address;
    return 1;
}

// One argument that goes into an accumulator: the whole accumulator is
// loaded, as a move into it would (a one-word value in the middle word, the
// extension from its sign), so the callee's arithmetic sees a clean value.
void accumulator_words(const cdb_value *v, uint32_t *w) {
    const uint32_t t = v->type;
    const bool pointer = cdb_type_is_pointer(t) != 0;
    const int n = pointer ? 1 : cdb_type_value_words(t);
    const bool sign_extend = !pointer && !cdb_type_is_unsigned(t);
    if (n >= 2) {
        w[0] = v->lo & cdb_word_mask;
        w[1] = v->hi & cdb_word_mask;
        w[2] = n >= 3 ? v->ext & cdb_ext_mask : (sign_extend && (w[1] & cdb_word_sign)) ? cdb_ext_mask : 0;
    } else {
        w[0] = 0;
        w[1] = v->lo & (pointer ? cdb_address_mask : cdb_word_mask);
        w[2] = sign_extend && (w[1] & cdb_word_sign) ? cdb_ext_mask : 0;
    }
}

struct register_argument {
    const char *name;
    uint32_t words[3];
};

// Steps 2-8 of the set-up: the stack, the patches, the registers, r6 and
// the pc, in that order.  -> 1, or 0 after a message (the caller undoes).
int set_up(cdb_node *callee, cdb_node *node) {
    cdb_value *result = node->value;
    uint32_t r6 = 0;
    if (!read_register_word("r6", &r6)) {
        cdb_error("unable to read register r6");
        return 0;
    }
    uint32_t sp = r6 & cdb_address_mask;
    int data = cdb_default_space();
    if (data == 3) data = 2;   // one word at a time: the l space written as y
    const bool later = call.window_dev >= 0;
    keep_window(sp, data);
    if (later && call.results_end > sp) sp = call.results_end;
    else call.results_end = sp;

    // The callee: a function's address, or a pointer's value.
    if (!cdb_operand_fetch(callee)) return 0;
    const uint32_t target = cdb_type_is_pointer(callee->value->type) ? callee->value->lo & cdb_address_mask
                                                                         : callee->value->address & cdb_address_mask;

    uint32_t struct_adjust = 0;
    int32_t struct_size = 0;
    if (is_aggregate_result(result->type)) {
        struct_size = int32_t(cdb_sizeof_words(result->type, result->tag, result->dims));
        result->lo = sp;
        result->hi = uint32_t(data);
        sp += uint32_t(struct_size);
        struct_adjust = uint32_t(-struct_size);
        call.results_end = sp & cdb_address_mask;
    }

    uint32_t pc = 0;
    if (!read_register_word("pc", &pc)) {
        cdb_error("unable to read register pc");
        return 0;
    }
    if (!write_word(data, sp, pc)) {
        cdb_error("unable to write memory");
        return 0;
    }
    ++sp;
    const uint32_t base = sp;

    // Arguments from the last to the first: the first two (when not
    // structures) go to the accumulators, the rest onto the stack.
    int count = 0;
    for (cdb_node_link *a = callee->args; a; a = a->next) ++count;
    std::vector<register_argument> in_registers;
    int number = count;
    for (cdb_node_link *a = callee->args; a; a = a->next, --number) {
        cdb_node *arg = a->node;
        if (!cdb_operand_fetch(arg)) return 0;
        cdb_value *v = arg->value;
        const bool aggregate = is_aggregate_result(v->type);
        if (number <= 2 && !aggregate) {
            register_argument r{number == 1 ? "a" : "b", {0, 0, 0}};
            accumulator_words(v, r.words);
            in_registers.push_back(r);
            continue;
        }
        const uint32_t size = cdb_sizeof_words(v->type, v->tag, v->dims);
        cdb_value slot = *v;
        slot.in_target = 1;
        slot.sclass = CDB_SC_EXTERN;
        slot.address = sp;
        slot.space = uint32_t(data);
        if (!keep_words(data, sp, size == 0 ? 1 : size)) {
            cdb_error("unable to read memory");
            return 0;
        }
        if (!cdb_store_object(&slot)) return 0;
        sp += size == 0 ? 1 : size;
    }
    const uint32_t adjust = base - sp - 1;

    uint32_t entry = 0;
    if (!dummy_call_address(&entry)) {
        cdb_error("command-line function calls aren't supported in your crt0 file");
        return 0;
    }
    if (!write_word(0, entry + 1, target) || !write_word(0, entry + 3, adjust) ||
        !write_word(0, entry + 6, struct_adjust)) {
        cdb_error("unable to write memory");
        return 0;
    }
    // The argument registers are the live ones, whatever frame is selected.
    for (const register_argument &r : in_registers)
        if (!write_register(r.name, r.words)) {
            cdb_error("unable to write register");
            return 0;
        }
    if (struct_size) {
        uint32_t w[3] = {result->lo, 0, 0};
        if (!write_register("r7", w)) {
            cdb_error("unable to write register r7");
            return 0;
        }
    }
    uint32_t w[3] = {sp & cdb_address_mask, 0, 0};
    if (!write_register("r6", w)) {
        cdb_error("unable to write register r6");
        return 0;
    }
    w[0] = entry;
    if (!write_register("pc", w)) {
        cdb_error("unable to write register pc");
        return 0;
    }
    return 1;
}

void keep_selected_frame() {
    call.frame_level = -1;
    backtrace_frame *selected = cdb_selected_frame();
    int level = 0;
    for (backtrace_frame *f = cdb_first_frame(); f && f != selected; f = f->next) ++level;
    if (!selected || level == 0) return;
    call.frame_level = level;
    call.frame_pc = selected->pc;
    call.frame_fp = selected->frame_pointer;
}

// After the registers went back: the frames are built again and the kept
// frame selected -> 1, or 0 when it is no longer there (the program's stack
// is not what it was), with the innermost frame selected.
int select_kept_frame() {
    const int level = call.frame_level;
    call.frame_level = -1;
    if (level < 0) return 1;
    const int quiet = cdb_set_quiet(1);   // the build's own remarks were shown when it was made
    cdb_build_backtrace();
    cdb_set_quiet(quiet);
    backtrace_frame *f = cdb_first_frame();
    for (int k = 0; f && k < level; ++k) f = f->next;
    if (!f || f->pc != call.frame_pc || f->frame_pointer != call.frame_fp) return 0;
    cdb_select_frame(f);
    return 1;
}

void forget() {
    call.running = 0;
    call.frame_level = -1;
    call.registers.clear();
    call.words.clear();
    call.dev = -1;
    call.owner = nullptr;
}

void end_evaluation() {
    restore_window();
    cdb_stack_clear();
    if (call.tree) cdb_free_tree(call.tree);
    call.tree = nullptr;
}

void on_reset() {
    forget();
    call.window.clear();
    call.window_dev = -1;
    call.tree = nullptr;   // the allocator's blocks went with the reset
    cdb_stack_clear();
}

void on_delete(device_state *st) {
    if (st && st == call.owner) {
        forget();
        call.window.clear();
        call.window_dev = -1;
        end_evaluation();
    }
}


}  // namespace

int cdb_call_result_supported(uint32_t type) {
    // The accumulator holds one- and two-word results as the program's own
    // convention gives ints and longs; where the 78400 compiler returns an
    // accum or a long accum is not known, so those calls are refused.
    return type != CDB_T_ACCUM && type != CDB_T_LACCUM;
}

int cdb_save_counters(int format) {
    call.format = format;
    call.window.clear();
    call.window_dev = -1;
    for (int k = 0; k < 2; ++k) {
        call.counters_kept[k] = 0;
        int g, p;
        if (!find_register(counter_names[k], &g, &p)) continue;
        uint32_t w[3] = {0, 0, 0};
        if (!reg_read(current_device, g, p, w)) {
            cdb_error("unable to read register");
            return 0;
        }
        call.counters[k] = w[0];
        call.counters_kept[k] = 1;
    }
    return 1;
}

int cdb_target_call(cdb_node *callee, cdb_node *node) {
    if (!cur_device_state) return 0;
    // A call of an expression resumed at a stop finds the device stopped:
    // stop servicing clears the mark before it resumes.
    if (cur_device_state->running) {
        cdb_error("the device is running: a function of the program can be called only while it is stopped");
        return 0;
    }
    if (call.running) {
        cdb_error("a function called from an earlier expression has not returned yet");
        return 0;
    }
    call.dev = current_device;
    call.owner = cur_device_state;
    call.words.clear();
    keep_selected_frame();
    if (!keep_registers()) {
        forget();
        return 0;
    }
    const bool first = call.window_dev < 0;
    if (!set_up(callee, node)) {
        restore_target();
        select_kept_frame();
        if (first) restore_window();
        forget();
        return 0;
    }
    device_state *st = cur_device_state;
    uint32_t pc = 0;
    read_register_word("pc", &pc);
    if (cdb_call_run) cdb_call_run->prepare(pc);
    cdb_free_backtrace();
    dev_clear_access_tags();
    call.running = 1;
    st->running = 1;
    if (!link_step(current_device, 1)) {
        st->running = 0;
        restore_target();
        select_kept_frame();
        if (first) restore_window();
        forget();
        fe_report_error("Error nexting");
        return 0;
    }
    if (cdb_call_run) cdb_call_run->started();
    return 1;
}

int cdb_finish_call(int *format) {
    if (format) *format = call.format;
    int ok = 1;
    for (int k = 0; k < 2; ++k) {
        if (!call.counters_kept[k]) continue;
        uint32_t w[3] = {call.counters[k], 0, 0};
        if (!write_register(counter_names[k], w)) {
            cdb_error("unable to write register");
            ok = 0;
        }
    }
    cdb_node *node = cdb_stack_pop();
    if (node && ok) {
        node->done = 1;
        uint32_t a[3] = {0, 0, 0};
        if (!read_register("a", a)) {
            cdb_error("unable to read register");
            ok = 0;
        } else {
            cdb_value *v = node->value;
            const uint32_t t = v->type;
            const uint32_t W = cdb_word_mask;
            if (cdb_type_is_pointer(t)) {
                v->lo = a[1] & cdb_address_mask;
                v->hi = uint32_t(cdb_default_space());
            } else if (t == CDB_T_LONG || t == CDB_T_ULONG || t == CDB_T_FLOAT || t == CDB_T_DOUBLE ||
                       t == CDB_T_LFRAC || t == CDB_T_ULFRAC) {
                v->lo = a[0] & W;
                v->hi = a[1] & W;
                v->ext = 0;
            } else if (cdb_type_value_words(t) == 1) {
                v->lo = a[1] & W;
                v->hi = 0;
                v->ext = 0;
            } else if (!is_aggregate_result(t) && t != CDB_T_VOID) {
                cdb_internal_error("cdbeval", 5107);
                ok = 0;
            }
            v->in_target = is_aggregate_result(t) ? v->in_target : 0;
        }
        cdb_stack_push(node);
    }
    const int dev = call.dev;
    if (call.running && dev == current_device) {
        if (!restore_target()) {
            cdb_error("unable to restore the registers and stack after the call");
            ok = 0;
        } else if (!select_kept_frame()) {
            cdb_error("the selected frame is not on the stack after the call");
            ok = 0;
        }
    }
    forget();
    return ok;
}

int cdb_call_running(int dev) { return call.running && call.dev == dev; }

void cdb_call_keep_tree(cdb_node *tree) { call.tree = tree; }

void cdb_call_end() { end_evaluation(); }

void cdb_call_abandon(int dev, const char *why) {
    if (!cdb_call_running(dev)) return;
    dev_current_guard keep;
    if (dev_select(dev) && restore_target()) select_kept_frame();
    forget();
    end_evaluation();
    if (why) cdb_error(why);
}

void cdb_call_forget(int dev) {
    if (!cdb_call_running(dev)) return;
    forget();
    end_evaluation();
}

// For cdb_install (cdb/cdb_install.h).
void cdb_call_reset() { on_reset(); }
void cdb_call_dev_delete(device_state *st) { on_delete(st); }
