// Private layout of the simulated core, shared by its state and its
// instruction execution (sim_core.cpp, sim_exec.cpp).  Nothing else includes it.
#pragma once
#include "sim/sim_core.h"
#include <memory>

enum { SIM_PAGE_BITS = 12, SIM_PAGE_WORDS = 1 << SIM_PAGE_BITS, SIM_PAGES = 1 << (24 - SIM_PAGE_BITS) };

struct sim_page {
    uint32_t w[SIM_PAGE_WORDS];
};

struct sim_space {
    std::unique_ptr<sim_page> pages[SIM_PAGES];
};

enum { SIM_DCACHE = 4096 };

// Decode classes of recently executed words, by address.
struct sim_dcache_entry {
    uint32_t word = 0;
    int32_t cls = -1;
    uint64_t fields = 0; // operand fields of the hot move classes, packed at decode
};

struct sim_core {
    int type = 0;
    uint32_t reset_vector = 0;
    uint32_t idcode = 0;
    sim_space mem[3];

    int64_t acc[2] = {0, 0}; // a, b: 56-bit values, sign-extended
    uint32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    uint32_t r[8] = {}, n[8] = {}, m[8] = {};
    uint32_t la = 0, lc = 0, omr = 0, sr = 0, sp = 0, sc = 0, ep = 0, sz = 0, vba = 0, pc = 0;
    uint32_t ssh[SIM_STACK_LEVELS] = {}, ssl[SIM_STACK_LEVELS] = {};
    uint32_t qrix[SIM_Q_COUNT] = {};

    int mode = SIM_MODE_DEBUG;
    int stop_cause = SIM_STOP_RESET;
    int stop_event = 0;

    // REP in progress: the instruction at rep_pc runs rep_left more times.
    int rep_active = 0;
    uint32_t rep_left = 0, rep_pc = 0;
    int rep_pending = 0; // the next instruction is the one to repeat
    uint32_t rep_count = 0;

    int bp_armed = 0;        // "then" combination: first condition met
    int fetch_exempt = 0;    // first instruction after leaving debug mode
    int trace_stop = 0;      // set when the trace count ran out during this instruction
    int data_bp_hit = 0;     // a data breakpoint fired during this instruction
    uint32_t trace_ring[12] = {};
    int trace_head = 0;

    sim_dcache_entry dcache[SIM_DCACHE];

    uint32_t ext_depth = 0; // hardware-stack entries held in memory at ep

    sim_write_record write_log[SIM_WRITE_LOG] = {};
    uint64_t write_log_count = 0;

    uint32_t unimpl_word = 0, unimpl_pc = 0;
    uint64_t executed = 0;
};

// Shared between the state and the executor.
static inline int64_t sim_sext56(int64_t v) {
    return (int64_t)((uint64_t)v << 8) >> 8;
}
static inline int32_t sim_sext24(uint32_t v) {
    return (int32_t)(v << 8) >> 8;
}

void sim_core_enter_debug(sim_core *c, int cause, uint32_t next_pc);
void sim_core_push(sim_core *c, uint32_t hi, uint32_t lo);
void sim_core_pop(sim_core *c);
// Data access from executing code: checks the hardware breakpoint.
uint32_t sim_core_data_read(sim_core *c, int space, uint32_t addr);
void sim_core_data_write(sim_core *c, int space, uint32_t addr, uint32_t value);
// Reads an accumulator as a 24-bit source with limiting.
uint32_t sim_core_acc_limited(sim_core *c, int which);
// Register by its 6-bit instruction-field code; 0 on success, -1 undefined.
int sim_core_d6_read(sim_core *c, int code, uint32_t *value);
int sim_core_d6_write(sim_core *c, int code, uint32_t value);
// Execute one instruction at pc (sim_exec.cpp).  Returns 0, or -1 when the
// word is not implemented (nothing was changed).
int sim_exec_one(sim_core *c);

static inline uint32_t *sim_core_word_ptr(sim_core *c, int space, uint32_t addr) {
    sim_page *p = c->mem[space].pages[(addr & 0xffffff) >> SIM_PAGE_BITS].get();
    return p ? &p->w[addr & (SIM_PAGE_WORDS - 1)] : nullptr;
}
static inline uint32_t sim_core_fetch(sim_core *c, uint32_t addr) {
    const uint32_t *w = sim_core_word_ptr(c, SIM_SPACE_P, addr);
    return w ? *w : 0;
}
