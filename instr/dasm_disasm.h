// The 78400 disassembler: one instruction (its word and the next program
// word) to one line of assembler text, with the number of words it takes and,
// on request, the effective addresses it would use.
#pragma once
#include <cstdint>
#include "instr/dasm_ea.h"

enum { DASM_TEXT_SIZE = 100, DASM_MAX_TOKENS = 64 };

// words[0] the instruction, words[1] the next program word (always passed).
// text receives at most 99 characters plus the terminator.  sr and omr are
// accepted for the device's calling convention and not read.  With ctx (35
// words, see instr/dasm_ea.h) the result, kind bits and addresses are filled.
// Returns 1 or 2 (words used), or 0 when the word is no defined instruction
// (text "dc $<word>").
int dasm_disassemble_instruction(const uint32_t words[2], char *text, uint32_t sr, uint32_t omr,
                                 uint32_t *ctx);

// The same, returning the text in a string.
struct dasm_line {
    int result;
    char text[DASM_TEXT_SIZE];
};
dasm_line dasm_disassemble(uint32_t w1, uint32_t w2, uint32_t *ctx = nullptr);

// Where the view and stepping code get register values from: one read per
// register name ("r0".."r7", "n0".."n7", "m0".."m7"); 1 success, 0 failure.
// Tests pass a fake; the device layer passes its register access.
struct dasm_reg_source {
    void *user;
    int (*read)(void *user, const char *name, uint32_t *value);
};

// Fills the input words of a context for an instruction at pc.  A register
// that cannot be read becomes 0 (m: $ffffff, linear) and the call returns 0.
int dasm_context_fill(uint32_t ctx[DASM_CONTEXT_WORDS], uint32_t pc, const dasm_reg_source &src);

// Spelling conventions that callers rely on, kept next to the spelling.
// A subroutine call: text beginning "bs" or "js" other than bset/jset.
bool dasm_text_is_call(const char *text);
// A return from subroutine.
bool dasm_text_is_return(const char *text);
// A hardware loop ("do" or "dor").
bool dasm_text_is_loop(const char *text);
