// The assembler-level expression evaluator on the built-in board's 78401:
// numbers, fractions, operators, registers, memory references and symbols,
// through each of its entries.  The first byte picks the entry and the
// format of the value asked for.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "instr/eval.h"
#include "instr/val_value.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (!fuzz_board_start()) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    static const uint32_t formats[8] = {
        EV_ONE_WORD | FMT_W24 | FMT_ADDR24,
        EV_TWO_WORD | FMT_W24 | FMT_ADDR24,
        EV_ACCUM | FMT_W24 | FMT_ADDR24,
        EV_ONE_WORD | FMT_W24 | FMT_ADDR16,
        EV_ONE_WORD | FMT_W16 | FMT_ADDR16 | FMT_PACKED,
        EV_ONE_WORD | FMT_W32 | FMT_ADDR24 | FMT_IEEE,
        EV_ONE_WORD | FMT_W24 | FMT_ADDR24 | FMT_NO_REGISTERS,
        EV_TWO_WORD | FMT_W24 | FMT_ADDR19 | FMT_EXT4,
    };
    const uint32_t flags = formats[data[0] & 7];
    std::string text;
    for (size_t i = 1; i < size && text.size() < 255; ++i)
        if (data[i]) text += char(data[i]);
    const char *cursor = text.c_str();
    expr_value *v = nullptr;
    switch ((data[0] >> 3) & 3) {
    case 0: v = expr_eval(flags, cursor); break;
    case 1: v = expr_eval_address(flags, cursor); break;
    case 2: v = expr_eval_immediate(flags, cursor); break;
    case 3: v = expr_eval_masked(flags, 0xffff, cursor); break;
    }
    // The cursor never leaves the text.
    if (cursor < text.c_str() || cursor > text.c_str() + text.size()) std::abort();
    expr_value_free(v);
    return 0;
}
