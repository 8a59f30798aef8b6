#include <gtest/gtest.h>
#include <functional>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "base/fe.h"
#include "base/reset.h"
#include "engine/session/scr_screen.h"
#include "link_fake_peer.h"
#include "platform/clock.h"
#include "platform/sock.h"
#include "link/vlp_proto.h"

namespace {

using bytes = std::vector<uint8_t>;

// Replies as an adapter would, with data derived from the request so that
// misplaced offsets show: register r reads as 0x0A0000 + r, memory byte i
// of a block read as (address + i) & 0xff.
bytes adapter_reply(const bytes &q) {
    bytes r = {0, q[1], 4, 0};
    switch (q[1]) {
    case 0x01: r.push_back(7); r.push_back(2); break;  // minor 7, major 2
    case 0xF4: r.push_back(0); r.push_back(3); break;
    case 0x30: {
        int first = (q[2] << 8) | q[3], last = (q[4] << 8) | q[5];
        r.push_back(0);
        for (int i = first; i <= last; i++) {
            uint32_t v = 0x0A0000u + (uint32_t)i;
            r.push_back((uint8_t)(v >> 24)); r.push_back((uint8_t)(v >> 16));
            r.push_back((uint8_t)(v >> 8)); r.push_back((uint8_t)v);
        }
        break;
    }
    case 0x41: {
        uint32_t addr = ((uint32_t)q[2] << 24) | (q[3] << 16) | (q[4] << 8) | q[5];
        int n = (q[8] << 8) | q[9];
        r.resize(10);
        for (int i = 0; i < n; i++) r.push_back((uint8_t)(addr + (uint32_t)i));
        break;
    }
    case 0xE0: {
        // One byte per chained device; the checksum slot below ends it.
        for (int i = 0; i < 3; i++) r.push_back((uint8_t)(0x30 + i));
        break;
    }
    default: break;
    }
    r.push_back(0);  // checksum slot
    return r;
}

class PacketLink : public ::testing::Test {
protected:
    link_fake_peer peer{adapter_reply};
    void SetUp() override {
        engine_reset();
        std::string spec = "e:127.0.0.1:" + std::to_string(peer.port);
        ASSERT_EQ(vlp_open(spec.c_str()), 0);
    }
    void TearDown() override {
        vlp_disconnect();
        clock_use_real();
    }
    bytes last() {
        auto all = peer.seen();
        return all.empty() ? bytes{} : all.back();
    }
};

bytes with_checksum(bytes b) {
    b.push_back(vlp_checksum(b.data(), (int)b.size() + 1));
    return b;
}

TEST(PacketChecksum, SumsBytesOneToLengthMinusTwo) {
    struct row { bytes packet; uint8_t sum; };
    const row rows[] = {
        {{0x55, 0x20, 0xE0, 0}, 0x00},
        {{0x55, 0x00, 0}, 0x00},
        {{0x57, 0x48, 0x01, 0x02, 0}, 0x4B},
        {{0xFF, 0xFF, 0xFF, 0}, 0xFE},  // byte 0 is not summed
    };
    for (const row &r : rows) EXPECT_EQ(vlp_checksum(r.packet.data(), (int)r.packet.size()), r.sum);
}

TEST_F(PacketLink, EverySenderBuildsItsPacket) {
    uint8_t status = 0;
    int a = 0, b = 0;
    uint32_t w[2] = {0x123456, 0xABCDEF};
    uint8_t blk[6] = {1, 2, 3, 4, 5, 6};
    struct row { const char *what; std::function<int()> call; bytes expect; };
    const row rows[] = {
        {"status", [&] { return vlp_device_status(2, &status); }, {0x57, 0x00}},
        {"version", [&] { return vlp_version(0, &a, &b); }, {0x55, 0x01}},
        {"count", [&] { return vlp_count_devices(&a); }, {0x55, 0xF4}},
        {"divisor", [&] { return vlp_send_clock_divisor(3); }, {0x55, 0x11, 0x00, 0x03}},
        {"chain", [&] { uint8_t k[3] = {14, 0, 14}; return vlp_send_chain_kinds(3, k); },
         {0x55, 0x1A, 0x00, 0x08, 0x00, 0x03, 14, 0, 14}},
        {"chain entry", [&] { return vlp_send_chain_entry(1, 3, 5, 31, 1); },
         {0x55, 0xF3, 0x00, 0x09, 1, 3, 0x00, 0x05, 0, 0, 0, 31, 0x00, 0x01}},
        {"read words", [&] { return vlp_read_words(1, 45, 2, w); }, {0x56, 0x30, 0, 45, 0, 46}},
        {"write words", [&] { uint32_t v[2] = {0x123456, 0xABCDEF}; return vlp_write_words(1, 80, 2, v); },
         {0x56, 0x31, 0, 80, 8, 0, 0x12, 0x34, 0x56, 0, 0xAB, 0xCD, 0xEF}},
        {"write block", [&] { return vlp_write_block(0, 1, 0x100, 6, blk); },
         {0x55, 0x40, 0, 0, 1, 0, 3, 0, 1, 0, 6, 1, 2, 3, 4, 5, 6}},
        {"read block", [&] { return vlp_read_block(0, 2, 0x10, 6, blk); }, {0x55, 0x41, 0, 0, 0, 0x10, 3, 2, 0, 6}},
        {"fill", [&] { return vlp_fill(3, 0, 0x20, 0xABCDEF, 5); },
         {0x58, 0x42, 0, 0, 0, 0x20, 0, 0xAB, 0xCD, 0xEF, 0, 0, 0, 5, 3, 0, 0}},
        {"go", [&] { return vlp_go(0); }, {0x55, 0x20, 0xE0}},
        {"stop", [&] { return vlp_stop(0); }, {0x55, 0x22, 0xDF}},
        {"reset run", [&] { return vlp_reset_run(0); }, {0x55, 0x23}},
        {"reset debug", [&] { return vlp_reset_debug(0); }, {0x55, 0x24, 0xDC}},
        {"step", [&] { return vlp_step(4, 0x1234); }, {0x59, 0x48, 0x12, 0x34}},
        {"select", [&] { return vlp_send_select(0x30); }, {0x55, 0xF0, 0x30}},
    };
    for (const row &r : rows) {
        EXPECT_EQ(r.call(), 0) << r.what;
        EXPECT_EQ(last(), with_checksum(r.expect)) << r.what;
    }
}

TEST_F(PacketLink, RepliesLandAtTheirOffsets) {
    int major = 0, minor = 0, count = 0;
    ASSERT_EQ(vlp_version(0, &major, &minor), 0);
    EXPECT_EQ(major, 2);
    EXPECT_EQ(minor, 7);
    ASSERT_EQ(vlp_count_devices(&count), 0);
    EXPECT_EQ(count, 3);
    uint32_t words[3] = {};
    ASSERT_EQ(vlp_read_words(0, 10, 3, words), 0);
    EXPECT_EQ(words[0], 0x0A000Au);
    EXPECT_EQ(words[2], 0x0A000Cu);
    uint8_t mem[4] = {};
    ASSERT_EQ(vlp_read_block(0, 1, 0x40, 4, mem), 0);
    EXPECT_EQ(mem[0], 0x40);
    EXPECT_EQ(mem[3], 0x43);
}

TEST_F(PacketLink, WordTransfersAreChunked) {
    std::vector<uint32_t> words(300, 0x111111);
    ASSERT_EQ(vlp_read_words(0, 0, 100, words.data()), 0);
    auto seen = peer.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(bytes(seen[0].begin() + 2, seen[0].begin() + 6), (bytes{0, 0, 0, 63}));
    EXPECT_EQ(bytes(seen[1].begin() + 2, seen[1].begin() + 6), (bytes{0, 64, 0, 99}));
    EXPECT_EQ(words[99], 0x0A0063u);

    // The byte-count field is one byte: no packet may claim 256 bytes.
    ASSERT_EQ(vlp_write_words(0, 0, 256, words.data()), 0);
    seen = peer.seen();
    ASSERT_EQ(seen.size(), 2u + 5u);
    int total = 0;
    for (size_t i = 2; i < seen.size(); i++) {
        EXPECT_EQ(seen[i][1], 0x31);
        EXPECT_EQ((int)seen[i].size(), seen[i][4] + 6);
        EXPECT_LE(seen[i][4], 252);
        EXPECT_EQ((seen[i][2] << 8) | seen[i][3], total);
        total += seen[i][4] / 4;
    }
    EXPECT_EQ(total, 256);
}

TEST_F(PacketLink, BlockTransfersAreChunkedByBytes) {
    std::vector<uint8_t> data(9000, 0x5A);
    ASSERT_EQ(vlp_write_block(0, 1, 0x1000, 9000, data.data()), 0);
    auto seen = peer.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].size(), 7680u + 12u);
    EXPECT_EQ(seen[1].size(), 1320u + 12u);
    EXPECT_EQ(bytes(seen[1].begin() + 2, seen[1].begin() + 6), (bytes{0, 0, 0x1A, 0x00}));  // 0x1000 + 2560
    std::vector<uint8_t> back(9000);
    ASSERT_EQ(vlp_read_block(0, 1, 0x1000, 9000, back.data()), 0);
    seen = peer.seen();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(bytes(seen[3].begin() + 2, seen[3].begin() + 6), (bytes{0, 0, 0x1A, 0x00}));
    EXPECT_EQ(back[7680], (uint8_t)0x00);  // the second chunk starts at 0x1A00
    EXPECT_EQ(back[7681], (uint8_t)0x01);
}

