// The link against the simulator's three doors: the converter card behind
// the port layer, the interface library and the TCP server.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/reset.h"
#include "platform/clock.h"
#include "platform/port.h"
#include "sim/sim_board.h"
#include "sim/sim_card.h"
#include "sim/sim_core.h"
#include "target/device.h"
#include "link/link.h"
#include "link/link_rows.h"
#include "link/link_door.h"
#include "link/link_start.h"
#include "target/reg_access.h"
#include "link/vl_direct.h"
#include "link/vlp_proto.h"
#include "support/test_net.h"

namespace {

// The three ways the tests reach the simulator. Every TEST_P in SimDoor runs once per door, so a
// check that holds on one door but not another shows up as one named failure.
enum door { DIRECT, LIBRARY, SERVER };
// Gives the suffix of each instantiated test's name, e.g.
// Doors/SimDoor.StepRunsExactlyTheCount/server.
const char *door_name(door d) { return d == DIRECT ? "direct" : d == LIBRARY ? "library" : "server"; }

constexpr uint32_t NOP = 0x000000, DEBUG = 0x000200;
// ORs the target address into the jump word, so jmp(0x40) is 0x0C0040. Placed at 0x40, it is a
// one-word loop that keeps a device running until it is stopped.
constexpr uint32_t jmp(uint32_t a) { return 0x0C0000 | a; }
// Puts n's low byte in bits 8 to 15 and n >> 8 in the low bits of the repeat word: rep(3) =
// 0x0600A0 | 0x0300 | 0 = 0x0603A0.
constexpr uint32_t rep(uint32_t n) { return 0x0600A0 | (n & 0xff) << 8 | n >> 8; }

// SetUp opens one door, creates three devices and connects device 0. The helpers go through the
// link's public calls, so each test body is the same on every door.
class SimDoor : public ::testing::TestWithParam<door> {
protected:
    // Process id of the server, or -1. TearDown kills it only when it is above zero, so a test
    // that kills the server itself sets it back to -1.
    pid_t server = -1;
    void *library = nullptr;
    // Kept as a member because vlp_library_name is pointed at its c_str(); the string has to live
    // as long as the link may read that name.
    std::string library_path;
    // Stays null on the server door and on the library door when the library does not export
    // vornlib_sim_board. Tests that plant faults on the board either skip without it or take
    // another path.
    sim_board *board = nullptr;  // the board behind the door, when reachable

    void SetUp() override {
        // Fresh engine state and the virtual clock come before any door is opened, so the link's
        // waits in every test run on virtual time.
        engine_reset();
        clock_use_virtual(20, 1000);
        switch (GetParam()) {
        case DIRECT: {
            // Three 78401 devices behind one converter card; the card has to be configured before
            // link_start finds it.
            sim_board_config cfg = sim_board_default_config(3, SIM_TYPE_78401);
            sim_card_configure(cfg);
            board = sim_card_board();
            ASSERT_EQ(link_start("100"), 1);
            ASSERT_EQ(link_door_used, &link_direct_door);
            // Devices 1 and 2 are placed at positions 1 and 2. Device 0 keeps position 0, which is
            // what ChainOfThreeDevices expects when it checks p == dev.
            for (int i = 1; i < 3; i++) ASSERT_EQ(link_set_device_position(i, 0, 0, i), 1);
            break;
        }
        case LIBRARY: {
            library_path = build_file("libvornlib.so");
            // build_file gives an empty path when the library was not built; the test then skips
            // instead of failing.
            if (library_path.empty()) GTEST_SKIP() << "libvornlib.so not built";
            library = dlopen(library_path.c_str(), RTLD_NOW);
            ASSERT_NE(library, nullptr);
            auto configure = (void (*)(const char *, unsigned long long))dlsym(library, "vornlib_sim_configure");
            ASSERT_NE(configure, nullptr);
            configure("78401,78401,78401", 1000);
            auto get_board = (sim_board * (*)())dlsym(library, "vornlib_sim_board");
            board = get_board ? get_board() : nullptr;
            // The link loads the library by this name, so it must be set before link_start.
            vlp_library_name = library_path.c_str();
            ASSERT_EQ(link_start("usb"), 1);
            ASSERT_EQ(link_door_used, &link_packet_door);
            break;
        }
        case SERVER: {
            // The server door needs the daemon binary. vexlinkd_start fills spec with the
            // interface string that link_start then takes.
            if (build_file("vexlinkd").empty()) GTEST_SKIP() << "vexlinkd not built";
            std::string spec;
            server = vexlinkd_start(3, &spec);
            ASSERT_GT(server, 0) << "vexlinkd did not start";
            ASSERT_EQ(link_start(spec.c_str()), 1);
            ASSERT_EQ(link_door_used, &link_packet_door);
            break;
        }
        }
        // All three devices exist on every door, but only device 0 is connected here. The tests
        // that use devices 1 and 2 rely on the link reaching them through the same chain.
        for (int i = 0; i < 3; i++) ASSERT_EQ(dev_create(i, "78401"), 1);
        ASSERT_EQ(link_connect_device(0), 1);
    }

