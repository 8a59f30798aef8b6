// The operand grammar of the one-line assembler.
#include "instr/asm_operand.h"

#include <cctype>
#include <cstring>

#include "instr/errmsg.h"
#include "instr/eval.h"
#include "instr/val_value.h"

// Parse position shared by every parser in this file and by the move encoders. It also holds the
// pc used for relative displacements, the displacement switch and the accumulated destination
// marks.
asm_cursor asm_cur;

namespace {

// Indexed by register code, so the position of each name is its AR_ code. asm_register_name
// returns that index.
const char *const reg_names[AR_COUNT] = {
    "x", "y", "a", "b", "x0", "y0", "x1", "y1", "a0", "b0", "a1", "b1", "a2", "b2",
    "r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "n0", "n1", "n2", "n3", "n4", "n5", "n6", "n7",
    "m0", "m1", "m2", "m3", "m4", "m5", "m6", "m7", "ab", "ba", "a10", "b10", "omr", "sr", "la", "lc",
    "ssh", "ssl", "sp", "mr", "ccr", "scs", "sz", "ep", "vba", "sc", "com", "eom"};

// A register set with one bit per register code. A 64-bit mask covers every code in reg_names.
typedef uint64_t rset;
constexpr rset B(int c) { return (rset)1 << c; }
// RANGE(first, n) sets n consecutive bits starting at bit first; for example, RANGE(AR_R0, 8) sets
// the bits of r0 through r7.
constexpr rset RANGE(int first, int n) { return (((rset)1 << n) - 1) << first; }
constexpr rset R_ALL = RANGE(AR_R0, 8), N_ALL = RANGE(AR_N0, 8), M_ALL = RANGE(AR_M0, 8);
constexpr rset AB = B(AR_A) | B(AR_B);
constexpr rset XY4 = B(AR_X0) | B(AR_Y0) | B(AR_X1) | B(AR_Y1);
// C6 holds a, b, x0, y0, x1, y1, the accumulator parts, all r, n and m registers, and omr, sr, la,
// lc, ssh, ssl and sp.
constexpr rset C6 = AB | XY4 | B(AR_A0) | B(AR_B0) | B(AR_A1) | B(AR_B1) | B(AR_A2) | B(AR_B2) | R_ALL |
                    N_ALL | M_ALL | B(AR_OMR) | B(AR_SR) | B(AR_LA) | B(AR_LC) | B(AR_SSH) | B(AR_SSL) |
                    B(AR_SP);
constexpr rset C17 = C6 | B(AR_SZ) | B(AR_EP) | B(AR_VBA) | B(AR_SC);
constexpr rset LREGS = B(AR_X) | B(AR_Y) | B(AR_AB) | B(AR_BA) | B(AR_A10) | B(AR_B10);

// Register classes 1..29.
const rset reg_classes[30] = {
    0,
    AB,                                                                  // 1
    B(AR_Y0) | B(AR_Y1),                                                 // 2
    AB | B(AR_X0) | B(AR_X1),                                            // 3
    AB | B(AR_Y0) | B(AR_Y1),                                            // 4
    AB | LREGS,                                                          // 5
    C6,                                                                  // 6
    B(AR_OMR) | B(AR_SR) | B(AR_LA) | B(AR_LC) | B(AR_SSH) | B(AR_SSL) | B(AR_SP) | B(AR_SZ),  // 7
    B(AR_M0) | B(AR_M0 + 1),                                             // 8
    AB | XY4 | R_ALL | N_ALL,                                            // 9
    B(AR_X) | B(AR_Y),                                                   // 10
    XY4,                                                                 // 11
    XY4 | B(AR_X) | B(AR_Y),                                             // 12
    B(AR_A),                                                             // 13
    B(AR_B),                                                             // 14
    AB | XY4,                                                            // 15
    R_ALL,                                                               // 16
    C17,                                                                 // 17
    C17 | LREGS,                                                         // 18
    B(AR_OMR) | B(AR_MR) | B(AR_CCR) | B(AR_SCS),                        // 19
    R_ALL | N_ALL,                                                       // 20
    AB | XY4 | B(AR_X) | B(AR_Y),                                        // 21
    AB | B(AR_X0),                                                       // 22
    AB | B(AR_X0) | B(AR_Y0) | B(AR_Y1),                                 // 23
    AB | B(AR_A1) | B(AR_B1),                                            // 24
    AB | XY4 | B(AR_A1) | B(AR_B1),                                      // 25
    XY4 | B(AR_A1) | B(AR_B1),                                           // 26
    XY4 | B(AR_A0) | B(AR_B0),                                           // 27
    AB | XY4 | R_ALL,                                                    // 28
    AB | B(AR_OMR) | B(AR_MR) | B(AR_CCR) | B(AR_SCS) | B(AR_COM) | B(AR_EOM),  // 29
};

bool name_char(char c) { return std::isalnum((unsigned char)c) || c == '_'; }

const uint32_t EXPR_FLAGS = FMT_W24 | FMT_ADDR24;

// Keeps 24 bits and copies bit 23 upward. For example, 0x800000 becomes -8388608, while 0x7fffff
// is unchanged.
int32_t sext24(uint32_t v) {
    v &= 0xffffff;
    return (v & 0x800000) ? (int32_t)(v | 0xff000000u) : (int32_t)v;
}

// Only the long, short and I/O-short forcing marks of an evaluated expression are kept.
int marks_of(const expr_value &v) {
    return (int)(v.flags & (EV_LONG_MARK | EV_SHORT_MARK | EV_IO_SHORT_MARK));
}

// Reads rN: returns 0..7 and moves the cursor, or -1.
int address_register(const char *&p) {
    const char *q = p;
    int code = asm_register_name(q);
    if (code < AR_R0 || code > AR_R0 + 7) return -1;
    p = q;
    return code - AR_R0;
}

// Reads the offset register nN or a bare n after a sign; 1 read (number in
// *n), 0 not an offset register.
int offset_register(const char *&p, int *n) {
    if (*p != 'n' && *p != 'N') return 0;
    if (!name_char(p[1])) {
        *n = -1;
        ++p;
        return 1;
    }
    const char *q = p;
    int code = asm_register_name(q);
    if (code < AR_N0 || code > AR_N0 + 7) return 0;
    *n = code - AR_N0;
    p = q;
    return 1;
}

bool fail(const char *msg) {
    set_error_message(msg);
    return false;
}

// kind selects the immediate allowed. 0 refuses all. 1 is long. 2, 3 and 4 are 12-, 8- and 6-bit.
// 5 is a bit number below 24. 6 is a shift count from -23 to 23. 7 and 9 choose an 8-bit or 6-bit
// short form, or long. 8 is 0..55. 10 is 0 or 1.
bool immediate(asm_operand &op, int kind) {
    const char *&p = asm_cur.p;
    if (kind == 0) {
        while (*p && *p != ',') ++p;
        return fail("Immediate addressing mode not allowed");
    }
    // The '#' is optional because imm_kind 10 reaches this function without one.
    if (*p == '#') ++p;
    expr_ptr v(expr_eval_immediate(EXPR_FLAGS, p));
    if (!v) return false;
    op.mark = marks_of(*v);
    uint32_t u;
    bool negative = false;
    if (v->is_float()) {
        // A fractional value is accepted only for kinds 1 and 7; it is converted to a fraction and
        // its low 24 bits are kept.
        if (kind != 1 && kind != 7) return fail("Floating point value not allowed");
        expr_value f = *v;
        expr_fraction_from_double(f, v->value);
        u = f.lo & 0xffffff;
    } else {
        int64_t n = expr_value_int56(*v);
        negative = n < 0;
        // Only kinds 1, 6 and 7 accept negative values, so, for example, kind 9 rejects #-1.
        if (negative && kind != 1 && kind != 6 && kind != 7)
            return fail("Negative immediate value not allowed");
        u = (uint32_t)n;
        if (kind == 6 && negative) {
            // For kind 6, -23 passes and -24 fails.
            if (-n >= 24) return fail("Immediate value too large");
        } else if ((kind == 2 && u >= 4096) || (kind == 3 && u > 255) || (kind == 4 && u > 63) ||
                   (kind == 5 && u >= 24) || (kind == 6 && u >= 24))
            return fail("Immediate value too large");
        if (kind == 8 && u >= 56) return fail("Immediate value outside 0..55 range");
        if (kind == 10 && u > 1) return fail("Immediate value must be 0 or 1");
    }
    // The low 24 bits are stored sign-extended, so -1 becomes 0xffffffff here and comes back as
    // -1.
    op.value = sext24(u);
    switch (kind) {
    case 1: op.mode = AM_IMM_LONG; break;
    case 2: op.mode = AM_IMM_12; break;
    case 3: op.mode = AM_IMM_8; break;
    case 4: op.mode = AM_IMM_6; break;
    case 5: op.mode = AM_IMM_BIT; break;
    case 6: op.mode = AM_IMM_SHIFT; break;
    case 8: op.mode = AM_IMM_56; break;
    case 10: op.mode = AM_IMM_6; break;
    case 7:
    case 9: {
        uint32_t limit = kind == 7 ? 255 : 63;
        // A long mark forces the long form. Otherwise the short form is used for non-negative
        // values up to the limit. For example, #200 is 8-bit under kind 7 and long under kind 9,
        // and #300 is long under both.
        if (op.mark & MARK_LONG) op.mode = AM_IMM_LONG;
        else if (u <= limit && !negative) op.mode = kind == 7 ? AM_IMM_8 : AM_IMM_6;
        else op.mode = AM_IMM_LONG;
        break;
    }
    default: return fail("Immediate mode select failure");
    }
    return true;
}

bool displacement(asm_operand &op, int kind, int32_t value) {
    // Kinds up to 12 are PC-relative, so the value is taken relative to asm_cur.pc and wrapped to
    // 24 bits. Example: target 0x100 at pc 0x180 gives -128, which fits 9 bits and is short under
    // kind 12.
    if (kind <= 12) value = sext24((uint32_t)value - asm_cur.pc);
    op.value = value;
    bool fits9 = value >= -256 && value <= 255, fits7 = value >= -64 && value <= 63;
    switch (kind) {
    case 10:
        if (!fits9) return fail("Short displacement too large");
        op.mode = AM_PCREL_SHORT;
        return true;
    case 11: op.mode = AM_PCREL_LONG; return true;
    case 12:
        op.mode = (op.mark & MARK_LONG) || !fits9 ? AM_PCREL_LONG : AM_PCREL_SHORT;
        return true;
    // Kind 13 allows only a 7-bit signed displacement (-64..63). Kind 14 is always long. Kind 15
    // picks short or long from the marks and the size.
    case 13:
        if (!fits7) return fail("Short displacement too large");
        op.mode = AM_DISP_SHORT;
        return true;
    case 14: op.mode = AM_DISP_LONG; return true;
    case 15:
        if (op.mark & MARK_SHORT) {
            if (!fits7) return fail("Short displacement too large");
            op.mode = AM_DISP_SHORT;
        } else {
            op.mode = (op.mark & MARK_LONG) || !fits7 ? AM_DISP_LONG : AM_DISP_SHORT;
        }
        return true;
    }
    return fail("Absolute mode select failure");
}

// Maps 128..255 into the top I/O page, so 0x85 becomes 0xffff85; other values pass through
// unchanged.
uint32_t io_adjust(uint32_t v) { return (v >= 128 && v <= 255) ? 0xffff80 | (v & 0x7f) : v; }

// Kinds 10 and above are displacements. Below 10, kind picks which of the 6-bit, 12-bit, I/O-short
// and long forms may result and how the forcing marks choose among them.
bool absolute(asm_operand &op, int kind) {
    const char *&p = asm_cur.p;
    if (kind == 0) return fail("Absolute addressing mode not allowed");
    expr_ptr v(expr_eval_address(EXPR_FLAGS, p));
    if (!v) return false;
    if (v->is_float()) return fail("Expression result must be integer");
    op.mark = marks_of(*v);
    if (kind >= 10) return displacement(op, kind, sext24((uint32_t)expr_value_int32(*v)));
    uint32_t a = (uint32_t)expr_value_int32(*v) & 0xffffff;
    op.value = sext24(a);
    bool io = a >= 0xffff80;
    int m = op.mark;
    switch (kind) {
    case 1: op.mode = AM_ABS_LONG; return true;
    case 2:
        if (!io) return fail("Short I/O absolute address too small");
        op.mode = AM_IO_SHORT;
        return true;
    case 3:
    case 4:
        if (a > (kind == 3 ? 4095u : 63u)) return fail("Short absolute address too large");
        op.mode = kind == 3 ? AM_ABS_12 : AM_ABS_6;
        return true;
    case 5:
        if (m & MARK_LONG) op.mode = AM_ABS_LONG;
        else op.mode = a > 4095 ? AM_ABS_LONG : AM_ABS_12;
        return true;
    case 6:
        if (m & MARK_LONG) op.mode = AM_ABS_LONG;
        else if (m & MARK_IO) {
            a = io_adjust(a);
            op.value = sext24(a);
            op.mode = a >= 0xffff80 ? AM_IO_SHORT : AM_ABS_LONG;
        } else if (m & MARK_SHORT) op.mode = a < 64 ? AM_ABS_6 : AM_ABS_LONG;
        else op.mode = a < 64 ? AM_ABS_6 : io ? AM_IO_SHORT : AM_ABS_LONG;
        return true;
    case 7:
        if (m & MARK_IO) {
            a = io_adjust(a);
            op.value = sext24(a);
            if (a < 0xffff80) return fail("Absolute address too small to use I/O short");
            op.mode = AM_IO_SHORT;
        } else if (m & MARK_SHORT) {
            if (a > 63) return fail("Absolute address too large to use short");
            op.mode = AM_ABS_6;
        } else if (a < 64) op.mode = AM_ABS_6;
        else if (io) op.mode = AM_IO_SHORT;
        else
            return fail((m & MARK_LONG) ? "Long absolute address cannot be used"
                                        : "Absolute address must be either short or I/O short");
        return true;
    case 8:
        if (m & MARK_IO) {
            a = io_adjust(a);
            op.value = sext24(a);
            op.mode = a >= 0xffff80 ? AM_IO_SHORT : AM_ABS_LONG;
        } else if (m & (MARK_LONG | MARK_SHORT)) op.mode = AM_ABS_LONG;
        else op.mode = io ? AM_IO_SHORT : AM_ABS_LONG;
        return true;
    case 9:
        // Under kind 9, a long or I/O mark forces the long form.
        if (m & (MARK_LONG | MARK_IO)) op.mode = AM_ABS_LONG;
        else op.mode = a < 64 ? AM_ABS_6 : AM_ABS_LONG;
        return true;
    }
    return fail("Absolute mode select failure");
}

// 1 parsed, 0 failed, -1 not an indirect form (cursor unchanged).
int indirect(asm_operand &op, int kind, int abs_kind) {
    const char *p = asm_cur.p;
    if (p[0] == '-' && p[1] == '(') {
        const char *q = p + 2;
        int r = address_register(q);
        // When "-(" is not followed by rN, the function returns -1 so the caller reads the text as
        // an expression.
        if (r < 0) return -1;
        if (kind != 1) return fail("Pre-decrement addressing mode not allowed"), 0;
        if (*q != ')') return fail("Address mode syntax error - expected ')'"), 0;
        asm_cur.p = q + 1;
        op.mode = AM_PREDEC;
        op.reg = r;
        return 1;
    }
    if (*p != '(') return -1;
    const char *q = p + 1;
    int r = address_register(q);
    if (r < 0) return -1;
    op.reg = r;
    // (rN+nN) is the indexed form. The offset must have the same number as rN, or be a bare n, and
    // it is allowed only for kind 1 with a '+' sign.
    if (*q == '+' || *q == '-') {
        char sign = *q;
        const char *s = q + 1;
        int n;
        if (offset_register(s, &n)) {
            if (n >= 0 && n != r)
                return fail("Offset register number must be the same as address register number"), 0;
            if (*s != ')') return fail("Address mode syntax error - expected ')'"), 0;
            if (kind != 1) return fail("Indexed address mode not allowed"), 0;
            if (sign != '+') return fail("Address mode syntax error"), 0;
            asm_cur.p = s + 1;
            op.mode = AM_INDEXED;
            return 1;
        }
        if (!asm_cur.allow_disp) return fail("Indexed address mode not allowed"), 0;
        // (rN+displacement): the sign belongs to the expression, a forcing
        // mark may stand before or after it.
        std::string text;
        const char *e = q;
        int mark = 0;
        // The sign is removed before evaluation and applied afterwards, so "(r2-3)" gives d = -3.
        if (*e == '+') ++e;
        else if (*e == '-') text = "-", ++e;
        const char *start = e;
        expr_ptr v(expr_eval_address(EXPR_FLAGS, e));
        (void)start;
        if (!v) return 0;
        if (v->is_float()) return fail("Expression result must be integer"), 0;
        mark = marks_of(*v);
        int32_t d = sext24((uint32_t)expr_value_int32(*v));
        if (text == "-") d = -d;
        if (*e != ')') return fail("Address mode syntax error - probably missing ')'"), 0;
        ++e;
        // The closing parenthesis must end the operand or be followed by a comma.
        if (*e && *e != ',') return fail("Address mode syntax error - expected comma or end of field"), 0;
        asm_cur.p = e;
        op.mark = mark;
        // Indirect kind 3 allows only the 7-bit displacement. Every other kind lets the size
        // follow the marks and the value.
        int dk = kind == 3 ? 13 : 15;
        if (!displacement(op, dk, d)) return 0;
        op.reg = r;
        return 1;
    }
    if (*q != ')') return fail("Address mode syntax error - expected ')'"), 0;
    ++q;
    if (*q == 0 || *q == ',') {
        // Plain (rN) with no update is allowed only for kinds 1 and 2.
        if (kind != 1 && kind != 2) return fail("No-update mode not allowed"), 0;
        op.mode = AM_IND;
    } else if (*q == '+' || *q == '-') {
        char sign = *q++;
        int n;
        if (offset_register(q, &n)) {
            if (n >= 0 && n != r)
                return fail("Offset register number must be the same as address register number"), 0;
            // (rN)-nN is allowed only for kinds 1 and 3. (rN)+nN, (rN)+ and (rN)- are not limited
            // by kind here.
            if (sign == '-' && kind != 1 && kind != 3)
                return fail("Post-decrement by offset addressing mode not allowed"), 0;
            op.mode = sign == '+' ? AM_POSTINC_N : AM_POSTDEC_N;
        } else {
            op.mode = sign == '+' ? AM_POSTINC : AM_POSTDEC;
        }
        if (*q && *q != ',') return fail("Address mode syntax error - extra characters"), 0;
    } else {
        return fail("Address mode syntax error - expected '+' or '-'"), 0;
    }
    asm_cur.p = q;
    (void)abs_kind;
    return 1;
}

}  // namespace

