// A converter behind the port layer for the direct link's tests: it follows
// the byte, reply and acknowledge handshakes, keeps a small device model
// (core registers with a popping system stack, debug-port registers, P/X/Y
// memory, converter memory and registers) and records each command's bytes.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "platform/port.h"

struct link_fake_converter {
    // Status bits.
    enum { ACK = 0x1, READY = 0x2, TAKEN = 0x4, QUIET = 0x8 };

    // kind also selects the register address scale (2 or 6), the 6- or 4-byte header of opcodes 34
    // and 35, and which status bit a hard reset raises.
    int kind = 1;              // 1 asks for the monitor at reset
    bool booted = false;       // the monitor is running
    bool withhold_ack = false; // never acknowledge (a dead monitor)
    int fail_opcode = -1;      // withhold the acknowledge of this opcode only
    // Each let-through of the failing opcode decrements this; once it reaches 0, the next one is
    // refused.
    int fail_skip = 0;         // ... after letting this many of them through
    int mode = 3;              // 3 debug, 0 running
    int line_count[2] = {1, 0};
    int selected_line = 0, selected_position = 0;
    int service_line = 0, service_position = 0;  // answer of command 53 (position + 1)
    // Indexed by register number; opcodes 24 and 25 get the number by dividing the address by
    // scale().
    uint32_t core[64] = {};
    // Sixteen levels indexed by sp & 15; only ssh pushes and pops.
    uint32_t stack_high[16] = {}, stack_low[16] = {};
    uint32_t qrix[33] = {};
    // One sparse map per space 0 to 2; unwritten addresses read as 0.
    std::map<uint32_t, uint32_t> memory[3];
    uint32_t converter_memory[3][65536] = {};
    uint32_t converter_register[16] = {};
    int speed = 0, core_kind = -1;
    std::vector<std::vector<uint8_t>> commands;  // every complete command
    std::vector<uint8_t> serial_bytes;           // the bit-banged loader stream
    std::vector<uint8_t> monitor_bytes;          // the monitor download

    // Offset 0 reads status, offset 1 reads or latches data, offset 2 is aux, and any other offset
    // writes control.
    uint8_t status = 0, data = 0, control = 0, aux = 0;
    // Reply bytes queued by execute, handed out one per read strobe; pending gathers the bytes of
    // a command not yet complete.
    std::deque<uint8_t> reply;
    bool ack_due = false;
    std::vector<uint8_t> pending;
    int boot_phase = 0;  // 0 idle, 1 serial loader, 2 monitor bytes
    // Serial loader decoding: pulses within the current bit, bits within the frame, the frame
    // being built and the sampled bit.
    int serial_pulses = 0, serial_bits = 0, serial_value = 0, bit_value = 0;
    size_t monitor_expected = 0;

    enum { SP = 38, SR = 39, SSH = 40, SSL = 41, EP = 48, SC = 50 };

    // The context pointer is this object, so the fake must outlive its attachment; the fixture
    // detaches it in TearDown.
    void attach(int base) {
        port_card card{[](void *c, int off) { return ((link_fake_converter *)c)->in(off); },
                       [](void *c, int off, uint8_t v) { ((link_fake_converter *)c)->out(off, v); }, this};
        port_attach_card(base, &card);
    }

    // A register's address is its number times this scale: sr (39) is 78 on kind 1 and 234 on kind
    // 0.
    int scale() const { return kind == 1 ? 2 : 6; }

    // Opcode and command length (kind 1 layout), or 0 when unknown.
    size_t length_of(const std::vector<uint8_t> &q) const {
        if (q.empty()) return 1;
        auto header_count = [&]() -> size_t {
            if (q.size() < 9) return 0;
            return ((size_t)q[5] << 24) | ((size_t)q[6] << 16) | ((size_t)q[7] << 8) | q[8];
        };
        switch (q[0]) {
        case 16: case 44: return 9;
        case 18: case 20: case 22: case 24: return 9;
        case 19: case 21: case 23: return 13;
        case 25: case 26: case 27: case 28: return q.size() < 9 ? 9 : 9 + 4 * header_count();
        case 29: return 3;
        case 30: return q.size() < 3 ? 3 : 3 + 4 * (size_t)q[2];
        case 32: case 45: case 46: case 50: case 53: case 61: return 1;
        case 34: return kind == 1 ? 6 : 4;
        case 35: {
            size_t head = kind == 1 ? 6 : 4;
            if (q.size() < head) return head;
            size_t n = kind == 1 ? ((size_t)q[3] << 8 | q[4]) : q[2];
            return head + 3 * n;
        }
        case 36: case 39: case 41: case 42: case 47: return 2;
        case 37: case 38: case 48: case 60: return 3;
        case 43: return 3;
        case 52: return 5;
        default: return 1;
        }
    }

    void queue_word(uint32_t w, int bytes = 4) {
        // Most significant byte first; converter memory replies use three bytes.
        for (int s = (bytes - 1) * 8; s >= 0; s -= 8) reply.push_back((uint8_t)(w >> s));
    }

