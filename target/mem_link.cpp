// Default link transfers of register and memory access.
#include "target/mem_link.h"

#include "base/reset.h"
#include "platform/clock.h"
#include "link/link.h"
#include "link/link_start.h"
#include "link/vlp_proto.h"

namespace {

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

int packet_position(int dev) {
    int converter = 0, line = 0, position = -1;
    link_get_device_position(dev, &converter, &line, &position);
    return position;
}

int read_packet_reg(int dev, int number, uint32_t *word) {
    int p = packet_position(dev);
    if (p < 0) return -1;
    return vlp_read_words(p, number, 1, word) == 0 ? 0 : -1;
}
int write_packet_reg(int dev, int number, uint32_t word) {
    int p = packet_position(dev);
    if (p < 0) return -1;
    return vlp_write_words(p, number, 1, &word) == 0 ? 0 : -1;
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
int packet_mode() { return vl_packet_mode; }
// The PLL takes up to three seconds to lock on a new setting.
void pll_wait() { clock_sleep_ms(3000); }
int read_stack_levels(int dev, int levels, uint32_t *ssh, uint32_t *ssl) {
    return vl_read_stack_levels(dev, levels, ssh, ssl);
}

constexpr mem_link_ops defaults = {
    read_core, write_core, read_qrix, write_qrix, read_packet_reg, write_packet_reg,
    read_memory, write_memory, fill_memory, packet_mode, pll_wait, read_stack_levels,
};

}  // namespace

constinit mem_link_ops mem_link = defaults;

void mem_link_default() { mem_link = defaults; }

