// Parallel-move encoders: the X and Y move fields of a line to the move
// forms of the parallel-move decode classes, and the peripheral moves.
#include <cctype>
#include <cstring>
#include <string>

#include "instr/asm_fields.h"
#include "instr/asm_line.h"
#include "instr/asm_operand.h"
#include "instr/dasm_table.h"
#include "instr/errmsg.h"
#include "instr/layout.h"

namespace {

// Records the message as the current error and returns false, so a check can fail with a single
// return fail(...) statement.
bool fail(const char *msg) {
    set_error_message(msg);
    return false;
}

// Shared error for move forms that this code accepts only when mode is 1.
const char *const NOT_ALLOWED = "Instruction does not allow data movement specified";

enum side_kind { SK_REG, SK_MEM, SK_IMM };
// One operand of a move field. The kind field says whether op holds a register, a memory reference
// or an immediate. A side starts as a register.
struct side {
    side_kind kind = SK_REG;
    asm_operand op;
};

// Treats any letter followed by a colon as a space prefix. The letter itself is checked later by
// asm_memory_space. An empty string stops at the isalpha test, so p[1] is never read.
bool has_space_prefix(const char *p) { return std::isalpha((unsigned char)p[0]) && p[1] == ':'; }

// Covers the codes from AR_A through AR_B2, plus those from AR_R0 up to the eighth code past
// AR_N0. These are the registers that have a 5-bit asm_enc_ddddd code in the forms below.
bool is_ddddd(int r) { return (r >= AR_A && r <= AR_B2) || (r >= AR_R0 && r < AR_N0 + 8); }
bool is_acc(int r) { return r == AR_A || r == AR_B; }

// A memory operand with its space prefix.
bool read_mem(side &s, int sep) {
    s.kind = SK_MEM;
    // Space set 6 is passed to asm_memory_space. An "n:" prefix gives AS_NONE, which the next line
    // turns into the missing-specifier error.
    if (!asm_memory_space(s.op, 6)) return false;
    if (s.op.space == AS_NONE) return fail("Missing memory space specifier");
    // Uses indirect kind 1, which allows every register-indirect form including pre-decrement and
    // indexed. Uses absolute kind 6, which sizes the address from its value and marks: below 64 is
    // 6-bit, 0xffff80 and up is I/O short, anything else is long. Registers and immediates are
    // refused.
    return asm_parse_operand(sep, s.op, 0, 1, 6, 0);
}

// The source operand of a move field.
bool read_source(side &s) {
    const char *p = asm_cur.p;
    // A space-prefixed source is memory and must be followed by the comma that separates it from
    // the destination.
    if (has_space_prefix(p)) return read_mem(s, SEP_COMMA);
    if (*p == '#') {
        s.kind = SK_IMM;
        // Immediate kind 7 gives an 8-bit form for values 0..255 with no long mark, and a long
        // form otherwise. Fractional (floating) values are also accepted.
        return asm_parse_operand(SEP_COMMA, s.op, 0, 0, 0, 7);
    }
    if (*p == '(' || (p[0] == '-' && p[1] == '(') || !std::isalpha((unsigned char)*p)) {
        // A memory operand without its space (update forms are taken before).
        return fail("Missing memory space specifier");
    }
    s.kind = SK_REG;
    // Register class 18 is the C17 registers plus the x, y, ab, ba, a10 and b10 pairs.
    return asm_parse_operand(SEP_COMMA, s.op, 18, 0, 0, 0);
}

// The destination: a register, or memory when the source is a register.
bool read_dest(side &s, const side &src) {
    if (has_space_prefix(asm_cur.p)) {
        // Memory can be a destination only when the source is a register, so memory-to-memory and
        // immediate-to-memory moves are rejected here.
        if (src.kind != SK_REG) return fail("Illegal X field destination specified");
        // Separator 0 means the memory destination must be the last thing in the field.
        return read_mem(s, 0);
    }
    s.kind = SK_REG;
    // SEP_DEST makes asm_parse_operand record which accumulator parts are written, so a second
    // write of the same part, even from the other move field, fails as a duplicate.
    if (!asm_parse_operand(SEP_DEST, s.op, 18, 0, 0, 0)) {
        return false;
    }
    return true;
}

// Assembles one instruction word for a decode class. It starts from that class's base opcode, and
// each put or ea call writes one field through the layout code and returns the builder, so calls
// chain and .w gives the result.
struct builder {
    int cls;
    uint32_t w;
    explicit builder(int c) : cls(c), w(asm_decode_base(c)) {}
    builder &put(int f, uint32_t v) {
        w = layout_put_field(cls, f, w, v);
        return *this;
    }
    builder &ea(int code) {
        w = layout_put_ea(cls, w, (uint32_t)code);
        return *this;
    }
};

// Turns the instruction into two words and keeps only the low 24 bits as the extension word; for
// example, a value of -1 is stored as 0xffffff.
void second(asm_word &w, uint32_t v) {
    w.count = 2;
    w.w2 = v & 0xffffff;
}

// The effective address of a memory or immediate side: EA code, or -2 for a
// 6-bit absolute; I/O short addresses of plain moves are encoded long.
int side_ea(side &s) {
    // These moves have no I/O-short or 8-bit-immediate encoding, so the operand itself is
    // rewritten to the long form. Callers then see the long mode when they decide whether to emit
    // a second word.
    if (s.op.mode == AM_IO_SHORT) s.op.mode = AM_ABS_LONG;
    if (s.op.mode == AM_IMM_8) s.op.mode = AM_IMM_LONG;
    // A 6-bit absolute has no EA code; it goes into the ADDR field instead. asm_ea_code returns -1
    // for modes it cannot encode (for example a 12-bit absolute), so callers treat -1 as an error
    // and -2 as the short-address forms.
    if (s.op.mode == AM_ABS_6) return -2;
    return asm_ea_code(s.op);
}

// The 2-bit mode of the XY form: 0 (r), 1 (r)+n, 2 (r)-, 3 (r)+.
int xy_mode(int mode) {
    switch (mode) {
    case AM_IND: return 0;
    case AM_POSTINC_N: return 1;
    case AM_POSTDEC: return 2;
    case AM_POSTINC: return 3;
    }
    // Any other mode, such as (r)-n, indexed, pre-decrement or absolute, has no XY encoding.
    return -1;
}

bool xy_bank_check(int xr, int yr) {
    // The XY form needs one address register from r0..r3 and the other from r4..r7. For example,
    // r1 with r5 passes, while r1 with r2 or r4 with r6 fails.
    if ((xr < 4) == (yr < 4)) return fail("Invalid XY address register specification");
    return true;
}

// A single move: register <-> memory, immediate -> register, register -> register.
bool single_move(asm_word &w, int mode, uint32_t alu, side &s, side &d) {
    if (s.kind == SK_REG && d.kind == SK_REG) {
        int sr = s.op.reg, dr = d.op.reg;
        // SSH is rejected as both source and destination of the same move.
        if (sr == AR_SSH && dr == AR_SSH) return fail("SSH cannot be both source and destination register");
        // A move between two registers that both have 5-bit codes keeps the ALU field and uses
        // class 15.
        if (is_ddddd(sr) && is_ddddd(dr)) {
            w.w1 = builder(15)
                       .put(LF_ALU, alu)
                       .put(LF_SRC5, (uint32_t)asm_enc_ddddd(sr))
                       .put(LF_DDDDD, (uint32_t)asm_enc_ddddd(dr))
                       .w;
            return true;
        }
        // A source outside X0..B2 and R0..M7 that also has no 6-bit code cannot be moved here.
        if (!(sr >= AR_X0 && sr <= AR_B2) && !(sr >= AR_R0 && sr <= AR_M0 + 7) && asm_enc_d6(sr) < 0)
            return false;
        // The remaining register-to-register forms (class 85) have no ALU field and are taken only
        // in mode 1.
        if (mode != 1) return fail(NOT_ALLOWED);
        int s6 = asm_enc_d6(sr), d6 = asm_enc_d6(dr);
        if (s6 < 0 || d6 < 0) return false;
        // The register that is no data or address register sits in D6.
        bool dest_in_d6 = !is_ddddd(dr) || is_ddddd(sr);
        builder b(85);
        if (dest_in_d6) b.put(LF_DIR, 1).put(LF_REG6, (uint32_t)s6).put(LF_D6, (uint32_t)d6);
        else b.put(LF_DIR, 0).put(LF_D6, (uint32_t)s6).put(LF_REG6, (uint32_t)d6);
        w.w1 = b.w;
        return true;
    }
    if (s.kind == SK_IMM) {
        int dr = d.op.reg;
        // The immediate was parsed with kind 7, so AM_IMM_8 means a non-negative value up to 255
        // that carries no long mark.
        bool shrt = s.op.mode == AM_IMM_8;
        if (is_ddddd(dr)) {
            int code = asm_enc_ddddd(dr);
            if (shrt) {
                w.w1 = builder(11).put(LF_ALU, alu).put(LF_DDDDD, (uint32_t)code).put(LF_IMM, (uint32_t)s.op.value).w;
            } else {
                // 6 << 3 | 4 is the EA code asm_ea_code gives for a long immediate. The value
                // itself goes into the second word.
                w.w1 = builder(7).put(LF_ALU, alu).put(LF_DDDDD, (uint32_t)code).put(LF_DIR, 1).ea(6 << 3 | 4).w;
                second(w, (uint32_t)s.op.value);
            }
            return true;
        }
        // Class 5 is a, b and the long pairs. a and b were already taken by the branch above, so
        // only x, y, ab, ba, a10 or b10 reach this form.
        if (!shrt && dr != AR_SSH && asm_reg_in_class(dr, 5)) {
            // A long immediate to a register pair.
            w.w1 = builder(9).put(LF_ALU, alu).put(LF_LLL, (uint32_t)asm_enc_lll(dr)).put(LF_DIR, 1).ea(6 << 3 | 4).w;
            second(w, (uint32_t)s.op.value);
            return true;
        }
        // The long pairs have no 6-bit form here, so they get -1 and fail with the destination
        // error.
        int d6 = dr == AR_X || dr == AR_Y || (dr >= AR_AB && dr <= AR_B10) ? -1 : asm_enc_d6(dr);
        if (d6 < 0) return fail("Illegal X field destination register specified");
        // Immediates into control registers (classes 82 and 80) have no ALU field and are taken
        // only in mode 1.
        if (mode != 1) return fail(NOT_ALLOWED);
        if (shrt) {
            w.w1 = builder(82).put(LF_IMM, (uint32_t)s.op.value).put(LF_D6, (uint32_t)d6).w;
        } else {
            w.w1 = builder(80).put(LF_DIR, 1).ea(6 << 3 | 4).put(LF_D6, (uint32_t)d6).w;
            second(w, (uint32_t)s.op.value);
        }
        return true;
    }
    // Register <-> memory.
    bool to_reg = s.kind == SK_MEM;
    // m refers to the memory side itself, so the mode widening done by side_ea is visible in the
    // checks that follow.
    side &m = to_reg ? s : d;
    int r = to_reg ? d.op.reg : s.op.reg;
    uint32_t dir = to_reg ? 1 : 0;
    if (m.op.space == AS_L) {
        if (m.op.mode == AM_DISP_SHORT || m.op.mode == AM_DISP_LONG)
            return fail("Displacement address mode not allowed with memory space L:");
        // L-space moves need a register that has an asm_enc_lll code.
        int lll = asm_enc_lll(r);
        if (lll < 0) return false;
        int ea = side_ea(m);
        // A 6-bit absolute uses the short class 10 with the address inline. Any other EA uses
        // class 9, and only an absolute long adds a second word.
        if (ea == -2) {
            w.w1 = builder(10).put(LF_ALU, alu).put(LF_LLL, (uint32_t)lll).put(LF_DIR, dir).put(LF_ADDR, (uint32_t)m.op.value).w;
        } else {
            if (ea < 0) return fail("Invalid addressing mode");
            w.w1 = builder(9).put(LF_ALU, alu).put(LF_LLL, (uint32_t)lll).put(LF_DIR, dir).ea(ea).w;
            if (m.op.mode == AM_ABS_LONG) second(w, (uint32_t)m.op.value);
        }
        return true;
    }
    if (m.op.space == AS_P) {
        // Program-memory moves have no ALU field, so like the other control forms they are taken
        // only in mode 1.
        if (mode != 1) return fail(NOT_ALLOWED);
        if (m.op.mode == AM_DISP_SHORT || m.op.mode == AM_DISP_LONG)
            return fail("Displacement address mode not allowed");
        int d6 = asm_enc_d6(r);
        if (d6 < 0) return false;
        int ea = side_ea(m);
        if (ea == -2) {
            w.w1 = builder(70).put(LF_DIR, dir).put(LF_ADDR, (uint32_t)m.op.value).put(LF_D6, (uint32_t)d6).w;
        } else {
            if (ea < 0) return fail("Invalid addressing mode");
            w.w1 = builder(69).put(LF_DIR, dir).ea(ea).put(LF_D6, (uint32_t)d6).w;
            if (m.op.mode == AM_ABS_LONG || m.op.mode == AM_IMM_LONG) second(w, (uint32_t)m.op.value);
        }
        return true;
    }
    if (m.op.space != AS_X && m.op.space != AS_Y) return fail("do_xy memory space select failure");
    // sp is 0 for X memory and 1 for Y memory.
    uint32_t sp = m.op.space == AS_Y;
    // A short displacement with a register whose 5-bit code is below 16 fits in one word (class
    // 151) with the displacement inline. For example, x:(r2+5),x0 fits if x0's code is below 16.
    if (m.op.mode == AM_DISP_SHORT && is_ddddd(r) && asm_enc_ddddd(r) < 16) {
        w.w1 = builder(151)
                   .put(LF_DISP, (uint32_t)m.op.value)
                   .put(LF_EA_REG, (uint32_t)m.op.reg)
                   .put(LF_SPACE, sp)
                   .put(LF_DIR, dir)
                   .put(LF_DDDDD, (uint32_t)asm_enc_ddddd(r))
                   .w;
        return true;
    }
    // Any other displacement, whether long or with a register outside the first 16 codes, uses
    // class 152 and puts the displacement in the second word.
    if (m.op.mode == AM_DISP_SHORT || m.op.mode == AM_DISP_LONG) {
        int d6 = asm_enc_d6(r);
        if (d6 < 0) return false;
        w.w1 = builder(152)
                   .put(LF_DIR, dir)
                   .put(LF_EA_REG, (uint32_t)m.op.reg)
                   .put(LF_SPACE, sp)
                   .put(LF_D6, (uint32_t)d6)
                   .w;
        second(w, (uint32_t)m.op.value);
        return true;
    }
    int ea = side_ea(m);
    // Only -1 is an error here; -2 continues to the short-address classes 8 and 84 below.
    if (ea == -1) return fail("Invalid addressing mode");
    // These pair and mode registers have no X/Y memory move. The error names the destination even
    // when the register is the source of a store.
    if (r == AR_X || r == AR_Y || (r >= AR_AB && r <= AR_B10) || r == AR_MR || r == AR_CCR || r == AR_SCS ||
        r == AR_COM || r == AR_EOM)
        return fail("Illegal X field destination register specified");
    // Registers with 5-bit codes keep the ALU field (class 8 or 7). Other registers lose it (class
    // 84 or 80) and are therefore limited to mode 1.
    if (is_ddddd(r)) {
        builder b(ea == -2 ? 8 : 7);
        b.put(LF_ALU, alu).put(LF_DDDDD, (uint32_t)asm_enc_ddddd(r)).put(LF_SPACE, sp).put(LF_DIR, dir);
        if (ea == -2) b.put(LF_ADDR, (uint32_t)m.op.value);
        else b.ea(ea);
        w.w1 = b.w;
    } else {
        int d6 = asm_enc_d6(r);
        if (d6 < 0) return false;
        if (mode != 1) return fail(NOT_ALLOWED);
        builder b(ea == -2 ? 84 : 80);
        b.put(LF_DIR, dir).put(LF_SPACE, sp).put(LF_D6, (uint32_t)d6);
        if (ea == -2) b.put(LF_ADDR, (uint32_t)m.op.value);
        else b.ea(ea);
        w.w1 = b.w;
    }
    // A long absolute or a long immediate EA carries its value in the extension word.
    if (m.op.mode == AM_ABS_LONG || m.op.mode == AM_IMM_LONG) second(w, (uint32_t)m.op.value);
    return true;
}

// Both move fields.
bool double_move(asm_word &w, uint32_t alu, side &xs, side &xd, side &ys, side &yd) {
    // xmem and ymem say whether each field touches memory on either side.
    bool xmem = xs.kind == SK_MEM || xd.kind == SK_MEM;
    bool ymem = ys.kind == SK_MEM || yd.kind == SK_MEM;
    // Example: "a,x0 #5,y0". The Y immediate becomes a Y-space long-immediate memory side, so it
    // takes the Y-memory branch below and is encoded as class 20 with EA 6<<3|4.
    if (ys.kind == SK_IMM && !xmem && xs.kind == SK_REG) {
        // An immediate in the Y field beside a register move: the long form.
        ys.op.mode = AM_IMM_LONG;
        ys.op.space = AS_Y;
        ys.kind = SK_MEM;
        ymem = true;
    }
    // With memory on both sides, the XY form (class 0) is used. It allows only register-indirect
    // addressing, X space in the X field and Y space in the Y field.
    if (xmem && ymem) {
        side &xm = xs.kind == SK_MEM ? xs : xd, &ym = ys.kind == SK_MEM ? ys : yd;
        int xr = xs.kind == SK_MEM ? xd.op.reg : xs.op.reg, yr = ys.kind == SK_MEM ? yd.op.reg : ys.op.reg;
        // The message names the space that was actually written: an X field written with "y:"
        // reports Y:.
        if (xm.op.space != AS_X) return fail("Illegal memory space specified - Y:");
        if (ym.op.space != AS_Y) return fail("Illegal memory space specified - X:");
        int xmode = xy_mode(xm.op.mode), ymode = xy_mode(ym.op.mode);
        if (xmode < 0 || ymode < 0) return fail("Invalid addressing mode");
        int xx = asm_enc_xx(xr);
        if (xx < 0) return false;
        int yy = asm_enc_yy(yr);
        if (yy < 0) return false;
        if (!xy_bank_check(xm.op.reg, ym.op.reg)) return false;
        w.w1 = builder(0)
                   .put(LF_ALU, alu)
                   .put(LF_X_REG, (uint32_t)xm.op.reg)
                   .put(LF_X_MODE, (uint32_t)xmode)
                   .put(LF_Y_REG, (uint32_t)ym.op.reg & 3)
                   .put(LF_X_DIR, xs.kind == SK_MEM)
                   .put(LF_X_DATA, (uint32_t)xx)
                   .put(LF_Y_DATA, (uint32_t)yy)
                   .put(LF_Y_MODE, (uint32_t)ymode)
                   .put(LF_Y_DIR, ys.kind == SK_MEM)
                   .w;
        return true;
    }
    // X memory or immediate combined with a register-to-register move in the Y field.
    if ((xmem || xs.kind == SK_IMM) && !ymem && ys.kind == SK_REG && yd.kind == SK_REG) {
        // X memory (or immediate) move and a register move in the Y field.
        side &xm = xs.kind == SK_REG ? xd : xs;
        int xr = xs.kind == SK_REG ? xs.op.reg : xd.op.reg;
        // An immediate source has no space of its own, so only a real memory side must be X.
        if (xm.op.space != AS_X && xs.kind != SK_IMM) return fail("Illegal memory space specified - Y:");
        int ea = side_ea(xm);
        // Any negative result fails here, including -2, so this form cannot use 6-bit absolute
        // addresses.
        if (ea < 0) return fail("Invalid addressing mode");
        // dir is 1 when the X side reads memory or an immediate.
        uint32_t dir = xs.kind != SK_REG;
        // An accumulator in the Y field is written to y0/y1 using class 21, where S selects a (0)
        // or b (1).
        if (is_acc(ys.op.reg)) {
            // x:ea <-> X register, accumulator -> y0/y1.
            int xx = asm_enc_xx(xr), y1 = asm_enc_y(yd.op.reg);
            if (xx < 0 || y1 < 0) return false;
            w.w1 = builder(21)
                       .put(LF_ALU, alu)
                       .put(LF_X_DATA, (uint32_t)xx)
                       .put(LF_S, ys.op.reg == AR_B)
                       .put(LF_Y1, (uint32_t)y1)
                       .put(LF_DIR, dir)
                       .ea(ea)
                       .w;
        } else {
            // accumulator -> x:ea, x0 -> the same accumulator.
            if (dir || !is_acc(xr) || ys.op.reg != AR_X0 || yd.op.reg != xr)
                return fail("Illegal X field destination register specified");
            w.w1 = builder(68).put(LF_ALU, alu).put(LF_D, xr == AR_B).ea(ea).w;
        }
        if (xm.op.mode == AM_ABS_LONG || xm.op.mode == AM_IMM_LONG) second(w, (uint32_t)xm.op.value);
        return true;
    }
    // This mirrors the case above: a register-to-register X field combined with Y memory.
    if (!xmem && xs.kind == SK_REG && xd.kind == SK_REG && ymem) {
        side &ym = ys.kind == SK_MEM ? ys : yd;
        int yr = ys.kind == SK_MEM ? yd.op.reg : ys.op.reg;
        if (ym.op.space != AS_Y) return fail("Illegal memory space specified - X:");
        int ea = side_ea(ym);
        if (ea < 0) return fail("Invalid addressing mode");
        uint32_t dir = ys.kind == SK_MEM;
        if (is_acc(xs.op.reg)) {
            // accumulator -> x0/x1, y:ea <-> Y register.
            int x1 = asm_enc_x(xd.op.reg), yy = asm_enc_yy(yr);
            if (x1 < 0 || yy < 0) return false;
            w.w1 = builder(20)
                       .put(LF_ALU, alu)
                       .put(LF_S, xs.op.reg == AR_B)
                       .put(LF_X1, (uint32_t)x1)
                       .put(LF_Y_DATA, (uint32_t)yy)
                       .put(LF_DIR, dir)
                       .ea(ea)
                       .w;
        } else {
            // y0 -> accumulator, the accumulator -> y:ea.
            if (dir || xs.op.reg != AR_Y0 || !is_acc(xd.op.reg) || yr != xd.op.reg)
                return fail("Illegal X field destination register specified");
            w.w1 = builder(64).put(LF_ALU, alu).put(LF_D, xd.op.reg == AR_B).ea(ea).w;
        }
        if (ym.op.mode == AM_ABS_LONG || ym.op.mode == AM_IMM_LONG) second(w, (uint32_t)ym.op.value);
        return true;
    }
    // Everything else fails, for example register moves in both fields, or an X immediate combined
    // with Y memory.
    return fail("Invalid addressing mode");
}

bool read_pair(const std::string &field, side &s, side &d, bool first, asm_word &w, int mode, uint32_t alu,
               bool *update_done) {
    // Every parser reads from the shared cursor, so pointing it at this field's text decides what
    // the following calls see.
    asm_cur.p = field.c_str();
    const char *p = asm_cur.p;
    // Only the X field may be an address-register update. In the Y field, a leading '(' goes to
    // read_source and fails there as a missing space.
    if (first && (*p == '(' || (p[0] == '-' && p[1] == '('))) {
        // An address-register update form ends the field.
        asm_operand u;
        // A comma in the field means more text follows. For an update form that is an error, and
        // it is reported only after the operand parses.
        bool comma = std::strchr(p, ',') != nullptr;
        if (!asm_parse_operand(comma ? SEP_COMMA : 0, u, 0, 1, 0, 0)) return false;
        bool update = u.mode >= AM_POSTINC && u.mode <= AM_POSTDEC_N;
        if (update && comma) return fail("Address mode syntax error - extra characters");
        if (!update) return fail("Missing memory space specifier");
        // The update form keeps the ALU field and encodes only the EA (class 18). The flag tells
        // the caller that no Y field may follow.
        w.w1 = builder(18).put(LF_ALU, alu).ea(asm_ea_code(u)).w;
        *update_done = true;
        return true;
    }
    (void)mode;
    // The source is read first because read_dest needs its kind to decide whether memory is
    // allowed as the destination.
    if (!read_source(s)) return false;
    return read_dest(d, s);
}

}  // namespace

