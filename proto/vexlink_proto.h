// The Vexlink's packet protocol as both ends speak it: the debugger's
// packet back-end (link/) and the simulated adapter (sim/).  One place for
// the numbers, so that the two cannot drift apart.
#pragma once
#include <cstdint>

// Byte 0 of a request: 0x55 plus the device's chain position, or 0x55
// alone for a request to the whole link.
enum : uint8_t { VLP_ADDRESS = 0x55 };

// Byte 1 of a request.
enum vlp_command : uint8_t {
    VLP_CMD_STATUS = 0x00,
    VLP_CMD_VERSION = 0x01,
    VLP_CMD_CLOCK = 0x11,         // clock divisor
    VLP_CMD_CHAIN = 0x1A,         // the kinds of the chain's entries
    VLP_CMD_GO = 0x20,
    VLP_CMD_STOP = 0x22,
    VLP_CMD_RESET_RUN = 0x23,
    VLP_CMD_RESET_DEBUG = 0x24,
    VLP_CMD_READ_WORDS = 0x30,    // registers, by packet register number
    VLP_CMD_WRITE_WORDS = 0x31,
    VLP_CMD_WRITE_BLOCK = 0x40,   // memory
    VLP_CMD_READ_BLOCK = 0x41,
    VLP_CMD_FILL = 0x42,
    VLP_CMD_STEP = 0x48,
    VLP_CMD_SERVER_CLOCK = 0xE0,  // a Vexlink server's clock, in kHz
    VLP_CMD_SELECT = 0xF0,        // the interface of the library
    VLP_CMD_CHAIN_ENTRY = 0xF3,   // one foreign device of the chain
    VLP_CMD_COUNT = 0xF4,         // devices on the chain
};

// Operand bytes that go with some commands.
enum : uint8_t { VLP_GO_OPERAND = 0xE0, VLP_STOP_OPERAND = 0xDF, VLP_RESET_DEBUG_OPERAND = 0xDC };

// Packet register numbers: the core registers come first (without the
// composite registers and the pc), then the Qrix registers, the JTAG
// identification and the pc.
enum {
    VLP_REG_CORE_COUNT = 45,
    VLP_REG_QRIX_FIRST = 45,
    VLP_REG_QRIX_LAST = 77,
    VLP_REG_IDCODE = 79,
    VLP_REG_PC = 80,
};

// Device status (reply byte 2).
enum : uint8_t { VLP_STATUS_STOPPED = 2, VLP_STATUS_DEBUG = 4 };
