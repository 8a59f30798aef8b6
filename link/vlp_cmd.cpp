// Packet link commands: one sender per adapter command, the chain table,
// the clock choice and the stop poll.
#include <cstring>
#include "link/link_install.h"

#include "base/reset.h"
#include "link/vlp_proto.h"

// Indexed by chain position. vlp_chain_reset marks every entry empty, vlp_send_chain sends the run
// of entries before the first empty one, and the go, step, reset and poll senders keep each
// entry's running flag.
vlp_chain_entry vlp_chain_table[256];
// Indexed by VLP_ADDRESS + position, so it shares the address byte's range. Each byte is sent back
// in that position's server-clock request and refreshed from the reply. cmd_reset and
// vlp_send_chain set every byte back to 0x80.
uint8_t vlp_server_clock_table[256];

namespace {
// Every sender builds its packet here and vlp_transact fills reply and reply_length, so each call
// overwrites the previous one's request and reply.
uint8_t request[VLP_BUFFER];
uint8_t reply[VLP_BUFFER];
int reply_length = 0;
// The chain length last given to the adapter by vlp_send_chain; vlp_server_clock uses it to know
// how many per-device bytes end the reply.
int chain_count_sent = 0;
// Last divisor chosen by vlp_set_clock; 8 after a reset.
int clock_divisor = 8;

// Puts this module's state back to its start: an empty chain table, no chain sent, divisor 8 and
// the server clock bytes at 0x80.
void cmd_reset() {
    vlp_chain_reset();
    chain_count_sent = 0;
    clock_divisor = 8;
    std::memset(vlp_server_clock_table, 0x80, sizeof vlp_server_clock_table);
}

// Keeps VLP_ADDRESS + p inside one address byte; any p outside 0..VLP_MAX_POSITION answers VLP_BAD
// before a packet is built.
int bad_position(int p) { return p < 0 || p > VLP_MAX_POSITION; }

// Big-endian, low 16 bits only: 0x1234 is written as 12 34, and any higher bits are dropped.
void put16(uint8_t *at, uint32_t v) {
    at[0] = (uint8_t)(v >> 8);
    at[1] = (uint8_t)v;
}
void put32(uint8_t *at, uint32_t v) {
    at[0] = (uint8_t)(v >> 24);
    at[1] = (uint8_t)(v >> 16);
    at[2] = (uint8_t)(v >> 8);
    at[3] = (uint8_t)v;
}
// Reads a big-endian word, the reverse of put32.
uint32_t get32(const uint8_t *at) {
    return ((uint32_t)at[0] << 24) | ((uint32_t)at[1] << 16) | ((uint32_t)at[2] << 8) | at[3];
}

// Sends request[0..length-1] (checksum slot included); the reply is read
// no further than `need` bytes (each reader checks short_reply(need)); a
// request whose reply says only its result needs 4.
int send(int length, int need = VLP_BUFFER) { return vlp_transact(request, reply, length, &reply_length, need); }

// Whether the transaction just made was only noted (posted): its blank reply
// says nothing about the device, so no state follows from it.
bool noted() { return vlp_is_posting() != 0; }

// A reply that does not reach offset `need` is a bad frame, not data.
int short_reply(int need) { return reply_length < need; }

// Builds address, command, optional operand and the checksum slot that vlp_transact fills. The
// length is 3 without an operand and 4 with one, e.g. go is [VLP_ADDRESS + p, VLP_CMD_GO, operand,
// checksum].
int simple(int p, uint8_t command, int extra, uint8_t extra_byte) {
    if (bad_position(p)) return VLP_BAD;
    request[0] = (uint8_t)(VLP_ADDRESS + p);
    request[1] = command;
    int length = 3;
    if (extra) {
        request[2] = extra_byte;
        length = 4;
    }
    // Status, version and count read no further than byte 5.
    return send(length, 6);
}

// Clock tables by interface kind: the divisor is 1 + the first index
// whose value the requested kHz reaches.
const uint32_t clock_parallel[8] = {340, 170, 110, 80, 70, 55, 48, 8};
const uint32_t clock_serial[8] = {5000, 4000, 2500, 1000, 500, 250, 15, 4};
const uint32_t clock_ethernet[8] = {0xFFFFFFFF, 0xFFFFFFFF, 6800, 4000, 2300, 1200, 610, 5};
const uint32_t clock_isa[8] = {8333, 4167, 2083, 1042, 521, 261, 131, 66};
const uint32_t clock_pci[8] = {20000, 8000, 5000, 3000, 2000, 1000, 600, 6};

// Kinds 1, 2, 3 and 7 share the serial table. The server kind is handled before vlp_set_clock gets
// here, and any kind not listed gives null, which vlp_set_clock answers with VLP_BAD.
const uint32_t *clock_table(int kind) {
    switch (kind) {
    case 0: return clock_parallel;
    case 1: case 2: case 3: case 7: return clock_serial;
    case 4: return clock_ethernet;
    case 5: return clock_isa;
    case 6: return clock_pci;
    default: return nullptr;
    }
}
}  // namespace

