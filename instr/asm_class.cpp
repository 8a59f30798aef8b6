// Class encoders of the one-line assembler: the operand field of each
// mnemonic class to the fields of its instruction word.  Every field is
// placed through the layout table of the decode class the word belongs to;
// a mnemonic's template serves only as the source of its condition code or
// operation bits, or as the whole word where it is one.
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

// Records msg as the current error message and yields false, so callers can write "return
// fail(...), 0;" to report an error and return 0 in one statement.
bool fail(const char *msg) {
    set_error_message(msg);
    return false;
}

// One operand; on failure the cursor skips it so that the next one can still
// be checked (and its message can stand).
bool opnd(int sep, asm_operand &o, int rc, int ind, int abs, int imm) {
    // The separator and the rc, ind, abs and imm selectors go unchanged to asm_parse_operand,
    // which reads from asm_cur.p and advances it.
    if (asm_parse_operand(sep, o, rc, ind, abs, imm)) return true;
    asm_skip_operand();
    return false;
}

// Field placement through the layout of decode class cls.
struct word_builder {
    // The decode class whose layout table places every field written through put and ea. It is
    // kept for the builder's whole life, so a builder of one class cannot place fields of another.
    int cls;
    uint32_t w;
    // This constructor starts from asm_decode_base of the class. The second constructor starts
    // from a given word instead; callers pass a mnemonic's template there so that its own
    // condition code or operation bits stay in place under the fields put later.
    explicit word_builder(int c) : cls(c), w(asm_decode_base(c)) {}
    word_builder(int c, uint32_t base) : cls(c), w(base) {}
    // Returns *this so that placements chain, as in word_builder(171).put(LF_D, 1).put(LF_OP,
    // op).w.
    word_builder &put(int field, uint32_t v) {
        w = layout_put_field(cls, field, w, v);
        return *this;
    }
    // Places an effective-address code through layout_put_ea of the same class. Callers get the
    // code from asm_ea_code and check it for a negative value first.
    word_builder &ea(int code) {
        w = layout_put_ea(cls, w, (uint32_t)code);
        return *this;
    }
};

// The one-bit accumulator field: b and b1 give 1, and every other register gives 0. A
// non-accumulator therefore encodes like a, so the register class given to the parse is what
// limits the operand.
int acc(int reg) { return reg == AR_B || reg == AR_B1 ? 1 : 0; }

// The ALU byte is always placed through the layout of class 19, whatever class w belongs to, and
// the rest of w is kept as given.
uint32_t set_alu(uint32_t w, uint32_t byte) { return layout_put_field(19, LF_ALU, w, byte); }

// ALU source selection: x 0x20, y 0x30, x0 0x40, y0 0x50, x1 0x60, y1 0x70,
// the other accumulator 0x10 when acc_bits (add and sub), else 0.
int alu_source(int reg, bool acc_bits) {
    // For example, x0 as the source of add gives 0x40, and b as the source gives 0x10 for add but
    // 0 for the logical forms. Any register not listed reports the failure and yields -1, which
    // callers turn into a 0 return.
    switch (reg) {
    case AR_X: return 0x20;
    case AR_Y: return 0x30;
    case AR_X0: return 0x40;
    case AR_Y0: return 0x50;
    case AR_X1: return 0x60;
    case AR_Y1: return 0x70;
    case AR_A:
    case AR_B: return acc_bits ? 0x10 : 0;
    }
    set_error_message("Register selection failure");
    return -1;
}

// Commas at the top level of the operand field.
int comma_count(const char *p) {
    // Depth counts open parentheses, so a comma inside a parenthesised operand is not counted. For
    // example, "x:(r0),a" gives 1.
    int n = 0, depth = 0;
    for (; *p; ++p) {
        if (*p == '(') ++depth;
        else if (*p == ')') --depth;
        else if (*p == ',' && depth == 0) ++n;
    }
    return n;
}

// Leading sign of a multiply operand field.
bool read_sign(bool *negate) {
    *negate = false;
    // Consumes at most one sign character at the cursor. The callers use only *negate, which the
    // return value always equals.
    if (*asm_cur.p == '-') {
        *negate = true;
        ++asm_cur.p;
    } else if (*asm_cur.p == '+') {
        ++asm_cur.p;
    }
    return *negate;
}

void second_word(asm_word &w, uint32_t v) {
    // Sets the word count to 2 and keeps only the low 24 bits, so a negative value is stored in
    // 24-bit two's complement; for example, -1 becomes 0xffffff.
    w.count = 2;
    w.w2 = v & 0xffffff;
}

// Loop ends are stored one below; an end of 0 stays 0.
uint32_t loop_end(int32_t v) { return v == 0 ? 0 : (uint32_t)(v - 1) & 0xffffff; }

// Data-ALU immediate forms (add sub cmp cmpm and or eor with #xx,D).
int alu_immediate(asm_word &w, const asm_operand &imm, int dest, int op) {
    // A long immediate uses class 171 and carries the value in the second word. Any other
    // immediate uses class 170 with the value in its LF_IMM field. Both return ASM_NO_MOVE rather
    // than the 1 or 2 of the register forms.
    if (imm.mode == AM_IMM_LONG) {
        w.w1 = word_builder(171).put(LF_D, acc(dest)).put(LF_OP, op).w;
        second_word(w, (uint32_t)imm.value);
    } else {
        w.w1 = word_builder(170).put(LF_IMM, (uint32_t)imm.value).put(LF_D, acc(dest)).put(LF_OP, op).w;
    }
    return ASM_NO_MOVE;
}

// ---------------------------------------------------------------- ALU classes

