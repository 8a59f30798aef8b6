// Source-level stepping: stepping by source lines, stepping over subroutine
// calls, running to an address and running until the current subroutine
// returns.  Every one of these is a sequence of two link operations (a
// one-instruction step, and a go with the temporary breakpoint) chosen at
// each stop by the run kind of the device; stop servicing calls
// src_step_service for the stops of these kinds.
#pragma once
#include <cstdint>

// Source-level run kinds (device_state::run_kind).
enum {
    RUN_NEXT_IN = 5,          // next by instructions, plain instruction: one step
    RUN_NEXT_IN_CALL = 6,     // next by instructions at a call: go to run_to_address
    RUN_NEXT_LI = 7,          // next by lines, inside the line: one step
    RUN_NEXT_LI_CALL = 8,     // next by lines at a call: go to the return address
    RUN_UNTIL = 9,            // until: go to the until address
    RUN_FINISH = 10,          // finish: plain instruction (step)
    RUN_FINISH_CALL = 11,     // finish at a call: go to the return address
    RUN_FINISH_RETURN = 12,   // finish at the return instruction: step
    RUN_STEP_LI = 13,         // step by lines, inside the line
    RUN_TRACE_LI = 14,        // trace by lines, inside the line
    RUN_CALL = 15,            // a target function call runs: plain instruction
    RUN_CALL_CALL = 16,       // ... at a call (going to run_to_address)
    RUN_CALL_RETURNED = 17,   // ... the call has returned
    RUN_STEP_LI_CALL = 18,    // step by lines at a call: one step into it
    RUN_TRACE_LI_CALL = 19,
    RUN_STEP_LI_BODY = 20,    // step by lines: going to the callee's body
    RUN_TRACE_LI_BODY = 21,
};

// Step granularity (device_state::step_granularity).
enum { STEP_BY_VIEW = 0, STEP_BY_INSTRUCTIONS = 1, STEP_BY_LINES = 2 };

// 1 when the instruction at address (program space) is a subroutine call, 0
// when not, -1 after "Error reading memory".  *length gets its word count.
int insn_is_call(uint32_t address, int *length);
// A line step or trace (mode 3 step, 1 trace) from the pc -> its run kind:
// mode itself without line information, 13/14 inside a line, 18/19 at a
// call; -1 when the instruction cannot be read (reported).
int src_step_line_setup(int mode);
// Prepares one next from the pc (run kind, run-to address, step line) -> 1,
// or 0 when the instruction cannot be read (reported).
int src_step_next_setup();
// The finish run kind for the instruction at pc (10-12, or 15-17 while a
// target function call runs); a call sets run_to_address.  -1 when the
// instruction cannot be read (reported).
int insn_class_for_finish(uint32_t pc);
// At a stop of a source-level run kind: decides whether to show the stop
// and whether the run ends -> 1, or 0 on a failure (reported).
int src_step_service(int dev, int *show, int *stop);