// Codes outside the table give "?".
const char *asm_register_text(int code) { return code >= 0 && code < AR_COUNT ? reg_names[code] : "?"; }

bool asm_reg_in_class(int code, int regclass) {
    if (code < 0 || code >= AR_COUNT || regclass < 1 || regclass > 29) return false;
    // Tests the code's bit in the class mask; for example, class 13 holds only a.
    return (reg_classes[regclass] >> code) & 1;
}

// Matches case-insensitively, keeps the longest name that is not followed by a name character, and
// advances p only on a match. For example, "a10" matches a10, not a or a1, while "r1x" matches
// nothing.
int asm_register_name(const char *&p) {
    int best = -1;
    size_t best_len = 0;
    for (int c = 0; c < AR_COUNT; ++c) {
        size_t n = std::strlen(reg_names[c]);
        if (n <= best_len || strncasecmp(p, reg_names[c], n) != 0 || name_char(p[n])) continue;
        best = c;
        best_len = n;
    }
    if (best >= 0) p += best_len;
    return best;
}

bool asm_memory_space(asm_operand &op, int allowed) {
    const char *&p = asm_cur.p;
    op.space = AS_NONE;
    // "n:" explicitly means no space. Any prefix consumes two characters before the space is
    // checked against the allowed set.
    if (std::isalpha((unsigned char)p[0]) && p[1] == ':') {
        switch (std::tolower((unsigned char)p[0])) {
        case 'p': op.space = AS_P; break;
        case 'x': op.space = AS_X; break;
        case 'y': op.space = AS_Y; break;
        case 'l': op.space = AS_L; break;
        case 'n': op.space = AS_NONE; break;
        default: return fail("Illegal memory space specified");
        }
        p += 2;
    }
    static const unsigned sets[10] = {
        1u << AS_NONE, 1u << AS_X, 1u << AS_Y, 1u << AS_L, 1u << AS_P, (1u << AS_X) | (1u << AS_Y), 0x1f,
        (1u << AS_X) | (1u << AS_Y) | (1u << AS_NONE), (1u << AS_Y) | (1u << AS_NONE),
        (1u << AS_P) | (1u << AS_X) | (1u << AS_Y) | (1u << AS_NONE)};
    // An out-of-range set number falls back to set 0.
    if (allowed < 0 || allowed > 9) allowed = 0;
    if (sets[allowed] & (1u << op.space)) return true;
    static const char *const msgs[5] = {
        "Illegal memory space specified - P:", "Illegal memory space specified - X:",
        "Illegal memory space specified - Y:", "Illegal memory space specified - L:",
        "Missing or illegal memory space specifier"};
    return fail(msgs[op.space]);
}

