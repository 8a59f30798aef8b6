// Calls of target functions from C expressions.  The debugger builds the
// call's frame on the target's software stack, points the target at the
// start-up routine "dummy_call" (patched with the callee and the stack
// adjustments) and lets it run; stop servicing brings it back through the
// source-level step machine, which calls cdb_finish_call and resumes the
// evaluation.
//
// One call is under way at a time (the evaluation stack is one).  Before
// each call the core registers, the hardware-stack depth among them, are
// kept, and every word the set-up writes is kept with its old contents; they
// all go back after the result is read, when the set-up fails, and when the
// call is abandoned, so the program continues as if no call had happened.
#pragma once
#include <cstdint>

struct cdb_node;

// Keeps the evaluate command's display format and the counter registers
// "ictr" and "cyc" where the device has them -> 1, or 0 after "unable to
// read register".
int cdb_save_counters(int format);
// Sets the call up on the current device and starts it -> 1 started, 0
// refused or failed (reported through cdb_error; nothing of the set-up stays
// in the target).
int cdb_target_call(cdb_node *callee, cdb_node *call);
// After the called function returned: gives the kept format back, restores
// the counters that were kept, pops the call node, reads its result from the
// accumulator by the return type, marks it done and pushes it back; then
// restores the registers and the words the set-up wrote -> 1, or 0 after a
// message.
int cdb_finish_call(int *format);

// What a call needs of the engine's stop servicing, which runs it: the
// engine puts its table here at start-up (null: no stop servicing is linked
// in, and the device's run is left as it is).
struct cdb_call_run_ops {
    // Makes the current device's run the run of a call whose first
    // instruction, at pc, is the call to the start-up routine: it steps
    // that call and runs on to pc + 2, with no breakpoint halting it.
    void (*prepare)(uint32_t pc);
    // The call was started while a stop is serviced: the service does not
    // restart the run itself.
    void (*started)();
};
extern const cdb_call_run_ops *cdb_call_run;

// 1 when a function called from an expression runs on dev (set up, not yet
// finished).
int cdb_call_running(int dev);
// The evaluate command hands over the tree of an evaluation that suspended
// at a call; it is freed when the evaluation ends (cdb_call_end).
void cdb_call_keep_tree(cdb_node *tree);
// Ends the suspended evaluation: frees its tree and clears the stack.
void cdb_call_end();
// A call on dev that will not return (the target stopped elsewhere, was
// stopped, or failed): the registers and the set-up words go back and the
// evaluation ends, with why as the message.  Nothing when no call of dev
// runs.
void cdb_call_abandon(int dev, const char *why);
// The messages of an abandoned call.
#define CDB_CALL_STOPPED "the called function was stopped before it returned: the program's registers and stack are as before the call"
#define CDB_CALL_LOST "the called function stopped before it returned: the program's registers and stack are as before the call"
// The same without touching the target (it was reset).
void cdb_call_forget(int dev);

// 1 when a function returning values of type can be called: its result is
// delivered in the accumulator by a known convention.
int cdb_call_result_supported(uint32_t type);
