// Every 24-bit word: the simulated core refuses what the disassembler calls
// undefined, and advances as many words as the disassembler counts.
#include "../sim_decode_check.h"
#include <gtest/gtest.h>

TEST(SimDecodeSweep, EveryWordAgreesWithTheDisassembler) {
    sim_core *c = sim_core_new(SIM_TYPE_78401, 0);
    int failures = 0;
    for (uint32_t w = 0; w < 0x1000000 && failures < 20; w++) {
        std::string why = sim_decode_check(c, w);
        if (!why.empty()) {
            ADD_FAILURE() << why;
            failures++;
        }
    }
    sim_core_free(c);
}
