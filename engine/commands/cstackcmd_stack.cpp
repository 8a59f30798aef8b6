// The C stack and type commands: where, up, down and frame show and select
// the frames of the current device's backtrace (built on first use after a
// stop); type shows an expression's C type and where the object lives.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cdb/cdb_access.h"
#include "cdb/cdb_backtrace.h"
#include "cdb/cdb_entry.h"
#include "cdb/cdb_eval.h"
#include "cdb/cdb_frame.h"
#include "cdb/cdb_parse.h"
#include "cdb/cdb_symtab.h"
#include "cdb/cdb_text.h"
#include "cdb/cdb_value.h"
#include "engine/cmdline/arg_cexpr.h"
#include "engine/cmdline/arg_classify.h"
#include "engine/cmdline/cmd_commands.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "base/fe.h"
#include "engine/session/view_loc.h"
#include "instr/errmsg.h"
#include "link/link.h"
#include "target/device.h"
#include "target/devtype.h"

namespace {

// Whether the line has a token n (an optional argument).
bool given(int n) { return n <= command_line.count && command_line.kinds[n] != TK_END; }

// The backtrace, built when there is none -> its first frame, or null.
backtrace_frame *frames() {
    if (!cdb_first_frame()) cdb_build_backtrace();
    return cdb_first_frame();
}

// The line is checked before it is echoed: a backtrace built only to count
// its frames is built quietly and dropped again, so that what building it
// has to say comes from the command, after the echo.
int count_frames() {
    const bool had = cdb_first_frame() != nullptr;
    if (!had) {
        const int quiet = cdb_set_quiet(1);
        cdb_build_backtrace_listed();
        cdb_set_quiet(quiet);
    }
    int n = 0;
    for (backtrace_frame *f = cdb_first_frame(); f; f = f->next) ++n;
    if (!had) cdb_free_backtrace();
    return n;
}

void print_frame(backtrace_frame *f) {
    cdb_print_wrapped(f->text ? f->text : "", f == cdb_selected_frame() ? "==> " : "    ", "    ", 4, 0);
}

// A count typed with the device's word: the word's sign bit makes it negative.
long signed_count(uint32_t v) {
    int bits = (dev_mode_caps() & FMT_W16) ? 16 : 24;
    v &= (1u << bits) - 1;
    return (v >> (bits - 1)) & 1 ? long(v) - (1l << bits) : long(v);
}

void report(const char *format, long n) {
    char text[80];
    std::snprintf(text, sizeof text, format, n);
    fe_report_error(text);
}

// A newly selected frame: its line in the session view, else the location
// views follow the frame's pc.
void show_selected(backtrace_frame *f) {
    cdb_select_frame(f);
    if (cur_device_state->view_mode == VIEW_SESSION) print_frame(f);
    else view_show_location(VIEW_CENTRE);
}

// Lists frames (a break, Ctrl-C or Cancel at More, ends a deep recursion's
// pages there) -> 1 when the listing ran its course.
int list_frames(backtrace_frame *f, long count, bool outwards) {
    for (long k = 0; f && k < count; ++k, f = outwards ? f->next : f->prev) {
        if (fe_poll_break()) return 0;
        print_frame(f);
    }
    return 1;
}

void cmd_where(char *) {
    cur_device_state->view_mode = VIEW_SESSION;
    // Why the walk stopped short of main is said after the frames, in the
    // order the listing happens, by every where that lists them.
    if (!cdb_first_frame()) cdb_build_backtrace_listed();
    backtrace_frame *first = cdb_first_frame();
    if (!first) return;
    int done;
    if (command_line.kinds[2] != TK_INTEGER) {
        done = list_frames(first, LONG_MAX, true);
    } else {
        long n = signed_count(command_line.values[2].lo);
        done = n >= 0 ? list_frames(first, n, true) : list_frames(cdb_last_frame(), -n, false);
    }
    if (done && cdb_backtrace_note()) cdb_error(cdb_backtrace_note());
}

void move_frames(bool up) {
    backtrace_frame *f = cdb_selected_frame();
    if (!frames()) return;
    if (!f) f = cdb_first_frame();
    bool counted = command_line.kinds[2] == TK_INTEGER;
    uint32_t raw = counted ? command_line.values[2].lo : 1;
    const char *along = up ? "up" : "down";
    char format[40];
    if (counted && (raw >= 0x8000 || (raw >> 16) != 0)) {
        std::snprintf(format, sizeof format, "Can't go %s %%ld times", along);
        report(format, signed_count(raw));
        return;
    }
    for (uint32_t k = 0; k < raw; ++k) {
        f = up ? f->next : f->prev;
        if (!f) {
            if (counted) {
                std::snprintf(format, sizeof format, "Can't go %s %%ld times", along);
                report(format, long(raw));
            } else {
                std::snprintf(format, sizeof format, "Can't go %s any further", along);
                fe_report_error(format);
            }
            return;
        }
    }
    show_selected(f);
}

void cmd_up(char *) { move_frames(true); }
void cmd_down(char *) { move_frames(false); }

void cmd_frame(char *) {
    backtrace_frame *f = frames();
    if (!f) return;
    if (command_line.kinds[2] != TK_FRAME) {
        if (backtrace_frame *s = cdb_selected_frame()) print_frame(s);
        return;
    }
    long n = long(command_line.values[2].lo);
    for (long k = 0; k < n && f; ++k) f = f->next;
    if (!f) {
        report("There is no frame #%ld", n);
        return;
    }
    show_selected(f);
}

// The location part of type's line.
std::string location_text(cdb_value *v) {
    char text[200];
    text[0] = 0;
    if (v->in_target != 1 || v->sclass == CDB_SC_PSEUDO_REGISTER) return "";
    uint32_t space = v->space;
    uint32_t basic = cdb_type_basic(v->type);
    bool small = cdb_type_is_pointer(v->type) ||
                 (cdb_type_levels(v->type) == 0 && ((basic >= 2 && basic <= 4) || (basic >= 10 && basic <= 14)));
    if (space == 3 && small) space = 2;
    // Before the function's body its prologue is still making the frame.
    int reg = 0;
    switch (cdb_entry_place(cdb_frame_pc(), v->sclass, v->address, v->type, &reg)) {
    case CDB_ENTRY_REGISTER: {
        const char *name = cdb_register_name(v->type, reg);
        std::snprintf(text, sizeof text, " in register %s (the prologue has not stored it yet)",
                      name ? name : "(unknown)");
        return text;
    }
    case CDB_ENTRY_UNSET:
        return " (not yet in the frame: the prologue has not run)";
    default:
        break;
    }
    switch (v->sclass) {
    case CDB_SC_REGISTER:
    case CDB_SC_REGISTER_PARAM: {
        const char *name = cdb_register_name(v->type, int(v->address));
        std::snprintf(text, sizeof text, " in register %s", name ? name : "(unknown)");
        break;
    }
    case CDB_SC_BITFIELD: {
        uint32_t bits = cdb_word_bits;
        uint32_t offset = cdb_symbol_word(v->tag, CDB_W_VALUE);
        uint32_t word = (v->address + offset / bits) & cdb_address_mask;
        unsigned long width = v->dims[0];
        std::snprintf(text, sizeof text, " starting at %s:0x%lx, bit %lu, with length %lu %s",
                      cdb_region_name(space == 3 ? 2 : space, word), (unsigned long)word,
                      (unsigned long)(offset % bits), width, width == 1 ? "bit" : "bits");
        break;
    }
    case CDB_SC_AUTO:
    case CDB_SC_ARGUMENT: {
        uint32_t object_space = 0, address = 0, fp = 0;
        if (!cdb_frame_object_address(int32_t(v->address), &object_space, &address) || !cdb_frame_register(&fp))
            return "";
        int32_t distance = int32_t(v->address);
        std::snprintf(text, sizeof text, " at %s:0x%lx (%s[=0x%lx]%c0x%lx)", cdb_region_name(object_space, address),
                      (unsigned long)address, "r6", (unsigned long)fp, distance < 0 ? '-' : '+',
                      (unsigned long)(distance < 0 ? -int64_t(distance) : distance));
        break;
    }
    default: {
        uint32_t address = v->address & cdb_address_mask;
        std::snprintf(text, sizeof text, " at %s:0x%lx", cdb_region_name(space, address), (unsigned long)address);
        break;
    }
    }
    return text;
}

void cmd_type(char *) {
    cur_device_state->view_mode = VIEW_SESSION;
    cdb_node *tree = cdb_parse_expression(cmd_token_text(2));
    if (!tree) return;
    int r = cdb_eval_start(tree);
    if (r == CDB_EVAL_SUSPENDED) return;   // a target call finishes the command
    if (r == CDB_EVAL_DONE) {
        cdb_node *root = cdb_stack_pop();
        if (root && root->value) {
            std::string line = cdb_type_text(root->value);
            if (root->value->sclass != CDB_SC_PSEUDO_REGISTER) line += location_text(root->value);
            fe_sess_print_raw(line.c_str(), 0);
        }
    }
    cdb_free_tree(tree);
}

}  // namespace

