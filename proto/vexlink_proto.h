// The Vexlink's protocols as both ends speak them: the debugger's back-ends
// (link/) and the simulated adapter (sim/).  The direct door's ports and
// converter monitor commands, the packet door's commands, and the register
// numbers both doors use.  One place for the numbers, so that the two ends
// cannot drift apart.
#pragma once
#include <cstdint>

// ---- Direct door: three byte-wide ports at the adapter's base -------------

// Status bits (port 0, read).
enum {
    VL_ST_ACK = 0x1,    // acknowledge (or sequence done) pending
    VL_ST_READY = 0x2,  // received byte ready
    VL_ST_TAKEN = 0x4,  // byte taken; at reset: the converter asks for a monitor
    VL_ST_QUIET = 0x8,  // no service request is reported while set
};
// Control bits (port 0, written) besides the converter number in bits 4-6:
// the byte strobe, the read strobe; at 0x80 the converter's hard reset, and
// a rising 0x1 resets the converter's command state.
enum { VL_CT_RESET_STATE = 0x1, VL_CT_WRITTEN = 0x2, VL_CT_READ = 0x4, VL_CT_HARD_RESET = 0x80 };
// Auxiliary bits (port 2): the serial loader's clock and data, the
// acknowledge answer.
enum { VL_AUX_SCLK = 0x20, VL_AUX_ACK = 0x40, VL_AUX_RESET = 0x80 };

// The boot loader a converter that asks for a monitor takes by serial bits.
enum { VL_LOADER_WORDS = 59, VL_LOADER_ADDRESS = 0x7FC0 };

// Byte 0 of a command to the converter's monitor.  The memory commands go
// by space (0 p, 1 x, 2 y): read VLD_READ_P + 2 * space, fill VLD_FILL_P +
// 2 * space, write VLD_WRITE_P + space.
enum vld_command : uint8_t {
    VLD_RESET_TRAILER = 0,    // ends a target reset; no command of its own
    VLD_GO = 16,              // resume with the saved pipeline words
    VLD_READ_P = 18,
    VLD_FILL_P = 19,
    VLD_READ_X = 20,
    VLD_FILL_X = 21,
    VLD_READ_Y = 22,
    VLD_FILL_Y = 23,
    VLD_READ_CORE = 24,       // core registers by number x the converter's scale
    VLD_WRITE_CORE = 25,
    VLD_WRITE_P = 26,
    VLD_WRITE_X = 27,
    VLD_WRITE_Y = 28,
    VLD_READ_QRIX = 29,       // Qrix registers 0..20, last register first
    VLD_WRITE_QRIX = 30,
    VLD_SEQUENCE = 32,        // start the converter's sequence: no acknowledge
    VLD_READ_CONV_MEMORY = 34,
    VLD_WRITE_CONV_MEMORY = 35,
    VLD_READ_CONV_REGISTER = 36,
    VLD_WRITE_CONV_REGISTER = 37,
    VLD_CORE_KIND = 38,       // the working mode of the converter's cores
    VLD_FORCE_DEBUG = 39,
    VLD_RESET_JTAG = 41,
    VLD_FORCE_DEBUG_712 = 42, // the forced stop of family 712
    VLD_RESET_TARGET = 43,
    VLD_GO_NEW_PC = 44,       // go after the pc was written
    VLD_READ_TRACE = 45,      // the Qrix trace buffer (registers 21..32)
    VLD_STATUS = 46,
    VLD_LINE_COUNT = 47,      // devices on a TMS line
    VLD_SELECT_POSITION = 48,
    VLD_ACK_REQUEST = 50,     // acknowledge a service request
    VLD_IR_LENGTH = 52,       // JTAG instruction-register length
    VLD_WHO_REQUESTS = 53,    // which device requests service
    VLD_SPEED = 60,           // link speed in kHz
    VLD_SAVE_SR = 61,         // save the status register
};

// Register addresses of commands 24, 25 and 30 are register numbers times
// the converter's scale: a converter that took a monitor at reset (kind 1)
// and an older one (kind 0) count them differently.
enum { VLD_CORE_SCALE_KIND1 = 2, VLD_QRIX_SCALE_KIND1 = 1, VLD_CORE_SCALE_KIND0 = 6, VLD_QRIX_SCALE_KIND0 = 3 };

// Converter registers the debugger sets: the line select of an older
// converter (and the core-kind bits), its chain selection, its core kind.
enum { VLD_CONV_REG_LINES = 1, VLD_CONV_REG_CORE_KIND = 7, VLD_CONV_REG_CHAIN = 11, VLD_CONV_REG_POSITION = 12 };

// Status word of VLD_STATUS: valid when (s & mask) == valid; the working
// mode in bits 6-7.
enum { VLD_STATUS_MASK = 0x30, VLD_STATUS_VALID = 0x10, VLD_STATUS_MODE_SHIFT = 6 };

