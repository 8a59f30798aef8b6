// Device records and register access as the link sees them.
//
// Until the device table and the register layer are part of the build this
// file keeps the link fields itself (one set per device number, with the
// creation values) and has no register access; see link_dev.h.
#include "target/link_dev.h"

#include "engine/engine_reset.h"

namespace {
struct held_fields {
    uint32_t go_words[2];
    int32_t pc_written;
    uint32_t link_clock;
    uint32_t target_clock;
    uint32_t saved_pll;
    int32_t clock_switching;
};
held_fields held[32];
int held_current = 0;
const link_reg_ops *reg_ops = nullptr;

void dev_fields_reset() {
    for (held_fields &h : held) h = held_fields{{0, 0}, 0, 10000, 10000, 0, 0};
    held_current = 0;
    reg_ops = nullptr;
}
const reset_hook dev_fields_reset_hook(dev_fields_reset, RESET_ORDER_EARLY);

int no_find(int, const char *, int *, int *) { return 0; }
int no_read(int, int, int, uint32_t *) { return 0; }
int no_write(int, int, int, const uint32_t *) { return 0; }
const link_reg_ops no_registers = {no_find, no_read, no_write};
}  // namespace

int link_dev_view(int dev, link_dev_fields *f) {
    if (dev < 0 || dev >= 32) return 0;
    held_fields &h = held[dev];
    *f = link_dev_fields{h.go_words, &h.pc_written, &h.link_clock, &h.target_clock, &h.saved_pll, &h.clock_switching};
    return 1;
}

int link_dev_family(int dev) { return dev >= 0 && dev < 32 ? 712 : -1; }

int link_current_device() { return held_current; }

void link_set_reg_ops(const link_reg_ops *ops) { reg_ops = ops; }

const link_reg_ops *link_get_reg_ops() { return reg_ops ? reg_ops : &no_registers; }