// Each entry becomes empty, not running, with ir_length 4, mask 15 and word 1; chain_count_sent is
// left as it is.
void vlp_chain_reset() {
    for (vlp_chain_entry &e : vlp_chain_table) e = vlp_chain_entry{VLP_CHAIN_EMPTY, 0, 4, 15, 1, 0, 0};
}

int vlp_chain_count_sent() { return chain_count_sent; }
int vlp_clock_divisor() { return clock_divisor; }

// The status byte is reply[2]; the result is reply[3], returned by vlp_transact.
int vlp_device_status(int p, uint8_t *status) {
    int r = simple(p, VLP_CMD_STATUS, 0, 0);
    if (r == 0 && status) *status = reply[2];
    return r;
}

// The minor number is at reply[4] and the major at reply[5]; both are read only after the reply is
// known to reach offset 6.
int vlp_version(int p, int *major, int *minor) {
    int r = simple(p, VLP_CMD_VERSION, 0, 0);
    if (r) return r;
    if (short_reply(6)) return VLP_BAD;
    if (major) *major = reply[5];
    if (minor) *minor = reply[4];
    return 0;
}

// The count goes to position 0's address, whatever the chain holds.
int vlp_count_devices(int *count) {
    int r = simple(0, VLP_CMD_COUNT, 0, 0);
    if (r) return r;
    if (short_reply(6)) return VLP_BAD;
    // More devices than the engine can number means a confused adapter.
    if (reply[5] > VLP_MAX_CHAIN) return VLP_BAD;
    if (count) *count = reply[5];
    return 0;
}

int vlp_send_select(int selector) { return simple(0, VLP_CMD_SELECT, 1, (uint8_t)selector); }

// Packet: address, command, divisor as a big-endian 16-bit value, checksum (5 bytes); only the
// result is read.
int vlp_send_clock_divisor(int divisor) {
    if (divisor <= 0 || divisor > 8) return VLP_BAD;
    request[0] = VLP_ADDRESS;
    request[1] = VLP_CMD_CLOCK;
    put16(request + 2, (uint32_t)divisor);
    return send(5, 4);
}

