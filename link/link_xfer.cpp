// Transfer primitives and positions: each goes to the back-end of the run.
#include <cstring>
#include <vector>

#include "link/link.h"
#include "link/link_rows.h"
#include "link/link_start.h"
#include "link/vl_direct.h"
#include "link/vlp_proto.h"

namespace {
int position_of(int dev) {
    if (dev < 0 || dev >= LINK_DEVICE_ROWS) return -1;
    return vl_device_rows[dev].position;
}
int ok(int packet_result) { return packet_result == 0 ? 0 : -1; }

// Maps the core range [first, first+count) onto the packet registers: the
// mapped ones are consecutive there, so one transfer carries them.
struct packet_range {
    int packet_first;
    int packet_count;
    int valid;
};
packet_range map_range(int first, int count) {
    packet_range pr{-1, 0, 1};
    if (first < 0 || count <= 0 || first + count > LINK_CORE_REGS) {
        pr.valid = 0;
        return pr;
    }
    for (int r = first; r < first + count; r++) {
        int q = link_packet_register(r);
        if (q < 0) continue;
        if (pr.packet_first < 0) pr.packet_first = q;
        pr.packet_count++;
    }
    return pr;
}
}  // namespace

namespace {
// The packet register of each core register: the protocol's map read the
// other way.
struct packet_numbers {
    int8_t of_core[LINK_CORE_REGS];
};
constexpr packet_numbers invert_packet_map() {
    packet_numbers n{};
    for (int r = 0; r < LINK_CORE_REGS; r++) n.of_core[r] = -1;
    for (int q = 0; q < VLP_REG_CORE_COUNT; q++) n.of_core[vlp_core_register_of[q]] = (int8_t)q;
    return n;
}
constexpr packet_numbers packet_number = invert_packet_map();
}  // namespace

int link_packet_register(int r) { return r >= 0 && r < LINK_CORE_REGS ? packet_number.of_core[r] : -1; }

int vl_set_speed(int dev, uint32_t khz) {
    if (!vl_packet_mode) return vl_direct_set_speed(dev, khz);
    int p = position_of(dev);
    return p < 0 ? -1 : ok(vlp_set_clock(p, khz / 4));
}

int vl_read_core_regs(int dev, int first, int count, uint32_t *words) {
    if (!vl_packet_mode) return vl_direct_read_core_regs(dev, first, count, words);
    int p = position_of(dev);
    packet_range pr = map_range(first, count);
    if (p < 0 || !pr.valid) return -1;
    if (pr.packet_count == 0) return 0;
    std::vector<uint32_t> got((size_t)pr.packet_count);
    if (vlp_read_words(p, pr.packet_first, pr.packet_count, got.data())) return -1;
    // Skipped registers keep the caller's values.
    for (int r = first; r < first + count; r++) {
        int q = link_packet_register(r);
        if (q >= 0) words[r - first] = got[(size_t)(q - pr.packet_first)];
    }
    return 0;
}

int vl_write_core_regs(int dev, int first, int count, const uint32_t *words) {
    if (!vl_packet_mode) return vl_direct_write_core_regs(dev, first, count, words);
    int p = position_of(dev);
    packet_range pr = map_range(first, count);
    if (p < 0 || !pr.valid) return -1;
    if (pr.packet_count == 0) return 0;
    std::vector<uint32_t> out;
    for (int r = first; r < first + count; r++)
        if (link_packet_register(r) >= 0) out.push_back(words[r - first]);
    return ok(vlp_write_words(p, pr.packet_first, pr.packet_count, out.data()));
}

int vl_read_qrix_regs(int dev, int first, int count, uint32_t *words) {
    if (!vl_packet_mode) return vl_direct_read_qrix_regs(dev, first, count, words);
    int p = position_of(dev);
    if (p < 0 || first < 0 || count <= 0) return -1;
    return ok(vlp_read_words(p, first + LINK_PACKET_QRIX, count, words));
}

int vl_write_qrix_regs(int dev, int first, int count, const uint32_t *words) {
    if (!vl_packet_mode) return vl_direct_write_qrix_regs(dev, first, count, words);
    int p = position_of(dev);
    if (p < 0 || first < 0 || count <= 0) return -1;
    return ok(vlp_write_words(p, first + LINK_PACKET_QRIX, count, words));
}

int vl_read_memory(int dev, int space, uint32_t address, int count, uint32_t *words) {
    if (!vl_packet_mode) return vl_direct_read_memory(dev, space, address, count, words);
    int p = position_of(dev);
    if (p < 0 || space < 0 || space > 2 || count < 0 || count > 0x7fffffff / 3) return -1;
    return ok(vlp_read_memory_words(p, space, address, count, words));
}

int vl_write_memory(int dev, int space, uint32_t address, int count, const uint32_t *words) {
    if (!vl_packet_mode) return vl_direct_write_memory(dev, space, address, count, words);
    int p = position_of(dev);
    if (p < 0 || space < 0 || space > 2 || count < 0 || count > 0x7fffffff / 3) return -1;
    return ok(vlp_write_memory_words(p, space, address, count, words));
}

int vl_fill_memory(int dev, int space, uint32_t address, int count, uint32_t value) {
    if (!vl_packet_mode) return vl_direct_fill_memory(dev, space, address, count, value);
    int p = position_of(dev);
    if (p < 0 || space < 0 || space > 2 || count < 0) return -1;
    return ok(vlp_fill(p, space, address, value, (uint32_t)count));
}