TEST_F(PacketLink, LongStepsGoInPacketsOf65535) {
    ASSERT_EQ(vlp_step(0, 70000), 0);
    auto seen = peer.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(bytes(seen[0].begin() + 2, seen[0].begin() + 4), (bytes{0xFF, 0xFF}));
    EXPECT_EQ((seen[1][2] << 8) | seen[1][3], 70000 - 65535);
}

TEST_F(PacketLink, ChainSendsKindsThenOtherEntries) {
    vlp_chain_table[0].kind = VLP_CHAIN_DSP;
    vlp_chain_table[1] = {VLP_CHAIN_OTHER, 0, 5, 31, 1, 0, 0};
    vlp_chain_table[2].kind = VLP_CHAIN_DSP;
    vlp_chain_table[4].kind = VLP_CHAIN_DSP;  // behind a gap: not counted
    ASSERT_EQ(vlp_send_chain(), 0);
    auto seen = peer.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], with_checksum({0x55, 0x1A, 0, 8, 0, 3, 14, 0, 14}));
    EXPECT_EQ(seen[1], with_checksum({0x55, 0xF3, 0, 9, 1, 3, 0, 5, 0, 0, 0, 31, 0, 1}));
    EXPECT_EQ(vlp_chain_count_sent(), 3);

    vlp_chain_reset();
    EXPECT_EQ(vlp_send_chain(), VLP_NO_VEXLINK);
    EXPECT_EQ(peer.seen().size(), 2u);
}

