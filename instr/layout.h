// Operand field layout of every decode class: where each operand field sits
// in the 24-bit instruction word.  One table serves the three users of the
// encoding: the disassembler reads fields through it, the assembler places
// them through it, and the simulated core decodes through it, so the three can
// never disagree about a bit position.
//
// Usage:
//     int cls = dasm_classify_word(w);                       // instr/dasm_table.h
//     uint32_t mmm = layout_get_field(cls, LF_EA_MODE, w);   // 0 when the class has no such field
//     int32_t d = layout_get_signed(cls, LF_DISP, w);        // two's complement over the whole field
//     w = layout_put_field(cls, LF_D6, w, 0x3f);             // value masked to the field's width
//     if (layout_has_field(cls, LF_SPACE)) ...
// A field may be split in two parts of the word; its value is the high part
// followed by the low part (LF_COUNT of rep/do: bits 0-3 high, 8-15 low).
// Fields whose value the decode row fixes (for example LF_D of classes 62-68)
// are listed all the same, so that an encoder can place them uniformly.
#pragma once
#include <cstdint>

enum layout_field_id {
    LF_ALU,       // data-ALU operation byte (bits 0-7 of the parallel-move classes)
    LF_EA_MODE,   // MMM of an effective address: 0 (r)-n 1 (r)+n 2 (r)- 3 (r)+ 4 (r) 5 (r+n) 6 abs/imm 7 -(r)
    LF_EA_REG,    // RRR: address register number (also the rN operand of norm, lra, branches)
    LF_ADDR,      // short absolute address, I/O short offset or 12-bit jump target
    LF_D6,        // six-bit register code (token 117 + code)
    LF_REG6,      // the second six-bit register code of register-to-register movec
    LF_DDDDD,     // five-bit data register code (x0..y1 4-7, a0..b 8-15, r 16-23, n 24-31);
                  // four bits wide in class 151 (codes 0-15)
    LF_SRC5,      // five-bit source register code of the register-to-register move
    LF_CC,        // condition code 0..15 (cc ge ne pl nn ec lc gt cs lt eq mi nr es ls le)
    LF_IMM,       // immediate / shift count / 6-bit short immediate (vsl: the digit i)
    LF_COUNT,     // 12-bit loop count of rep/do/dor (high 4 bits, low 8 bits)
    LF_BIT,       // bit number of the bit operations
    LF_DISP,      // signed displacement (pc-relative short branch, register + short displacement)
    LF_SPACE,     // memory space of the operand: 0 x, 1 y
    LF_PSPACE,    // memory space of the peripheral address of movep: 0 x, 1 y
    LF_DIR,       // direction W: 1 memory into the register, 0 the reverse; movep: 1 into the
                  // peripheral; register-to-register movec: 1 moves LF_REG6 into LF_D6
    LF_D,         // destination accumulator: 0 a, 1 b
    LF_S,         // source accumulator: 0 a, 1 b
    LF_LLL,       // long-move register pair: a10 b10 x y a b ab ba
    LF_X_MODE,    // XY move, X half: 2-bit mode 0 (r) 1 (r)+n 2 (r)- 3 (r)+
    LF_X_REG,     // XY move, X address register r0..r7
    LF_X_DATA,    // X data register: x0 x1 a b
    LF_X_DIR,     // X direction: 1 memory into register
    LF_Y_MODE,    // XY move, Y half: mode as LF_X_MODE
    LF_Y_REG,     // Y address register, low two bits (top bit is the inverse of LF_X_REG's)
    LF_Y_DATA,    // Y data register: y0 y1 a b
    LF_Y_DIR,     // Y direction
    LF_X1,        // single-bit X register: x0 x1
    LF_Y1,        // single-bit Y register: y0 y1
    LF_DXY,       // DXY / JJJ / ggg: 0 the other accumulator, 4 x0 5 y0 6 x1 7 y1
    LF_QQ,        // two-bit multiplier register (table by class)
    LF_QQQ,       // qqq: a0 2 b0 3 x0 4 y0 5 x1 6 y1 7
    LF_SSS,       // SSS/sss: a1 2 b1 3 x0 4 y0 5 x1 6 y1 7
    LF_PAIR,      // four-bit multiplier pair of the sign-mode multiplications
    LF_SIGN,      // negated product
    LF_OP,        // operation selector inside the class (see the class's row comment)
    LF_SMODE,     // signedness of the sign-mode multiplications
    LF_EE,        // EE: mr ccr omr eom
    LF_RSRC,      // tcc address-register source
    LF_RDST,      // tcc/lua address-register destination (lua: bit 3 selects n)
    LF_DEST,      // lua/lra destination (banks x0.., a0.., r0.., n0.. by the top two bits)
    LF_UNCOND,    // ".u" of the conditional move: the condition codes are updated too
                  // (without it the operation leaves them alone)
    LF_FIELD_COUNT
};

struct layout_entry {
    int16_t cls;
    uint8_t field;
    uint8_t pos_hi, width_hi;   // the (only or high) part
    uint8_t pos_lo, width_lo;   // the low part of a split field (width 0: not split)
};

extern const layout_entry layout_table[];
extern const int layout_table_size;

const layout_entry *layout_find(int cls, int field);
bool layout_has_field(int cls, int field);
int layout_field_width(int cls, int field);
uint32_t layout_get_field(int cls, int field, uint32_t word);
int32_t layout_get_signed(int cls, int field, uint32_t word);
uint32_t layout_put_field(int cls, int field, uint32_t word, uint32_t value);
// Bits of the word that hold any operand field of the class.
uint32_t layout_field_bits(int cls);
// The word with its don't-care bits cleared: only the bits that the decode
// row fixes and the bits of the class's fields remain.  Undefined words
// come back unchanged.
uint32_t layout_canonical(uint32_t word);
// MMMRRR of the class's effective-address field.
uint32_t layout_get_ea(int cls, uint32_t word);
uint32_t layout_put_ea(int cls, uint32_t word, uint32_t mmmrrr);