bool asm_encode_moves(asm_word &w, int mode, const std::string &xfield, const std::string &yfield) {
    // The ALU field is read from the word as laid out in class 19 and copied into every move form,
    // so the ALU opcode must already be in w.w1.
    uint32_t alu = layout_get_field(19, LF_ALU, w.w1);
    asm_cur.allow_disp = mode == 1;
    const std::string &x = xfield;
    // Conditional form: ifcc or ifcc.u.
    if (x.size() >= 4 && x.size() <= 7 && strncasecmp(x.c_str(), "if", 2) == 0) {
        size_t n = x.size() - 2;
        bool u = n > 2 && strncasecmp(x.c_str() + x.size() - 2, ".u", 2) == 0;
        if (u) n -= 2;
        int cc = asm_condition_code(x.c_str() + 2, n);
        if (cc >= 0) {
            // A conditional form stands alone, so any Y field is reported as surplus.
            if (!yfield.empty()) {
                asm_surplus_field();
                return false;
            }
            w.w1 = builder(157).put(LF_ALU, alu).put(LF_CC, (uint32_t)cc).put(LF_UNCOND, u).w;
            return true;
        }
    }
    side xs, xd;
    bool update = false;
    if (!read_pair(x, xs, xd, true, w, mode, alu, &update)) return false;
    // An update form has already written the whole word.
    if (update) {
        if (!yfield.empty()) return fail("Too many fields specified for instruction");
        return true;
    }
    if (yfield.empty()) return single_move(w, mode, alu, xs, xd);
    side ys, yd;
    asm_cur.allow_disp = false;
    if (!read_pair(yfield, ys, yd, false, w, mode, alu, &update)) return false;
    if (xs.kind == SK_IMM && xd.kind == SK_REG && ys.kind == SK_REG && yd.kind == SK_REG) {
        // #xx,D beside a register move: the immediate is long.
        xs.op.mode = AM_IMM_LONG;
    }
    return double_move(w, alu, xs, xd, ys, yd);
}