// add sub cmp cmpm tfr: S,D or #xx,D.
int enc_arith(const mnemonic_row &row, asm_word &w) {
    // Class 34 (add) parses its source with register class 21 and the others with 15. Class 35
    // (tfr) passes imm selector 0, so it accepts no immediate. Class 7 parses its destination
    // without SEP_DEST.
    bool is_add = row.cls == 34, is_tfr = row.cls == 35;
    int rc = is_add ? 21 : 15;
    bool dest_check = row.cls != 7;
    asm_operand s, d;
    bool ok = opnd(SEP_COMMA, s, rc, 0, 0, is_tfr ? 0 : 9);
    // opnd comes before "&& ok", so the destination is still parsed, and can report its own error,
    // after the source has failed.
    ok = opnd(dest_check ? SEP_DEST : 0, d, 1, 0, 0, 0) && ok;
    if (!ok) return 0;
    // The template's low three bits are the operation bits, used only when the source is an
    // immediate.
    int op = (int)(row.tmpl & 7);
    if (s.mode != AM_REG) return alu_immediate(w, s, d.reg, op);
    // The same accumulator as source and destination is rejected; for example, "add a,a".
    if ((s.reg == AR_A || s.reg == AR_B) && s.reg == d.reg) return fail("Invalid register combination"), 0;
    int src = alu_source(s.reg, is_add);
    if (src < 0) return 0;
    // Example: "add x0,b" gives the template byte ORed with 0x40 and acc(b) << 3 = 8.
    w.w1 = set_alu(w.w1, (row.tmpl & 0xff) | (uint32_t)src | (uint32_t)acc(d.reg) << 3);
    return row.move_mode == 3 ? 2 : 1;
}

// and or eor: S,D with S x0 y0 x1 y1, or #xx,D.
int enc_logic(const mnemonic_row &row, asm_word &w) {
    // Operation bits of the logical column: and 6, or 2, eor 3.
    int op = row.cls == 32 ? 3 : (std::strcmp(row.text, "and") == 0 ? 6 : 2);
    asm_operand s, d;
    // The source may be an x or y register or an immediate (selector 9).
    bool ok = opnd(SEP_COMMA, s, 11, 0, 0, 9);
    // A register source, or a source that failed, has its destination parsed with class 24. An
    // immediate source uses class 1, and the check below then limits it to a or b.
    ok = opnd(SEP_DEST, d, s.mode == AM_REG || !ok ? 24 : 1, 0, 0, 0) && ok;
    if (!ok) return 0;
    if (s.mode != AM_REG) {
        if (d.reg != AR_A && d.reg != AR_B) return fail("Invalid register specified"), 0;
        return alu_immediate(w, s, d.reg, op);
    }
    int src = alu_source(s.reg, false);
    if (src < 0) return 0;
    // Example: "eor x1,a" gives 0x60 | 3 | 0 = 0x63 in the ALU byte.
    w.w1 = set_alu(w.w1, (uint32_t)src | (uint32_t)op | (uint32_t)acc(d.reg) << 3);
    return 2;
}

// One accumulator: abs clr neg rnd tst; not rol ror (a1/b1 too).
int enc_one_acc(const mnemonic_row &row, asm_word &w, int rc) {
    // rc sets the accepted destinations: class 3 passes 1, and class 40 passes 24, which per the
    // comment above also takes a1 and b1.
    asm_operand d;
    if (!opnd(SEP_DEST, d, rc, 0, 0, 0)) return 0;
    w.w1 = set_alu(w.w1, (row.tmpl & 0xff) | (uint32_t)acc(d.reg) << 3);
    return 1;
}

// addl addr subl subr: the other accumulator as source.
int enc_two_acc(const mnemonic_row &row, asm_word &w) {
    asm_operand s, d;
    bool ok = opnd(SEP_COMMA, s, 1, 0, 0, 0);
    ok = opnd(SEP_DEST, d, 1, 0, 0, 0) && ok;
    if (!ok) return 0;
    // Both operands come from register class 1, and they must differ; for example, "addl a,a" is
    // rejected.
    if (s.reg == d.reg) return fail("Invalid register combination"), 0;
    w.w1 = set_alu(w.w1, (row.tmpl & 0xff) | (uint32_t)acc(d.reg) << 3);
    return 1;
}

// adc sbc: x or y to a or b.
int enc_carry(const mnemonic_row &row, asm_word &w) {
    asm_operand s, d;
    // The source comes from class 10. y adds 0x10, and any other accepted source leaves that bit
    // 0.
    bool ok = opnd(SEP_COMMA, s, 10, 0, 0, 0);
    ok = opnd(SEP_DEST, d, 1, 0, 0, 0) && ok;
    if (!ok) return 0;
    w.w1 = set_alu(w.w1, (row.tmpl & 0xff) | (s.reg == AR_Y ? 0x10u : 0u) | (uint32_t)acc(d.reg) << 3);
    return 1;
}

// max maxm: a,b only.
int enc_max(const mnemonic_row &row, asm_word &w) {
    asm_operand s, d;
    // No operand bit goes into the word: the source (class 13) and the destination (class 14) are
    // only checked, and the byte is the template's.
    bool ok = opnd(SEP_COMMA, s, 13, 0, 0, 0);
    ok = opnd(SEP_DEST, d, 14, 0, 0, 0) && ok;
    if (!ok) return 0;
    w.w1 = set_alu(w.w1, row.tmpl & 0xff);
    return 1;
}

