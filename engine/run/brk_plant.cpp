// Planting every breakpoint a go needs: the user's enabled breakpoints and
// the host-I/O entry points, with the pc's own instruction stepped first
// when a breakpoint sits on it.
#include <cstdio>
#include <vector>

#include "base/fe.h"
#include "engine/run/run_prep.h"
#include "link/link.h"
#include "target/device.h"
#include "target/mem_access.h"

namespace {
enum { REGION_P = 0 };

int refuse_breakpoint(int dev, const breakpoint *bp) {
    char text[64];
    std::snprintf(text, sizeof text, "Unable to install breakpoint #%d", bp->number);
    fe_report_error(text);
    break_remove_all(dev);
    return -1;
}

bool is_software_at(const breakpoint *bp, uint32_t address) {
    return bp->enabled && !break_is_eof(bp) && !break_is_hardware(bp) && bp->address == address;
}
}  // namespace

int break_plant_all(int dev) {
    uint32_t pc = 0;
    if (!run_reg_read(dev, "pc", &pc)) return -1;
    device_state *st = cur_device_state;
    // The user's breakpoints at the pc go in after the step past the pc's
    // instruction, when nothing else is planted there: the step then runs
    // the program's word as it stands, with no word to put back first.
    const bool hostio_at_pc = st->hostio_enabled && !st->hostio_planted && pc != 0 &&
                              (pc == st->send_address || pc == st->receive_address);
    breakpoint *first_at_pc = nullptr;
    for (breakpoint *bp = st->breakpoints; bp && !first_at_pc; bp = bp->next)
        if (is_software_at(bp, pc)) first_at_pc = bp;
    const bool after_step = first_at_pc && !hostio_at_pc && !run_is_planted(pc);
    bool pc_planted = false;
    std::vector<breakpoint *> software;
    for (breakpoint *bp = st->breakpoints; bp; bp = bp->next) {
        if (!bp->enabled || break_is_eof(bp)) continue;
        if (after_step && is_software_at(bp, pc)) continue;
        if (!break_is_hardware(bp)) {
            software.push_back(bp);
            if (bp->address == pc) pc_planted = true;
            continue;
        }
        // The hardware registers' writes are checked here when the link
        // defers them (a software breakpoint's debug word is read back).
        if (break_plant_hardware(dev, bp) < 0 || !link_defer_check()) return refuse_breakpoint(dev, bp);
    }
    breakpoint *failed = nullptr;
    if (break_plant_software_all(dev, software, &failed) < 0) return refuse_breakpoint(dev, failed);
    if (st->hostio_enabled && !st->hostio_planted) {
        if (hostio_plant(dev) < 0) {
            fe_report_error("Unable to initialize Host IO");
            break_remove_all(dev);
            return -1;
        }
        if (pc == st->send_address || pc == st->receive_address) pc_planted = pc_planted || run_is_planted(pc);
    }
    if (after_step) {
        uint32_t words[3];
        if (!mem_read_block(dev, REGION_P, pc, 3, words)) return refuse_breakpoint(dev, first_at_pc);
        // The step's REP check takes the word just read.
        link_note_p_word(dev, pc, words[0]);
        if (step_off_break(dev) < 0) {
            fe_report_error("Error executing go");
            break_remove_all(dev);
            return -1;
        }
        for (breakpoint *bp = st->breakpoints; bp; bp = bp->next)
            if (is_software_at(bp, pc) && break_plant_software_over(dev, bp, words) < 0) return refuse_breakpoint(dev, bp);
        return 0;
    }
    // The program's own instruction at the pc runs once before the go; when
    // that fails the go is not made, and says so.
    if (pc_planted && run_step_over_plant(dev, pc) < 0) {
        fe_report_error("Error executing go");
        break_remove_all(dev);
        return -1;
    }
    return 0;
}
