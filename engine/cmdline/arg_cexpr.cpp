// C expression arguments and the compilation of breakpoint conditions.
#include "engine/cmdline/arg_cexpr.h"

#include <optional>

#include "cdb/cdb_lookup.h"
#include "cdb/cdb_parse.h"
#include "cdb/cdb_scan.h"
#include "cdb/cdb_value.h"
#include "engine/cmdline/arg_classify.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "target/device.h"
#include "target/devtype.h"

namespace {

// Only sets the error pointer; any message is left as the C expression code set it.
int refuse_at(int n, int offset) {
    command_line.error_offset = offset;
    return arg_refuse(n);
}

// Compiles text; on failure the error offset points where the scanner
// stopped.  A tree with a call is refused when call_message is given.
int check_text(int n, const char *text, int text_offset, const char *call_message) {
    cdb_node *tree = cdb_parse_expression(text);
    // On a parse failure the pointer is the text's offset plus the scanner's position where it
    // stopped.
    if (!tree) return refuse_at(n, text_offset + cdb_scan_position());
    // Calls are looked for only when a message is given; the tree is freed before either result is
    // reported.
    bool has_call = call_message && cdb_tree_has_call(tree);
    cdb_free_tree(tree);
    if (has_call) {
        cdb_report_error(call_message);
        return refuse_at(n, text_offset + cdb_scan_position());
    }
    return 1;
}

}  // namespace

int arg_c_expr(int n, const char *call_message) {
    if (!arg_token_present(n)) return arg_present(n);
    // The token's offset in the line is the base for the error pointer.
    if (!check_text(n, cmd_token_text(n), command_line.offsets[n], call_message)) return 0;
    command_line.kinds[n] = TK_C_EXPR;
    return 1;
}

// These three differ only in the message given when the expression contains a call.
int arg_break_c_expr(int n) { return arg_c_expr(n, "breakpoint expressions cannot contain function calls"); }
int arg_type_c_expr(int n) { return arg_c_expr(n, "type expressions cannot contain function calls"); }
int arg_watch_c_expr(int n) { return arg_c_expr(n, "watch expressions cannot contain function calls"); }

int break_scope_address(int n, uint32_t *address) {
    // Only tokens 2 up to n-1 that exist are scanned; the first address, range or count found
    // decides the result.
    for (int k = 2; k < n && k <= command_line.count; ++k) {
        char kind = command_line.kinds[k];
        if (kind != TK_ADDRESS && kind != TK_RANGE && kind != TK_ADDR_COUNT) continue;
        const token_value &t = command_line.values[k];
        if (!cur_device_type || t.group_index >= cur_device_type->region_count) return 0;
        // A first address in a region without the program flag gives 0 at once, and later tokens
        // are not looked at.
        if (!(cur_device_type->regions[t.group_index].flags & RF_PROGRAM)) return 0;
        *address = kind == TK_ADDRESS ? uint32_t(t.address) : t.lo;
        return 1;
    }
    return 0;
}

cdb_node *break_compile_c(const char *text, int has_address, uint32_t address) {
    // The scope guard lives only for the parse below, so the program address is in effect only
    // while the condition is compiled.
    std::optional<cdb_scope_pc_guard> scope;
    if (has_address) scope.emplace(address);
    return cdb_parse_expression(text);
}

int arg_break_c_condition(int n, const char *text, int text_offset) {
    uint32_t address = 0;
    int has_address = break_scope_address(n, &address);
    cdb_node *tree = break_compile_c(text, has_address, address);
    if (!tree) return refuse_at(n, text_offset + cdb_scan_position());
    // Calls are always refused in a breakpoint condition, whether or not an address scope was
    // found.
    bool has_call = cdb_tree_has_call(tree);
    cdb_free_tree(tree);
    if (has_call) {
        cdb_report_error("breakpoint expressions cannot contain function calls");
        return refuse_at(n, text_offset + cdb_scan_position());
    }
    command_line.kinds[n] = TK_C_CONDITION;
    return 1;
}
