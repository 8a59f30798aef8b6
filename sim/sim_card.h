// The direct door: the simulated adapter card behind the port layer.
//
// The port layer routes its byte I/O here; offsets are relative to the
// card's port base:
//
//   uint8_t s = sim_card_in(0);     // status: 0x1 ack/sequence done, 0x2 reply
//                                   // byte ready, 0x4 byte taken / monitor wanted
//   sim_card_out(0, conv << 4);     // control: +2 byte strobe, +4 read strobe,
//                                   // +1 converter reset, |0x84 hard reset (boot)
//   sim_card_out(1, byte);          // data to send;  sim_card_in(1) reads a byte
//   sim_card_out(2, 0x40);          // aux: 0x40 ack answer, 0x80/0x20 serial loader
//
// At power-on (and after sim_card_reset) the card holds one 78401 on
// converter 0, line 0, position 0, in debug mode at p:0.  A kind-1 converter
// asks for its monitor (status 0x4) until the host has sent the serial boot
// loader (59 words to $7FC0) and the monitor by the byte handshake; then it
// takes commands: opcode bytes, for the block commands the 9-byte header
// [op, address32, count32] (MSB first), data words; replies are 32-bit words
// MSB first (24-bit for converter memory reads), then the acknowledge.  A
// command for a position without a DSP, a failing transfer or an unknown
// opcode is never acknowledged (the host times out).
//
// Core registers travel in the hardware's way: reading register 40 (ssh) pops
// the stack, writing it pushes.  Every completed command lets running cores
// execute up to per_transaction instructions.  The card a program finds at
// its first access also runs them between commands, on a thread of its own
// (sim_runner.h), as the hardware runs beside its host; KMR_CARD_SLICE=K in
// the environment makes that card advance them by K instructions per command
// only.  A configured card does what its configuration says.
#pragma once
#include "sim/sim_board.h"
#include <cstdint>

uint8_t sim_card_in(int offset);
void sim_card_out(int offset, uint8_t value);

// The same accesses as one handler per port (offsets 0, 1, 2), each called
// with `card`: for a port layer that calls a port's handler directly.  The
// card stays the same object for the life of the program (configure and
// reset rebuild what is behind it).
struct sim_card_ports {
    void *card;
    uint8_t (*in[3])(void *card);
    void (*out[3])(void *card, uint8_t value);
};
sim_card_ports sim_card_port_handlers(void);

// Rebuild the card's board from a configuration (power-on state, not booted);
// its cores advance per command only, or with free_running also on their
// own between commands.
void sim_card_configure(const sim_board_config &cfg, int free_running = 0);
// Back to the default board: one 78401 at converter 0, line 0, position 0,
// advancing per command only.
void sim_card_reset(void);
// The board behind the card (for tests: cores, faults, counters).  Only a
// card whose cores advance per command may be touched through it.
sim_board *sim_card_board(void);
// 1 when the converter has a monitor and accepts commands.
int sim_card_booted(int converter);