// mpy mpyr mac macr: [+/-]S1,S2,D or [+/-]S,#n,D.
int enc_multiply(const mnemonic_row &row, asm_word &w) {
    bool negate;
    // The sign comes before the first operand and is consumed from the cursor before s1 is parsed.
    // Here negate becomes value 4 of the ALU byte, and in the immediate form it becomes LF_SIGN.
    read_sign(&negate);
    asm_operand s1, s2, d;
    bool ok = opnd(SEP_COMMA, s1, 11, 0, 0, 0);
    // s2 may also be an immediate (selector 5). That chooses the class 109 form, with s2's value
    // as the shift amount.
    ok = opnd(SEP_COMMA, s2, 11, 0, 0, 5) && ok;
    ok = opnd(SEP_DEST, d, 1, 0, 0, 0) && ok;
    if (!ok) return 0;
    uint32_t op = row.tmpl & 3;
    if (s2.mode != AM_REG) {
        // A shift amount of 0 is refused.
        if (s2.value == 0) return fail("Invalid shift amount"), 0;
        // s1 has its own code table in this form. A negative result returns 0 without a message
        // from here.
        int qq = asm_enc_qq109(s1.reg);
        if (qq < 0) return 0;
        w.w1 = word_builder(109)
                   .put(LF_IMM, (uint32_t)s2.value)
                   .put(LF_QQ, (uint32_t)qq)
                   .put(LF_D, acc(d.reg))
                   .put(LF_SIGN, negate)
                   .put(LF_OP, op)
                   .w;
        return ASM_NO_MOVE;
    }
    int pair = asm_enc_mulpair(s1.reg, s2.reg);
    if (pair < 0) return 0;
    // Example: "-x0,y0,b" with template op 1 gives 0x80 | pair << 4 | 8 | 4 | 1, with pair from
    // asm_enc_mulpair.
    w.w1 = set_alu(w.w1, 0x80u | (uint32_t)pair << 4 | (uint32_t)acc(d.reg) << 3 | (negate ? 4u : 0u) | op);
    return 2;
}

// dmacss dmacsu dmacuu macsu macuu mpysu mpyuu: [+/-]S1,S2,D.
int enc_sign_mode(const mnemonic_row &row, asm_word &w) {
    bool negate;
    read_sign(&negate);
    asm_operand s1, s2, d;
    bool ok = opnd(SEP_COMMA, s1, 11, 0, 0, 0);
    ok = opnd(SEP_COMMA, s2, 11, 0, 0, 0) && ok;
    ok = opnd(SEP_DEST, d, 1, 0, 0, 0) && ok;
    if (!ok) return 0;
    // asm_enc_su_uu packs the whole selection into one code: pair in bits 0 to 3, sign in bit 4
    // and destination in bit 5. For example, 0x25 unpacks to pair 5, sign 0, D 1.
    int code = asm_enc_su_uu(s1.reg, s2.reg, negate, d.reg);
    if (code < 0) return 0;
    // The class comes from classifying the template itself, and the builder starts from the
    // template, so each mnemonic of the group keeps its own bits.
    int cls = dasm_classify_word(row.tmpl);
    w.w1 = word_builder(cls, row.tmpl)
               .put(LF_PAIR, (uint32_t)code & 15)
               .put(LF_SIGN, (uint32_t)(code >> 4) & 1)
               .put(LF_D, (uint32_t)(code >> 5) & 1)
               .w;
    return 1;
}

// mpyi mpyri maci macri: [+/-]#expr,S,D.
int enc_mul_imm(const mnemonic_row &row, asm_word &w) {
    bool negate;
    read_sign(&negate);
    asm_operand i, s, d;
    // The first operand may only be an immediate (rc 0, imm selector 1). Its value becomes the
    // second word below.
    bool ok = opnd(SEP_COMMA, i, 0, 0, 0, 1);
    ok = opnd(SEP_COMMA, s, 11, 0, 0, 0) && ok;
    ok = opnd(SEP_DEST, d, 1, 0, 0, 0) && ok;
    if (!ok) return 0;
    int qq = asm_enc_qq(s.reg);
    if (qq < 0) return 0;
    // Built over the template in class 155. The template's low two bits also go into LF_OP.
    w.w1 = word_builder(155, row.tmpl)
               .put(LF_QQ, (uint32_t)qq)
               .put(LF_D, acc(d.reg))
               .put(LF_SIGN, negate)
               .put(LF_OP, row.tmpl & 3)
               .w;
    second_word(w, (uint32_t)i.value);
    return 1;
}

// asl asr lsl lsr: D alone (parallel form), or the shift forms.
int enc_shift(const mnemonic_row &row, asm_word &w) {
    // Left or right comes from template bit 0x10, and arithmetic or logical from bit 0 clear or
    // set.
    bool left = (row.tmpl & 0x10) != 0;
    bool arith = (row.tmpl & 1) == 0;   // asl asr: $32 $22; lsl lsr: $33 $23
    // With no top-level comma, the field is the lone destination of the parallel form, which
    // returns 2. Any comma chooses the shift forms, which return ASM_NO_MOVE.
    int n = comma_count(asm_cur.p);
    if (n == 0) {
        asm_operand d;
        if (!opnd(SEP_DEST, d, 24, 0, 0, 0)) return 0;
        w.w1 = set_alu(w.w1, (row.tmpl & 0xff) | (uint32_t)acc(d.reg) << 3);
        return 2;
    }
    if (arith) {
        asm_operand c, s, d;
        // The count may be a register (class 26) or an immediate (selector 8). A register goes
        // through asm_enc_sss to class 159, and an immediate goes to class 158.
        bool ok = opnd(SEP_COMMA, c, 26, 0, 0, 8);
        ok = opnd(SEP_COMMA, s, 1, 0, 0, 0) && ok;
        ok = opnd(SEP_DEST, d, 1, 0, 0, 0) && ok;
        if (!ok) return 0;
        if (c.mode != AM_REG) {
            // Class 158 takes left as LF_OP, while class 159 and both logical classes take !left.
            w.w1 = word_builder(158)
                       .put(LF_OP, left)
                       .put(LF_S, acc(s.reg))
                       .put(LF_IMM, (uint32_t)c.value)
                       .put(LF_D, acc(d.reg))
                       .w;
        } else {
            int sss = asm_enc_sss(c.reg);
            if (sss < 0) return 0;
            w.w1 = word_builder(159)
                       .put(LF_OP, !left)
                       .put(LF_SSS, (uint32_t)sss)
                       .put(LF_S, acc(s.reg))
                       .put(LF_D, acc(d.reg))
                       .w;
        }
        return ASM_NO_MOVE;
    }
    asm_operand c, d;
    // The logical shifts take only a count and a destination. The immediate count uses selector 5,
    // and the destination uses class 24.
    bool ok = opnd(SEP_COMMA, c, 26, 0, 0, 5);
    ok = opnd(SEP_DEST, d, 24, 0, 0, 0) && ok;
    if (!ok) return 0;
    if (c.mode != AM_REG) {
        w.w1 = word_builder(161).put(LF_OP, !left).put(LF_IMM, (uint32_t)c.value).put(LF_D, acc(d.reg)).w;
    } else {
        int sss = asm_enc_sss(c.reg);
        if (sss < 0) return 0;
        w.w1 = word_builder(169).put(LF_OP, !left).put(LF_SSS, (uint32_t)sss).put(LF_D, acc(d.reg)).w;
    }
    return ASM_NO_MOVE;
}

