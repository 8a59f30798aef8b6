// Instruction execution of the simulated core.
//
// Every word is sorted into its decode class by the instruction decode table
// and its operand fields are taken through the shared layout table
// (instr/layout.h), so the core, the disassembler and the assembler agree on
// every bit position.  A class this core does not execute stops the device.
//
// Semantics this core defines where the instruction set leaves a choice
// (documented in README "The simulated Vexlink"):
// - condition codes: sr bit 0 C, 1 V, 2 Z, 3 N, 4 U, 5 E, 6 L; code c holds
//   when base(c & 7) ^ (c >> 3), base = cc, ge, ne, pl, nn, ec, lc, gt;
// - accumulators are 56 bits (a2:a1:a0); a whole accumulator moved to a
//   24-bit destination is limited to $7fffff / $800000 (sr L set) when the
//   extension is in use; rnd, mpyr and macr round to nearest, ties to even;
// - a short immediate (#xx) is a right-aligned integer in every destination,
//   like a long one (#>xx);
// - REP repeats the next instruction count times (count 0 acts as 1) and
//   leaves lc alone; DO pushes (la, lc) then (first body address, sr), and a
//   DO with count 0 skips the loop; bit 14 of sr marks DO FOREVER;
// - swi, trapcc and illegal raise an exception through vba (see
//   raise_exception); the field operations, sign-mode multiplies, cache
//   control and vsl are defined beside their code below;
// - a word the decode table calls undefined, or one with an undefined
//   operand code, stops the core like a forced stop (the word and its
//   address are kept for the log).
#include "sim/sim_core_impl.h"
#include "instr/cond_code.h"
#include "instr/dasm_table.h"
#include "instr/layout.h"
#include <array>
#include <utility>

namespace {

const uint64_t M56 = 0xffffffffffffffULL;
const uint32_t SR_FV = 0x4000;

inline int64_t al24(uint32_t v) {
    return (int64_t)sim_sext24(v) * (int64_t)0x1000000;
}

// ---- registers by instruction-field code -------------------------------

// Which codes name a register: the instruction set's own table, read once.
const std::array<bool, 64> reg_codes = [] {
    std::array<bool, 64> named{};
    for (int code = 0; code < 64; code++)
        named[(size_t)code] = dasm_reg6_name(code) != nullptr;
    return named;
}();

int reg_valid(int code) {
    return code >= 0 && code < 64 && reg_codes[(size_t)code];
}

} // namespace

int sim_core_d6_read(sim_core *c, int code, uint32_t *value) {
    uint32_t v;
    switch (code) {
    case 4: v = c->x0; break;
    case 5: v = c->x1; break;
    case 6: v = c->y0; break;
    case 7: v = c->y1; break;
    case 8: v = (uint32_t)c->acc[0] & 0xffffff; break;
    case 9: v = (uint32_t)c->acc[1] & 0xffffff; break;
    case 10: v = (uint32_t)(c->acc[0] >> 48) & 0xffffff; break; // a2, sign-extended
    case 11: v = (uint32_t)(c->acc[1] >> 48) & 0xffffff; break;
    case 12: v = (uint32_t)(c->acc[0] >> 24) & 0xffffff; break;
    case 13: v = (uint32_t)(c->acc[1] >> 24) & 0xffffff; break;
    case 14: v = sim_core_acc_limited(c, 0); break;
    case 15: v = sim_core_acc_limited(c, 1); break;
    case 42: v = c->ep; break;
    case 48: v = c->vba; break;
    case 49: v = c->sc; break;
    case 56: v = c->sz; break;
    case 57: v = c->sr; break;
    case 58: v = c->omr; break;
    case 59: v = c->sp; break;
    case 60:
        v = c->ssh[c->sp & 15];
        sim_core_pop(c);
        break;
    case 61: v = c->ssl[c->sp & 15]; break;
    case 62: v = c->la; break;
    case 63: v = c->lc; break;
    default:
        if (code >= 16 && code < 24)
            v = c->r[code - 16];
        else if (code >= 24 && code < 32)
            v = c->n[code - 24];
        else if (code >= 32 && code < 40)
            v = c->m[code - 32];
        else
            return -1;
        break;
    }
    *value = v & 0xffffff;
    return 0;
}

int sim_core_d6_write(sim_core *c, int code, uint32_t value) {
    uint32_t v = value & 0xffffff;
    uint64_t u;
    switch (code) {
    case 4: c->x0 = v; break;
    case 5: c->x1 = v; break;
    case 6: c->y0 = v; break;
    case 7: c->y1 = v; break;
    case 8: case 9:
        u = (uint64_t)c->acc[code - 8] & ~0xffffffULL;
        c->acc[code - 8] = sim_sext56((int64_t)(u | v));
        break;
    case 10: case 11:
        u = (uint64_t)c->acc[code - 10] & 0xffffffffffffULL;
        c->acc[code - 10] = sim_sext56((int64_t)(u | ((uint64_t)(v & 0xff) << 48)));
        break;
    case 12: case 13:
        u = (uint64_t)c->acc[code - 12] & ~(0xffffffULL << 24);
        c->acc[code - 12] = sim_sext56((int64_t)(u | ((uint64_t)v << 24)));
        break;
    case 14: case 15: c->acc[code - 14] = al24(v); break;
    case 42: c->ep = v; break;
    case 48: c->vba = v & 0xffff00; break;
    case 49: c->sc = v & 0x1f; break;
    case 56: c->sz = v; break;
    case 57: c->sr = v & 0xfbefff; break;
    case 58: c->omr = v & 0x1f0fcf; break;
    case 59: c->sp = v & 0x3f; break;
    case 60: sim_core_push(c, v, c->ssl[(c->sp + 1) & 15]); break;
    case 61: c->ssl[c->sp & 15] = v; break;
    case 62: c->la = v; break;
    case 63: c->lc = v; break;
    default:
        if (code >= 16 && code < 24)
            c->r[code - 16] = v;
        else if (code >= 24 && code < 32)
            c->n[code - 24] = v;
        else if (code >= 32 && code < 40)
            c->m[code - 32] = v;
        else
            return -1;
        break;
    }
    return 0;
}

