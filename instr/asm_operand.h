// Operands of the one-line assembler: register names and classes, the
// operand grammar (register direct, immediate, register indirect, absolute,
// displacement) and the duplicate-destination bookkeeping.
//
// Every encoder reads its operands through asm_parse_operand, naming for each
// operand the forms it accepts; a refused form sets the current error message
// (which marks the line failed) and returns false.
#pragma once
#include <cstdint>

// Register codes of the assembler.
enum asm_reg {
    AR_X = 0, AR_Y, AR_A, AR_B, AR_X0, AR_Y0, AR_X1, AR_Y1, AR_A0, AR_B0, AR_A1, AR_B1, AR_A2, AR_B2,
    AR_R0 = 14, AR_N0 = 22, AR_M0 = 30, AR_AB = 38, AR_BA, AR_A10, AR_B10, AR_OMR, AR_SR, AR_LA, AR_LC,
    AR_SSH, AR_SSL, AR_SP, AR_MR, AR_CCR, AR_SCS, AR_SZ, AR_EP, AR_VBA, AR_SC, AR_COM, AR_EOM,
    AR_COUNT
};

// Memory spaces of an operand.
enum { AS_P = 0, AS_X = 1, AS_Y = 2, AS_L = 3, AS_NONE = 4 };

// Operand mode codes.
enum {
    AM_NONE = 0, AM_REG = 1, AM_IND = 2, AM_POSTINC = 3, AM_POSTDEC = 4, AM_POSTINC_N = 5,
    AM_POSTDEC_N = 6, AM_INDEXED = 7, AM_PREDEC = 8, AM_IMM_LONG = 9, AM_IMM_12 = 10, AM_IMM_8 = 11,
    AM_IMM_6 = 12, AM_IMM_BIT = 13, AM_IMM_SHIFT = 14, AM_ABS_LONG = 15, AM_ABS_12 = 16, AM_ABS_6 = 17,
    AM_IO_SHORT = 18, AM_PCREL_SHORT = 20, AM_PCREL_LONG = 21, AM_DISP_SHORT = 24, AM_DISP_LONG = 25,
    AM_FOREVER = 26, AM_IMM_56 = 27
};

// Forcing marks.
enum { MARK_LONG = 0x10, MARK_SHORT = 0x20, MARK_IO = 0x40 };

struct asm_operand {
    int space = AS_NONE;
    int mode = AM_NONE;
    int reg = -1;       // register code (register direct) or address register number 0..7
    int fwd = 0;        // forward reference: never set by a one-line assembly
    int mark = 0;
    int32_t value = 0;  // 24 bits, sign-extended from bit 23
};

// Separator bits of asm_parse_operand.
enum { SEP_COMMA = 1, SEP_DEST = 2 };

// The line being assembled: cursor, program address and flags the operand
// grammar depends on.
struct asm_cursor {
    const char *p = "";
    uint32_t pc = 0;
    bool allow_disp = false;   // (rN+displacement) allowed (lea, lua, move)
    unsigned dest_marks = 0;   // accumulator parts already written
};
extern asm_cursor asm_cur;

const char *asm_register_text(int code);
bool asm_reg_in_class(int code, int regclass);
// Reads a register name at the cursor (any case, not followed by a letter,
// digit or "_"); returns its code and moves the cursor, or -1.
int asm_register_name(const char *&p);
// An optional "p:" "x:" "y:" "l:" "n:" checked against the allowed set 0..9.
bool asm_memory_space(asm_operand &op, int allowed);
bool asm_parse_operand(int sep, asm_operand &op, int regclass, int ind_kind, int abs_kind,
                       int imm_kind);
// After a failed operand: past the next name characters and one ",".
void asm_skip_operand();
// Marks the accumulator parts a destination writes; false (with the message)
// when one is already written.
bool asm_note_destination(int code, int regclass);
// True when the cursor is at the end of the field.
inline bool asm_at_end() { return *asm_cur.p == 0; }
// Whether a mode is one of the register-indirect forms.
inline bool asm_is_indirect(int mode) { return mode >= AM_IND && mode <= AM_PREDEC; }
// MMMRRR of an indirect, long absolute or long immediate operand; -1 otherwise.
int asm_ea_code(const asm_operand &op);