// S,D with S in the SSS field: normf (168), merge (166).
int enc_sss_d(asm_word &w, int cls) {
    asm_operand s, d;
    bool ok = opnd(SEP_COMMA, s, 26, 0, 0, 0);
    ok = opnd(SEP_DEST, d, 1, 0, 0, 0) && ok;
    if (!ok) return 0;
    // The source of class 26 must have an SSS code. normf (168) then returns ASM_NO_MOVE, and
    // merge (166) returns 1.
    int sss = asm_enc_sss(s.reg);
    if (sss < 0) return 0;
    w.w1 = word_builder(cls).put(LF_SSS, (uint32_t)sss).put(LF_D, acc(d.reg)).w;
    return cls == 168 ? ASM_NO_MOVE : 1;
}

// extract extractu insert: S1,S2,D or #expr,S2,D.
int enc_field_op(const mnemonic_row &row, asm_word &w) {
    // Class 54 is insert, and class 61 is extract and extractu. insert parses s2 with class 27 as
    // a qqq code, and extract parses it with class 1 as the LF_S accumulator bit.
    bool insert = row.cls == 54;
    asm_operand s1, s2, d;
    bool ok = opnd(SEP_COMMA, s1, 26, 0, 0, 1);
    ok = opnd(SEP_COMMA, s2, insert ? 27 : 1, 0, 0, 0) && ok;
    ok = opnd(SEP_DEST, d, 1, 0, 0, 0) && ok;
    if (!ok) return 0;
    bool imm = s1.mode != AM_REG;
    // An immediate s1 skips asm_enc_sss and keeps sss 0, so the check below can only fail for a
    // register.
    int sss = imm ? 0 : asm_enc_sss(s1.reg);
    if (sss < 0) return 0;
    if (insert) {
        int qqq = asm_enc_qqq(s2.reg);
        if (qqq < 0) return 0;
        word_builder b(imm ? 163 : 164);
        b.put(LF_QQQ, (uint32_t)qqq).put(LF_D, acc(d.reg));
        if (!imm) b.put(LF_SSS, (uint32_t)sss);
        w.w1 = b.w;
    } else {
        // Template bit 0x80 marks extractu, and it goes into LF_OP.
        bool unsigned_op = (row.tmpl & 0x80) != 0;
        word_builder b(imm ? 160 : 162);
        b.put(LF_OP, unsigned_op).put(LF_S, acc(s2.reg)).put(LF_D, acc(d.reg));
        if (!imm) b.put(LF_SSS, (uint32_t)sss);
        w.w1 = b.w;
    }
    // For both families, an immediate first operand is carried in the second word, not in the
    // first.
    if (imm) second_word(w, (uint32_t)s1.value);
    return 1;
}

// --------------------------------------------------------- other classes

// Register of a bit operation or loop count: the memory forms by space.
struct bit_forms {
    // Each row gives one mnemonic's decode class for each form of its memory or register operand:
    // register, short I/O, upper short I/O, effective address and 6-bit absolute.
    const char *mnemonic;
    int reg, io, upper_io, ea, abs6;
};
const bit_forms bit_table[] = {
    {"bchg", 29, 35, 186, 39, 43},   {"bclr", 47, 53, 188, 57, 61},   {"bset", 46, 52, 187, 56, 60},
    {"btst", 28, 34, 185, 38, 42},   {"jclr", 49, 51, 184, 55, 59},   {"jset", 48, 50, 183, 54, 58},
    {"jsclr", 31, 33, 182, 37, 41},  {"jsset", 30, 32, 181, 36, 40},  {"brclr", 125, 113, 192, 117, 121},
    {"brset", 124, 112, 191, 116, 120}, {"bsclr", 123, 111, 190, 115, 119},
    {"bsset", 122, 110, 189, 114, 118},
};

