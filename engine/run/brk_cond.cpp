// The C condition of a breakpoint, tested at a stop.
#include <cstdio>

#include "base/fe.h"
#include "cdb/cdb_eval.h"
#include "cdb/cdb_lookup.h"
#include "cdb/cdb_ops.h"
#include "cdb/cdb_value.h"
#include "engine/cmdline/arg_cexpr.h"
#include "engine/run/brk_list.h"
#include "engine/run/run_prep.h"
#include "instr/errmsg.h"
#include "target/device.h"

namespace {

// Conditions of a basic arithmetic or pointer type are tested for zero;
// anything else (a structure, an array) counts as true.
bool testable(uint32_t type) { return cdb_type_is_arithmetic(type) || cdb_type_is_pointer(type); }

// Where the stop happened: a software breakpoint's own address (the pc
// stands after its debug instruction), else the pc.
int stop_address(const breakpoint *bp, uint32_t *pc) {
    if (break_is_software(bp)) {
        *pc = bp->address;
        return 1;
    }
    return run_reg_read(current_device, "pc", pc);
}

}  // namespace

int break_check_c(breakpoint *bp) {
    if (!bp->c_condition) return 1;
    uint32_t pc = 0;
    if (!stop_address(bp, &pc)) return 1;
    // Any instruction of a line counts, not only the line's first: the
    // frame of a pc inside a prologue, after a call or in the middle of a
    // statement is found by scanning the function, so the condition reads
    // the same objects there.  It is false only where the names it was
    // compiled with do not exist (outside that function or block).  A
    // condition compiled outside any function names globals only, and holds
    // wherever it is true.
    cdb_scope_pc_guard scope(pc);
    if (!cdb_scope_active(bp->c_scope[0], bp->c_scope[1])) return 0;
    int quiet = cdb_set_quiet(1);
    int result = cdb_eval_start(bp->c_condition);
    int holds = 1;
    if (result == CDB_EVAL_DONE) {
        cdb_node *root = cdb_stack_pop();
        if (root && testable(root->value->type)) holds = !cdb_value_is_zero(root->value);
    }
    cdb_set_quiet(quiet);
    return holds;
}

void break_recompile_c_conditions() {
    if (!cur_device_state) return;
    for (breakpoint *bp = cur_device_state->breakpoints; bp; bp = bp->next) {
        if (bp->condition[0] != '{') continue;
        if (bp->c_condition) cdb_free_tree(bp->c_condition);
        bp->c_scope[0] = bp->c_scope[1] = -1;
        const bool program = break_is_software(bp) || (break_is_hardware(bp) && (bp->kind & 0x100000u));
        bp->c_condition = break_compile_c(bp->condition, program ? 1 : 0, bp->address);
        if (bp->c_condition) {
            bp->c_scope[0] = cdb_scope_function;
            bp->c_scope[1] = cdb_scope_block;
            continue;
        }
        char text[600];
        std::snprintf(text, sizeof text, "Break #%d: condition %s no longer compiles (%s); it halts at every pass",
                      bp->number, bp->condition, error_message());
        fe_report_error(text);
    }
}
