// The packet door in process: every command's reply size and effect, run
// control as the packet link sees it, the chain and the injected faults.
#include "sim/sim_packet.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include <vector>

namespace {

struct board_deleter {
    void operator()(sim_board *b) const { sim_board_free(b); }
};
using board_ptr = std::unique_ptr<sim_board, board_deleter>;

board_ptr make_board(int dsps = 1, uint64_t slice = 1000) {
    sim_board_config cfg = sim_board_default_config(dsps, SIM_TYPE_78401);
    cfg.per_transaction = slice;
    return board_ptr(sim_board_new(cfg));
}

struct reply {
    int len;
    std::vector<uint8_t> b;
    int status() const { return b[2]; }
    int result() const { return b[3]; }
    uint32_t word(int i) const {
        const uint8_t *p = &b[5 + 4 * i];
        return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
    }
};

// Sends [0x55 + pos, cmd, fields..., checksum] without a length, as the library does.
reply send(sim_board *b, int pos, int cmd, std::vector<uint8_t> fields) {
    std::vector<uint8_t> req(fields.size() + 3, 0);
    req[0] = (uint8_t)(0x55 + pos);
    req[1] = (uint8_t)cmd;
    std::copy(fields.begin(), fields.end(), req.begin() + 2);
    simpk_seal(req.data(), (int)req.size());
    reply r;
    r.b.assign(SIMPK_REPLY_MAX, 0xcc);
    r.len = simpk_command(b, req.data(), 0, r.b.data());
    return r;
}

std::vector<uint8_t> u16(uint32_t v) {
    return {(uint8_t)(v >> 8), (uint8_t)v};
}
std::vector<uint8_t> u32(uint32_t v) {
    return {(uint8_t)(v >> 24), (uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v};
}
std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

uint32_t read_reg(sim_board *b, int pos, int r) {
    reply x = send(b, pos, 0x30, cat({u16(r), u16(r)}));
    EXPECT_EQ(x.result(), 0);
    return x.word(0);
}
void write_reg(sim_board *b, int pos, int r, uint32_t v) {
    EXPECT_EQ(send(b, pos, 0x31, cat({u16(r), {4}, u32(v)})).result(), 0);
}
void write_p(sim_board *b, int pos, uint32_t addr, std::vector<uint32_t> words) {
    std::vector<uint8_t> bytes;
    for (uint32_t w : words) {
        bytes.push_back((uint8_t)(w >> 16));
        bytes.push_back((uint8_t)(w >> 8));
        bytes.push_back((uint8_t)w);
    }
    reply r = send(b, pos, 0x40, cat({u32(addr), {3, 0, 0}, u16((uint32_t)bytes.size()), bytes}));
    EXPECT_EQ(r.result(), 0);
}

TEST(SimPacket, EveryCommandAnswersWithItsSize) {
    board_ptr b = make_board(2);
    struct row {
        const char *what;
        int pos, cmd;
        std::vector<uint8_t> fields;
        int len;
    };
    const row rows[] = {
        {"status", 0, 0x00, {}, 4},
        {"version", 0, 0x01, {}, 6},
        {"count", 0, 0xF4, {}, 6},
        {"select interface", 0, 0xF0, {0x30}, 4},
        {"clock divisor", 0, 0x11, u16(3), 4},
        {"chain", 0, 0x1A, cat({u16(8), u16(2), {14, 14}}), 4},
        {"chain entry", 0, 0xF3, cat({u16(9), {5, 3}, u16(4), u32(15), u16(1)}), 4},
        {"server clock, chain of 2", 1, 0xE0, cat({{3, 0x80}, u32(4000)}), 4 + 2 + 1},
        {"read 3 registers", 0, 0x30, cat({u16(0), u16(2)}), 5 + 12},
        {"read the pc", 1, 0x30, cat({u16(80), u16(80)}), 9},
        {"write 2 registers", 0, 0x31, cat({u16(25), {8}, u32(1), u32(2)}), 4},
        {"write 2 words of p", 0, 0x40, cat({u32(0x100), {3, 0, 0}, u16(6), {1, 2, 3, 4, 5, 6}}), 4},
        {"read 4 words of y", 0, 0x41, cat({u32(0x10), {3, 2}, u16(12)}), 10 + 12},
        {"fill x", 0, 0x42, cat({u32(0x20), u32(7), u32(4), {3, 0, 1}}), 4},
        {"go", 0, 0x20, {0xE0}, 4},
        {"stop", 0, 0x22, {0xDF}, 4},
        {"reset into debug", 0, 0x24, {0xDC}, 4},
        {"reset and run", 0, 0x23, {}, 4},
        {"step", 1, 0x48, u16(1), 4},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        reply x = send(b.get(), r.pos, r.cmd, r.fields);
        EXPECT_EQ(x.result(), 0);
        EXPECT_EQ(x.len, r.len);
        EXPECT_EQ(x.b[1], r.cmd);
    }
}

TEST(SimPacket, VersionCountAndRegisterMapCarryTheirValues) {
    board_ptr b = make_board(3);
    reply v = send(b.get(), 0, 0x01, {});
    EXPECT_EQ(v.b[5], 2);
    EXPECT_EQ(v.b[4], 10);
    EXPECT_EQ(send(b.get(), 0, 0xF4, {}).b[5], 3);
    sim_core *c = sim_board_chain_core(b.get(), 2);
    // packet register -> adapter register, spot checks across every gap of the map
    struct row {
        int packet, adapter;
    };
    const row rows[] = {{0, SIM_R_A0}, {2, SIM_R_A2}, {3, SIM_R_B0}, {6, SIM_R_LA}, {8, SIM_R_M0},
                        {23, SIM_R_N0 + 7}, {24, SIM_R_OMR}, {25, SIM_R_R0}, {33, SIM_R_SP},
                        {34, SIM_R_SR}, {37, SIM_R_X0}, {39, SIM_R_Y0}, {40, SIM_R_Y1}, {43, SIM_R_SC},
                        {44, SIM_R_VBA}};
    for (const row &r : rows) {
        write_reg(b.get(), 2, r.packet, 0x0a);
        uint32_t v = 0;
        sim_core_reg_read(c, r.adapter, 0, &v);
        EXPECT_EQ(v & 0x1f, r.adapter == SIM_R_VBA ? 0u : 0x0au) << r.packet;
        EXPECT_EQ(simpk_core_register(r.packet), r.adapter);
    }
    write_reg(b.get(), 2, 80, 0x1234);
    EXPECT_EQ(sim_core_pc(c), 0x1234u);
    EXPECT_EQ(read_reg(b.get(), 2, 79), sim_core_idcode(c));
    EXPECT_EQ(read_reg(b.get(), 2, 45 + SIM_Q_QPABFR), 0u);
    for (int bad : {78, 81, 200})
        EXPECT_EQ(send(b.get(), 0, 0x30, cat({u16(bad), u16(bad)})).result(), SIMPK_ERR_REGISTER) << bad;
}

// Counting the chain finds every device on it, the other JTAG devices too,
// so that a debugger can place a DSP at any position behind them.
TEST(SimPacket, TheCountTakesInOtherJtagDevices) {
    struct row {
        const char *layout;
        int count;
    } rows[] = {{"78401", 1}, {"78401,78405,78462", 3}, {"78401,jtag4,78405,78462", 4}, {"jtag5,78401", 2}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.layout);
        sim_board_config cfg;
        ASSERT_EQ(sim_board_parse_layout(r.layout, &cfg), 0);
        board_ptr b(sim_board_new(cfg));
        EXPECT_EQ(send(b.get(), 0, 0xF4, {}).b[5], r.count);
    }
}

TEST(SimPacket, StackRegistersPeekAndPoke) {
    board_ptr b = make_board();
    sim_core *c = sim_board_chain_core(b.get(), 0);
    for (int level = 1; level <= 15; level++) {
        write_reg(b.get(), 0, 33, (uint32_t)level);
        write_reg(b.get(), 0, 35, 0x100u + (uint32_t)level);
        write_reg(b.get(), 0, 36, 0x200u + (uint32_t)level);
    }
    EXPECT_EQ(read_reg(b.get(), 0, 33), 15u);
    for (int level = 15; level >= 1; level--) {
        write_reg(b.get(), 0, 33, (uint32_t)level);
        EXPECT_EQ(read_reg(b.get(), 0, 35), 0x100u + (uint32_t)level);
        EXPECT_EQ(read_reg(b.get(), 0, 36), 0x200u + (uint32_t)level);
        EXPECT_EQ(read_reg(b.get(), 0, 33), (uint32_t)level);
    }
    EXPECT_EQ(sim_core_stack_ssh(c, 7), 0x107u);
}

TEST(SimPacket, RunControlStatusAndStops) {
    board_ptr b = make_board(1, 50);
    // 0: nop x3, 3: debug, 4: jmp 4
    write_p(b.get(), 0, 0, {0, 0, 0, 0x000200, 0x0c0004});
    EXPECT_EQ(send(b.get(), 0, 0x00, {}).status(), SIMPK_STATUS_DEBUG);
    EXPECT_EQ(send(b.get(), 0, 0x20, {0xE0}).result(), 0);
    reply s = send(b.get(), 0, 0x00, {});
    EXPECT_EQ(s.status(), SIMPK_STATUS_DEBUG);
    EXPECT_EQ(read_reg(b.get(), 0, 80), 4u);
    EXPECT_EQ(read_reg(b.get(), 0, 45) & SIM_QSCR_STATUS, (uint32_t)SIM_QSCR_DEBUG_INSN);
    EXPECT_EQ(read_reg(b.get(), 0, 45 + SIM_Q_QPABEX), 4u);
    // go again from 4: runs forever until stopped
    send(b.get(), 0, 0x20, {0xE0});
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(send(b.get(), 0, 0x00, {}).status(), SIMPK_STATUS_RUNNING);
    send(b.get(), 0, 0x22, {0xDF});
    EXPECT_EQ(send(b.get(), 0, 0x00, {}).status(), SIMPK_STATUS_DEBUG);
    EXPECT_EQ(read_reg(b.get(), 0, 45) & SIM_QSCR_STATUS, 0u);
    // step 2 from pc 0 (pc written as a plain register)
    write_reg(b.get(), 0, 80, 0);
    send(b.get(), 0, 0x48, u16(2));
    EXPECT_EQ(send(b.get(), 0, 0x00, {}).status(), SIMPK_STATUS_DEBUG);
    EXPECT_EQ(read_reg(b.get(), 0, 80), 2u);
    EXPECT_EQ(read_reg(b.get(), 0, 45) & SIM_QSCR_STATUS, (uint32_t)SIM_QSCR_TRACE_END);
    // a go after a step runs freely again (the trace bit is dropped)
    send(b.get(), 0, 0x20, {0xE0});
    send(b.get(), 0, 0x00, {});
    EXPECT_EQ(read_reg(b.get(), 0, 80), 4u);
    EXPECT_EQ(read_reg(b.get(), 0, 45) & SIM_QSCR_STATUS, (uint32_t)SIM_QSCR_DEBUG_INSN);
}

TEST(SimPacket, ResetActsOnEveryDeviceOfTheChain) {
    board_ptr b = make_board(3, 10);
    for (int p = 0; p < 3; p++) {
        write_p(b.get(), p, 0, {0x0c0000});
        write_reg(b.get(), p, 80, 5);
    }
    send(b.get(), 1, 0x23, {});
    for (int p = 0; p < 3; p++)
        EXPECT_EQ(send(b.get(), p, 0x00, {}).status(), SIMPK_STATUS_RUNNING) << p;
    send(b.get(), 2, 0x24, {0xDC});
    for (int p = 0; p < 3; p++) {
        EXPECT_EQ(send(b.get(), p, 0x00, {}).status(), SIMPK_STATUS_DEBUG) << p;
        EXPECT_EQ(read_reg(b.get(), p, 80), 0u);
        EXPECT_EQ(read_reg(b.get(), p, 45 + SIM_Q_QPABFR), 0u);
    }
}

TEST(SimPacket, DevicesOnAChainAreAddressedByPosition) {
    board_ptr b = make_board(3);
    for (int p = 0; p < 3; p++)
        write_reg(b.get(), p, 37, 0x100u + (uint32_t)p);
    for (int p = 0; p < 3; p++)
        EXPECT_EQ(read_reg(b.get(), p, 37), 0x100u + (uint32_t)p);
    EXPECT_EQ(send(b.get(), 3, 0x00, {}).result(), SIMPK_ERR_POSITION);
    // the debugger declaring position 1 another JTAG device hides its DSP
    send(b.get(), 0, 0x1A, cat({u16(8), u16(3), {14, 0, 14}}));
    EXPECT_EQ(send(b.get(), 1, 0x30, cat({u16(37), u16(37)})).result(), SIMPK_ERR_POSITION);
    EXPECT_EQ(send(b.get(), 2, 0x30, cat({u16(37), u16(37)})).result(), 0);
}

TEST(SimPacket, BlockTransfersMoveThreeByteWords) {
    board_ptr b = make_board();
    sim_core *c = sim_board_chain_core(b.get(), 0);
    write_p(b.get(), 0, 0xfffffe, {0x123456, 0xabcdef, 0x000001});
    EXPECT_EQ(sim_core_mem_read(c, SIM_SPACE_P, 0xffffff), 0xabcdefu);
    EXPECT_EQ(sim_core_mem_read(c, SIM_SPACE_P, 0), 1u); // wraps at 24 bits
    send(b.get(), 0, 0x42, cat({u32(0x40), u32(0xfedcba98), u32(3), {3, 0, 2}}));
    reply r = send(b.get(), 0, 0x41, cat({u32(0x3f), {3, 2}, u16(15)}));
    ASSERT_EQ(r.len, 25);
    const uint8_t want[15] = {0, 0, 0, 0xdc, 0xba, 0x98, 0xdc, 0xba, 0x98, 0xdc, 0xba, 0x98, 0, 0, 0};
    for (int i = 0; i < 15; i++)
        EXPECT_EQ(r.b[10 + i], want[i]) << i;
    for (auto bad : {cat({u32(0), {2, 2}, u16(6)}), cat({u32(0), {3, 3}, u16(6)}), cat({u32(0), {3, 0}, u16(7)}),
                     cat({u32(0), {3, 0}, u16(7683)})})
        EXPECT_EQ(send(b.get(), 0, 0x41, bad).result(), SIMPK_ERR_ARGUMENT);
}

TEST(SimPacket, InjectedFaultsAndBadPackets) {
    board_ptr b = make_board();
    sim_faults &f = b->faults;
    f.result_code = 0x77;
    f.result_command = 0x30;
    f.result_count = 2;
    EXPECT_EQ(send(b.get(), 0, 0x30, cat({u16(0), u16(0)})).result(), 0x77);
    EXPECT_EQ(send(b.get(), 0, 0x00, {}).result(), 0);
    EXPECT_EQ(send(b.get(), 0, 0x30, cat({u16(0), u16(0)})).result(), 0x77);
    EXPECT_EQ(send(b.get(), 0, 0x30, cat({u16(0), u16(0)})).result(), 0);

    f.mem_fail = 1;
    f.mem_space = SIM_SPACE_P;
    f.mem_addr = 0x105;
    EXPECT_EQ(send(b.get(), 0, 0x41, cat({u32(0x100), {3, 0}, u16(18)})).result(), SIMPK_ERR_MEMORY);
    EXPECT_EQ(send(b.get(), 0, 0x41, cat({u32(0x100), {3, 0}, u16(15)})).result(), 0);
    EXPECT_EQ(send(b.get(), 0, 0x41, cat({u32(0x105), {3, 1}, u16(3)})).result(), 0);
    f.mem_fail = 0;

    f.reg_fail = SIM_R_X0;
    EXPECT_EQ(send(b.get(), 0, 0x30, cat({u16(30), u16(40)})).result(), SIMPK_ERR_REGISTER);
    EXPECT_EQ(send(b.get(), 0, 0x30, cat({u16(0), u16(36)})).result(), 0);
    f.reg_fail = -1;

    uint8_t req[] = {0x55, 0x00, 0x01};
    uint8_t out[SIMPK_REPLY_MAX];
    simpk_command(b.get(), req, 0, out);
    EXPECT_EQ(out[3], SIMPK_ERR_CHECKSUM);
    // a block write whose byte count points past any request buffer is refused unread
    uint8_t huge[] = {0x55, 0x40, 0, 0, 0, 0, 3, 0, 0, 0xff, 0xff};
    simpk_command(b.get(), huge, 0, out);
    EXPECT_EQ(out[3], SIMPK_ERR_ARGUMENT);
    uint8_t unknown[] = {0x55, 0x77, 0x77};
    simpk_command(b.get(), unknown, 0, out);
    EXPECT_EQ(out[3], SIMPK_ERR_COMMAND);
    // Requests of one and two bytes given with their length are refused
    // without a byte read past them (each sits alone on the heap).
    for (size_t n = 1; n <= 2; ++n) {
        std::vector<uint8_t> stub = {0x55, 0x00};   // a status request missing its checksum
        stub.resize(n);
        EXPECT_EQ(simpk_command(b.get(), stub.data(), int(n), out), 4) << n;
        EXPECT_EQ(out[3], SIMPK_ERR_ARGUMENT) << n;
    }
}

TEST(SimPacket, DeviceRunningAtPowerOnIsSeenRunning) {
    sim_board_config cfg = sim_board_default_config(1, SIM_TYPE_78401);
    cfg.running_at_power_on = 1;
    cfg.reset_vector = 0x10;
    board_ptr b(sim_board_new(cfg));
    sim_core_mem_write(sim_board_chain_core(b.get(), 0), SIM_SPACE_P, 0x10, 0x0c0010);
    EXPECT_EQ(send(b.get(), 0, 0x00, {}).status(), SIMPK_STATUS_RUNNING);
    send(b.get(), 0, 0x22, {0xDF});
    EXPECT_EQ(send(b.get(), 0, 0x00, {}).status(), SIMPK_STATUS_DEBUG);
    EXPECT_EQ(read_reg(b.get(), 0, 80), 0x10u);
}

TEST(SimPacket, RequestLengthsDeriveFromTheCommand) {
    struct row {
        std::vector<uint8_t> head;
        int have, len;
    };
    const row rows[] = {
        {{0x55, 0x00}, 2, 3},          {{0x55, 0x30}, 2, 7},
        {{0x55, 0x1A, 0, 8, 0}, 5, 0}, {{0x55, 0x1A, 0, 8, 0, 4}, 6, 11},
        {{0x55, 0x31, 0, 1, 8}, 5, 14}, {{0x55, 0x31, 0, 1, 0}, 5, 262},
        {{0x55, 0x40, 0, 0, 0, 0, 3, 0, 0, 0, 9}, 11, 21}, {{0x55, 0x99}, 2, -1},
        {{0x55}, 1, 0},
    };
    for (const row &r : rows)
        EXPECT_EQ(simpk_request_length(r.head.data(), r.have), r.len) << (int)r.head.size();
}

} // namespace

