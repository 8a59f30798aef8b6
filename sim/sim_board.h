// The simulated board: up to 8 converters, each with two TMS lines of chain
// positions holding simulated cores or other JTAG devices, plus the fault
// injection and bookkeeping every door shares.
//
//   sim_board_config cfg = sim_board_default_config(3, SIM_TYPE_78401);
//   sim_board *b = sim_board_new(cfg);       // 3 DSPs on converter 0, line 0
//   sim_core *c = sim_board_core(b, 0, 0, 1); // the second one
//   ...
//   sim_board_free(b);
//
// The packet doors see converter 0, line 0 as their one chain.  A door calls
// sim_board_tick once per transaction: every running core then executes up to
// per_transaction instructions, so a door whose cores advance only so
// (lockstep) is deterministic.  A free-running door also runs them between
// requests (sim_runner.h, and vexlinkd's loop).
//
// Success and failure in sim/: the simulated hardware does not fail as the
// debugger's layers do, it answers as the adapter would.  What can fail is
// told in the return value and never printed: 0 or -1 (a bad layout entry,
// a register number out of range: sim_board_parse_layout,
// sim_core_reg_read/_write), null with the reason in a string the caller
// passes (simtcp_open), a count or length where one is asked for (a request
// length of -1 for an unknown command).  A fault the board is told to
// inject shows in the replies, as the real adapter's would.  Only vexlinkd's
// main prints.
#pragma once
#include "sim/sim_core.h"
#include <cstdint>
#include <string>
#include <memory>
#include <vector>

enum { SIM_CONVERTERS = 8, SIM_LINES = 2, SIM_POSITIONS = 24 };
enum { SIM_POS_EMPTY = 0, SIM_POS_DSP = 1, SIM_POS_OTHER = 2 };

struct sim_device_config {
    int converter = 0, line = 0, position = 0;
    int type = SIM_TYPE_78401; // for a DSP
    int ir_length = 0;         // > 0: another JTAG device with this instruction-register length
};

struct sim_board_config {
    std::vector<sim_device_config> devices;
    int converter_kind = 1;          // 1: asks for a monitor at reset; 0: older converter
    uint32_t reset_vector = 0;
    uint32_t monitor_revision = 250; // converter X:8, shown as 2.50
    uint64_t per_transaction = 1000; // instructions per running core per transaction
    int running_at_power_on = 0;     // cores start running at the reset vector
    uint32_t idcode = 0;             // 0: the type's own identification
};

// Fault injection.  Counts: 0 off, n > 0 the next n matching transactions, -1 always.
enum {
    SIM_TCP_DROP = 1,     // no reply at all
    SIM_TCP_TRUNCATE,     // reply frame cut short, then the connection closed
    SIM_TCP_BAD_MARK,     // reply byte 1 not 0xFE
    SIM_TCP_BAD_LENGTH,   // reply length field larger than the frame
    SIM_TCP_CLOSE,        // connection closed instead of a reply
    SIM_TCP_SPLIT,        // reply sent in two writes (not a fault: framing test)
    SIM_TCP_BAD_CHECKSUM  // packet checksum corrupted on arrival (adapter refuses it)
};

struct sim_faults {
    int no_ack_opcode = -1;   // direct: withhold the acknowledge of this opcode (-2: any)
    int no_ack_count = 0;
    int result_code = 0;      // packet: answer this result code instead of executing
    int result_command = -1;  // ...for this command (-1: any)
    int result_count = 0;
    int mem_fail = 0;         // a transfer touching mem_space:mem_addr fails
    int mem_space = 0;
    uint32_t mem_addr = 0;
    int reg_fail = -1;        // adapter register number whose transfer fails
    int qrix_fail = -1;       // Qrix position whose transfer fails
    int tcp_fault = 0;        // SIM_TCP_*
    int tcp_count = 0;
};