// The converter's own memory (commands 34 and 35): spaces 0 y, 1 x, 2 p, and
// the x words both ends know: the older converter's debug flag (bit 0), the
// sequence's pc and data pointer, the monitor revision (low 12 bits, in
// hundredths), the pending service requests (a bit per chain position).
enum { VLD_CONV_Y = 0, VLD_CONV_X = 1, VLD_CONV_P = 2 };
enum { VLD_CONV_X_DEBUG = 1, VLD_CONV_X_SEQ_PC = 2, VLD_CONV_X_SEQ_DATA = 4, VLD_CONV_X_REVISION = 8, VLD_CONV_X_PENDING = 32 };
// Sequence words (converter y memory from the sequence pc), by low byte:
// halt; one word (bits 8-15: 0 nothing, 1 go, 2 forced stop, 3 one traced
// instruction); one word storing the Qrix register of bits 8-13 at the data
// pointer; three words writing word 2 into the Qrix register of word 1.
enum { VLD_SEQ_HALT = 1, VLD_SEQ_STORE_QRIX = 2, VLD_SEQ_WRITE_QRIX = 4, VLD_SEQ_ONE_WORD = 10 };

// ---- Core registers by the adapter's number -------------------------------
// (direct commands 24 and 25; the packet register map below)
enum vl_core_register {
    VLR_A = 0, VLR_A0 = 1, VLR_A1 = 2, VLR_A2 = 3, VLR_B = 4, VLR_B0 = 5, VLR_B1 = 6, VLR_B2 = 7,
    VLR_BCR = 8, VLR_NONE9 = 9, VLR_LA = 10, VLR_LC = 11, VLR_M0 = 12, VLR_N0 = 20, VLR_OMR = 28,
    VLR_PC = 29, VLR_R0 = 30, VLR_SP = 38, VLR_SR = 39, VLR_SSH = 40, VLR_SSL = 41, VLR_X = 42,
    VLR_X0 = 43, VLR_X1 = 44, VLR_Y = 45, VLR_Y0 = 46, VLR_Y1 = 47, VLR_EP = 48, VLR_SZ = 49,
    VLR_SC = 50, VLR_VBA = 51, VLR_COUNT = 52
};

// ---- Packet door -----------------------------------------------------------

// Byte 0 of a request: 0x55 plus the device's chain position, or 0x55
// alone for a request to the whole link.
enum : uint8_t { VLP_ADDRESS = 0x55 };

// Over TCP a packet travels in a frame: its byte 0, this mark, the frame's
// length (16 bits), then the rest of the packet.  A reply frame is built
// the same way.
enum : uint8_t { VLP_TCP_MARK = 0xFE };
enum { VLP_TCP_HEAD = 4 };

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

// Fixed fields of some requests: the server clock's selector, the chain's
// and the chain entry's header words, and the word size of the memory
// requests (24-bit words, most significant byte first).
enum { VLP_SERVER_CLOCK_FIELD = 3, VLP_CHAIN_FIELD = 8, VLP_CHAIN_ENTRY_FIELD = 9, VLP_WORD_SIZE = 3 };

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

// The core register each packet register below VLP_REG_CORE_COUNT stands
// for: the composite registers (a, b, x, y), bcr, register 9 and the pc
// have no slot.
inline constexpr uint8_t vlp_core_register_of[VLP_REG_CORE_COUNT] = {
    VLR_A0, VLR_A1, VLR_A2, VLR_B0, VLR_B1, VLR_B2, VLR_LA, VLR_LC,
    VLR_M0, VLR_M0 + 1, VLR_M0 + 2, VLR_M0 + 3, VLR_M0 + 4, VLR_M0 + 5, VLR_M0 + 6, VLR_M0 + 7,
    VLR_N0, VLR_N0 + 1, VLR_N0 + 2, VLR_N0 + 3, VLR_N0 + 4, VLR_N0 + 5, VLR_N0 + 6, VLR_N0 + 7,
    VLR_OMR,
    VLR_R0, VLR_R0 + 1, VLR_R0 + 2, VLR_R0 + 3, VLR_R0 + 4, VLR_R0 + 5, VLR_R0 + 6, VLR_R0 + 7,
    VLR_SP, VLR_SR, VLR_SSH, VLR_SSL,
    VLR_X0, VLR_X1, VLR_Y0, VLR_Y1,
    VLR_EP, VLR_SZ, VLR_SC, VLR_VBA,
};

// The adapter's result (reply byte 3) when the device is another client's:
// a Vexlink server gives each device to the first connection that reaches
// it, until that connection closes, so that one session's view of a device
// is never made stale behind its back by another session's run or change.
enum : uint8_t { VLP_RESULT_IN_USE = 0x47 };

// Device status (reply byte 2).
enum : uint8_t { VLP_STATUS_STOPPED = 2, VLP_STATUS_DEBUG = 4 };
