// Default link transfers of register and memory access.
#include "target/mem_link.h"

#include "base/reset.h"
#include "platform/clock.h"
#include "link/link.h"

namespace {

// Each default forwards to its link primitive unchanged and passes the result through.
int read_core(int dev, int first, int count, uint32_t *words) {
    return vl_read_core_regs(dev, first, count, words);
}
int write_core(int dev, int first, int count, const uint32_t *words) {
    return vl_write_core_regs(dev, first, count, words);
}
int read_qrix(int dev, int first, int count, uint32_t *words) {
    return vl_read_qrix_regs(dev, first, count, words);
}
int write_qrix(int dev, int first, int count, const uint32_t *words) {
    return vl_write_qrix_regs(dev, first, count, words);
}


int read_memory(int dev, int space, uint32_t address, int count, uint32_t *words) {
    return vl_read_memory(dev, space, address, count, words);
}
int write_memory(int dev, int space, uint32_t address, int count, const uint32_t *words) {
    return vl_write_memory(dev, space, address, count, words);
}
int fill_memory(int dev, int space, uint32_t address, int count, uint32_t value) {
    return vl_fill_memory(dev, space, address, count, value);
}
// The PLL takes up to three seconds to lock on a new setting.
void pll_wait() { clock_sleep_ms(3000); }
int read_stack_levels(int dev, int levels, uint32_t *ssh, uint32_t *ssl) {
    return vl_read_stack_levels(dev, levels, ssh, ssl);
}

// Aggregate initialisation is positional, so the order must follow the fields of mem_link_ops. The
// link_ entries are installed directly, with no wrapper.
constexpr mem_link_ops defaults = {
    read_core, write_core, read_qrix, write_qrix, link_read_pc, link_write_pc, link_read_idcode, link_ssh_room,
    read_memory, write_memory, fill_memory, link_core_block_holds, pll_wait, read_stack_levels,
};

}  // namespace

// Being constinit, the table holds the defaults before dynamic initialisation, so callers running
// early still reach the link.
constinit mem_link_ops mem_link = defaults;

// Puts back every entry at once, undoing any entry a test replaced.
void mem_link_default() { mem_link = defaults; }

