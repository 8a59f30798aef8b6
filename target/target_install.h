// target_install: what the target/ layer puts into the tables and lists of the
// layers below it (devices, register and memory access, allocator and paths; the device-type index built).  Called once, in layer order, by the program's
// start-up (kmr_install, engine/session/engine_install.h).
#pragma once

// Success and failure in target/: mostly 1 success / 0 failure (dev_create,
// dev_select (non-zero), dev_read_registers, reg_read / reg_write,
// mem_read / mem_write and the mem_op_* slots, path_build), with the reason
// in the current error message (instr/errmsg.h).  Mixed with it:
//   - the bulk register refreshes after a stop answer 0, or -1 when a
//     transfer failed (reg_refresh_core, reg_refresh_qrix,
//     reg_debug_entry_pc), and reg_refresh_stop a REG_REFRESH_* code;
//   - dev_place_new answers 1, 0 (chain full, message set) or -1 (chain
//     length unknown);
//   - lookups answer an index or -1 (dev_find_type, mem_find_region,
//     dev_region_first), comparisons 0 for equal;
//   - dsp_alloc answers null after printing "Insufficient memory" through
//     dsp_session_print.
// Most failures are only returned; a few are also shown at once through
// dev_report_error (installed by the engine as fe_report_error): a failed
// memory read of the memory formatter, a device that could not be
// connected when it was selected.

struct device_state;

void target_install();

// What the modules of this layer offer to it.
void dev_engine_reset();
void dsp_alloc_reset();
void link_dev_offer();
void mem_format_reset();
void mem_history_dev_reset(device_state *st);
void mem_history_dev_delete(device_state *st);
void mem_written_dev_reset(device_state *st);
void mem_written_dev_delete(device_state *st);
void path_search_reset();
void reg_access_reset();