TEST_F(PacketLink, ServerClockRepliesFillTheTable) {
    for (int i = 0; i < 3; i++) vlp_chain_table[i].kind = VLP_CHAIN_DSP;
    ASSERT_EQ(vlp_send_chain(), 0);
    EXPECT_EQ(vlp_server_clock_table[0x55], 0x80);
    ASSERT_EQ(vlp_server_clock(1, 2500), 0);
    EXPECT_EQ(last(), with_checksum({0x56, 0xE0, 3, 0x80, 0, 0, 0x09, 0xC4}));
    EXPECT_EQ(vlp_server_clock_table[0x55], 0x30);
    EXPECT_EQ(vlp_server_clock_table[0x57], 0x32);
    ASSERT_EQ(vlp_server_clock(1, 2500), 0);
    EXPECT_EQ(last()[3], 0x31);  // the device's own byte travels back
}

TEST_F(PacketLink, PollAsksOnlyForRunningDevicesUnlessTold) {
    int stopped = -1;
    ASSERT_EQ(vlp_poll_stopped(0, &stopped), 0);
    EXPECT_EQ(stopped, 0);
    EXPECT_TRUE(peer.seen().empty());

    ASSERT_EQ(vlp_poll_stopped(0, &stopped, 1), 0);
    EXPECT_EQ(stopped, 1);
    ASSERT_EQ(peer.seen().size(), 1u);

    ASSERT_EQ(vlp_go(0), 0);
    ASSERT_EQ(vlp_poll_stopped(0, &stopped), 0);
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(vlp_chain_table[0].running, 0);
}

TEST_F(PacketLink, ResetMarksEveryChainDevice) {
    for (int i = 0; i < 3; i++) vlp_chain_table[i].kind = VLP_CHAIN_DSP;
    ASSERT_EQ(vlp_reset_run(0), 0);
    for (int i = 0; i < 3; i++) EXPECT_EQ(vlp_chain_table[i].running, 1) << i;
    ASSERT_EQ(vlp_reset_debug(1), 0);
    for (int i = 0; i < 3; i++) EXPECT_EQ(vlp_chain_table[i].running, 0) << i;
}

