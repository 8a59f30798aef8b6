// The one-line assembler on the built-in board's 78401 (operands are
// expressions, so registers and memory are read as they would be), and the
// disassembler on whatever it encoded.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "instr/asm_line.h"
#include "instr/asm_result.h"
#include "instr/dasm_disasm.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (!fuzz_board_start()) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    // The first two bytes place the instruction.
    const uint32_t pc = uint32_t(data[0]) << 8 | data[1];
    std::string line;
    for (size_t i = 2; i < size && line.size() < 255; ++i)
        if (data[i] && data[i] != '\n') line += char(data[i]);
    asm_encode_line(line.c_str(), pc);
    if (asm_output.word_count > 0 && asm_output.word_count <= 2) {
        uint32_t w2 = asm_output.word_count > 1 ? asm_output.words[1] : 0;
        dasm_disassemble(asm_output.words[0], w2);
    }
    return 0;
}
