// cdb_install: what the cdb/ layer puts into the tables and lists of the
// layers below it (target calls and C frames per device; the core's frame operations, the symbol lookups' scope and C function lookup offered to the layers below).  Called once, in layer order, by the program's
// start-up (kmr_install, engine/session/engine_install.h).
#pragma once

// Success and failure in cdb/: mostly 1 success / 0 failure, null for a
// failed pointer.  Two ways of telling the reason, chosen by where the
// failure is (cdb/cdb_value.h):
//   - an error in the expression (a name not found, a type refused):
//     cdb_report_error sets the current error message and the caller that
//     gives up shows it, as in instr/;
//   - an error of the target or of the machinery (memory that cannot be
//     read, a call that cannot be set up): cdb_error shows "C error: ..." at
//     once (fe_report_error), and the function returns 0.
// cdb_quiet silences both (breakpoint conditions, watches out of scope).
// The evaluator answers CDB_EVAL_FAILED (0), CDB_EVAL_DONE (1) or
// CDB_EVAL_SUSPENDED (2, a target call runs).

struct device_state;

void cdb_install();

// What the modules of this layer offer to it.
void cdb_call_reset();
void cdb_ops_reset();
void cdb_call_dev_delete(device_state *st);
void cdb_frame_dev_reset(device_state *st);
void cdb_frame_dev_delete(device_state *st);
void cdb_frame_symbols_loaded(int dev);
void cdb_frame_offer();
void cdb_lookup_offer();
