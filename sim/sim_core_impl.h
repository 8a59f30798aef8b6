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

// Decoded program words.  Each word is decoded once, when it is first
// executed at an address, into its class, the operands its handler needs and
// the handler; the entry stays until program memory at that address is
// written (sim_plain_write drops it), so every later execution skips the
// decode.  Entries are direct-mapped by address; an entry holds the address
// it decodes, SIM_OP_EMPTY when it holds none.
enum { SIM_OPS = 4096 };
enum : uint32_t { SIM_OP_EMPTY = 0xffffffffu };

struct sim_op;
// Executes the decoded word at `at`: 0, or -1 when the word is refused
// (nothing changed).
typedef int (*sim_op_fn)(sim_core *c, const sim_op &op, uint32_t at);

struct sim_op {
    uint32_t addr = SIM_OP_EMPTY;
    uint32_t word = 0;
    sim_op_fn fn = nullptr;
    int32_t cls = -1;
    uint32_t a = 0, b = 0; // operands of the hot classes, taken out at decode
    uint64_t fields = 0;   // the packed fields of the two-move class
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

    sim_op ops[SIM_OPS];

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
// Runs up to budget instructions while nothing needs watching between them:
// no hardware breakpoint set (qbcr 0), no trace, no REP in progress.  Stops
// after an instruction that leaves user mode, refuses a word (as
// sim_core_run does) or starts a REP.  Returns the number executed.
uint64_t sim_exec_run_plain(sim_core *c, uint64_t budget);

// The address generation unit's modifier arithmetic (sim_core_modify_address).
static inline uint32_t sim_agu_modify(uint32_t a, uint32_t s, int dir, uint32_t m) {
    a &= 0xffffff;
    s &= 0xffffff;
    m &= 0xffffff;
    if (m == 0xffffff)
        return (dir > 0 ? a + s : a - s) & 0xffffff;
    m &= 0xffff;
    if (m == 0) {
        auto rev = [](uint32_t v) {
            uint32_t r = 0;
            for (int i = 0; i < 24; i++)
                if (v & (1u << i))
                    r |= 1u << (23 - i);
            return r;
        };
        // the carry (or borrow) runs from the top bit down
        uint32_t ra = rev(a), rs = rev(s);
        return rev((dir > 0 ? ra + rs : ra - rs) & 0xffffff);
    }
    uint32_t g = (dir > 0 ? a + s : a - s) & 0xffffff;
    if ((m & 0xc000) == 0x8000) {
        uint32_t keep = m & 0x7fff;
        return (g & keep) | (a & ~keep & 0xffffff);
    }
    if (m & 0x8000)
        return g; // linear
    int k = 31 - __builtin_clz(m); // m is not 0 here
    uint32_t block = (2u << k) - 1;
    uint32_t low = a & block;
    if (dir > 0) {
        if ((uint64_t)low + s > m)
            g = (g - (m + 1)) & 0xffffff;
    } else if (low < s) {
        g = (g + (m + 1)) & 0xffffff;
    }
    return g;
}

static inline uint32_t *sim_core_word_ptr(sim_core *c, int space, uint32_t addr) {
    sim_page *p = c->mem[space].pages[(addr & 0xffffff) >> SIM_PAGE_BITS].get();
    return p ? &p->w[addr & (SIM_PAGE_WORDS - 1)] : nullptr;
}
static inline uint32_t sim_core_fetch(sim_core *c, uint32_t addr) {
    const uint32_t *w = sim_core_word_ptr(c, SIM_SPACE_P, addr);
    return w ? *w : 0;
}

// X and Y data access from executing code without the calls: plain memory
// when no hardware breakpoint watches and the address is no ROM row or
// read-only peripheral register; everything else takes the full path.
static inline int sim_data_plain(const sim_core *c, uint32_t addr) {
    return !c->qrix[SIM_Q_QBCR] && addr < 0xff0000;
}
static inline uint32_t sim_data_read_xy(sim_core *c, int space, uint32_t addr) {
    addr &= 0xffffff;
    if (!sim_data_plain(c, addr))
        return sim_core_data_read(c, space, addr);
    const uint32_t *w = sim_core_word_ptr(c, space, addr);
    return w ? *w : 0;
}
static inline void sim_data_write_xy(sim_core *c, int space, uint32_t addr, uint32_t value) {
    addr &= 0xffffff;
    uint32_t *w = sim_data_plain(c, addr) ? sim_core_word_ptr(c, space, addr) : nullptr;
    if (w)
        *w = value & 0xffffff;
    else
        sim_core_data_write(c, space, addr, value);
}
