// The adapter's packet engine: one request packet in, one reply out.  The
// interface library (libvornlib.so, do_command) and the TCP server
// (vexlinkd) both wrap it; tests call it in process:
//
//   sim_board *b = sim_board_new(sim_board_default_config(1, SIM_TYPE_78401));
//   uint8_t req[] = {0x55, 0x00, 0x00};        // status of position 0
//   simpk_seal(req, sizeof req);                 // fill in the checksum
//   uint8_t reply[SIMPK_REPLY_MAX];
//   int n = simpk_command(b, req, sizeof req, reply);
//   // reply[2] = 4 (debug mode), reply[3] = 0 (success), n = 4
//
// Request: [0x55 + position, command, fields (big-endian)..., checksum], the
// checksum being the sum of bytes 1..len-2 modulo 256.  Reply: [byte 0 of the
// request, command, device status (4 debug, 2 stop or wait, 1 running),
// result, data...].  Every packet first lets the running cores advance
// (sim_board_tick).
//
// Registers (0x30/0x31): 0 a0, 1 a1, 2 a2, 3 b0, 4 b1, 5 b2, 6 la, 7 lc,
// 8-15 m0-m7, 16-23 n0-n7, 24 omr, 25-32 r0-r7, 33 sp, 34 sr, 35 ssh, 36 ssl
// (both peek and poke the top stack level: no push or pop), 37 x0, 38 x1,
// 39 y0, 40 y1, 41 ep, 42 sz, 43 sc, 44 vba, 45-77 Qrix 0-32, 79 JTAG
// identification, 80 pc.
#pragma once
#include "proto/vexlink_proto.h"
#include "sim/sim_board.h"
#include <cstdint>

enum { SIMPK_REPLY_MAX = 8192, SIMPK_REQUEST_MAX = 8192 };

// The adapter's own result codes (kept clear of the codes the link itself uses).
enum {
    SIMPK_OK = 0,
    SIMPK_ERR_CHECKSUM = 0x41,
    SIMPK_ERR_POSITION = 0x42, // no DSP at that chain position
    SIMPK_ERR_REGISTER = 0x43, // register number outside the map, or a failing register
    SIMPK_ERR_ARGUMENT = 0x44, // bad word size, space, count or divisor
    SIMPK_ERR_COMMAND = 0x45,  // unknown command
    SIMPK_ERR_MEMORY = 0x46,   // failing memory address
    SIMPK_ERR_IN_USE = VLP_RESULT_IN_USE // the device is another TCP client's
};

enum { SIMPK_STATUS_RUNNING = 1, SIMPK_STATUS_STOPWAIT = 2, SIMPK_STATUS_DEBUG = 4 };

// Length of the request that starts at req (have bytes available): > 0 the
// length, 0 more bytes needed to tell, -1 unknown command.
int simpk_request_length(const uint8_t *req, int have);
// Writes the checksum into the last byte.
void simpk_seal(uint8_t *req, int len);
// Executes one request of len bytes (len <= 0: derive it from the command).
// Returns the reply length (at least 4).
int simpk_command(sim_board *b, const uint8_t *req, int len, uint8_t *reply);

// Packet register number -> adapter core register number (-1 when none).
int simpk_core_register(int packet_reg);
