// Transfer primitives and positions: each goes to the back-end of the run.
#include <cstring>

#include "link/link.h"
#include "link/link_door.h"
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

// ---- The direct door -------------------------------------------------------

namespace {
int direct_reset_jtag(int dev, int byte) { return vl_direct_reset_jtag(dev, byte); }
int never() { return 0; }
int always() { return 1; }

int direct_read_vl_memory(int dev, int space, int address, uint32_t *word) {
    return vl_read_converter_memory(dev, space, address, 1, word) == 0;
}
int direct_write_vl_memory(int dev, int space, int address, uint32_t word) {
    return vl_write_converter_memory(dev, space, address, 1, &word) == 0;
}
int direct_start_vl_sequence(int dev) { return vl_start_sequence(dev) == 0; }
int direct_reset_vl(int dev) { return vl_reset_adapter(dev) == 0; }
int direct_poll_vl_sequence(int dev) { return vl_wait_sequence(dev) == 0; }

int direct_set_timeout(int seconds) {
    vl_timeout = seconds;
    return 1;
}
int direct_set_port_base(int port) {
    port_base = port;
    return 1;
}
int direct_get_timeout() { return vl_timeout; }
int direct_get_port_base() { return port_base; }
int direct_place_device(int) { return 1; }

int direct_set_chain_count(int converter, int line, int count) {
    if (converter < 0 || converter >= LINK_CONVERTERS || line < 0 || line >= LINK_LINES) return 0;
    vl_adapter_rows[converter].count[line] = count;
    return 1;
}

int direct_get_chain_count(int converter, int line) {
    if (converter < 0 || converter >= LINK_CONVERTERS || line < 0 || line >= LINK_LINES) return 0;
    return vl_adapter_rows[converter].count[line];
}

int direct_ir_length(int converter, int line, int position, int length) {
    return vl_direct_ir_length(converter, line, position, length) == 0;
}

int direct_hold_begin() {
    vl_direct_hold_begin();
    return 1;
}
int direct_hold_end() { return vl_direct_hold_end() == 0; }
}  // namespace

const link_xfer_ops link_direct_xfer_ops = {
    vl_direct_set_speed,
    vl_direct_read_core_regs,
    vl_direct_write_core_regs,
    vl_direct_read_qrix_regs,
    vl_direct_write_qrix_regs,
    vl_direct_read_memory,
    vl_direct_write_memory,
    vl_direct_fill_memory,
    direct_reset_jtag,
    never,  // post_begin
    never,  // defer_begin
    always, // defer_check
    never,  // defers_writes
    direct_read_vl_memory,
    direct_write_vl_memory,
    direct_start_vl_sequence,
    direct_reset_vl,
    direct_poll_vl_sequence,
    direct_set_timeout,
    direct_set_port_base,
    direct_get_timeout,
    direct_get_port_base,
    // The position travels as p + 1 in one byte.
    254,
    direct_place_device,
    direct_set_chain_count,
    direct_get_chain_count,
    direct_ir_length,
    vl_direct_read_stack_levels,
    direct_hold_begin,
    direct_hold_end,
};

// ---- The packet door -------------------------------------------------------

