// Disassembler: class formatters write token lists, the renderer spells them.
// Every field is read through the layout table, so the formatters share the
// assembler's and the simulated core's idea of where each field sits.
#include "instr/dasm_disasm.h"
#include <cstring>
#include <cstdio>
#include "instr/dasm_table.h"
#include "instr/layout.h"

namespace {

// State of the instruction being formatted.
struct dasm_state {
    // The word the layout reads fields from; it equals the fetched word except for a max/maxm byte
    // 0x15 in a parallel class, where bit 3 is set before formatting.
    uint32_t w;                  // the word as the formatter sees it
    // Decode class from dasm_classify_word. It indexes dasm_formatter_table and tells every layout
    // call which field positions apply.
    int cls;
    // Token list built in order by the formatter; the renderer spells each token and turns the
    // second-word tokens into hex text.
    uint16_t tok[DASM_MAX_TOKENS];
    int n;
    // Filled by hex() in order, so the first value lands in slot 0 (TK_TEXT1) and the second in
    // slot 1 (TK_TEXT2).
    char text[2][32];            // preformatted operands (tokens 249, 250)
    int ntext;
    // Set by dasm_disassemble_instruction for byte 0x15 in a parallel class; dasm_alu_tokens then
    // prints TK_MAXM instead of the table mnemonic.
    bool maxm;
    // OR of the DASM_EA_* kinds of every memory operand recorded; copied to ctx[DASM_CTX_KIND]
    // when the word is not shown as dc.
    uint32_t ea_kind;
    // One descriptor and value per address slot (0 program, 1 X or L, 2 Y). A zero descriptor
    // means the slot is empty, and a later ea_set on the same slot overwrites the earlier one.
    uint32_t desc[3], val[3];

