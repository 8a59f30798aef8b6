// The watch list's part of a device-state file (see state_watch.h).
#include "engine/state/state_watch.h"

#include <cstdio>
#include <cstring>

#include "cdb/cdb_value.h"
#include "base/fe.h"
#include "engine/state/state_stage.h"
#include "engine/state/state_tree.h"
#include "engine/run/watch_list.h"
#include "objfile/coff_tables.h"
#include "target/device.h"

// Writes the entry count, then per entry its number, its text after "^" cut at the first line
// break, and its kind, radix and display words; only C watches go on to a tree. A written tree
// starts with largest index + 1, which is at least 1, so the lone "0" written for a missing or
// too-deep tree cannot be read as the start of one.
void state_watch_write(std::string &out, const device_state *st) {
    const watch_entry *list = st->watches;
    char text[160];
    std::snprintf(text, sizeof text, "%d\n", watch_list_count(list));
    out += text;
    for (const watch_entry *e = list; e; e = watch_next(e)) {
        std::snprintf(text, sizeof text, "%u\n", e->number);
        out += text;
        out += '^';
        for (const char *c = e->text; *c && *c != '\n' && *c != '\r'; ++c) out += *c;
        out += '\n';
        std::snprintf(text, sizeof text, "%d %d %u %u\n", e->kind, e->radix, e->display[0], e->display[1]);
        out += text;
        if (e->kind != WATCH_C) continue;
        const cdb_node *tree = watch_tree(e);
        if (tree && state_tree_write(out, tree)) {
            // Scope goes out second element first, so a reader must take the two numbers in that
            // order.
            std::snprintf(text, sizeof text, "%d %d\n", e->scope[1], e->scope[0]);
            out += text;
            continue;
        }
        if (tree) {
            // Too deep for a 64-bit heap index: kept as its text only.
            std::snprintf(text, sizeof text, "Watch #%u: expression too deep to keep its compiled form", e->number);
            fe_report_error(text);
        }
        out += "0\n";
    }
}

namespace {
// Symbol indexes in a tree must name symbols of the loaded file.
bool tags_fit(const stage_tree &tree) {
    // Tags -1 and 0 always pass; a positive tag must be below the symbol count, so with 100
    // symbols 99 fits and 100 does not, and with no tables loaded every positive tag fails.
    coff_debug *coff = coff_tables_of(current_device);
    size_t symbols = coff ? coff->symbols.size() : 0;
    for (const auto &n : tree.nodes) {
        int32_t tag = n.second.value.tag;
        if (tag < -1 || (tag > 0 && (size_t)tag >= symbols)) return false;
    }
    return true;
}
}  // namespace

int state_watch_apply(const std::vector<stage_watch> &watches) {
    device_state *st = cur_device_state;
    if (!st) return 0;
    // Cleared first, so the staged entries replace the list rather than add to it.
    watch_list_clear(&st->watches);
    for (const stage_watch &w : watches) {
        watch_entry *e = watch_entry_new();
        if (!e) return 0;
        e->number = w.number;
        std::snprintf(e->text, sizeof e->text, "%s", w.text.c_str());
        e->kind = w.kind;
        e->radix = w.radix;
        e->display[0] = w.display[0];
        e->display[1] = w.display[1];
        e->scope[0] = w.scope[0];
        e->scope[1] = w.scope[1];
        if (w.has_tree) {
            // A tree naming unknown symbols is reported and dropped, but the entry is still
            // inserted with its text, kind and scope.
            if (!tags_fit(w.tree)) {
                char text[160];
                std::snprintf(text, sizeof text, "Watch #%u: expression does not match the loaded symbols", w.number);
                fe_report_error(text);
            } else {
                e->tree = state_tree_build(w.tree);
                if (!e->tree) {
                    watch_entry_free(e);
                    return 0;
                }
            }
        }
        watch_list_insert(&st->watches, e);
    }
    return 1;
}