namespace {

// ---- condition codes ----------------------------------------------------

int cond_holds(const sim_core *c, int cc) { return cond_code_holds(cc, c->sr); }

// ---- data ALU ------------------------------------------------------------

// Small helpers of the hot paths are inlined into each handler.
#define SIM_INLINE inline __attribute__((always_inline))

SIM_INLINE void set_flags(sim_core *c, int64_t r, int v, int carry) {
    uint32_t s = c->sr & ~(uint32_t)(SIM_SR_N | SIM_SR_Z | SIM_SR_U | SIM_SR_E | SIM_SR_V);
    if ((r >> 55) & 1)
        s |= SIM_SR_N;
    if (((uint64_t)r & M56) == 0)
        s |= SIM_SR_Z;
    if (r != ((int64_t)((uint64_t)r << 16) >> 16))
        s |= SIM_SR_E;
    if (!(((r >> 47) ^ (r >> 46)) & 1))
        s |= SIM_SR_U;
    if (v)
        s |= SIM_SR_V | SIM_SR_L;
    if (carry == 0)
        s &= ~(uint32_t)SIM_SR_C;
    else if (carry == 1)
        s |= SIM_SR_C;
    c->sr = s;
}

// Stores an exact result, flagging overflow past 56 bits.
SIM_INLINE void store_arith(sim_core *c, int d, int64_t exact, int carry) {
    int64_t r = sim_sext56(exact);
    c->acc[d] = r;
    set_flags(c, r, r != exact, carry);
}

int add_carry(int64_t a, int64_t b) {
    return (int)(((((uint64_t)a & M56) + ((uint64_t)b & M56)) >> 56) & 1);
}

int sub_borrow(int64_t a, int64_t b) {
    return ((uint64_t)a & M56) < ((uint64_t)b & M56);
}

void set_logic(sim_core *c, int d, uint32_t a1) {
    uint64_t u = (uint64_t)c->acc[d] & ~(0xffffffULL << 24);
    c->acc[d] = sim_sext56((int64_t)(u | ((uint64_t)(a1 & 0xffffff) << 24)));
    uint32_t s = c->sr & ~(uint32_t)(SIM_SR_N | SIM_SR_Z | SIM_SR_V);
    if (a1 & 0x800000)
        s |= SIM_SR_N;
    if ((a1 & 0xffffff) == 0)
        s |= SIM_SR_Z;
    c->sr = s;
}

int64_t round_conv(int64_t v) {
    int64_t r = v + 0x800000;
    if ((v & 0xffffff) == 0x800000)
        r &= ~(int64_t)0x1000000;
    return r & ~(int64_t)0xffffff;
}

int64_t abs56(int64_t v) {
    return v < 0 ? -v : v;
}

// Valid data-ALU operation bytes of the parallel-move classes.
int alu_valid(uint32_t op) {
    op &= 0xff;
    return !(op == 0x04 || op == 0x0c || op == 0x08);
}

// The accumulator (0 a, 1 b) that an ALU byte writes, or -1.
int alu_written_acc(uint32_t op) {
    op &= 0xff;
    if (op == 0x15 || op == 0x1d)
        return 1; // max and maxm write b
    if (!(op & 0x80) && !alu_writes_destination_table[op])
        return -1;
    return (int)((op >> 3) & 1);
}

// The accumulator a register code is part of (a0 a2 a1 a / b0 b2 b1 b), or -1.
int reg_acc(int code) {
    return code >= 8 && code <= 15 ? (code & 1) : -1;
}

// A move that writes the accumulator the operation writes too is no instruction.
int move_conflicts(uint32_t op, int dest_code) {
    int acc = alu_written_acc(op);
    return acc >= 0 && reg_acc(dest_code) == acc;
}

// x0 x1 y0 y1 by register code 4..7, picked without branches.
constexpr uint32_t sim_core::*xy_regs[4] = {&sim_core::x0, &sim_core::x1, &sim_core::y0, &sim_core::y1};
SIM_INLINE uint32_t xy_reg(const sim_core *c, int code) {
    return c->*xy_regs[(code - 4) & 3];
}

// The multiplications (ALU bytes with bit 7 set): mpy, mac, mpyr, macr.
SIM_INLINE void alu_multiply(sim_core *c, uint32_t op) {
    static const int first[8] = {4, 6, 5, 7, 4, 6, 5, 7};  // x0 y0 x1 y1 x0 y0 x1 y1
    static const int second[8] = {4, 6, 4, 6, 7, 4, 6, 5}; // x0 y0 x0 y0 y1 x0 y0 x1
    int d = (op >> 3) & 1;
    int q = (op >> 4) & 7;
    uint32_t s1 = xy_reg(c, first[q]), s2 = xy_reg(c, second[q]);
    int64_t p = (int64_t)sim_sext24(s1) * (int64_t)sim_sext24(s2) * 2;
    if (op & 4)
        p = -p;
    int64_t exact = (op & 2) ? c->acc[d] + p : p;
    if (op & 1)
        exact = round_conv(exact);
    store_arith(c, d, exact, -1);
}

typedef void (*alu_fn)(sim_core *c);
extern const std::array<alu_fn, 128> alu_other_table;

SIM_INLINE void alu_exec(sim_core *c, uint32_t op) {
    op &= 0xff;
    if (op & 0x80)
        alu_multiply(c, op);
    else if (op)
        alu_other_table[op](c);
}

// The ALU bytes without bit 7 (0 moves only).  Each byte gets its own copy
// (alu_other_table), decided at compile time.
SIM_INLINE void alu_other(sim_core *c, uint32_t op) {
    int d = (op >> 3) & 1;
    int64_t D = c->acc[d];
    int row = (op >> 4) & 7, col = op & 7;
    int64_t other = c->acc[d ^ 1];
    uint32_t a1 = (uint32_t)(D >> 24) & 0xffffff;
    int C = c->sr & SIM_SR_C;
    if (row >= 4) {
        static const int src_code[4] = {4, 6, 5, 7}; // x0 y0 x1 y1
        uint32_t sv = xy_reg(c, src_code[row - 4]);
        int64_t S = al24(sv);
        switch (col) {
        case 0: store_arith(c, d, D + S, add_carry(D, S)); break;
        case 1: c->acc[d] = S; break;
        case 2: set_logic(c, d, a1 | sv); break;
        case 3: set_logic(c, d, a1 ^ sv); break;
        case 4: store_arith(c, d, D - S, sub_borrow(D, S)); break;
        case 5: set_flags(c, sim_sext56(D - S), sim_sext56(D - S) != D - S, sub_borrow(D, S)); break;
        case 6: set_logic(c, d, a1 & sv); break;
        default: {
            int64_t x = abs56(D) - abs56(S);
            set_flags(c, sim_sext56(x), sim_sext56(x) != x, sub_borrow(abs56(D), abs56(S)));
            break;
        }
        }
        return;
    }
    if (row == 2 || row == 3) {
        int64_t S = row == 2 ? (int64_t)(((uint64_t)(int64_t)sim_sext24(c->x1) << 24) | c->x0)
                             : (int64_t)(((uint64_t)(int64_t)sim_sext24(c->y1) << 24) | c->y0);
        switch (col) {
        case 0: store_arith(c, d, D + S, add_carry(D, S)); break;
        case 1: store_arith(c, d, D + S + C, add_carry(D, S + C)); break;
        case 4: store_arith(c, d, D - S, sub_borrow(D, S)); break;
        case 5: store_arith(c, d, D - S - C, sub_borrow(D, S + C)); break;
        case 2:
            if (row == 2) { // asr
                int carry = (int)(D & 1);
                store_arith(c, d, D >> 1, carry);
            } else { // asl
                int carry = (int)((D >> 55) & 1);
                int64_t r = sim_sext56(D * 2);
                c->acc[d] = r;
                set_flags(c, r, ((r >> 55) & 1) != carry, carry);
            }
            break;
        case 3: { // lsr / lsl on a1
            int carry = row == 2 ? (int)(a1 & 1) : (int)((a1 >> 23) & 1);
            set_logic(c, d, row == 2 ? a1 >> 1 : (a1 << 1) & 0xffffff);
            c->sr = (c->sr & ~(uint32_t)SIM_SR_C) | (uint32_t)carry;
            break;
        }
        case 6: store_arith(c, d, row == 2 ? abs56(D) : -D, -1); break;
        default: { // ror / rol on a1 through the carry
            int carry = row == 2 ? (int)(a1 & 1) : (int)((a1 >> 23) & 1);
            uint32_t r = row == 2 ? (a1 >> 1) | ((uint32_t)C << 23) : ((a1 << 1) | (uint32_t)C) & 0xffffff;
            set_logic(c, d, r);
            c->sr = (c->sr & ~(uint32_t)SIM_SR_C) | (uint32_t)carry;
            break;
        }
        }
        return;
    }
    if (row == 0) {
        switch (col) {
        case 0: break; // move only
        case 1: c->acc[d] = other; break;
        case 2: store_arith(c, d, (D >> 1) + other, add_carry(D >> 1, other)); break;
        case 3: set_flags(c, D, 0, 0); break;
        case 5: set_flags(c, sim_sext56(D - other), sim_sext56(D - other) != D - other, sub_borrow(D, other)); break;
        case 6: store_arith(c, d, (D >> 1) - other, sub_borrow(D >> 1, other)); break;
        case 7: {
            int64_t x = abs56(D) - abs56(other);
            set_flags(c, sim_sext56(x), sim_sext56(x) != x, sub_borrow(abs56(D), abs56(other)));
            break;
        }
        default: break;
        }
        return;
    }
    // row 1
    switch (col) {
    case 0: store_arith(c, d, D + other, add_carry(D, other)); break;
    case 1: store_arith(c, d, round_conv(D), -1); break;
    case 2: store_arith(c, d, D * 2 + other, add_carry(D * 2, other)); break;
    case 3: c->acc[d] = 0; set_flags(c, 0, 0, -1); break;
    case 4: store_arith(c, d, D - other, sub_borrow(D, other)); break;
    case 5: { // max (0x1d) and maxm (0x15): b := a when a is not below b
        int64_t a = c->acc[0], b = c->acc[1];
        int transfer = (op == 0x15) ? abs56(a) >= abs56(b) : a >= b;
        if (transfer)
            c->acc[1] = a;
        c->sr = (c->sr & ~(uint32_t)SIM_SR_C) | (transfer ? 0u : 1u);
        break;
    }
    case 6: store_arith(c, d, D * 2 - other, sub_borrow(D * 2, other)); break;
    default: set_logic(c, d, ~a1 & 0xffffff); break;
    }
}

template <uint32_t OP>
void alu_other_fixed(sim_core *c) {
    alu_other(c, OP);
}

template <size_t... I>
constexpr std::array<alu_fn, sizeof...(I)> alu_other_fns(std::index_sequence<I...>) {
    return {{&alu_other_fixed<(uint32_t)I>...}};
}
const std::array<alu_fn, 128> alu_other_table = alu_other_fns(std::make_index_sequence<128>());

// Every ALU byte as its own function, the multiplications too: a decoded
// word calls its operation with the operands settled at compile time
// instead of taking the byte apart at each execution.
void alu_none(sim_core *) {}
template <uint32_t OP>
void alu_multiply_fixed(sim_core *c) {
    alu_multiply(c, OP);
}
template <size_t... I>
constexpr std::array<alu_fn, 128> alu_multiply_fns(std::index_sequence<I...>) {
    return {{&alu_multiply_fixed<(uint32_t)(I + 128)>...}};
}
constexpr std::array<alu_fn, 256> alu_all_fns() {
    std::array<alu_fn, 256> t{};
    constexpr std::array<alu_fn, 128> other = alu_other_fns(std::make_index_sequence<128>());
    constexpr std::array<alu_fn, 128> mul = alu_multiply_fns(std::make_index_sequence<128>());
    t[0] = &alu_none;
    for (size_t i = 1; i < 128; i++)
        t[i] = other[i];
    for (size_t i = 0; i < 128; i++)
        t[128 + i] = mul[i];
    return t;
}
const std::array<alu_fn, 256> alu_table = alu_all_fns();

// ---- address generation ----------------------------------------------------

// Effective-address field MMMRRR: 1 when this core knows the mode.
int ea_valid(int ea) {
    int mmm = (ea >> 3) & 7, rrr = ea & 7;
    return mmm != 6 || rrr == 0 || rrr == 4;
}
int ea_two_words(int ea) {
    return ((ea >> 3) & 7) == 6;
}

// Computes the address (or immediate) and performs the register update.
// The address of a parallel-move mode 1-4 ((r)+n, (r)-, (r)+, (r)) with
// the register update.
// Linear and modulo steps are worked out here; the other modifiers take
// the general arithmetic.
SIM_INLINE uint32_t agu_step(uint32_t r, uint32_t s, int dir, uint32_t m) {
    if (m == 0xffffff)
        return (dir > 0 ? r + s : r - s) & 0xffffff;
    uint32_t m16 = m & 0xffff;
    if (m16 == 0 || (m16 & 0x8000) || s > 0xffffff)
        return sim_core_modify_address(r, s, dir, m); // out of line: rare here
    uint32_t block = (2u << (31 - __builtin_clz(m16))) - 1;
    uint32_t g = (dir > 0 ? r + s : r - s) & 0xffffff;
    if (dir > 0)
        return (uint64_t)(r & block) + s > m16 ? (g - (m16 + 1)) & 0xffffff : g;
    return (r & block) < s ? (g + (m16 + 1)) & 0xffffff : g;
}

SIM_INLINE uint32_t xy_ea(sim_core *c, int mode, int n) {
    uint32_t r = c->r[n], m = c->m[n];
    switch (mode) {
    case 1: c->r[n] = agu_step(r, c->n[n], 1, m); break;
    case 2: c->r[n] = agu_step(r, 1, -1, m); break;
    case 3: c->r[n] = agu_step(r, 1, 1, m); break;
    default: break;
    }
    return r;
}

uint32_t ea_eval(sim_core *c, int ea, uint32_t w2, int *immediate) {
    int mmm = (ea >> 3) & 7, n = ea & 7;
    uint32_t r = c->r[n], m = c->m[n];
    *immediate = 0;
    switch (mmm) {
    case 0: c->r[n] = sim_agu_modify(r, c->n[n], -1, m); return r;
    case 1: c->r[n] = sim_agu_modify(r, c->n[n], 1, m); return r;
    case 2: c->r[n] = sim_agu_modify(r, 1, -1, m); return r;
    case 3: c->r[n] = sim_agu_modify(r, 1, 1, m); return r;
    case 4: return r;
    case 5: return sim_agu_modify(r, c->n[n], 1, m);
    case 7: c->r[n] = sim_agu_modify(r, 1, -1, m); return c->r[n];
    default:
        *immediate = n == 4;
        return w2 & 0xffffff;
    }
}

// ---- helpers for control flow --------------------------------------------

void jump_sub(sim_core *c, uint32_t target, uint32_t ret) {
    sim_core_push(c, ret, c->sr);
    c->pc = target & 0xffffff;
}

void loop_exit(sim_core *c) {
    c->sr = (c->sr & ~(uint32_t)(SIM_SR_LF | SR_FV)) | (c->ssl[c->sp & 15] & (SIM_SR_LF | SR_FV));
    sim_core_pop(c);
    c->la = c->ssh[c->sp & 15];
    c->lc = c->ssl[c->sp & 15];
    sim_core_pop(c);
}

void loop_start(sim_core *c, uint32_t count, uint32_t last, uint32_t body, int forever) {
    if (!forever && count == 0) {
        c->pc = (last + 1) & 0xffffff;
        return;
    }
    sim_core_push(c, c->la, c->lc);
    sim_core_push(c, body, c->sr);
    c->la = last & 0xffffff;
    c->lc = count & 0xffffff;
    c->sr |= SIM_SR_LF;
    if (forever)
        c->sr |= SR_FV;
    else
        c->sr &= ~SR_FV;
    c->pc = body & 0xffffff;
}

// ---- parallel moves ----------------------------------------------------------

struct pending_write {
    int kind; // 0 none, 1 register, 2 memory
    int reg;
    int space;
    uint32_t addr;
    uint32_t value;
};

void commit(sim_core *c, const pending_write &p) {
    if (p.kind == 1)
        sim_core_d6_write(c, p.reg, p.value);
    else if (p.kind == 2 && p.space != SIM_SPACE_P)
        sim_data_write_xy(c, p.space, p.addr, p.value);
    else if (p.kind == 2)
        sim_core_data_write(c, p.space, p.addr, p.value);
}

// 5-bit register field of the parallel moves (4..31).
int reg5_valid(int code) {
    return code >= 4 && code <= 31;
}

// Field of the word by the shared layout table.
inline uint32_t fld(int cls, int field, uint32_t w) {
    return layout_get_field(cls, field, w);
}
inline int ea_of(int cls, uint32_t w) {
    return (int)(fld(cls, LF_EA_MODE, w) << 3 | fld(cls, LF_EA_REG, w));
}

// X or Y memory move with one register (classes 1-8: odd ones by EA, even by address).
int exec_xy_single(sim_core *c, int cls, uint32_t w, uint32_t at) {
    int reg = (int)fld(cls, LF_DDDDD, w);
    int space = fld(cls, LF_SPACE, w) ? SIM_SPACE_Y : SIM_SPACE_X;
    int read = (int)fld(cls, LF_DIR, w);
    int has_ea = layout_has_field(cls, LF_EA_MODE);
    int f = has_ea ? ea_of(cls, w) : (int)fld(cls, LF_ADDR, w);
    uint32_t op = fld(cls, LF_ALU, w);
    if (!reg5_valid(reg) || !alu_valid(op) || (has_ea && !ea_valid(f)) || (read && move_conflicts(op, reg)))
        return -1;
    int two = has_ea && ea_two_words(f);
    int imm_form = two && (f & 7) == 4;
    if (imm_form && !read)
        return -1; // an immediate cannot be a destination
    uint32_t w2 = two ? sim_core_fetch(c, at + 1) : 0;
    int imm = 0;
    uint32_t addr = has_ea ? ea_eval(c, f, w2, &imm) : (uint32_t)f;
    pending_write pw = {0, 0, 0, 0, 0};
    if (read) {
        uint32_t v = imm ? addr : sim_data_read_xy(c, space, addr);
        pw = {1, reg, 0, 0, v};
    } else {
        uint32_t v;
        sim_core_d6_read(c, reg, &v);
        pw = {2, 0, space, addr, v};
    }
    alu_exec(c, op);
    commit(c, pw);
    c->pc = (at + (two ? 2 : 1)) & 0xffffff;
    return 0;
}

// L: moves (x and y words at one address), classes 9 and 10.
int exec_l_move(sim_core *c, int cls, uint32_t w, uint32_t at) {
    int l = (int)fld(cls, LF_LLL, w);
    int read = (int)fld(cls, LF_DIR, w);
    int has_ea = layout_has_field(cls, LF_EA_MODE);
    int f = has_ea ? ea_of(cls, w) : (int)fld(cls, LF_ADDR, w);
    uint32_t op = fld(cls, LF_ALU, w);
    if (!alu_valid(op) || (has_ea && !ea_valid(f)) || (has_ea && ((f >> 3) & 7) == 6 && (f & 7) == 4))
        return -1;
    static const int l_first[8] = {8, 9, 5, 7, 14, 15, 14, 15}, l_second[8] = {12, 13, 4, 6, 14, 15, 15, 14};
    if (read && (move_conflicts(op, l_first[l]) || move_conflicts(op, l_second[l])))
        return -1;
    int two = has_ea && ea_two_words(f);
    uint32_t w2 = two ? sim_core_fetch(c, at + 1) : 0;
    int imm;
    uint32_t addr = has_ea ? ea_eval(c, f, w2, &imm) : (uint32_t)f;
    if (read) {
        uint32_t hi = sim_core_data_read(c, SIM_SPACE_X, addr), lo = sim_core_data_read(c, SIM_SPACE_Y, addr);
        alu_exec(c, op);
        switch (l) {
        case 0: sim_core_d6_write(c, 12, hi); sim_core_d6_write(c, 8, lo); break;
        case 1: sim_core_d6_write(c, 13, hi); sim_core_d6_write(c, 9, lo); break;
        case 2: c->x1 = hi; c->x0 = lo; break;
        case 3: c->y1 = hi; c->y0 = lo; break;
        case 4: case 5: c->acc[l - 4] = sim_sext56((int64_t)((uint64_t)al24(hi) | lo)); break;
        case 6: c->acc[0] = al24(hi); c->acc[1] = al24(lo); break;
        default: c->acc[1] = al24(hi); c->acc[0] = al24(lo); break;
        }
    } else {
        uint32_t hi = 0, lo = 0;
        switch (l) {
        case 0: case 1:
            hi = (uint32_t)(c->acc[l] >> 24) & 0xffffff;
            lo = (uint32_t)c->acc[l] & 0xffffff;
            break;
        case 2: hi = c->x1; lo = c->x0; break;
        case 3: hi = c->y1; lo = c->y0; break;
        case 4: case 5: {
            int64_t v = c->acc[l - 4];
            if (v != ((int64_t)((uint64_t)v << 16) >> 16)) {
                c->sr |= SIM_SR_L;
                hi = v < 0 ? 0x800000 : 0x7fffff;
                lo = v < 0 ? 0 : 0xffffff;
            } else {
                hi = (uint32_t)(v >> 24) & 0xffffff;
                lo = (uint32_t)v & 0xffffff;
            }
            break;
        }
        case 6: hi = sim_core_acc_limited(c, 0); lo = sim_core_acc_limited(c, 1); break;
        default: hi = sim_core_acc_limited(c, 1); lo = sim_core_acc_limited(c, 0); break;
        }
        alu_exec(c, op);
        sim_core_data_write(c, SIM_SPACE_X, addr, hi);
        sim_core_data_write(c, SIM_SPACE_Y, addr, lo);
    }
    c->pc = (at + (two ? 2 : 1)) & 0xffffff;
    return 0;
}

// X and Y memory moves in one instruction (class 0).  The fields come packed
// from the decode (xy_pack), read once through the layout table per word.
uint64_t xy_pack(int cls, uint32_t w) {
    static const int xy_mode[4] = {4, 1, 2, 3}; // (r), (r)+n, (r)-, (r)+
    static const int xreg[4] = {4, 5, 14, 15};  // x0 x1 a b
    static const int yreg[4] = {6, 7, 14, 15};  // y0 y1 a b
    uint32_t xr = fld(cls, LF_X_REG, w);
    uint32_t yr = fld(cls, LF_Y_REG, w) | ((xr & 4) ^ 4);
    uint32_t xea = (uint32_t)xy_mode[fld(cls, LF_X_MODE, w)] << 3 | xr;
    uint32_t yea = (uint32_t)xy_mode[fld(cls, LF_Y_MODE, w)] << 3 | yr;
    return xea | yea << 6 | (uint32_t)xreg[fld(cls, LF_X_DATA, w)] << 12 |
           (uint32_t)yreg[fld(cls, LF_Y_DATA, w)] << 18 | fld(cls, LF_X_DIR, w) << 24 | fld(cls, LF_Y_DIR, w) << 25 |
           (uint64_t)fld(cls, LF_ALU, w) << 32;
}

// A two-move word is an instruction when its ALU byte is one and neither
// move reads into what the operation writes or both into one register.
int xy_double_valid(uint64_t packed) {
    uint32_t op = (uint32_t)(packed >> 32);
    if (!alu_valid(op))
        return 0;
    int xd = (int)((packed >> 12) & 0x3f), yd = (int)((packed >> 18) & 0x3f);
    int xread = (int)((packed >> 24) & 1), yread = (int)((packed >> 25) & 1);
    return !((xread && move_conflicts(op, xd)) || (yread && move_conflicts(op, yd)) || (xread && yread && xd == yd));
}

// The data registers of the two-move class: x0 x1 y0 y1 (4-7) and the
// accumulators a and b (14, 15) as whole 24-bit sources and destinations.
SIM_INLINE uint32_t xy_move_source(sim_core *c, int code) {
    return code >= 14 ? sim_core_acc_limited(c, code - 14) : xy_reg(c, code);
}
SIM_INLINE void xy_move_dest(sim_core *c, int code, uint32_t v) {
    v &= 0xffffff;
    if (code >= 14)
        c->acc[code - 14] = al24(v);
    else
        c->*xy_regs[(code - 4) & 3] = v;
}

// Executes a valid two-move word: both addresses (with their register
// updates), both sources, the operation, then both destinations.  The
// address modes (1-4) and directions come apart from the packed fields so
// that the per-mode handlers pass them as constants.
SIM_INLINE int xy_double_run(sim_core *c, uint64_t packed, uint32_t at, int xmode, int ymode, int xread,
                             int yread) {
    int xd = (int)((packed >> 12) & 0x3f), yd = (int)((packed >> 18) & 0x3f);
    uint32_t xa = xy_ea(c, xmode, (int)packed & 7);
    uint32_t ya = xy_ea(c, ymode, (int)(packed >> 6) & 7);
    uint32_t xv = xread ? sim_data_read_xy(c, SIM_SPACE_X, xa) : xy_move_source(c, xd);
    uint32_t yv = yread ? sim_data_read_xy(c, SIM_SPACE_Y, ya) : xy_move_source(c, yd);
    alu_table[(packed >> 32) & 0xff](c);
    if (xread)
        xy_move_dest(c, xd, xv);
    else
        sim_data_write_xy(c, SIM_SPACE_X, xa, xv);
    if (yread)
        xy_move_dest(c, yd, yv);
    else
        sim_data_write_xy(c, SIM_SPACE_Y, ya, yv);
    c->pc = (at + 1) & 0xffffff;
    return 0;
}

int exec_xy_double(sim_core *c, uint64_t packed, uint32_t at) {
    if (!xy_double_valid(packed))
        return -1;
    return xy_double_run(c, packed, at, (int)(packed >> 3) & 7, (int)(packed >> 9) & 7, (int)((packed >> 24) & 1),
                         (int)((packed >> 25) & 1));
}

// Classes 11-19: short immediate, register move, address update, ALU only.
int exec_reg_forms(sim_core *c, int cls, uint32_t w, uint32_t at) {
    uint32_t op = fld(cls, LF_ALU, w);
    if (!alu_valid(op))
        return -1;
    if (cls >= 11 && cls <= 14) { // #xx,D
        if (move_conflicts(op, (int)fld(cls, LF_DDDDD, w)))
            return -1;
        alu_exec(c, op);
        sim_core_d6_write(c, (int)fld(cls, LF_DDDDD, w), fld(cls, LF_IMM, w));
    } else if (cls == 19) {
        if (op == 0)
            return -1; // neither a move nor an operation
        alu_exec(c, op);
    } else if (cls == 18) { // (rN) update
        int imm;
        alu_exec(c, op);
        ea_eval(c, ea_of(cls, w), 0, &imm);
    } else { // register to register
        int src = (int)fld(cls, LF_SRC5, w), dst = (int)fld(cls, LF_DDDDD, w);
        if (!reg5_valid(src) || !reg5_valid(dst) || move_conflicts(op, dst))
            return -1;
        uint32_t v;
        sim_core_d6_read(c, src, &v);
        alu_exec(c, op);
        sim_core_d6_write(c, dst, v);
    }
    c->pc = (at + 1) & 0xffffff;
    return 0;
}

// The end of every jump and branch: fall through to ret when not taken, else
// go to target, as a subroutine call (pushing ret) when call is set.
void transfer(sim_core *c, bool taken, bool call, uint32_t target, uint32_t ret) {
    if (!taken)
        c->pc = ret;
    else if (call)
        jump_sub(c, target, ret);
    else
        c->pc = target;
}

// Jumps and calls: 12-bit absolute (22-25) and through an effective address (26, 27, 44, 45).
int exec_jump(sim_core *c, int cls, uint32_t w, uint32_t at) {
    uint32_t next = (at + 1) & 0xffffff;
    int call = cls == 22 || cls == 24 || cls == 26 || cls == 27;
    int conditional = layout_has_field(cls, LF_CC);
    uint32_t target, ret = next;
    if (cls >= 22 && cls <= 25) {
        target = fld(cls, LF_ADDR, w);
    } else {
        int f = ea_of(cls, w);
        if (!ea_valid(f) || (((f >> 3) & 7) == 6 && (f & 7) != 0))
            return -1;
        if (ea_two_words(f))
            ret = (at + 2) & 0xffffff;
        int imm;
        target = ea_eval(c, f, sim_core_fetch(c, next), &imm);
    }
    transfer(c, !conditional || cond_holds(c, (int)fld(cls, LF_CC, w)), call, target & 0xffffff, ret);
    return 0;
}

// pc-relative branches: long 130-133 (bscc bcc bsr bra), short 134-137.
int exec_branch(sim_core *c, int cls, uint32_t w, uint32_t at) {
    int kind = (cls - 130) % 4; // 0 bscc, 1 bcc, 2 bsr, 3 bra
    int longform = cls <= 133;
    uint32_t disp = longform ? sim_core_fetch(c, at + 1) : (uint32_t)layout_get_signed(cls, LF_DISP, w);
    uint32_t target = (at + disp) & 0xffffff, ret = (at + (longform ? 2 : 1)) & 0xffffff;
    transfer(c, kind >= 2 || cond_holds(c, (int)fld(cls, LF_CC, w)), kind == 0 || kind == 2, target, ret);
    return 0;
}

// rep, do and dor in their four operand forms.
int exec_loop(sim_core *c, int cls, uint32_t w, uint32_t at) {
    int rep = cls == 71 || cls == 73 || cls == 75 || cls == 77;
    int dor = cls >= 138 && cls <= 141;
    uint32_t count = 0;
    int imm;
    if (layout_has_field(cls, LF_COUNT)) {
        count = fld(cls, LF_COUNT, w);
    } else if (layout_has_field(cls, LF_D6)) {
        int code = (int)fld(cls, LF_D6, w);
        if (!reg_valid(code))
            return -1;
        sim_core_d6_read(c, code, &count);
    } else {
        int space = fld(cls, LF_SPACE, w) ? SIM_SPACE_Y : SIM_SPACE_X;
        uint32_t addr;
        if (layout_has_field(cls, LF_EA_MODE)) {
            int f = ea_of(cls, w);
            if (((f >> 3) & 7) == 6)
                return -1;
            addr = ea_eval(c, f, 0, &imm);
        } else {
            addr = fld(cls, LF_ADDR, w);
        }
        count = sim_core_data_read(c, space, addr);
    }
    uint32_t next = (at + 1) & 0xffffff;
    if (rep) {
        c->rep_pending = 1;
        c->rep_active = 0;
        c->rep_left = count ? count : 1;
        c->rep_pc = next;
        c->pc = next;
        return 0;
    }
    uint32_t w2 = sim_core_fetch(c, next);
    loop_start(c, count, dor ? at + w2 : w2, (at + 2) & 0xffffff, 0);
    return 0;
}

// Control-register moves: memory by EA or address, immediate, register to register.
int exec_movec(sim_core *c, int cls, uint32_t w, uint32_t at) {
    int ctrl = (int)fld(cls, LF_D6, w);
    if (!reg_valid(ctrl))
        return -1;
    uint32_t v;
    if (layout_has_field(cls, LF_IMM)) {
        sim_core_d6_write(c, ctrl, fld(cls, LF_IMM, w));
        c->pc = (at + 1) & 0xffffff;
        return 0;
    }
    int read = (int)fld(cls, LF_DIR, w);
    if (layout_has_field(cls, LF_REG6)) {
        int other = (int)fld(cls, LF_REG6, w);
        if (!reg_valid(other))
            return -1;
        if (read) {
            sim_core_d6_read(c, other, &v);
            sim_core_d6_write(c, ctrl, v);
        } else {
            sim_core_d6_read(c, ctrl, &v);
            sim_core_d6_write(c, other, v);
        }
        c->pc = (at + 1) & 0xffffff;
        return 0;
    }
    int space = fld(cls, LF_SPACE, w) ? SIM_SPACE_Y : SIM_SPACE_X;
    int has_ea = layout_has_field(cls, LF_EA_MODE);
    int f = has_ea ? ea_of(cls, w) : (int)fld(cls, LF_ADDR, w);
    if (has_ea && !ea_valid(f))
        return -1;
    int two = has_ea && ea_two_words(f);
    if (two && (f & 7) == 4 && !read)
        return -1;
    int imm = 0;
    uint32_t addr = has_ea ? ea_eval(c, f, sim_core_fetch(c, at + 1), &imm) : (uint32_t)f;
    if (read) {
        v = imm ? addr : sim_core_data_read(c, space, addr);
        sim_core_d6_write(c, ctrl, v);
    } else {
        sim_core_d6_read(c, ctrl, &v);
        sim_core_data_write(c, space, addr, v);
    }
    c->pc = (at + (two ? 2 : 1)) & 0xffffff;
    return 0;
}

// lua: the updated address without the update (87, 88), or rN plus a displacement (142, 143).
int exec_lua(sim_core *c, int cls, uint32_t w, uint32_t at) {
    uint32_t v;
    int code;
    if (cls == 142 || cls == 143) {
        v = (c->r[fld(cls, LF_EA_REG, w)] + (uint32_t)layout_get_signed(cls, LF_DISP, w)) & 0xffffff;
        uint32_t d = fld(cls, LF_RDST, w);
        code = (d & 8) ? 24 + (int)(d & 7) : 16 + (int)(d & 7);
    } else {
        int n = (int)fld(cls, LF_EA_REG, w);
        uint32_t saved = c->r[n];
        int imm;
        ea_eval(c, ea_of(cls, w), 0, &imm);
        v = c->r[n];
        c->r[n] = saved;
        static const int bank[4] = {4, 8, 16, 24};
        uint32_t d = fld(cls, LF_DEST, w);
        code = bank[(d >> 3) & 3] + (int)(d & 7);
    }
    if (!reg5_valid(code))
        return -1;
    sim_core_d6_write(c, code, v);
    c->pc = (at + 1) & 0xffffff;
    return 0;
}

// Instructions without operands or with a condition only.
int exec_simple(sim_core *c, int cls, uint32_t w, uint32_t at) {
    uint32_t next = (at + 1) & 0xffffff;
    switch (cls) {
    case 107: case 100: // nop; reset (no peripherals to reset)
        c->pc = next;
        return 0;
    case 94: // debug
        sim_core_enter_debug(c, SIM_STOP_DEBUG_INSN, next);
        return 0;
    case 93: // debugcc
        if (cond_holds(c, (int)fld(cls, LF_CC, w)))
            sim_core_enter_debug(c, SIM_STOP_DEBUG_INSN, next);
        else
            c->pc = next;
        return 0;
    case 101: // rts
        c->pc = c->ssh[c->sp & 15];
        sim_core_pop(c);
        return 0;
    case 106: // rti
        c->pc = c->ssh[c->sp & 15];
        c->sr = c->ssl[c->sp & 15] & 0xfbefff;
        sim_core_pop(c);
        return 0;
    case 98: case 99: // stop, wait
        c->pc = next;
        c->mode = SIM_MODE_STOPWAIT;
        return 0;
    case 97: // enddo
        loop_exit(c);
        c->pc = next;
        return 0;
    case 102: case 103: { // dec, inc
        int d = (int)fld(cls, LF_D, w);
        int64_t D = c->acc[d];
        if (cls == 102)
            store_arith(c, d, D - 1, sub_borrow(D, 1));
        else
            store_arith(c, d, D + 1, add_carry(D, 1));
        c->pc = next;
        return 0;
    }
    case 201: // do forever
        loop_start(c, 0, sim_core_fetch(c, next), (at + 2) & 0xffffff, 1);
        return 0;
    case 200: // brkcc
        if (cond_holds(c, (int)fld(cls, LF_CC, w)) && (c->sr & SIM_SR_LF)) {
            uint32_t end = (c->la + 1) & 0xffffff;
            loop_exit(c);
            c->pc = end;
        } else {
            c->pc = next;
        }
        return 0;
    case 95: case 96: { // ori, andi on mr ccr omr eom
        uint32_t xx = fld(cls, LF_IMM, w);
        int ee = (int)fld(cls, LF_EE, w);
        uint32_t *reg = ee < 2 ? &c->sr : &c->omr;
        int shift = (ee == 0 || ee == 3) ? 8 : 0;
        uint32_t mask = 0xffu << shift, field = xx << shift;
        *reg = cls == 95 ? (*reg | field) : (*reg & (field | ~mask));
        c->pc = next;
        return 0;
    }
    default:
        return -1;
    }
}

// Bit operations and bit-test jumps and branches.
enum { BT_CLR, BT_SET, BT_CHG, BT_TST, BT_JCLR, BT_JSET, BT_JSCLR, BT_JSSET, BT_BRCLR, BT_BRSET, BT_BSCLR, BT_BSSET };
enum { BO_AA, BO_EA, BO_PP, BO_QQ, BO_REG };

struct bit_class {
    int16_t cls;
    uint8_t op, operand;
};

const bit_class bit_classes[] = {
    {28, BT_TST, BO_REG},   {29, BT_CHG, BO_REG},   {30, BT_JSSET, BO_REG}, {31, BT_JSCLR, BO_REG},
    {32, BT_JSSET, BO_PP},  {33, BT_JSCLR, BO_PP},  {34, BT_TST, BO_PP},    {35, BT_CHG, BO_PP},
    {36, BT_JSSET, BO_EA},  {37, BT_JSCLR, BO_EA},  {38, BT_TST, BO_EA},    {39, BT_CHG, BO_EA},
    {40, BT_JSSET, BO_AA},  {41, BT_JSCLR, BO_AA},  {42, BT_TST, BO_AA},    {43, BT_CHG, BO_AA},
    {46, BT_SET, BO_REG},   {47, BT_CLR, BO_REG},   {48, BT_JSET, BO_REG},  {49, BT_JCLR, BO_REG},
    {50, BT_JSET, BO_PP},   {51, BT_JCLR, BO_PP},   {52, BT_SET, BO_PP},    {53, BT_CLR, BO_PP},
    {54, BT_JSET, BO_EA},   {55, BT_JCLR, BO_EA},   {56, BT_SET, BO_EA},    {57, BT_CLR, BO_EA},
    {58, BT_JSET, BO_AA},   {59, BT_JCLR, BO_AA},   {60, BT_SET, BO_AA},    {61, BT_CLR, BO_AA},
    {110, BT_BSSET, BO_PP}, {111, BT_BSCLR, BO_PP}, {112, BT_BRSET, BO_PP}, {113, BT_BRCLR, BO_PP},
    {114, BT_BSSET, BO_EA}, {115, BT_BSCLR, BO_EA}, {116, BT_BRSET, BO_EA}, {117, BT_BRCLR, BO_EA},
    {118, BT_BSSET, BO_AA}, {119, BT_BSCLR, BO_AA}, {120, BT_BRSET, BO_AA}, {121, BT_BRCLR, BO_AA},
    {122, BT_BSSET, BO_REG}, {123, BT_BSCLR, BO_REG}, {124, BT_BRSET, BO_REG}, {125, BT_BRCLR, BO_REG},
    {181, BT_JSSET, BO_QQ}, {182, BT_JSCLR, BO_QQ}, {183, BT_JSET, BO_QQ},  {184, BT_JCLR, BO_QQ},
    {185, BT_TST, BO_QQ},   {186, BT_CHG, BO_QQ},   {187, BT_SET, BO_QQ},   {188, BT_CLR, BO_QQ},
    {189, BT_BSSET, BO_QQ}, {190, BT_BSCLR, BO_QQ}, {191, BT_BRSET, BO_QQ}, {192, BT_BRCLR, BO_QQ},
};

const bit_class *bit_class_of(int cls) {
    for (const bit_class &b : bit_classes)
        if (b.cls == cls)
            return &b;
    return nullptr;
}

int exec_bit(sim_core *c, const bit_class &bc, int cls, uint32_t w, uint32_t at) {
    int bit = (int)fld(cls, LF_BIT, w);
    int op = bc.op;
    int jumps = op >= BT_JCLR;
    int space = fld(cls, LF_SPACE, w) ? SIM_SPACE_Y : SIM_SPACE_X;
    uint32_t next = (at + 1) & 0xffffff, w2 = sim_core_fetch(c, next);
    uint32_t addr = 0, value = 0;
    int code = -1, two = jumps, imm;
    switch (bc.operand) {
    case BO_REG:
        code = (int)fld(cls, LF_D6, w);
        if (!reg_valid(code))
            return -1;
        break;
    case BO_EA: {
        int f = ea_of(cls, w);
        if (!ea_valid(f) || (ea_two_words(f) && (jumps || (f & 7) != 0)))
            return -1;
        if (ea_two_words(f))
            two = 1;
        addr = ea_eval(c, f, w2, &imm);
        break;
    }
    case BO_AA: addr = fld(cls, LF_ADDR, w); break;
    case BO_PP: addr = 0xffffc0 + fld(cls, LF_ADDR, w); break;
    default: addr = 0xffff80 + fld(cls, LF_ADDR, w); break;
    }
    if (code >= 0)
        sim_core_d6_read(c, code, &value);
    else
        value = sim_core_data_read(c, space, addr);
    int set = bit < 24 && ((value >> bit) & 1);
    uint32_t ret = (at + (two ? 2 : 1)) & 0xffffff;
    if (!jumps) {
        c->sr = (c->sr & ~(uint32_t)SIM_SR_C) | (uint32_t)set;
        if (op != BT_TST && bit < 24) {
            uint32_t m = 1u << bit;
            value = op == BT_SET ? value | m : op == BT_CLR ? value & ~m : value ^ m;
            if (code >= 0)
                sim_core_d6_write(c, code, value);
            else
                sim_core_data_write(c, space, addr, value);
        }
        c->pc = ret;
        return 0;
    }
    int want_set = op == BT_JSET || op == BT_JSSET || op == BT_BRSET || op == BT_BSSET;
    int call = op == BT_JSCLR || op == BT_JSSET || op == BT_BSCLR || op == BT_BSSET;
    uint32_t target = op >= BT_BRCLR ? (at + w2) & 0xffffff : w2 & 0xffffff;
    if (set != want_set)
        c->pc = ret;
    else if (call)
        jump_sub(c, target, ret);
    else
        c->pc = target;
    return 0;
}

// Branches through a register: bscc, bcc, bsr, bra rN (126-129).
int exec_branch_reg(sim_core *c, int cls, uint32_t w, uint32_t at) {
    int kind = cls - 126; // 0 bscc, 1 bcc, 2 bsr, 3 bra
    uint32_t target = (at + c->r[fld(cls, LF_EA_REG, w)]) & 0xffffff, ret = (at + 1) & 0xffffff;
    transfer(c, kind >= 2 || cond_holds(c, (int)fld(cls, LF_CC, w)), kind == 0 || kind == 2, target, ret);
    return 0;
}

// tcc: transfer when the condition holds (89 with an address register pair,
// 90 data only, 156 address registers only).
int exec_tcc(sim_core *c, int cls, uint32_t w, uint32_t at) {
    int data = cls != 156;
    int src = -1, d = 0;
    if (data) {
        static const int dxy_reg[8] = {-1, -1, -1, -1, 4, 6, 5, 7}; // the other acc, x0 y0 x1 y1
        int j = (int)fld(cls, LF_DXY, w);
        d = (int)fld(cls, LF_D, w);
        if (j != 0 && dxy_reg[j] < 0)
            return -1;
        src = j == 0 ? -2 : dxy_reg[j];
    }
    if (cond_holds(c, (int)fld(cls, LF_CC, w))) {
        if (src == -2) {
            c->acc[d] = c->acc[d ^ 1];
        } else if (src >= 0) {
            uint32_t v;
            sim_core_d6_read(c, src, &v);
            c->acc[d] = al24(v);
        }
        if (cls != 90)
            c->r[fld(cls, LF_RDST, w)] = c->r[fld(cls, LF_RSRC, w)];
    }
    c->pc = (at + 1) & 0xffffff;
    return 0;
}

// Data-ALU operations with an immediate: 6-bit (170) or a second word (171).
int exec_alu_imm(sim_core *c, int cls, uint32_t w, uint32_t at) {
    int op = (int)fld(cls, LF_OP, w), d = (int)fld(cls, LF_D, w);
    uint32_t v = cls == 170 ? fld(cls, LF_IMM, w) : sim_core_fetch(c, at + 1);
    int64_t D = c->acc[d], S = al24(v);
    uint32_t a1 = (uint32_t)(D >> 24) & 0xffffff;
    switch (op) {
    case 0: store_arith(c, d, D + S, add_carry(D, S)); break;
    case 2: set_logic(c, d, a1 | v); break;
    case 3: set_logic(c, d, a1 ^ v); break;
    case 4: store_arith(c, d, D - S, sub_borrow(D, S)); break;
    case 5: set_flags(c, sim_sext56(D - S), sim_sext56(D - S) != D - S, sub_borrow(D, S)); break;
    case 6: set_logic(c, d, a1 & v); break;
    default: return -1;
    }
    c->pc = (at + (cls == 171 ? 2 : 1)) & 0xffffff;
    return 0;
}

// Multiplications by a power of two (109) or by a long immediate (155).
int exec_mul_imm(sim_core *c, int cls, uint32_t w, uint32_t at) {
    static const int qq109[4] = {7, 4, 6, 5}; // y1 x0 y0 x1
    static const int qq155[4] = {4, 6, 5, 7}; // x0 y0 x1 y1
    int q = (int)fld(cls, LF_QQ, w), d = (int)fld(cls, LF_D, w), op = (int)fld(cls, LF_OP, w);
    uint32_t sv;
    sim_core_d6_read(c, cls == 109 ? qq109[q] : qq155[q], &sv);
    int64_t p;
    if (cls == 109) {
        p = al24(sv) >> fld(cls, LF_IMM, w);
    } else {
        p = (int64_t)sim_sext24(sv) * (int64_t)sim_sext24(sim_core_fetch(c, at + 1)) * 2;
    }
    if (fld(cls, LF_SIGN, w))
        p = -p;
    int64_t exact = (op & 2) ? c->acc[d] + p : p;
    if (op & 1)
        exact = round_conv(exact);
    store_arith(c, d, exact, -1);
    c->pc = (at + (cls == 155 ? 2 : 1)) & 0xffffff;
    return 0;
}

// One division step: the quotient bit goes into C and the next shift.
int exec_div(sim_core *c, int cls, uint32_t w, uint32_t at) {
    static const int dxy_reg[8] = {-1, -1, -1, -1, 4, 6, 5, 7};
    int j = (int)fld(cls, LF_DXY, w), d = (int)fld(cls, LF_D, w);
    if (dxy_reg[j] < 0)
        return -1;
    uint32_t sv;
    sim_core_d6_read(c, dxy_reg[j], &sv);
    int64_t D = c->acc[d], S = al24(sv);
    int64_t shifted = sim_sext56(D * 2 + (c->sr & SIM_SR_C));
    int64_t r = (((D >> 55) ^ (int64_t)(sv >> 23)) & 1) ? shifted + S : shifted - S;
    r = sim_sext56(r);
    c->acc[d] = r;
    uint32_t s = c->sr & ~(uint32_t)(SIM_SR_C | SIM_SR_V);
    if (!((r >> 55) & 1))
        s |= SIM_SR_C;
    if (((D >> 55) ^ (D >> 54)) & 1)
        s |= SIM_SR_V | SIM_SR_L;
    c->sr = s;
    c->pc = (at + 1) & 0xffffff;
    return 0;
}

// One normalisation step of an accumulator, counted in rN.
int exec_norm(sim_core *c, int cls, uint32_t w, uint32_t at) {
    int n = (int)fld(cls, LF_EA_REG, w), d = (int)fld(cls, LF_D, w);
    uint32_t s = c->sr;
    int E = (s & SIM_SR_E) != 0, U = (s & SIM_SR_U) != 0, Z = (s & SIM_SR_Z) != 0;
    int64_t D = c->acc[d];
    if (!E && U && !Z) {
        int64_t r = sim_sext56(D * 2);
        c->acc[d] = r;
        set_flags(c, r, ((r ^ D) >> 55) & 1, -1);
        c->r[n] = (c->r[n] - 1) & 0xffffff;
    } else if (E) {
        int64_t r = D >> 1;
        c->acc[d] = r;
        set_flags(c, r, 0, -1);
        c->r[n] = (c->r[n] + 1) & 0xffffff;
    }
    c->pc = (at + 1) & 0xffffff;
    return 0;
}

// lra: pc plus rN (144) or plus the second word (145).
int exec_lra(sim_core *c, int cls, uint32_t w, uint32_t at) {
    static const int bank[4] = {4, 8, 16, 24};
    uint32_t d = fld(cls, LF_DEST, w);
    int code = bank[(d >> 3) & 3] + (int)(d & 7);
    if (!reg5_valid(code))
        return -1;
    uint32_t v = cls == 144 ? at + c->r[fld(cls, LF_EA_REG, w)] : at + sim_core_fetch(c, at + 1);
    sim_core_d6_write(c, code, v & 0xffffff);
    c->pc = (at + (cls == 145 ? 2 : 1)) & 0xffffff;
    return 0;
}

// Register plus displacement moves: short displacement (151) or a second word (152).
int exec_move_disp(sim_core *c, int cls, uint32_t w, uint32_t at) {
    int reg = (int)(cls == 151 ? fld(cls, LF_DDDDD, w) : fld(cls, LF_D6, w));
    if (cls == 151 ? !reg5_valid(reg) : !reg_valid(reg))
        return -1;
    int space = fld(cls, LF_SPACE, w) ? SIM_SPACE_Y : SIM_SPACE_X;
    uint32_t disp = cls == 151 ? (uint32_t)layout_get_signed(cls, LF_DISP, w) : sim_core_fetch(c, at + 1);
    uint32_t addr = (c->r[fld(cls, LF_EA_REG, w)] + disp) & 0xffffff;
    uint32_t v;
    if (fld(cls, LF_DIR, w)) {
        sim_core_d6_write(c, reg, sim_core_data_read(c, space, addr));
    } else {
        sim_core_d6_read(c, reg, &v);
        sim_core_data_write(c, space, addr, v);
    }
    c->pc = (at + (cls == 152 ? 2 : 1)) & 0xffffff;
    return 0;
}

// One memory move plus an accumulator-to-register move: R:Y (20), X:R (21).
int exec_xr_ry(sim_core *c, int cls, uint32_t w, uint32_t at) {
    static const int xdata[4] = {4, 5, 14, 15}, ydata[4] = {6, 7, 14, 15};
    uint32_t op = fld(cls, LF_ALU, w);
    int f = ea_of(cls, w);
    int read = (int)fld(cls, LF_DIR, w);
    int acc = (int)fld(cls, LF_S, w);
    int mem_reg, reg_dst, space;
    if (cls == 21) {
        mem_reg = xdata[fld(cls, LF_X_DATA, w)];
        reg_dst = fld(cls, LF_Y1, w) ? 7 : 6;
        space = SIM_SPACE_X;
    } else {
        mem_reg = ydata[fld(cls, LF_Y_DATA, w)];
        reg_dst = fld(cls, LF_X1, w) ? 5 : 4;
        space = SIM_SPACE_Y;
    }
    if (!alu_valid(op) || !ea_valid(f) || (ea_two_words(f) && ((f & 7) == 4 && !read)) ||
        (read && move_conflicts(op, mem_reg)) || (read && mem_reg == reg_dst))
        return -1;
    int two = ea_two_words(f), imm;
    uint32_t addr = ea_eval(c, f, sim_core_fetch(c, at + 1), &imm);
    uint32_t accv = sim_core_acc_limited(c, acc), v;
    pending_write pw;
    if (read) {
        pw = {1, mem_reg, 0, 0, imm ? addr : sim_core_data_read(c, space, addr)};
    } else {
        sim_core_d6_read(c, mem_reg, &v);
        pw = {2, 0, space, addr, v};
    }
    alu_exec(c, op);
    commit(c, pw);
    sim_core_d6_write(c, reg_dst, accv);
    c->pc = (at + (two ? 2 : 1)) & 0xffffff;
    return 0;
}

// Peripheral moves (movep): the peripheral word at $ffffc0 + pp (65-67) or
// $ffff80 + qq (176-180) against memory, program memory or a register.
// The direction bit set moves into the peripheral.
int exec_movep(sim_core *c, int cls, uint32_t w, uint32_t at) {
    int high = cls <= 67;
    uint32_t paddr = (high ? 0xffffc0 : 0xffff80) + fld(cls, LF_ADDR, w);
    int pspace;
    if (cls == 176 || cls == 178)
        pspace = SIM_SPACE_X;
    else if (cls == 177 || cls == 179)
        pspace = SIM_SPACE_Y;
    else
        pspace = fld(cls, LF_PSPACE, w) ? SIM_SPACE_Y : SIM_SPACE_X;
    int into_periph = (int)fld(cls, LF_DIR, w);
    uint32_t v;
    if (cls == 67 || cls == 178 || cls == 179) {
        int code = (int)fld(cls, LF_D6, w);
        if (!reg_valid(code))
            return -1;
        if (into_periph) {
            sim_core_d6_read(c, code, &v);
            sim_core_data_write(c, pspace, paddr, v);
        } else {
            sim_core_d6_write(c, code, sim_core_data_read(c, pspace, paddr));
        }
        c->pc = (at + 1) & 0xffffff;
        return 0;
    }
    int f = ea_of(cls, w);
    if (!ea_valid(f) || (ea_two_words(f) && (f & 7) == 4 && !into_periph))
        return -1;
    int mspace = (cls == 66 || cls == 180) ? SIM_SPACE_P : fld(cls, LF_SPACE, w) ? SIM_SPACE_Y : SIM_SPACE_X;
    int two = ea_two_words(f), imm;
    uint32_t addr = ea_eval(c, f, sim_core_fetch(c, at + 1), &imm);
    if (into_periph) {
        v = imm ? addr : mspace == SIM_SPACE_P ? sim_core_mem_read(c, mspace, addr) : sim_core_data_read(c, mspace, addr);
        sim_core_data_write(c, pspace, paddr, v);
    } else {
        v = sim_core_data_read(c, pspace, paddr);
        if (mspace == SIM_SPACE_P)
            sim_core_mem_write(c, mspace, addr, v);
        else
            sim_core_data_write(c, mspace, addr, v);
    }
    c->pc = (at + (two ? 2 : 1)) & 0xffffff;
    return 0;
}

// Program-memory moves (movem): p:ea (69) or p:aa (70) against a register.
int exec_movem(sim_core *c, int cls, uint32_t w, uint32_t at) {
    int code = (int)fld(cls, LF_D6, w);
    int read = (int)fld(cls, LF_DIR, w);
    if (!reg_valid(code))
        return -1;
    int two = 0, imm = 0;
    uint32_t addr;
    if (cls == 69) {
        int f = ea_of(cls, w);
        if (!ea_valid(f) || (ea_two_words(f) && (f & 7) == 4 && !read))
            return -1;
        two = ea_two_words(f);
        addr = ea_eval(c, f, sim_core_fetch(c, at + 1), &imm);
    } else {
        addr = fld(cls, LF_ADDR, w);
    }
    uint32_t v;
    if (read) {
        sim_core_d6_write(c, code, imm ? addr : sim_core_mem_read(c, SIM_SPACE_P, addr));
    } else {
        sim_core_d6_read(c, code, &v);
        sim_core_mem_write(c, SIM_SPACE_P, addr, v);
    }
    c->pc = (at + (two ? 2 : 1)) & 0xffffff;
    return 0;
}

// Accumulator to memory with x0 or y0 into the accumulator (62-64, 68).
int exec_acc_swap(sim_core *c, int cls, uint32_t w, uint32_t at) {
    uint32_t op = fld(cls, LF_ALU, w);
    int d = (int)fld(cls, LF_D, w);
    int space = (cls == 63 || cls == 68) ? SIM_SPACE_X : SIM_SPACE_Y;
    int f = ea_of(cls, w);
    if (!alu_valid(op) || !ea_valid(f) || (ea_two_words(f) && (f & 7) == 4) || move_conflicts(op, 14 + d))
        return -1;
    int two = ea_two_words(f), imm;
    uint32_t addr = ea_eval(c, f, sim_core_fetch(c, at + 1), &imm);
    uint32_t accv = sim_core_acc_limited(c, d), reg;
    sim_core_d6_read(c, space == SIM_SPACE_X ? 4 : 6, &reg);
    alu_exec(c, op);
    sim_core_data_write(c, space, addr, accv);
    sim_core_d6_write(c, 14 + d, reg);
    c->pc = (at + (two ? 2 : 1)) & 0xffffff;
    return 0;
}

// Conditional operation: "if cc" leaves the condition codes alone, "if cc.u" updates them.
int exec_ifcc(sim_core *c, int cls, uint32_t w, uint32_t at) {
    uint32_t op = fld(cls, LF_ALU, w);
    if (!alu_valid(op))
        return -1;
    if (op && cond_holds(c, (int)fld(cls, LF_CC, w))) {
        uint32_t ccr = c->sr & 0xff;
        alu_exec(c, op);
        if (!fld(cls, LF_UNCOND, w))
            c->sr = (c->sr & ~0xffu) | ccr;
    }
    c->pc = (at + 1) & 0xffffff;
    return 0;
}

// Shifts by an immediate count: asl/asr #n,S,D (158), lsl/lsr #n,D (161);
// by a register's count (its low 6 bits, 5 for the logical shifts):
// asl/asr sss,S,D (159), lsl/lsr sss,D (169).
int exec_shift_imm(sim_core *c, int cls, uint32_t w, uint32_t at) {
    int d = (int)fld(cls, LF_D, w);
    uint32_t n;
    if (cls == 159 || cls == 169) {
        static const int sss_reg[8] = {-1, -1, 12, 13, 4, 6, 5, 7}; // a1 b1 x0 y0 x1 y1
        int code = sss_reg[fld(cls, LF_SSS, w)];
        if (code < 0)
            return -1;
        sim_core_d6_read(c, code, &n);
        n &= cls == 159 ? 0x3f : 0x1f;
        if (n > (cls == 159 ? 55u : 24u))
            n = cls == 159 ? 55 : 24;
    } else {
        n = fld(cls, LF_IMM, w);
    }
    if (cls == 158 || cls == 159) {
        int64_t S = c->acc[fld(cls, LF_S, w)];
        int left = cls == 158 ? (int)fld(cls, LF_OP, w) : !fld(cls, LF_OP, w); // 159: bit set = asr
        if (n > 55)
            return -1;
        int64_t r;
        int carry = 0, v = 0;
        if (n == 0) {
            r = S;
        } else if (left) {
            carry = (int)((S >> (56 - n)) & 1);
            r = sim_sext56((int64_t)((uint64_t)S << n));
            int64_t top = S >> (55 - n); // the bits that pass through bit 55
            v = top != 0 && top != -1;
        } else {
            carry = (int)((S >> (n - 1)) & 1);
            r = S >> n;
        }
        c->acc[d] = r;
        set_flags(c, r, v, n ? carry : 0);
    } else {
        uint32_t a1 = (uint32_t)(c->acc[d] >> 24) & 0xffffff;
        int right = (int)fld(cls, LF_OP, w); // 161 and 169: bit set = lsr
        if (n > 24)
            return -1;
        int carry = 0;
        uint32_t r = a1;
        if (n) {
            carry = right ? (int)((a1 >> (n - 1)) & 1) : (int)((a1 >> (24 - n)) & 1);
            r = right ? a1 >> n : (a1 << n) & 0xffffff;
        }
        set_logic(c, d, r);
        c->sr = (c->sr & ~(uint32_t)SIM_SR_C) | (uint32_t)carry;
    }
    c->pc = (at + 1) & 0xffffff;
    return 0;
}

// ---- field operations, unsigned compare, sign-mode multiplies --------------
//
// Semantics this core defines for the $0c1xxx field group:
// - a field control word (the register S1, or the second word of the
//   immediate forms) gives the field width in bits 12-17 and its offset in
//   bits 0-5, both counted over the whole 56-bit accumulator from bit 0;
// - extract / extractu: the field of S comes back right-aligned in D (bit 0
//   up), sign-extended from the field's top bit / zero-extended;
// - insert: the low `width` bits of the 24-bit S2 replace the field of D,
//   the rest of D is kept;
// - merge S,D: D1 := (S bits 0-11) << 12 | (D1 bits 0-11), D2 follows D1's
//   sign, D0 kept;
// - clb S,D: 9 minus the number of leading bits of S equal to its bit 55
//   (0 for S = 0), as an integer in D1 (D2 sign, D0 cleared): the count that
//   normf takes to normalise S;
// - normf S,D: D shifted arithmetically right by the signed 24-bit S, or
//   left by -S when S is negative (counts beyond 56 act as 56);
// - cmpu S,D: D's low 48 bits compared unsigned with S (the other
//   accumulator's low 48 bits, or a 24-bit register as the upper half):
//   C = S above D, Z = equal, N = bit 47 of the difference;
// - all of them clear V and C (except cmpu's C) and set N and Z from the
//   56-bit result; extract/insert/merge/clb/normf leave L, E, U alone.
const int SSS_REG[8] = {-1, -1, 12, 13, 4, 6, 5, 7}; // a1 b1 x0 y0 x1 y1
const int QQQ_REG[8] = {-1, -1, 8, 9, 4, 6, 5, 7};   // a0 b0 x0 y0 x1 y1

void set_nz_clear_vc(sim_core *c, int64_t r) {
    uint32_t s = c->sr & ~(uint32_t)(SIM_SR_N | SIM_SR_Z | SIM_SR_V | SIM_SR_C);
    if ((r >> 55) & 1)
        s |= SIM_SR_N;
    if (((uint64_t)r & M56) == 0)
        s |= SIM_SR_Z;
    c->sr = s;
}

// Width and offset of a control word; widths past 56 act as 56.
void field_of(uint32_t ctl, int *width, int *offset) {
    *width = (int)((ctl >> 12) & 0x3f);
    *offset = (int)(ctl & 0x3f);
    if (*width > 56)
        *width = 56;
}

uint64_t low_mask(int bits) {
    return bits >= 64 ? ~0ULL : (1ULL << bits) - 1;
}

int64_t field_extract(int64_t s, int width, int offset, int is_signed) {
    if (width == 0 || offset >= 56)
        return 0;
    uint64_t f = (((uint64_t)s & M56) >> offset) & low_mask(width);
    if (is_signed && ((f >> (width - 1)) & 1))
        f |= ~low_mask(width);
    return sim_sext56((int64_t)f);
}

int64_t field_insert(int64_t d, uint64_t value, int width, int offset) {
    if (width == 0 || offset >= 56)
        return d;
    uint64_t m = (low_mask(width) << offset) & M56;
    uint64_t u = ((uint64_t)d & ~m) | ((value << offset) & m);
    return sim_sext56((int64_t)u);
}

int exec_field(sim_core *c, int cls, uint32_t w, uint32_t at) {
    int d = (int)fld(cls, LF_D, w);
    uint32_t next = (at + 1) & 0xffffff;
    uint32_t ctl = 0;
    switch (cls) {
    case 160: case 162: { // extract / extractu
        if (cls == 162) {
            int code = SSS_REG[fld(cls, LF_SSS, w)];
            if (code < 0)
                return -1;
            sim_core_d6_read(c, code, &ctl);
        } else {
            ctl = sim_core_fetch(c, next);
            next = (next + 1) & 0xffffff;
        }
        int width, offset;
        field_of(ctl, &width, &offset);
        int64_t r = field_extract(c->acc[fld(cls, LF_S, w)], width, offset, !fld(cls, LF_OP, w));
        c->acc[d] = r;
        set_nz_clear_vc(c, r);
        break;
    }
    case 163: case 164: { // insert
        int src = QQQ_REG[fld(cls, LF_QQQ, w)];
        if (src < 0)
            return -1;
        if (cls == 164) {
            int code = SSS_REG[fld(cls, LF_SSS, w)];
            if (code < 0)
                return -1;
            sim_core_d6_read(c, code, &ctl);
        } else {
            ctl = sim_core_fetch(c, next);
            next = (next + 1) & 0xffffff;
        }
        uint32_t v;
        sim_core_d6_read(c, src, &v);
        int width, offset;
        field_of(ctl, &width, &offset);
        if (width > 24)
            width = 24;
        int64_t r = field_insert(c->acc[d], v, width, offset);
        c->acc[d] = r;
        set_nz_clear_vc(c, r);
        break;
    }
    case 166: { // merge
        int code = SSS_REG[fld(cls, LF_SSS, w)];
        if (code < 0)
            return -1;
        uint32_t s;
        sim_core_d6_read(c, code, &s);
        uint32_t d1 = (uint32_t)(c->acc[d] >> 24) & 0xffffff;
        uint32_t m = ((s & 0xfff) << 12) | (d1 & 0xfff);
        int64_t r = al24(m) | (c->acc[d] & 0xffffff);
        c->acc[d] = r;
        set_nz_clear_vc(c, r);
        break;
    }
    case 167: { // clb
        int64_t s = c->acc[fld(cls, LF_S, w)];
        int32_t count = 0;
        if (((uint64_t)s & M56) != 0) {
            int top = (int)((s >> 55) & 1), lead = 0;
            while (lead < 56 && (int)((s >> (55 - lead)) & 1) == top)
                lead++;
            count = 9 - lead;
        }
        int64_t r = al24((uint32_t)count & 0xffffff);
        c->acc[d] = r;
        set_nz_clear_vc(c, r);
        break;
    }
    case 168: { // normf
        int code = SSS_REG[fld(cls, LF_SSS, w)];
        if (code < 0)
            return -1;
        uint32_t sv;
        sim_core_d6_read(c, code, &sv);
        int32_t n = sim_sext24(sv);
        int64_t D = c->acc[d], r;
        int v = 0;
        if (n >= 0) {
            r = D >> (n > 55 ? 55 : n);
        } else {
            int k = -n > 56 ? 56 : -n;
            r = sim_sext56((int64_t)((uint64_t)D << k));
            int64_t top = k >= 55 ? (D < 0 ? -1 : (D ? 1 : 0)) : D >> (55 - k);
            v = top != 0 && top != -1;
            if (k >= 56)
                r = 0;
        }
        c->acc[d] = r;
        set_flags(c, r, v, 0);
        break;
    }
    case 203: { // cmpu
        uint32_t g = fld(cls, LF_DXY, w);
        static const int ggg_reg[8] = {-1, -1, -1, -1, 4, 6, 5, 7};
        uint64_t S;
        if (g == 0) {
            S = (uint64_t)c->acc[d ^ 1] & 0xffffffffffffULL;
        } else if (ggg_reg[g] >= 0) {
            uint32_t v;
            sim_core_d6_read(c, ggg_reg[g], &v);
            S = (uint64_t)v << 24;
        } else {
            return -1;
        }
        uint64_t D = (uint64_t)c->acc[d] & 0xffffffffffffULL;
        uint64_t diff = (D - S) & 0xffffffffffffULL;
        uint32_t s = c->sr & ~(uint32_t)(SIM_SR_N | SIM_SR_Z | SIM_SR_V | SIM_SR_C);
        if (S > D)
            s |= SIM_SR_C;
        if (diff == 0)
            s |= SIM_SR_Z;
        if ((diff >> 47) & 1)
            s |= SIM_SR_N;
        c->sr = s;
        break;
    }
    default:
        return -1;
    }
    c->pc = next;
    return 0;
}

// Sign-mode multiplications: dmac (173), mac (174), mpy (175) with each
// source taken signed or unsigned.  The product is doubled like every
// fractional product of this core; dmac first shifts D right by 24 bits
// (arithmetic), so a 48-bit result can be built from two 24-bit halves.
int exec_sign_mode(sim_core *c, int cls, uint32_t w, uint32_t at) {
    static const uint8_t pair[16][2] = {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {0, 3}, {1, 0}, {2, 1}, {3, 2},
                                        {2, 2}, {3, 3}, {0, 2}, {1, 3}, {3, 0}, {0, 1}, {1, 2}, {2, 3}};
    static const int pair_reg[4] = {4, 6, 5, 7}; // x0 y0 x1 y1
    uint32_t mode = fld(cls, LF_SMODE, w);
    int s1_signed, s2_signed;
    if (cls == 173) {
        if (mode == 1)
            return -1;
        s1_signed = mode != 3;
        s2_signed = mode == 0;
    } else {
        s1_signed = mode == 0;
        s2_signed = 0;
    }
    int d = (int)fld(cls, LF_D, w);
    uint32_t p = fld(cls, LF_PAIR, w) & 15, v1, v2;
    sim_core_d6_read(c, pair_reg[pair[p][0]], &v1);
    sim_core_d6_read(c, pair_reg[pair[p][1]], &v2);
    int64_t a = s1_signed ? (int64_t)sim_sext24(v1) : (int64_t)(v1 & 0xffffff);
    int64_t b = s2_signed ? (int64_t)sim_sext24(v2) : (int64_t)(v2 & 0xffffff);
    int64_t prod = a * b * 2;
    if (fld(cls, LF_SIGN, w))
        prod = -prod;
    int64_t base = cls == 175 ? 0 : cls == 173 ? (c->acc[d] >> 24) : c->acc[d];
    store_arith(c, d, base + prod, -1);
    c->pc = (at + 1) & 0xffffff;
    return 0;
}

// ---- cache control, exceptions, vsl ---------------------------------------
//
// This core has no instruction cache: pflush, pflushun, pfree and the lock
// instructions do nothing beyond the address-register update of their
// effective address; the pc-relative forms take their second word.
int exec_cache(sim_core *c, int cls, uint32_t w, uint32_t at) {
    uint32_t len = 1;
    if (cls == 148 || cls == 149) {
        len = 2;
    } else if (cls == 153 || cls == 154) {
        int ea = ea_of(cls, w);
        if (!ea_valid(ea) || ea == 0x34) // an immediate names no address
            return -1;
        int imm;
        ea_eval(c, ea, sim_core_fetch(c, at + 1), &imm);
        len = ea_two_words(ea) ? 2 : 1;
    }
    c->pc = (at + len) & 0xffffff;
    return 0;
}

// swi, trapcc and illegal raise an exception: the return address and sr go
// on the hardware stack (rti returns), the interrupt mask (sr bits 8-9) goes
// to 3, the loop flags are cleared for the handler, and execution continues
// at vba plus the exception's vector offset.
const uint32_t VEC_SWI = 0x06, VEC_TRAP = 0x08, VEC_ILLEGAL = 0x3e;

void raise_exception(sim_core *c, uint32_t vec, uint32_t ret) {
    sim_core_push(c, ret, c->sr);
    c->sr = (c->sr | 0x300) & ~(uint32_t)(SIM_SR_LF | SR_FV);
    c->pc = (c->vba + vec) & 0xffffff;
}

int exec_exception(sim_core *c, int cls, uint32_t w, uint32_t at) {
    uint32_t next = (at + 1) & 0xffffff;
    if (cls == 104)
        raise_exception(c, VEC_SWI, next);
    else if (cls == 105)
        raise_exception(c, VEC_ILLEGAL, next);
    else if (cond_holds(c, (int)fld(cls, LF_CC, w)))
        raise_exception(c, VEC_TRAP, next);
    else
        c->pc = next;
    return 0;
}

// vsl S,i,l:ea: S1:S0 (48 bits) shifted left by one with the bit i entering
// at bit 0; the upper half is written to x:ea, the lower half to y:ea.
int exec_vsl(sim_core *c, int cls, uint32_t w, uint32_t at) {
    int ea = ea_of(cls, w);
    if (!ea_valid(ea) || ea == 0x34)
        return -1;
    int imm;
    uint32_t addr = ea_eval(c, ea, sim_core_fetch(c, at + 1), &imm);
    uint64_t v = (uint64_t)c->acc[fld(cls, LF_S, w)] & 0xffffffffffffULL;
    v = ((v << 1) | fld(cls, LF_IMM, w)) & 0xffffffffffffULL;
    sim_core_data_write(c, SIM_SPACE_X, addr, (uint32_t)(v >> 24));
    sim_core_data_write(c, SIM_SPACE_Y, addr, (uint32_t)v & 0xffffff);
    c->pc = (at + (ea_two_words(ea) ? 2 : 1)) & 0xffffff;
    return 0;
}

int exec_dispatch(sim_core *c, int cls, uint64_t packed, uint32_t w, uint32_t at) {
    switch (cls) {
    case 0: return exec_xy_double(c, packed, at);
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: return exec_xy_single(c, cls, w, at);
    case 9: case 10: return exec_l_move(c, cls, w, at);
    case 11: case 12: case 13: case 14: case 15: case 16: case 17: case 18: case 19:
        return exec_reg_forms(c, cls, w, at);
    case 22: case 23: case 24: case 25: case 26: case 27: case 44: case 45: return exec_jump(c, cls, w, at);
    case 130: case 131: case 132: case 133: case 134: case 135: case 136: case 137:
        return exec_branch(c, cls, w, at);
    case 71: case 72: case 73: case 74: case 75: case 76: case 77: case 78:
    case 138: case 139: case 140: case 141:
        return exec_loop(c, cls, w, at);
    case 79: case 80: case 194: case 195: case 83: case 84: case 198: case 199:
    case 81: case 82: case 196: case 197: case 85: case 86: case 172: case 193:
        return exec_movec(c, cls, w, at);
    case 87: case 88: case 142: case 143: return exec_lua(c, cls, w, at);
    case 126: case 127: case 128: case 129: return exec_branch_reg(c, cls, w, at);
    case 89: case 90: case 156: return exec_tcc(c, cls, w, at);
    case 170: case 171: return exec_alu_imm(c, cls, w, at);
    case 109: case 155: return exec_mul_imm(c, cls, w, at);
    case 91: return exec_norm(c, cls, w, at);
    case 92: return exec_div(c, cls, w, at);
    case 144: case 145: return exec_lra(c, cls, w, at);
    case 151: case 152: return exec_move_disp(c, cls, w, at);
    case 20: case 21: return exec_xr_ry(c, cls, w, at);
    case 65: case 66: case 67: case 176: case 177: case 178: case 179: case 180: return exec_movep(c, cls, w, at);
    case 69: case 70: return exec_movem(c, cls, w, at);
    case 62: case 63: case 64: case 68: return exec_acc_swap(c, cls, w, at);
    case 157: return exec_ifcc(c, cls, w, at);
    case 158: case 159: case 161: case 169: return exec_shift_imm(c, cls, w, at);
    case 160: case 162: case 163: case 164: case 166: case 167: case 168: case 203:
        return exec_field(c, cls, w, at);
    case 173: case 174: case 175: return exec_sign_mode(c, cls, w, at);
    case 146: case 147: case 148: case 149: case 153: case 154: case 204: return exec_cache(c, cls, w, at);
    case 104: case 105: case 150: return exec_exception(c, cls, w, at);
    case 205: return exec_vsl(c, cls, w, at);
    default: {
        int bitop = (cls >= 28 && cls <= 61) || (cls >= 110 && cls <= 125) || (cls >= 181 && cls <= 192);
        const bit_class *bc = bitop ? bit_class_of(cls) : nullptr;
        return bc ? exec_bit(c, *bc, cls, w, at) : exec_simple(c, cls, w, at);
    }
    }
}

// ---- decoded words ----------------------------------------------------------
//
// The handlers below run a word from its decoded form.  The hot classes get
// their own handler with the operands taken out at decode and their validity
// settled there; every other class runs through exec_dispatch as decoded.

// Every class: the dispatch, undoing what a refusal may have touched.
int op_generic(sim_core *c, const sim_op &o, uint32_t at) {
    // Unknown words must leave no trace: snapshot what an early refusal could touch.
    uint32_t saved_r[8];
    for (int i = 0; i < 8; i++)
        saved_r[i] = c->r[i];
    if (exec_dispatch(c, o.cls, o.fields, o.word, at) < 0) {
        for (int i = 0; i < 8; i++)
            c->r[i] = saved_r[i];
        c->pc = at;
        return -1;
    }
    return 0;
}

// A word found invalid at decode.
int op_refused(sim_core *c, const sim_op &, uint32_t at) {
    c->pc = at;
    return -1;
}

// Class 0: two parallel moves and an ALU operation, one handler for each
// pair of address modes (1-4) and move directions, so that none of them is
// decided again at each execution.
template <int XMODE, int YMODE, int XREAD, int YREAD>
int op_xy_double(sim_core *c, const sim_op &o, uint32_t at) {
    return xy_double_run(c, o.fields, at, XMODE, YMODE, XREAD, YREAD);
}

template <size_t... I>
constexpr std::array<sim_op_fn, sizeof...(I)> xy_double_handlers(std::index_sequence<I...>) {
    return {{&op_xy_double<(int)(I >> 4) + 1, (int)((I >> 2) & 3) + 1, (int)((I >> 1) & 1), (int)(I & 1)>...}};
}
// By (x mode - 1) * 16 + (y mode - 1) * 4 + x read * 2 + y read.
constexpr std::array<sim_op_fn, 64> xy_double_table = xy_double_handlers(std::make_index_sequence<64>());

sim_op_fn xy_double_handler(uint64_t packed) {
    int xmode = (int)(packed >> 3) & 7, ymode = (int)(packed >> 9) & 7;
    int xread = (int)((packed >> 24) & 1), yread = (int)((packed >> 25) & 1);
    return xy_double_table[(size_t)((xmode - 1) * 16 + (ymode - 1) * 4 + xread * 2 + yread)];
}

// Class 19: the ALU operation alone (a: the ALU byte).
int op_alu_only(sim_core *c, const sim_op &o, uint32_t at) {
    alu_exec(c, o.a);
    c->pc = (at + 1) & 0xffffff;
    return 0;
}

// dec and inc (a: the accumulator).
int op_dec(sim_core *c, const sim_op &o, uint32_t at) {
    int64_t D = c->acc[o.a];
    store_arith(c, (int)o.a, D - 1, sub_borrow(D, 1));
    c->pc = (at + 1) & 0xffffff;
    return 0;
}
int op_inc(sim_core *c, const sim_op &o, uint32_t at) {
    int64_t D = c->acc[o.a];
    store_arith(c, (int)o.a, D + 1, add_carry(D, 1));
    c->pc = (at + 1) & 0xffffff;
    return 0;
}

// Jumps and calls to a 12-bit address (a: target; b: bit 0 call, bit 1
// conditional, bits 8 up the condition code).
int op_jump_short(sim_core *c, const sim_op &o, uint32_t at) {
    bool taken = !(o.b & 2) || cond_holds(c, (int)(o.b >> 8));
    transfer(c, taken, o.b & 1, o.a, (at + 1) & 0xffffff);
    return 0;
}

// Chooses the handler and takes out its operands.
void decode(sim_op &o, uint32_t at, uint32_t w) {
    o.addr = at;
    o.word = w;
    o.cls = dasm_classify_word(w);
    o.fields = 0;
    o.a = o.b = 0;
    o.fn = op_generic;
    int cls = o.cls;
    if (cls == 0) {
        o.fields = xy_pack(cls, w);
        o.fn = xy_double_valid(o.fields) ? xy_double_handler(o.fields) : op_refused;
    } else if (cls == 19) {
        uint32_t op = fld(cls, LF_ALU, w);
        o.a = op;
        o.fn = alu_valid(op) && op != 0 ? op_alu_only : op_refused;
    } else if (cls == 102 || cls == 103) {
        o.a = fld(cls, LF_D, w) & 1;
        o.fn = cls == 102 ? op_dec : op_inc;
    } else if (cls >= 22 && cls <= 25) {
        o.a = fld(cls, LF_ADDR, w) & 0xffffff;
        int conditional = layout_has_field(cls, LF_CC);
        o.b = (cls == 22 || cls == 24 ? 1u : 0u) | (conditional ? 2u : 0u) |
              (conditional ? fld(cls, LF_CC, w) << 8 : 0u);
        o.fn = op_jump_short;
    }
}

inline const sim_op &decoded(sim_core *c, uint32_t at) {
    sim_op &o = c->ops[at & (SIM_OPS - 1)];
    if (o.addr != at)
        decode(o, at, sim_core_fetch(c, at));
    return o;
}

// End of a DO loop: the instruction whose last word is at la fell through.
inline void loop_end(sim_core *c, uint32_t at) {
    if ((c->sr & SIM_SR_LF) && c->pc != at && ((c->pc - 1) & 0xffffff) == c->la) {
        uint32_t len_ok = (c->pc - at) & 0xffffff;
        if (len_ok <= 2) {
            if (c->sr & SR_FV) {
                c->pc = c->ssh[c->sp & 15];
            } else if (c->lc <= 1) {
                loop_exit(c);
            } else {
                c->lc = (c->lc - 1) & 0xffffff;
                c->pc = c->ssh[c->sp & 15];
            }
        }
    }
}

} // namespace

