// The one-line assembler of the 78400: one source line to one or two
// instruction words, through the same field layout the disassembler reads.
//
//     asm_encode_line("move x:(r0)+,x0 y:(r4)+,y0", 0x100);
//     if (asm_output.word_count < 0) show(error_message());
//     else for (int i = 0; i < asm_output.word_count; ++i) write(pc + i, asm_output.words[i]);
//
// A failure anywhere sets the current error message, which also makes the
// word count -1; nothing is written by the assembler itself.
#pragma once
#include <cstdint>
#include <string>

#include "instr/asm_result.h"

enum { ASM_LINE_MAX = 255, ASM_MNEMONIC_MAX = 16, MNEMONIC_COUNT = 255 };

// The split line: label (always empty), mnemonic, operand, X move, Y move, comment.
enum { ASM_LABEL, ASM_MNEMONIC, ASM_OPERAND, ASM_XMOVE, ASM_YMOVE, ASM_COMMENT, ASM_FIELDS };
struct asm_line {
    uint32_t pc = 0;
    std::string field[ASM_FIELDS];
};

// The instruction being built.
struct asm_word {
    int count = 1;
    uint32_t w1 = 0;   // starts as the template
    uint32_t w2 = 0;
};

struct mnemonic_row {
    const char *text;
    uint8_t cls;        // assembler class 1..80
    int move_mode;      // 0 none, 1 move instruction, 2 optional parallel move, 3 by the encoder
    uint32_t tmpl;
    int unused;
};
extern const mnemonic_row mnemonic_table[MNEMONIC_COUNT];

void asm_encode_line(const char *text, uint32_t pc);
// Splits at white space; a field beginning ";" starts the comment.
void asm_split_fields(const char *text, asm_line &line);
// Index of the row, or -1 (without a message).
int asm_search_table(const char *lower);
// Looks the mnemonic up and assembles the line.
void asm_find_mnemonic(asm_line &line);
// The swap rule that puts the X-side move field first; true when swapped.
bool asm_swap_move_fields(asm_line &line);

// Class encoders and the parallel-move encoder (asm_class.cpp, asm_move.cpp).
// A class encoder returns 1, 0 on failure, or for move mode 3 the move mode
// (0: this form takes no parallel move).
int asm_encode_class_operands(const mnemonic_row &row, asm_word &w, asm_line &line);
// movep: the whole peripheral move in the operand field.
bool asm_encode_movep(asm_word &w, asm_line &line);
bool asm_encode_moves(asm_word &w, int mode, const std::string &xfield, const std::string &yfield);
// Condition code 0..15 of a condition name (cc, ge, ... with hs lo neq), or -1.
int asm_condition_code(const char *name, size_t len);
// The text and word of the first row of a decode class (its base word).
uint32_t asm_decode_base(int cls);
// A class encoder result: the form takes no parallel move (an immediate
// or shift form of an ALU mnemonic), so a move field is refused and bit 21
// is not set.
enum { ASM_NO_MOVE = 3 };
// Both surplus-field messages; the second stands.
void asm_surplus_field();
