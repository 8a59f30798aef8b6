// What a running device is doing: the kind of its run, kept in
// device_state::run_kind (an int there, since target/ sits below the
// engine).  The run commands set it; stop servicing (run_service.h) picks
// the service of a stop by it, and the source-level step machine
// (src_step.h) moves a device from one kind to the next at each stop.
//
// The numbers are written into device-state files ("[settings]"): a kind
// keeps its number, and a new kind takes a number not used before (2 and 4
// never were).
#pragma once

enum run_kind : int {
    // Instruction-level runs (run_service.cpp services their stops).
    RUN_GO = 0,               // go: breakpoints planted, runs until one halts it
    RUN_TRACE = 1,            // trace: one instruction per stop, each shown, counted
    RUN_STEP = 3,             // step: the link steps repeat_count instructions at once

    // Source-level runs (src_step.cpp services their stops).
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
    RUN_TRACE_LI_CALL = 19,   // trace by lines at a call: one step into it
    RUN_STEP_LI_BODY = 20,    // step by lines: going to the callee's body
    RUN_TRACE_LI_BODY = 21,   // trace by lines: going to the callee's body

    // Not a kind: what the setup functions of src_step.h answer when the
    // instruction at the pc cannot be read (the reason is reported).
    RUN_KIND_NONE = -1,
};

// The kinds whose next start is a go to device_state::run_to_address (with
// the temporary breakpoint there) rather than a one-instruction step.
// RUN_UNTIL is one of them: after a stop that another service claimed (a
// host request, a stream) the until goes on at full speed, not one
// instruction at a time.
inline bool run_kind_goes_to_address(int kind) {
    switch (kind) {
    case RUN_NEXT_IN_CALL:
    case RUN_NEXT_LI_CALL:
    case RUN_UNTIL:
    case RUN_FINISH_CALL:
    case RUN_CALL_CALL:
    case RUN_STEP_LI_BODY:
    case RUN_TRACE_LI_BODY:
        return true;
    default:
        return false;
    }
}

// The kinds of a trace by source lines: each line's stop prints the trace
// count, as an instruction trace's stops do.
inline bool run_kind_traces_lines(int kind) {
    return kind == RUN_TRACE_LI || kind == RUN_TRACE_LI_CALL || kind == RUN_TRACE_LI_BODY;
}