// Packet (9 bytes): address, command, field, this position's current server clock byte, kHz as a
// big-endian 32-bit value, checksum.
int vlp_server_clock(int p, uint32_t khz) {
    if (bad_position(p)) return VLP_BAD;
    request[0] = (uint8_t)(VLP_ADDRESS + p);
    request[1] = VLP_CMD_SERVER_CLOCK;
    request[2] = VLP_SERVER_CLOCK_FIELD;
    request[3] = vlp_server_clock_table[VLP_ADDRESS + p];
    put32(request + 4, khz);
    int r = send(9);
    // A noted request's blank reply would overwrite the table with zeros, so nothing is copied
    // from it.
    if (r || noted()) return r;
    int n = chain_count_sent;
    // The per-device bytes end just before the reply's last byte.
    if (short_reply(4 + n + 1)) return VLP_BAD;
    // The n bytes are taken just before the last reply byte. With n 3 and 20 valid bytes, end is
    // 19 and bytes 16..18 go to positions 0..2. A full-buffer reply from the library takes bytes
    // 4..4+n-1.
    int end = reply_length >= VLP_BUFFER ? 4 + n : reply_length - 1;
    for (int i = 0; i < n; i++) vlp_server_clock_table[VLP_ADDRESS + i] = reply[end - n + i];
    return 0;
}

// Packet: address, command, field, count (16 bits), the count kinds, checksum, so count + 7 bytes;
// 256 kinds make 263.
int vlp_send_chain_kinds(int count, const uint8_t *kinds) {
    if (count < 0 || count > 256) return VLP_BAD;
    request[0] = VLP_ADDRESS;
    request[1] = VLP_CMD_CHAIN;
    put16(request + 2, VLP_CHAIN_FIELD);
    put16(request + 4, (uint32_t)count);
    std::memcpy(request + 6, kinds, (size_t)count);
    return send(count + 7, 4);
}

// Fixed 15-byte packet; index and chain_count are cut to one byte each, ir_length and word to 16
// bits.
int vlp_send_chain_entry(int index, int chain_count, int ir_length, uint32_t mask, int word) {
    request[0] = VLP_ADDRESS;
    request[1] = VLP_CMD_CHAIN_ENTRY;
    put16(request + 2, VLP_CHAIN_ENTRY_FIELD);
    request[4] = (uint8_t)index;
    request[5] = (uint8_t)chain_count;
    put16(request + 6, (uint32_t)ir_length);
    put32(request + 8, mask);
    put16(request + 12, (uint32_t)word);
    return send(15, 4);
}

// The kinds packet goes first, then one entry packet for each position of kind VLP_CHAIN_OTHER, in
// chain order. The first failing packet's result is returned.
int vlp_send_chain() {
    int n = 0;
    while (n < 256 && vlp_chain_table[n].kind != VLP_CHAIN_EMPTY) n++;
    if (n == 0) return VLP_NO_VEXLINK;
    uint8_t kinds[256];
    for (int i = 0; i < n; i++) kinds[i] = vlp_chain_table[i].kind;
    int r = vlp_send_chain_kinds(n, kinds);
    // While noting, the blank reply says nothing of the adapter, so the sent count and the clock
    // bytes are left as they were.
    if (noted()) return r;
    chain_count_sent = n;
    std::memset(vlp_server_clock_table, 0x80, sizeof vlp_server_clock_table);
    if (r) return r;
    for (int i = 0; i < n; i++) {
        const vlp_chain_entry &e = vlp_chain_table[i];
        if (e.kind != VLP_CHAIN_OTHER) continue;
        r = vlp_send_chain_entry(i, n, e.ir_length, e.ir_mask, e.word);
        if (r) return r;
    }
    return 0;
}

// A zero kHz or an unmatched one gives divisor 8. The server kind passes the kHz on unchanged to
// vlp_server_clock instead of choosing a divisor.
int vlp_set_clock(int p, uint32_t khz) {
    if (khz == 0 && !noted()) clock_divisor = 8;
    if (vlp_interface_kind == VLP_KIND_SERVER) return vlp_server_clock(p, khz);
    if (vlp_interface_kind > 254) return VLP_NO_VEXLINK;
    const uint32_t *table = clock_table(vlp_interface_kind);
    if (!table) return VLP_BAD;
    int divisor = 8;
    // Takes the first entry the kHz reaches: for 100 kHz on parallel, 340, 170 and 110 are too
    // high and 80 is reached at index 3, so the divisor is 4.
    for (int i = 0; i < 8; i++) {
        if (khz >= table[i]) {
            divisor = i + 1;
            break;
        }
    }
    if (!noted()) clock_divisor = divisor;
    return vlp_send_clock_divisor(divisor);
}