namespace {
int packet_set_speed(int dev, uint32_t khz) {
    int p = position_of(dev);
    return p < 0 ? -1 : ok(vlp_set_clock(p, khz / 4));
}

int packet_read_core_regs(int dev, int first, int count, uint32_t *words) {
    int p = position_of(dev);
    packet_range pr = map_range(first, count);
    if (p < 0 || !pr.valid) return -1;
    if (pr.packet_count == 0) return 0;
    // A valid range holds at most every core register: no allocation for
    // the stack walk's many small transfers.
    uint32_t got[LINK_CORE_REGS];
    if (vlp_read_words(p, pr.packet_first, pr.packet_count, got)) return -1;
    // Skipped registers keep the caller's values.
    for (int r = first; r < first + count; r++) {
        int q = link_packet_register(r);
        if (q >= 0) words[r - first] = got[q - pr.packet_first];
    }
    return 0;
}

int packet_write_core_regs(int dev, int first, int count, const uint32_t *words) {
    int p = position_of(dev);
    packet_range pr = map_range(first, count);
    if (p < 0 || !pr.valid) return -1;
    if (pr.packet_count == 0) return 0;
    uint32_t out[LINK_CORE_REGS];
    int n = 0;
    for (int r = first; r < first + count; r++)
        if (link_packet_register(r) >= 0) out[n++] = words[r - first];
    return ok(vlp_write_words(p, pr.packet_first, pr.packet_count, out));
}

int packet_read_qrix_regs(int dev, int first, int count, uint32_t *words) {
    int p = position_of(dev);
    if (p < 0 || first < 0 || count <= 0) return -1;
    return ok(vlp_read_words(p, first + LINK_PACKET_QRIX, count, words));
}

int packet_write_qrix_regs(int dev, int first, int count, const uint32_t *words) {
    int p = position_of(dev);
    if (p < 0 || first < 0 || count <= 0) return -1;
    return ok(vlp_write_words(p, first + LINK_PACKET_QRIX, count, words));
}

int packet_read_memory(int dev, int space, uint32_t address, int count, uint32_t *words) {
    int p = position_of(dev);
    if (p < 0 || space < 0 || space > 2 || count < 0 || count > 0x7fffffff / 3) return -1;
    return ok(vlp_read_memory_words(p, space, address, count, words));
}

int packet_write_memory(int dev, int space, uint32_t address, int count, const uint32_t *words) {
    int p = position_of(dev);
    if (p < 0 || space < 0 || space > 2 || count < 0 || count > 0x7fffffff / 3) return -1;
    return ok(vlp_write_memory_words(p, space, address, count, words));
}

int packet_fill_memory(int dev, int space, uint32_t address, int count, uint32_t value) {
    int p = position_of(dev);
    if (p < 0 || space < 0 || space > 2 || count < 0) return -1;
    return ok(vlp_fill(p, space, address, value, (uint32_t)count));
}

// The system stack's levels 1 to levels-1.  The packet link's register
// reads do not pop, so each level costs moving sp there and one read of the
// pair ssh, ssl; nothing but sp changes, and sp goes back at the end.  Where
// the link takes posted requests, the moves, the reads and the write that
// puts sp back go out together behind the read of sp: two round trips for
// the walk, and the adapter puts sp back even when a reply of the walk
// fails or never comes.  So that the made requests stay the noted ones, the
// walk makes every one of them also after a failure.
int packet_read_stack_levels(int dev, int levels, uint32_t *ssh, uint32_t *ssl) {
    if (position_of(dev) < 0 || levels <= 0) return -1;
    uint32_t sp = 0;
    if (packet_read_core_regs(dev, VLR_SP, 1, &sp)) return -1;
    return link_grouped([&] {
        int r = 0;
        for (int level = levels - 1; level > 0; level--) {
            const uint32_t at = (uint32_t)level;
            uint32_t pair[2] = {0, 0};
            const int moved = packet_write_core_regs(dev, VLR_SP, 1, &at);
            const int got = packet_read_core_regs(dev, VLR_SSH, 2, pair);
            if (moved || got) r = -1;
            ssh[level] = pair[0];
            ssl[level] = pair[1];
        }
        if (packet_write_core_regs(dev, VLR_SP, 1, &sp)) r = -1;
        return r;
    });
}

// The packet link has no such request.
int packet_reset_jtag(int, int) { return -1; }

int packet_defer_check() { return vlp_defer_check() == 0; }

// The packet link has no Vexlink memory nor sequences: each succeeds
// without doing anything.
int packet_read_vl_memory(int, int, int, uint32_t *) { return 1; }
int packet_write_vl_memory(int, int, int, uint32_t) { return 1; }
int packet_vl_nothing(int) { return 1; }

// Nothing to set: the adapter keeps its own.
int packet_set_setting(int) { return 1; }

int packet_place_device(int position) {
    vlp_chain_table[position].kind = VLP_CHAIN_DSP;
    return vlp_send_chain() == 0;
}

int packet_set_chain_count(int, int, int) { return 1; }

int packet_get_chain_count(int, int) {
    int n = 0;
    return vlp_count_devices(&n) == 0 ? n : 1;
}

int packet_ir_length(int, int, int position, int length) {
    if (position > 255) return 0;
    // Computed in 64 bits: a 32-bit register still gets a full mask.
    uint32_t mask = length >= 32 ? 0xFFFFFFFFu : (uint32_t)((1ull << length) - 1);
    vlp_chain_table[position] = vlp_chain_entry{VLP_CHAIN_OTHER, 0, (uint16_t)length, mask, 1, 0, 0};
    return vlp_send_chain() == 0;
}
}  // namespace

const link_xfer_ops link_packet_xfer_ops = {
    packet_set_speed,
    packet_read_core_regs,
    packet_write_core_regs,
    packet_read_qrix_regs,
    packet_write_qrix_regs,
    packet_read_memory,
    packet_write_memory,
    packet_fill_memory,
    packet_reset_jtag,
    vlp_post_begin,
    vlp_defer_begin,
    packet_defer_check,
    vlp_deferring,
    packet_read_vl_memory,
    packet_write_vl_memory,
    packet_vl_nothing,  // start_vl_sequence
    packet_vl_nothing,  // reset_vl
    packet_vl_nothing,  // poll_vl_sequence
    packet_set_setting, // set_timeout
    packet_set_setting, // set_port_base
    always,             // get_timeout
    always,             // get_port_base
    // The position travels as 0x55 + p in one byte.
    VLP_MAX_POSITION,
    packet_place_device,
    packet_set_chain_count,
    packet_get_chain_count,
    packet_ir_length,
    packet_read_stack_levels,
    // Each request stands alone.
    always,  // hold_begin
    always,  // hold_end
};

// ---- The primitives --------------------------------------------------------

namespace {
const link_xfer_ops &door() { return *link_door_used->xfer; }
}  // namespace