    uint32_t read_core(int r) {
        // Reading ssh pops: it returns the entry at sp, then lowers sp and sc with 24-bit wrap, so
        // sp 0 becomes 0xffffff. With sp 2 it returns stack_high[2] and leaves sp at 1.
        if (r == SSH) {
            int sp = (int)core[SP] & 15;
            uint32_t v = stack_high[sp];
            core[SP] = (core[SP] - 1) & 0xffffff;
            core[SC] = (core[SC] - 1) & 0xffffff;
            return v;
        }
        if (r == SSL) return stack_low[core[SP] & 15];
        return core[r];
    }
    void write_core(int r, uint32_t v) {
        // Writing ssh pushes: sp and sc rise first, then the entry lands at the new top; ssl is
        // written at the current top.
        if (r == SSH) {
            core[SP]++;
            core[SC]++;
            stack_high[core[SP] & 15] = v;
            return;
        }
        if (r == SSL) {
            stack_low[core[SP] & 15] = v;
            return;
        }
        core[r] = v & 0xffffff;
    }
    static uint32_t word_at(const std::vector<uint8_t> &q, size_t at) {
        return ((uint32_t)q[at] << 24) | ((uint32_t)q[at + 1] << 16) | ((uint32_t)q[at + 2] << 8) | q[at + 3];
    }

    void execute(const std::vector<uint8_t> &q) {
        commands.push_back(q);
        // The command is recorded before this check, so refused commands still appear in commands.
        if (q[0] == fail_opcode) {
            // Refused: not carried out, no reply, no acknowledge.
            if (fail_skip == 0) return;
            fail_skip--;
        }
        uint32_t address = q.size() >= 9 ? word_at(q, 1) : 0;
        uint32_t count = q.size() >= 9 ? word_at(q, 5) : 0;
        bool ack = true;
        switch (q[0]) {
        case 16: case 44: mode = 0; break;
        case 18: case 20: case 22:
            // Opcodes 18, 20 and 22 read spaces 0, 1 and 2.
            for (uint32_t i = 0; i < count; i++) queue_word(memory[(q[0] - 18) / 2][address + i]);
            break;
        case 19: case 21: case 23:
            // Fills repeat the single word at byte 9 across count addresses, masked to 24 bits.
            for (uint32_t i = 0; i < count; i++) memory[(q[0] - 19) / 2][address + i] = word_at(q, 9) & 0xffffff;
            break;
        case 26: case 27: case 28:
            for (uint32_t i = 0; i < count; i++) memory[q[0] - 26][address + i] = word_at(q, 9 + 4 * i) & 0xffffff;
            break;
        case 24:
            for (uint32_t i = 0; i < count; i++) queue_word(read_core((int)(address / scale() + i)));
            break;
        case 25:
            for (uint32_t i = 0; i < count; i++) write_core((int)(address / scale() + i), word_at(q, 9 + 4 * i));
            break;
        case 29:
            // Highest register first, from q[1] + q[2] - 1 down to q[1].
            for (int i = q[1] + q[2] - 1; i >= q[1]; i--) queue_word(qrix[i]);
            break;
        case 45:
            for (int i = 21; i <= 32; i++) queue_word(qrix[i]);
            break;
        case 30:
            for (int i = 0; i < q[2]; i++) qrix[q[1] + i] = word_at(q, 3 + 4 * i);
            break;
        // No acknowledge until a test calls finish_sequence.
        case 32: ack = false; break;
        case 34: {
            int a = kind == 1 ? (q[1] << 8 | q[2]) : q[1], n = kind == 1 ? (q[3] << 8 | q[4]) : q[2];
            int space = kind == 1 ? q[5] : q[3];
            for (int i = 0; i < n; i++) queue_word(converter_memory[space][(a + i) & 0xffff], 3);
            break;
        }
        case 35: {
            int a = kind == 1 ? (q[1] << 8 | q[2]) : q[1], n = kind == 1 ? (q[3] << 8 | q[4]) : q[2];
            int space = kind == 1 ? q[5] : q[3];
            size_t at = kind == 1 ? 6 : 4;
            for (int i = 0; i < n; i++)
                converter_memory[space][(a + i) & 0xffff] =
                    ((uint32_t)q[at + 3 * i] << 16) | ((uint32_t)q[at + 3 * i + 1] << 8) | q[at + 3 * i + 2];
            break;
        }
        // The register byte sits in the second-lowest byte of a four-byte reply.
        case 36: queue_word(converter_register[q[1] & 15] << 8); break;
        case 37: converter_register[q[1] & 15] = q[2]; break;
        case 38: core_kind = q[2]; break;
        case 39: case 42: mode = 3; break;
        case 43: mode = q[1] ? 3 : 0; break;
        case 46: queue_word(0x10u | (uint32_t)mode << 6); break;
        case 47: queue_word((uint32_t)line_count[q[1] & 1]); break;
        case 48: selected_position = q[1] - 1; selected_line = q[2]; break;
        case 53: queue_word((uint32_t)service_line); queue_word((uint32_t)service_position); break;
        case 50: service_position = 0; break;
        case 60: speed = q[1] << 8 | q[2]; break;
        case 61: queue_word(core[SR]); break;
        default: break;
        }
        if (withhold_ack) ack = false;
        ack_due = ack;
        // With reply bytes pending, READY goes up and ACK waits until the last byte has been
        // taken, on the falling read strobe.
        if (ack_due && reply.empty()) status |= ACK;
        if (!reply.empty()) status |= READY;
    }

