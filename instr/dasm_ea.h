// Effective-address arithmetic of the disassembler: the address-modifier
// rules (linear, reverse-carry, multiple wrap-around, modulo), the address
// descriptors that formatters leave behind, and the hexadecimal spelling.
#pragma once
#include <cstdint>

// The caller's context: 35 words.
enum {
    DASM_CTX_PC = 4,       // in: the instruction's address
    DASM_CTX_R0 = 5,       // in: r0..r7
    DASM_CTX_N0 = 13,      // in: n0..n7
    DASM_CTX_M0 = 21,      // in: m0..m7
    DASM_CTX_RESULT = 29,  // out: 0, 1 or 2
    DASM_CTX_KIND = 30,    // out: DASM_EA_* bits
    DASM_CTX_ADDR0 = 31,   // out: the three effective addresses (31..33)
    DASM_CONTEXT_WORDS = 35
};

// Effective-address kind bits and their address slots (0: word 31, 1: 32, 2: 33).
enum {
    DASM_EA_P = 1,         // program target, slot 0
    DASM_EA_X = 2,         // X memory operand, slot 1
    DASM_EA_Y = 4,         // Y memory operand, slot 2
    DASM_EA_L = 8,         // L memory operand, slot 1
    DASM_EA_XPERIPH = 16,  // X memory operand of a peripheral move, slot 1
    DASM_EA_YPERIPH = 32   // Y memory operand of a peripheral move, slot 2
};

// Descriptor kinds (the low bits carry MMMRRR or R where the kind needs them).
enum {
    DASM_DESC_ABS_SHORT = 0x100,      // the value word
    DASM_DESC_SECOND = 0x2000,        // the second word
    DASM_DESC_LOOP_END = 0x4000,      // the second word plus 1
    DASM_DESC_EA = 0x8000,            // + MMMRRR: register-indirect field
    DASM_DESC_UPDATE = 0x10000,       // + R, 8: by nR (else 1), 16: subtract
    DASM_DESC_PCREL_SHORT = 0x20000,  // pc + value
    DASM_DESC_PCREL_LONG = 0x40000,   // pc + second word
    DASM_DESC_REG_SHORT = 0x80000,    // + R: rR + value
    DASM_DESC_PC_REG = 0x100000,      // + R: pc + rR
    DASM_DESC_REG_LONG = 0x200000     // + R: rR + second word
};

// a +/- s under modifier m.
uint32_t dasm_modulo_address(uint32_t a, uint32_t s, bool subtract, uint32_t m);
uint32_t dasm_bit_reverse24(uint32_t v);
// Address of one descriptor against a context's register snapshot.
uint32_t dasm_ea_one(uint32_t desc, uint32_t value, uint32_t w2, const uint32_t *ctx);

// "$" and lower-case hexadecimal digits of the low 24 bits, no leading zeros.
// Both write at most 8 characters plus the terminator and return the length.
int dasm_hex_text(char *out, uint32_t v);
int dasm_hex_digits(char *out, uint32_t v);