namespace {

TEST(SimPacketRun, StepAtRepCountsEachRepetitionAndHardwareBreakpointStops) {
    board_ptr b = make_board(1, 10);
    // 0: rep #$20 ; 1: inc a ; 2: nop ; 3: nop ; 4: jmp 0
    write_p(b.get(), 0, 0, {0x0600a0 | 0x20 << 8, 0x000008, 0, 0, 0x0c0000});
    // the link adds the repeat count: step 1 + 32 runs the whole REP, 10 instructions per request
    send(b.get(), 0, 0x48, u16(1 + 0x20));
    int polls = 0;
    while (send(b.get(), 0, 0x00, {}).status() != SIMPK_STATUS_DEBUG && polls < 100)
        polls++;
    EXPECT_EQ(polls, 3); // 33 instructions, 10 per status packet: the fourth sees the stop
    EXPECT_EQ(read_reg(b.get(), 0, 80), 2u);
    EXPECT_EQ(read_reg(b.get(), 0, 0), 0x20u);
    // x-space data breakpoint is never hit; a p-fetch breakpoint at 3 with counter 1 fires on the second pass
    write_reg(b.get(), 0, 45 + SIM_Q_QMLR0, 3);
    write_reg(b.get(), 0, 45 + SIM_Q_QMLR1, 3);
    write_reg(b.get(), 0, 45 + SIM_Q_QMBC, 1);
    write_reg(b.get(), 0, 45 + SIM_Q_QBCR, 1 | 2 << 2 | 1 << 4 | 1 << 10);
    send(b.get(), 0, 0x20, {0xE0});
    for (int i = 0; i < 20; i++)
        send(b.get(), 0, 0x00, {});
    EXPECT_EQ(send(b.get(), 0, 0x00, {}).status(), SIMPK_STATUS_DEBUG);
    EXPECT_EQ(read_reg(b.get(), 0, 45) & SIM_QSCR_STATUS, (uint32_t)SIM_QSCR_HWBP);
    EXPECT_EQ(read_reg(b.get(), 0, 80), 3u);
    EXPECT_EQ(read_reg(b.get(), 0, 45 + SIM_Q_QPABEX), 3u);
    EXPECT_EQ(read_reg(b.get(), 0, 0), 0x40u); // two passes of the REP
}

// Requests keep coming while cores on two converters run to their debug
// instructions: each stop shows, in the status and as the service request
// bit in its converter's X:32, in the reply of the very request whose slice
// reached it, and neither earlier nor later.  A converter without cores
// keeps what the host wrote into its word.
TEST(SimPacketRun, StopsAreReportedByTheRequestThatReachesThem) {
    sim_board_config cfg;
    ASSERT_EQ(sim_board_parse_layout("78401,78401@2:0:0", &cfg), 0);
    cfg.per_transaction = 10;
    board_ptr b(sim_board_new(cfg));
    sim_core *far = sim_board_core(b.get(), 2, 0, 0);
    ASSERT_NE(far, nullptr);
    // converter 0: 14 nops, debug (the 15th instruction: 2nd slice);
    // converter 2: 25 nops, debug (the 26th: 3rd slice); both loop after it
    std::vector<uint32_t> near_code(14, 0), far_code(25, 0);
    near_code.insert(near_code.end(), {0x000200, 0x0c000f});
    far_code.insert(far_code.end(), {0x000200, 0x0c001a});
    write_p(b.get(), 0, 0, near_code);
    for (uint32_t i = 0; i < far_code.size(); i++)
        sim_core_mem_write(far, SIM_SPACE_P, i, far_code[i]);
    sim_board_conv_write(b.get(), 5, 1, 32, 0x0000f0);
    EXPECT_EQ(send(b.get(), 0, 0x20, {0xE0}).result(), 0);
    sim_core_resume(far, SIM_GO_PLAIN, 0);
    struct row {
        int near_status;
        uint32_t near_word, far_word;
    };
    const row rows[] = {
        {SIMPK_STATUS_RUNNING, 0, 0}, // 10 instructions
        {SIMPK_STATUS_DEBUG, 1, 0},   // 20: converter 0 stopped
        {SIMPK_STATUS_DEBUG, 1, 1},   // 30: converter 2 stopped
        {SIMPK_STATUS_DEBUG, 1, 1},
    };
    int n = 0;
    for (const row &r : rows) {
        SCOPED_TRACE(++n);
        EXPECT_EQ(send(b.get(), 0, 0x00, {}).status(), r.near_status);
        EXPECT_EQ(sim_board_conv_read(b.get(), 0, 1, 32), r.near_word);
        EXPECT_EQ(sim_board_conv_read(b.get(), 2, 1, 32), r.far_word);
        EXPECT_EQ(sim_board_conv_read(b.get(), 5, 1, 32), 0x0000f0u);
    }
    EXPECT_EQ(sim_core_mode(far), SIM_MODE_DEBUG);
    EXPECT_EQ(sim_core_pc(far), 26u);
    // the host acknowledges converter 2's request and sets a bit of its own:
    // the request is gone for good, the host's bit stays
    sim_board_conv_write(b.get(), 2, 1, 32, 0x000020);
    for (int i = 0; i < 2; i++) {
        send(b.get(), 0, 0x00, {});
        EXPECT_EQ(sim_board_conv_read(b.get(), 2, 1, 32), 0x000020u);
    }
    // a step's stop shows in the reply of the next request
    write_reg(b.get(), 0, 80, 0);
    sim_board_conv_write(b.get(), 0, 1, 32, 0);
    EXPECT_EQ(send(b.get(), 0, 0x48, u16(1)).status(), SIMPK_STATUS_RUNNING);
    EXPECT_EQ(send(b.get(), 0, 0x00, {}).status(), SIMPK_STATUS_DEBUG);
    EXPECT_EQ(sim_board_conv_read(b.get(), 0, 1, 32), 1u);
    EXPECT_EQ(read_reg(b.get(), 0, 80), 1u);
}

} // namespace