TEST_F(PacketLink, RefusesArgumentsThatWouldWrap) {
    uint32_t w[1] = {};
    EXPECT_EQ(vlp_read_words(0, -1, 1, w), VLP_BAD);
    EXPECT_EQ(vlp_go(171), VLP_BAD);
    EXPECT_EQ(vlp_send_clock_divisor(0), VLP_BAD);
    EXPECT_EQ(vlp_send_clock_divisor(9), VLP_BAD);
    EXPECT_TRUE(peer.seen().empty());
    EXPECT_EQ(vlp_read_words(0, 5, 0, w), 0);
    EXPECT_TRUE(peer.seen().empty());
}

TEST_F(PacketLink, FrameFaultsBecomeResultCodes) {
    clock_use_virtual(5, 1000);
    struct row { int mode; int result; };
    const row rows[] = {
        {link_fake_peer::SPLIT, 0},
        {link_fake_peer::SHORT_RESULT, VLP_BAD},
        {link_fake_peer::NORMAL, 0},
    };
    for (const row &r : rows) {
        peer.behaviour = r.mode;
        uint8_t status = 0;
        EXPECT_EQ(vlp_device_status(0, &status), r.result) << r.mode;
        if (r.result == 0) {
            EXPECT_EQ(status, 4);
        }
    }
}

// A peer that misses the deadline is given up: its late reply is never
// taken for the next request's; the next exchanges say the connection is
// gone until it is made again, and then answer for themselves.
TEST_F(PacketLink, ALateReplyIsNotTakenForTheNextOne) {
    // Each wait step is 1 ms real and counts 2 s: the 30 s limit passes
    // after 15 steps, well before the reply that comes after a second even
    // when a loaded machine stretches each step.
    clock_use_virtual(1, 2000);
    peer.late_ms = 1000;
    peer.behaviour = link_fake_peer::LATE;
    uint8_t status = 0;
    EXPECT_EQ(vlp_device_status(0, &status), VLP_TIMEOUT);
    EXPECT_EQ(vlp_connection_lost(), 1);
    EXPECT_EQ(vlp_lost_unanswered(), 1) << "given up for not answering: it never closed";
    const unsigned long lost = vlp_lost_failures();
    EXPECT_GT(lost, 0u) << "the failure is the loss's, to be named as such";
    for (int i = 0; i < 500 && peer.replies == 0; i++)  // the late reply goes out
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(peer.replies, 1);
    peer.behaviour = link_fake_peer::NORMAL;
    uint32_t w[2] = {};
    EXPECT_EQ(vlp_read_words(0, 10, 2, w), VLP_SOCKET);
    EXPECT_EQ(w[0], 0u);
    clock_use_real();
    vlp_chain_table[0].kind = VLP_CHAIN_DSP;
    ASSERT_EQ(vlp_reconnect(), 0);
    EXPECT_EQ(vlp_lost_unanswered(), 0);
    ASSERT_EQ(vlp_read_words(0, 10, 2, w), 0);
    EXPECT_EQ(w[0], 0x0A000Au);
    EXPECT_EQ(w[1], 0x0A000Bu);
}

// An exchange has one deadline for its whole reply: a peer that sends it a
// byte at a time misses it however steadily the bytes come (each byte does
// not start the wait again), and is given up like a closed connection.
TEST_F(PacketLink, AReplyThatTricklesInMissesTheOneDeadline) {
    // Each empty wait step is 5 ms real and counts 1 s; a byte comes every
    // 40 ms real, so some 8 s pass between bytes and the reply (26 bytes)
    // would take minutes.
    clock_use_virtual(5, 1000);
    peer.late_ms = 40;
    peer.behaviour = link_fake_peer::TRICKLE;
    uint32_t w[4] = {};
    EXPECT_EQ(vlp_read_words(0, 10, 4, w), VLP_TIMEOUT);
    EXPECT_GE(clock_virtual_elapsed_ms(), 30000u);
    EXPECT_LT(clock_virtual_elapsed_ms(), 40000u);
    EXPECT_EQ(vlp_connection_lost(), 1);
    EXPECT_EQ(vlp_read_words(0, 10, 4, w), VLP_SOCKET);
}