// Works in chunks of at most VLP_READ_CHUNK registers: 100 registers from 0 ask for 0..63, then
// 64..99. Each reply holds n big-endian words from offset 5.
int vlp_read_words(int p, int first, int count, uint32_t *words) {
    if (bad_position(p) || first < 0 || count < 0) return VLP_BAD;
    int done = 0;
    while (done < count) {
        int n = count - done < VLP_READ_CHUNK ? count - done : VLP_READ_CHUNK;
        int at = first + done;
        // Both register numbers travel as 16-bit fields, so the last one of a chunk may not pass
        // 0xFFFF.
        if (at + n - 1 > 0xFFFF) return VLP_BAD;
        request[0] = (uint8_t)(VLP_ADDRESS + p);
        request[1] = VLP_CMD_READ_WORDS;
        put16(request + 2, (uint32_t)at);
        put16(request + 4, (uint32_t)(at + n - 1));
        int r = send(7, 5 + 4 * n);
        if (r) return r;
        if (short_reply(5 + 4 * n)) return VLP_BAD;
        for (int i = 0; i < n; i++) words[done + i] = get32(reply + 5 + 4 * i);
        done += n;
    }
    return 0;
}

// Chunks of at most VLP_WRITE_CHUNK registers keep the byte count 4n within one byte (63 gives
// 252). Packet: address, command, first register, byte count, data, checksum, so 4n + 6 bytes.
int vlp_write_words(int p, int first, int count, const uint32_t *words) {
    if (bad_position(p) || first < 0 || count < 0) return VLP_BAD;
    int done = 0;
    while (done < count) {
        int n = count - done < VLP_WRITE_CHUNK ? count - done : VLP_WRITE_CHUNK;
        int at = first + done;
        if (at > 0xFFFF) return VLP_BAD;
        request[0] = (uint8_t)(VLP_ADDRESS + p);
        request[1] = VLP_CMD_WRITE_WORDS;
        put16(request + 2, (uint32_t)at);
        request[4] = (uint8_t)(4 * n);
        for (int i = 0; i < n; i++) put32(request + 5 + 4 * i, words[done + i]);
        int r = send(4 * n + 6, 4);
        if (r) return r;
        done += n;
    }
    return 0;
}

