// Watch entries and the per-device watch list.
#include "engine/run/watch_list.h"
#include "engine/session/engine_install.h"

#include <cstdio>
#include <string>

#include "cdb/cdb_lookup.h"
#include "cdb/cdb_parse.h"
#include "cdb/cdb_symtab.h"
#include "cdb/cdb_value.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "base/fe.h"
#include "instr/errmsg.h"
#include "target/device.h"

const char watch_radix_letters[5] = {'b', 'd', 'f', 'h', 'u'};

namespace {

void free_list(device_state *state) { watch_list_clear(&state->watches); }

// Entries live until removed or until their device is deleted.

// The list operations of engine/format/list_num.h work on a head entry; a
// first-entry pointer gets a head for the time of one call.
struct list_head {
    explicit list_head(watch_entry **list) : list_(list) { head_.next = *list; }
    ~list_head() { *list_ = static_cast<watch_entry *>(head_.next); }
    list_head(const list_head &) = delete;
    list_head &operator=(const list_head &) = delete;
    numlist_entry *get() { return &head_; }
private:
    watch_entry **list_;
    numlist_entry head_{};
};

void free_tree(watch_entry *entry) {
    if (entry->tree) cdb_free_tree(watch_tree(entry));
    entry->tree = nullptr;
}

}  // namespace

watch_entry *watch_entry_new() {
    auto *entry = static_cast<watch_entry *>(fe_alloc(sizeof(watch_entry), 1));
    if (!entry) return nullptr;
    entry->radix = WATCH_RADIX_DEFAULT;
    entry->scope[0] = entry->scope[1] = -1;
    return entry;
}

void watch_entry_free(watch_entry *entry) {
    if (!entry) return;
    free_tree(entry);
    fe_free(entry);
}

int watch_entry_set(watch_entry *entry, const char *text, int kind, int radix) {
    free_tree(entry);
    std::snprintf(entry->text, sizeof entry->text, "%s", text ? text : "");
    entry->kind = kind;
    entry->radix = radix;
    entry->scope[0] = entry->scope[1] = -1;
    if (kind != WATCH_C) return 1;
    cdb_node *tree = cdb_parse_expression(entry->text);
    if (!tree) return 0;
    entry->tree = tree;
    entry->scope[0] = cdb_scope_function;
    entry->scope[1] = cdb_scope_block;
    return 1;
}

void (*watch_lists_elsewhere)(int dev, std::vector<watch_entry *> &out) = nullptr;

void watch_list_scopes(const watch_entry *list, std::vector<uint32_t> &out) {
    out.clear();
    for (const watch_entry *e = list; e; e = watch_next(e)) {
        const int mark = e->scope[0] == WATCH_SCOPE_LOST ? -1 : e->scope[1] >= 0 ? e->scope[1] : e->scope[0];
        out.push_back(mark >= 0 ? cdb_symbol_word(mark, CDB_W_VALUE) : uint32_t(WATCH_SCOPE_GLOBAL));
    }
}

void watch_list_recompile(watch_entry *list, const std::vector<uint32_t> &scopes) {
    // Compiling sets the current error message; what the load reports
    // stays.
    const std::string message = error_message();
    const int quiet = cdb_set_quiet(1);
    size_t k = 0;
    for (watch_entry *e = list; e && k < scopes.size(); e = watch_next(e), ++k) {
        if (e->kind != WATCH_C || e->scope[0] == WATCH_SCOPE_LOST) continue;
        char text[WATCH_TEXT];
        std::snprintf(text, sizeof text, "%s", e->text);
        int compiled;
        {
            cdb_scope_pc_guard scope(scopes[k]);
            compiled = watch_entry_set(e, text, WATCH_C, e->radix);
        }
        if (scopes[k] == WATCH_SCOPE_GLOBAL) {
            // A file's static is named only where that file's code stands:
            // a global entry that names one compiles where the device stands.
            if (!compiled) watch_entry_set(e, text, WATCH_C, e->radix);
            continue;
        }
        // An entry made where it named a function's locals is out of scope
        // for good when that place is gone, and also when the same text
        // finds only globals there now: they are other objects.
        if (!compiled || (e->scope[0] < 0 && e->scope[1] < 0)) {
            free_tree(e);
            e->scope[0] = WATCH_SCOPE_LOST;
            e->scope[1] = -1;
        }
    }
    cdb_set_quiet(quiet);
    set_error_message_raw(message.c_str());
}

int watch_kind_of_token(char token_kind) {
    switch (token_kind) {
    case TK_C_EXPR: return WATCH_C;
    case TK_FLOAT: return WATCH_FLOAT;
    case TK_REGISTER: return WATCH_REGISTER;
    default: return WATCH_EXPRESSION;
    }
}

watch_entry *watch_list_find(watch_entry *list, uint32_t number) {
    for (watch_entry *e = list; e; e = watch_next(e))
        if (e->number == number) return e;
    return nullptr;
}

uint32_t watch_list_lowest_free(const watch_entry *list) {
    numlist_entry head{};
    head.next = const_cast<watch_entry *>(list);
    return numlist_lowest_free(&head);
}

void watch_list_insert(watch_entry **list, watch_entry *entry) {
    list_head head(list);
    numlist_insert(head.get(), entry);
}

void watch_list_remove(watch_entry **list, uint32_t number) {
    list_head head(list);
    numlist_remove(head.get(), number);
}

void watch_list_clear(watch_entry **list) {
    list_head head(list);
    numlist_clear(head.get());
}

int watch_list_count(const watch_entry *list) {
    int n = 0;
    for (const watch_entry *e = list; e; e = watch_next(e)) ++n;
    return n;
}

watch_entry *watch_current_list() { return cur_device_state ? cur_device_state->watches : nullptr; }

// For engine_install (engine/session/engine_install.h).
void watch_list_dev_delete(device_state *st) { free_list(st); }