// The peer goes away while writes wait for their replies: wherever the
// loss is found (the end of the scope, a check inside it, the request that
// starts the core, the next read), the connection counts as lost at once
// and the failure as the loss's, so that the command that met it names it;
// nothing more is sent on it.
TEST_F(PacketLink, ALossFoundAtADeferredWriteIsTheLoss) {
    struct row {
        const char *name;
        int (*meet)();  // what finds the loss behind the deferred write
    };
    const row rows[] = {
        {"scope end", [] { return vlp_defer_end(); }},
        {"check in the scope", [] { return vlp_defer_check(); }},
        {"go", [] { return vlp_go(0); }},
        {"step", [] { return vlp_step(0, 1); }},
        {"read", [] {
             uint32_t w[1] = {};
             return vlp_read_words(0, 10, 1, w);
         }},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        peer.behaviour = link_fake_peer::NORMAL;
        vlp_chain_table[0].kind = VLP_CHAIN_DSP;
        if (vlp_connection_lost()) {
            ASSERT_EQ(vlp_reconnect(), 0);
        }
        peer.behaviour = link_fake_peer::CLOSE;
        const unsigned long before = vlp_lost_failures();
        ASSERT_EQ(vlp_defer_begin(), 1);
        const uint32_t w[1] = {0x123456};
        EXPECT_EQ(vlp_write_words(0, 10, 1, w), 0);  // owed, not failed yet
        EXPECT_NE(r.meet(), 0);
        EXPECT_EQ(vlp_connection_lost(), 1);
        EXPECT_EQ(vlp_lost_unanswered(), 0) << "the peer closed";
        EXPECT_GT(vlp_lost_failures(), before) << "the failure is the loss's, to be named as such";
        if (vlp_deferring()) vlp_defer_end();
        const size_t sent = peer.seen().size();
        uint8_t status = 0;
        EXPECT_EQ(vlp_device_status(0, &status), VLP_SOCKET);
        EXPECT_EQ(peer.seen().size(), sent);
    }
}

// A break ends an exchange that waits for a peer that stopped answering
// within moments (not at the 30 s limit), and is spent there: the next
// command must not meet it (its output would be cut, its waits given up at
// once).  The peer is given up as one that did not answer.  A peer that
// answers at once is not given up for a break that is pending, and the
// break stays for the command.
TEST_F(PacketLink, ABreakEndsAWaitForASilentPeer) {
    uint8_t status = 0;
    user_break_request = 1;
    EXPECT_EQ(vlp_device_status(0, &status), 0);
    EXPECT_EQ(vlp_connection_lost(), 0);
    EXPECT_EQ(user_break_request.load(), 1) << "a break that ended no wait is the command's";
    user_break_request = 0;
    peer.behaviour = link_fake_peer::SILENT;
    std::thread breaker([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        user_break_request = 1;
    });
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(vlp_device_status(0, &status), VLP_TIMEOUT);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    breaker.join();
    EXPECT_LT(ms, 3000.0);
    EXPECT_EQ(user_break_request.load(), 0) << "the break that ended the wait is spent";
    EXPECT_EQ(fe_break_pending(), 0);
    EXPECT_EQ(vlp_connection_lost(), 1);
    EXPECT_EQ(vlp_lost_unanswered(), 1);
    user_break_request = 0;
}

// On the real clock the receive itself waits for the reply: one that comes
// late or byte by byte is still taken whole.
TEST_F(PacketLink, RepliesThatComeLateOrInPiecesAreWaitedFor) {
    for (int mode : {(int)link_fake_peer::LATE, (int)link_fake_peer::SPLIT, (int)link_fake_peer::NORMAL}) {
        SCOPED_TRACE(mode);
        peer.behaviour = mode;
        uint32_t w[2] = {};
        ASSERT_EQ(vlp_read_words(0, 10, 2, w), 0);
        EXPECT_EQ(w[0], 0x0A000Au);
        EXPECT_EQ(w[1], 0x0A000Bu);
    }
}

// A receive that waits ends at its limit when nothing comes, on either clock.
TEST(TcpSocket, WaitingReceiveEndsAtItsLimit) {
    link_fake_peer peer;  // answers requests only; none is sent
    int fd = -1;
    ASSERT_EQ(sock_connect("127.0.0.1", peer.port, 5000, &fd), SOCK_OK);
    uint8_t head[3], body[16];
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(sock_recv2_wait(fd, head, sizeof head, body, sizeof body, 150), -2);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(ms, 140.0);
    EXPECT_LT(ms, 5000.0);
    clock_use_virtual(5, 1000);
    EXPECT_EQ(sock_recv2_wait(fd, head, sizeof head, body, sizeof body, 3000), -2);
    EXPECT_GE(clock_virtual_elapsed_ms(), 3000u);
    clock_use_real();
    sock_close(fd);
}

