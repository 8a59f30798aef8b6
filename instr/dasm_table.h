// Instruction decode table of the 78400 family: the mask/match rows that sort
// every 24-bit instruction word into one of 206 decode classes, the token
// table that is the disassembler's whole vocabulary, and the data-ALU byte
// tables shared by the parallel-move classes.
#pragma once
#include <cstdint>

struct decode_row {
    uint32_t mask;
    uint32_t match;
    uint32_t cls;      // decode class 0..205
    uint32_t unused;   // always 0
};

enum { DECODE_ROW_COUNT = 207, DECODE_CLASS_COUNT = 206, DASM_TOKEN_COUNT = 247 };
enum { DECODE_CLASS_UNDEFINED = 108 };

extern const decode_row decode_table[DECODE_ROW_COUNT];
extern const char *const dasm_token_table[DASM_TOKEN_COUNT];

// The register a six-bit register field names, as the token table spells
// it; null for a code that names none.  The simulated core and the link's
// REP count read the field through this one table.
const char *dasm_reg6_name(int code);

// Data-ALU byte tables.  alu_mnemonic_table holds token numbers indexed by
// (bits 4-6) * 8 + (bits 0-2), entry 64 ("U") for byte 0x08.
extern const uint16_t alu_mnemonic_table[65];
extern const uint8_t alu_has_destination_table[65];
extern const uint16_t alu_source_table[256];          // token number or 0
extern const uint8_t alu_writes_destination_table[128];
extern const uint8_t alu_logical_table[128];

// Class of the low 24 bits of a word: first matching row of the table.
int dasm_classify_word(uint32_t word);
// The same by a plain scan of every row (the reference the fast search must equal).
int dasm_classify_linear(uint32_t word);
// Row index (not class) of the first matching row.
int dasm_classify_row(uint32_t word);

// Token numbers the formatters use by name.
enum dasm_token {
    TK_NONE = 0, TK_ABS = 1, TK_ADC, TK_ADD, TK_ADDL, TK_ADDR, TK_AND, TK_ANDI, TK_ASL, TK_ASR,
    TK_BCHG = 10, TK_BCLR, TK_BSET, TK_BTST, TK_CLR, TK_CMP, TK_CMPM, TK_DIV, TK_DO, TK_ENDDO,
    TK_EOR = 20, TK_J, TK_JCLR, TK_JMP, TK_JS, TK_JSCLR, TK_JSET, TK_JSR, TK_JSSET, TK_LSL,
    TK_LSR = 30, TK_LUA, TK_MAC, TK_MACR, TK_MOVE, TK_MOVEC, TK_MOVEP, TK_MPY, TK_MPYR, TK_NEG,
    TK_NOP = 40, TK_NORM, TK_NOT, TK_OR, TK_ORI, TK_REP, TK_RESET, TK_RND, TK_ROL, TK_ROR,
    TK_RTI = 50, TK_RTS, TK_SBC, TK_START, TK_STOP, TK_SUB, TK_SUBL, TK_SUBR, TK_SWI, TK_T,
    TK_TFR = 60, TK_TST, TK_WAIT, TK_ILLEGAL, TK_INC, TK_DEC, TK_DEBUG, TK_BSSET, TK_BSCLR, TK_BRSET,
    TK_BRCLR = 70, TK_BS, TK_B, TK_BSR, TK_BRA, TK_DOR, TK_MERGE, TK_CLB, TK_IF, TK_DOT_U,
    TK_LRA = 80, TK_NORMF, TK_INSERT, TK_MAX, TK_MAXM, TK_PFLUSH, TK_PFREE, TK_PLOCK, TK_PLOCKR,
    TK_PUNLOCK, TK_PUNLOCKR = 90, TK_EXTRACTU, TK_EXTRACT, TK_TRAP, TK_I, TK_DMAC, TK_BRK, TK_FOREVER,
    TK_CMPU, TK_PFLUSHUN, TK_VSL = 100,
    TK_CC0 = 101,          // + condition code 0..15
    TK_U = 117,            // an undefined field
    TK_REG6 = 117,         // + six-bit register code
    TK_L_A10 = 181,        // + LLL: a10 b10 x y a b ab ba
    TK_X = 183, TK_Y = 184,
    TK_XX0 = 189,          // + XX: x0 x1 a b
    TK_YY0 = 193,          // + YY: y0 y1 a b
    TK_EE0 = 197,          // + EE: mr ccr omr eom
    TK_SRC_A = 209, TK_SRC_B = 201,
    TK_MUL_X0 = 213,       // + 0..3: x0 y0 x1 y1
    TK_SS = 217, TK_SU, TK_UU,
    TK_NEG_X0 = 222, TK_NEG_X1, TK_NEG_Y0, TK_NEG_Y1,
    TK_ZERO = 226, TK_ONE, TK_COMMA, TK_BLANK, TK_TAB, TK_MINUS, TK_PLUS,
    TK_XMEM = 233, TK_YMEM, TK_LMEM, TK_PMEM, TK_LT, TK_GT, TK_LTLT, TK_HASH, TK_HASH_LT, TK_HASH_GT,
    TK_LPAREN = 243, TK_RPAREN, TK_STAR, TK_U2 = 246,
    // Spelled by the renderer, not by the table.
    TK_W2 = 247, TK_W2_PLUS1, TK_TEXT1, TK_TEXT2, TK_PCREL_W2, TK_PCREL_W2_PLUS1
};