struct sim_position {
    int kind = SIM_POS_EMPTY;
    int ir_length = 0;
    sim_core *core = nullptr;
    int pending = 0; // service request (direct door)
};

struct sim_converter {
    int kind = 1;
    sim_position pos[SIM_LINES][SIM_POSITIONS];
    int count[SIM_LINES] = {0, 0}; // chain length per line
    // y, x, p: 64K 24-bit words each, in pages made on the first write to
    // them (a board has eight converters, most of them never used).
    std::unique_ptr<uint32_t[]> mem[3][64];
    uint8_t regs[256] = {};
    uint32_t speed_khz = 0;
    int core_kind = 0;
    // Bits of the service-request word (X:32) that the monitor itself set
    // for requests still open; every other bit is the host's to keep.
    uint32_t request_bits = 0;
};

// A place that holds a core, kept so that the per-request work visits the
// few cores rather than every position of every converter.
struct sim_core_place {
    int converter, line, position;
    sim_position *pos;
};

struct sim_board {
    sim_board_config cfg;
    sim_converter conv[SIM_CONVERTERS];
    std::vector<sim_core_place> cores;  // in converter, line, position order
    uint32_t core_converters = 0;       // bit i: converter i holds a core
    sim_faults faults;
    uint64_t per_transaction = 1000;
    uint64_t transactions = 0;
    uint64_t direct_ops[256] = {};  // commands seen per opcode
    uint64_t packet_cmds[256] = {};
    std::vector<std::string> log;   // unimplemented instructions and other notes
    void (*log_sink)(const char *line) = nullptr; // when set, notes go here instead
    int log_requests = 0;           // also log each request (vexlinkd --log)
    // The chain as the debugger last declared it on the packet link: a
    // position it calls another JTAG device (kind 0) holds no DSP for it.
    uint8_t chain_kinds[256] = {};
    int chain_sent = -1;
};

sim_board_config sim_board_default_config(int dsps, int type);
// "78401,78402@1:0:0,jtag5@0:1:2": comma-separated entries TYPE or jtagN (an
// instruction-register length), optionally @converter:line:position; entries
// without a place follow each other on converter 0, line 0.  0 or -1 (bad entry).
int sim_board_parse_layout(const char *text, sim_board_config *cfg);

sim_board *sim_board_new(const sim_board_config &cfg);
void sim_board_free(sim_board *b);

// The core at a place, or null.
sim_core *sim_board_core(sim_board *b, int converter, int line, int position);
// Packet chain position p (converter 0, line 0): the core, or null.
sim_core *sim_board_chain_core(sim_board *b, int p);
int sim_board_chain_dsps(const sim_board *b);
// Devices on that chain, the other JTAG devices among them: what counting
// the chain finds (a debugger then places its DSPs among them by position).
int sim_board_chain_length(const sim_board *b);

// Let every running core execute up to per_transaction instructions, then
// turn stop events into service requests.
void sim_board_tick(sim_board *b);
// The same with any number of instructions, counted as no transaction: the
// turns of cores that run between requests.
void sim_board_run(sim_board *b, uint64_t instructions);
void sim_board_collect(sim_board *b);
int sim_board_any_running(const sim_board *b);
// Reset every DSP on a converter (into_debug 1, else run).
void sim_board_reset_converter(sim_board *b, int converter, int into_debug);

// Converter memory (space 0 y, 1 x, 2 p; 16-bit addresses).
uint32_t sim_board_conv_read(sim_board *b, int converter, int space, uint32_t addr);
void sim_board_conv_write(sim_board *b, int converter, int space, uint32_t addr, uint32_t value);
// Runs the converter's sequence from X:2 for its selected core; returns the steps executed.
int sim_board_run_sequence(sim_board *b, int converter, sim_core *selected);

// Consumes one use of a counted fault; 1 when it applies now.
int sim_fault_take(int *count);
int sim_fault_mem(sim_board *b, int space, uint32_t addr, uint32_t count);

void sim_board_note(sim_board *b, const std::string &line);