    void TearDown() override {
        // The packet link is disconnected before the library is closed and the server killed, so
        // no disconnect runs against code or a peer that is already gone.
        vlp_disconnect();
        port_detach_card();
        // Only the direct door configured the card, so only that door resets it.
        if (GetParam() == DIRECT) sim_card_reset();
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
        if (library) dlclose(library);
        clock_use_real();
        engine_reset();
    }

    void put_program(int dev, uint32_t at, std::vector<uint32_t> words) {
        // Space 0 holds the programs these tests run; the vl_ calls return 0 on success and -1 on
        // failure.
        ASSERT_EQ(vl_write_memory(dev, 0, at, (int)words.size(), words.data()), 0);
    }
    void set_pc(int dev, uint32_t pc) {
        int g = 0, p = 0;
        // pc is found by name and written as a three-word value with pc in the first word.
        ASSERT_EQ(reg_find(dev, "pc", &g, &p), 1);
        uint32_t v[3] = {pc, 0, 0};
        ASSERT_EQ(reg_write(dev, g, p, v), 1);
    }
    // Polls as the engine does; 1 stopped, 0 still running, -1 error.
    int wait_stop(int dev) {
        // At most 300 polls. If the device is still running after all of them, the result is 0,
        // the same as a single poll that finds it running.
        for (int i = 0; i < 300; i++) {
            int r = link_poll_stop(dev);
            if (r != 0) return r;
        }
        return 0;
    }
    // What the engine reads at a stop.
    void refresh(int dev) { ASSERT_EQ(dev_read_registers(dev), 1); }
    // Reads qrix registers 0 to 20 in one transfer and returns one of them. Positions 21 to 32 of
    // the buffer are never filled and read as 0. A failed read is an EXPECT, not an ASSERT, so it
    // also gives 0 rather than ending the test.
    uint32_t qrix(int dev, int position) {
        uint32_t q[33] = {};
        EXPECT_EQ(vl_read_qrix_regs(dev, 0, 21, q), 0);
        return q[position];
    }
};

TEST_P(SimDoor, ChainOfThreeDevices) {
    // On the direct door the chain length lives in the adapter row table after device 2 is
    // queried. On the packet doors the link reports it, and the count it sent to the peer has to
    // match.
    if (GetParam() == DIRECT) {
        int mode = 0;
        ASSERT_EQ(link_get_working_mode(2, &mode), 1);
        EXPECT_EQ(vl_adapter_rows[0].count[0], 3);
    } else {
        EXPECT_EQ(link_get_chain_count(0, 0), 3);
        EXPECT_EQ(vlp_chain_count_sent(), 3);
    }
    for (int dev = 0; dev < 3; dev++) {
        int c, l, p;
        ASSERT_EQ(link_get_device_position(dev, &c, &l, &p), 1);
        EXPECT_EQ(p, dev);
        int in_debug = 0;
        ASSERT_EQ(link_get_debug_state(dev, &in_debug), 1) << dev;
        EXPECT_NE(in_debug, 0) << dev;
    }
}

TEST_P(SimDoor, MemoryTransfersKeepEachDevicesWords) {
    // Each word is dev << 20 | i * 7, cut to 24 bits; for device 2, word 1000 gives 0x200000 |
    // 0x1B58 = 0x201B58. The device number sits in the word, so words that cross between devices
    // or blocks are caught. Every 97th word and the last one are checked.
    const int n = 3000;  // more than one block packet
    for (int dev = 0; dev < 3; dev++) {
        std::vector<uint32_t> out((size_t)n);
        for (int i = 0; i < n; i++) out[(size_t)i] = ((uint32_t)dev << 20 | (uint32_t)i * 7) & 0xffffff;
        ASSERT_EQ(vl_write_memory(dev, 1, 0x100, n, out.data()), 0) << dev;
    }
    for (int dev = 0; dev < 3; dev++) {
        std::vector<uint32_t> in((size_t)n, 0);
        ASSERT_EQ(vl_read_memory(dev, 1, 0x100, n, in.data()), 0) << dev;
        for (int i = 0; i < n; i += 97) EXPECT_EQ(in[(size_t)i], ((uint32_t)dev << 20 | (uint32_t)i * 7) & 0xffffff);
        EXPECT_EQ(in[(size_t)n - 1], ((uint32_t)dev << 20 | (uint32_t)(n - 1) * 7) & 0xffffff);
    }
    // Fills 0x10 to 0x23 of device 1's space 2. The read starts one word lower and ends one word
    // higher, so y[0] at 0x0F and y[21] at 0x24 must stay 0, which shows the fill did not overrun.
    ASSERT_EQ(vl_fill_memory(1, 2, 0x10, 20, 0xABCDEF), 0);
    std::vector<uint32_t> y(22, 0);
    ASSERT_EQ(vl_read_memory(1, 2, 0x0F, 22, y.data()), 0);
    EXPECT_EQ(y[0], 0u);
    EXPECT_EQ(y[1], 0xABCDEFu);
    EXPECT_EQ(y[20], 0xABCDEFu);
    EXPECT_EQ(y[21], 0u);
    uint32_t big = 0xFF123456;  // only 24 bits travel
    ASSERT_EQ(vl_write_memory(0, 0, 0x7000, 1, &big), 0);
    ASSERT_EQ(vl_read_memory(0, 0, 0x7000, 1, &big), 0);
    EXPECT_EQ(big, 0x123456u);
}

TEST_P(SimDoor, CoreRegistersAndSkippedSlots) {
    uint32_t out[8];
    for (int i = 0; i < 8; i++) out[i] = 0x100000 + (uint32_t)i;
    ASSERT_EQ(vl_write_core_regs(1, 30, 8, out), 0);
    // Preloaded with 0xC0FFEE so that slots the packet link does not transfer keep that mark. The
    // check for this runs only off the direct door.
    std::vector<uint32_t> all(52, 0xC0FFEE);
    ASSERT_EQ(vl_read_core_regs(1, 0, 52, all.data()), 0);
    for (int i = 0; i < 8; i++) EXPECT_EQ(all[30 + (size_t)i], 0x100000u + (uint32_t)i);
    if (GetParam() != DIRECT) {
        for (int r : {0, 4, 8, 9, 29, 42, 45}) EXPECT_EQ(all[(size_t)r], 0xC0FFEEu) << r;
    }
    uint32_t q = 0x1234;
    ASSERT_EQ(vl_write_qrix_regs(1, 6, 1, &q), 0);
    q = 0;
    ASSERT_EQ(vl_read_qrix_regs(1, 6, 1, &q), 0);
    EXPECT_EQ(q, 0x1234u);
    uint32_t trace[12];
    // Reads the twelve qrix words from 21 on; the test only needs the transfer to succeed.
    ASSERT_EQ(vl_read_qrix_regs(1, 21, 12, trace), 0);
}

TEST_P(SimDoor, GoRunsToADebugInstruction) {
    put_program(2, 0x40, {NOP, NOP, DEBUG, NOP});
    // The registers are read first, as the engine does at a stop, before pc is changed.
    refresh(2);
    set_pc(2, 0x40);
    ASSERT_EQ(link_go(2), 1);
    ASSERT_EQ(wait_stop(2), 1);
    refresh(2);
    // Position 0 must have this bit set once the debug word stops the core; the step test checks
    // bit 0x10 the same way.
    EXPECT_EQ(qrix(2, 0) & 0x4, 0x4u);
    EXPECT_EQ(qrix(2, 20), 0x43u);  // one past the debug instruction
    // The other devices stayed in debug mode.
    int in_debug = 0;
    ASSERT_EQ(link_get_debug_state(0, &in_debug), 1);
    EXPECT_NE(in_debug, 0);
}

// A program word written through the link after it ran is the word that
// runs next time, not what the core made of the old one.
TEST_P(SimDoor, ProgramWordsRewrittenThroughTheLinkRunAsRewritten) {
    // The word at 0x41 is rewritten each round: dec, then inc, then dec again. The third round
    // catches a core that still runs the inc it decoded in the second round.
    const uint32_t INC_A = 0x000008, DEC_A = 0x00000a;
    put_program(0, 0x40, {DEC_A, DEC_A, DEBUG});
    for (uint32_t word : {DEC_A, INC_A, DEC_A}) {
        SCOPED_TRACE(word);
        put_program(0, 0x41, {word});
        refresh(0);
        int g = 0, p = 0;
        ASSERT_EQ(reg_find(0, "a", &g, &p), 1);
        uint32_t zero[3] = {0, 0, 0};
        // a is zeroed each round, so a0 depends only on the program that ran this time.
        ASSERT_EQ(reg_write(0, g, p, zero), 1);
        set_pc(0, 0x40);
        ASSERT_EQ(link_go(0), 1);
        ASSERT_EQ(wait_stop(0), 1);
        refresh(0);
        uint32_t a0[3] = {};
        ASSERT_EQ(reg_find(0, "a0", &g, &p), 1);
        ASSERT_EQ(reg_read(0, g, p, a0), 1);
        // a0 after dec a twice is $fffffe, after dec and inc 0
        EXPECT_EQ(a0[0], word == INC_A ? 0u : 0xfffffeu);
    }
}

TEST_P(SimDoor, StepRunsExactlyTheCount) {
    put_program(0, 0x40, {NOP, NOP, NOP, NOP, NOP, NOP});
    refresh(0);
    set_pc(0, 0x40);
    // Three steps from 0x40 leave pc at 0x43, and one more step gives 0x44. Each count is checked
    // against pc, not just against the step returning.
    ASSERT_EQ(link_step(0, 3), 1);
    ASSERT_EQ(wait_stop(0), 1);
    refresh(0);
    EXPECT_EQ(qrix(0, 0) & 0x10, 0x10u);
    EXPECT_EQ(qrix(0, 20), 0x43u);
    ASSERT_EQ(link_step(0, 1), 1);
    ASSERT_EQ(wait_stop(0), 1);
    refresh(0);
    EXPECT_EQ(qrix(0, 20), 0x44u);
}

TEST_P(SimDoor, OneStepAtARepRunsTheWholeRepeat) {
    put_program(0, 0x40, {rep(3), NOP, NOP, NOP});
    refresh(0);
    set_pc(0, 0x40);
    // A single step at 0x40 ends at 0x42. The rep and the NOP it repeats at 0x41 count as one
    // step.
    ASSERT_EQ(link_step(0, 1), 1);
    ASSERT_EQ(wait_stop(0), 1);
    refresh(0);
    EXPECT_EQ(qrix(0, 20), 0x42u);
}

TEST_P(SimDoor, StopAndResets) {
    // The one-word loop keeps device 1 running, so the first poll_stop must report 0 while it
    // runs.
    put_program(1, 0x40, {jmp(0x40)});
    refresh(1);
    set_pc(1, 0x40);
    ASSERT_EQ(link_go(1), 1);
    EXPECT_EQ(link_poll_stop(1), 0);
    int mode = -1;
    ASSERT_EQ(link_get_working_mode(1, &mode), 1);
    EXPECT_EQ(mode, 0);
    ASSERT_EQ(link_stop(1), 1);
    int in_debug = 0;
    ASSERT_EQ(link_get_debug_state(1, &in_debug), 1);
    EXPECT_NE(in_debug, 0);
    // After the running device is stopped, a reset into run mode must again report mode 0, and a
    // reset into debug must report debug state.
    ASSERT_EQ(link_reset_run(1), 1);
    ASSERT_EQ(link_get_working_mode(1, &mode), 1);
    EXPECT_EQ(mode, 0);
    ASSERT_EQ(link_reset_debug(1), 1);
    ASSERT_EQ(link_get_debug_state(1, &in_debug), 1);
    EXPECT_NE(in_debug, 0);
    // Position 18 reads 0 after the debug reset.
    EXPECT_EQ(qrix(1, 18), 0u);  // the reset address
}

TEST_P(SimDoor, SpeedAndVersion) {
    EXPECT_EQ(vl_set_speed(0, 5000), 0);
    char text[256];
    ASSERT_EQ(link_version_text(0, text, sizeof text), 1);
    EXPECT_NE(text[0], 0);
}

TEST_P(SimDoor, InjectedFaultsAreFailures) {
    if (GetParam() == SERVER) {
        // The server goes away: every transaction fails, none hangs.
        kill(server, SIGKILL);
        waitpid(server, nullptr, 0);
        server = -1;
        uint32_t w[4];
        EXPECT_EQ(vl_read_memory(0, 1, 0, 4, w), -1);
        int in_debug = 0;
        EXPECT_EQ(link_get_debug_state(0, &in_debug), 0);
        EXPECT_EQ(link_poll_stop(0), -1);
        return;
    }
    ASSERT_NE(board, nullptr);
    uint32_t w[4];
    if (GetParam() == DIRECT) {
        // Commands go unacknowledged until no_ack_count is reset. The read must fail within 10 s
        // of virtual time, not hang. Both fields are put back before the memory faults so later
        // checks see only their own fault.
        board->faults.no_ack_opcode = -2;
        board->faults.no_ack_count = -1;
        uint64_t before = clock_virtual_elapsed_ms();
        EXPECT_EQ(vl_read_memory(0, 1, 0, 4, w), -1);
        EXPECT_LE(clock_virtual_elapsed_ms() - before, 10000u);
        int in_debug = 0;
        EXPECT_EQ(link_get_debug_state(0, &in_debug), 0);
        EXPECT_EQ(link_go(0), 0);
        board->faults.no_ack_count = 0;
        board->faults.no_ack_opcode = -1;
    } else {
        // On the library door the board answers with result code 0x40 until result_count is reset.
        // The read, the go and the poll must each report failure in their own way: -1, 0 and -1.
        board->faults.result_code = 0x40;
        board->faults.result_command = -1;
        board->faults.result_count = -1;
        EXPECT_EQ(vl_read_memory(0, 1, 0, 4, w), -1);
        EXPECT_EQ(link_go(0), 0);
        EXPECT_EQ(link_poll_stop(0), -1);
        board->faults.result_count = 0;
    }
    // Only address 0x20 of space 1 fails. A read of 0x1E to 0x21 covers it and fails, a write at
    // 0x20 fails, and a read of 0x24 to 0x27 does not touch it and succeeds.
    board->faults.mem_fail = -1;
    board->faults.mem_space = 1;
    board->faults.mem_addr = 0x20;
    EXPECT_EQ(vl_read_memory(0, 1, 0x1E, 4, w), -1);
    EXPECT_EQ(vl_write_memory(0, 1, 0x20, 1, w), -1);
    EXPECT_EQ(vl_read_memory(0, 1, 0x24, 4, w), 0);  // elsewhere still fine
    board->faults.mem_fail = 0;
    board->faults.reg_fail = 31;  // r1
    // Registers 30 to 33 include register 31, so the read fails, as does the write to 31 alone.
    // The read after the qrix fault is cleared shows the link recovers.
    EXPECT_EQ(vl_read_core_regs(0, 30, 4, w), -1);
    EXPECT_EQ(vl_write_core_regs(0, 31, 1, w), -1);
    board->faults.reg_fail = -1;
    board->faults.qrix_fail = 6;  // qtc
    std::vector<uint32_t> q(33);
    EXPECT_EQ(vl_read_qrix_regs(0, 0, 21, q.data()), -1);
    board->faults.qrix_fail = -1;
    EXPECT_EQ(vl_read_core_regs(0, 30, 4, w), 0);
}

TEST(SimLibrary, InterfaceStringsReachTheLibrary) {
    std::string path = build_file("libvornlib.so");
    if (path.empty()) GTEST_SKIP() << "libvornlib.so not built";
    // Each string, with a library name set, must go to the packet door, including the names of bus
    // kinds. The engine is reset and the link disconnected around each string, so no string
    // inherits the last one's connection.
    const char *specs[] = {"isa", "parallel", "parallel:3", "veska", "pci", "USB"};
    for (const char *spec : specs) {
        engine_reset();
        vlp_library_name = path.c_str();
        ASSERT_EQ(link_start(spec), 1) << spec;
        EXPECT_EQ(link_door_used, &link_packet_door) << spec;
        ASSERT_EQ(dev_create(0, "78401"), 1);
        int in_debug = 0;
        EXPECT_EQ(link_get_debug_state(0, &in_debug), 1) << spec;
        EXPECT_NE(in_debug, 0) << spec;
        vlp_disconnect();
    }
    engine_reset();
}

TEST_P(SimDoor, DeviceStartedElsewhereIsSeenToStop) {
    // Without the board this process cannot start the core behind the link's back.
    if (!board) GTEST_SKIP() << "the board behind this door is out of reach";
    put_program(1, 0x40, {NOP, NOP, DEBUG, NOP});
    // Started by the adapter itself (found running, or reset by another
    // device's reset), not by this layer's go.
    sim_core *core = GetParam() == DIRECT ? sim_board_core(board, 0, 0, 1) : sim_board_chain_core(board, 1);
    ASSERT_NE(core, nullptr);
    // The core starts at 0x40 without any go from the link. wait_stop must still see it halt at
    // the debug word, one past it at 0x43.
    sim_core_resume(core, SIM_GO_JUMP_FREE, 0x40);
    ASSERT_EQ(wait_stop(1), 1);
    refresh(1);
    EXPECT_EQ(qrix(1, 20), 0x43u);
}

TEST_P(SimDoor, ResetOfOneDeviceStartsTheOthersToo) {
    put_program(0, 0, {jmp(0)});
    put_program(1, 0, {NOP, NOP, DEBUG});
    // Device 0 is reset into its loop at 0. That reset also starts device 1, which runs nop, nop,
    // debug from 0 and stops with pc 3. Device 0 keeps running until link_stop.
    ASSERT_EQ(link_reset_run(0), 1);
    // Device 1 was started by device 0's reset; its stop must be seen.
    ASSERT_EQ(wait_stop(1), 1);
    refresh(1);
    EXPECT_EQ(qrix(1, 20), 3u);
    EXPECT_EQ(link_poll_stop(0), 0);
    ASSERT_EQ(link_stop(0), 1);
}

// The hardware stack's levels in the link's one walk, on every door: each
// level as the core holds it (distinct words, so a level read into the
// wrong slot shows), and sp, sc, ep and sr as they were, after a whole walk
// and after one cut by a failed transfer.  Over TCP the walk is the read of
// sp and one group: two round trips.  A walk that meets a lost connection
// fails (it does not ask to be done level by level) and asks nothing more.
TEST_P(SimDoor, StackLevelsInOneWalkLeaveTheStackPointersAsTheyWere) {
    // When the board is reachable the levels are pushed on the core itself; otherwise they go
    // through the link's register writes. Either way, sp is set to the level before each pair is
    // written.
    sim_core *core = !board ? nullptr : GetParam() == DIRECT ? sim_board_core(board, 0, 0, 0) : sim_board_chain_core(board, 0);
    // Level 3 holds 0x30300 and 0x60607. No two levels or halves are equal, so a level read into
    // the wrong slot shows.
    auto high = [](int level) { return 0x10100u * (uint32_t)level; };
    auto low = [](int level) { return 0x20200u * (uint32_t)level + 7; };
    for (int level = 1; level < 16; level++) {
        const uint32_t at = (uint32_t)level, pair[2] = {high(level), low(level)};
        if (core) {
            ASSERT_EQ(sim_core_reg_write(core, SIM_R_SP, 0, at), 0);
            ASSERT_EQ(sim_core_reg_write(core, SIM_R_SSH, 0, pair[0]), 0);
            ASSERT_EQ(sim_core_reg_write(core, SIM_R_SSL, 0, pair[1]), 0);
        } else {
            // The packet link's register writes do not push.
            ASSERT_EQ(vl_write_core_regs(0, VLR_SP, 1, &at), 0);
            ASSERT_EQ(vl_write_core_regs(0, VLR_SSH, 2, pair), 0);
        }
    }
    // sp and sc are set to 3 after the levels are filled; the walk must read all sixteen levels
    // and still leave 3.
    const uint32_t sp = 3, ep = 0x1234, sc = 3;
    ASSERT_EQ(vl_write_core_regs(0, VLR_SP, 1, &sp), 0);
    ASSERT_EQ(vl_write_core_regs(0, VLR_EP, 1, &ep), 0);
    ASSERT_EQ(vl_write_core_regs(0, VLR_SC, 1, &sc), 0);
    auto pointers = [] {
        std::vector<uint32_t> v;
        for (int r : {VLR_SP, VLR_SC, VLR_EP, VLR_SR}) {
            // Preloaded so that a read which leaves w unwritten differs from any real value.
            uint32_t w = 0xdead;
            EXPECT_EQ(vl_read_core_regs(0, r, 1, &w), 0) << r;
            v.push_back(w);
        }
        return v;
    };
    const std::vector<uint32_t> before = pointers();
    ASSERT_EQ(before[0], sp);
    struct cut {
        const char *name;
        int fail_register;  // whose transfer fails (-1: none)
        bool needs_board;
    };
    // The cut cases fail a transfer on the board, so without a board only the whole walk runs.
    const cut cuts[] = {{"whole walk", -1, false}, {"ssh read fails", SIM_R_SSH, true}, {"sp transfers fail", SIM_R_SP, true}};
    for (const cut &c : cuts) {
        SCOPED_TRACE(c.name);
        if (c.needs_board && !board) continue;
        uint32_t ssh[16] = {}, ssl[16] = {};
        // Counts TCP sends around the walk. Only the server door checks the difference, which must
        // be the two round trips.
        const uint64_t sends = vlp_tcp_sends;
        if (board) board->faults.reg_fail = c.fail_register;
        const int r = vl_read_stack_levels(0, 16, ssh, ssl);
        // The fault is cleared before pointers() runs, so the check that sp, sc, ep and sr are
        // unchanged reads them without the fault.
        if (board) board->faults.reg_fail = -1;
        if (c.fail_register >= 0) {
            EXPECT_EQ(r, -1);
        } else {
            ASSERT_EQ(r, 0);
            for (int level = 1; level < 16; level++) {
                EXPECT_EQ(ssh[level], high(level)) << level;
                EXPECT_EQ(ssl[level], low(level)) << level;
            }
            if (GetParam() == SERVER) {
                EXPECT_EQ(vlp_tcp_sends - sends, 2u);
            }
        }
        EXPECT_EQ(pointers(), before);
    }
    if (GetParam() != SERVER) return;
    kill(server, SIGKILL);
    waitpid(server, nullptr, 0);
    server = -1;
    uint32_t ssh[16] = {}, ssl[16] = {};
    // Counts failures the link records after losing the connection. Exactly one more means the
    // walk failed once and made no further request.
    const unsigned long lost = vlp_lost_failures();
    EXPECT_EQ(vl_read_stack_levels(0, 16, ssh, ssl), -1);
    EXPECT_EQ(vlp_connection_lost(), 1);
    EXPECT_EQ(vlp_lost_failures() - lost, 1u) << "requests made after the loss";
}

// Reads held together (a front end filling its windows at a stop) answer
// what the same reads answer one by one, and leave the status register as
// it was; on the direct door they cost fewer transfers.  A write inside a
// hold ends it first (the status register the write sets stays), and so
// does a failed read, at once: nothing of the guard is left behind it.
TEST_P(SimDoor, ReadsHeldTogetherAnswerAsAloneAndLeaveTheStatusRegister) {
    // Each value is distinct, so words from a wrong block, space or register show in the
    // comparison.
    const uint32_t sr = 0x022301, xs[4] = {0x111111, 0x222222, 0x333333, 0x444444}, ys[3] = {0xa5a5a5, 0x5a5a5a, 0x0f0f0f};
    ASSERT_EQ(vl_write_memory(0, 1, 0x10, 4, xs), 0);
    ASSERT_EQ(vl_write_memory(0, 2, 0x20, 3, ys), 0);
    ASSERT_EQ(vl_write_core_regs(0, VLR_SR, 1, &sr), 0);
    auto sr_now = [] {
        uint32_t w = 0xdead;
        EXPECT_EQ(vl_read_core_regs(0, VLR_SR, 1, &w), 0);
        return w;
    };
    // x block, y block, sr, pc, the stack walk's first levels
    auto reads = [] {
        // 4 x words, 3 y words, sr, pc, then 16 ssh levels at v[9] and 16 ssl levels at v[25]: 41
        // words.
        std::vector<uint32_t> v(4 + 3 + 2 + 2 * 16, 0xdead);
        EXPECT_EQ(vl_read_memory(0, 1, 0x10, 4, &v[0]), 0);
        EXPECT_EQ(vl_read_memory(0, 2, 0x20, 3, &v[4]), 0);
        EXPECT_EQ(vl_read_core_regs(0, VLR_SR, 1, &v[7]), 0);
        EXPECT_EQ(vl_read_core_regs(0, VLR_PC, 1, &v[8]), 0);
        EXPECT_EQ(vl_read_stack_levels(0, 16, &v[9], &v[25]), 0);
        return v;
    };
    // link_transfer_serial counts transfers, so the two differences compare what the same reads
    // cost alone and held.
    unsigned long serial = link_transfer_serial;
    const std::vector<uint32_t> alone = reads();
    const unsigned long alone_transfers = link_transfer_serial - serial;
    EXPECT_EQ(alone[7], sr);
    EXPECT_EQ(std::vector<uint32_t>(alone.begin(), alone.begin() + 4), std::vector<uint32_t>(xs, xs + 4));
    serial = link_transfer_serial;
    {
        // The hold ends explicitly with end(), which must return 1 before the object goes out of
        // scope.
        link_read_hold hold;
        EXPECT_EQ(reads(), alone);
        EXPECT_EQ(hold.end(), 1);
    }
    const unsigned long held_transfers = link_transfer_serial - serial;
    EXPECT_EQ(sr_now(), sr);
    // Only the direct door saves transfers by holding; the packet doors must cost exactly the
    // same.
    if (GetParam() == DIRECT) EXPECT_LT(held_transfers, alone_transfers);
    else EXPECT_EQ(held_transfers, alone_transfers);

    // A write inside the hold: the status register it writes is the one
    // left at the end, and reads after it still answer.
    const uint32_t sr2 = 0x020300;
    {
        link_read_hold hold;
        uint32_t w[4] = {};
        EXPECT_EQ(vl_read_memory(0, 1, 0x10, 4, w), 0);
        EXPECT_EQ(vl_write_core_regs(0, VLR_SR, 1, &sr2), 0);
        EXPECT_EQ(vl_read_memory(0, 2, 0x20, 3, w), 0);
        EXPECT_EQ(w[2], ys[2]);
        EXPECT_EQ(hold.end(), 1);
    }
    EXPECT_EQ(sr_now(), sr2);

    // A failed read inside the hold puts the status register back at once.
    if (!board || GetParam() != DIRECT) return;
    sim_core *core = sim_board_core(board, 0, 0, 0);
    ASSERT_NE(core, nullptr);
    {
        link_read_hold hold;
        uint32_t w[4] = {};
        EXPECT_EQ(vl_read_memory(0, 1, 0x10, 4, w), 0);
        // The failing address 0x21 lies inside the y read of 0x20 to 0x22. The status register is
        // then read from the core itself, not through the link, to show it was restored at the
        // failure and not only at end().
        board->faults.mem_fail = 1;
        board->faults.mem_space = 2;
        board->faults.mem_addr = 0x21;
        EXPECT_EQ(vl_read_memory(0, 2, 0x20, 3, w), -1);
        board->faults.mem_fail = 0;
        uint32_t on_core = 0;
        ASSERT_EQ(sim_core_reg_read(core, SIM_R_SR, 0, &on_core), 0);
        EXPECT_EQ(on_core, sr2) << "the guard outlived the failed read";
        EXPECT_EQ(hold.end(), 1);
    }
    EXPECT_EQ(sr_now(), sr2);
}

INSTANTIATE_TEST_SUITE_P(Doors, SimDoor, ::testing::Values(DIRECT, LIBRARY, SERVER),
                         [](const ::testing::TestParamInfo<door> &i) { return std::string(door_name(i.param)); });

// ---- The direct door alone: boot and the stack guard ----------------------

class SimCard : public ::testing::Test {
protected:
    void SetUp() override {
        engine_reset();
        // One device, and no connect in SetUp, so BootLoadsTheMonitorThenTakesCommands can see the
        // card before its boot.
        clock_use_virtual(0, 1000);
        sim_card_configure(sim_board_default_config(1, SIM_TYPE_78401));
        ASSERT_EQ(link_start("100"), 1);
        ASSERT_EQ(dev_create(0, "78401"), 1);
    }
    void TearDown() override {
        port_detach_card();
        sim_card_reset();
        clock_use_real();
        engine_reset();
    }
};

TEST_F(SimCard, BootLoadsTheMonitorThenTakesCommands) {
    EXPECT_EQ(sim_card_booted(0), 0);
    int mode = 0;
    // Before connect nothing has booted, so a status command fails. After connect the card reports
    // booted and status gives mode 3.
    EXPECT_EQ(vl_status(0, &mode), -1);  // no monitor yet
    ASSERT_EQ(link_connect_device(0), 1);
    EXPECT_EQ(sim_card_booted(0), 1);
    EXPECT_EQ(vl_is_booted(0), 1);
    ASSERT_EQ(vl_status(0, &mode), 0);
    EXPECT_EQ(mode, 3);
}

TEST_F(SimCard, StackGuardLeavesTheStack) {
    ASSERT_EQ(link_connect_device(0), 1);
    sim_core *core = sim_board_core(sim_card_board(), 0, 0, 0);
    ASSERT_NE(core, nullptr);
    struct row { int levels; int first, count; };
    // Each row gives how many levels to push and the register range to read. Every range covers
    // register 40, so each read touches the stack's top.
    const row rows[] = {{0, 40, 2}, {0, 40, 1}, {0, 0, 52}, {2, 40, 2}, {2, 0, 52}, {1, 40, 1}, {3, 38, 13}};
    for (const row &r : rows) {
        // Registers 38 and 50 are cleared each row, so the pushes that follow make both equal to
        // the row's level count.
        sim_core_reg_write(core, 38, 0, 0);
        sim_core_reg_write(core, 50, 0, 0);
        for (int i = 0; i < r.levels; i++) {
            sim_core_reg_write(core, 40, 1, 0x500 + (uint32_t)i);
            sim_core_reg_write(core, 41, 1, 0x600 + (uint32_t)i);
        }
        std::vector<uint32_t> words((size_t)r.count);
        ASSERT_EQ(vl_read_core_regs(0, r.first, r.count, words.data()), 0);
        uint32_t sp = 0, sc = 0;
        sim_core_reg_read(core, 38, 0, &sp);
        sim_core_reg_read(core, 50, 0, &sc);
        EXPECT_EQ(sp, (uint32_t)r.levels) << r.first << "," << r.count;
        EXPECT_EQ(sc, (uint32_t)r.levels) << r.first << "," << r.count;
        uint32_t ssh = words[(size_t)(40 - r.first)];
        // With levels pushed, the read must give the last pushed word, 0x500 + levels - 1. With an
        // empty stack it gives 0xffffff. sp and sc must still equal the count, so the read did not
        // pop.
        EXPECT_EQ(ssh, r.levels ? 0x500u + (uint32_t)r.levels - 1 : 0xffffffu) << r.first << "," << r.count;
        if (r.levels) {
            EXPECT_EQ(sim_core_stack_ssh(core, r.levels), 0x500u + (uint32_t)r.levels - 1);
        }
    }
}

TEST_F(SimCard, VexlinkMemoryAndSequences) {
    ASSERT_EQ(link_connect_device(0), 1);
    ASSERT_EQ(link_write_vl_memory(0, 1, 0x40, 0x123456), 1);
    uint32_t w = 0;
    ASSERT_EQ(link_read_vl_memory(0, 1, 0x40, &w), 1);
    EXPECT_EQ(w, 0x123456u);
    // A sequence of two one-word steps, then the end.
    const uint32_t seq[3] = {10, 10, 1};
    ASSERT_EQ(link_write_vl_memory_block(0, 0, 0x10, 3, seq), 1);
    ASSERT_EQ(link_write_vl_memory(0, 1, 2, 0x10), 1);
    ASSERT_EQ(link_write_vl_memory(0, 1, 4, 0x200), 1);
    vl_seq_breakpoint bp{};
    ASSERT_EQ(vl_seq_set_breakpoint(0, &bp), 1);
    // The breakpoint goes at 0x11, the second step. While set, the word there reads 1; after
    // clearing, it reads 10 again.
    EXPECT_EQ(bp.address, 0x11u);
    ASSERT_EQ(link_read_vl_memory(0, 0, 0x11, &w), 1);
    EXPECT_EQ(w, 1u);
    ASSERT_EQ(link_start_vl_sequence(0), 1);
    ASSERT_EQ(link_poll_vl_sequence(0), 1);
    ASSERT_EQ(vl_seq_clear_breakpoint(0, &bp), 1);
    ASSERT_EQ(link_read_vl_memory(0, 0, 0x11, &w), 1);
    EXPECT_EQ(w, 10u);
    ASSERT_EQ(link_read_vl_memory(0, 1, 2, &w), 1);
    // Space 1 word 2 was 0x10 before the run and reads 0x11 after it, the breakpoint's address.
    EXPECT_EQ(w, 0x11u);
    EXPECT_EQ(link_reset_vl(0), 1);
    EXPECT_EQ(vl_reset_jtag(0, 1), 0);
    int mode = 0;
    // After the converter and JTAG resets, a status command must still be taken.
    EXPECT_EQ(vl_status(0, &mode), 0);  // commands still taken after the converter reset
}

TEST_F(SimCard, QrixSplitAndSpeedLimits) {
    ASSERT_EQ(link_connect_device(0), 1);
    sim_core *core = sim_board_core(sim_card_board(), 0, 0, 0);
    uint32_t q[5];
    // Reads 19 to 23 in one call and compares them with the core's own registers; this read spans
    // position 20, which the qrix helper also reads.
    ASSERT_EQ(vl_read_qrix_regs(0, 19, 5, q), 0);
    EXPECT_EQ(q[0], sim_core_qrix_read(core, 19));
    EXPECT_EQ(q[1], sim_core_qrix_read(core, 20));
    EXPECT_EQ(q[2], sim_core_qrix_read(core, 21));
    EXPECT_EQ(q[4], sim_core_qrix_read(core, 23));
    // Speeds are clamped on the card: 5 kHz becomes 20 and 100000 becomes 65535.
    ASSERT_EQ(vl_set_speed(0, 5), 0);
    EXPECT_EQ(sim_card_board()->conv[0].speed_khz, 20u);
    ASSERT_EQ(vl_set_speed(0, 100000), 0);
    EXPECT_EQ(sim_card_board()->conv[0].speed_khz, 65535u);
}

}  // namespace

namespace {

// The simulated card acts on each port write at once, so the pauses that
// the link makes for real hardware at a boot (twice the link time-out) and a
// target reset (the time-out and one second more) cost it no real time:
// six seconds of pauses for the boot and two resets.
TEST(SimCardStart, BootAndResetTakeNoRealTime) {
    engine_reset();
    // The real clock is used here, so the elapsed time is wall time. A link that really waited
    // through its pauses would take far more than 3 s.
    clock_use_real();
    sim_card_configure(sim_board_default_config(1, SIM_TYPE_78401));
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(link_start("100"), 1);
    ASSERT_EQ(dev_create(0, "78401"), 1);
    EXPECT_EQ(link_connect_device(0), 1);
    EXPECT_EQ(link_reset_debug(0), 1);
    EXPECT_EQ(link_reset_run(0), 1);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(ms, 3000.0);
    port_detach_card();
    sim_card_reset();
    engine_reset();
}

}  // namespace
