// Breakpoints: the per-device list, the break command, and the tests and
// actions that stop servicing applies to a breakpoint that was hit.
//
// The list hangs off device_state.breakpoints in ascending number order.
// Kinds: software (a debug instruction planted in program memory, possibly
// conditional on a condition code), end-of-file (an input stream ran dry)
// and hardware (the debug port's address comparators).  Planting and
// removal live in engine/run/run_prep.h.
#pragma once
#include <cstdint>

#include "instr/val_value.h"

enum : uint32_t {
    BREAK_SOFTWARE = 0x40000000u,
    BREAK_SOFTWARE_P = 0x40100000u,   // + condition index 0..16
    BREAK_EOF = 0x40000011u,
    BREAK_HARDWARE = 0x80000000u,
    BREAK_HW_DMA = 0x80000000u,
    BREAK_HW_PA = 0x80100101u,
    BREAK_HW_XA = 0x80800202u,
    BREAK_HW_YA = 0x80400303u,
    BREAK_HW_BASE_MASK = 0xfff003ffu, // the base without access/compare bits
};

enum { BREAK_ACT_H, BREAK_ACT_I1, BREAK_ACT_I2, BREAK_ACT_I3, BREAK_ACT_I4, BREAK_ACT_N,
       BREAK_ACT_S, BREAK_ACT_X };
enum { BREAK_CMP_NE, BREAK_CMP_EQ, BREAK_CMP_LT, BREAK_CMP_GT };
enum { BREAK_AND, BREAK_OR, BREAK_THEN };
enum { BREAK_TEXT = 256, BREAK_NUMBER_MAX = 99 };

struct cdb_node;

struct breakpoint {
    int number;
    uint32_t kind;
    int planted;                 // 1 while this run has its debug instruction in memory
    int action;
    char condition[BREAK_TEXT];
    char command[BREAK_TEXT];
    int enabled;
    expr_value condition_value;
    breakpoint *next;
    cdb_node *c_condition;
    int c_scope[2];
    int access, access2;
    int compare, compare2;
    int combine;
    uint32_t address, end_address;
    int count, remaining;
    uint32_t opcode;
    uint32_t saved_word;
    uint32_t reserved;
    int eof_stream;
};

// Kind tests.
inline bool break_is_hardware(const breakpoint *bp) { return (bp->kind & BREAK_HARDWARE) != 0; }
inline bool break_is_eof(const breakpoint *bp) { return bp->kind == BREAK_EOF; }
inline bool break_is_software(const breakpoint *bp) {
    return !break_is_hardware(bp) && !break_is_eof(bp) && (bp->kind & BREAK_SOFTWARE);
}

// The debug instruction of condition index 0..16 (al, cc, ... nn).
uint32_t break_opcode_for(int condition_index);
extern const char *const break_condition_names[17];

// The current device's breakpoint with this number, or null.
breakpoint *break_find(int number);
// Empties the current device's list.
void break_free_all();

// 1 when the assembler-level condition holds (or there is none).
int break_check_expr(breakpoint *bp);
// 1 when the C condition holds (or there is none).
int break_check_c(breakpoint *bp);
// Compiles the C condition of each of the current device's breakpoints
// again, at its program address (the symbols were replaced, and a tree
// names symbols by their place in the table it was compiled with).  One
// that no longer compiles is reported and halts at every pass.
void break_recompile_c_conditions();
// Counts an occurrence and performs the action.  Returns 0, or -1 when the
// action's command deleted the device or the breakpoint (bp must not be used
// afterwards then).
int break_act(breakpoint *bp, int *halt, int *show, int *note);

// Classifies token n as "#" + a decimal breakpoint number 1..99 (kind '#',
// lo = hi = the number); refuses with the matcher's message otherwise.
int break_number_arg(int n);

// One line of the listing (without markup).
void break_format(const breakpoint *bp, char *out, int size);

// Nesting depth of x actions being run (the run commands refuse inside one).
extern int break_action_depth;
// 1 (and the error reported) when a command that starts or stops a run is
// given inside a breakpoint's x action.
int break_refuse_in_action();