// Block transfers in packets of at most VLP_BLOCK_CHUNK bytes, each word
// three bytes, most significant first.  The byte forms copy the bytes; the
// word forms pack and unpack straight between the caller's words and the
// packet buffers.
namespace {
// 3-byte words to 32-bit ones, four at a time from three big-endian loads
// (a block of 2560 words is converted in every packet).
void unpack_words(const uint8_t *b, int count, uint32_t *w) {
    // Four words fill exactly 12 bytes, so the three 4-byte loads never read past them. Bytes AA
    // BB CC DD EE FF … give w[0] = AABBCC and w[1] = DDEEFF. The tail loop takes the last count %
    // 4 words one at a time.
    int i = 0;
    for (; i + 4 <= count; i += 4, b += 12) {
        uint32_t x, y, z;
        std::memcpy(&x, b, 4);
        std::memcpy(&y, b + 4, 4);
        std::memcpy(&z, b + 8, 4);
        x = __builtin_bswap32(x);
        y = __builtin_bswap32(y);
        z = __builtin_bswap32(z);
        w[i] = x >> 8;
        w[i + 1] = (x & 0xff) << 16 | y >> 16;
        w[i + 2] = (y & 0xffff) << 8 | z >> 24;
        w[i + 3] = z & 0xffffff;
    }
    for (; i < count; i++, b += 3) w[i] = (uint32_t)b[0] << 16 | (uint32_t)b[1] << 8 | b[2];
}

// Each public block function sets exactly one pointer. The chunk loops use the byte pointer when
// it is set and the word pointer otherwise.
struct block_data {
    const uint8_t *from_bytes = nullptr;
    const uint32_t *from_words = nullptr;
    uint8_t *to_bytes = nullptr;
    uint32_t *to_words = nullptr;
};

// Packet: address, command, 32-bit address, word size, 0, space, 16-bit byte count, data,
// checksum, so n + 12 bytes. The word forms rely on each full chunk being a whole number of 3-byte
// words.
int write_chunks(int p, int space, uint32_t address, int byte_count, const block_data &d) {
    if (bad_position(p) || byte_count < 0) return VLP_BAD;
    int done = 0;
    while (done < byte_count) {
        int n = byte_count - done < VLP_BLOCK_CHUNK ? byte_count - done : VLP_BLOCK_CHUNK;
        request[0] = (uint8_t)(VLP_ADDRESS + p);
        request[1] = VLP_CMD_WRITE_BLOCK;
        put32(request + 2, address);
        request[6] = VLP_WORD_SIZE;
        request[7] = 0;
        request[8] = (uint8_t)space;
        put16(request + 9, (uint32_t)n);
        if (d.from_bytes) {
            std::memcpy(request + 11, d.from_bytes + done, (size_t)n);
        } else {
            const uint32_t *w = d.from_words + done / 3;
            for (int i = 0; i < n / 3; i++) {
                request[11 + 3 * i] = (uint8_t)(w[i] >> 16);
                request[12 + 3 * i] = (uint8_t)(w[i] >> 8);
                request[13 + 3 * i] = (uint8_t)w[i];
            }
        }
        int r = send(n + 12, 4);
        if (r) return r;
        done += n;
        // The device address counts 3-byte words, so a full 7680-byte chunk moves it on by 2560.
        address += (uint32_t)(n / 3);
    }
    return 0;
}

// The request is 11 bytes; the reply carries its n data bytes from offset 10, so 10 + n bytes must
// be valid.
int read_chunks(int p, int space, uint32_t address, int byte_count, const block_data &d) {
    if (bad_position(p) || byte_count < 0) return VLP_BAD;
    int done = 0;
    while (done < byte_count) {
        int n = byte_count - done < VLP_BLOCK_CHUNK ? byte_count - done : VLP_BLOCK_CHUNK;
        request[0] = (uint8_t)(VLP_ADDRESS + p);
        request[1] = VLP_CMD_READ_BLOCK;
        put32(request + 2, address);
        request[6] = VLP_WORD_SIZE;
        request[7] = (uint8_t)space;
        put16(request + 8, (uint32_t)n);
        int r = send(11, 10 + n);
        if (r) return r;
        if (short_reply(10 + n)) return VLP_BAD;
        if (d.to_bytes) {
            std::memcpy(d.to_bytes + done, reply + 10, (size_t)n);
        } else {
            unpack_words(reply + 10, n / 3, d.to_words + done / 3);
        }
        done += n;
        address += (uint32_t)(n / 3);
    }
    return 0;
}
}  // namespace

int vlp_write_block(int p, int space, uint32_t address, int byte_count, const uint8_t *bytes) {
    block_data d;
    d.from_bytes = bytes;
    return write_chunks(p, space, address, byte_count, d);
}

int vlp_read_block(int p, int space, uint32_t address, int byte_count, uint8_t *bytes) {
    block_data d;
    d.to_bytes = bytes;
    return read_chunks(p, space, address, byte_count, d);
}

int vlp_write_memory_words(int p, int space, uint32_t address, int count, const uint32_t *words) {
    // The limit keeps count * 3 within int; read_chunks and write_chunks then split the bytes into
    // chunks.
    if (count < 0 || count > 0x7fffffff / 3) return VLP_BAD;
    block_data d;
    d.from_words = words;
    return write_chunks(p, space, address, count * 3, d);
}