    // Tokens past DASM_MAX_TOKENS are dropped silently rather than overrunning the array.
    void put(int t)
    {
        if (n < DASM_MAX_TOKENS)
            tok[n++] = (uint16_t)t;
    }
    // Unsigned and sign-extended field reads for the current class; the same field name can sit at
    // different bits in different classes.
    uint32_t f(int field) const { return layout_get_field(cls, field, w); }
    int32_t fs(int field) const { return layout_get_signed(cls, field, w); }
    // Next preformatted text: prefix token, then "$" and the value.
    void hex(uint32_t v)
    {
        // Only two text slots exist, so a third value in one instruction is shown as TK_U instead,
        // the token f_undefined uses.
        if (ntext >= 2) {
            put(TK_U);
            return;
        }
        dasm_hex_text(text[ntext], v);
        put(TK_TEXT1 + ntext);
        ntext++;
    }
    void ea_set(uint32_t kind, uint32_t d, uint32_t v = 0)
    {
        // Slot choice: DASM_EA_P goes to slot 0, DASM_EA_Y or DASM_EA_YPERIPH to slot 2, and every
        // other kind (X, L, XPERIPH) to slot 1.
        int slot = (kind & (DASM_EA_P)) ? 0 : (kind & (DASM_EA_Y | DASM_EA_YPERIPH)) ? 2 : 1;
        ea_kind |= kind;
        desc[slot] = d;
        val[slot] = v;
    }
};


// The condition token follows the stem directly, and cc is masked to 0-15, so each of the 16 codes
// has its own token after TK_CC0.
inline void put_mnem_cc(dasm_state &s, int mnem, uint32_t cc)
{
    s.put(mnem);
    s.put(TK_CC0 + (int)(cc & 15));
}

// A nonzero bit selects the second of two fixed token numbers, so callers pass the D or S field
// bit as it stands.
inline void put_acc(dasm_state &s, uint32_t b) { s.put(b ? 132 : 131); }
inline void put_reg6(dasm_state &s, uint32_t code) { s.put(TK_REG6 + (int)(code & 63)); }
// Address registers take eight consecutive tokens from 133, and offset registers eight from 141;
// the register is masked to 0-7.
inline void put_r(dasm_state &s, uint32_t r) { s.put(133 + (int)(r & 7)); }
inline void put_n(dasm_state &s, uint32_t r) { s.put(141 + (int)(r & 7)); }
inline void put_space(dasm_state &s, uint32_t y) { s.put(y ? TK_YMEM : TK_XMEM); }
// "(Rn+d)" or "(Rn-d)": an address register with a short displacement.
void put_r_disp(dasm_state &s, uint32_t r, int32_t d)
{
    // The sign token comes first and the magnitude is printed, so d = -5 gives the minus token
    // followed by the hex text of 5.
    s.put(TK_LPAREN);
    put_r(s, r);
    s.put(d < 0 ? TK_MINUS : TK_PLUS);
    s.hex((uint32_t)(d < 0 ? -d : d));
    s.put(TK_RPAREN);
}

// MMMRRR: the register-indirect and long absolute/immediate forms.
void dasm_ea_tokens(dasm_state &s, uint32_t ea)
{
    // Splits MMMRRR: ea 0x1d gives mode 3 and register 5, the (R5)+ form. Mode 0 is (Rn)-Nn, 1
    // (Rn)+Nn, 2 (Rn)-, 3 (Rn)+, 4 (Rn), 5 (Rn+Nn), 7 -(Rn).
    uint32_t mode = (ea >> 3) & 7, r = ea & 7;
    switch (mode) {
    case 0: s.put(TK_LPAREN); put_r(s, r); s.put(TK_RPAREN); s.put(TK_MINUS); put_n(s, r); break;
    case 1: s.put(TK_LPAREN); put_r(s, r); s.put(TK_RPAREN); s.put(TK_PLUS); put_n(s, r); break;
    case 2: s.put(TK_LPAREN); put_r(s, r); s.put(TK_RPAREN); s.put(TK_MINUS); break;
    case 3: s.put(TK_LPAREN); put_r(s, r); s.put(TK_RPAREN); s.put(TK_PLUS); break;
    case 4: s.put(TK_LPAREN); put_r(s, r); s.put(TK_RPAREN); break;
    case 5: s.put(TK_LPAREN); put_r(s, r); s.put(TK_PLUS); put_n(s, r); s.put(TK_RPAREN); break;
    case 7: s.put(TK_MINUS); s.put(TK_LPAREN); put_r(s, r); s.put(TK_RPAREN); break;
    // Mode 6 uses R to pick the form: 0 is a long absolute and 4 a long immediate, both spelled
    // from the second word; any other R is undefined.
    default:
        if (r == 0) {
            s.put(TK_GT);
            s.put(TK_W2);
        } else if (r == 4) {
            s.put(TK_HASH_GT);
            s.put(TK_W2);
        } else {
            s.put(TK_U2);
        }
        break;
    }
}

// The six-bit effective address of the current class, read through the layout.
uint32_t class_ea(const dasm_state &s) { return layout_get_ea(s.cls, s.w); }

const uint32_t EA_IMMEDIATE = 0x34;   // mode 6, R 4: "#>" and the second word

// A memory operand through an effective address.  The immediate form names
// no memory, so it shows without the space prefix and reports no address.
void put_spaced_ea(dasm_state &s, int space_tok, uint32_t ea, uint32_t kind)
{
    if (ea != EA_IMMEDIATE)
        s.put(space_tok);
    dasm_ea_tokens(s, ea);
    // Only non-immediate forms record an address; the descriptor carries the six-bit ea OR'd into
    // DASM_DESC_EA so dasm_ea_one can rebuild the address.
    if (ea != EA_IMMEDIATE)
        s.ea_set(kind, DASM_DESC_EA | ea);
}

// ---------------------------------------------------------------------------
// Data-ALU byte and the parallel-move conflict rule.

enum { PART_A0 = 1, PART_A1 = 2, PART_A2 = 4, PART_B0 = 8, PART_B1 = 16, PART_B2 = 32 };
// Masks for a whole accumulator: every extension, high and low part.
const uint32_t PART_A = PART_A0 | PART_A1 | PART_A2, PART_B = PART_B0 | PART_B1 | PART_B2;

// Maps a DDDDD register code to the accumulator parts it writes: codes 8-13 one part each, 14 and
// 15 a whole accumulator, and any other code no part.
uint32_t parts_of_reg(uint32_t code)
{
    switch (code) {
    case 8: return PART_A0;
    case 9: return PART_B0;
    case 10: return PART_A2;
    case 11: return PART_B2;
    case 12: return PART_A1;
    case 13: return PART_B1;
    case 14: return PART_A;
    case 15: return PART_B;
    default: return 0;
    }
}

// Indexed by the three-bit LLL field: 0 and 1 write the low and high parts of one accumulator, 4
// and 5 a whole accumulator, 6 and 7 the high and extension parts of both, 2 and 3 nothing.
uint32_t parts_of_lll(uint32_t lll)
{
    static const uint32_t p[8] = {PART_A0 | PART_A1, PART_B0 | PART_B1, 0, 0, PART_A, PART_B,
                                  PART_A1 | PART_A2 | PART_B1 | PART_B2, PART_A1 | PART_A2 | PART_B1 | PART_B2};
    return p[lll & 7];
}

// XX / YY data registers: x0 x1 a b, y0 y1 a b.
uint32_t parts_of_xy(uint32_t v) { return v == 2 ? PART_A : v == 3 ? PART_B : 0; }

// Accumulator parts that the parallel move of the word writes.
uint32_t move_writes(const dasm_state &s)
{
    // w is not used in any branch.
    uint32_t w = s.w;
    switch (s.cls) {
    // Class 0 is the dual X/Y move; each half counts only when its direction bit is set, which
    // means memory is moved into the data register.
    case 0: {
        uint32_t p = 0;
        if (s.f(LF_X_DIR))
            p |= parts_of_xy(s.f(LF_X_DATA));
        if (s.f(LF_Y_DIR))
            p |= parts_of_xy(s.f(LF_Y_DATA));
        return p;
    }
    // Classes 1-8 write their DDDDD register only in the memory-to-register direction.
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8:
        return s.f(LF_DIR) ? parts_of_reg(s.f(LF_DDDDD)) : 0;
    case 9: case 10:
        return s.f(LF_DIR) ? parts_of_lll(s.f(LF_LLL)) : 0;
    // Immediate and register-to-register move classes always write their destination, so no
    // direction bit is checked.
    case 11: case 12: case 13: case 14: case 15: case 16: case 17:
        return parts_of_reg(s.f(LF_DDDDD));
    case 20:
        return s.f(LF_DIR) ? parts_of_xy(s.f(LF_Y_DATA)) : 0;
    case 21:
        return s.f(LF_DIR) ? parts_of_xy(s.f(LF_X_DATA)) : 0;
    // Classes 62-64 and 68 always write accumulator D, whichever direction the memory half takes.
    case 62: case 63: case 64: case 68:
        return s.f(LF_D) ? PART_B : PART_A;
    default:
        (void)w;
        return 0;
    }
}

// True when the parallel move writes a part of the accumulator the data-ALU operation writes.
// Example: a multiply byte with bit 3 set targets B; in a register move whose DDDDD is 15 both
// masks are PART_B, so they clash.
bool alu_conflict(const dasm_state &s)
{
    uint32_t byte = s.w & 0xff;
    uint32_t dest_parts;
    bool logical = false;
    // Multiply bytes (bit 7 set) always write the accumulator chosen by bit 3.
    if (byte & 0x80) {
        dest_parts = (byte & 8) ? PART_B : PART_A;
    } else {
        // Operations the table marks as not writing a destination can never clash.
        if (!alu_writes_destination_table[byte])
            return false;
        dest_parts = (byte & 8) ? PART_B : PART_A;
        logical = alu_logical_table[byte] != 0;
    }
    uint32_t moved = move_writes(s) & dest_parts;
    // A logical operation only counts the high parts, so a move into A0 or A2 beside a logical
    // operation on A is not a clash.
    if (logical)
        moved &= PART_A1 | PART_B1;
    return moved != 0;
}

// Example multiply byte 0xE6: bits 0-1 give 2 (TK_MAC), bit 2 adds the minus sign, bits 4-6 give q
// = 6 so first[6] and second[6] pick the factors, and bit 3 = 0 picks the first accumulator.
void dasm_alu_tokens(dasm_state &s)
{
    uint32_t byte = s.w & 0xff;
    if (byte & 0x80) {
        static const uint16_t mnem[4] = {TK_MPY, TK_MPYR, TK_MAC, TK_MACR};
        static const uint16_t first[8] = {213, 214, 215, 216, 213, 214, 215, 216};
        static const uint16_t second[8] = {213, 214, 213, 214, 216, 213, 214, 215};
        uint32_t q = (byte >> 4) & 7;
        s.put(mnem[byte & 3]);
        s.put(TK_BLANK);
        if (byte & 4)
            s.put(TK_MINUS);
        s.put(first[q]);
        s.put(TK_COMMA);
        s.put(second[q]);
        s.put(TK_COMMA);
        put_acc(s, byte & 8);
        // The trailing blank separates the operation from the parallel-move operands that the
        // class formatter appends next.
        s.put(TK_BLANK);
        return;
    }
    // Bit 3 (the accumulator) is dropped from the index: byte 0x2B gives 2 * 8 + 3 = 19. Byte 0x08
    // would otherwise share index 0 with byte 0x00, so it gets its own entry 64.
    int idx = byte == 0x08 ? 64 : (int)(((byte >> 4) & 7) * 8 + (byte & 7));
    s.put(s.maxm ? (int)TK_MAXM : (int)alu_mnemonic_table[idx]);
    s.put(TK_BLANK);
    // Operations without a destination end after their mnemonic and blank; no accumulator is
    // printed.
    if (!alu_has_destination_table[idx])
        return;
    // A zero source entry means the operation takes no source operand before the accumulator.
    if (alu_source_table[byte]) {
        s.put(alu_source_table[byte]);
        s.put(TK_COMMA);
    }
    put_acc(s, byte & 8);
    s.put(TK_BLANK);
}

// ---------------------------------------------------------------------------
// Shared bodies.

// Memory operand of a data move: space, then EA or short absolute.
void put_mem_operand(dasm_state &s, int space_tok, bool ea_form, uint32_t kind)
{
    // The short absolute form prints "<" and the LF_ADDR value and records that value itself as
    // the address.
    if (ea_form) {
        put_spaced_ea(s, space_tok, class_ea(s), kind);
    } else {
        s.put(space_tok);
        uint32_t aa = s.f(LF_ADDR);
        s.put(TK_LT);
        s.hex(aa);
        s.ea_set(kind, DASM_DESC_ABS_SHORT, aa);
    }
}

// "reg,mem" or "mem,reg" by the direction bit.
template <typename R, typename M> void put_dir(dasm_state &s, bool mem_to_reg, R reg, M mem)
{
    // The lambdas run in print order, so the operand named first in the text is always produced
    // first and takes the first text slot.
    if (mem_to_reg) {
        mem();
        s.put(TK_COMMA);
        reg();
    } else {
        reg();
        s.put(TK_COMMA);
        mem();
    }
}

// A class counts as an effective-address form exactly when its layout has an MMM field.
bool is_ea_form(int cls)
{
    return layout_has_field(cls, LF_EA_MODE);
}

// Classes 1-10: X/Y/L memory with a register.
void fmt_xyl_move(dasm_state &s)
{
    // Classes 9 and 10 are L-memory moves: space and kind are fixed, and the register comes from
    // LLL, one token per code after TK_L_A10.
    bool l = s.cls == 9 || s.cls == 10;
    uint32_t space = l ? 2 : s.f(LF_SPACE);
    int space_tok = l ? TK_LMEM : space ? TK_YMEM : TK_XMEM;
    uint32_t kind = l ? DASM_EA_L : space ? DASM_EA_Y : DASM_EA_X;
    // The data-ALU part is printed before the move, matching the order of the source line.
    dasm_alu_tokens(s);
    put_dir(s, s.f(LF_DIR) != 0,
            [&] {
                if (l)
                    s.put(TK_L_A10 + (int)s.f(LF_LLL));
                else
                    put_reg6(s, s.f(LF_DDDDD));
            },
            [&] { put_mem_operand(s, space_tok, is_ea_form(s.cls), kind); });
}

// Bit number, then the operand, then an optional target.
enum bit_target { BT_NONE, BT_ABS, BT_PCREL };

// Bit operation: "#bit," then a register, an EA operand or a short/I/O address, then an optional
// jump target.
void fmt_bit(dasm_state &s, int mnem, bit_target target)
{
    s.put(mnem);
    s.put(TK_BLANK);
    s.put(TK_HASH);
    s.hex(s.f(LF_BIT));
    s.put(TK_COMMA);
    uint32_t space = s.f(LF_SPACE);
    uint32_t kind = space ? DASM_EA_Y : DASM_EA_X;
    // The register form is checked first, because a class with a D6 field has no memory operand at
    // all.
    if (layout_has_field(s.cls, LF_D6)) {
        put_reg6(s, s.f(LF_D6));
    } else if (is_ea_form(s.cls)) {
        put_mem_operand(s, space ? TK_YMEM : TK_XMEM, true, kind);
    } else {
        // Short absolute or I/O short by the class.
        bool io_hi = (s.cls >= 32 && s.cls <= 35) || (s.cls >= 50 && s.cls <= 53) ||
                     (s.cls >= 110 && s.cls <= 113);
        bool io_lo = s.cls >= 181;
        uint32_t aa = s.f(LF_ADDR);
        put_space(s, space);
        if (io_hi || io_lo) {
            uint32_t a = (io_hi ? 0xffffc0 : 0xffff80) + aa;
            s.put(TK_LTLT);
            s.hex(a);
            s.ea_set(kind, DASM_DESC_ABS_SHORT, a);
        } else {
            s.put(TK_LT);
            s.hex(aa);
            s.ea_set(kind, DASM_DESC_ABS_SHORT, aa);
        }
    }
    // Both targets use the program slot, so they never overwrite the bit operand's X or Y address.
    if (target == BT_ABS) {
        s.put(TK_COMMA);
        s.put(TK_W2);
        s.ea_set(DASM_EA_P, DASM_DESC_SECOND);
    } else if (target == BT_PCREL) {
        s.put(TK_COMMA);
        s.put(TK_PCREL_W2);
        s.ea_set(DASM_EA_P, DASM_DESC_PCREL_LONG);
    }
}

// rep / do / dor: count operand then the loop end.
enum loop_kind { LOOP_REP, LOOP_DO, LOOP_DOR };

// Form: 0 register count, 1 EA count, 2 immediate count, 3 short absolute count, any other the
// forever form.
void fmt_loop(dasm_state &s, loop_kind k, int form)
{
    s.put(k == LOOP_REP ? TK_REP : k == LOOP_DO ? TK_DO : TK_DOR);
    s.put(TK_BLANK);
    uint32_t space = s.f(LF_SPACE);
    uint32_t kind = space ? DASM_EA_Y : DASM_EA_X;
    switch (form) {
    case 0: put_reg6(s, s.f(LF_D6)); break;
    case 1: put_mem_operand(s, space ? TK_YMEM : TK_XMEM, true, kind); break;
    // The immediate count has no memory address, so nothing is recorded for it.
    case 2: s.put(TK_HASH_LT); s.hex(s.f(LF_COUNT)); break;
    case 3: put_mem_operand(s, space ? TK_YMEM : TK_XMEM, false, kind); break;
    default: s.put(TK_FOREVER); break;
    }
    // do shows the second word plus one; dor shows the same as pc-relative, and its address slot
    // value is set later for the dor classes.
    if (k == LOOP_DO) {
        s.put(TK_COMMA);
        s.put(TK_W2_PLUS1);
        s.ea_set(DASM_EA_P, DASM_DESC_LOOP_END);
    } else if (k == LOOP_DOR) {
        s.put(TK_COMMA);
        s.put(TK_PCREL_W2_PLUS1);
        s.ea_set(DASM_EA_P, DASM_DESC_PCREL_SHORT, 0);   // value filled by the renderer
    }
}

// Control-register moves with memory / immediate / another register.
void fmt_movec(dasm_state &s)
{
    s.put(TK_MOVE);
    s.put(TK_BLANK);
    // Register-to-register form: with DIR set the REG6 register prints first, otherwise D6 first.
    if (layout_has_field(s.cls, LF_REG6)) {
        uint32_t a = s.f(LF_REG6), b = s.f(LF_D6);
        if (s.f(LF_DIR)) {
            put_reg6(s, a);
            s.put(TK_COMMA);
            put_reg6(s, b);
        } else {
            put_reg6(s, b);
            s.put(TK_COMMA);
            put_reg6(s, a);
        }
        return;
    }
    // Immediate form always moves into D6; there is no other direction.
    if (layout_has_field(s.cls, LF_IMM)) {
        s.put(TK_HASH);
        s.hex(s.f(LF_IMM));
        s.put(TK_COMMA);
        put_reg6(s, s.f(LF_D6));
        return;
    }
    uint32_t space = s.f(LF_SPACE);
    put_dir(s, s.f(LF_DIR) != 0, [&] { put_reg6(s, s.f(LF_D6)); },
            [&] { put_mem_operand(s, space ? TK_YMEM : TK_XMEM, is_ea_form(s.cls), space ? DASM_EA_Y : DASM_EA_X); });
}

// Peripheral moves.
void fmt_movep(dasm_state &s)
{
    s.put(TK_MOVEP);
    s.put(TK_BLANK);
    uint32_t pspace;
    uint32_t base;
    // Classes 176-179 fix the peripheral space, the others read LF_PSPACE. Classes 176-180 add the
    // address to $ffff80, all others to $ffffc0, so LF_ADDR 3 in class 65 gives $ffffc3.
    switch (s.cls) {
    case 176: pspace = 0; base = 0xffff80; break;
    case 177: pspace = 1; base = 0xffff80; break;
    case 178: pspace = 0; base = 0xffff80; break;
    case 179: pspace = 1; base = 0xffff80; break;
    case 180: pspace = s.f(LF_PSPACE); base = 0xffff80; break;
    default: pspace = s.f(LF_PSPACE); base = 0xffffc0; break;
    }
    auto periph = [&] {
        put_space(s, pspace);
        s.put(TK_LTLT);
        s.hex(base + s.f(LF_ADDR));
    };
    auto other = [&] {
        if (layout_has_field(s.cls, LF_D6)) {
            put_reg6(s, s.f(LF_D6));
        } else if (s.cls == 66 || s.cls == 180) {
            put_spaced_ea(s, TK_PMEM, class_ea(s), DASM_EA_P);
        } else {
            uint32_t space = s.f(LF_SPACE);
            put_spaced_ea(s, space ? TK_YMEM : TK_XMEM, class_ea(s), space ? DASM_EA_YPERIPH : DASM_EA_XPERIPH);
        }
    };
    // The direction bit set moves into the peripheral.
    if (s.f(LF_DIR)) {
        other();
        s.put(TK_COMMA);
        periph();
    } else {
        periph();
        s.put(TK_COMMA);
        other();
    }
}

// lua/lra destination: four banks of eight by the top two bits.
void put_lua_dest(dasm_state &s, uint32_t code)
{
    // Bits 3-4 choose the bank and bits 0-2 the register: code 0x13 gives bank[2] + 3 = 136, the
    // same token put_r uses for register 3.
    static const int bank[4] = {121, 125, 133, 141};
    s.put(bank[(code >> 3) & 3] + (int)(code & 7));
}

// Multiplier registers.
void put_qq_109(dasm_state &s, uint32_t v)  // QQ: y1 x0 y0 x1
{
    // QQ puts the multiplier registers in a different order from qq, so it needs its own table.
    static const int t[4] = {216, 213, 214, 215};
    s.put(t[v & 3]);
}
void put_qq(dasm_state &s, uint32_t v) { s.put(213 + (int)(v & 3)); }   // qq: x0 y0 x1 y1
void put_sss(dasm_state &s, uint32_t v)  // a1 b1 x0 y0 x1 y1 from 2
{
    // Codes 0 and 1 have no register here and show as TK_U.
    static const int t[8] = {TK_U, TK_U, 129, 130, 121, 123, 122, 124};
    s.put(t[v & 7]);
}
void put_qqq(dasm_state &s, uint32_t v)  // a0 b0 x0 y0 x1 y1 from 2
{
    static const int t[8] = {TK_U, TK_U, 125, 126, 121, 123, 122, 124};
    s.put(t[v & 7]);
}
// DXY / JJJ / ggg: 0 the other accumulator, 4-7 x0 y0 x1 y1.
void put_dxy(dasm_state &s, uint32_t v, uint32_t d)
{
    // Code 0 names the accumulator opposite D; codes 1-3 are undefined. Entry 0 of the table is
    // never read.
    static const int t[8] = {0, TK_U, TK_U, TK_U, 121, 123, 122, 124};
    if ((v & 7) == 0)
        put_acc(s, !d);
    else
        s.put(t[v & 7]);
}

// Maps the four-bit pair code to two multiplier tokens from 213: code 6 gives {2, 1}, so tokens
// 215 then 214.
void put_pair(dasm_state &s, uint32_t code)
{
    // Four-bit pair code to (first, second), registers 0 x0 1 y0 2 x1 3 y1.
    static const uint8_t pair[16][2] = {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {0, 3}, {1, 0}, {2, 1}, {3, 2},
                                        {2, 2}, {3, 3}, {0, 2}, {1, 3}, {3, 0}, {0, 1}, {1, 2}, {2, 3}};
    s.put(213 + pair[code & 15][0]);
    s.put(TK_COMMA);
    s.put(213 + pair[code & 15][1]);
}

// A zero displacement prints only "<*". The recorded value is the 24-bit two's complement of d, so
// d = -2 stores $fffffe.
void put_pcrel_short(dasm_state &s, int32_t d)
{
    s.put(TK_LT);
    s.put(TK_STAR);
    if (d != 0) {
        s.put(d < 0 ? TK_MINUS : TK_PLUS);
        s.hex((uint32_t)(d < 0 ? -d : d));
    }
    s.ea_set(DASM_EA_P, DASM_DESC_PCREL_SHORT, (uint32_t)d & 0xffffff);
}

// ---------------------------------------------------------------------------
// Class formatters.  Each decode class has one entry in dasm_formatter_table:
// a shared body and the argument that tells the body which mnemonic (and for
// loops and bit operations which form) the class has.

typedef void (*dasm_body)(dasm_state &s, int arg);

// A table entry: the shared body and the argument it interprets (mnemonic, packed mnemonics, or
// kind and form).
struct dasm_class_formatter {
    dasm_body body;
    int arg;
};

// Parallel-move classes put "U" first when the move clashes with the operation.
bool conflict_guard(dasm_state &s)
{
    if (!alu_conflict(s))
        return false;
    s.put(TK_U);
    return true;
}

void f_xy_move(dasm_state &s, int)
{
    if (conflict_guard(s))
        return;
    // The two-bit X/Y mode maps to MMM: 0 to 4 (Rn), 1 to 1 (Rn)+Nn, 2 to 2 (Rn)-, 3 to 3 (Rn)+.
    static const uint32_t mm_to_mmm[4] = {4, 1, 2, 3};
    uint32_t xr = s.f(LF_X_REG);
    uint32_t xea = (mm_to_mmm[s.f(LF_X_MODE)] << 3) | xr;
    // Bit 2 of the Y register is the inverse of the X register's bit 2: X register 1 with Y field
    // 2 gives Y register 6.
    uint32_t yr = s.f(LF_Y_REG) | ((~xr & 4));   // the Y register lies in the other bank
    uint32_t yea = (mm_to_mmm[s.f(LF_Y_MODE)] << 3) | yr;
    dasm_alu_tokens(s);
    put_dir(s, s.f(LF_X_DIR) != 0, [&] { s.put(TK_XX0 + (int)s.f(LF_X_DATA)); },
            [&] { s.put(TK_XMEM); dasm_ea_tokens(s, xea); });
    s.put(TK_BLANK);
    put_dir(s, s.f(LF_Y_DIR) != 0, [&] { s.put(TK_YY0 + (int)s.f(LF_Y_DATA)); },
            [&] { s.put(TK_YMEM); dasm_ea_tokens(s, yea); });
    // Addresses are recorded after printing, X in slot 1 and Y in slot 2, so both halves of the
    // dual move get one.
    s.ea_set(DASM_EA_X, DASM_DESC_EA | xea);
    s.ea_set(DASM_EA_Y, DASM_DESC_EA | yea);
}

void f_mem_move(dasm_state &s, int)
{
    if (conflict_guard(s))
        return;
    fmt_xyl_move(s);
}

void f_imm_move(dasm_state &s, int)
{
    if (conflict_guard(s))
        return;
    dasm_alu_tokens(s);
    s.put(TK_HASH);
    s.hex(s.f(LF_IMM));
    s.put(TK_COMMA);
    put_reg6(s, s.f(LF_DDDDD));
}

void f_reg_move(dasm_state &s, int)
{
    if (conflict_guard(s))
        return;
    dasm_alu_tokens(s);
    put_reg6(s, s.f(LF_SRC5));
    s.put(TK_COMMA);
    put_reg6(s, s.f(LF_DDDDD));
}

void f_update(dasm_state &s, int)
{
    dasm_alu_tokens(s);
    dasm_ea_tokens(s, class_ea(s));
}

void f_alu_only(dasm_state &s, int)
{
    if ((s.w & 0xff) == 0) {   // a data-ALU instruction without an operation
        s.put(TK_U);
        return;
    }
    dasm_alu_tokens(s);
}

// The condition token follows "if", and ".u" is appended when the unconditional bit is set.
void f_if(dasm_state &s, int)
{
    dasm_alu_tokens(s);
    s.put(TK_IF);
    s.put(TK_CC0 + (int)s.f(LF_CC));
    if (s.f(LF_UNCOND))
        s.put(TK_DOT_U);
}

// S,x-register with a Y memory move.
void f_acc_x_ymem(dasm_state &s, int)
{
    if (conflict_guard(s))
        return;
    // The ea is read before any token goes out; printing does not change it.
    uint32_t ea = class_ea(s);
    dasm_alu_tokens(s);
    put_acc(s, s.f(LF_S));
    s.put(TK_COMMA);
    s.put(121 + (int)s.f(LF_X1));
    s.put(TK_BLANK);
    put_dir(s, s.f(LF_DIR) != 0, [&] { s.put(TK_YY0 + (int)s.f(LF_Y_DATA)); },
            [&] { put_spaced_ea(s, TK_YMEM, ea, DASM_EA_Y); });
}

// X memory move with S,y-register.
void f_xmem_acc_y(dasm_state &s, int)
{
    if (conflict_guard(s))
        return;
    uint32_t ea = class_ea(s);
    dasm_alu_tokens(s);
    put_dir(s, s.f(LF_DIR) != 0, [&] { s.put(TK_XX0 + (int)s.f(LF_X_DATA)); },
            [&] { put_spaced_ea(s, TK_XMEM, ea, DASM_EA_X); });
    s.put(TK_BLANK);
    put_acc(s, s.f(LF_S));
    s.put(TK_COMMA);
    s.put(123 + (int)s.f(LF_Y1));
}

// y0,D D,y:ea
void f_y0_acc_ymem(dasm_state &s, int)
{
    if (conflict_guard(s))
        return;
    uint32_t ea = class_ea(s);
    dasm_alu_tokens(s);
    s.put(123);
    s.put(TK_COMMA);
    put_acc(s, s.f(LF_D));
    s.put(TK_BLANK);
    put_acc(s, s.f(LF_D));
    s.put(TK_COMMA);
    put_spaced_ea(s, TK_YMEM, ea, DASM_EA_Y);
}

// D,x:ea x0,D
void f_acc_xmem_x0(dasm_state &s, int)
{
    if (conflict_guard(s))
        return;
    uint32_t ea = class_ea(s);
    dasm_alu_tokens(s);
    put_acc(s, s.f(LF_D));
    s.put(TK_COMMA);
    put_spaced_ea(s, TK_XMEM, ea, DASM_EA_X);
    s.put(TK_BLANK);
    s.put(121);
    s.put(TK_COMMA);
    put_acc(s, s.f(LF_D));
}

// Jump mnemonics: a conditional mnemonic stem takes the cc field.
void put_jump_mnemonic(dasm_state &s, int mnem)
{
    // Only the conditional stems take the cc field; TK_JSR, TK_JMP, TK_BSR and TK_BRA print as
    // they are.
    if (mnem == TK_JS || mnem == TK_J || mnem == TK_BS || mnem == TK_B)
        put_mnem_cc(s, mnem, s.f(LF_CC));
    else
        s.put(mnem);
}

void f_jump_short(dasm_state &s, int mnem)
{
    put_jump_mnemonic(s, mnem);
    uint32_t a = s.f(LF_ADDR);
    s.put(TK_BLANK);
    s.put(TK_LT);
    s.hex(a);
    // The short address is recorded as it stands in the program slot.
    s.ea_set(DASM_EA_P, DASM_DESC_ABS_SHORT, a);
}

void f_jump_ea(dasm_state &s, int mnem)
{
    put_jump_mnemonic(s, mnem);
    uint32_t ea = class_ea(s);
    s.put(TK_BLANK);
    dasm_ea_tokens(s, ea);
    s.ea_set(DASM_EA_P, DASM_DESC_EA | ea);
}

// Bit operations: arg = mnemonic + 256 * target kind.
#define BIT(m, t) ((m) + 256 * (t))
// Unpacks BIT(): the low byte is the mnemonic token and the rest the target, so BIT(TK_JSET, TA)
// is TK_JSET + 256; mnemonic tokens must be below 256.
void f_bit(dasm_state &s, int arg) { fmt_bit(s, arg & 255, (bit_target)(arg >> 8)); }

void f_movep(dasm_state &s, int) { fmt_movep(s); }

void f_movem(dasm_state &s, int)
{
    s.put(TK_MOVE);
    s.put(TK_BLANK);
    bool ea_form = is_ea_form(s.cls);
    put_dir(s, s.f(LF_DIR) != 0, [&] { put_reg6(s, s.f(LF_D6)); },
            [&] { put_mem_operand(s, TK_PMEM, ea_form, DASM_EA_P); });
}

// Loops: arg = kind + 8 * form (0 register, 1 EA, 2 immediate, 3 short absolute, 4 forever).
#define LOOP(k, form) ((k) + 8 * (form))
// Unpacks LOOP(): LOOP(LDR, 4) is 2 + 32 = 34, giving kind 2 (dor) and form 4 (forever).
void f_loop(dasm_state &s, int arg) { fmt_loop(s, (loop_kind)(arg & 7), arg >> 3); }

void f_movec(dasm_state &s, int) { fmt_movec(s); }

void f_lua_ea(dasm_state &s, int)
{
    s.put(TK_LUA);
    s.put(TK_BLANK);
    dasm_ea_tokens(s, class_ea(s));
    s.put(TK_COMMA);
    put_lua_dest(s, s.f(LF_DEST));
}

// The displacement is signed, and bit 3 of the destination chooses an offset register over an
// address register.
void f_lua_disp(dasm_state &s, int)
{
    int32_t d = s.fs(LF_DISP);
    uint32_t r = s.f(LF_EA_REG), dst = s.f(LF_RDST);
    s.put(TK_LUA);
    s.put(TK_BLANK);
    put_r_disp(s, r, d);
    s.put(TK_COMMA);
    if (dst & 8)
        put_n(s, dst);
    else
        put_r(s, dst);
}

// lra: arg 0 through a register, 1 pc-relative.
void f_lra(dasm_state &s, int pcrel)
{
    s.put(TK_LRA);
    s.put(TK_BLANK);
    if (!pcrel) {
        uint32_t r = s.f(LF_EA_REG);
        put_r(s, r);
        s.ea_set(DASM_EA_P, DASM_DESC_PC_REG | r);
    } else {
        s.put(TK_PCREL_W2);
        s.ea_set(DASM_EA_P, DASM_DESC_PCREL_LONG);
    }
    s.put(TK_COMMA);
    put_lua_dest(s, s.f(LF_DEST));
}

// tcc: arg bit 0 the data pair, bit 1 the address-register pair.
void f_tcc(dasm_state &s, int parts)
{
    put_mnem_cc(s, TK_T, s.f(LF_CC));
    s.put(TK_BLANK);
    if (parts & 1) {
        uint32_t d = s.f(LF_D);
        put_dxy(s, s.f(LF_DXY), d);
        s.put(TK_COMMA);
        put_acc(s, d);
        if (parts & 2)
            s.put(TK_BLANK);
    }
    if (parts & 2) {
        put_r(s, s.f(LF_RSRC));
        s.put(TK_COMMA);
        put_r(s, s.f(LF_RDST));
    }
}

void f_norm(dasm_state &s, int)
{
    s.put(TK_NORM);
    s.put(TK_BLANK);
    put_r(s, s.f(LF_EA_REG));
    s.put(TK_COMMA);
    put_acc(s, s.f(LF_D));
}

// div, cmpu: DXY/ggg source and the accumulator.
void f_dxy_acc(dasm_state &s, int mnem)
{
    s.put(mnem);
    s.put(TK_BLANK);
    put_dxy(s, s.f(LF_DXY), s.f(LF_D));
    s.put(TK_COMMA);
    put_acc(s, s.f(LF_D));
}

void f_plain(dasm_state &s, int mnem) { s.put(mnem); }

void f_cc_only(dasm_state &s, int mnem) { put_mnem_cc(s, mnem, s.f(LF_CC)); }

void f_andi_ori(dasm_state &s, int mnem)
{
    s.put(mnem);
    s.put(TK_BLANK);
    s.put(TK_HASH);
    s.hex(s.f(LF_IMM));
    s.put(TK_COMMA);
    s.put(TK_EE0 + (int)s.f(LF_EE));
}

// dec, inc, and the two-accumulator forms: mnemonic and D (clb: S,D).
void f_acc(dasm_state &s, int mnem)
{
    s.put(mnem);
    s.put(TK_BLANK);
    if (layout_has_field(s.cls, LF_S)) {
        put_acc(s, s.f(LF_S));
        s.put(TK_COMMA);
    }
    put_acc(s, s.f(LF_D));
}

void f_pcrel_only(dasm_state &s, int mnem)
{
    s.put(mnem);
    s.put(TK_BLANK);
    s.put(TK_PCREL_W2);
    s.ea_set(DASM_EA_P, DASM_DESC_PCREL_LONG);
}

// Indexed by the two-bit LF_OP field: 0 mpy, 1 mpyr, 2 mac, 3 macr.
const int mul_mnemonic[4] = {TK_MPY, TK_MPYR, TK_MAC, TK_MACR};

void f_mul_shift(dasm_state &s, int)
{
    s.put(mul_mnemonic[s.f(LF_OP)]);
    s.put(TK_BLANK);
    if (s.f(LF_SIGN))
        s.put(TK_MINUS);
    put_qq_109(s, s.f(LF_QQ));
    s.put(TK_COMMA);
    s.put(TK_HASH);
    s.hex(s.f(LF_IMM));
    s.put(TK_COMMA);
    put_acc(s, s.f(LF_D));
}

void f_mul_imm(dasm_state &s, int)
{
    s.put(mul_mnemonic[s.f(LF_OP)]);
    s.put(TK_I);
    s.put(TK_BLANK);
    if (s.f(LF_SIGN))
        s.put(TK_MINUS);
    s.put(TK_HASH_GT);
    s.put(TK_W2);
    s.put(TK_COMMA);
    put_qq(s, s.f(LF_QQ));
    s.put(TK_COMMA);
    put_acc(s, s.f(LF_D));
}

// dmac / mac / mpy with signedness: arg the mnemonic stem.
void f_sign_mode(dasm_state &s, int mnem)
{
    // A dmac sign mode of 1 puts TK_U; the other stems take TK_UU for a nonzero mode and TK_SU for
    // zero.
    static const int smode_dmac[4] = {TK_SS, TK_U, TK_SU, TK_UU};
    s.put(mnem);
    if (mnem == TK_DMAC)
        s.put(smode_dmac[s.f(LF_SMODE)]);
    else
        s.put(s.f(LF_SMODE) ? TK_UU : TK_SU);
    s.put(TK_BLANK);
    if (s.f(LF_SIGN))
        s.put(TK_MINUS);
    put_pair(s, s.f(LF_PAIR));
    s.put(TK_COMMA);
    put_acc(s, s.f(LF_D));
}

// Shift and field operations: arg packs the mnemonics for operation bit 0 / 1.
#define OP2(m0, m1) ((m0) + 256 * (m1))
// Picks by LF_OP: with OP2(TK_ASR, TK_ASL), an LF_OP of 1 gives TK_ASL.
int op_mnemonic(const dasm_state &s, int arg) { return s.f(LF_OP) ? arg >> 8 : arg & 255; }

void f_shift_imm_sd(dasm_state &s, int arg)   // #n,S,D
{
    s.put(op_mnemonic(s, arg));
    s.put(TK_BLANK);
    s.put(TK_HASH);
    s.hex(s.f(LF_IMM));
    s.put(TK_COMMA);
    put_acc(s, s.f(LF_S));
    s.put(TK_COMMA);
    put_acc(s, s.f(LF_D));
}

void f_sss_s_d(dasm_state &s, int arg)   // S1,S,D
{
    s.put(op_mnemonic(s, arg));
    s.put(TK_BLANK);
    put_sss(s, s.f(LF_SSS));
    s.put(TK_COMMA);
    put_acc(s, s.f(LF_S));
    s.put(TK_COMMA);
    put_acc(s, s.f(LF_D));
}

void f_w2_s_d(dasm_state &s, int arg)   // #control,S,D
{
    s.put(op_mnemonic(s, arg));
    s.put(TK_BLANK);
    s.put(TK_HASH);
    s.put(TK_W2);
    s.put(TK_COMMA);
    put_acc(s, s.f(LF_S));
    s.put(TK_COMMA);
    put_acc(s, s.f(LF_D));
}

void f_shift_imm_d(dasm_state &s, int arg)   // #n,D
{
    s.put(op_mnemonic(s, arg));
    s.put(TK_BLANK);
    s.put(TK_HASH);
    s.hex(s.f(LF_IMM));
    s.put(TK_COMMA);
    put_acc(s, s.f(LF_D));
}

void f_insert(dasm_state &s, int)
{
    s.put(TK_INSERT);
    s.put(TK_BLANK);
    // Classes with an SSS field take a register source; the others take the control word from the
    // second word.
    if (layout_has_field(s.cls, LF_SSS)) {
        put_sss(s, s.f(LF_SSS));
    } else {
        s.put(TK_HASH);
        s.put(TK_W2);
    }
    s.put(TK_COMMA);
    put_qqq(s, s.f(LF_QQQ));
    s.put(TK_COMMA);
    put_acc(s, s.f(LF_D));
}

void f_sss_d(dasm_state &s, int arg)   // S,D
{
    s.put(op_mnemonic(s, arg));
    s.put(TK_BLANK);
    put_sss(s, s.f(LF_SSS));
    s.put(TK_COMMA);
    put_acc(s, s.f(LF_D));
}

// Data-ALU operation with an immediate: arg 0 short, 1 long.
void f_alu_imm(dasm_state &s, int long_form)
{
    uint32_t op = s.f(LF_OP);
    // Index 32 + op into the mnemonic table, so op 4 reads entry 36; op 1 has no immediate form.
    s.put(op == 1 ? (int)TK_U : (int)alu_mnemonic_table[32 + op]);   // no immediate transfer
    s.put(TK_BLANK);
    if (!long_form) {
        s.put(TK_HASH_LT);
        s.hex(s.f(LF_IMM));
    } else {
        s.put(TK_HASH_GT);
        s.put(TK_W2);
    }
    s.put(TK_COMMA);
    put_acc(s, s.f(LF_D));
}

void f_branch_reg(dasm_state &s, int mnem)
{
    put_jump_mnemonic(s, mnem);
    s.put(TK_BLANK);
    uint32_t r = s.f(LF_EA_REG);
    put_r(s, r);
    s.ea_set(DASM_EA_P, DASM_DESC_PC_REG | r);
}

void f_branch_long(dasm_state &s, int mnem)
{
    put_jump_mnemonic(s, mnem);
    s.put(TK_BLANK);
    s.put(TK_PCREL_W2);
    s.ea_set(DASM_EA_P, DASM_DESC_PCREL_LONG);
}

void f_branch_short(dasm_state &s, int mnem)
{
    put_jump_mnemonic(s, mnem);
    s.put(TK_BLANK);
    put_pcrel_short(s, s.fs(LF_DISP));
}

void f_move_disp_short(dasm_state &s, int)
{
    int32_t d = s.fs(LF_DISP);
    uint32_t r = s.f(LF_EA_REG), space = s.f(LF_SPACE);
    s.put(TK_MOVE);
    s.put(TK_BLANK);
    put_dir(s, s.f(LF_DIR) != 0, [&] { put_reg6(s, s.f(LF_DDDDD)); },
            [&] {
                put_space(s, space);
                put_r_disp(s, r, d);
            });
    // Records the register and the displacement as 24 bits, so dasm_ea_one can add it to the
    // register's value.
    s.ea_set(space ? DASM_EA_Y : DASM_EA_X, DASM_DESC_REG_SHORT | r, (uint32_t)d & 0xffffff);
}

void f_move_disp_long(dasm_state &s, int)
{
    uint32_t r = s.f(LF_EA_REG), space = s.f(LF_SPACE);
    s.put(TK_MOVE);
    s.put(TK_BLANK);
    put_dir(s, s.f(LF_DIR) != 0, [&] { put_reg6(s, s.f(LF_D6)); },
            [&] {
                put_space(s, space);
                s.put(TK_LPAREN);
                put_r(s, r);
                s.put(TK_PLUS);
                s.put(TK_W2);
                s.put(TK_RPAREN);
            });
    // The long displacement is not stored; dasm_ea_one receives the second word alongside this
    // descriptor.
    s.ea_set(space ? DASM_EA_Y : DASM_EA_X, DASM_DESC_REG_LONG | r);
}

void f_cache_ea(dasm_state &s, int mnem)
{
    uint32_t ea = class_ea(s);
    s.put(mnem);
    s.put(TK_BLANK);
    dasm_ea_tokens(s, ea);
    s.ea_set(DASM_EA_P, DASM_DESC_EA | ea);
}

void f_vsl(dasm_state &s, int)
{
    uint32_t ea = class_ea(s);
    s.put(TK_VSL);
    s.put(TK_BLANK);
    put_acc(s, s.f(LF_S));
    s.put(TK_COMMA);
    // A nonzero LF_IMM prints TK_ONE, zero prints TK_ZERO.
    s.put(s.f(LF_IMM) ? TK_ONE : TK_ZERO);
    s.put(TK_COMMA);
    s.put(TK_LMEM);
    dasm_ea_tokens(s, ea);
    s.ea_set(DASM_EA_L, DASM_DESC_EA | ea);
}

void f_undefined(dasm_state &s, int) { s.put(TK_U); }

// Bit-operation targets and loop kinds as table arguments.
enum { T0 = BT_NONE, TA = BT_ABS, TP = BT_PCREL };
enum { LR = LOOP_REP, LD = LOOP_DO, LDR = LOOP_DOR };

// One entry per decode class, in class order; each comment gives the class number of the first
// entry on its line.
const dasm_class_formatter dasm_formatter_table[DECODE_CLASS_COUNT] = {
    /*   0 */ {f_xy_move, 0}, {f_mem_move, 0}, {f_mem_move, 0}, {f_mem_move, 0}, {f_mem_move, 0},
    /*   5 */ {f_mem_move, 0}, {f_mem_move, 0}, {f_mem_move, 0}, {f_mem_move, 0}, {f_mem_move, 0},
    /*  10 */ {f_mem_move, 0}, {f_imm_move, 0}, {f_imm_move, 0}, {f_imm_move, 0}, {f_imm_move, 0},
    /*  15 */ {f_reg_move, 0}, {f_reg_move, 0}, {f_reg_move, 0}, {f_update, 0}, {f_alu_only, 0},
    /*  20 */ {f_acc_x_ymem, 0}, {f_xmem_acc_y, 0}, {f_jump_short, TK_JS}, {f_jump_short, TK_J},
    /*  24 */ {f_jump_short, TK_JSR}, {f_jump_short, TK_JMP}, {f_jump_ea, TK_JS}, {f_jump_ea, TK_JSR},
    /*  28 */ {f_bit, BIT(TK_BTST, T0)}, {f_bit, BIT(TK_BCHG, T0)}, {f_bit, BIT(TK_JSSET, TA)},
    /*  31 */ {f_bit, BIT(TK_JSCLR, TA)}, {f_bit, BIT(TK_JSSET, TA)}, {f_bit, BIT(TK_JSCLR, TA)},
    /*  34 */ {f_bit, BIT(TK_BTST, T0)}, {f_bit, BIT(TK_BCHG, T0)}, {f_bit, BIT(TK_JSSET, TA)},
    /*  37 */ {f_bit, BIT(TK_JSCLR, TA)}, {f_bit, BIT(TK_BTST, T0)}, {f_bit, BIT(TK_BCHG, T0)},
    /*  40 */ {f_bit, BIT(TK_JSSET, TA)}, {f_bit, BIT(TK_JSCLR, TA)}, {f_bit, BIT(TK_BTST, T0)},
    /*  43 */ {f_bit, BIT(TK_BCHG, T0)}, {f_jump_ea, TK_J}, {f_jump_ea, TK_JMP},
    /*  46 */ {f_bit, BIT(TK_BSET, T0)}, {f_bit, BIT(TK_BCLR, T0)}, {f_bit, BIT(TK_JSET, TA)},
    /*  49 */ {f_bit, BIT(TK_JCLR, TA)}, {f_bit, BIT(TK_JSET, TA)}, {f_bit, BIT(TK_JCLR, TA)},
    /*  52 */ {f_bit, BIT(TK_BSET, T0)}, {f_bit, BIT(TK_BCLR, T0)}, {f_bit, BIT(TK_JSET, TA)},
    /*  55 */ {f_bit, BIT(TK_JCLR, TA)}, {f_bit, BIT(TK_BSET, T0)}, {f_bit, BIT(TK_BCLR, T0)},
    /*  58 */ {f_bit, BIT(TK_JSET, TA)}, {f_bit, BIT(TK_JCLR, TA)}, {f_bit, BIT(TK_BSET, T0)},
    /*  61 */ {f_bit, BIT(TK_BCLR, T0)}, {f_y0_acc_ymem, 0}, {f_acc_xmem_x0, 0}, {f_y0_acc_ymem, 0},
    /*  65 */ {f_movep, 0}, {f_movep, 0}, {f_movep, 0}, {f_acc_xmem_x0, 0}, {f_movem, 0}, {f_movem, 0},
    /*  71 */ {f_loop, LOOP(LR, 0)}, {f_loop, LOOP(LD, 0)}, {f_loop, LOOP(LR, 1)}, {f_loop, LOOP(LD, 1)},
    /*  75 */ {f_loop, LOOP(LR, 2)}, {f_loop, LOOP(LD, 2)}, {f_loop, LOOP(LR, 3)}, {f_loop, LOOP(LD, 3)},
    /*  79 */ {f_movec, 0}, {f_movec, 0}, {f_movec, 0}, {f_movec, 0}, {f_movec, 0}, {f_movec, 0},
    /*  85 */ {f_movec, 0}, {f_movec, 0}, {f_lua_ea, 0}, {f_lua_ea, 0}, {f_tcc, 3}, {f_tcc, 1},
    /*  91 */ {f_norm, 0}, {f_dxy_acc, TK_DIV}, {f_cc_only, TK_DEBUG}, {f_plain, TK_DEBUG},
    /*  95 */ {f_andi_ori, TK_ORI}, {f_andi_ori, TK_ANDI}, {f_plain, TK_ENDDO}, {f_plain, TK_STOP},
    /*  99 */ {f_plain, TK_WAIT}, {f_plain, TK_RESET}, {f_plain, TK_RTS}, {f_acc, TK_DEC}, {f_acc, TK_INC},
    /* 104 */ {f_plain, TK_SWI}, {f_plain, TK_ILLEGAL}, {f_plain, TK_RTI}, {f_plain, TK_NOP},
    /* 108 */ {f_undefined, 0}, {f_mul_shift, 0},
    /* 110 */ {f_bit, BIT(TK_BSSET, TP)}, {f_bit, BIT(TK_BSCLR, TP)}, {f_bit, BIT(TK_BRSET, TP)},
    /* 113 */ {f_bit, BIT(TK_BRCLR, TP)}, {f_bit, BIT(TK_BSSET, TP)}, {f_bit, BIT(TK_BSCLR, TP)},
    /* 116 */ {f_bit, BIT(TK_BRSET, TP)}, {f_bit, BIT(TK_BRCLR, TP)}, {f_bit, BIT(TK_BSSET, TP)},
    /* 119 */ {f_bit, BIT(TK_BSCLR, TP)}, {f_bit, BIT(TK_BRSET, TP)}, {f_bit, BIT(TK_BRCLR, TP)},
    /* 122 */ {f_bit, BIT(TK_BSSET, TP)}, {f_bit, BIT(TK_BSCLR, TP)}, {f_bit, BIT(TK_BRSET, TP)},
    /* 125 */ {f_bit, BIT(TK_BRCLR, TP)}, {f_branch_reg, TK_BS}, {f_branch_reg, TK_B},
    /* 128 */ {f_branch_reg, TK_BSR}, {f_branch_reg, TK_BRA}, {f_branch_long, TK_BS},
    /* 131 */ {f_branch_long, TK_B}, {f_branch_long, TK_BSR}, {f_branch_long, TK_BRA},
    /* 134 */ {f_branch_short, TK_BS}, {f_branch_short, TK_B}, {f_branch_short, TK_BSR},
    /* 137 */ {f_branch_short, TK_BRA}, {f_loop, LOOP(LDR, 1)}, {f_loop, LOOP(LDR, 2)},
    /* 140 */ {f_loop, LOOP(LDR, 3)}, {f_loop, LOOP(LDR, 0)}, {f_lua_disp, 0}, {f_lua_disp, 0},
    /* 144 */ {f_lra, 0}, {f_lra, 1}, {f_plain, TK_PFREE}, {f_plain, TK_PFLUSH},
    /* 148 */ {f_pcrel_only, TK_PLOCKR}, {f_pcrel_only, TK_PUNLOCKR}, {f_cc_only, TK_TRAP},
    /* 151 */ {f_move_disp_short, 0}, {f_move_disp_long, 0}, {f_cache_ea, TK_PUNLOCK},
    /* 154 */ {f_cache_ea, TK_PLOCK}, {f_mul_imm, 0}, {f_tcc, 2}, {f_if, 0},
    /* 158 */ {f_shift_imm_sd, OP2(TK_ASR, TK_ASL)}, {f_sss_s_d, OP2(TK_ASL, TK_ASR)},
    /* 160 */ {f_w2_s_d, OP2(TK_EXTRACT, TK_EXTRACTU)}, {f_shift_imm_d, OP2(TK_LSL, TK_LSR)},
    /* 162 */ {f_sss_s_d, OP2(TK_EXTRACT, TK_EXTRACTU)}, {f_insert, 0}, {f_insert, 0},
    /* 165 */ {f_undefined, 0}, {f_sss_d, OP2(TK_MERGE, TK_MERGE)}, {f_acc, TK_CLB},
    /* 168 */ {f_sss_d, OP2(TK_NORMF, TK_NORMF)}, {f_sss_d, OP2(TK_LSL, TK_LSR)}, {f_alu_imm, 0},
    /* 171 */ {f_alu_imm, 1}, {f_movec, 0}, {f_sign_mode, TK_DMAC}, {f_sign_mode, TK_MAC},
    /* 175 */ {f_sign_mode, TK_MPY}, {f_movep, 0}, {f_movep, 0}, {f_movep, 0}, {f_movep, 0},
    /* 180 */ {f_movep, 0}, {f_bit, BIT(TK_JSSET, TA)}, {f_bit, BIT(TK_JSCLR, TA)},
    /* 183 */ {f_bit, BIT(TK_JSET, TA)}, {f_bit, BIT(TK_JCLR, TA)}, {f_bit, BIT(TK_BTST, T0)},
    /* 186 */ {f_bit, BIT(TK_BCHG, T0)}, {f_bit, BIT(TK_BSET, T0)}, {f_bit, BIT(TK_BCLR, T0)},
    /* 189 */ {f_bit, BIT(TK_BSSET, TP)}, {f_bit, BIT(TK_BSCLR, TP)}, {f_bit, BIT(TK_BRSET, TP)},
    /* 192 */ {f_bit, BIT(TK_BRCLR, TP)}, {f_movec, 0}, {f_movec, 0}, {f_movec, 0}, {f_movec, 0},
    /* 197 */ {f_movec, 0}, {f_movec, 0}, {f_movec, 0}, {f_cc_only, TK_BRK},
    /* 201 */ {f_loop, LOOP(LD, 4)}, {f_loop, LOOP(LDR, 4)}, {f_dxy_acc, TK_CMPU}, {f_plain, TK_PFLUSHUN},
    /* 205 */ {f_vsl, 0},
};
#undef BIT
#undef LOOP
#undef OP2

// The class is used as an index with no range check, so it must come from dasm_classify_word.
void dasm_format_class(dasm_state &s)
{
    const dasm_class_formatter &f = dasm_formatter_table[s.cls];
    f.body(s, f.arg);
}

// Exactly the classes whose formatters call dasm_alu_tokens, so only their low byte is a data-ALU
// operation.
bool is_parallel_class(int c)
{
    return (c >= 0 && c <= 21) || c == 62 || c == 63 || c == 64 || c == 68;
}

// Appends at most what fits; the line never exceeds DASM_TEXT_SIZE - 1.
struct line_buf {
    // Fixed-size line; add() stops at DASM_TEXT_SIZE - 1 characters and keeps it terminated after
    // every call.
    char s[DASM_TEXT_SIZE];
    int n = 0;
    line_buf() { s[0] = 0; }
    void add(const char *t)
    {
        while (*t && n < DASM_TEXT_SIZE - 1)
            s[n++] = *t++;
        s[n] = 0;
    }
};

// Shown relative to "*" from the 24-bit value: $fffffe is negative, $1000000 - $fffffe = 2, so it
// prints ">*-" and the hex text of 2; zero prints ">*" alone.
void add_pcrel(line_buf &line, uint32_t v)
{
    v &= 0xffffff;
    char h[16];
    if (v == 0) {
        line.add(">*");
        return;
    }
    bool neg = (v & 0x800000) != 0;
    dasm_hex_text(h, neg ? ((0x1000000 - v) & 0xffffff) : v);
    line.add(neg ? ">*-" : ">*+");
    line.add(h);
}

} // namespace

