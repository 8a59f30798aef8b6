// The one-line assembler's result record.  Lives apart from the assembler so
// that the current error message can mark it failed without pulling the whole
// assembler in.
#pragma once
#include <cstdint>

struct asm_result {
    int word_count = 0;          // -1 failure, 0 nothing assembled, 1 or 2 words
    uint32_t words[3] = {0, 0, 0};
    int data_count = 0;          // never set: the asm command writes no data words
    const uint32_t *data = nullptr;
};

extern asm_result asm_output;