// Each accumulator part gets one bit. asm_cur.dest_marks accumulates across calls and is not
// cleared here. Example: a destination a, followed by a1 in the same instruction, fails because a
// covers A1. Under class 24, a and b mark only A1 or B1.
bool asm_note_destination(int code, int regclass) {
    enum { A0 = 1, A1 = 2, A2 = 4, B0 = 8, B1 = 16, B2 = 32 };
    unsigned m = 0;
    switch (code) {
    case AR_A0: m = A0; break;
    case AR_A1: m = A1; break;
    case AR_A2: m = A2; break;
    case AR_B0: m = B0; break;
    case AR_B1: m = B1; break;
    case AR_B2: m = B2; break;
    case AR_A: m = regclass == 24 ? A1 : A0 | A1 | A2; break;
    case AR_B: m = regclass == 24 ? B1 : B0 | B1 | B2; break;
    case AR_AB:
    case AR_BA: m = A1 | A2 | B1 | B2; break;
    case AR_A10: m = A0 | A1; break;
    case AR_B10: m = B0 | B1; break;
    default: return true;
    }
    if (asm_cur.dest_marks & m) return fail("Duplicate destination register not allowed");
    asm_cur.dest_marks |= m;
    return true;
}

// Tries the forms in this order: register, immediate, indirect, absolute. A zero regclass,
// ind_kind, abs_kind or imm_kind refuses that form. sep says whether a comma must follow, and
// whether a register is recorded as a destination.
bool asm_parse_operand(int sep, asm_operand &op, int regclass, int ind_kind, int abs_kind,
                       int imm_kind) {
    const char *&p = asm_cur.p;
    op.mode = AM_NONE;
    op.reg = -1;
    op.mark = 0;
    op.value = 0;
    bool ok = false;
    if (*p == 0 || *p == ',') {
        set_error_message("Syntax error - missing address mode specifier");
        return fail("Possible invalid white space between operands or arguments");
    }
    const char *q = p;
    int code = asm_register_name(q);
    // A name counts as a register when registers are allowed, when no other form is, or when it
    // ends the operand. Otherwise, text like "a+4" under an absolute kind falls through and is
    // evaluated as an expression.
    if (code >= 0 && (regclass || (!ind_kind && !abs_kind && !imm_kind) ||
                      (*q == 0 || *q == ','))) {
        if (!regclass) return fail("Register direct addressing not allowed");
        if (!asm_reg_in_class(code, regclass)) return fail("Invalid register specified");
        p = q;
        op.mode = AM_REG;
        op.reg = code;
        if ((sep & SEP_DEST) && !asm_note_destination(code, regclass)) return false;
        ok = true;
    } else if (!imm_kind && !ind_kind && !abs_kind) {
        return fail("Only register direct addressing allowed");
    } else if (*p == '#' || imm_kind == 10) {
        if (!immediate(op, imm_kind)) return false;
        ok = true;
    } else if (!ind_kind && !abs_kind) {
        return fail(regclass ? "Only immediate and register direct addressing allowed"
                             : "Only immediate addressing allowed");
    } else {
        int r = -1;
        // An indirect attempt that returns -1 leaves the cursor unchanged, so the same text is
        // retried as an absolute address.
        if (ind_kind) {
            r = indirect(op, ind_kind, abs_kind);
            if (r == 0) return false;
        }
        if (r < 0) {
            if (!abs_kind) {
                if (!regclass && !imm_kind) return fail("Only register indirect addressing allowed");
                if (regclass && imm_kind)
                    return fail("Only immediate and register direct and indirect addressing allowed");
                if (regclass) return fail("Only register direct and indirect addressing allowed");
                return fail("Invalid addressing mode");
            }
            if (*p == '(' || (*p == '-' && p[1] == '(')) {
                // A parenthesis that is no address register: an expression.
            }
            if (!absolute(op, abs_kind)) return false;
        }
        ok = true;
    }
    if (!ok) return false;
    // With SEP_COMMA the operand must be followed by a comma, which is consumed. Otherwise it must
    // end the text.
    if (sep & SEP_COMMA) {
        if (*p != ',') return fail("Address mode syntax error - expected comma");
        ++p;
    } else if (*p != 0) {
        return fail("Address mode syntax error - extra characters");
    }
    return true;
}

// Moves past the current operand and its comma, if there is one, so parsing can continue with the
// next operand.
void asm_skip_operand() {
    const char *&p = asm_cur.p;
    while (*p && *p != ',') ++p;
    if (*p == ',') ++p;
}

// The mode goes in bits 5..3 and the register in bits 2..0. For example, (r3)+ gives 3<<3|3 = 27,
// absolute long gives 48 and long immediate gives 52. Displacement and short forms return -1.
int asm_ea_code(const asm_operand &op) {
    switch (op.mode) {
    case AM_POSTDEC_N: return 0 << 3 | op.reg;
    case AM_POSTINC_N: return 1 << 3 | op.reg;
    case AM_POSTDEC: return 2 << 3 | op.reg;
    case AM_POSTINC: return 3 << 3 | op.reg;
    case AM_IND: return 4 << 3 | op.reg;
    case AM_INDEXED: return 5 << 3 | op.reg;
    case AM_ABS_LONG: return 6 << 3 | 0;
    case AM_IMM_LONG: return 6 << 3 | 4;
    case AM_PREDEC: return 7 << 3 | op.reg;
    }
    return -1;
}