// Bit operations, bit-test jumps and branches: #n,operand[,target].
int enc_bit(const mnemonic_row &row, asm_word &w) {
    const bit_forms *f = nullptr;
    // Matches the row's text exactly. A mnemonic with no row is reported as a table error.
    for (const bit_forms &b : bit_table)
        if (std::strcmp(b.mnemonic, row.text) == 0) f = &b;
    if (!f) return fail("Error in mnemonic table"), 0;
    // Classes 15, 17 and 52 take a third operand, the jump target, so the second operand must end
    // in a comma.
    bool jump = row.cls == 15 || row.cls == 17 || row.cls == 52;
    asm_operand bit, o, t;
    bool ok = opnd(SEP_COMMA, bit, 0, 0, 0, 5);
    // The space prefix is read into o with selector 7. When that fails, the operand is skipped and
    // ok is forced false below, but the target is still parsed for its message.
    bool space_ok = asm_memory_space(o, 7);
    if (!space_ok) asm_skip_operand();
    int sep = jump ? SEP_COMMA : 0;
    if (space_ok) {
        // With no space prefix, the operand is a register of class 17. With a space, it is a
        // memory form with ind 1 and abs 6, or 7 for the jumps.
        if (o.space == AS_NONE) ok = opnd(sep, o, 17, 0, 0, 0) && ok;
        else ok = opnd(sep, o, 0, 1, jump ? 7 : 6, 0) && ok;
    }
    ok = space_ok && ok;
    // Class 52 parses its target with abs selector 11, and the other jumps with 1.
    if (jump) ok = opnd(0, t, 0, 0, row.cls == 52 ? 11 : 1, 0) && ok;
    if (!ok) return 0;
    // A placeholder, replaced in every branch below.
    word_builder b(0);
    if (o.mode == AM_REG) {
        int d6 = asm_enc_d6(o.reg);
        if (d6 < 0) return 0;
        b = word_builder(f->reg);
        b.put(LF_D6, (uint32_t)d6);
    } else if (o.mode == AM_IO_SHORT) {
        uint32_t a = (uint32_t)o.value & 0xffffff;
        // Short I/O addresses from 0xffffc0 up use the io class, and lower ones use upper_io. Both
        // keep the low six bits; for example, 0xffffc5 goes to io with address 5, and 0xffff85
        // goes to upper_io with address 5.
        b = word_builder(a >= 0xffffc0 ? f->io : f->upper_io);
        b.put(LF_ADDR, a & 0x3f).put(LF_SPACE, o.space == AS_Y);
    } else if (o.mode == AM_ABS_6) {
        b = word_builder(f->abs6);
        b.put(LF_ADDR, (uint32_t)o.value & 0x3f).put(LF_SPACE, o.space == AS_Y);
    } else {
        int ea = asm_ea_code(o);
        if (ea < 0) return fail("Invalid addressing mode"), 0;
        b = word_builder(f->ea);
        b.ea(ea).put(LF_SPACE, o.space == AS_Y);
        // A long absolute takes the second word. For a jump, the check below then refuses it,
        // because the target needs that word.
        if (o.mode == AM_ABS_LONG) second_word(w, (uint32_t)o.value);
    }
    // The bit number is placed last, into the class chosen above.
    b.put(LF_BIT, (uint32_t)bit.value);
    w.w1 = b.w;
    if (jump) {
        if (w.count == 2) return fail("Invalid addressing mode"), 0;
        second_word(w, (uint32_t)t.value);
    }
    return 1;
}

// jcc jscc jsr jmp: a 12-bit target or an effective address.
int enc_jump(const mnemonic_row &row, asm_word &w) {
    int short_cls, ea_cls;
    // Only classes 14 and 16 take a condition code, and they read it from template bits 12 to 15.
    bool cond = row.cls == 14 || row.cls == 16;
    switch (row.cls) {
    case 14: short_cls = 23, ea_cls = 44; break;
    case 16: short_cls = 22, ea_cls = 26; break;
    case 18: short_cls = 24, ea_cls = 27; break;
    default: short_cls = 25, ea_cls = 45; break;
    }
    uint32_t cc = (row.tmpl >> 12) & 15;
    asm_operand t;
    if (!opnd(0, t, 16, 1, 5, 0)) return 0;
    // A 12-bit absolute target uses the short class with the address in LF_ADDR. Every other
    // target goes through an effective-address code.
    if (t.mode == AM_ABS_12) {
        word_builder b(short_cls);
        b.put(LF_ADDR, (uint32_t)t.value);
        if (cond) b.put(LF_CC, cc);
        w.w1 = b.w;
        return 1;
    }
    if (t.mode == AM_REG) {
        // A bare address register is encoded as (rN). Its number is rebased to an index from AR_R0
        // before asm_ea_code sees it.
        t.mode = AM_IND;
        t.reg -= AR_R0;
    }
    int ea = asm_ea_code(t);
    if (ea < 0) return fail("Invalid addressing mode"), 0;
    word_builder b(ea_cls);
    b.ea(ea);
    if (cond) b.put(LF_CC, cc);
    w.w1 = b.w;
    if (t.mode == AM_ABS_LONG) second_word(w, (uint32_t)t.value);
    return 1;
}

// bra bsr bcc bscc: rN or a pc-relative target.
int enc_branch(const mnemonic_row &row, asm_word &w) {
    // Rows are indexed by cls - 44, which is valid only for classes 44 to 47. The columns are
    // register, long pc-relative and short displacement.
    static const int forms[4][3] = {{129, 133, 137}, {128, 132, 136}, {127, 131, 135}, {126, 130, 134}};
    const int *f = forms[row.cls - 44];
    // Classes 46 and 47 are the conditional ones, with the condition in the template's low four
    // bits.
    bool cond = row.cls >= 46;
    uint32_t cc = row.tmpl & 15;
    asm_operand t;
    if (!opnd(0, t, 16, 0, 12, 0)) return 0;
    word_builder b(0);
    if (t.mode == AM_REG) {
        b = word_builder(f[0]);
        b.put(LF_EA_REG, (uint32_t)(t.reg - AR_R0));
    } else if (t.mode == AM_PCREL_LONG) {
        b = word_builder(f[1]);
        second_word(w, (uint32_t)t.value);
    } else {
        b = word_builder(f[2]);
        b.put(LF_DISP, (uint32_t)t.value);
    }
    if (cond) b.put(LF_CC, cc);
    w.w1 = b.w;
    return 1;
}