command_variant cmd_where_variants[2] = {{cmd_where, 0}, {cmd_where, 0}};
command_variant cmd_up_variants[1] = {{cmd_up, 0}};
command_variant cmd_down_variants[1] = {{cmd_down, 0}};
command_variant cmd_frame_variants[2] = {{cmd_frame, 0}, {cmd_frame, 0}};
command_variant cmd_type_variants[1] = {{cmd_type, 0}};

// where [[+/-]n]: n frames must exist.
command_variant *cmd_match_where() {
    if (!given(2)) return &cmd_where_variants[0];
    if (!arg_integer_expr(2) || !arg_end(3)) return nullptr;
    // Zero frames from either end would print nothing and say nothing.
    if (signed_count(command_line.values[2].lo) == 0) {
        set_error_message_raw("Frame count must not be 0");
        command_line.error_offset = command_line.offsets[2];
        return nullptr;
    }
    // A device that runs (or is out of reach) has no frames to count: the
    // line is refused for that reason when it would run.
    if (cur_device_state && (cur_device_state->running || link_lost())) return &cmd_where_variants[1];
    long n = signed_count(command_line.values[2].lo);
    long need = n < 0 ? -n : n;
    const int count = count_frames();
    // The link lost while they were counted: the line is refused for that.
    if (link_lost()) return &cmd_where_variants[1];
    if (count < need) {
        char text[64];
        std::snprintf(text, sizeof text, "There aren't %ld frames", need);
        set_error_message_raw(text);
        command_line.error_offset = command_line.offsets[2];
        return nullptr;
    }
    return &cmd_where_variants[1];
}

command_variant *cmd_match_up() {
    if (given(2) && (!arg_integer_expr(2) || !arg_end(3))) return nullptr;
    return &cmd_up_variants[0];
}

command_variant *cmd_match_down() {
    if (given(2) && (!arg_integer_expr(2) || !arg_end(3))) return nullptr;
    return &cmd_down_variants[0];
}

command_variant *cmd_match_frame() {
    if (!given(2)) return &cmd_frame_variants[0];
    return arg_frame_number(2) && arg_end(3) ? &cmd_frame_variants[1] : nullptr;
}

command_variant *cmd_match_type() {
    if (!arg_brace_group(2) || !arg_type_c_expr(2) || !arg_end(3)) return nullptr;
    return &cmd_type_variants[0];
}
