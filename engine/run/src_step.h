// Source-level stepping: stepping by source lines, stepping over subroutine
// calls, running to an address and running until the current subroutine
// returns.  Every one of these is a sequence of two link operations (a
// one-instruction step, and a go with the temporary breakpoint) chosen at
// each stop by the run kind of the device; stop servicing calls
// src_step_service for the stops of these kinds.
#pragma once
#include <cstdint>

#include "engine/run/run_kind.h"

// Step granularity (device_state::step_granularity).
enum { STEP_BY_VIEW = 0, STEP_BY_INSTRUCTIONS = 1, STEP_BY_LINES = 2 };

// 1 when the instruction at address (program space) is a subroutine call, 0
// when not, -1 after "Error reading memory".  *length gets its word count.
int insn_is_call(uint32_t address, int *length);
// A line step or trace (plain: RUN_STEP or RUN_TRACE) from the pc -> its
// run kind: plain itself without line information, RUN_STEP_LI or
// RUN_TRACE_LI inside a line, RUN_STEP_LI_CALL or RUN_TRACE_LI_CALL at a
// call; RUN_KIND_NONE when the instruction cannot be read (reported).
run_kind src_step_line_setup(run_kind plain);
// Prepares one next from the pc (run kind, run-to address, step line) -> 1,
// or 0 when the instruction cannot be read (reported).
int src_step_next_setup();
// The finish run kind for the instruction at pc (RUN_FINISH,
// RUN_FINISH_CALL or RUN_FINISH_RETURN; RUN_CALL, RUN_CALL_CALL or
// RUN_CALL_RETURNED while a target function call runs); a call sets
// run_to_address.  RUN_KIND_NONE when the instruction cannot be read
// (reported).
run_kind insn_class_for_finish(uint32_t pc);
// At a stop of a source-level run kind: decides whether to show the stop
// and whether the run ends -> 1, or 0 on a failure (reported).
int src_step_service(int dev, int *show, int *stop);
