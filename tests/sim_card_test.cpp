// The direct door: the converter's byte handshakes, its boot, every adapter
// command with its reply size and acknowledge, the hardware-stack semantics,
// the go words, service requests, chains and injected faults.
#include "sim/sim_card.h"
#include <gtest/gtest.h>
#include <vector>

namespace {

// The host side of the handshakes, driven straight at the card.
struct host {
    // The converter number, shifted into bits 4 and up by c(), is part of every control byte
    // written to port 0.
    int conv = 0;
    // Becomes 1 once any handshake wait times out and stays set. send_byte then does nothing.
    int failed = 0;
    uint8_t c() const { return (uint8_t)(conv << 4); }

    // Polls port 0 up to 1000 times until the masked bits are all clear (set 0) or any is set (set
    // nonzero). A timeout marks the host failed and returns -1.
    int wait(uint8_t mask, int set) {
        for (int i = 0; i < 1000; i++)
            if (((sim_card_in(0) & mask) != 0) == (set != 0))
                return 0;
        failed = 1;
        return -1;
    }
    // One byte handshake: put the byte on port 1, raise c()+2, wait for 0x4, drop the line, wait
    // for 0x4 to clear, then zero the data port.
    void send_byte(uint8_t b) {
        if (failed)
            return; // the converter stopped answering: give up like the host does
        sim_card_out(1, b);
        sim_card_out(0, c());
        sim_card_out(0, (uint8_t)(c() + 2));
        wait(0x4, 1);
        sim_card_out(0, c());
        wait(0x4, 0);
        sim_card_out(1, 0);
    }
    // Sends all four bytes, most significant first: 0x00123456 goes as 00, 12, 34, 56.
    void send_word(uint32_t w) {
        for (int s = 24; s >= 0; s -= 8)
            send_byte((uint8_t)(w >> s));
    }
    // Reads bytes most significant first. Converter memory reads pass bytes = 3 for 24-bit words.
    // A timeout on any byte returns 0, not the bytes read so far.
    uint32_t receive_word(int bytes = 4) {
        uint32_t w = 0;
        for (int i = 0; i < bytes; i++) {
            if (wait(0x2, 1) < 0)
                return 0;
            sim_card_out(0, (uint8_t)(c() + 4));
            w = w << 8 | sim_card_in(1);
            wait(0x2, 0);
            sim_card_out(0, c());
        }
        return w;
    }
    // 0 acknowledged, -1 time-out.
    int ack() {
        // The ack handshake reads and discards port 1, answers on port 2, and clears port 2 and
        // port 0 afterwards. A timeout clears only port 0 and does not set failed, so a missing
        // acknowledge leaves the host usable for the next command.
        sim_card_out(0, (uint8_t)(c() + 4));
        for (int i = 0; i < 1000; i++) {
            if (sim_card_in(0) & 0x1) {
                (void)sim_card_in(1);
                sim_card_out(2, 0x40);
                wait(0x1, 0);
                sim_card_out(2, 0);
                sim_card_out(0, 0);
                return 0;
            }
        }
        sim_card_out(0, 0);
        return -1;
    }
    // The header of the block commands: the opcode byte, then the address and the count as full
    // words, nine bytes in all.
    void header(int op, uint32_t addr, uint32_t count) {
        send_byte((uint8_t)op);
        send_word(addr);
        send_word(count);
    }
    // Each serial bit is repeated as 16 pairs of port-2 writes, and the bit value picks the pair.
    void serial_bit(int bit) {
        for (int i = 0; i < 16; i++) {
            sim_card_out(2, bit ? 0xA0 : 0x20);
            sim_card_out(2, bit ? 0x80 : 0x00);
        }
    }
    // The frame is a 0 start bit, eight data bits least significant first, and a 1 stop bit.
    void serial_byte(uint8_t b) {
        serial_bit(0);
        for (int i = 0; i < 8; i++)
            serial_bit((b >> i) & 1);
        serial_bit(1);
    }
    // Boot: hard reset, loader (59 words at $7FC0), monitor (count words at 0).
    int boot(uint32_t loader_count = 59, uint32_t monitor_count = 8215) {
        sim_card_out(2, 0x80);
        sim_card_out(0, c());
        sim_card_out(0, (uint8_t)(c() | 0x84));
        sim_card_out(0, (uint8_t)(c() + 4));
        // Without the card raising 0x4 after the reset there is nothing to load, so the boot fails
        // at once.
        if (!(sim_card_in(0) & 0x4))
            return -1;
        // The loader's count and address each go as three bytes, least significant first, over the
        // serial bits. The body follows as count * 3 filler bytes.
        for (uint32_t v : {loader_count, 0x7FC0u})
            for (int i = 0; i < 3; i++)
                serial_byte((uint8_t)(v >> (8 * i)));
        for (uint32_t i = 0; i < loader_count * 3; i++)
            serial_byte((uint8_t)i);
        sim_card_out(0, c());
        // The monitor header (0, then the count) goes as two-byte values, least significant first,
        // through the byte handshake. The default 8215 words become 24645 bytes.
        for (uint32_t v : {0u, monitor_count}) {
            send_byte((uint8_t)v);
            send_byte((uint8_t)(v >> 8));
        }
        for (uint32_t i = 0; i < monitor_count * 3; i++)
            send_byte((uint8_t)(i * 7));
        sim_card_out(2, 0x40);
        sim_card_out(0, c());
        send_byte(0);
        sim_card_out(2, 0);
        send_byte(0);
        // Any timeout during the boot is reported here, since send_byte goes silent after the
        // first one.
        return failed ? -1 : 0;
    }
    // The position is sent plus one, the same numbering who() reports, where 0 means none.
    void select(int line, int pos) {
        send_byte(48);
        send_byte((uint8_t)(pos + 1));
        send_byte((uint8_t)line);
        ack();
    }
    std::vector<uint32_t> read_regs(int first, int n) {
        // Register numbers travel doubled in the address word, so register 40 is sent as 80, with
        // one word returned per register.
        header(24, (uint32_t)first * 2, (uint32_t)n);
        std::vector<uint32_t> out;
        for (int i = 0; i < n; i++)
            out.push_back(receive_word());
        EXPECT_EQ(ack(), 0);
        return out;
    }
    void write_regs(int first, std::vector<uint32_t> v) {
        header(25, (uint32_t)first * 2, (uint32_t)v.size());
        for (uint32_t w : v)
            send_word(w);
        EXPECT_EQ(ack(), 0);
    }
    // Reads one register: opcode, register number and count 1, then a word and the acknowledge.
    uint32_t qrix(int r) {
        send_byte(29);
        send_byte((uint8_t)r);
        send_byte(1);
        uint32_t v = receive_word();
        EXPECT_EQ(ack(), 0);
        return v;
    }
    void write_qrix(int r, uint32_t v) {
        send_byte(30);
        send_byte((uint8_t)r);
        send_byte(1);
        send_word(v);
        EXPECT_EQ(ack(), 0);
    }
    void write_p(uint32_t addr, std::vector<uint32_t> words) {
        header(26, addr, (uint32_t)words.size());
        for (uint32_t w : words)
            send_word(w);
        EXPECT_EQ(ack(), 0);
    }
    void go(int op, uint32_t w0, uint32_t w1) {
        send_byte((uint8_t)op);
        send_word(w0);
        send_word(w1);
        EXPECT_EQ(ack(), 0);
    }
    // The status word must show 0x10 in bits 4 and 5. The mode is taken from bits 6 and 7.
    int status_mode() {
        send_byte(46);
        uint32_t s = receive_word();
        EXPECT_EQ(ack(), 0);
        EXPECT_EQ(s & 0x30, 0x10u);
        return (int)(s >> 6) & 3;
    }
    // Returns the line and position of the pending service request. The position is numbered from
    // 1, so (0, 0) means no request.
    std::pair<uint32_t, uint32_t> who() {
        send_byte(53);
        uint32_t l = receive_word(), p = receive_word();
        EXPECT_EQ(ack(), 0);
        return {l, p};
    }
};

// Every test starts from a freshly reset card booted with the default loader and monitor. h keeps
// its failed flag and converter 0 for the whole test.
class SimCard : public ::testing::Test {
  protected:
    void SetUp() override {
        sim_card_reset();
        ASSERT_EQ(h.boot(), 0);
        ASSERT_TRUE(sim_card_booted(0));
    }
    host h;
};

TEST(SimCardBoot, MonitorIsRequiredAndChecked) {
    struct row {
        const char *what;
        uint32_t loader, monitor;
        int booted;
    };
    const row rows[] = {
        {"the stored loader and monitor", 59, 8215, 1},
        {"a short monitor", 59, 100, 1},
        {"a loader of the wrong size", 58, 8215, 0},
        {"a monitor past 32K words", 59, 0x8001, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        sim_card_reset();
        EXPECT_FALSE(sim_card_booted(0));
        host h;
        // A boot the card refuses leaves no monitor, so the status command that follows gets no
        // acknowledge at all.
        h.boot(r.loader, r.monitor);
        EXPECT_EQ(sim_card_booted(0), r.booted);
        h.send_byte(46);
        if (r.booted) {
            EXPECT_EQ(h.receive_word() & 0x30, 0x10u);
            EXPECT_EQ(h.ack(), 0);
        } else {
            EXPECT_EQ(h.ack(), -1);
        }
    }
}

TEST_F(SimCard, SetModeSequenceAndConverterCommands) {
    h.send_byte(37), h.send_byte(7), h.send_byte(3);
    EXPECT_EQ(h.ack(), 0);
    h.send_byte(36), h.send_byte(7);
    EXPECT_EQ(h.receive_word() >> 8, 3u);
    EXPECT_EQ(h.ack(), 0);
    h.send_byte(38), h.send_byte(2), h.send_byte(3);
    EXPECT_EQ(h.ack(), 0);
    // The two bytes are one big-endian value: 0x03e8 is 1000 kHz.
    h.send_byte(60), h.send_byte(0x03), h.send_byte(0xe8);
    EXPECT_EQ(h.ack(), 0);
    EXPECT_EQ(sim_card_board()->conv[0].speed_khz, 1000u);
    // converter memory: monitor revision at X:8, 24-bit words
    h.send_byte(34);
    // Read and write take the address as two bytes, high byte first, then a two-byte count and a
    // space byte. Space 1 is X here. The write's six data bytes are two 24-bit words, 0xabcdef at
    // 0x1234 and 1 at 0x1235.
    for (uint8_t b : {0, 8, 0, 1, 1})
        h.send_byte(b);
    EXPECT_EQ(h.receive_word(3), 250u);
    EXPECT_EQ(h.ack(), 0);
    h.send_byte(35);
    for (uint8_t b : {0x12, 0x34, 0, 2, 0})
        h.send_byte(b);
    for (uint8_t b : {0xab, 0xcd, 0xef, 0, 0, 1})
        h.send_byte(b);
    EXPECT_EQ(h.ack(), 0);
    EXPECT_EQ(sim_board_conv_read(sim_card_board(), 0, 0, 0x1235), 1u);
    EXPECT_EQ(sim_board_conv_read(sim_card_board(), 0, 0, 0x1234), 0xabcdefu);
    h.send_byte(41), h.send_byte(0);
    EXPECT_EQ(h.ack(), 0);
    h.send_byte(47), h.send_byte(0);
    EXPECT_EQ(h.receive_word(), 1u);
    EXPECT_EQ(h.ack(), 0);
}

TEST_F(SimCard, MemoryCommandsReadFillAndWriteEachSpace) {
    sim_core *c = sim_board_core(sim_card_board(), 0, 0, 0);
    struct row {
        int read, fill, write, space;
    };
    // Each row names the read, fill and write opcodes for one memory space.
    for (const row &r : {row{18, 19, 26, SIM_SPACE_P}, row{20, 21, 27, SIM_SPACE_X}, row{22, 23, 28, SIM_SPACE_Y}}) {
        SCOPED_TRACE(r.read);
        h.header(r.fill, 0x100, 3);
        // The fill value's top byte is dropped, because memory words are 24 bits.
        h.send_word(0xff123456);
        EXPECT_EQ(h.ack(), 0);
        h.header(r.write, 0x101, 1);
        h.send_word(0x777);
        EXPECT_EQ(h.ack(), 0);
        h.header(r.read, 0xff, 4);
        std::vector<uint32_t> got;
        for (int i = 0; i < 4; i++)
            got.push_back(h.receive_word());
        EXPECT_EQ(h.ack(), 0);
        // Reading four words from 0xff shows the untouched word below the fill (0), the filled
        // words, and the single write that replaced the fill at 0x101.
        EXPECT_EQ(got, (std::vector<uint32_t>{0, 0x123456, 0x777, 0x123456}));
        EXPECT_EQ(sim_core_mem_read(c, r.space, 0x101), 0x777u);
    }
}

TEST_F(SimCard, RegisterBlockReadPopsAtSshAndWritePushes) {
    sim_core *c = sim_board_core(sim_card_board(), 0, 0, 0);
    // push two levels through register 40
    h.write_regs(40, {0x111});
    h.write_regs(41, {0x222});
    // Two writes to register 40 push two stack levels, with register 41's write going into level 1
    // between them, so sp is 2 with 0x333 on top.
    h.write_regs(40, {0x333});
    EXPECT_EQ(sim_core_stack_ssh(c, 2), 0x333u);
    std::vector<uint32_t> all = h.read_regs(0, 52);
    ASSERT_EQ(all.size(), 52u);
    for (int composite : {0, 4, 9, 42, 45})
        EXPECT_EQ(all[composite], 0u) << composite;
    EXPECT_EQ(all[38], 2u);       // sp read before the pop
    EXPECT_EQ(all[40], 0x333u);   // ssh pops
    EXPECT_EQ(all[41], 0x222u);   // ssl read after the pop: level 1
    EXPECT_EQ(all[50], 1u);       // sc after the pop
    EXPECT_EQ(all[12], 0xffffffu);
    EXPECT_EQ(all[29], 0u);       // pc
    uint32_t sp;
    sim_core_reg_read(c, SIM_R_SP, 0, &sp);
    EXPECT_EQ(sp, 1u);
    // the debugger's empty-stack trick: sc+1, sp := 1, read 40..41
    h.write_regs(38, {0});
    h.write_regs(50, {1});
    h.write_regs(38, {1});
    std::vector<uint32_t> two = h.read_regs(40, 2);
    EXPECT_EQ(two[0], 0x111u);
    sim_core_reg_read(c, SIM_R_SP, 0, &sp);
    EXPECT_EQ(sp, 0u);
}

TEST_F(SimCard, QrixReadsComeLastRegisterFirstAndTheTraceBufferSeparately) {
    h.write_qrix(3, 0x1234);
    h.write_qrix(4, 0x5678);
    // Reading two registers from 3 returns register 4 first, then register 3.
    h.send_byte(29);
    h.send_byte(3);
    h.send_byte(2);
    EXPECT_EQ(h.receive_word(), 0x5678u);
    EXPECT_EQ(h.receive_word(), 0x1234u);
    EXPECT_EQ(h.ack(), 0);
    // Register 20 ignores writes and still reads 0.
    h.write_qrix(20, 0x999); // read-only qpabex
    EXPECT_EQ(h.qrix(20), 0u);
    h.send_byte(45);
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(h.receive_word(), 0x1000000u) << i; // nothing executed yet: invalid entries
    EXPECT_EQ(h.ack(), 0);
}

TEST_F(SimCard, StopsRaiseServiceRequestsAndGoWordsResume) {
    // 0..2 nop, 3 debug, 4 jmp 4
    h.write_p(0, {0, 0, 0, 0x000200, 0x0c0004});
    // Before any go, the device is stopped with no pending request.
    EXPECT_EQ(h.status_mode(), 3);
    EXPECT_EQ(h.who(), std::make_pair(0u, 0u));
    // Running from 0 hits the debug word at 3. The device stays in mode 3 and raises a request for
    // position 0, which op 50 then clears.
    h.go(16, 0, 0);
    EXPECT_EQ(h.status_mode(), 3);
    EXPECT_EQ(h.who(), std::make_pair(0u, 1u));
    h.send_byte(50);
    EXPECT_EQ(h.ack(), 0);
    EXPECT_EQ(h.who(), std::make_pair(0u, 0u));
    EXPECT_EQ(h.qrix(0) & SIM_QSCR_STATUS, (uint32_t)SIM_QSCR_DEBUG_INSN);
    EXPECT_EQ(h.qrix(20), 4u);
    EXPECT_EQ(h.qrix(19), 5u);
    EXPECT_EQ(h.qrix(17), 0x0AF080u);
    EXPECT_EQ(h.qrix(16), 4u);
    EXPECT_EQ(h.read_regs(29, 1)[0], 4u);
    // step-off: trace 1 with the jump words back to 3 (the jump is free)
    h.write_qrix(0, 1);
    h.write_qrix(6, 0);
    h.go(16, 0x0AF080, 2);
    EXPECT_EQ(h.qrix(0) & SIM_QSCR_STATUS, (uint32_t)SIM_QSCR_TRACE_END);
    EXPECT_EQ(h.qrix(20), 3u);
    // op 44: the injected jump consumes the count
    h.write_qrix(6, 1);
    h.go(44, 0xffffffff, 0);
    EXPECT_EQ(h.qrix(20), 1u);
    // forced stop: no request, no status bit
    h.write_qrix(0, 0);
    h.go(44, 0x0AF080, 4);
    EXPECT_EQ(h.status_mode(), 0);
    h.send_byte(42), h.send_byte(0);
    EXPECT_EQ(h.ack(), 0);
    EXPECT_EQ(h.status_mode(), 3);
    EXPECT_EQ(h.qrix(0) & SIM_QSCR_STATUS, 0u);
    EXPECT_EQ(h.who(), std::make_pair(0u, 0u));
}

TEST_F(SimCard, ResetActsOnEveryDeviceOfTheConverter) {
    sim_board_config cfg;
    sim_board_parse_layout("78401,78401,78402@0:1:0,78401@1:0:0", &cfg);
    cfg.reset_vector = 0x20;
    sim_card_configure(cfg);
    ASSERT_EQ(h.boot(), 0);
    sim_board *b = sim_card_board();
    for (sim_core *c : {sim_board_core(b, 0, 0, 0), sim_board_core(b, 0, 0, 1), sim_board_core(b, 0, 1, 0),
                        sim_board_core(b, 1, 0, 0)})
        sim_core_resume(c, SIM_GO_JUMP_FREE, 0x30);
    h.send_byte(43);
    h.send_byte(1);
    h.send_byte(0);
    EXPECT_EQ(h.ack(), 0);
    // The reset stops only converter 0's devices, at the configured reset vector 0x20. Converter
    // 1's device keeps running.
    for (sim_core *c : {sim_board_core(b, 0, 0, 0), sim_board_core(b, 0, 0, 1), sim_board_core(b, 0, 1, 0)}) {
        EXPECT_EQ(sim_core_mode(c), SIM_MODE_DEBUG);
        EXPECT_EQ(sim_core_qrix_read(c, SIM_Q_QPABFR), 0x20u);
    }
    EXPECT_EQ(sim_core_mode(sim_board_core(b, 1, 0, 0)), SIM_MODE_USER);
    // chain lengths per line, selection of the second line
    h.send_byte(47), h.send_byte(1);
    EXPECT_EQ(h.receive_word(), 1u);
    EXPECT_EQ(h.ack(), 0);
    h.select(1, 0);
    h.write_regs(43, {0xabc});
    uint32_t x0;
    sim_core_reg_read(sim_board_core(b, 0, 1, 0), SIM_R_X0, 0, &x0);
    EXPECT_EQ(x0, 0xabcu);
    // a selected position without a DSP: converter ops still answer, device ops never
    h.select(0, 5);
    h.send_byte(46);
    EXPECT_EQ(h.ack(), -1);
    h.send_byte(52);
    for (uint8_t v : {0, 6, 8, 1})
        h.send_byte(v);
    EXPECT_EQ(h.ack(), 0);
    EXPECT_EQ(b->conv[0].pos[0][5].kind, SIM_POS_OTHER);
}

TEST_F(SimCard, InjectedFaultsWithholdTheAcknowledge) {
    sim_faults &f = sim_card_board()->faults;
    // The fault withholds one acknowledge of opcode 46, and the next status read answers normally.
    f.no_ack_opcode = 46;
    f.no_ack_count = 1;
    h.send_byte(46);
    EXPECT_EQ(h.ack(), -1); // nothing at all comes back
    EXPECT_EQ(h.status_mode(), 3);
    f.mem_fail = 1;
    f.mem_space = SIM_SPACE_X;
    f.mem_addr = 0x10;
    // A 16-word X read from 0x8 covers the failing address 0x10 and is left unacknowledged. A
    // one-word read at 0x11 misses it and works.
    h.header(20, 0x8, 16);
    EXPECT_EQ(h.ack(), -1);
    h.header(20, 0x11, 1);
    (void)h.receive_word();
    EXPECT_EQ(h.ack(), 0);
    f.reg_fail = SIM_R_SR;
    // A failing status register spoils the whole 52-register block read.
    h.header(24, 0, 52);
    EXPECT_EQ(h.ack(), -1);
    // unknown opcodes are dropped unanswered; the next command works
    h.send_byte(99);
    EXPECT_EQ(h.ack(), -1);
    EXPECT_EQ(h.status_mode(), 3);
    // Unanswered commands only time out the ack, so the host never marks itself failed.
    EXPECT_EQ(h.failed, 0);
}

TEST_F(SimCard, SequencesRunFromTheConverterMemory) {
    sim_board *b = sim_card_board();
    // y:0 write qrix 3 := $42 ; y:3 store qrix 3 at x:(xptr) ; y:4 halt
    uint32_t seq[] = {4, 3, 0x42, 0x0302, 1};
    // The sequence goes into converter space 0 from address 0. X:2 and X:4 are seeded as the
    // sequence's start state, with 0x100 at X:4.
    for (uint32_t i = 0; i < 5; i++)
        sim_board_conv_write(b, 0, 0, i, seq[i]);
    sim_board_conv_write(b, 0, 1, 2, 0);
    sim_board_conv_write(b, 0, 1, 4, 0x100);
    // Opcode 32 starts the sequence. The host then answers the card's request by hand, with the
    // same port-2 steps that ack() uses.
    h.send_byte(32);
    h.wait(0x1, 1);
    sim_card_out(0, h.c());
    sim_card_out(2, 0x40);
    h.wait(0x1, 0);
    sim_card_out(2, 0);
    EXPECT_EQ(h.failed, 0);
    EXPECT_EQ(h.qrix(3), 0x42u);
    // The stored value lands at X:0x100, the address X:4 held, and X:4 advances to 0x102 while X:2
    // reads 4.
    EXPECT_EQ(sim_board_conv_read(b, 0, 1, 0x100), 0x42u);
    EXPECT_EQ(sim_board_conv_read(b, 0, 1, 4), 0x102u);
    EXPECT_EQ(sim_board_conv_read(b, 0, 1, 2), 4u);
}

} // namespace

namespace {

TEST(SimCardChain, ServiceRequestsNameEachStoppedDeviceInTurn) {
    sim_board_config cfg;
    ASSERT_EQ(sim_board_parse_layout("78401,78401,78401", &cfg), 0);
    sim_card_configure(cfg);
    host h;
    ASSERT_EQ(h.boot(), 0);
    sim_board *b = sim_card_board();
    // positions 0 and 2 stop at a debug instruction, 1 keeps looping
    for (int p = 0; p < 3; p++) {
        sim_core *c = sim_board_core(b, 0, 0, p);
        // Positions 0 and 2 get a debug word at P:0. Position 1 gets a jump that keeps it running.
        sim_core_mem_write(c, SIM_SPACE_P, 0, p == 1 ? 0x0c0000 : 0x000200);
        h.select(0, p);
        h.go(16, 0, 0);
    }
    h.select(0, 0);
    EXPECT_EQ(h.status_mode(), 3);
    std::pair<uint32_t, uint32_t> first = h.who();
    // Requests are named one at a time in position order: position 0 first (reported as 1), then
    // after op 50 position 2 (reported as 3).
    EXPECT_EQ(first, std::make_pair(0u, 1u));
    h.send_byte(50);
    EXPECT_EQ(h.ack(), 0);
    EXPECT_EQ(h.who(), std::make_pair(0u, 3u));
    // the host may also clear the request bit in converter X:32 itself
    h.send_byte(35);
    // Writes one zero word to converter X:32: address 0x0020, count 1, space 1, then three data
    // bytes.
    for (uint8_t v : {0, 32, 0, 1, 1, 0, 0, 0})
        h.send_byte(v);
    EXPECT_EQ(h.ack(), 0);
    EXPECT_EQ(h.who(), std::make_pair(0u, 0u));
    h.select(0, 1);
    // Position 1 never stopped, so its status mode reads 0.
    EXPECT_EQ(h.status_mode(), 0);
}

TEST(SimCardChain, DeviceRunningAtPowerOnAndHardwareBreakpointStop) {
    sim_board_config cfg = sim_board_default_config(1, SIM_TYPE_78401);
    cfg.running_at_power_on = 1;
    sim_card_configure(cfg);
    host h;
    ASSERT_EQ(h.boot(), 0);
    sim_core *c = sim_board_core(sim_card_board(), 0, 0, 0);
    // jmp 0 loop at 0..1: nop ; jmp 0
    sim_core_mem_write(c, SIM_SPACE_P, 1, 0x0c0000);
    // A device that runs from power-on reads mode 0 until op 42 stops it.
    EXPECT_EQ(h.status_mode(), 0);
    h.send_byte(42), h.send_byte(0);
    EXPECT_EQ(h.ack(), 0);
    EXPECT_EQ(h.status_mode(), 3);
    // p-fetch breakpoint at 1: stop with 0x8, pc = qpabex = 1, and a service request
    h.write_qrix(3, 1);
    h.write_qrix(4, 1);
    h.write_qrix(1, 0);
    h.write_qrix(2, 1 | 2 << 2 | 1 << 4 | 1 << 10);
    h.go(44, 0x0AF080, 0);
    EXPECT_EQ(h.status_mode(), 3);
    EXPECT_EQ(h.qrix(0) & SIM_QSCR_STATUS, (uint32_t)SIM_QSCR_HWBP);
    // The stop reports the hardware breakpoint status with register 20 at 1, and it raises a
    // service request for position 0.
    EXPECT_EQ(h.qrix(20), 1u);
    EXPECT_EQ(h.qrix(19), 2u);
    EXPECT_EQ(h.who(), std::make_pair(0u, 1u));
}

} // namespace

namespace {

TEST(SimCardKind0, OlderConverterBootsSelectsAndReportsStopsItsOwnWay) {
    sim_board_config cfg = sim_board_default_config(2, SIM_TYPE_78401);
    cfg.converter_kind = 0;
    sim_card_configure(cfg);
    host h;
    // hard reset: no monitor request, an acknowledge instead
    sim_card_out(2, 0x80);
    sim_card_out(0, 0);
    sim_card_out(0, 0x84);
    sim_card_out(0, 4);
    // The older converter does not raise 0x4 after the reset. It acknowledges instead and counts
    // as booted without a loader or monitor.
    EXPECT_EQ(sim_card_in(0) & 0x4, 0);
    EXPECT_EQ(h.ack(), 0);
    EXPECT_TRUE(sim_card_booted(0));
    // select position 1 on line 0: register 1 gets 0x18, register 11 1, register 12 the position bit
    for (std::vector<uint8_t> cmd : {std::vector<uint8_t>{37, 1, 0x18}, {37, 11, 1}, {37, 12, 1 << 1}}) {
        for (uint8_t v : cmd)
            h.send_byte(v);
        EXPECT_EQ(h.ack(), 0);
    }
    // core registers travel with scale 6: x0 is register 43
    h.header(25, 43 * 6, 1);
    h.send_word(0x4321);
    EXPECT_EQ(h.ack(), 0);
    uint32_t x0 = 0;
    sim_core_reg_read(sim_board_core(sim_card_board(), 0, 0, 1), SIM_R_X0, 0, &x0);
    EXPECT_EQ(x0, 0x4321u);
    // a stop of its own: status low bits read 1, and the debug state sits in converter X:1
    sim_core *c = sim_board_core(sim_card_board(), 0, 0, 1);
    sim_core_mem_write(c, SIM_SPACE_P, 0, 0x000200);
    h.go(16, 0, 0);
    h.send_byte(34);
    for (uint8_t v : {1, 1, 1})
        h.send_byte(v);
    // The stop shows as bit 0 of the word read from converter X:1.
    EXPECT_EQ(h.receive_word(3) & 1, 1u);
    EXPECT_EQ(h.ack(), 0);
    // The request also shows in the low bits of port 0, and the host's acknowledge clears them.
    EXPECT_EQ(sim_card_in(0) & 0xf, 0x1);
    EXPECT_EQ(h.ack(), 0); // the host acknowledges the request
    EXPECT_EQ(sim_card_in(0) & 0xf, 0);
}

} // namespace
