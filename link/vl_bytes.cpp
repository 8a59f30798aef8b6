// Byte handshakes with a Vexlink converter and the device selection.
#include "base/reset.h"
#include "link/link_install.h"
#include "platform/port.h"
#include "link/link.h"
#include "link/link_rows.h"
#include "link/link_start.h"
#include "link/vl_direct.h"

namespace {
// Every control write of a handshake adds its flag to this base, so the converter number stays in
// bits 4 to 6 throughout; converter 3 gives 0x30.
int converter_bits = 0;  // converter << 4 of the selected converter

// The last selection, so that an unchanged one sends nothing.
struct selection {
    // Zero forces the next vl_select_device to send the position commands; it is cleared by
    // vl_forget_selection, by a fresh chain-count read and by a failed selection.
    int valid;
    // count is the chain count of the line when it was selected, so a changed count also forces a
    // new selection.
    int line, position, converter, count;
} last{};

// Clears both the converter bits and the remembered selection, so that after a link reset the next
// vl_select_device reads the chain counts and sends the position commands again.
void bytes_reset() {
    converter_bits = 0;
    last = selection{};
}

uint8_t status() { return port_in(port_base + 0); }
void control(int value) { port_out(port_base + 0, (uint8_t)value); }
void aux(int value) { port_out(port_base + 2, (uint8_t)value); }

// The converter's three ports, looked up once per transfer rather than at
// each of its accesses (a byte takes seven).
struct link_ports {
    // Only control/status (port_base + 0) and data (+1) are cached; the auxiliary port is still
    // written through aux().
    port_slot ctl, data;
    uint8_t status() const { return ctl.in(ctl.in_ctx); }
    void control(int value) const { ctl.out(ctl.out_ctx, (uint8_t)value); }
    uint8_t data_in() const { return data.in(data.in_ctx); }
    void data_out(int value) const { data.out(data.out_ctx, (uint8_t)value); }
};

inline link_ports ports() { return {port_slot_of(port_base + 0), port_slot_of(port_base + 1)}; }

// Polls for status & mask: first `fast` immediate polls, then `slow` polls
// 10 ms apart.
__attribute__((noinline)) int wait_bits(int level, int mask, long fast, long slow) {
    for (long i = 0; i < fast; i++) {
        int s = status() & mask;
        // Level 1 succeeds once any masked bit is set, level 0 once every masked bit is clear.
        if (level ? s != 0 : s == 0) return 0;
    }
    for (long i = 0; i < slow; i++) {
        port_pause_ms(10);
        int s = status() & mask;
        if (level ? s != 0 : s == 0) return 0;
    }
    return -1;
}

// A card that answers at once has the bit already: the first poll is taken
// here, the rest of the wait out of line.
inline int wait_status(const link_ports &p, int level, int mask) {
    int s = p.status() & mask;
    if (level ? s != 0 : s == 0) return 0;
    // One poll has already been made, hence 65535 - 1 fast polls; vl_timeout 5 then gives 1000
    // slow polls of 10 ms, at least 10 s.
    return wait_bits(level, mask, 65535 - 1, (long)vl_timeout * 200);
}

// Write handshake: the data byte goes out before the WRITTEN strobe, the strobe is held until the
// converter sets TAKEN, then dropped until TAKEN clears; the data port is left at 0 afterwards.
int send_byte(const link_ports &p, int c, uint8_t byte) {
    p.data_out(byte);
    p.control(c);
    p.control(c + VL_CT_WRITTEN);
    if (wait_status(p, 1, VL_ST_TAKEN)) return -1;
    p.control(c);
    if (wait_status(p, 0, VL_ST_TAKEN)) return -1;
    p.data_out(0);
    return 0;
}

// Words of `bytes` bytes each, most significant byte first.
int send_words(int count, const uint32_t *words, int bytes) {
    // A whole block of words counts as one transfer; receive does not count at all.
    ++link_transfer_serial;
    const link_ports p = ports();
    int c = converter_bits;
    for (int i = 0; i < count; i++) {
        uint32_t w = words[i];
        // With bytes 3 and w 0x00123456 the shifts are 16, 8 and 0, sending 0x12, 0x34, 0x56; the
        // top byte is never sent.
        for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
            if (send_byte(p, c, (uint8_t)(w >> shift))) return -1;
    }
    return 0;
}

int receive(int count, uint32_t *words, int bytes_per_word) {
    const link_ports p = ports();
    int c = converter_bits;
    for (int i = 0; i < count; i++) {
        uint32_t w = 0;
        for (int b = 0; b < bytes_per_word; b++) {
            if (wait_status(p, 1, VL_ST_READY)) return -1;
            p.control(c + VL_CT_READ);
            // The first byte received ends up most significant; for three-byte words the top byte
            // stays 0.
            w = (w << 8) | p.data_in();
            if (wait_status(p, 0, VL_ST_READY)) return -1;
            p.control(c);
        }
        words[i] = w;
    }
    return 0;
}
}  // namespace

int vl_wait_status(int level, int mask) { return wait_status(ports(), level, mask); }

