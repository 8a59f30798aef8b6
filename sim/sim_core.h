// One simulated 78400-family DSP core with its Qrix debug port.
//
// The core is the state both adapter doors share: three sparse 24-bit memory
// spaces, the core registers, the 15-level hardware stack and the 33 debug-port
// registers.  It runs only when asked (sim_core_run with a budget), so a door
// decides how much virtual time passes per transaction and tests stay
// deterministic.
//
//   sim_core *c = sim_core_new(SIM_TYPE_78401, 0);   // reset into debug mode
//   sim_core_mem_write(c, SIM_SPACE_P, 0, 0x000200); // debug
//   sim_core_resume(c, SIM_GO_PLAIN, 0);            // leave debug mode
//   sim_core_run(c, 1000);                           // now back in debug, qscr 0x4
//
// Stop rules the debugger depends on:
// - every debug entry recomputes the qscr status bits (0x4 debug instruction,
//   0x8 hardware breakpoint, 0x10 trace count ran out; none for a forced stop
//   or a reset) and publishes qpabex = N, qpabdr = N + 1, qpabfr = N,
//   qpilr = 0x0AF080 (jmp long), qpdbr = N, with N the next pc; the status
//   bits are read-only to the debugger;
// - while qscr bit 0 is set every executed instruction (each REP repetition
//   and the REP itself included) checks qtc: 0 -> stop after it with 0x10,
//   else qtc - 1;
// - the hardware breakpoint comparators are literal (!=, ==, <, >) and
//   combine by and/or/then; on a match the breakpoint fires when qmbc is 0,
//   else qmbc is decremented.
#pragma once
#include <cstdint>
#include <string>

#include "proto/vexlink_proto.h"

enum { SIM_SPACE_P = 0, SIM_SPACE_X = 1, SIM_SPACE_Y = 2 };

// Working modes as the adapter reports them.
enum { SIM_MODE_USER = 0, SIM_MODE_STOPWAIT = 1, SIM_MODE_EXTERNAL = 2, SIM_MODE_DEBUG = 3 };

// Device types of the family; the index is what the board configuration uses.
enum {
    SIM_TYPE_78401, SIM_TYPE_78402, SIM_TYPE_78403, SIM_TYPE_78404, SIM_TYPE_78405, SIM_TYPE_78407,
    SIM_TYPE_78401B, SIM_TYPE_78462, SIM_TYPE_78409, SIM_TYPE_78464, SIM_TYPE_78411, SIM_TYPE_COUNT
};
// "78401" -> SIM_TYPE_78401, -1 for an unknown name.
int sim_type_by_name(const char *name);
const char *sim_type_name(int type);

// qscr bits.
enum {
    SIM_QSCR_TRACE = 0x1, SIM_QSCR_DEBUG_INSN = 0x4, SIM_QSCR_HWBP = 0x8, SIM_QSCR_TRACE_END = 0x10,
    SIM_QSCR_STATUS = 0x1c
};

// Qrix register positions.
enum {
    SIM_Q_QSCR = 0, SIM_Q_QMBC = 1, SIM_Q_QBCR = 2, SIM_Q_QMLR0 = 3, SIM_Q_QMLR1 = 4, SIM_Q_QGDBR = 5,
    SIM_Q_QTC = 6, SIM_Q_QTAGB0 = 7, SIM_Q_QTAGBSR = 15, SIM_Q_QPDBR = 16, SIM_Q_QPILR = 17,
    SIM_Q_QPABFR = 18, SIM_Q_QPABDR = 19, SIM_Q_QPABEX = 20, SIM_Q_QPABF0 = 21, SIM_Q_COUNT = 33
};

// Core registers by adapter register number (commands 24/25).
enum {
    SIM_R_A = VLR_A, SIM_R_A0 = VLR_A0, SIM_R_A1 = VLR_A1, SIM_R_A2 = VLR_A2, SIM_R_B = VLR_B,
    SIM_R_B0 = VLR_B0, SIM_R_B1 = VLR_B1, SIM_R_B2 = VLR_B2, SIM_R_BCR = VLR_BCR, SIM_R_NONE9 = VLR_NONE9,
    SIM_R_LA = VLR_LA, SIM_R_LC = VLR_LC, SIM_R_M0 = VLR_M0, SIM_R_N0 = VLR_N0, SIM_R_OMR = VLR_OMR,
    SIM_R_PC = VLR_PC, SIM_R_R0 = VLR_R0, SIM_R_SP = VLR_SP, SIM_R_SR = VLR_SR, SIM_R_SSH = VLR_SSH,
    SIM_R_SSL = VLR_SSL, SIM_R_X = VLR_X, SIM_R_X0 = VLR_X0, SIM_R_X1 = VLR_X1, SIM_R_Y = VLR_Y,
    SIM_R_Y0 = VLR_Y0, SIM_R_Y1 = VLR_Y1, SIM_R_EP = VLR_EP, SIM_R_SZ = VLR_SZ, SIM_R_SC = VLR_SC,
    SIM_R_VBA = VLR_VBA, SIM_R_COUNT = VLR_COUNT
};

