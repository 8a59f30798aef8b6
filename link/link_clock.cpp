// Clock switching around debug mode, and the Vexlink sequence breakpoints.
#include "instr/errmsg.h"
#include "platform/port.h"
#include "link/link.h"
#include "link/link_dev.h"

namespace {
enum : uint32_t { PLL_ADDRESS = 0xFFFFFD };
enum { PLL_WAIT_MS = 3000, X_SPACE = 1 };
enum { VL_Y = VLD_CONV_Y, VL_X = VLD_CONV_X, VL_SEQ_PC = VLD_CONV_X_SEQ_PC, VL_SEQ_X = VLD_CONV_X_SEQ_DATA };
}  // namespace

// Adds ratio-1, kept to 12 bits, only when the ratio is nonzero, and adds 0x8000 below 200 kHz:
// link 4000 and target 40000 give ratio 10 and 0x40009, while a zero link clock gives 0x48000.
uint32_t vl_pll_word(uint32_t link_khz, uint32_t target_khz) {
    uint32_t word = 0x40000;
    uint32_t ratio = link_khz ? target_khz / link_khz : 0;
    if (ratio != 0) word += (ratio - 1) & 0xfff;
    if (link_khz < 200) word += 0x8000;
    return word;
}

// Answers -1 without a record or with switching off, and 0 when both clocks match; entering saves
// the old PLL word before writing the new one and raises the speed only after the pause, while
// leaving writes the saved word back and keeps the link speed.
int vl_clock_switch_device(int dev, int enter) {
    link_dev_fields f{};
    if (!link_dev_view(dev, &f)) return -1;
    if (!*f.clock_switching) return -1;
    uint32_t link = *f.link_clock, target = *f.target_clock;
    if (link == target) return 0;
    if (vl_set_speed(dev, link)) return -1;
    if (enter) {
        uint32_t pll = 0;
        if (vl_read_memory(dev, X_SPACE, PLL_ADDRESS, 1, &pll)) return -1;
        *f.saved_pll = pll;
        uint32_t word = vl_pll_word(link, target);
        if (vl_write_memory(dev, X_SPACE, PLL_ADDRESS, 1, &word)) return -1;
        port_pause_ms(PLL_WAIT_MS);
        return vl_set_speed(dev, target);
    }
    uint32_t saved = *f.saved_pll;
    if (vl_write_memory(dev, X_SPACE, PLL_ADDRESS, 1, &saved)) return -1;
    port_pause_ms(PLL_WAIT_MS);
    return 0;
}

int vl_clock_switch(int enter) { return vl_clock_switch_device(link_current_device(), enter); }

int vl_set_clock_switching(int on) {
    int dev = link_current_device();
    link_dev_fields f{};
    if (!link_dev_view(dev, &f)) return -1;
    // The flag goes on first because the switch refuses while it is off; when turning off, the
    // switch runs while the flag is still on, and the flag clears even if that switch fails;
    // asking for the state already held gives -1.
    if (on && !*f.clock_switching) {
        *f.clock_switching = 1;
        return vl_clock_switch_device(dev, 1);
    }
    if (!on && *f.clock_switching) {
        int r = vl_clock_switch_device(dev, 0);
        *f.clock_switching = 0;
        return r;
    }
    return -1;
}

// A halt, or any opcode not listed, leaves address equal to pc, which the clear reads as nothing
// planted; the listed opcodes plant a halt past the instruction and keep the word it covers.
int vl_seq_set_breakpoint(int dev, vl_seq_breakpoint *bp) {
    uint32_t pc = 0, x4 = 0, word = 0;
    if (!link_read_vl_memory(dev, VL_X, VL_SEQ_PC, &pc) || !link_read_vl_memory(dev, VL_X, VL_SEQ_X, &x4) ||
        !link_read_vl_memory(dev, VL_Y, (int)pc, &word)) {
        set_error_message("Unable to set Vexlink breakpoint");
        return 0;
    }
    *bp = vl_seq_breakpoint{pc, 0, pc, x4};
    uint32_t at = pc;
    switch (word & 0xff) {
    case VLD_SEQ_HALT:
        return 1;
    case VLD_SEQ_STORE_QRIX:
        // The pointer-advancing opcode: the pointer is moved on before the
        // run, and the clear puts back the moved value, so a step leaves the
        // x pointer where running the sequence would.
        if (!link_write_vl_memory(dev, VL_X, VL_SEQ_X, x4 + 2)) {
            set_error_message("Unable to set Vexlink breakpoint");
            return 0;
        }
        bp->saved_x4 = x4 + 2;
        at = pc + 1;
        break;
    case VLD_SEQ_ONE_WORD:
        at = pc + 1;
        break;
    case VLD_SEQ_WRITE_QRIX:
        at = pc + 3;
        break;
    default:
        return 1;
    }
    // For pc 0x10 holding the one-word opcode the halt goes at 0x11; the write opcode puts it at
    // 0x13.
    bp->address = at;
    if (!link_read_vl_memory(dev, VL_Y, (int)at, &bp->saved) || !link_write_vl_memory(dev, VL_Y, (int)at, VLD_SEQ_HALT)) {
        set_error_message("Unable to set Vexlink breakpoint");
        return 0;
    }
    return 1;
}

// Puts back the covered word and the x pointer, then sets the sequence pc to the halt's address,
// so the sequence resumes past the stepped instruction.
int vl_seq_clear_breakpoint(int dev, const vl_seq_breakpoint *bp) {
    if (bp->address == bp->pc) return 1;
    if (!link_write_vl_memory(dev, VL_Y, (int)bp->address, bp->saved) ||
        !link_write_vl_memory(dev, VL_X, VL_SEQ_X, bp->saved_x4) ||
        !link_write_vl_memory(dev, VL_X, VL_SEQ_PC, bp->address)) {
        set_error_message("Unable to clear vexlink breakpoint");
        return 0;
    }
    return 1;
}