// Classifies and formats the first word, renders the tokens, then fills the address context.
// Returns the word count (1 or 2), or 0 when the word is shown as a dc line. sr and omr are not
// used.
int dasm_disassemble_instruction(const uint32_t words[2], char *text, uint32_t sr, uint32_t omr,
                                 uint32_t *ctx)
{
    (void)sr;
    (void)omr;
    // Both words are cut to 24 bits before any field is read.
    uint32_t w1 = words[0] & 0xffffff, w2 = words[1] & 0xffffff;

    dasm_state s;
    // dasm_state has no initializers; the zeroed desc slots are what mark an operand slot as empty
    // later.
    std::memset(&s, 0, sizeof s);   // clears the descriptors and the token list
    s.cls = dasm_classify_word(w1);
    s.w = w1;
    // Byte 0x15 becomes maxm with fixed operands; setting bit 3 makes dasm_alu_tokens and
    // alu_conflict see byte 0x1d.
    if ((w1 & 0xff) == 0x15 && is_parallel_class(s.cls)) {
        s.maxm = true;
        s.w |= 8;   // the operands read as byte $1d: a,b
    }
    dasm_format_class(s);

    line_buf line;
    int result = 1;
    char h[16];
    // Any token spelled from the second word raises the result to 2, so the word count follows
    // what was printed.
    for (int i = 0; i < s.n; i++) {
        int t = s.tok[i];
        switch (t) {
        case TK_NONE: break;
        case TK_W2: dasm_hex_text(h, w2); line.add(h); result = 2; break;
        case TK_W2_PLUS1: dasm_hex_text(h, w2 + 1); line.add(h); result = 2; break;
        case TK_TEXT1: line.add(s.text[0]); break;
        case TK_TEXT2: line.add(s.text[1]); break;
        case TK_PCREL_W2: add_pcrel(line, w2); result = 2; break;
        case TK_PCREL_W2_PLUS1: add_pcrel(line, w2 + 1); result = 2; break;
        // Token 0 and numbers outside the table are skipped.
        default:
            if (t > 0 && t < DASM_TOKEN_COUNT)
                line.add(dasm_token_table[t]);
            break;
        }
    }
    // Any "U" in the rendered text replaces the line by "dc" and the first word in hex, and the
    // result becomes 0 so no second word is consumed.
    if (std::strchr(line.s, 'U')) {
        line = line_buf();
        dasm_hex_text(h, w1);
        line.add("dc ");
        line.add(h);
        result = 0;
    }
    // Copies the terminator too; text must hold at least line.n + 1 bytes, at most DASM_TEXT_SIZE.
    std::memcpy(text, line.s, (size_t)line.n + 1);

    // Result, kind and the three addresses are always reset; kind and addresses are filled only
    // when the word was not turned into dc.
    if (ctx) {
        ctx[DASM_CTX_RESULT] = (uint32_t)result;
        ctx[DASM_CTX_KIND] = 0;
        ctx[DASM_CTX_ADDR0] = ctx[DASM_CTX_ADDR0 + 1] = ctx[DASM_CTX_ADDR0 + 2] = 0;
        if (result != 0) {
            // The dor loop end: pc-relative to the second word plus one.
            for (int i = 0; i < 3; i++)
                if (s.desc[i] == DASM_DESC_PCREL_SHORT && (s.cls == 138 || s.cls == 139 || s.cls == 140 ||
                                                           s.cls == 141 || s.cls == 202))
                    s.val[i] = (w2 + 1) & 0xffffff;
            ctx[DASM_CTX_KIND] = s.ea_kind;
            // Each used slot is resolved by dasm_ea_one with the second word and the register
            // values already in ctx.
            for (int i = 0; i < 3; i++)
                if (s.desc[i])
                    ctx[DASM_CTX_ADDR0 + i] = dasm_ea_one(s.desc[i], s.val[i], w2, ctx);
        }
    }
    return result;
}