bool asm_encode_movep(asm_word &w, asm_line &line) {
    // movep takes both operands from the operand field, so any text in the X move field is
    // surplus.
    if (!line.field[ASM_XMOVE].empty()) {
        asm_surplus_field();
        return false;
    }
    asm_cur.p = line.field[ASM_OPERAND].c_str();
    // Either side may be the peripheral (<<, I/O short); the other is x:, y:,
    // p: memory or a register.
    asm_operand a, b;
    // Space set 9 allows P, X, Y or no prefix. Without a prefix, the operand may be a class-17
    // register or a long immediate. With a prefix, it uses indirect kind 1 and absolute kind 8:
    // I/O short from 0xffff80 up when unmarked, long otherwise.
    bool ok = asm_memory_space(a, 9);
    if (ok) ok = a.space == AS_NONE ? asm_parse_operand(SEP_COMMA, a, 17, 0, 0, 1)
                                    : asm_parse_operand(SEP_COMMA, a, 0, 1, 8, 1);
    // If the first operand fails, it is skipped up to its comma so the second operand is still
    // parsed before returning false.
    if (!ok) asm_skip_operand();
    bool ok2 = asm_memory_space(b, 9);
    // The second operand is recorded as a destination when it is a register, and may not be an
    // immediate.
    if (ok2) ok2 = b.space == AS_NONE ? asm_parse_operand(SEP_DEST, b, 17, 0, 0, 0)
                                      : asm_parse_operand(0, b, 0, 1, 8, 0);
    if (!ok || !ok2) return false;
    // A peripheral operand is an I/O-short address in X or Y space.
    bool a_per = a.mode == AM_IO_SHORT && (a.space == AS_X || a.space == AS_Y);
    bool b_per = b.mode == AM_IO_SHORT && (b.space == AS_X || b.space == AS_Y);
    if (!a_per && !b_per) return fail("Invalid addressing mode");
    if (a_per && b_per && a.space != AS_P) {
        // Peripheral to peripheral: the second one is the memory operand.
        b.mode = AM_ABS_LONG;
        b_per = false;
    }
    asm_operand &per = a_per ? a : b, &oth = a_per ? b : a;
    uint32_t dir = a_per ? 0 : 1;   // 1: into the peripheral
    uint32_t addr = (uint32_t)per.value & 0xffffff;
    // The top 64 addresses (0xffffc0 and up) take the high classes, and off keeps their low 6
    // bits. Example: 0xffffc5 is high with off 5. 0xffff85 is not high, also gets off 5, and uses
    // the X or Y class chosen by pspace.
    bool high = addr >= 0xffffc0;
    uint32_t pspace = per.space == AS_Y;
    uint32_t off = addr & 0x3f;
    // A register on the other side uses class 67 for high addresses, where the space goes in
    // PSPACE. Otherwise it uses class 179 for a Y peripheral or 178 for an X peripheral.
    if (oth.mode == AM_REG) {
        int d6 = asm_enc_d6(oth.reg);
        if (d6 < 0) return false;
        builder bl(high ? 67 : (pspace ? 179 : 178));
        bl.put(LF_DIR, dir).put(LF_D6, (uint32_t)d6).put(LF_ADDR, off);
        if (high) bl.put(LF_PSPACE, pspace);
        w.w1 = bl.w;
        return true;
    }
    // The other memory operand must be expressed through an EA code, so short and I/O-short
    // absolutes are widened to long.
    if (oth.mode == AM_IO_SHORT) oth.mode = AM_ABS_LONG;
    if (oth.mode == AM_ABS_6 || oth.mode == AM_ABS_12) oth.mode = AM_ABS_LONG;
    int ea = asm_ea_code(oth);
    if (ea < 0) return fail("Invalid addressing mode");
    // Program memory on the other side uses class 66 (high) or 180. X or Y memory, or a long
    // immediate, uses class 65, 177 or 176, with LF_SPACE naming the memory's own space.
    if (oth.space == AS_P) {
        builder bl(high ? 66 : 180);
        bl.put(LF_DIR, dir).ea(ea).put(LF_ADDR, off).put(LF_PSPACE, pspace);
        w.w1 = bl.w;
    } else if (oth.space == AS_X || oth.space == AS_Y || oth.mode == AM_IMM_LONG) {
        builder bl(high ? 65 : (pspace ? 177 : 176));
        bl.put(LF_DIR, dir).ea(ea).put(LF_SPACE, oth.space == AS_Y).put(LF_ADDR, off);
        if (high) bl.put(LF_PSPACE, pspace);
        w.w1 = bl.w;
    } else {
        return fail("Illegal memory space specified");
    }
    // A long absolute or long immediate on the other side supplies the second word.
    if (oth.mode == AM_ABS_LONG || oth.mode == AM_IMM_LONG) second(w, (uint32_t)oth.value);
    return true;
}