struct fault_row { int mode; int result; };
class PacketFrameFault : public ::testing::TestWithParam<fault_row> {};

// Each fault spoils the connection, so each gets a fresh peer.
TEST_P(PacketFrameFault, IsReportedAndNeverHangs) {
    engine_reset();
    link_fake_peer peer(adapter_reply);
    std::string spec = "ethernet:127.0.0.1:" + std::to_string(peer.port);
    ASSERT_EQ(vlp_open(spec.c_str()), 0);
    clock_use_virtual(5, 1000);
    peer.behaviour = GetParam().mode;
    uint32_t words[4];
    EXPECT_EQ(vlp_read_words(0, 0, 4, words), GetParam().result);
    if (GetParam().result == VLP_TIMEOUT) {
        EXPECT_GE(clock_virtual_elapsed_ms(), 30000u);
    }
    vlp_disconnect();
    clock_use_real();
}

INSTANTIATE_TEST_SUITE_P(Faults, PacketFrameFault,
                         ::testing::Values(fault_row{link_fake_peer::BAD_MARKER, VLP_BAD},
                                           fault_row{link_fake_peer::OVERSIZE, VLP_BAD},
                                           fault_row{link_fake_peer::UNDERSIZE, VLP_BAD},
                                           fault_row{link_fake_peer::SILENT, VLP_TIMEOUT},
                                           fault_row{link_fake_peer::CLOSE, VLP_SOCKET}));

// The library path, with an entry that records what it is handed.
bytes entry_packet;
int entry_calls = 0;
int recording_entry(const unsigned char *packet, unsigned char *reply) {
    entry_calls++;
    entry_packet.assign(packet, packet + 6);
    reply[2] = 4;
    reply[3] = 0;
    return 0;
}

class LibraryLink : public ::testing::Test {
protected:
    void SetUp() override {
        engine_reset();
        entry_calls = 0;
    }
    void TearDown() override { engine_reset(); }
};

TEST_F(LibraryLink, NoInterfaceMeansNoVexlinkWithoutTraffic) {
    vlp_attach_entry(recording_entry);
    uint8_t status = 0;
    EXPECT_EQ(vlp_interface_kind, VLP_KIND_NONE);
    EXPECT_EQ(vlp_device_status(0, &status), VLP_NO_VEXLINK);
    EXPECT_EQ(vlp_go(0), VLP_NO_VEXLINK);
    EXPECT_EQ(vlp_set_clock(0, 1000), VLP_NO_VEXLINK);
    EXPECT_EQ(entry_calls, 0);
    int kind = 0;
    const char *name = nullptr, *port = nullptr;
    EXPECT_EQ(vlp_link_info(&kind, &name, &port), VLP_NO_VEXLINK);
    EXPECT_STREQ(name, "No vexlink");
    EXPECT_STREQ(port, "");
    EXPECT_EQ(vlp_link_info(nullptr, &name, &port), VLP_BAD);
}

TEST_F(LibraryLink, DivisorFollowsTheKindsTable) {
    struct row { int kind; uint32_t khz; int divisor; };
    const row rows[] = {
        {VLP_KIND_PARALLEL, 340, 1}, {VLP_KIND_PARALLEL, 339, 2}, {VLP_KIND_PARALLEL, 8, 8},
        {VLP_KIND_PARALLEL, 7, 8},   {VLP_KIND_VESKA, 5000, 1},   {VLP_KIND_USB, 999, 5},
        {1, 15, 7},                  {3, 4, 8},                   {VLP_KIND_ETHERNET, 100000, 3},
        {VLP_KIND_ETHERNET, 610, 7}, {VLP_KIND_ISA, 8333, 1},     {VLP_KIND_ISA, 130, 8},
        {VLP_KIND_PCI, 20000, 1},    {VLP_KIND_PCI, 600, 7},      {VLP_KIND_PCI, 0, 8},
    };
    vlp_attach_entry(recording_entry);
    for (const row &r : rows) {
        vlp_interface_kind = r.kind;
        entry_calls = 0;
        if (r.kind == VLP_KIND_ETHERNET) {
            // No socket is open: the divisor is still chosen, the send fails.
            EXPECT_NE(vlp_set_clock(0, r.khz), 0);
            EXPECT_EQ(vlp_clock_divisor(), r.divisor) << r.khz;
            continue;
        }
        ASSERT_EQ(vlp_set_clock(0, r.khz), 0) << r.kind << " " << r.khz;
        ASSERT_EQ(entry_calls, 1);
        EXPECT_EQ(entry_packet[1], 0x11);
        EXPECT_EQ((entry_packet[2] << 8) | entry_packet[3], r.divisor) << r.kind << " " << r.khz;
        EXPECT_EQ(vlp_clock_divisor(), r.divisor);
    }
}

