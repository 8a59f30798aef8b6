// The C call stack of the current device, built by unwinding the target with
// the core's frame operations (cdb/cdb_frame_ops.h); the records, selection
// and frame pointer lookups are in cdb/cdb_frame.h.
#pragma once
#include <cstdint>
#include <string>

#include "cdb/cdb_frame.h"

// Builds the frames of the current device (the old list is freed first) and
// selects the innermost -> 1, or 0 when nothing was built ("unable to read
// hardware sp" keeps the old list).  The walk is bounded: it stops at main,
// at an unknown function, after 256 frames, when a caller's stack pointer
// lies above its callee's or a (pc, stack pointer) pair comes back.
// Why the walk stopped short is reported at once ("C error: ...") and kept
// with the frames (cdb_backtrace_note).
int cdb_build_backtrace();
// The same, leaving that report to the caller, who lists the frames and
// shows the note after them.
int cdb_build_backtrace_listed();
// Rewrites frame's argument text from the target's present values.
// Null-safe.
void cdb_refresh_frame_args(backtrace_frame *frame);
// "name=value, ..." of the arguments of function (its symbol index) with the
// frame pointer fp in the frame whose pc is pc (before the function's body,
// the arguments that came in registers are read there); "" without
// arguments.
std::string cdb_frame_arguments_text(int32_t function, uint32_t fp, uint32_t pc);
// The registers the prologue of the function at pc had saved by pc, with
// their slots for the frame whose stack pointer is sp (list to free with the
// frame), or null.
saved_register *cdb_frame_saved_registers(uint32_t pc, uint32_t sp);
