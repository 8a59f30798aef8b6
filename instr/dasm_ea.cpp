// Effective-address arithmetic and hexadecimal spelling.
#include "instr/dasm_ea.h"

// Moves bit i to bit 23 - i and drops bits above 23; for example 0x000001 becomes 0x800000 and
// 0x000003 becomes 0xc00000.
uint32_t dasm_bit_reverse24(uint32_t v)
{
    uint32_t r = 0;
    for (int i = 0; i < 24; i++)
        if (v & (1u << i))
            r |= 1u << (23 - i);
    return r;
}

uint32_t dasm_modulo_address(uint32_t a, uint32_t s, bool subtract, uint32_t m)
{
    a &= 0xffffff;
    s &= 0xffffff;
    // The all-ones test comes before m is cut to 16 bits, so only the full 24-bit value 0xffffff
    // selects plain 24-bit arithmetic here.
    if (m == 0xffffff)
        return (subtract ? a - s : a + s) & 0xffffff;
    m &= 0xffff;
    if (m == 0) {
        // Reverse carry: add (or subtract) in bit-reversed order, so that the
        // carry runs from the top bit down.
        uint32_t ra = dasm_bit_reverse24(a), rs = dasm_bit_reverse24(s);
        // Subtraction adds the 24-bit two's complement of the reversed step, so both directions
        // wrap within 24 bits.
        return dasm_bit_reverse24((subtract ? ra + ((~rs + 1) & 0xffffff) : ra + rs) & 0xffffff);
    }
    uint32_t g = (subtract ? a - s : a + s) & 0xffffff;
    if ((m & 0xc000) == 0x8000) {
        // Multiple wrap-around: the bits above the modulus never change.
        uint32_t keep = m & 0x7fff;
        return (g & keep) | (a & ~keep & 0xffffff);
    }
    if (m & 0x8000)
        return g;   // any other modifier with bit 15 set addresses linearly
    // Bit 15 is clear and m is nonzero here, so the loop stops at the top set bit k. Example: m =
    // 9, a = 0x18, s = 3 gives k = 3, block = 0xf, low = 8; 8 + 3 > 9, so the result is 0x1b - 10
    // = 0x11.
    int k = 15;
    while (!(m & (1u << k)))
        k--;
    uint32_t block = (1u << (k + 1)) - 1;
    uint32_t low = a & block;
    if (!subtract) {
        if (low + s > m)
            g -= m + 1;
    } else if (s > low) {
        g += m + 1;
    }
    return g & 0xffffff;
}

uint32_t dasm_ea_one(uint32_t desc, uint32_t value, uint32_t w2, const uint32_t *ctx)
{
    unsigned r = desc & 7;
    uint32_t rr = ctx[DASM_CTX_R0 + r] & 0xffffff;
    uint32_t nn = ctx[DASM_CTX_N0 + r] & 0xffffff;
    uint32_t mm = ctx[DASM_CTX_M0 + r] & 0xffffff;
    uint32_t pc = ctx[DASM_CTX_PC] & 0xffffff;
    uint32_t a = 0;
    // The flags are tested in this order and the first set flag decides. In the register-indirect
    // field, bits 3-5 choose the form: 5 is rR plus nR, 6 the second word, 7 rR minus 1, each
    // under mR.
    if (desc & DASM_DESC_EA) {
        switch ((desc >> 3) & 7) {
        case 5: a = dasm_modulo_address(rr, nn, false, mm); break;
        case 6: a = w2; break;
        case 7: a = dasm_modulo_address(rr, 1, true, mm); break;
        default: a = rr; break;   // the access happens before any update
        }
    } else if (desc & DASM_DESC_ABS_SHORT) {
        a = value;
    } else if (desc & DASM_DESC_SECOND) {
        a = w2;
    } else if (desc & DASM_DESC_LOOP_END) {
        a = w2 + 1;
    } else if (desc & DASM_DESC_UPDATE) {
        a = dasm_modulo_address(rr, (desc & 8) ? nn : 1, (desc & 16) != 0, mm);
    } else if (desc & DASM_DESC_PCREL_SHORT) {
        a = pc + value;
    } else if (desc & DASM_DESC_PCREL_LONG) {
        a = pc + w2;
    } else if (desc & DASM_DESC_REG_SHORT) {
        a = rr + value;
    } else if (desc & DASM_DESC_PC_REG) {
        a = pc + rr;
    } else if (desc & DASM_DESC_REG_LONG) {
        a = rr + w2;
    }
    return a & 0xffffff;
}

// Digits are collected lowest first in tmp and copied back reversed; zero still gives the single
// digit 0, and 24 bits never need more than six digits.
int dasm_hex_digits(char *out, uint32_t v)
{
    static const char digits[] = "0123456789abcdef";
    v &= 0xffffff;
    char tmp[8];
    int n = 0;
    do {
        tmp[n++] = digits[v & 15];
        v >>= 4;
    } while (v);
    for (int i = 0; i < n; i++)
        out[i] = tmp[n - 1 - i];
    out[n] = 0;
    return n;
}

int dasm_hex_text(char *out, uint32_t v)
{
    out[0] = '$';
    return 1 + dasm_hex_digits(out + 1, v);
}
