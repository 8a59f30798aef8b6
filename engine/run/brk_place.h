// Where a program address lies among the program's instructions, as far as
// the loaded symbols tell: a debug word planted on the second word of a
// two-word instruction replaces that instruction's operand, and the program
// then runs on a wrong jump target or constant without ever stopping.
#pragma once
#include <cstdint>

#include "instr/dasm_disasm.h"

// The instruction that an address cuts.
struct break_cut {
    uint32_t start;               // its first word
    int length;                   // its words
    char text[DASM_TEXT_SIZE];    // as the disassembler writes it
};

// 1 when program address `address` of device dev lies inside an instruction
// that starts before it (*cut filled); 0 when an instruction starts there,
// or when no instruction boundary before it is known: no function, line
// record or section of the loaded symbols holds it, the nearest boundary
// lies too far below it, a word on the way decodes as no instruction (data),
// or the words cannot be read.  Nothing is reported.
int break_inside_instruction(int dev, uint32_t address, break_cut *cut);

// The refusal of a software breakpoint at address, and the warning of a
// hardware one, naming the instruction cut.
void break_cut_refusal(uint32_t address, const break_cut &cut, char *out, int size);
void break_cut_warning(int number, uint32_t address, const break_cut &cut, char *out, int size);