TEST_F(LibraryLink, MissingLibraryOrEntryIsNoVexlink) {
    vlp_library_name = "libkmr-no-such-library.so";
    vlp_interface_kind = VLP_KIND_USB;
    uint8_t status = 0;
    EXPECT_EQ(vlp_device_status(0, &status), VLP_NO_VEXLINK);
    // A library without the entry is released and the link closed.
    vlp_library_name = "libm.so.6";
    EXPECT_EQ(vlp_device_status(0, &status), VLP_NO_VEXLINK);
    EXPECT_EQ(vlp_interface_kind, VLP_KIND_NONE);
}

TEST_F(LibraryLink, SelectionsSendTheirSelector) {
    struct row { const char *spec; int selector; int kind; const char *name; const char *port; };
    const row rows[] = {
        {nullptr, 1, VLP_KIND_PARALLEL, "Parallel", "LPT1"},
        {"isa", 0x50, VLP_KIND_ISA, "ISA", ""},
        {"ISAxyz", 0x50, VLP_KIND_ISA, "ISA", ""},
        {"parallel", 1, VLP_KIND_PARALLEL, "Parallel", "LPT1"},
        {"parallel:", 1, VLP_KIND_PARALLEL, "Parallel", "LPT1"},
        {"PARALLEL:3", 3, VLP_KIND_PARALLEL, "Parallel", "LPT3"},
        {"parallel:15", 15, VLP_KIND_PARALLEL, "Parallel", "LPT15"},
        {"parallel:x", 0, VLP_KIND_PARALLEL, "Parallel", "LPT0"},
        {"veska", 0x20, VLP_KIND_VESKA, "VESKA", ""},
        {"pci", 0x90, VLP_KIND_PCI, "PCI", ""},
        {"Usb", 0x30, VLP_KIND_USB, "USB", ""},
    };
    vlp_library_name = "libkmr-no-such-library.so";
    for (const row &r : rows) {
        EXPECT_EQ(vlp_open(r.spec), VLP_NO_VEXLINK) << (r.spec ? r.spec : "null");
        EXPECT_EQ(vlp_interface_kind, VLP_KIND_NONE);
    }
    vlp_attach_entry(recording_entry);
    for (const row &r : rows) {
        const char *what = r.spec ? r.spec : "null";
        entry_calls = 0;
        ASSERT_EQ(vlp_open(r.spec), 0) << what;
        EXPECT_EQ(entry_calls, 1);
        EXPECT_EQ(entry_packet[0], 0x55);
        EXPECT_EQ(entry_packet[1], 0xF0);
        EXPECT_EQ(entry_packet[2], r.selector) << what;
        EXPECT_EQ(vlp_interface_kind, r.kind) << what;
        EXPECT_STREQ(vlp_interface_name, r.name);
        EXPECT_STREQ(vlp_port_text, r.port);
    }
}

// A library that answers with less than a reader reads: what the reader
// finds past the library's bytes is nothing, never the bytes of the reply
// before (which here filled the whole buffer).
bool fill_whole_reply = false;
int header_only_entry(const unsigned char *, unsigned char *reply) {
    if (fill_whole_reply) std::memset(reply, 0xAA, VLP_BUFFER);
    reply[2] = 4;
    reply[3] = 0;
    return 0;
}

