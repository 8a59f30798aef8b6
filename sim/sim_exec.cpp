// Instruction execution of the simulated core.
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
// - illegal, and every word this core does not execute, stops the core like
//   a forced stop (the word and its address are kept for the log).
#include "sim/sim_core_impl.h"

namespace {

const uint64_t M56 = 0xffffffffffffffULL;
const uint32_t SR_FV = 0x4000;

inline int64_t al24(uint32_t v) {
    return (int64_t)sim_sext24(v) * (int64_t)0x1000000;
}

// ---- registers by instruction-field code -------------------------------

int reg_valid(int code) {
    if (code >= 4 && code <= 39)
        return 1;
    switch (code) {
    case 42: case 48: case 49: case 56: case 57: case 58: case 59: case 60: case 61: case 62: case 63:
        return 1;
    default:
        return 0;
    }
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

int cond_holds(const sim_core *c, int cc) {
    uint32_t s = c->sr;
    int C = s & 1, V = (s >> 1) & 1, Z = (s >> 2) & 1, N = (s >> 3) & 1;
    int U = (s >> 4) & 1, E = (s >> 5) & 1, L = (s >> 6) & 1;
    int base;
    switch (cc & 7) {
    case 0: base = !C; break;
    case 1: base = !(N ^ V); break;
    case 2: base = !Z; break;
    case 3: base = !N; break;
    case 4: base = !(Z | (!U & !E)); break;
    case 5: base = !E; break;
    case 6: base = !L; break;
    default: base = !(Z | (N ^ V)); break;
    }
    return base ^ ((cc >> 3) & 1);
}

// ---- data ALU ------------------------------------------------------------

void set_flags(sim_core *c, int64_t r, int v, int carry) {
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
void store_arith(sim_core *c, int d, int64_t exact, int carry) {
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

void alu_exec(sim_core *c, uint32_t op) {
    op &= 0xff;
    int d = (op >> 3) & 1;
    int64_t D = c->acc[d];
    if (op & 0x80) {
        static const int first[8] = {4, 6, 5, 7, 4, 6, 5, 7};  // x0 y0 x1 y1 x0 y0 x1 y1
        static const int second[8] = {4, 6, 4, 6, 7, 4, 6, 5}; // x0 y0 x0 y0 y1 x0 y0 x1
        int q = (op >> 4) & 7;
        uint32_t s1, s2;
        sim_core_d6_read(c, first[q], &s1);
        sim_core_d6_read(c, second[q], &s2);
        int64_t p = (int64_t)sim_sext24(s1) * (int64_t)sim_sext24(s2) * 2;
        if (op & 4)
            p = -p;
        int64_t exact = (op & 2) ? D + p : p;
        if (op & 1)
            exact = round_conv(exact);
        store_arith(c, d, exact, -1);
        return;
    }
    int row = (op >> 4) & 7, col = op & 7;
    int64_t other = c->acc[d ^ 1];
    uint32_t a1 = (uint32_t)(D >> 24) & 0xffffff;
    int C = c->sr & SIM_SR_C;
    if (row >= 4) {
        static const int src_code[4] = {4, 6, 5, 7}; // x0 y0 x1 y1
        uint32_t sv;
        sim_core_d6_read(c, src_code[row - 4], &sv);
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
uint32_t ea_eval(sim_core *c, int ea, uint32_t w2, int *immediate) {
    int mmm = (ea >> 3) & 7, n = ea & 7;
    uint32_t r = c->r[n], m = c->m[n];
    *immediate = 0;
    switch (mmm) {
    case 0: c->r[n] = sim_core_modify_address(r, c->n[n], -1, m); return r;
    case 1: c->r[n] = sim_core_modify_address(r, c->n[n], 1, m); return r;
    case 2: c->r[n] = sim_core_modify_address(r, 1, -1, m); return r;
    case 3: c->r[n] = sim_core_modify_address(r, 1, 1, m); return r;
    case 4: return r;
    case 5: return sim_core_modify_address(r, c->n[n], 1, m);
    case 7: c->r[n] = sim_core_modify_address(r, 1, -1, m); return c->r[n];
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

// Count of a REP/DO operand form (bits 14-15: 0 absolute short, 1 ea, 3 register).
int loop_count(sim_core *c, uint32_t w, uint32_t *count) {
    int form = (w >> 14) & 3, f = (w >> 8) & 0x3f;
    int space = (w & 0x40) ? SIM_SPACE_Y : SIM_SPACE_X;
    int imm;
    switch (form) {
    case 0: *count = sim_core_data_read(c, space, (uint32_t)f); return 0;
    case 1:
        if (((f >> 3) & 7) == 6)
            return -1;
        *count = sim_core_data_read(c, space, ea_eval(c, f, 0, &imm));
        return 0;
    case 3:
        if (!reg_valid(f))
            return -1;
        return sim_core_d6_read(c, f, count);
    default: return -1;
    }
}

int loop_form_valid(uint32_t w) {
    int form = (w >> 14) & 3, f = (w >> 8) & 0x3f;
    if (form == 2)
        return 0;
    if (form == 1)
        return ((f >> 3) & 7) != 6;
    if (form == 3)
        return reg_valid(f);
    return 1;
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
    else if (p.kind == 2)
        sim_core_data_write(c, p.space, p.addr, p.value);
}

// 5-bit register field of the parallel moves (4..31).
int reg5_valid(int code) {
    return code >= 4 && code <= 31;
}

// X or Y memory move with one register (classes of 0x40..0x7f, not L:).
int exec_xy_single(sim_core *c, uint32_t w, uint32_t at) {
    int reg = (int)(((w >> 20) & 3) << 3 | ((w >> 16) & 7));
    int space = (w & 0x80000) ? SIM_SPACE_Y : SIM_SPACE_X;
    int read = (w >> 15) & 1;
    int f = (w >> 8) & 0x3f;
    uint32_t op = w & 0xff;
    int has_ea = (w >> 14) & 1;
    if (!reg5_valid(reg) || !alu_valid(op) || (has_ea && !ea_valid(f)))
        return -1;
    int two = has_ea && ea_two_words(f);
    uint32_t w2 = two ? sim_core_fetch(c, at + 1) : 0;
    int imm = 0;
    uint32_t addr = has_ea ? ea_eval(c, f, w2, &imm) : (uint32_t)f;
    if (imm && !read)
        return -1; // cannot store into an immediate (checked before any effect matters)
    pending_write pw = {0, 0, 0, 0, 0};
    if (read) {
        uint32_t v = imm ? addr : sim_core_data_read(c, space, addr);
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

// L: moves (x and y words at one address).
int exec_l_move(sim_core *c, uint32_t w, uint32_t at) {
    int l = (int)(((w >> 19) & 1) << 2 | ((w >> 16) & 3));
    int read = (w >> 15) & 1;
    int f = (w >> 8) & 0x3f;
    int has_ea = (w >> 14) & 1;
    uint32_t op = w & 0xff;
    if (!alu_valid(op) || (has_ea && !ea_valid(f)) || (has_ea && ((f >> 3) & 7) == 6 && (f & 7) == 4))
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

// X and Y memory moves in one instruction (bit 23 set).
int exec_xy_double(sim_core *c, uint32_t w, uint32_t at) {
    static const int xy_mode[4] = {4, 1, 2, 3}; // (r), (r)+n, (r)-, (r)+
    static const int xreg[4] = {4, 5, 14, 15};  // x0 x1 a b
    static const int yreg[4] = {6, 7, 14, 15};  // y0 y1 a b
    uint32_t op = w & 0xff;
    if (!alu_valid(op))
        return -1;
    int xr = (w >> 8) & 7, yr = (int)(((w >> 13) & 3) | ((xr & 4) ^ 4));
    int xea = xy_mode[(w >> 11) & 3] << 3 | xr, yea = xy_mode[(w >> 20) & 3] << 3 | yr;
    int xread = (w >> 15) & 1, yread = (w >> 22) & 1;
    int xd = xreg[(w >> 18) & 3], yd = yreg[(w >> 16) & 3];
    int imm;
    uint32_t xa = ea_eval(c, xea, 0, &imm), ya = ea_eval(c, yea, 0, &imm);
    pending_write px, py;
    uint32_t v;
    if (xread) {
        px = {1, xd, 0, 0, sim_core_data_read(c, SIM_SPACE_X, xa)};
    } else {
        sim_core_d6_read(c, xd, &v);
        px = {2, 0, SIM_SPACE_X, xa, v};
    }
    if (yread) {
        py = {1, yd, 0, 0, sim_core_data_read(c, SIM_SPACE_Y, ya)};
    } else {
        sim_core_d6_read(c, yd, &v);
        py = {2, 0, SIM_SPACE_Y, ya, v};
    }
    alu_exec(c, op);
    commit(c, px);
    commit(c, py);
    c->pc = (at + 1) & 0xffffff;
    return 0;
}

// 0x20..0x3f: no move, address update, register move, short immediate.
int exec_reg_forms(sim_core *c, uint32_t w, uint32_t at) {
    uint32_t op = w & 0xff;
    if (!alu_valid(op))
        return -1;
    if (w >= 0x240000) { // #xx,D
        int reg = (w >> 16) & 0x1f;
        uint32_t xx = (w >> 8) & 0xff;
        alu_exec(c, op);
        sim_core_d6_write(c, reg, xx);
    } else if ((w & 0xffe000) == 0x202000 || (w & 0xffe000) == 0x206000) {
        return -1; // conditional execution: not in this core
    } else if ((w & 0xffe000) == 0x200000) {
        if (op == 0)
            return -1; // neither a move nor an operation
        alu_exec(c, op);
    } else if ((w & 0xffe000) == 0x204000) { // (rN) update
        int imm;
        alu_exec(c, op);
        ea_eval(c, (int)((w >> 11) & 3) << 3 | (int)((w >> 8) & 7), 0, &imm);
    } else {
        int src = (w >> 13) & 0x1f, dst = (w >> 8) & 0x1f;
        if (!reg5_valid(src) || !reg5_valid(dst))
            return -1;
        uint32_t v;
        sim_core_d6_read(c, src, &v);
        alu_exec(c, op);
        sim_core_d6_write(c, dst, v);
    }
    c->pc = (at + 1) & 0xffffff;
    return 0;
}

// ---- non-parallel instructions (0x00..0x0f) -------------------------------------

int exec_plain(sim_core *c, uint32_t w, uint32_t at) {
    uint32_t next = (at + 1) & 0xffffff;
    uint32_t w2 = sim_core_fetch(c, next);
    int top = (int)(w >> 16);
    int imm;
    switch (top) {
    case 0x00:
        if (w == 0x000000 || w == 0x000084) { // nop, reset (no peripherals to reset)
            c->pc = next;
            return 0;
        }
        if (w == 0x000200 || ((w & 0xfffff0) == 0x000300 && cond_holds(c, (int)(w & 0xf)))) {
            sim_core_enter_debug(c, SIM_STOP_DEBUG_INSN, next);
            return 0;
        }
        if ((w & 0xfffff0) == 0x000300) {
            c->pc = next;
            return 0;
        }
        if (w == 0x00000c) { // rts
            c->pc = c->ssh[c->sp & 15];
            sim_core_pop(c);
            return 0;
        }
        if (w == 0x000004) { // rti
            c->pc = c->ssh[c->sp & 15];
            c->sr = c->ssl[c->sp & 15] & 0xfbefff;
            sim_core_pop(c);
            return 0;
        }
        if (w == 0x000087 || w == 0x000086) { // stop, wait
            c->pc = next;
            c->mode = SIM_MODE_STOPWAIT;
            return 0;
        }
        if (w == 0x00008c) { // enddo
            loop_exit(c);
            c->pc = next;
            return 0;
        }
        if ((w & 0xfffffc) == 0x000008) { // inc/dec a/b
            int d = w & 1;
            int64_t D = c->acc[d];
            if (w & 2)
                store_arith(c, d, D - 1, sub_borrow(D, 1));
            else
                store_arith(c, d, D + 1, add_carry(D, 1));
            c->pc = next;
            return 0;
        }
        if (w == 0x000203) { // do forever
            loop_start(c, 0, w2, (at + 2) & 0xffffff, 1);
            return 0;
        }
        if ((w & 0xfffff0) == 0x000210) { // brkcc
            if (cond_holds(c, (int)(w & 0xf)) && (c->sr & SIM_SR_LF)) {
                uint32_t end = (c->la + 1) & 0xffffff;
                loop_exit(c);
                c->pc = end;
            } else {
                c->pc = next;
            }
            return 0;
        }
        if ((w & 0xff00fc) == 0x0000b8 || (w & 0xff00fc) == 0x0000f8) { // andi / ori
            uint32_t xx = (w >> 8) & 0xff;
            int dest = w & 3, ori = (w & 0x40) != 0;
            uint32_t *reg = dest < 2 ? &c->sr : &c->omr;
            int shift = (dest & 1) ? 0 : 8;
            if (dest >= 2)
                shift = (dest == 2) ? 0 : 8;
            uint32_t mask = 0xffu << shift, field = xx << shift;
            *reg = ori ? (*reg | field) : (*reg & (field | ~mask));
            c->pc = next;
            return 0;
        }
        return -1;
    case 0x04:
        if ((w & 0xffc000) == 0x040000) { // lua (rN + displacement), D
            int disp = (int)(((w >> 11) & 7) << 4 | ((w >> 4) & 0xf));
            if (disp & 0x40)
                disp -= 0x80;
            uint32_t v = (c->r[(w >> 8) & 7] + (uint32_t)disp) & 0xffffff;
            if (w & 8)
                c->n[w & 7] = v;
            else
                c->r[w & 7] = v;
            c->pc = next;
            return 0;
        }
        if ((w & 0xff60f0) == 0x044010) { // lua ea, D
            int n = (w >> 8) & 7;
            uint32_t saved = c->r[n];
            ea_eval(c, (int)((w >> 11) & 3) << 3 | n, 0, &imm);
            uint32_t v = c->r[n];
            c->r[n] = saved;
            if (w & 8)
                c->n[w & 7] = v;
            else
                c->r[w & 7] = v;
            c->pc = next;
            return 0;
        }
        if ((w & 0xff40a0) == 0x0440a0) { // movec register <-> control register
            int other = (w >> 8) & 0x3f, ctrl = w & 0x3f;
            if (!reg_valid(other) || !reg_valid(ctrl))
                return -1;
            uint32_t v;
            if (w & 0x8000) {
                sim_core_d6_read(c, other, &v);
                sim_core_d6_write(c, ctrl, v);
            } else {
                sim_core_d6_read(c, ctrl, &v);
                sim_core_d6_write(c, other, v);
            }
            c->pc = next;
            return 0;
        }
        return -1;
    case 0x05:
        if (!(w & 0x20)) { // short branches: bscc, bcc, bsr, bra
            int disp = (int)(((w >> 6) & 0xf) << 5 | (w & 0x1f));
            if (disp & 0x100)
                disp -= 0x200;
            uint32_t target = (at + (uint32_t)disp) & 0xffffff;
            int kind = (w >> 10) & 3, cc = (w >> 12) & 0xf;
            int taken = kind >= 2 || cond_holds(c, cc);
            if (!taken)
                c->pc = next;
            else if (kind == 0 || kind == 2)
                jump_sub(c, target, next);
            else
                c->pc = target;
            return 0;
        }
        if (w & 0x80) { // movec #xx, control register
            int ctrl = w & 0x3f;
            if (!reg_valid(ctrl))
                return -1;
            sim_core_d6_write(c, ctrl, (w >> 8) & 0xff);
            c->pc = next;
            return 0;
        }
        { // movec x:/y: memory <-> control register
            int ctrl = w & 0x3f, f = (w >> 8) & 0x3f, has_ea = (w >> 14) & 1;
            int space = (w & 0x40) ? SIM_SPACE_Y : SIM_SPACE_X;
            if (!reg_valid(ctrl) || (has_ea && !ea_valid(f)))
                return -1;
            int two = has_ea && ea_two_words(f);
            uint32_t addr = has_ea ? ea_eval(c, f, w2, &imm) : (uint32_t)f;
            uint32_t v;
            if (w & 0x8000) {
                v = imm ? addr : sim_core_data_read(c, space, addr);
                sim_core_d6_write(c, ctrl, v);
            } else {
                if (imm)
                    return -1;
                sim_core_d6_read(c, ctrl, &v);
                sim_core_data_write(c, space, addr, v);
            }
            c->pc = (at + (two ? 2 : 1)) & 0xffffff;
            return 0;
        }
    case 0x06: {
        uint32_t count;
        if ((w & 0xff00a0) == 0x0600a0) { // rep #n
            count = ((w & 0xf) << 8) | ((w >> 8) & 0xff);
        } else if ((w & 0xff00b0) == 0x060080) { // do #n, end
            loop_start(c, ((w & 0xf) << 8) | ((w >> 8) & 0xff), w2, (at + 2) & 0xffffff, 0);
            return 0;
        } else if ((w & 0xff00b0) == 0x060090) { // dor #n, end
            loop_start(c, ((w & 0xf) << 8) | ((w >> 8) & 0xff), at + w2, (at + 2) & 0xffffff, 0);
            return 0;
        } else {
            if ((w & 0x0f) != 0 || !loop_form_valid(w))
                return -1;
            if (loop_count(c, w, &count) < 0)
                return -1;
            if (!(w & 0x20)) { // do / dor with a counted operand
                uint32_t last = (w & 0x10) ? at + w2 : w2;
                loop_start(c, count, last, (at + 2) & 0xffffff, 0);
                return 0;
            }
        }
        c->rep_pending = 1;
        c->rep_active = 0;
        c->rep_left = count ? count : 1;
        c->rep_pc = next;
        c->pc = next;
        return 0;
    }
    case 0x0a: case 0x0b: {
        int f = (w >> 8) & 0x3f, sub = top == 0x0b;
        if ((w & 0xffc0ff) == 0x0ac080 || (w & 0xffc0ff) == 0x0bc080 || (w & 0xffc0f0) == 0x0ac0a0 ||
            (w & 0xffc0f0) == 0x0bc0a0) {
            if (!ea_valid(f) || (((f >> 3) & 7) == 6 && (f & 7) != 0))
                return -1;
            int two = ea_two_words(f);
            uint32_t ret = (at + (two ? 2 : 1)) & 0xffffff;
            int taken = (w & 0x20) ? cond_holds(c, (int)(w & 0xf)) : 1;
            uint32_t target = ea_eval(c, f, w2, &imm);
            if (!taken)
                c->pc = ret;
            else if (sub)
                jump_sub(c, target, ret);
            else
                c->pc = target;
            return 0;
        }
        return -1;
    }
    case 0x0c:
        if ((w & 0xfff000) == 0x0c0000) {
            c->pc = w & 0xfff;
            return 0;
        }
        return -1;
    case 0x0d:
        if ((w & 0xfff000) == 0x0d0000) {
            jump_sub(c, w & 0xfff, next);
            return 0;
        }
        if ((w & 0xfff800) == 0x0d1000 && !(w & 0x30)) { // long pc-relative branches
            uint32_t target = (at + w2) & 0xffffff, ret = (at + 2) & 0xffffff;
            int kind = (w >> 6) & 3, cc = w & 0xf;
            int taken = kind >= 2 || cond_holds(c, cc);
            if (kind >= 2 && (w & 0xf))
                return -1;
            if (!taken)
                c->pc = ret;
            else if (kind == 0 || kind == 2)
                jump_sub(c, target, ret);
            else
                c->pc = target;
            return 0;
        }
        return -1;
    case 0x0e:
    case 0x0f: {
        uint32_t target = w & 0xfff;
        if (!cond_holds(c, (int)((w >> 12) & 0xf)))
            c->pc = next;
        else if (top == 0x0f)
            jump_sub(c, target, next);
        else
            c->pc = target;
        return 0;
    }
    default:
        return -1;
    }
}

// Length in words of an instruction this core executes (for the loop end).
int exec_dispatch(sim_core *c, uint32_t w, uint32_t at) {
    if (w & 0x800000)
        return exec_xy_double(c, w, at);
    if (w >= 0x400000) {
        if ((w & 0x340000) == 0)
            return exec_l_move(c, w, at);
        return exec_xy_single(c, w, at);
    }
    if (w >= 0x200000)
        return exec_reg_forms(c, w, at);
    if (w >= 0x100000)
        return -1; // X:R and R:Y moves: not in this core
    return exec_plain(c, w, at);
}

} // namespace

int sim_exec_one(sim_core *c) {
    uint32_t at = c->pc;
    uint32_t w = sim_core_fetch(c, at);
    if (c->rep_pending && at == c->rep_pc) {
        c->rep_pending = 0;
        c->rep_active = 1;
    }
    // Unknown words must leave no trace: snapshot what an early refusal could touch.
    uint32_t saved_r[8];
    for (int i = 0; i < 8; i++)
        saved_r[i] = c->r[i];
    if (exec_dispatch(c, w, at) < 0) {
        for (int i = 0; i < 8; i++)
            c->r[i] = saved_r[i];
        c->pc = at;
        return -1;
    }
    if (c->mode != SIM_MODE_USER)
        return 0;
    if (c->rep_active && at == c->rep_pc) {
        if (--c->rep_left > 0) {
            c->pc = at;
            return 0;
        }
        c->rep_active = 0;
    }
    // End of a DO loop: the instruction whose last word is at la fell through.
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
    return 0;
}