int vl_reset_jtag(int dev, int byte) {
    // The packet link has no such request.
    if (vl_packet_mode) return -1;
    return vl_direct_reset_jtag(dev, byte);
}

int vl_is_booted(int dev) {
    if (dev < 0 || dev >= LINK_DEVICE_ROWS) return 0;
    return vl_adapter_rows[vl_device_rows[dev].converter & 7].booted;
}

// Posted transfers: only the packet link's TCP transport carries them.

int link_post_begin() { return vl_packet_mode && vlp_post_begin(); }
void link_post_end() { vlp_post_end(); }
void link_post_drop() { vlp_post_drop(); }

int link_grouped(const std::function<int()> &group) {
    link_post_scope posted;
    if (link_post_begin()) {
        group();
        link_post_end();
    }
    return group();
}

link_defer_scope::link_defer_scope() : open_(vl_packet_mode && vlp_defer_begin()) {}

void (*link_defer_settled)(int failed) = nullptr;

int link_defer_scope::end() {
    if (!open_) return 1;
    open_ = 0;
    const int failed = vlp_defer_end() != 0;
    if (!vlp_deferring() && link_defer_settled) link_defer_settled(failed);
    return !failed;
}

int link_defer_check() { return !vl_packet_mode || vlp_defer_check() == 0; }

int link_defers_writes() { return vl_packet_mode && vlp_deferring(); }

// The Vexlink's own memory and sequences.

int link_read_vl_memory(int dev, int space, int address, uint32_t *word) {
    if (vl_packet_mode) return 1;
    return vl_read_converter_memory(dev, space, address, 1, word) == 0;
}

int link_write_vl_memory(int dev, int space, int address, uint32_t word) {
    if (vl_packet_mode) return 1;
    return vl_write_converter_memory(dev, space, address, 1, &word) == 0;
}

int link_write_vl_memory_block(int dev, int space, int address, int count, const uint32_t *words) {
    if (vl_packet_mode) return 1;
    int all = 1;
    for (int i = 0; i < count; i++)
        if (!link_write_vl_memory(dev, space, address + i, words[i])) all = 0;
    return all;
}

int link_start_vl_sequence(int dev) { return vl_packet_mode ? 1 : vl_start_sequence(dev) == 0; }
int link_reset_vl(int dev) { return vl_packet_mode ? 1 : vl_reset_adapter(dev) == 0; }
int link_poll_vl_sequence(int dev) { return vl_packet_mode ? 1 : vl_wait_sequence(dev) == 0; }

// Settings and positions.

int link_set_timeout(int seconds) {
    if (!vl_packet_mode) vl_timeout = seconds;
    return 1;
}

int link_set_port_base(int port) {
    if (!vl_packet_mode) port_base = port;
    return 1;
}

int link_get_timeout() { return vl_packet_mode ? 1 : vl_timeout; }
int link_get_port_base() { return vl_packet_mode ? 1 : port_base; }

int link_set_device_position(int dev, int converter, int line, int position) {
    if (dev < 0 || dev >= LINK_DEVICE_ROWS) return 0;
    if (converter < 0 || converter >= LINK_CONVERTERS || line < 0 || line >= LINK_LINES || position < 0) return 0;
    // The position travels in one byte: 0x55 + p on the packet link, p + 1
    // on the direct link.
    if (position > (vl_packet_mode ? VLP_MAX_POSITION : 254)) return 0;
    vl_device_rows[dev] = vl_device_row{converter, line, position};
    if (!vl_packet_mode) return 1;
    vlp_chain_table[position].kind = VLP_CHAIN_DSP;
    return vlp_send_chain() == 0;
}

int link_set_chain_count(int converter, int line, int count) {
    if (vl_packet_mode) return 1;
    if (converter < 0 || converter >= LINK_CONVERTERS || line < 0 || line >= LINK_LINES) return 0;
    vl_adapter_rows[converter].count[line] = count;
    return 1;
}

int link_get_device_position(int dev, int *converter, int *line, int *position) {
    if (dev < 0 || dev >= LINK_DEVICE_ROWS) {
        *converter = *line = *position = -1;
        return 0;
    }
    *converter = vl_device_rows[dev].converter;
    *line = vl_device_rows[dev].line;
    *position = vl_device_rows[dev].position;
    return 1;
}

int link_get_device_vl(int dev) {
    if (dev < 0 || dev >= LINK_DEVICE_ROWS) return -1;
    return vl_device_rows[dev].converter;
}

int link_get_chain_count(int converter, int line) {
    if (vl_packet_mode) {
        int n = 0;
        return vlp_count_devices(&n) == 0 ? n : 1;
    }
    if (converter < 0 || converter >= LINK_CONVERTERS || line < 0 || line >= LINK_LINES) return 0;
    return vl_adapter_rows[converter].count[line];
}

int link_set_jtag_ir_length(int converter, int line, int position, int length) {
    if (converter < 0 || converter >= LINK_CONVERTERS || line < 0 || line >= LINK_LINES || position < 0 ||
        length < 0 || length > 0xFFFF)
        return 0;
    link_record_ir_length(converter, line, position, length);
    if (!vl_packet_mode) return vl_direct_ir_length(converter, line, position, length) == 0;
    if (position > 255) return 0;
    // Computed in 64 bits: a 32-bit register still gets a full mask.
    uint32_t mask = length >= 32 ? 0xFFFFFFFFu : (uint32_t)((1ull << length) - 1);
    vlp_chain_table[position] = vlp_chain_entry{VLP_CHAIN_OTHER, 0, (uint16_t)length, mask, 1, 0, 0};
    return vlp_send_chain() == 0;
}