// do dor rep: count[,end].
int enc_loop(const mnemonic_row &row, asm_word &w) {
    // Decode classes: register, effective address, immediate, short address, forever.
    static const int forms[3][5] = {{72, 74, 76, 78, 201}, {141, 138, 139, 140, 202}, {71, 73, 75, 77, -1}};
    // Class 9 uses row 0, class 51 row 1 and any other class row 2. Row 2 has no end address and
    // no forever form, whose entry is -1.
    int k = row.cls == 9 ? 0 : row.cls == 51 ? 1 : 2;
    const int *f = forms[k];
    bool has_end = k != 2;
    asm_operand c, e;
    bool ok = true, forever = false;
    const char *&p = asm_cur.p;
    // "forever" matches in any case, but only as the whole first operand, followed by a comma or
    // the end. It must then be followed by a comma.
    if (has_end && strncasecmp(p, "forever", 7) == 0 && (p[7] == ',' || p[7] == 0)) {
        forever = true;
        p += 7;
        if (*p != ',') ok = fail("Address mode syntax error - expected comma");
        else ++p;
    } else {
        bool space_ok = asm_memory_space(c, 7);
        if (!space_ok) {
            asm_skip_operand();
            ok = false;
        } else if (c.space == AS_NONE) {
            ok = opnd(has_end ? SEP_COMMA : 0, c, 17, 0, 0, 2);
            // SSH is refused as the loop count when the loop has an end operand.
            if (ok && c.mode == AM_REG && c.reg == AR_SSH && has_end)
                ok = fail("Illegal use of SSH as loop count operand");
        } else {
            ok = opnd(has_end ? SEP_COMMA : 0, c, 0, 1, 4, 0);
        }
    }
    // The end address uses abs selector 1 for row 0 and 11 for row 1. It is parsed even after a
    // count error.
    if (has_end) ok = opnd(0, e, 0, 0, k == 0 ? 1 : 11, 0) && ok;
    if (!ok) return 0;
    word_builder b(0);
    if (forever) {
        b = word_builder(f[4]);
    } else if (c.mode == AM_REG) {
        int d6 = asm_enc_d6(c.reg);
        if (d6 < 0) return 0;
        b = word_builder(f[0]);
        b.put(LF_D6, (uint32_t)d6);
    } else if (c.mode == AM_IMM_12) {
        b = word_builder(f[2]);
        b.put(LF_COUNT, (uint32_t)c.value);
    } else if (c.mode == AM_ABS_6) {
        b = word_builder(f[3]);
        b.put(LF_ADDR, (uint32_t)c.value).put(LF_SPACE, c.space == AS_Y);
    } else {
        int ea = asm_ea_code(c);
        // Long absolute and long immediate counts are refused, because the second word holds the
        // end address.
        if (ea < 0 || c.mode == AM_ABS_LONG || c.mode == AM_IMM_LONG) return fail("Invalid addressing mode"), 0;
        b = word_builder(f[1]);
        b.ea(ea).put(LF_SPACE, c.space == AS_Y);
    }
    w.w1 = b.w;
    // The end is stored one below, so 0x100 becomes 0xff. Row 2 writes no second word.
    if (has_end) second_word(w, loop_end(e.value));
    return 1;
}

// lua lea: ea,D.
int enc_lua(asm_word &w) {
    // Displacement operands are allowed only here. asm_encode_class_operands sets this back to
    // false at each call.
    asm_cur.allow_disp = true;
    asm_operand s, d;
    bool ok = opnd(SEP_COMMA, s, 0, 3, 0, 0);
    ok = opnd(SEP_DEST, d, 6, 0, 0, 0) && ok;
    if (!ok) return 0;
    if (s.mode == AM_DISP_SHORT || s.mode == AM_DISP_LONG) {
        // A displacement source needs one of the eight r or n registers as its destination, and
        // only a short displacement. n registers use class 142 with LF_RDST codes 8 to 15, and r
        // registers use class 143 with 0 to 7.
        bool is_r = d.reg >= AR_R0 && d.reg < AR_R0 + 8, is_n = d.reg >= AR_N0 && d.reg < AR_N0 + 8;
        if (!is_r && !is_n) return fail("Invalid destination register"), 0;
        if (s.mode != AM_DISP_SHORT) return fail("Displacement must be short"), 0;
        w.w1 = word_builder(is_n ? 142 : 143)
                   .put(LF_DISP, (uint32_t)s.value)
                   .put(LF_EA_REG, (uint32_t)s.reg)
                   .put(LF_RDST, is_n ? 8u + (uint32_t)(d.reg - AR_N0) : (uint32_t)(d.reg - AR_R0))
                   .w;
        return 1;
    }
    // Plain (rN) is refused; the other modes go through ea and ddddd codes.
    if (s.mode == AM_IND) return fail("No-update mode not allowed"), 0;
    int ea = asm_ea_code(s);
    int dest = asm_enc_ddddd(d.reg);
    if (ea < 0 || dest < 0) return 0;
    // The destination in banks of eight six-bit codes from x0, a0, r0 and n0.
    uint32_t code = dest < 8 ? (uint32_t)(dest - 4) : (uint32_t)dest;
    w.w1 = word_builder(88).ea(ea).put(LF_DEST, code).w;
    return 1;
}

// lra: rN or a pc-relative target, then D.
int enc_lra(asm_word &w) {
    asm_operand t, d;
    // The target is an address register (class 16) or pc-relative (abs 11). A register gives class
    // 144 with LF_EA_REG, and anything else gives class 145 with the target in the second word.
    bool ok = opnd(SEP_COMMA, t, 16, 0, 11, 0);
    ok = opnd(SEP_DEST, d, 6, 0, 0, 0) && ok;
    if (!ok) return 0;
    int dest = asm_enc_ddddd(d.reg);
    if (dest < 0) return 0;
    uint32_t code = dest < 8 ? (uint32_t)(dest - 4) : (uint32_t)dest;
    if (t.mode == AM_REG) {
        w.w1 = word_builder(144).put(LF_EA_REG, (uint32_t)(t.reg - AR_R0)).put(LF_DEST, code).w;
    } else {
        w.w1 = word_builder(145).put(LF_DEST, code).w;
        second_word(w, (uint32_t)t.value);
    }
    return 1;
}