// sr condition-code bits and the loop flag.
enum {
    SIM_SR_C = 0x1, SIM_SR_V = 0x2, SIM_SR_Z = 0x4, SIM_SR_N = 0x8, SIM_SR_U = 0x10, SIM_SR_E = 0x20,
    SIM_SR_L = 0x40, SIM_SR_S = 0x80, SIM_SR_LF = 0x8000
};

// Why the core last entered debug mode (for logs and tests; the debugger sees qscr).
enum {
    SIM_STOP_NONE, SIM_STOP_DEBUG_INSN, SIM_STOP_TRACE, SIM_STOP_HWBP, SIM_STOP_FORCED, SIM_STOP_RESET,
    SIM_STOP_UNIMPLEMENTED
};

// How a go leaves debug mode.
enum {
    SIM_GO_PLAIN,       // resume at the core's own pc
    SIM_GO_JUMP_FREE,   // execute the injected "jmp target" first; it costs no trace count
    SIM_GO_JUMP_COUNTED // the injected jump counts as one traced instruction
};

enum { SIM_STACK_LEVELS = 16, SIM_JMP_LONG = 0x0AF080 };

struct sim_core;

sim_core *sim_core_new(int type, uint32_t reset_vector);
void sim_core_free(sim_core *c);
int sim_core_type(const sim_core *c);

// Reset: every register to its reset value; into_debug 1 stops before the
// first instruction at the reset vector, 0 starts running there.
void sim_core_reset(sim_core *c, int into_debug);
void sim_core_set_reset_vector(sim_core *c, uint32_t vector);

// Memory by space (0 p, 1 x, 2 y); addresses and words masked to 24 bits.
// Writes to ROM rows and read-only peripheral registers succeed and change nothing.
uint32_t sim_core_mem_read(sim_core *c, int space, uint32_t addr);
void sim_core_mem_write(sim_core *c, int space, uint32_t addr, uint32_t value);

// Core registers by adapter number.  destructive 1 gives the hardware view of
// ssh (a read pops, a write pushes); 0 peeks and pokes the top level.
// Returns 0, or -1 for a number outside 0..51.
int sim_core_reg_read(sim_core *c, int regno, int destructive, uint32_t *value);
int sim_core_reg_write(sim_core *c, int regno, int destructive, uint32_t value);

// Qrix registers 0..32; writes to read-only ones are ignored.
uint32_t sim_core_qrix_read(const sim_core *c, int pos);
void sim_core_qrix_write(sim_core *c, int pos, uint32_t value);

uint32_t sim_core_pc(const sim_core *c);
void sim_core_set_pc(sim_core *c, uint32_t pc);
uint32_t sim_core_idcode(const sim_core *c);
void sim_core_set_idcode(sim_core *c, uint32_t idcode);

// Hardware stack levels (tests and the packet door's backtrace support).
uint32_t sim_core_stack_ssh(const sim_core *c, int level);
uint32_t sim_core_stack_ssl(const sim_core *c, int level);

int sim_core_mode(const sim_core *c);
int sim_core_stop_cause(const sim_core *c);
// Leave debug mode (or stop/wait) and run from now on.
void sim_core_resume(sim_core *c, int how, uint32_t target);
// Enter debug mode without a status bit (forced stop); a no-op in debug mode.
void sim_core_force_stop(sim_core *c);
// Start a packet-door step: count instructions (REP repetitions counted), then
// stop with 0x10.  A step that arrives while the previous one still runs
// extends it.
void sim_core_step(sim_core *c, uint32_t count);
// Execute up to budget instructions while running; returns the number executed.
uint64_t sim_core_run(sim_core *c, uint64_t budget);

// The last instruction the core refused to execute (SIM_STOP_UNIMPLEMENTED).
uint32_t sim_core_unimplemented_word(const sim_core *c);
uint32_t sim_core_unimplemented_pc(const sim_core *c);
// Log of the register writes made through the doors (not by executing
// code): core registers by SIM_R_ number (pc writes included) and Qrix
// registers by position (qbcr values included), the value as stored.  The
// newest SIM_WRITE_LOG writes are kept; entry 0 is the oldest of them.
enum { SIM_WRITE_LOG = 256, SIM_LOG_CORE = 0, SIM_LOG_QRIX = 1 };
struct sim_write_record {
    int kind;  // SIM_LOG_CORE or SIM_LOG_QRIX
    int regno; // SIM_R_ number or SIM_Q_ position
    uint32_t value;
};
int sim_core_write_log_count(const sim_core *c);
int sim_core_write_log_entry(const sim_core *c, int i, sim_write_record *out); // 0, or -1 out of range
void sim_core_write_log_clear(sim_core *c);
// Instructions executed since creation.
uint64_t sim_core_executed(const sim_core *c);
// Set by every debug entry; cleared by the caller that reported it.
int sim_core_take_stop_event(sim_core *c);
int sim_core_stop_event_pending(const sim_core *c);

// The modifier arithmetic of the address generation unit (linear, modulo,
// multiple wrap-around, reverse carry): address a stepped by s forwards
// (dir > 0) or backwards with modifier m.
uint32_t sim_core_modify_address(uint32_t a, uint32_t s, int dir, uint32_t m);