int vl_set_speed(int dev, uint32_t khz) { return door().set_speed(dev, khz); }
int vl_read_core_regs(int dev, int first, int count, uint32_t *words) {
    return door().read_core_regs(dev, first, count, words);
}
int vl_write_core_regs(int dev, int first, int count, const uint32_t *words) {
    return door().write_core_regs(dev, first, count, words);
}
int vl_read_qrix_regs(int dev, int first, int count, uint32_t *words) {
    return door().read_qrix_regs(dev, first, count, words);
}
int vl_write_qrix_regs(int dev, int first, int count, const uint32_t *words) {
    return door().write_qrix_regs(dev, first, count, words);
}
int vl_read_memory(int dev, int space, uint32_t address, int count, uint32_t *words) {
    return door().read_memory(dev, space, address, count, words);
}
int vl_write_memory(int dev, int space, uint32_t address, int count, const uint32_t *words) {
    return door().write_memory(dev, space, address, count, words);
}
int vl_fill_memory(int dev, int space, uint32_t address, int count, uint32_t value) {
    return door().fill_memory(dev, space, address, count, value);
}
int vl_reset_jtag(int dev, int byte) { return door().reset_jtag(dev, byte); }
int vl_read_stack_levels(int dev, int levels, uint32_t *ssh, uint32_t *ssl) {
    if (!door().read_stack_levels) return 1;
    return door().read_stack_levels(dev, levels, ssh, ssl);
}

int vl_is_booted(int dev) {
    if (dev < 0 || dev >= LINK_DEVICE_ROWS) return 0;
    return vl_adapter_rows[vl_device_rows[dev].converter & 7].booted;
}

// Posted transfers: only the packet link's TCP transport carries them.

int link_post_begin() { return door().post_begin(); }
void link_post_end() { vlp_post_end(); }
void link_post_drop() { vlp_post_drop(); }

link_read_hold::link_read_hold() : open_(door().hold_begin()) {}

int link_read_hold::end() {
    if (!open_) return 1;
    open_ = 0;
    return door().hold_end();
}

int link_grouped(const std::function<int()> &group) {
    link_post_scope posted;
    if (link_post_begin()) {
        group();
        link_post_end();
    }
    return group();
}

link_defer_scope::link_defer_scope() : open_(door().defer_begin()) {}

void (*link_defer_settled)(int failed) = nullptr;

int link_defer_scope::end() {
    if (!open_) return 1;
    open_ = 0;
    const int failed = vlp_defer_end() != 0;
    if (!vlp_deferring() && link_defer_settled) link_defer_settled(failed);
    return !failed;
}

int link_defer_check() { return door().defer_check(); }

int link_defers_writes() { return door().defers_writes(); }

// The Vexlink's own memory and sequences.

int link_read_vl_memory(int dev, int space, int address, uint32_t *word) {
    return door().read_vl_memory(dev, space, address, word);
}

int link_write_vl_memory(int dev, int space, int address, uint32_t word) {
    return door().write_vl_memory(dev, space, address, word);
}

int link_write_vl_memory_block(int dev, int space, int address, int count, const uint32_t *words) {
    int all = 1;
    for (int i = 0; i < count; i++)
        if (!link_write_vl_memory(dev, space, address + i, words[i])) all = 0;
    return all;
}

int link_start_vl_sequence(int dev) { return door().start_vl_sequence(dev); }
int link_reset_vl(int dev) { return door().reset_vl(dev); }
int link_poll_vl_sequence(int dev) { return door().poll_vl_sequence(dev); }

// Settings and positions.

int link_set_timeout(int seconds) { return door().set_timeout(seconds); }
int link_set_port_base(int port) { return door().set_port_base(port); }
int link_get_timeout() { return door().get_timeout(); }
int link_get_port_base() { return door().get_port_base(); }

int link_set_device_position(int dev, int converter, int line, int position) {
    if (dev < 0 || dev >= LINK_DEVICE_ROWS) return 0;
    if (converter < 0 || converter >= LINK_CONVERTERS || line < 0 || line >= LINK_LINES || position < 0) return 0;
    // The position travels in one byte: 0x55 + p on the packet link, p + 1
    // on the direct link.
    if (position > door().max_position) return 0;
    vl_device_rows[dev] = vl_device_row{converter, line, position};
    return door().place_device(position);
}

int link_set_chain_count(int converter, int line, int count) {
    return door().set_chain_count(converter, line, count);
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

int link_get_chain_count(int converter, int line) { return door().get_chain_count(converter, line); }

int link_set_jtag_ir_length(int converter, int line, int position, int length) {
    if (converter < 0 || converter >= LINK_CONVERTERS || line < 0 || line >= LINK_LINES || position < 0 ||
        length < 0 || length > 0xFFFF)
        return 0;
    link_record_ir_length(converter, line, position, length);
    return door().ir_length(converter, line, position, length);
}

// ---- The doors -------------------------------------------------------------

const link_door link_direct_door = {"direct", &link_direct_run_ops, &link_direct_xfer_ops, &link_direct_door_regs,
                                    &link_direct_answers};
const link_door link_packet_door = {"packet", &link_packet_run_ops, &link_packet_xfer_ops, &link_packet_door_regs,
                                    &link_packet_answers};
const link_door *link_door_used = &link_direct_door;

void link_door_choose(const link_door *door) { link_door_used = door ? door : &link_direct_door; }
