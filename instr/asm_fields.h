// Field encoders of the one-line assembler: register operands to the codes
// of the instruction fields.  Each returns the code, or -1 after setting
// "<FIELD> encoding failure".
#pragma once
#include <cstdint>

#include "instr/asm_operand.h"

int asm_enc_d(int reg);       // a 0, b 1 (a1/b1 count as a/b)
int asm_enc_ddddd(int reg);   // x0..y1 4-7, a0..b 8-15, r 16-23, n 24-31
int asm_enc_d6(int reg);      // DDDDD plus m, ep, vba, sc and the program-controller registers
int asm_enc_ee(int reg);      // mr ccr com/omr eom/scs
int asm_enc_dxy(int reg);     // accumulator 0, x0 4, y0 5, x1 6, y1 7
int asm_enc_qq109(int reg);   // y1 0, x0 1, y0 2, x1 3
int asm_enc_qq(int reg);      // x0 0, y0 1, x1 2, y1 3
int asm_enc_qqq(int reg);     // a0 2, b0 3, x0 4, y0 5, x1 6, y1 7
int asm_enc_sss(int reg);     // a1 2, b1 3, x0 4, y0 5, x1 6, y1 7
int asm_enc_lll(int reg);     // a10 0, b10 1, x 2, y 3, a 4, b 5, ab 6, ba 7
int asm_enc_xx(int reg);      // x0 0, x1 1, a 2, b 3
int asm_enc_yy(int reg);      // y0 0, y1 1, a 2, b 3
int asm_enc_x(int reg);       // x0 0, x1 1
int asm_enc_y(int reg);       // y0 0, y1 1
// Sign-mode multiplier pair code: 0..15, +16 negated, +32 destination b.
int asm_enc_su_uu(int s1, int s2, bool negate, int dest);
// The ALU byte's pair code at bits 4-6 for mpy/mac, either order.
int asm_enc_mulpair(int s1, int s2);