// tcc: S1,D1 [S2,D2].
int enc_tcc(const mnemonic_row &row, asm_word &w, asm_line &line) {
    uint32_t cc = (row.tmpl >> 12) & 15;
    asm_operand s, d, s2, d2;
    bool ok = opnd(SEP_COMMA, s, 28, 0, 0, 0);
    // A source numbered from AR_R0 up chooses the address-register transfer, whose destination
    // must then be class 16. This is tested only when the source parsed.
    bool sreg = ok && s.reg >= AR_R0;
    ok = opnd(SEP_DEST, d, sreg ? 16 : 1, 0, 0, 0) && ok;
    // The second transfer S2,D2 is written in the x move field. The cursor is moved there, and
    // both of its registers are parsed as class 16.
    bool pair = !line.field[ASM_XMOVE].empty();
    if (pair) {
        if (!line.field[ASM_YMOVE].empty()) set_error_message("Too many fields specified for instruction");
        asm_cur.p = line.field[ASM_XMOVE].c_str();
        ok = opnd(SEP_COMMA, s2, 16, 0, 0, 0) && ok;
        ok = opnd(SEP_DEST, d2, 16, 0, 0, 0) && ok;
    }
    if (!ok) return 0;
    if (sreg) {
        // An address-register transfer cannot take a second pair.
        if (pair) return fail("Too many fields specified for instruction"), 0;
        w.w1 = word_builder(156)
                   .put(LF_CC, cc)
                   .put(LF_RSRC, (uint32_t)(s.reg - AR_R0))
                   .put(LF_RDST, (uint32_t)(d.reg - AR_R0))
                   .w;
        return 1;
    }
    if ((s.reg == AR_A || s.reg == AR_B) && s.reg == d.reg) return fail("Invalid register combination"), 0;
    int dxy = asm_enc_dxy(s.reg);
    if (dxy < 0) return 0;
    // Class 89 is used with a second pair, and 90 without it.
    word_builder b(pair ? 89 : 90);
    b.put(LF_CC, cc).put(LF_DXY, (uint32_t)dxy).put(LF_D, acc(d.reg));
    if (pair) b.put(LF_RSRC, (uint32_t)(s2.reg - AR_R0)).put(LF_RDST, (uint32_t)(d2.reg - AR_R0));
    w.w1 = b.w;
    return 1;
}

// andi ori: #xx,EE or the data-ALU and/or immediate with a or b.
int enc_andi(const mnemonic_row &row, asm_word &w) {
    // The '#' is required before any parsing, so a register first operand fails with this message.
    if (*asm_cur.p != '#') return fail("Immediate operand required"), 0;
    asm_operand i, d;
    bool ok = opnd(SEP_COMMA, i, 0, 0, 0, 9);
    ok = opnd(0, d, 29, 0, 0, 0) && ok;
    if (!ok) return 0;
    bool is_and = row.text[0] == 'a';
    // An a or b destination uses the data-ALU immediate form, with and as 6 and or as 2, and its
    // result is collapsed to 1 or 0.
    if (d.reg == AR_A || d.reg == AR_B) return alu_immediate(w, i, d.reg, is_and ? 6 : 2) ? 1 : 0;
    // For any other destination, a long immediate above 255 is refused.
    if (i.mode == AM_IMM_LONG && (uint32_t)i.value > 255) return fail("Immediate value too large"), 0;
    int ee = asm_enc_ee(d.reg);
    if (ee < 0) return 0;
    int cls = dasm_classify_word(row.tmpl);
    w.w1 = word_builder(cls, row.tmpl).put(LF_IMM, (uint32_t)i.value).put(LF_EE, (uint32_t)ee).w;
    return 1;
}

int enc_simple(const mnemonic_row &, asm_word &) {
    // Any text left in the operand field is reported as a surplus field.
    if (*asm_cur.p) {
        asm_surplus_field();
        return 0;
    }
    return 1;
}

}  // namespace

