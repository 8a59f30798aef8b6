// The watch command, and the watch list's lines: shown by the command and
// at the end of the display set after every stop.
#include <cstring>
#include <string>

#include "cdb/cdb_eval.h"
#include "cdb/cdb_frame.h"
#include "cdb/cdb_lookup.h"
#include "cdb/cdb_text.h"
#include "base/fe.h"
#include "cdb/cdb_value.h"
#include "engine/cmdline/arg_cexpr.h"
#include "engine/cmdline/arg_classify.h"
#include "engine/cmdline/cmd_commands.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "engine/commands/datacmd_eval.h"
#include "engine/format/fmt_value.h"
#include "engine/format/list_num.h"
#include "engine/run/watch_list.h"
#include "instr/errmsg.h"
#include "instr/eval.h"
#include "instr/val_value.h"
#include "link/link.h"
#include "target/device.h"
#include "target/devtype.h"
#include "target/mem_history.h"
#include "target/reg_access.h"

namespace {

const char *const OUT_OF_SCOPE = "Expression out of scope";
const char *const C_FAILED = "Error evaluating C expression";
const char *const INVALID = "Invalid Expression";

// What the checked line says: [#wn] [radix] item, or [#wn] off.
struct watch_args {
    uint32_t number;   // 0: none given
    int radix;         // WATCH_RADIX_DEFAULT when none given
    int item;          // token of the item, 0 when none
};

watch_args read_args() {
    watch_args a{0, WATCH_RADIX_DEFAULT, 0};
    int n = 2;
    if (command_line.kinds[n] == TK_WATCH_NUMBER) a.number = command_line.values[n++].lo;
    if (command_line.kinds[n] == TK_RADIX) a.radix = (int)command_line.values[n++].lo;
    if (n <= command_line.count && command_line.kinds[n] != TK_KEYWORD) a.item = n;
    return a;
}

void cmd_watch_show(char *) {
    cur_device_state->view_mode = 0;
    watch_args a = read_args();
    if (!a.number) {
        watch_show_all();
        return;
    }
    if (watch_entry *e = watch_list_find(cur_device_state->watches, a.number)) watch_show_entry(e);
}

void cmd_watch_add(char *) {
    watch_args a = read_args();
    if (!a.item) return;
    watch_entry **list = &cur_device_state->watches;
    uint32_t number = a.number ? a.number : watch_list_lowest_free(*list);
    // The list holds numbers 1 to 255: a full list takes no new entry.
    if (number > WATCH_NUMBER_MAX) {
        fe_report_error(WATCH_RANGE_TEXT);
        return;
    }
    watch_entry *entry = watch_list_find(*list, number);
    const bool fresh = entry == nullptr;
    if (fresh) {
        entry = watch_entry_new();
        if (!entry) return;   // out of memory: ends quietly
        entry->number = number;
    }
    // The matcher compiled a C text already; a failure here leaves the entry
    // without a tree, which shows as an evaluation error.
    watch_entry_set(entry, cmd_token_text(a.item), watch_kind_of_token(command_line.kinds[a.item]),
                    a.radix);
    if (fresh) watch_list_insert(list, entry);
}

void cmd_watch_off(char *) {
    watch_args a = read_args();
    if (a.number) watch_list_remove(&cur_device_state->watches, a.number);
    else watch_list_clear(&cur_device_state->watches);
}

bool token_is_off(int n) { return n <= command_line.count && std::strcmp(cmd_token_lower(n), "off") == 0; }

}  // namespace

// A register, an address or expression, or a C expression without calls.
int watch_check_item(int n) {
    if (!arg_present(n)) return 0;
    if (cmd_token_text(n)[0] == '{') return arg_watch_c_expr(n);
    if (arg_register(n)) return 1;
    set_error_message_raw("");
    if (arg_number(n)) return 1;
    if (!error_message()[0]) {
        set_error_message_raw("Invalid parameter");
        command_line.error_offset = command_line.offsets[n];
    }
    return 0;
}

namespace {

// ---------------------------------------------------------------- values by kind

std::string c_value_text(watch_entry *entry) {
    cdb_first_frame();   // the selected frame's pc scopes the names
    if (!cdb_scope_active(entry->scope[0], entry->scope[1])) return OUT_OF_SCOPE;
    if (!entry->tree) return C_FAILED;
    int quiet = cdb_set_quiet(1);
    std::string out = C_FAILED;
    if (cdb_eval_start(watch_tree(entry)) == CDB_EVAL_DONE) {
        cdb_node *root = cdb_stack_pop();
        if (root && root->value) out = cdb_value_text(root->value, entry->radix);
    }
    cdb_set_quiet(quiet);
    return out;
}

std::string register_value_text(const watch_entry *entry) {
    const char *name = entry->text;
    if (text_nicmp(name, "reg:", 4) == 0) name += 4;
    int group, position;
    if (!reg_find(current_device, name, &group, &position)) return INVALID;
    std::string out;
    format_register_value(group, position, entry->radix < 0 ? FMT_RADIX_HEX : entry->radix, out);
    if (!out.empty() && out[0] == ' ') out.erase(0, 1);
    return out;
}

}  // namespace