int sim_exec_one(sim_core *c) {
    uint32_t at = c->pc;
    if (c->rep_pending && at == c->rep_pc) {
        c->rep_pending = 0;
        c->rep_active = 1;
    }
    const sim_op &o = decoded(c, at);
    if (o.fn(c, o, at) < 0)
        return -1;
    if (c->mode != SIM_MODE_USER)
        return 0;
    if (c->rep_active && at == c->rep_pc) {
        if (--c->rep_left > 0) {
            c->pc = at;
            return 0;
        }
        c->rep_active = 0;
    }
    loop_end(c, at);
    return 0;
}

uint64_t sim_exec_run_plain(sim_core *c, uint64_t budget) {
    uint64_t done = 0;
    c->fetch_exempt = 0; // only a fetch breakpoint looks at it, and none is set
    while (done < budget) {
        uint32_t at = c->pc;
        const sim_op &o = decoded(c, at);
        if (o.fn(c, o, at) < 0) {
            c->unimpl_word = o.word;
            c->unimpl_pc = at;
            sim_core_enter_debug(c, SIM_STOP_UNIMPLEMENTED, at);
            break;
        }
        done++;
        c->trace_ring[c->trace_head] = at;
        c->trace_head = c->trace_head == 11 ? 0 : c->trace_head + 1;
        if (c->mode != SIM_MODE_USER)
            break;
        loop_end(c, at);
        if (c->rep_pending)
            break; // the next instruction repeats: sim_core_run watches it
    }
    c->executed += done;
    return done;
}