// Convenience form with status and mode registers passed as 0, which the instruction formatter
// ignores anyway.
dasm_line dasm_disassemble(uint32_t w1, uint32_t w2, uint32_t *ctx)
{
    dasm_line l;
    const uint32_t words[2] = {w1, w2};
    l.result = dasm_disassemble_instruction(words, l.text, 0, 0, ctx);
    return l;
}

// Zeroes the context, stores the pc, then reads r0-r7, n0-n7 and m0-m7 by name into consecutive
// words from DASM_CTX_R0. Returns 0 when there is no read callback or any read fails.
int dasm_context_fill(uint32_t ctx[DASM_CONTEXT_WORDS], uint32_t pc, const dasm_reg_source &src)
{
    for (int i = 0; i < DASM_CONTEXT_WORDS; i++)
        ctx[i] = 0;
    ctx[DASM_CTX_PC] = pc & 0xffffff;
    int ok = 1;
    static const char kinds[3] = {'r', 'n', 'm'};
    for (int k = 0; k < 3; k++) {
        for (int i = 0; i < 8; i++) {
            char name[3] = {kinds[k], (char)('0' + i), 0};
            uint32_t v = 0;
            if (!src.read || !src.read(src.user, name, &v)) {
                ok = 0;
                // A failed read leaves r and n at 0 and m at $ffffff.
                v = k == 2 ? 0xffffff : 0;
            }
            ctx[DASM_CTX_R0 + k * 8 + i] = v & 0xffffff;
        }
    }
    return ok;
}

// A call starts with "bs" or "js" but is not bset or jset: "jsr" and "jsset" count, "jset" does
// not. An empty text fails the first test.
bool dasm_text_is_call(const char *text)
{
    if ((text[0] != 'b' && text[0] != 'j') || text[1] != 's')
        return false;
    return std::strncmp(text, "bset", 4) != 0 && std::strncmp(text, "jset", 4) != 0;
}

// Only the exact text "rts" counts; rti and other endings do not.
bool dasm_text_is_return(const char *text) { return std::strcmp(text, "rts") == 0; }

// Lines that start with "do", such as do and dor.
bool dasm_text_is_loop(const char *text) { return text[0] == 'd' && text[1] == 'o'; }