int watch_format_value(const watch_entry *entry, std::string &out) {
    const uint32_t fmt = dev_mode_caps();
    const char *cursor = entry->text;
    expr_ptr v(expr_eval(fmt, cursor));
    if (!v || *cursor) {
        out = INVALID;
        return 0;
    }
    expr_format_flags = fmt;
    if (entry->kind == WATCH_FLOAT || (v->is_float() && !(v->flags & EV_INTEGER)))
        expr_value_from_double(fmt, *v);
    else
        expr_value_as_double(fmt, *v);
    const int words = (v->flags & EV_ACCUM) ? 3 : (v->flags & EV_TWO_WORD) ? 2 : 1;
    int radix = entry->radix;
    if (radix < 0 || radix > 4) radix = 3;
    // Long values on 32-bit-word types have no decimal form: hexadecimal.
    const bool hex = radix == 3 || ((radix == 1 || radix == 4) && words > 1 && (fmt & FMT_W32));
    out = (hex ? "$" : "") + evaluate_radix_text(*v, radix, fmt);
    return 1;
}

std::string watch_value_text(watch_entry *entry) {
    switch (entry->kind) {
    case WATCH_C: return c_value_text(entry);
    case WATCH_REGISTER: return register_value_text(entry);
    default: {
        std::string out;
        watch_format_value(entry, out);
        return out;
    }
    }
}

void watch_show_entry(watch_entry *entry) {
    static std::string line;   // kept between calls: it only grows
    line = "#" + std::to_string(entry->number) + " ";
    line += entry->radix >= 0 && entry->radix <= 4 ? watch_radix_letters[entry->radix] : ' ';
    line += " ";
    line += entry->text;
    if (line.size() > size_t(WATCH_VALUE_COLUMN)) line += '\n';
    else line.resize(size_t(WATCH_VALUE_COLUMN), ' ');
    line += watch_value_text(entry);
    cdb_print_wrapped(line.c_str(), "", "", WATCH_VALUE_COLUMN, 0);
}

namespace {

// The reads the list's values make, their results dropped; nothing kept
// changes (a register's shadow and changed mark stay as they are, the
// memory window's access history is not told).  A C expression's reads
// follow the values read before them (a pointer's target), and the blank
// values read here lead elsewhere: the first read that differs from what
// was noted sends the rest one by one, as before.
void note_value_reads(watch_entry *list) {
    mem_history_pause not_an_access;
    for (watch_entry *e = list; e; e = watch_next(e)) {
        if (e->kind == WATCH_REGISTER) {
            const char *name = e->text;
            if (text_nicmp(name, "reg:", 4) == 0) name += 4;
            int group, position;
            if (reg_find(current_device, name, &group, &position)) reg_read_ahead(current_device, group, position);
        } else {
            watch_value_text(e);
        }
    }
}

}  // namespace

// Where the link carries several requests at once, the list's reads go out
// together ahead of the lines that take their replies: a long list costs
// one round trip, not one a watch.
void watch_show_all() {
    watch_entry *list = watch_current_list();
    link_post_scope posted;
    if (list && watch_next(list) && link_post_begin()) {
        note_value_reads(list);
        link_post_end();
    }
    for (watch_entry *e = list; e && !fe_poll_break(); e = watch_next(e)) watch_show_entry(e);
}

command_variant cmd_watch_variants[3] = {{cmd_watch_show, 0}, {cmd_watch_add, 0}, {cmd_watch_off, 0}};

command_variant *cmd_match_watch() {
    int n = 2;
    if (n <= command_line.count && cmd_token_text(n)[0] == '#') {
        if (!arg_watch_number(n)) return nullptr;
        ++n;
    }
    if (n > command_line.count) {
        command_line.kinds[n] = TK_END;
        return &cmd_watch_variants[0];
    }
    if (token_is_off(n)) {
        command_line.kinds[n] = TK_KEYWORD;
        return arg_end(n + 1) ? &cmd_watch_variants[2] : nullptr;
    }
    // A lone letter is the item ("watch b" watches accumulator b); a radix
    // letter needs an item after it.
    if (n < command_line.count && std::strlen(cmd_token_lower(n)) == 1 && arg_radix(n)) ++n;
    if (!watch_check_item(n)) return nullptr;
    return arg_end(n + 1) ? &cmd_watch_variants[1] : nullptr;
}
