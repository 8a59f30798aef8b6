// Every 24-bit word: the bucketed, cached search returns the class of the
// plain first-match scan, and every decode row is the first match of some word.
#include <gtest/gtest.h>
#include <vector>
#include "instr/dasm_table.h"
#include "instr/layout.h"

TEST(DasmClassifySweep, FastSearchEqualsLinearScanAndEveryRowIsReached)
{
    std::vector<uint32_t> witness(DECODE_ROW_COUNT, 0xffffffffu);
    long mismatches = 0;
    for (uint32_t w = 0; w < 0x1000000; w++) {
        int lin_row = -1;
        for (int r = 0; r < DECODE_ROW_COUNT; r++)
            if ((w & decode_table[r].mask) == decode_table[r].match) {
                lin_row = r;
                break;
            }
        int row = dasm_classify_row(w);
        int cls = dasm_classify_word(w);
        if (row != lin_row || cls != (int)decode_table[lin_row].cls) {
            if (mismatches++ < 10)
                ADD_FAILURE() << std::hex << "word " << w << " row " << row << " linear row " << lin_row;
        }
        if (witness[lin_row] == 0xffffffffu)
            witness[lin_row] = w;
    }
    EXPECT_EQ(mismatches, 0);
    for (int r = 0; r < DECODE_ROW_COUNT; r++)
        EXPECT_NE(witness[r], 0xffffffffu) << "row " << r << " is unreachable";
}

TEST(DasmClassifySweep, CanonicalWordsKeepTheirClass)
{
    // Clearing don't-care bits never moves a word to another class, and is idempotent.
    long bad = 0;
    for (uint32_t w = 0; w < 0x1000000; w++) {
        uint32_t c = layout_canonical(w);
        if (dasm_classify_word(c) != dasm_classify_word(w) || layout_canonical(c) != c) {
            if (bad++ < 10)
                ADD_FAILURE() << std::hex << "word " << w << " canonical " << c;
        }
    }
    EXPECT_EQ(bad, 0);
}