int vlp_read_memory_words(int p, int space, uint32_t address, int count, uint32_t *words) {
    if (count < 0 || count > 0x7fffffff / 3) return VLP_BAD;
    block_data d;
    d.to_words = words;
    return read_chunks(p, space, address, count * 3, d);
}

// The whole fill is one 18-byte packet with no chunking: address, command, address, value and
// count as big-endian 32-bit values, word size, 0, space, checksum.
int vlp_fill(int p, int space, uint32_t address, uint32_t value, uint32_t count) {
    if (bad_position(p)) return VLP_BAD;
    request[0] = (uint8_t)(VLP_ADDRESS + p);
    request[1] = VLP_CMD_FILL;
    put32(request + 2, address);
    put32(request + 6, value);
    put32(request + 10, count);
    request[14] = VLP_WORD_SIZE;
    request[15] = 0;
    request[16] = (uint8_t)space;
    return send(18, 4);
}

// The running flag is set only after a real, successful go; a noted go changes nothing.
int vlp_go(int p) {
    int r = simple(p, VLP_CMD_GO, 1, VLP_GO_OPERAND);
    if (r == 0 && !noted()) vlp_chain_table[p].running = 1;
    return r;
}

// Stop leaves the running flag alone; vlp_poll_stopped clears it once the device reports debug
// status.
int vlp_stop(int p) { return simple(p, VLP_CMD_STOP, 1, VLP_STOP_OPERAND); }

// A reset reaches every DSP on the chain, so every one of them changes state.
static void mark_chain_running(uint8_t running) {
    // Only entries of kind VLP_CHAIN_DSP change; empty and other entries keep their flag.
    for (vlp_chain_entry &e : vlp_chain_table)
        if (e.kind == VLP_CHAIN_DSP) e.running = running;
}

// Every DSP on the chain is marked, then p itself, so p is marked even when its kind is not DSP.
int vlp_reset_run(int p) {
    int r = simple(p, VLP_CMD_RESET_RUN, 0, 0);
    if (r == 0 && !noted()) {
        mark_chain_running(1);
        vlp_chain_table[p].running = 1;
    }
    return r;
}

int vlp_reset_debug(int p) {
    int r = simple(p, VLP_CMD_RESET_DEBUG, 1, VLP_RESET_DEBUG_OPERAND);
    if (r == 0 && !noted()) {
        mark_chain_running(0);
        vlp_chain_table[p].running = 0;
    }
    return r;
}

// Splits count into packets of at most VLP_STEP_CHUNK: 70000 steps go as 65535 then 4465. A count
// of 0 sends nothing and returns 0.
int vlp_step(int p, uint32_t count) {
    if (bad_position(p)) return VLP_BAD;
    while (count > 0) {
        uint32_t n = count < (uint32_t)VLP_STEP_CHUNK ? count : (uint32_t)VLP_STEP_CHUNK;
        request[0] = (uint8_t)(VLP_ADDRESS + p);
        request[1] = VLP_CMD_STEP;
        put16(request + 2, n);
        int r = send(5, 4);
        if (r) return r;
        if (!noted()) vlp_chain_table[p].running = 1;
        count -= n;
    }
    return 0;
}

// stopped is cleared first, so every early or failed return reads as not stopped.
int vlp_poll_stopped(int p, int *stopped, int assume_running) {
    *stopped = 0;
    if (bad_position(p)) return VLP_BAD;
    // No traffic for a position this side believes is already halted.
    if (!vlp_chain_table[p].running && !assume_running) return 0;
    uint8_t status = 0;
    int r = vlp_device_status(p, &status);
    if (r || noted()) return r;
    // Debug status means the device halted: its flag is cleared, so later polls of it skip the
    // link until something sets it running again.
    if (status == VLP_STATUS_DEBUG) {
        *stopped = 1;
        vlp_chain_table[p].running = 0;
    }
    return 0;
}

// For link_install (link/link_install.h).
void vlp_cmd_reset() { cmd_reset(); }
