#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/reset.h"
#include "link_fake_converter.h"
#include "link_fake_peer.h"
#include "platform/clock.h"
#include "platform/port.h"
#include "link/link.h"
#include "link/link_door.h"
#include "target/device.h"
#include "link/link_dev.h"
#include "link/link_rows.h"
#include "link/link_start.h"
#include "link/vl_direct.h"
#include "link/vlp_proto.h"

namespace {

using bytes = std::vector<uint8_t>;

// ---- A library entry that plays an adapter with three DSPs ----------------

std::vector<bytes> library_packets;
// Device count that the stub returns in byte 5 of its reply to packet code 0xF4. Set it before
// link_start; the fixture puts it back to 3.
int library_devices = 3;

// Stands in for the library entry that vlp_attach_entry installs. It keeps a copy of each request,
// cut to a length taken from its code byte, in library_packets. It marks every reply with bytes 2
// and 3 set to 4 and 0, the same status header the adapter function uses, and it always returns 0.
int three_device_entry(const unsigned char *packet, unsigned char *reply) {
    // Any code not listed below is recorded as 3 bytes.
    int length = 3;
    switch (packet[1]) {
    // The length is the big-endian count in bytes 4..5 plus 7. A count of 0,3 gives a 10-byte
    // record, and it is cut from the packet as it was sent.
    case 0x1A: length = ((packet[4] << 8) | packet[5]) + 7; break;
    case 0xF3: length = 15; break;
    case 0xF0: case 0x20: case 0x22: case 0x24: length = 4; break;
    case 0x11: case 0x48: length = 5; break;
    default: break;
    }
    // The record must end on the packet's last byte, because PacketLinkTakesEveryDeviceOnTheChain
    // compares that byte with vlp_checksum.
    library_packets.emplace_back(packet, packet + length);
    reply[2] = 4;
    reply[3] = 0;
    // Only a 0xF4 reply carries the device count. The (unsigned char) cast keeps the value in one
    // byte, so 200 goes through as 200.
    if (packet[1] == 0xF4) reply[5] = (unsigned char)library_devices;
    return 0;
}

// Puts the engine and the stub's globals back before and after each test, so a device count or a
// recorded packet cannot leak into the next test.
class LinkStart : public ::testing::Test {
protected:
    void SetUp() override {
        engine_reset();
        library_packets.clear();
        library_devices = 3;
    }
    void TearDown() override { engine_reset(); }
};

// Each row gives the spec, whether link_start returns 1, whether the packet door is chosen, the
// interface kind and the expected port base. Hex text selects the direct back-end and is read as a
// port base, so "E" gives 0xE. A null spec selects the parallel packet link.
TEST_F(LinkStart, InterfaceStringChoosesTheBackEnd) {
    vlp_attach_entry(three_device_entry);
    struct row { const char *spec; int started; int packet; int kind; int base; };
    const row rows[] = {
        {"100", 1, 0, VLP_KIND_NONE, 0x100},
        {"300", 1, 0, VLP_KIND_NONE, 0x300},
        {"E", 1, 0, VLP_KIND_NONE, 0xE},
        {"isa", 1, 1, VLP_KIND_ISA, 0x100},
        {"parallel:3", 1, 1, VLP_KIND_PARALLEL, 0x100},
        {"veska", 1, 1, VLP_KIND_VESKA, 0x100},
        {"pci", 1, 1, VLP_KIND_PCI, 0x100},
        {"usb", 1, 1, VLP_KIND_USB, 0x100},
        {nullptr, 1, 1, VLP_KIND_PARALLEL, 0x100},
        {"pcmcia", 0, 0, VLP_KIND_NONE, 0x100},
        {"parallel:99", 1, 0, VLP_KIND_NONE, 0x100},  // refused: read as a port base
        {"FFFE", 0, 0, VLP_KIND_NONE, 0x100},          // ports would wrap
    };
    for (const row &r : rows) {
        // Gives the failure messages a label, since a null spec cannot be streamed.
        const char *what = r.spec ? r.spec : "null";
        // Every row starts from a reset engine with the stub attached again, so the previous row's
        // door or kind cannot decide this row's result.
        engine_reset();
        vlp_attach_entry(three_device_entry);
        EXPECT_EQ(link_start(r.spec), r.started) << what;
        // The door is chosen with the back-end, and stays the direct one
        // when the link did not start.
        EXPECT_EQ(link_door_used, r.packet ? &link_packet_door : &link_direct_door) << what;
        // Interface kind and port base are checked only when the link started.
        if (!r.started) continue;
        EXPECT_EQ(vlp_interface_kind, r.kind) << what;
        if (!r.packet) {
            // "parallel:99" is the one started row that expects a port base of 0 rather than the
            // row's base.
            EXPECT_EQ(port_base, r.spec && std::strcmp(r.spec, "parallel:99") == 0 ? 0 : r.base) << what;
            // A direct start reports exactly one device on chain (0, 0).
            EXPECT_EQ(link_get_chain_count(0, 0), 1) << what;
        }
    }
    // A reset leaves no packet door behind.
    ASSERT_EQ(link_start("usb"), 1);
    // A reset made after a packet start must put the door back to the direct one.
    engine_reset();
    EXPECT_EQ(link_door_used, &link_direct_door);
}

// The stub reports three devices. Each device should land on converter 0, link 0, at a position
// equal to its index.
TEST_F(LinkStart, PacketLinkTakesEveryDeviceOnTheChain) {
    vlp_attach_entry(three_device_entry);
    ASSERT_EQ(link_start("usb"), 1);
    for (int dev = 0; dev < 3; dev++) {
        int c = -1, l = -1, p = -1;
        ASSERT_EQ(link_get_device_position(dev, &c, &l, &p), 1);
        EXPECT_EQ(c, 0);
        EXPECT_EQ(l, 0);
        EXPECT_EQ(p, dev);
    }
    // The chain goes out as it grows: one DSP, two, then three.
    std::vector<int> chain_sizes;
    // Byte 5 of each 0x1A request holds the chain size sent at that step; the expected sequence is
    // 1, 2, 3.
    for (const bytes &b : library_packets)
        if (b[1] == 0x1A) chain_sizes.push_back(b[5]);
    EXPECT_EQ(chain_sizes, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(vlp_chain_count_sent(), 3);
    EXPECT_EQ(link_get_chain_count(0, 0), 3);
    // Each recorded packet's last byte must equal vlp_checksum taken over the packet and its full
    // recorded length.
    for (const bytes &b : library_packets) EXPECT_EQ(b.back(), vlp_checksum(b.data(), (int)b.size()));
}

// With 200 devices reported, the start must still succeed but send a chain count of only 1.
TEST_F(LinkStart, AdapterReportingTooManyDevicesKeepsOne) {
    library_devices = 200;  // 0x55 + position would overflow the address byte
    vlp_attach_entry(three_device_entry);
    ASSERT_EQ(link_start("usb"), 1);
    EXPECT_EQ(vlp_chain_count_sent(), 1);
    int c, l, p;
    link_get_device_position(1, &c, &l, &p);
    EXPECT_EQ(p, 0);  // never set
}

// A listener on a fixed port, when this machine lets us have it.
struct fixed_listener {
    // Listening socket, or -1 when the port could not be bound or listened on.
    int fd = -1;
    explicit fixed_listener(int port) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        // SO_REUSEADDR lets a port still held by a recently closed socket be bound again.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        // htons and htonl put the port and the loopback address in network byte order.
        a.sin_port = htons((uint16_t)port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // On failure the socket is closed and fd is set to -1, so the destructor leaves it alone
        // and the test skips.
        if (bind(fd, (sockaddr *)&a, sizeof a) != 0 || listen(fd, 1) != 0) {
            close(fd);
            fd = -1;
        }
    }
    // Closes only a socket that is open.
    ~fixed_listener() {
        if (fd >= 0) close(fd);
    }
};

// Every spec omits the port or gives 0, so vlp_open must fall back to the kind's default port:
// 1000 for Ethernet and 41475 for the server kind.
TEST_F(LinkStart, TcpInterfacesUseTheirDefaultPorts) {
    struct row { const char *spec; int port; int kind; };
    const row rows[] = {
        {"e:127.0.0.1", 1000, VLP_KIND_ETHERNET},
        {"ETHERNET:127.0.0.1:0", 1000, VLP_KIND_ETHERNET},
        {"server:127.0.0.1", 41475, VLP_KIND_SERVER},
    };
    for (const row &r : rows) {
        fixed_listener l(r.port);
        // GTEST_SKIP returns from the whole test, so the rows after a busy port are not run
        // either.
        if (l.fd < 0) GTEST_SKIP() << "port " << r.port << " is in use here";
        // No accept is needed: the listen backlog lets the kernel finish the handshake, so connect
        // succeeds and vlp_open returns 0.
        EXPECT_EQ(vlp_open(r.spec), 0) << r.spec;  // the kernel completes the connection
        EXPECT_EQ(vlp_interface_kind, r.kind) << r.spec;
        // Disconnects before the listener's destructor closes its socket at the end of the loop
        // body.
        vlp_disconnect();
    }
}

// ---- Register access over the fake converter ------------------------------

// The register layer as the link primitives use it: debug-port registers
// through the link, core registers by adapter number, and the pc as kept
// by the test.
struct fixture_regs {
    // Fake card for group 0 reads and writes; DirectPrimitives::SetUp points it at its own card.
    // Core register access dereferences it, so it must be set first.
    static link_fake_converter *card;
    // Program counter kept by the test, served as group 2.
    static uint32_t pc;
    // When nonzero, writes to qtc (group 1, position 6) return 0, which lets a test make link_step
    // fail.
    static int fail_qtc;
    // Map from register name to core number: a 1, b 5, lc 11, la 10, sr 39, x0 43, n0..n7 20..27
    // and r0..r7 30..37. It is built fresh on each call.
    static std::map<std::string, int> core_numbers() {
        std::map<std::string, int> m = {{"a", 1}, {"b", 5}, {"x0", 43}, {"lc", 11}, {"la", 10}, {"sr", 39}};
        for (int i = 0; i < 8; i++) {
            m["r" + std::to_string(i)] = 30 + i;
            m["n" + std::to_string(i)] = 20 + i;
        }
        return m;
    }
    // Group 1 holds debug-port registers (qscr at 0, qtc at 6), group 2 the pc, and group 0 core
    // registers by number. An unknown name returns 0 and leaves group and position unwritten; each
    // comma expression sets both outputs and then yields 1.
    static int find(int, const char *name, int *group, int *position) {
        std::string n = name;
        if (n == "qscr") return *group = 1, *position = 0, 1;
        if (n == "qtc") return *group = 1, *position = 6, 1;
        if (n == "pc") return *group = 2, *position = 0, 1;
        auto m = core_numbers();
        auto it = m.find(n);
        if (it == m.end()) return 0;
        *group = 0;
        *position = it->second;
        return 1;
    }
    // Returns 1 on success. A group 1 read goes over the link, and vl_read_qrix_regs' 0-on-success
    // result becomes 1.
    static int read(int dev, int group, int position, uint32_t *v) {
        if (group == 1) return vl_read_qrix_regs(dev, position, 1, v) == 0;
        if (group == 2) return v[0] = pc, 1;
        // Positions 1 and 5 (a and b) fill three words from core[position..position+2]. Reading a
        // with core[2] set to 9 gives v[1] = 9, and that is the count RepCountByAddressingMode
        // expects for "rep a".
        if (position == 1 || position == 5) {  // accumulators: three words
            for (int i = 0; i < 3; i++) v[i] = card->core[position + i];
            return 1;
        }
        v[0] = card->core[position];
        return 1;
    }
    // Group 1 goes through vl_write_qrix_regs unless fail_qtc blocks qtc, and group 2 replaces pc.
    // Group 0 stores only the first word, even for a and b.
    static int write(int dev, int group, int position, const uint32_t *v) {
        if (group == 1) {
            if (position == 6 && fail_qtc) return 0;
            return vl_write_qrix_regs(dev, position, 1, v) == 0;
        }
        if (group == 2) return pc = v[0], 1;
        card->core[position] = v[0];
        return 1;
    }
};
// The static members are defined with neutral values; each fixture sets the ones it relies on.
link_fake_converter *fixture_regs::card = nullptr;
uint32_t fixture_regs::pc = 0;
int fixture_regs::fail_qtc = 0;
// Table passed to link_set_reg_ops, in the order find, read, write.
const link_reg_ops fixture_ops = {fixture_regs::find, fixture_regs::read, fixture_regs::write};

// Starts the direct link at base 0x100, attaches the fake card there, and uses the virtual clock
// so that waits and timeouts cost no real time. It installs fixture_ops, then creates device 0. f
// then holds pointers into that device's fields, which the tests read and set directly.
class DirectPrimitives : public ::testing::Test {
protected:
    std::unique_ptr<link_fake_converter> card = std::make_unique<link_fake_converter>();
    link_dev_fields f{};
    void SetUp() override {
        engine_reset();
        clock_use_virtual(0, 1000);
        ASSERT_EQ(link_start("100"), 1);
        // The card is attached after link_start, at the base that start chose.
        card->attach(0x100);
        fixture_regs::card = card.get();
        fixture_regs::pc = 0x40;
        fixture_regs::fail_qtc = 0;
        link_set_reg_ops(&fixture_ops);
        ASSERT_EQ(dev_create(0, "78401"), 1);
        ASSERT_TRUE(link_dev_view(0, &f));
    }
    void TearDown() override {
        // Detaches the card and returns to the real clock before the reset, so the next test
        // starts without either.
        port_detach_card();
        clock_use_real();
        engine_reset();
    }
};

// link_add_rep_count reads the P word at pc (memory[0][0x40], because pc is 0x40). If that word is
// a rep, it adds the rep's count to *count. x:(r2) reads x memory at r2 = 0x100, giving 0x21.
// (r2)+n2 expects x at 0x110 = r2 + n2, which is 0x31. -(r2) expects x at 0xFF = r2 - 1, which is
// 0x41. Immediate #$123 adds 0x123, and a register operand adds that register's value. Absolute
// addressing, an unknown register and class 2 return 0.
TEST_F(DirectPrimitives, RepCountByAddressingMode) {
    card->core[32] = 0x100;  // r2
    card->core[22] = 0x10;   // n2
    card->core[30] = 0x321;  // r0
    card->core[11] = 0x44;   // lc
    card->core[1] = 0x1;     // a0
    card->core[2] = 0x9;     // a1
    card->memory[1][0x05] = 7;
    card->memory[2][0x05] = 8;
    card->memory[1][0x100] = 0x21;
    card->memory[2][0x100] = 0x22;
    card->memory[1][0x110] = 0x31;
    card->memory[1][0xFF] = 0x41;
    struct row { const char *what; uint32_t word; int ok; int added; };
    const row rows[] = {
        {"not a rep", 0x000000, 1, 0},
        {"rep #$123", 0x0623A1, 1, 0x123},
        {"rep x:$5", 0x060520, 1, 7},
        {"rep y:$5", 0x060560, 1, 8},
        {"rep x:(r2)", 0x066220, 1, 0x21},
        {"rep x:(r2)-n2", 0x064220, 1, 0x21},
        {"rep y:(r2)", 0x066260, 1, 0x22},
        {"rep x:(r2)+n2", 0x066A20, 1, 0x31},
        {"rep x:-(r2)", 0x067A20, 1, 0x41},
        {"rep x:absolute", 0x067220, 0, 0},
        {"rep r0", 0x06D020, 1, 0x321},
        {"rep lc", 0x06FF20, 1, 0x44},
        {"rep a", 0x06CE20, 1, 0x9},
        {"rep with an unknown register", 0x06C020, 0, 0},
        {"class 2", 0x068020, 0, 0},
    };
    for (const row &r : rows) {
        card->memory[0][0x40] = r.word;
        // count starts at 5 in every row, so the amount added is count - 5.
        int count = 5;
        EXPECT_EQ(link_add_rep_count(0, &count), r.ok) << r.what;
        // After a failure only the return value is checked; count is not.
        if (r.ok) {
            EXPECT_EQ(count, 5 + r.added) << r.what;
        }
    }
}

// link_step writes qtc (qrix[6]), sets bit 0 of qscr (qrix[0]), sends opcode 16, or 44 when
// pc_written is set, and clears pc_written. qtc is count - 1 plus any rep count, plus 1 after a pc
// write. For example, one step at rep #$123 after a pc write gives 0 + 0x123 + 1 = 0x124, and
// twenty plain steps give 19.
TEST_F(DirectPrimitives, StepWritesTheTraceCount) {
    card->memory[0][0x40] = 0;  // nop at pc
    struct row { const char *what; int count; int pc_written; uint32_t word; uint32_t qtc; int opcode; };
    const row rows[] = {
        {"one step", 1, 0, 0, 0, 16},
        {"one step after a pc write", 1, 1, 0, 1, 44},
        {"twenty steps", 20, 0, 0, 19, 16},
        {"one step at a rep", 1, 0, 0x0623A1, 0x123, 16},
        {"one step at a rep after a pc write", 1, 1, 0x0623A1, 0x124, 44},
    };
    for (const row &r : rows) {
        card->memory[0][0x40] = r.word;
        // qscr is set to 0x10 each row, so finding bit 0 set shows that the step set it.
        card->qrix[0] = 0x10;
        *f.pc_written = r.pc_written;
        // Clears the command log, so back() is this step's last command.
        card->commands.clear();
        ASSERT_EQ(link_step(0, r.count), 1) << r.what;
        EXPECT_EQ(card->qrix[6], r.qtc) << r.what;
        EXPECT_EQ(card->qrix[0] & 1, 1u) << r.what;
        EXPECT_EQ(card->commands.back()[0], r.opcode) << r.what;
        EXPECT_EQ(*f.pc_written, 0) << r.what;
    }
    // A step count of zero returns 0.
    EXPECT_EQ(link_step(0, 0), 0);
}

// With no register ops installed, link_step uses the link's own register path. qtc 0x55 is still
// replaced by count - 1 = 2. P word 0 is cleared so that it is not read as a rep. link_go then
// clears the trace bit again.
TEST_F(DirectPrimitives, StepThroughTheRegisterLayer) {
    link_set_reg_ops(nullptr);
    card->qrix[0] = 0;
    card->qrix[6] = 0x55;
    card->memory[0][0] = 0;
    ASSERT_EQ(link_step(0, 3), 1);
    EXPECT_EQ(card->qrix[6], 2u);
    EXPECT_EQ(card->qrix[0] & 1, 1u);
    ASSERT_EQ(link_go(0), 1);
    EXPECT_EQ(card->qrix[0] & 1, 0u);
}

// fail_qtc makes the qtc write fail. The step returns 0, pc_written stays set, and no restart
// command 44 goes out.
TEST_F(DirectPrimitives, FailedStepKeepsThePcWrite) {
    *f.pc_written = 1;
    fixture_regs::fail_qtc = 1;
    card->commands.clear();
    EXPECT_EQ(link_step(0, 1), 0);
    EXPECT_EQ(*f.pc_written, 1);
    for (const bytes &c : card->commands) EXPECT_NE(c[0], 44);
}

// From qscr 0x11, go clears only bit 0, leaving 0x10. After a pc write it sends 44, then
// go_words[0] and go_words[1] each as a 32-bit big-endian word: 0, 0x0A, 0xF0, 0x80 and 0, 0, 0,
// 0x77.
TEST_F(DirectPrimitives, GoClearsTheTraceBitAndThePcWrite) {
    card->qrix[0] = 0x11;
    f.go_words[0] = 0x0AF080;
    f.go_words[1] = 0x77;
    *f.pc_written = 1;
    ASSERT_EQ(link_go(0), 1);
    EXPECT_EQ(card->qrix[0], 0x10u);
    EXPECT_EQ(card->commands.back(), (bytes{44, 0, 0x0A, 0xF0, 0x80, 0, 0, 0, 0x77}));
    EXPECT_EQ(*f.pc_written, 0);
    ASSERT_EQ(link_go(0), 1);
    // The first go cleared pc_written, so the second go sends 16.
    EXPECT_EQ(card->commands.back()[0], 16);  // a resume, not a restart
}

// Reset into debug sends 43, 1, 0 and forgets the pending pc write. Reset into run sends 43, 0, 0.
TEST_F(DirectPrimitives, ResetDebugForgetsThePcWrite) {
    *f.pc_written = 1;
    ASSERT_EQ(link_reset_debug(0), 1);
    EXPECT_EQ(*f.pc_written, 0);
    EXPECT_EQ(card->commands.back(), (bytes{43, 1, 0}));
    ASSERT_EQ(link_reset_run(0), 1);
    EXPECT_EQ(card->commands.back(), (bytes{43, 0, 0}));
}

// A card mode of 3 reads as in debug (1), and mode 1 reads as not in debug (0) with working mode
// 1. While the card withholds its ack, the state query returns 0 and link_poll_stop returns -1.
TEST_F(DirectPrimitives, StatusAndWorkingMode) {
    int in_debug = -1, mode = -1;
    card->mode = 3;
    ASSERT_EQ(link_get_debug_state(0, &in_debug), 1);
    EXPECT_EQ(in_debug, 1);
    card->mode = 1;
    ASSERT_EQ(link_get_working_mode(0, &mode), 1);
    EXPECT_EQ(mode, 1);
    ASSERT_EQ(link_get_debug_state(0, &in_debug), 1);
    EXPECT_EQ(in_debug, 0);
    card->withhold_ack = true;
    EXPECT_EQ(link_get_debug_state(0, &in_debug), 0);
    EXPECT_EQ(link_poll_stop(0), -1);
}

// IR lengths are stored by their first three arguments, so a second call for (0, 1, 2) replaces
// the first. Connect boots the card, sets speed 10000 and core kind 3, and replays as opcode 52
// only the entries for converter 0, the device's own converter.
TEST_F(DirectPrimitives, ConnectBootsSetsSpeedModeAndReplaysIrLengths) {
    ASSERT_EQ(link_set_jtag_ir_length(0, 1, 2, 8), 1);
    ASSERT_EQ(link_set_jtag_ir_length(3, 0, 0, 5), 1);  // another converter's chain
    ASSERT_EQ(link_set_jtag_ir_length(0, 1, 2, 6), 1);  // replaces the first entry
    card->commands.clear();
    ASSERT_EQ(link_connect_device(0), 1);
    EXPECT_TRUE(card->booted);
    EXPECT_EQ(card->speed, 10000);
    EXPECT_EQ(card->core_kind, 3);
    auto ir = card->with_opcode(52);
    ASSERT_EQ(ir.size(), 1u);  // converter 3's entry belongs to another converter
    EXPECT_EQ(ir[0], (bytes{52, 1, 3, 6, 1}));
    EXPECT_EQ(vl_is_booted(0), 1);
}

// Revision word 8 of converter space 1 is masked to 12 bits: 0x10FA becomes 0xFA = 250, printed as
// 2.50.
TEST_F(DirectPrimitives, VersionTextFromTheMonitorRevision) {
    card->converter_memory[1][8] = 0x10FA;  // only the low 12 bits count: 250
    char text[256];
    ASSERT_EQ(link_version_text(0, text, sizeof text), 1);
    EXPECT_STREQ(text, "Vexlink monitor revision {2.50}");
}

// Rows of (link clock, target clock, expected PLL word) for vl_pll_word. A ratio of 40000 / 10000
// = 4 gives 0x40000 + 3. A zero quotient, as for 20000 against 10000, leaves only 0x40000. For 1
// against 5000, 4999 is masked to 12 bits before 0x8000 is added.
TEST(PllWord, FromTheClockRatio) {
    struct row { uint32_t link, target, word; };
    const row rows[] = {
        {10000, 40000, 0x40003},
        {10000, 10000, 0x40000},
        {20000, 10000, 0x40000},  // quotient 0: no ratio field
        {100, 1000, 0x40000 + 9 + 0x8000},
        {199, 199, 0x48000},
        {1, 5000, 0x40000 + (4999 & 0xfff) + 0x8000},
    };
    for (const row &r : rows) EXPECT_EQ(vl_pll_word(r.link, r.target), r.word) << r.link << " " << r.target;
}

// Switching is off at first, so the call returns -1. With it on and both clocks equal, it returns
// 0 and sends nothing. With link 10000 and target 40000, it saves the PLL word from x:0xFFFFFD
// into saved_pll, writes vl_pll_word(10000, 40000) = 0x40003, and sets the card speed to the
// target. It waits at least 3000 virtual ms. Switching back restores the saved word and the link
// speed.
TEST_F(DirectPrimitives, ClockSwitchSavesAndRestoresThePll) {
    EXPECT_EQ(vl_clock_switch(1), -1);  // switching is off
    *f.clock_switching = 1;
    card->commands.clear();
    EXPECT_EQ(vl_clock_switch(1), 0);  // equal clocks: nothing to do
    EXPECT_TRUE(card->commands.empty());

    *f.link_clock = 10000;
    *f.target_clock = 40000;
    card->memory[1][0xFFFFFD] = 0x050000;
    uint64_t before = clock_virtual_elapsed_ms();
    ASSERT_EQ(vl_clock_switch(1), 0);
    EXPECT_EQ(*f.saved_pll, 0x050000u);
    EXPECT_EQ(card->memory[1][0xFFFFFD], 0x40003u);
    EXPECT_EQ(card->speed, 40000);
    EXPECT_GE(clock_virtual_elapsed_ms() - before, 3000u);
    ASSERT_EQ(vl_clock_switch(0), 0);
    EXPECT_EQ(card->memory[1][0xFFFFFD], 0x050000u);
    EXPECT_EQ(card->speed, 10000);
}

// Returns -1 when the value would not change and 0 when it flips, storing the new value in
// clock_switching.
TEST_F(DirectPrimitives, ClockSwitchingTogglesOnlyOnChange) {
    EXPECT_EQ(vl_set_clock_switching(0), -1);
    EXPECT_EQ(vl_set_clock_switching(1), 0);
    EXPECT_EQ(*f.clock_switching, 1);
    EXPECT_EQ(vl_set_clock_switching(1), -1);
    EXPECT_EQ(vl_set_clock_switching(0), 0);
    EXPECT_EQ(*f.clock_switching, 0);
}

// Converter space 0 holds sequence words 0x500 + i at 0x20..0x27. Space 1 word 2 is the sequence
// pc and word 4 the x pointer. The first word's opcode decides where the breakpoint lands: 1 and 7
// at 0x20, 2 and 10 at 0x21, 4 at 0x23.
TEST_F(DirectPrimitives, SequenceBreakpointByOpcode) {
    // x4_after: the x pointer while the sequence runs; x4_cleared: after the
    // clear (opcode 2 advances it, and a step must leave it advanced).
    struct row { uint32_t op; uint32_t at; uint32_t x4_after; uint32_t x4_cleared; };
    const row rows[] = {{1, 0x20, 0x100, 0x100}, {10, 0x21, 0x100, 0x100}, {2, 0x21, 0x102, 0x102},
                        {4, 0x23, 0x100, 0x100}, {7, 0x20, 0x100, 0x100}};
    for (const row &r : rows) {
        // The sequence words are refilled every row, because setting a breakpoint overwrites one
        // of them.
        for (int i = 0; i < 8; i++) card->converter_memory[0][0x20 + i] = 0x500 + (uint32_t)i;
        card->converter_memory[0][0x20] = r.op;
        card->converter_memory[1][2] = 0x20;
        card->converter_memory[1][4] = 0x100;
        vl_seq_breakpoint bp{};
        ASSERT_EQ(vl_seq_set_breakpoint(0, &bp), 1) << r.op;
        EXPECT_EQ(bp.address, r.at) << r.op;
        EXPECT_EQ(card->converter_memory[1][4], r.x4_after) << r.op;
        if (r.at != 0x20) {
            // A breakpoint placed past 0x20 is written as the word 1 at its address.
            EXPECT_EQ(card->converter_memory[0][r.at], 1u) << r.op;
        }
        // The sequence ran to the breakpoint; clearing puts the sequence word
        // back and leaves the sequence pc at the breakpoint.
        ASSERT_EQ(vl_seq_clear_breakpoint(0, &bp), 1);
        if (r.at != 0x20) {
            EXPECT_EQ(card->converter_memory[0][r.at], 0x500u + (r.at - 0x20)) << r.op;
            EXPECT_EQ(card->converter_memory[1][2], r.at) << r.op;
        }
        EXPECT_EQ(card->converter_memory[1][4], r.x4_cleared) << r.op;
    }
    // Without an ack, setting a breakpoint returns 0.
    card->withhold_ack = true;
    vl_seq_breakpoint bp{};
    EXPECT_EQ(vl_seq_set_breakpoint(0, &bp), 0);
}

// One failing transfer inside the block makes the whole block write return 0. The following read
// of word 0x11 returns 2, the value the first, successful write left there.
TEST_F(DirectPrimitives, VexlinkMemoryBlockReportsAnyFailure) {
    uint32_t words[3] = {1, 2, 3};
    ASSERT_EQ(link_write_vl_memory_block(0, 2, 0x10, 3, words), 1);
    EXPECT_EQ(card->converter_memory[2][0x12], 3u);
    card->fail_opcode = 35;
    card->fail_skip = 1;
    EXPECT_EQ(link_write_vl_memory_block(0, 2, 0x10, 3, words), 0);
    card->fail_opcode = -1;
    uint32_t w = 0;
    ASSERT_EQ(link_read_vl_memory(0, 2, 0x11, &w), 1);
    EXPECT_EQ(w, 2u);
}

// Starting a sequence sends the single byte 32. The poll times out on the virtual clock and
// returns 0 until the card finishes, then returns 1 with ACK clear. After that, link_reset_vl
// returns 1.
TEST_F(DirectPrimitives, SequenceStartAndCompletion) {
    ASSERT_EQ(link_start_vl_sequence(0), 1);
    EXPECT_EQ(card->commands.back(), (bytes{32}));
    EXPECT_EQ(link_poll_vl_sequence(0), 0);  // not finished: times out
    card->finish_sequence();
    EXPECT_EQ(link_poll_vl_sequence(0), 1);
    EXPECT_EQ(card->status & link_fake_converter::ACK, 0);
    EXPECT_EQ(link_reset_vl(0), 1);
}

// Device rows 0..190 are accepted; 191 and -1 are refused, and a refused get sets all three
// outputs to -1. Vexlink 7 is accepted and 8 refused. Chain counts for vexlinks 8 and 9 are
// refused too.
TEST(Positions, RowsBeyond190AreRefused) {
    engine_reset();
    int c = 0, l = 0, p = 0;
    EXPECT_EQ(link_get_device_position(191, &c, &l, &p), 0);
    EXPECT_EQ(c, -1);
    EXPECT_EQ(l, -1);
    EXPECT_EQ(p, -1);
    EXPECT_EQ(link_get_device_vl(191), -1);
    EXPECT_EQ(link_get_device_vl(-1), -1);
    EXPECT_EQ(link_set_device_position(191, 0, 0, 0), 0);
    EXPECT_EQ(link_set_device_position(190, 7, 1, 23), 1);
    EXPECT_EQ(link_get_device_vl(190), 7);
    EXPECT_EQ(link_set_device_position(5, 8, 0, 0), 0);
    EXPECT_EQ(link_set_chain_count(8, 0, 1), 0);
    EXPECT_EQ(link_get_chain_count(9, 0), 0);
}

// ---- The packet link -------------------------------------------------------

bytes adapter(const bytes &q) {
    // Every reply starts with 0, the request code, then 4 and 0, the status header that
    // three_device_entry also writes, and ends with a 0 byte.
    bytes r = {0, q[1], 4, 0};
    if (q[1] == 0x30) {
        // Bytes 2..3 and 4..5 give the first and last register slots, big-endian. The reply gives
        // each slot i as the 32-bit word 0x0A0000 + i, so a read of 0..44 returns 45 words.
        int first = (q[2] << 8) | q[3], last = (q[4] << 8) | q[5];
        r.push_back(0);
        for (int i = first; i <= last; i++) {
            uint32_t v = 0x0A0000u + (uint32_t)i;
            for (int s = 24; s >= 0; s -= 8) r.push_back((uint8_t)(v >> s));
        }
    }
    // A 0x41 reply is zero-padded to 10 bytes plus the count in bytes 8..9.
    if (q[1] == 0x41) r.resize(10 + (size_t)((q[8] << 8) | q[9]), 0);
    if (q[1] == 0x01) r.insert(r.end(), {7, 2});
    if (q[1] == 0xF4) r.insert(r.end(), {0, 1});
    r.push_back(0);
    return r;
}

// Starts an Ethernet link to a fake peer on a local port, requires the packet door, installs
// fixture_ops and creates device 0 with its field view in f. Requests the peer has seen are
// compared through last().
class PacketPrimitives : public ::testing::Test {
protected:
    link_fake_peer peer{adapter};
    link_dev_fields f{};
    void SetUp() override {
        engine_reset();
        std::string spec = "e:127.0.0.1:" + std::to_string(peer.port);
        ASSERT_EQ(link_start(spec.c_str()), 1);
        ASSERT_EQ(link_door_used, &link_packet_door);
        link_set_reg_ops(&fixture_ops);
        ASSERT_EQ(dev_create(0, "78401"), 1);
        ASSERT_TRUE(link_dev_view(0, &f));
    }
    void TearDown() override {
        // Disconnects before the reset, so the peer is not left holding a live connection.
        vlp_disconnect();
        clock_use_real();
        engine_reset();
    }
    bytes last() { return peer.seen().back(); }
};

// Core numbers with no packet slot map to -1, among them 0, 4, 8, 9, 29 (pc), 42, 45 and anything
// from 52 up. The slots in between are packed, so 10 maps to 6 and 30 to 25.
TEST(PacketRegisterMap, SkipsTheRegistersWithoutASlot) {
    struct row { int core, packet; };
    const row rows[] = {{0, -1}, {1, 0},   {3, 2},   {4, -1},  {5, 3},   {7, 5},   {8, -1},  {9, -1},
                        {10, 6}, {28, 24}, {29, -1}, {30, 25}, {41, 36}, {42, -1}, {43, 37}, {44, 38},
                        {45, -1}, {46, 39}, {51, 44}, {52, -1}, {60, -1}};
    for (const row &r : rows) EXPECT_EQ(link_packet_register(r.core), r.packet) << r.core;
}

// Reading 52 core registers sends a single 0x30 request for slots 0..44. Mapped words get 0x0A0000
// + slot; unmapped words keep 0xCAFE.
TEST_F(PacketPrimitives, CoreRangeReadKeepsSkippedWords) {
    std::vector<uint32_t> words(52, 0xCAFE);
    ASSERT_EQ(vl_read_core_regs(0, 0, 52, words.data()), 0);
    auto q = last();
    EXPECT_EQ(bytes(q.begin() + 1, q.begin() + 6), (bytes{0x30, 0, 0, 0, 44}));
    for (int r = 0; r < 52; r++) {
        int p = link_packet_register(r);
        EXPECT_EQ(words[(size_t)r], p < 0 ? 0xCAFEu : 0x0A0000u + (uint32_t)p) << r;
    }
    uint32_t pair[2] = {0xCAFE, 0xCAFE};
    // Registers 8 and 9 have no slot, so nothing is sent and the words keep their values.
    ASSERT_EQ(vl_read_core_regs(0, 8, 2, pair), 0);  // nothing to transfer
    EXPECT_EQ(pair[0], 0xCAFEu);
    // 50 + 3 passes the 52-register core block, so the read returns -1.
    EXPECT_EQ(vl_read_core_regs(0, 50, 3, pair), -1);  // beyond the core block
}

TEST_F(PacketPrimitives, CoreRangeWriteSendsOnlyMappedRegisters) {
    // pc (29) has no slot. The single 0x31 request starts at slot 24 and carries 0x111, 0x333 and
    // 0x444 as big-endian 32-bit words, framed by the 0x55 marker and a checksum, 18 bytes in all.
    uint32_t words[4] = {0x111, 0x222, 0x333, 0x444};  // 28 omr, 29 pc, 30 r0, 31 r1
    size_t before = peer.seen().size();
    ASSERT_EQ(vl_write_core_regs(0, 28, 4, words), 0);
    ASSERT_EQ(peer.seen().size(), before + 1);
    bytes q = last();
    ASSERT_EQ(q.size(), 18u);
    EXPECT_EQ(q, (bytes{0x55, 0x31, 0, 24, 12, 0, 0, 1, 0x11, 0, 0, 3, 0x33, 0, 0, 4, 0x44, vlp_checksum(q.data(), 18)}));
}

// qrix register 0 answers 0x0A0000 + 45, so qrix slots begin at 45, and register 34 answers 45 +
// 34 = 79.
TEST_F(PacketPrimitives, QrixAndMemoryTransfers) {
    uint32_t q[2];
    ASSERT_EQ(vl_read_qrix_regs(0, 0, 2, q), 0);
    EXPECT_EQ(q[0], 0x0A0000u + 45);
    ASSERT_EQ(vl_read_qrix_regs(0, 34, 1, q), 0);  // JTAG identification
    EXPECT_EQ(q[0], 0x0A0000u + 79);
    uint32_t w[2] = {0x123456, 0xFFABCDEF};
    ASSERT_EQ(vl_write_memory(0, 2, 0x10, 2, w), 0);
    bytes sent = last();
    // Memory words go out as 24-bit big-endian values from byte 11, so the top byte 0xFF of the
    // second word is dropped.
    EXPECT_EQ(bytes(sent.begin() + 11, sent.begin() + 17), (bytes{0x12, 0x34, 0x56, 0xAB, 0xCD, 0xEF}));
    ASSERT_EQ(vl_fill_memory(0, 1, 0x20, 4, 7), 0);
    EXPECT_EQ(last()[1], 0x42);
    // Memory space 3 is refused, and a JTAG reset is refused on the packet door; both return -1.
    EXPECT_EQ(vl_read_memory(0, 3, 0, 1, w), -1);
    EXPECT_EQ(vl_reset_jtag(0, 1), -1);
}

// A packet step is one 0x48 request with the count in bytes 2..3. The peer's zeros hold no rep, so
// 20 goes unchanged. Both step and go clear pc_written.
TEST_F(PacketPrimitives, StepAddsTheRepCountAndClearsThePcWrite) {
    fixture_regs::pc = 0x40;
    // The P word at pc comes from a block read: the peer answers zeros
    // except where told, so plant nothing: no REP, the count goes as is.
    *f.pc_written = 1;
    ASSERT_EQ(link_step(0, 20), 1);
    auto q = last();
    EXPECT_EQ(q[1], 0x48);
    EXPECT_EQ((q[2] << 8) | q[3], 20);
    EXPECT_EQ(*f.pc_written, 0);
    *f.pc_written = 1;
    ASSERT_EQ(link_go(0), 1);
    EXPECT_EQ(*f.pc_written, 0);
}

// The adapter's status byte 2 of 4 reads as stopped, so the poll returns 1. A reply with a bad
// marker makes it return -1.
TEST_F(PacketPrimitives, PollAsksWhateverStartedTheDevice) {
    // Running since before this layer knew (found running at start-up).
    EXPECT_EQ(link_poll_stop(0), 1);
    peer.behaviour = link_fake_peer::BAD_MARKER;
    EXPECT_EQ(link_poll_stop(0), -1);
}

// The adapter's status reply reads as debug state 3 and working mode 3.
TEST_F(PacketPrimitives, StatusMapping) {
    int in_debug = -1, mode = -1;
    ASSERT_EQ(link_get_debug_state(0, &in_debug), 1);
    EXPECT_EQ(in_debug, 3);
    ASSERT_EQ(link_get_working_mode(0, &mode), 1);
    EXPECT_EQ(mode, 3);
}

// The text names the interface and the peer's address, followed by the version taken from the
// adapter's reply.
TEST_F(PacketPrimitives, VersionTextNamesTheInterface) {
    char text[256];
    ASSERT_EQ(link_version_text(0, text, sizeof text), 1);
    EXPECT_STREQ(text, "Ethernet (127.0.0.1) software ver. {2.07}\n");
}

// On the packet door, Vexlink memory calls and sequence starts return 1 and send nothing. The
// timeout and port-base getters return 1.
TEST_F(PacketPrimitives, VexlinkMemoryIsAcceptedAndIgnored) {
    size_t before = peer.seen().size();
    uint32_t w = 5;
    EXPECT_EQ(link_write_vl_memory(0, 0, 0, 1), 1);
    EXPECT_EQ(link_read_vl_memory(0, 0, 0, &w), 1);
    EXPECT_EQ(link_start_vl_sequence(0), 1);
    EXPECT_EQ(peer.seen().size(), before);
    EXPECT_EQ(link_get_timeout(), 1);
    EXPECT_EQ(link_get_port_base(), 1);
}

// The 0xF3 request carries (1 << length) - 1 big-endian in bytes 8..11, held at 0xFFFFFFFF for
// lengths of 32 and above: 5 gives 31 and 31 gives 0x7FFFFFFF.
TEST_F(PacketPrimitives, IrLengthMaskDoesNotOverflow) {
    struct row { int length; uint32_t mask; };
    const row rows[] = {{5, 31}, {31, 0x7FFFFFFF}, {32, 0xFFFFFFFF}, {40, 0xFFFFFFFF}};
    for (const row &r : rows) {
        ASSERT_EQ(link_set_jtag_ir_length(0, 0, 1, r.length), 1);
        auto q = last();
        ASSERT_EQ(q[1], 0xF3) << r.length;
        uint32_t mask = ((uint32_t)q[8] << 24) | ((uint32_t)q[9] << 16) | ((uint32_t)q[10] << 8) | q[11];
        EXPECT_EQ(mask, r.mask) << r.length;
    }
}

// With a link clock of 10000, connect sends a 0x11 request whose bytes 2..3 hold 5.
TEST_F(PacketPrimitives, ConnectSetsTheClockFromTheLinkClock) {
    *f.link_clock = 10000;
    ASSERT_EQ(link_connect_device(0), 1);
    auto q = last();
    EXPECT_EQ(q[1], 0x11);
    EXPECT_EQ((q[2] << 8) | q[3], 5);  // 2500 kHz on Ethernet: the first value reached is 2300
}

}  // namespace

namespace {

// ---- Transfers posted ahead ------------------------------------------------

// Starts the packet link to peer and creates device 0 on it: 1 / 0.
bool start_on(const link_fake_peer &peer) {
    // The spec uses the peer's port. Because of &&, dev_create is not tried when the start fails.
    std::string spec = "e:127.0.0.1:" + std::to_string(peer.port);
    return link_start(spec.c_str()) == 1 && dev_create(0, "78401") == 1;
}

// Three reads posted together, the first `asked` of them then made as a
// caller that stops at the first failure makes them, then a version
// request.  The peer fails request `fail_at` of the three (an error result,
// or the connection closes instead of answering).
struct posted_case {
    const char *name;
    // How many of the three reads are then made, in posted order, stopping at the first failure.
    int asked;
    int fail_at;  // 0..2, or -1: no fault
    // The peer closes the connection instead of answering the failing request.
    bool close;
};

struct posted_run {
    std::vector<int> results;   // of the reads asked
    // Return value of link_version_text.
    int version_ok = 0;
    std::string version;
    size_t requests_after = 0;  // requests the peer saw from the first read on
    // vlp_tcp_sends made from the first read on. Comparing it with requests_after shows how many
    // requests shared a send.
    uint64_t sends = 0;
    // vlp_posted_owed at the end of the scope; it must be 0 so that no later reply is taken as an
    // answer it is not.
    int owed = 0;               // replies still owed after the version request
};

// Runs one case with posting on or off, so both runs can be compared. The peer answers with the
// adapter, but request fail_at (counted from the first read) gets error byte 0x43 and, if asked,
// closes the connection.
posted_run run_posted(const posted_case &c, bool post) {
    engine_reset();
    int index = -1;  // requests from the first read on
    // Lets the callback reach the peer it is built into; it is set before start_on sends anything.
    link_fake_peer *peer_at = nullptr;
    link_fake_peer peer([&](const bytes &q) {
        bytes r = adapter(q);
        // index stays at -1 during start-up, so those requests never fail. The post-increment
        // makes fail_at 0 the first request after index becomes 0.
        if (index >= 0 && index++ == c.fail_at) {
            if (c.close) peer_at->behaviour = link_fake_peer::CLOSE;
            r[3] = 0x43;
        }
        return r;
    });
    peer_at = &peer;
    posted_run run;
    EXPECT_TRUE(start_on(peer));
    const size_t before = peer.seen().size();
    const uint64_t sends = vlp_tcp_sends;
    uint32_t w[8];
    // Three different reads: qrix 0..3, core 1..3, and the pc slot through vlp_read_words. Each
    // gives 0 on success and -1 otherwise.
    auto read = [&](int i) {
        switch (i) {
        case 0: return vl_read_qrix_regs(0, 0, 4, w);
        case 1: return vl_read_core_regs(0, 1, 3, w);
        default: return vlp_read_words(0, LINK_PACKET_PC, 1, w) == 0 ? 0 : -1;
        }
    };
    // Counting starts here, after start-up traffic.
    index = 0;
    {
        // The posts, the reads that take them and the version request share one scope, which has
        // closed before the send and request counts are taken.
        link_post_scope scope;
        if (post) {
            // link_post_begin returns 1 only on the TCP door. The three reads made between begin
            // and end are posted, and later reads made in the same order take their replies.
            EXPECT_EQ(link_post_begin(), 1);
            for (int i = 0; i < 3; i++) read(i);
            link_post_end();
        }
        for (int i = 0; i < c.asked; i++) {
            run.results.push_back(read(i));
            // Stops at the first failure, as a real caller would.
            if (run.results.back() != 0) break;
        }
        char text[256];
        run.version_ok = link_version_text(0, text, sizeof text);
        run.version = text;
        run.owed = vlp_posted_owed();
    }
    // Counted after the scope closes, so anything the close sent is included.
    run.sends = vlp_tcp_sends - sends;
    run.requests_after = peer.seen().size() - before;
    vlp_disconnect();
    engine_reset();
    return run;
}

// For each case, posting must not change what a caller sees: the same results and the same version
// text as the unposted run, with nothing owed.
TEST(PostedTransfers, RepliesGoToTheirOwnRequestsWhateverFails) {
    const posted_case cases[] = {
        {"all asked", 3, -1, false},
        {"first fails", 3, 0, false},
        {"second fails", 3, 1, false},
        {"third fails", 3, 2, false},
        {"caller stops after one", 1, -1, false},
        {"something else asked first", 0, -1, false},
        {"closed at the second", 3, 1, true},
    };
    for (const posted_case &c : cases) {
        SCOPED_TRACE(c.name);
        const posted_run alone = run_posted(c, false), together = run_posted(c, true);
        EXPECT_EQ(together.results, alone.results);
        EXPECT_EQ(together.version_ok, alone.version_ok);
        EXPECT_EQ(together.version, alone.version);
        EXPECT_EQ(together.owed, 0);
        if (c.close) {
            // When the connection closes, the version request fails in both runs as well.
            EXPECT_EQ(together.version_ok, 0);
            continue;
        }
        EXPECT_EQ(together.version, "Ethernet (127.0.0.1) software ver. {2.07}\n");
        // Posted reads that went out stay on the wire even when nobody asks
        // for them; none goes out when the first one asked is another request.
        EXPECT_EQ(together.requests_after, c.asked == 0 ? 1u : 4u);
        // Posted reads share one send and the version request takes another; unposted, every
        // request is a send of its own.
        EXPECT_EQ(together.sends, c.asked == 0 ? 1u : 2u);
        EXPECT_EQ(alone.sends, alone.requests_after);
    }
}

// A posted request that was not asked for must not be sent again in front
// of a later group, and a write posted after a request that differs from
// what is asked is never sent.
TEST(PostedTransfers, OnlyTheAskedPrefixIsTaken) {
    engine_reset();
    link_fake_peer peer{adapter};
    ASSERT_TRUE(start_on(peer));
    const size_t before = peer.seen().size();
    uint32_t w[4] = {1, 2, 3, 4};
    {
        link_post_scope scope;
        ASSERT_EQ(link_post_begin(), 1);
        vl_read_qrix_regs(0, 0, 2, w);
        vl_write_memory(0, 0, 0x10, 1, w);
        link_post_end();
        // Another read than the one posted: nothing posted goes out.
        EXPECT_EQ(vl_read_qrix_regs(0, 0, 3, w), 0);
    }
    std::vector<bytes> seen = peer.seen();
    ASSERT_EQ(seen.size() - before, 1u);
    EXPECT_EQ(seen.back()[1], 0x30);
    EXPECT_EQ(vlp_posted_owed(), 0);
    vlp_disconnect();
    engine_reset();
}

// The direct and library doors take no posts: each transfer goes alone.
TEST(PostedTransfers, OnlyTcpTakesPosts) {
    engine_reset();
    vlp_attach_entry(three_device_entry);
    ASSERT_EQ(link_start("usb"), 1);
    EXPECT_EQ(link_post_begin(), 0);
    EXPECT_EQ(vlp_is_posting(), 0);
    engine_reset();
}

}  // namespace

namespace {

// ---- Writes deferred -------------------------------------------------------

// A scope of deferred writes against a peer that fails the request with
// command `fail_command` (0: none) the `fail_nth` time it sees it: what the
// transfers answered, what the peer saw, how many sends it took.
struct deferred_run {
    std::vector<int> results;   // of each step, in order (0 success)
    // Return value of scope.end().
    int scope_ok = 0;
    // Code byte of each request the peer saw from the first step on, leaving out the final check
    // read.
    std::vector<uint8_t> commands;  // the peer's requests from the first step on
    uint64_t sends = 0;
    // vlp_deferred_owed after the scope ends.
    int owed = 0;
};

// Runs one step sequence inside a deferred-write scope against a peer that returns error byte 0x43
// on the fail_nth request carrying fail_command. A qrix read made afterwards must get its own
// reply, which shows that no deferred reply is left in the stream.
deferred_run run_deferred(const std::vector<char> &steps, uint8_t fail_command, int fail_nth = 1) {
    engine_reset();
    int seen = 0;
    link_fake_peer peer([&](const bytes &q) {
        bytes r = adapter(q);
        // seen counts only requests carrying fail_command, so fail_nth 2 fails the second such
        // request.
        if (fail_command && q[1] == fail_command && ++seen == fail_nth) r[3] = 0x43;
        return r;
    });
    EXPECT_TRUE(start_on(peer));
    const size_t before = peer.seen().size();
    const uint64_t sends = vlp_tcp_sends;
    deferred_run run;
    uint32_t w[4] = {1, 2, 3, 4};
    {
        link_defer_scope scope;
        for (char step : steps) {
            switch (step) {
            case 'w': run.results.push_back(vl_write_memory(0, 0, 0x10, 1, w)); break;   // deferred
            case 'r': run.results.push_back(vl_read_memory(0, 0, 0x10, 2, w)); break;     // waits
            // link_go returns 1 on success; it is mapped to 0 / -1 like the other steps.
            case 'g': run.results.push_back(link_go(0) ? 0 : -1); break;                  // run control
            // link_defer_check returns 1 when every deferred write succeeded, mapped to 0 / -1.
            case 'c': run.results.push_back(link_defer_check() ? 0 : -1); break;
            }
        }
        run.scope_ok = scope.end();
        run.owed = vlp_deferred_owed();
    }
    // Afterwards the stream is in step: a read gets its own reply.
    uint32_t q[2] = {0, 0};
    EXPECT_EQ(vl_read_qrix_regs(0, 0, 2, q), 0);
    // Slot LINK_PACKET_QRIX + 1 answers qrix register 1, so a value from any other slot would show
    // that replies had shifted.
    EXPECT_EQ(q[1], 0x0A0000u + LINK_PACKET_QRIX + 1);
    // The final check read's own send is subtracted.
    run.sends = vlp_tcp_sends - sends - 1;
    // The last request seen is the check read, so it is left out.
    for (size_t i = before; i < peer.seen().size() - 1; i++) run.commands.push_back(peer.seen()[i][1]);
    vlp_disconnect();
    engine_reset();
    return run;
}

// A write's result of 0 only means it was deferred, and a failed write shows up in scope_ok. Two
// writes and a read share one send. A go waits for the writes, so it needs a send of its own, and
// it is never sent after a failed write, even once a read has taken that write's reply. Reads are
// not deferred: a failing read returns -1 and does not fail the scope.
TEST(DeferredWrites, FailuresAreKeptAndNothingStartsAfterThem) {
    struct row {
        const char *name;
        std::vector<char> steps;  // w write, r read, g go, c check
        uint8_t fail;             // command failed, at its fail_nth request
        int fail_nth;
        std::vector<int> results;
        int scope_ok;
        std::vector<uint8_t> commands;
        uint64_t sends;
    };
    const row rows[] = {
        {"writes ride with the read", {'w', 'w', 'r'}, 0, 0, {0, 0, 0}, 1, {0x40, 0x40, 0x41}, 1},
        {"a read after a failed write answers for itself", {'w', 'r', 'r'}, 0x40, 1, {0, 0, 0}, 0,
         {0x40, 0x41, 0x41}, 2},
        {"the second write fails", {'w', 'w', 'r'}, 0x40, 2, {0, 0, 0}, 0, {0x40, 0x40, 0x41}, 1},
        {"no go after a failed write", {'w', 'g'}, 0x40, 1, {0, -1}, 0, {0x40}, 1},
        {"nor once a read took its reply", {'w', 'r', 'g'}, 0x40, 1, {0, 0, -1}, 0, {0x40, 0x41}, 1},
        {"a go waits for the writes", {'w', 'g'}, 0, 0, {0, 0}, 1, {0x40, 0x20}, 2},
        {"the scope's end checks what is owed", {'w', 'w'}, 0x40, 1, {0, 0}, 0, {0x40, 0x40}, 1},
        {"a check waits", {'w', 'c', 'r'}, 0x40, 1, {0, -1, 0}, 0, {0x40, 0x41}, 2},
        {"reads alone are untouched", {'r', 'r'}, 0x41, 1, {-1, 0}, 1, {0x41, 0x41}, 2},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        const deferred_run got = run_deferred(r.steps, r.fail, r.fail_nth);
        EXPECT_EQ(got.results, r.results);
        EXPECT_EQ(got.scope_ok, r.scope_ok);
        EXPECT_EQ(got.commands, r.commands);
        EXPECT_EQ(got.sends, r.sends);
        EXPECT_EQ(got.owed, 0);
    }
}

// A connection that closes with replies owed fails the scope.
TEST(DeferredWrites, AClosedConnectionFailsTheScope) {
    engine_reset();
    link_fake_peer peer{adapter};
    ASSERT_TRUE(start_on(peer));
    peer.behaviour = link_fake_peer::CLOSE;
    uint32_t w = 5;
    link_defer_scope scope;
    EXPECT_EQ(vl_write_memory(0, 0, 0x10, 1, &w), 0);
    EXPECT_EQ(scope.end(), 0);
    EXPECT_EQ(vlp_deferred_owed(), 0);
    vlp_disconnect();
    engine_reset();
}

// The direct and library doors defer nothing: each write is made and
// checked on its own.
TEST(DeferredWrites, OnlyTcpDefers) {
    engine_reset();
    vlp_attach_entry(three_device_entry);
    ASSERT_EQ(link_start("usb"), 1);
    library_packets.clear();
    uint32_t w = 5;
    link_defer_scope scope;
    EXPECT_EQ(vl_write_memory(0, 0, 0x10, 1, &w), 0);
    EXPECT_EQ(library_packets.size(), 1u);
    EXPECT_EQ(link_defer_check(), 1);
    EXPECT_EQ(scope.end(), 1);
    engine_reset();
}

// A polled start sends the stop's reads behind its status; the stop's group
// that asks for them takes them without sending them again.
TEST(PostedTransfers, AStopTakesTheReadsSentWithTheStart) {
    engine_reset();
    std::atomic<int> running_once{0};
    link_fake_peer peer([&](const bytes &q) {
        bytes r = adapter(q);
        // exchange(0) reads and clears in one step, so only one status reply says running.
        if (q[1] == 0x00 && running_once.exchange(0)) r[2] = 0;  // still running
        return r;
    });
    ASSERT_TRUE(start_on(peer));
    running_once = 1;  // the first go's status
    uint32_t q[2] = {0, 0};
    auto reads = [&](int) { return vl_read_qrix_regs(0, 0, 2, q) == 0 && vl_read_core_regs(0, 1, 2, q) == 0 ? 0 : -1; };
    // The hook is saved so that it can be put back at the end of the test.
    int (*saved)(int, int) = link_stop_reads;
    // Static, so the captureless lambda below, which must convert to a plain function pointer, can
    // reach it.
    static std::function<int(int)> ahead;
    ahead = reads;
    link_stop_reads = [](int dev, int) { return ahead(dev); };
    const size_t before = peer.seen().size();
    const uint64_t sends = vlp_tcp_sends;
    // The first poll still sees the device running and returns 0; the second returns 1. Five
    // requests went out in two sends.
    ASSERT_EQ(link_go_polled(0), 1);
    EXPECT_EQ(link_poll_stop(0), 0);
    // Not stopped: the reads' replies are dropped, the next status is sent.
    EXPECT_EQ(link_poll_stop(0), 1);
    EXPECT_EQ(peer.seen().size() - before, 5u);
    EXPECT_EQ(vlp_tcp_sends - sends, 2u);
    // Stopped this time: the group asks for the very reads and takes them.
    ASSERT_EQ(link_go_polled(0), 1);
    EXPECT_EQ(link_poll_stop(0), 1);
    const size_t at = peer.seen().size();
    const uint64_t s2 = vlp_tcp_sends;
    EXPECT_EQ(link_grouped([&] { return reads(0); }), 0);
    EXPECT_EQ(q[1], 0x0A0001u);  // core register 2 is packet register 1
    EXPECT_EQ(peer.seen().size(), at);
    EXPECT_EQ(vlp_tcp_sends, s2);
    EXPECT_EQ(vlp_posted_owed(), 0);
    // The saved hook is put back before the reset, so later tests use the link's own stop reads.
    link_stop_reads = saved;
    vlp_disconnect();
    engine_reset();
}

}  // namespace