TEST_F(LibraryLink, NothingOfAnEarlierReplyIsReadAsThisOne) {
    vlp_attach_entry(header_only_entry);
    vlp_interface_kind = VLP_KIND_USB;
    struct row {
        const char *reader;
        std::function<std::vector<uint32_t>()> read;
    };
    const row rows[] = {
        {"one register word",
         [] {
             std::vector<uint32_t> w(1, 0xdead);
             EXPECT_EQ(vlp_read_words(0, VLR_R0, 1, w.data()), 0);
             return w;
         }},
        {"register words",
         [] {
             std::vector<uint32_t> w(5, 0xdead);
             EXPECT_EQ(vlp_read_words(0, VLR_R0, 5, w.data()), 0);
             return w;
         }},
        {"memory words",
         [] {
             std::vector<uint32_t> w(40, 0xdead);
             EXPECT_EQ(vlp_read_memory_words(0, 1, 0x100, 40, w.data()), 0);
             return w;
         }},
        {"version",
         [] {
             int major = -1, minor = -1;
             EXPECT_EQ(vlp_version(0, &major, &minor), 0);
             return std::vector<uint32_t>{uint32_t(major), uint32_t(minor)};
         }},
        {"device count",
         [] {
             int count = -1;
             EXPECT_EQ(vlp_count_devices(&count), 0);
             return std::vector<uint32_t>{uint32_t(count)};
         }},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.reader);
        fill_whole_reply = true;
        uint8_t status = 0;
        ASSERT_EQ(vlp_device_status(0, &status), 0);
        fill_whole_reply = false;
        for (uint32_t w : r.read()) EXPECT_EQ(w, 0u);
    }
}

TEST_F(LibraryLink, InterfaceStringsThatAreNoPacketLink) {
    struct row { const char *spec; int result; };
    const row rows[] = {
        {"pcmcia", VLP_REFUSED},
        {"300", VLP_BAD},
        {"E", VLP_BAD},
        {"ethernet", VLP_BAD},
        {"server", VLP_BAD},
        {"e:127.0.0.1:65536", VLP_BAD},
        {"e:127.0.0.1:-1", VLP_BAD},
        {"parallel:16", VLP_BAD},
        {"parallel:99", VLP_BAD},
        {"parallel:-2", VLP_BAD},
    };
    for (const row &r : rows) {
        EXPECT_EQ(vlp_open(r.spec), r.result) << r.spec;
        EXPECT_EQ(vlp_interface_kind, VLP_KIND_NONE) << r.spec;
    }
}

TEST(TcpInterface, DefaultPortsAndServerKind) {
    engine_reset();
    clock_use_virtual(5, 1000);
    // Nothing listens on the default ports here: the attempt fails fast.
    EXPECT_EQ(vlp_open("server:127.0.0.1"), VLP_SOCKET);
    EXPECT_EQ(vlp_interface_kind, VLP_KIND_SERVER);
    EXPECT_STREQ(vlp_interface_name, "Server");
    EXPECT_STREQ(vlp_port_text, "127.0.0.1");

    link_fake_peer peer(adapter_reply);
    std::string spec = "ETHERNET:127.0.0.1:" + std::to_string(peer.port);
    ASSERT_EQ(vlp_open(spec.c_str()), 0);
    EXPECT_EQ(vlp_interface_kind, VLP_KIND_ETHERNET);
    EXPECT_STREQ(vlp_interface_name, "Ethernet");
    EXPECT_STREQ(vlp_port_text, "127.0.0.1");

    std::string server = "server:127.0.0.1:" + std::to_string(peer.port);
    link_fake_peer second(adapter_reply);
    server = "SERVER:127.0.0.1:" + std::to_string(second.port);
    ASSERT_EQ(vlp_open(server.c_str()), 0);
    EXPECT_EQ(vlp_interface_kind, VLP_KIND_SERVER);
    EXPECT_EQ(vlp_go(0), 0);
    EXPECT_EQ(second.seen().size(), 1u);

    std::string longhost = "e:" + std::string(60, 'h');
    EXPECT_NE(vlp_open(longhost.c_str()), 0);
    vlp_disconnect();
    clock_use_real();
}

}  // namespace

// A connection that fails hands its words to the caller and prints none of
// them; a later connection that succeeds, or the link's close, leaves none.
TEST(TcpConnect, FailureWordsGoToTheCallerNotToTheOutput) {
    engine_reset();
    link_fake_peer peer;
    testing::internal::CaptureStdout();
    const int failed = vlp_tcp_connect("", peer.port);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(failed, VLP_SOCKET);
    EXPECT_EQ(printed, "");
    EXPECT_STREQ(vlp_connect_failure(), "Hostname not found or DNS not configured \n");
    ASSERT_EQ(vlp_tcp_connect("127.0.0.1", peer.port), VLP_OK);
    EXPECT_STREQ(vlp_connect_failure(), "");
    ASSERT_EQ(vlp_tcp_connect("", peer.port), VLP_SOCKET);
    vlp_disconnect();
    EXPECT_STREQ(vlp_connect_failure(), "");
    engine_reset();
}
