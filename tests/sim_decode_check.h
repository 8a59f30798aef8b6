// Shared by the decode test and sweep: the simulated core against the
// disassembler, one word at a time.
#pragma once
#include "instr/dasm_disasm.h"
#include "sim/sim_core.h"
#include <cstdint>
#include <string>

// "" when the core and the disassembler agree on word w, else what differs:
// - a word the disassembler calls undefined must stop the core unexecuted;
// - a word the core executes without leaving the straight line must advance
//   the pc by the disassembler's word count.
inline std::string sim_decode_check(sim_core *c, uint32_t w) {
    const uint32_t at = 0x100, w2 = 0x000555;
    sim_core_reset(c, 1);
    sim_core_mem_write(c, SIM_SPACE_P, at, w);
    sim_core_mem_write(c, SIM_SPACE_P, at + 1, w2);
    sim_core_resume(c, SIM_GO_JUMP_FREE, at);
    sim_core_run(c, 1);
    int refused = sim_core_stop_cause(c) == SIM_STOP_UNIMPLEMENTED;
    dasm_line d = dasm_disassemble(w, w2);
    char buf[160];
    if (d.result == 0 && !refused) {
        std::snprintf(buf, sizeof buf, "$%06x is no instruction (%s) but the core executed it", (unsigned)w, d.text);
        return buf;
    }
    if (refused)
        return "";
    uint32_t pc = sim_core_pc(c);
    // a branch or jump may land on the next words; the bit operations may not
    std::string t = d.text;
    int bitop = t.compare(0, 4, "bset") == 0 || t.compare(0, 4, "bclr") == 0 || t.compare(0, 4, "bchg") == 0 ||
                t.compare(0, 4, "btst") == 0;
    int flow = (t[0] == 'b' && !bitop) || t[0] == 'j';
    if (!flow && (pc == at + 1 || pc == at + 2) && pc - at != (uint32_t)d.result) {
        std::snprintf(buf, sizeof buf, "$%06x (%s): the core took %u words, the disassembler %d", (unsigned)w, d.text,
                      (unsigned)(pc - at), d.result);
        return buf;
    }
    return "";
}