    void take_byte(uint8_t b) {
        if (boot_phase == 2) {
            monitor_bytes.push_back(b);
            // Once four bytes have arrived, bytes 2 and 3 give the word count low byte first: 4 +
            // 3 × count + 2 bytes in all, 63 for 19 words.
            if (monitor_bytes.size() == 4) monitor_expected = 4 + 3 * (size_t)(monitor_bytes[2] | monitor_bytes[3] << 8) + 2;
            if (monitor_expected && monitor_bytes.size() == monitor_expected) {
                boot_phase = 0;
                booted = true;
            }
            return;
        }
        pending.push_back(b);
        // A command executes as soon as the bytes gathered reach its length.
        if (pending.size() >= length_of(pending)) {
            std::vector<uint8_t> q;
            q.swap(pending);
            execute(q);
        }
    }

    uint8_t in(int offset) {
        if (offset == 0) return status;
        if (offset == 1) return data;
        return aux;
    }

    void out(int offset, uint8_t v) {
        if (offset == 1) {
            data = v;
            return;
        }
        if (offset == 2) {
            // Bit 0x20 clocks a loader pulse with bit 0x80 as its level; bit 0x40 clears a raised
            // ACK.
            if (boot_phase == 1 && (v & 0x20)) serial_pulse((v & 0x80) != 0);
            if ((v & 0x40) && (status & ACK)) {
                status &= (uint8_t)~ACK;
                ack_due = false;
            }
            // The first 0x20 pulse after a kind-1 hard reset, which left TAKEN set, starts the
            // serial loader.
            if ((v & 0x20) && boot_phase == 0 && (status & TAKEN) && kind == 1 && !booted) {
                boot_phase = 1;
                status &= (uint8_t)~TAKEN;
                serial_pulse((v & 0x80) != 0);
            }
            aux = v;
            return;
        }
        uint8_t old = control;
        control = v;
        // Bits 0x80 and 0x04 together are a hard reset: partial state is dropped and the reset
        // status is raised.
        if ((v & 0x84) == 0x84) {  // hard reset of the converter
            booted = false;
            reply.clear();
            pending.clear();
            status = kind == 1 ? TAKEN : ACK;
            return;
        }
        // The rising edge of 0x02 hands the latched data byte over; the falling edge clears TAKEN.
        if ((v & 0x2) && !(old & 0x2)) {
            take_byte(data);
            status |= TAKEN;
        } else if (!(v & 0x2) && (old & 0x2)) {
            status &= (uint8_t)~TAKEN;
        }
        // The rising edge of 0x04 moves one reply byte into data; the falling edge raises READY
        // for the next byte or, after the last one, ACK.
        if ((v & 0x4) && !(old & 0x4) && (status & READY)) {
            data = reply.front();
            reply.pop_front();
            status &= (uint8_t)~READY;
        } else if (!(v & 0x4) && (old & 0x4)) {
            if (!reply.empty()) status |= READY;
            else if (ack_due) status |= ACK;
        }
        if ((v & 0x1) && !(old & 0x1)) {  // converter break: abort, then acknowledge
            reply.clear();
            pending.clear();
            status |= ACK;
        }
    }

    void serial_pulse(bool one) {
        // Each bit lasts 16 pulses and takes its level from the first of them.
        if (serial_pulses == 0) bit_value = one;
        if (++serial_pulses < 16) return;
        serial_pulses = 0;
        serial_value |= bit_value << serial_bits;
        if (++serial_bits < 10) return;
        // start bit 0, eight data bits, stop bit 1
        if ((serial_value & 1) == 0 && (serial_value >> 9) == 1) serial_bytes.push_back((uint8_t)(serial_value >> 1));
        serial_bits = 0;
        serial_value = 0;
        // Bytes 0 to 2 give the word count low byte first; after 6 + 3 × count bytes, 183 for 59
        // words, the monitor phase begins.
        if (serial_bytes.size() >= 6) {
            size_t n = (size_t)(serial_bytes[0] | serial_bytes[1] << 8 | serial_bytes[2] << 16);
            if (serial_bytes.size() == 6 + 3 * n) boot_phase = 2;
        }
    }

    // A sequence started by command 32 has ended.
    void finish_sequence() { status |= ACK; }

    // Commands with the given opcode, in order.
    std::vector<std::vector<uint8_t>> with_opcode(int op) const {
        std::vector<std::vector<uint8_t>> out;
        // Scans all recorded commands, refused ones included.
        for (const auto &c : commands)
            if (c[0] == op) out.push_back(c);
        return out;
    }
};