int asm_encode_class_operands(const mnemonic_row &row, asm_word &w, asm_line &line) {
    // Each call resets the displacement flag and points the cursor at the start of the operand
    // field, so every encoder parses from the first operand.
    asm_cur.allow_disp = false;
    asm_cur.p = line.field[ASM_OPERAND].c_str();
    bool empty = line.field[ASM_OPERAND].empty();
    switch (row.cls) {
    // Classes that take no operand field.
    case 10: case 11: case 12: case 13: case 27: case 30: case 31: case 41: case 59: case 74:
        return enc_simple(row, w);
    case 22: case 23: case 24:
        // These classes read the operand field as their first move field. The move fields shift up
        // one place, from the operand field to x and from x to y, and the instruction word is set
        // to 0. This is allowed only while the y field is empty.
        if (empty) return fail("Not enough fields specified for instruction"), 0;
        // The operand field is the first move field.
        if (!line.field[ASM_YMOVE].empty()) {
            asm_surplus_field();
            return 0;
        }
        line.field[ASM_YMOVE] = line.field[ASM_XMOVE];
        line.field[ASM_XMOVE] = line.field[ASM_OPERAND];
        line.field[ASM_OPERAND].clear();
        w.w1 = 0;
        return 1;
    }
    if (empty) {
        // An empty operand field sets both messages.
        set_error_message("Syntax error - missing address mode specifier");
        set_error_message("Possible invalid white space between operands or arguments");
        return 0;
    }
    switch (row.cls) {
    case 1: return enc_two_acc(row, w);
    case 2: {
        asm_operand d;
        if (!opnd(SEP_DEST, d, 1, 0, 0, 0)) return 0;
        // The class comes from the template, and only the destination bit is placed over it.
        w.w1 = word_builder(dasm_classify_word(row.tmpl), row.tmpl).put(LF_D, acc(d.reg)).w;
        return 1;
    }
    case 3: return enc_one_acc(row, w, 1);
    case 39: {
        // tst reads its accumulator: no destination mark.
        asm_operand d;
        if (!opnd(0, d, 1, 0, 0, 0)) return 0;
        w.w1 = set_alu(w.w1, (row.tmpl & 0xff) | (uint32_t)acc(d.reg) << 3);
        return 1;
    }
    case 40: return enc_one_acc(row, w, 24);
    case 4: case 32: return enc_logic(row, w);
    case 5: case 6: case 15: case 17: case 52: return enc_bit(row, w);
    case 7: case 34: case 35: return enc_arith(row, w);
    case 8: {
        asm_operand s, d;
        // Class 8: the source of class 11 is given a dxy code, and the word is built in class 92.
        bool ok = opnd(SEP_COMMA, s, 11, 0, 0, 0);
        ok = opnd(SEP_DEST, d, 1, 0, 0, 0) && ok;
        if (!ok) return 0;
        int dxy = asm_enc_dxy(s.reg);
        if (dxy < 0) return 0;
        w.w1 = word_builder(92).put(LF_DXY, (uint32_t)dxy).put(LF_D, acc(d.reg)).w;
        return 1;
    }
    case 9: case 29: case 51: return enc_loop(row, w);
    case 14: case 16: case 18: case 19: return enc_jump(row, w);
    case 20: return enc_lua(w);
    case 21: case 26: case 42: case 43: return enc_multiply(row, w);
    case 25: return asm_encode_movep(w, line) ? 1 : 0;
    case 28: {
        asm_operand r, d;
        // Class 28: an address register and an accumulator, placed in class 91.
        bool ok = opnd(SEP_COMMA, r, 16, 0, 0, 0);
        ok = opnd(SEP_DEST, d, 1, 0, 0, 0) && ok;
        if (!ok) return 0;
        w.w1 = word_builder(91).put(LF_EA_REG, (uint32_t)(r.reg - AR_R0)).put(LF_D, acc(d.reg)).w;
        return 1;
    }
    case 36: return enc_carry(row, w);
    case 37: return enc_andi(row, w);
    case 38: return enc_tcc(row, w, line);
    case 44: case 45: case 46: case 47: return enc_branch(row, w);
    case 49: {
        asm_operand e;
        // Class 49: a lone effective address placed over the template's own class. A long absolute
        // adds the second word.
        if (!opnd(0, e, 0, 1, 1, 0)) return 0;
        int ea = asm_ea_code(e);
        if (ea < 0) return fail("Invalid addressing mode"), 0;
        w.w1 = word_builder(dasm_classify_word(row.tmpl), row.tmpl).ea(ea).w;
        if (e.mode == AM_ABS_LONG) second_word(w, (uint32_t)e.value);
        return 1;
    }
    case 50: {
        asm_operand t;
        if (!opnd(0, t, 0, 0, 11, 0)) return 0;
        // Class 50: the template word is used unchanged, and the target is the second word.
        w.w1 = row.tmpl;
        second_word(w, (uint32_t)t.value);
        return 1;
    }
    case 53: return enc_lra(w);
    case 54: case 61: return enc_field_op(row, w);
    case 55: return enc_shift(row, w);
    case 56: return enc_sss_d(w, 168);
    case 57: case 58: return enc_sign_mode(row, w);
    case 60: {
        asm_operand s, d;
        bool ok = opnd(SEP_COMMA, s, 1, 0, 0, 0);
        ok = opnd(SEP_DEST, d, 1, 0, 0, 0) && ok;
        if (!ok) return 0;
        // Class 60: two accumulators of class 1, placed in class 167.
        w.w1 = word_builder(167).put(LF_S, acc(s.reg)).put(LF_D, acc(d.reg)).w;
        return 1;
    }
    case 62: return enc_sss_d(w, 166);
    case 63: {
        asm_operand s, d;
        bool ok = opnd(SEP_COMMA, s, 15, 0, 0, 0);
        ok = opnd(SEP_DEST, d, 1, 0, 0, 0) && ok;
        if (!ok) return 0;
        // Class 63: the same register twice is refused, and the source of class 15 is placed by
        // its dxy code in class 203.
        if (s.reg == d.reg) return fail("Invalid register combination"), 0;
        int g = asm_enc_dxy(s.reg);
        if (g < 0) return 0;
        w.w1 = word_builder(203).put(LF_DXY, (uint32_t)g).put(LF_D, acc(d.reg)).w;
        return 1;
    }
    case 64: return enc_max(row, w);
    case 75: case 76: case 77: case 78: return enc_mul_imm(row, w);
    case 80: {
        asm_operand s, i, e;
        bool ok = opnd(SEP_COMMA, s, 1, 0, 0, 0);
        ok = opnd(SEP_COMMA, i, 0, 0, 0, 10) && ok;
        // Class 80: an accumulator, an immediate (selector 10) and an effective address whose
        // space prefix is read with selector 3, all placed in class 205.
        bool space_ok = asm_memory_space(e, 3);
        ok = space_ok && opnd(0, e, 0, 1, 1, 0) && ok;
        if (!ok) return 0;
        int ea = asm_ea_code(e);
        if (ea < 0) return fail("Invalid addressing mode"), 0;
        w.w1 = word_builder(205).put(LF_S, acc(s.reg)).put(LF_IMM, (uint32_t)i.value).ea(ea).w;
        if (e.mode == AM_ABS_LONG) second_word(w, (uint32_t)e.value);
        return 1;
    }
    }
    // Any class without a case above is reported as a table error.
    return fail("Error in mnemonic table"), 0;
}