void vl_select_converter(int converter) {
    // Only the low three bits are kept, so converter 9 selects 1 (0x10).
    converter_bits = (converter & 7) << 4;
    control(converter_bits);
}

void vl_release() { control(0); }

void vl_forget_selection() { last.valid = 0; }

// dev is ignored: the byte goes to the converter selected last.
int vl_send_byte(int, uint8_t byte) {
    ++link_transfer_serial;
    return send_byte(ports(), converter_bits, byte);
}

int vl_send_words(int, int count, const uint32_t *words) { return send_words(count, words, 4); }
int vl_send_words24(int, int count, const uint32_t *words) { return send_words(count, words, 3); }

int vl_receive_words(int, int count, uint32_t *words) { return receive(count, words, 4); }
int vl_receive_words24(int, int count, uint32_t *words) { return receive(count, words, 3); }

int vl_wait_ack(int, int seconds) {
    const link_ports p = ports();
    int c = converter_bits;
    // READ stays raised after the acknowledge, so the control port is not back at the plain
    // converter bits when this returns.
    p.control(c + VL_CT_READ);
    // Up to 65535 immediate polls, then seconds * 100 polls 10 ms apart.
    if (wait_bits(1, VL_ST_ACK, 65535, (long)seconds * 100)) return -1;
    (void)p.data_in();
    aux(VL_AUX_ACK);
    int r = wait_status(p, 0, VL_ST_ACK);
    // The auxiliary acknowledge is dropped whether or not ACK cleared in time.
    aux(0);
    return r;
}

// Sends one command byte sequence and waits for its acknowledge.
static int command_bytes(int dev, const uint8_t *bytes, int count) {
    for (int i = 0; i < count; i++)
        if (vl_send_byte(dev, bytes[i])) return -1;
    return 0;
}

int vl_read_chain_counts(int converter) {
    vl_adapter_row &a = vl_adapter_rows[converter];
    for (int line = 0; line < LINK_LINES; line++) {
        uint8_t q[2] = {VLD_LINE_COUNT, (uint8_t)line};
        uint32_t n = 0;
        // A failure leaves counts_read at 0, so the next selection tries again.
        if (command_bytes(0, q, 2) || vl_receive_words(0, 1, &n) || vl_wait_ack(converter, vl_timeout)) return -1;
        a.count[line] = (int)n;
    }
    a.counts_read = 1;
    return 0;
}

int vl_select_position(int dev) {
    const vl_device_row &row = vl_device_rows[dev];
    const vl_adapter_row &a = vl_adapter_rows[row.converter];
    if (a.kind == 1) {
        // This converter kind takes the position one-based.
        uint8_t q[3] = {VLD_SELECT_POSITION, (uint8_t)(row.position + 1), (uint8_t)row.line};
        if (command_bytes(dev, q, 3)) return -1;
        return vl_wait_ack(row.converter, vl_timeout);
    }
    // Older converters select with a one-byte mask: eight positions only.
    if (row.position < 0 || row.position > 7) return -1;
    uint8_t rd[2] = {VLD_READ_CONV_REGISTER, VLD_CONV_REG_LINES};
    uint32_t word = 0;
    if (command_bytes(dev, rd, 2) || vl_receive_words(dev, 1, &word) || vl_wait_ack(row.converter, vl_timeout))
        return -1;
    uint8_t value = (uint8_t)(((word >> 8) & 0xcf) | (row.line ? 0x28 : 0x18));
    const uint8_t writes[3][3] = {{VLD_WRITE_CONV_REGISTER, VLD_CONV_REG_LINES, value},
                                  {VLD_WRITE_CONV_REGISTER, VLD_CONV_REG_CHAIN, 1},
                                  {VLD_WRITE_CONV_REGISTER, VLD_CONV_REG_POSITION, (uint8_t)(1u << row.position)}};
    for (const auto &w : writes)
        if (command_bytes(dev, w, 3) || vl_wait_ack(row.converter, vl_timeout)) return -1;
    return 0;
}

int vl_select_device(int dev) {
    if (dev < 0 || dev >= LINK_DEVICE_ROWS) return -1;
    const vl_device_row &row = vl_device_rows[dev];
    if (row.converter < 0 || row.converter >= LINK_CONVERTERS) return -1;
    vl_adapter_row &a = vl_adapter_rows[row.converter];
    vl_select_converter(row.converter);
    if (!a.counts_read) {
        if (vl_read_chain_counts(row.converter)) return -1;
        last.valid = 0;
    }
    // Only the lowest bit of line picks the count.
    int count = a.count[row.line & 1];
    if (!last.valid || last.line != row.line || last.position != row.position ||
        last.converter != row.converter || last.count != count) {
        if (vl_select_position(dev)) {
            last.valid = 0;
            return -1;
        }
        last = selection{1, row.line, row.position, row.converter, count};
    }
    // Selecting again puts the control port back to the plain converter bits, which vl_wait_ack
    // left with READ raised.
    vl_select_converter(row.converter);
    return 0;
}

// For link_install (link/link_install.h).
void vl_bytes_reset() { bytes_reset(); }
