// The simulated core decodes like the disassembler: sampled words (the whole
// space is swept in tests/sweep/sim_decode_sweep.cpp), and the address
// modifiers against the disassembler's own arithmetic.
#include "instr/dasm_ea.h"
#include "sim_decode_check.h"
#include <gtest/gtest.h>

namespace {

TEST(SimDecode, SampledWordsAgreeWithTheDisassembler) {
    sim_core *c = sim_core_new(SIM_TYPE_78401, 0);
    int failures = 0;
    for (uint32_t w = 0; w < 0x1000000 && failures < 20; w += 211) {
        std::string why = sim_decode_check(c, w);
        if (!why.empty()) {
            ADD_FAILURE() << why;
            failures++;
        }
    }
    // words the debugger plants, injects or reads back
    for (uint32_t w : {0x000200u, 0x00030au, 0x0af080u, 0x0bf080u, 0x0623a1u, 0x055e3cu, 0x3e0000u, 0x76f400u,
                       0x205e00u, 0x204e00u, 0x040606u, 0x00000cu, 0x000004u, 0x060080u, 0x000203u, 0x0d10c0u})
        EXPECT_EQ(sim_decode_check(c, w), "");
    sim_core_free(c);
}

TEST(SimDecode, AddressModifiersMatchTheDisassemblersArithmetic) {
    const uint32_t mods[] = {0xffffff, 0, 1, 3, 4, 7, 9, 0x3f, 0x7f, 0x3ff, 0x7fff, 0x8000, 0x8003, 0x800f,
                             0x83ff, 0xbfff, 0xc000, 0xffff, 0x10007, 0xff0007};
    const uint32_t addrs[] = {0, 1, 5, 7, 8, 0x100, 0x106, 0x107, 0x3ff, 0x400, 0x7fff, 0x8000, 0xfffffe, 0xffffff};
    const uint32_t steps[] = {0, 1, 2, 3, 7, 8, 9, 0x10, 0x400, 0x8000, 0x400000, 0xffffff};
    for (uint32_t m : mods)
        for (uint32_t a : addrs)
            for (uint32_t s : steps)
                for (int dir : {1, -1})
                    ASSERT_EQ(sim_core_modify_address(a, s, dir, m), dasm_modulo_address(a, s, dir < 0, m))
                        << std::hex << "a " << a << " s " << s << " dir " << dir << " m " << m;
}

} // namespace
