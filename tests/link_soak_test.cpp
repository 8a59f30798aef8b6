// The packet link under random faults: 10,000 mixed operations (memory
// writes and reads, go and stop, breakpoints set and removed) against the
// TCP server on a loopback port, with frames dropped, cut short, marked
// wrong, misframed, closed or refused at random.  Every operation must end
// with success or a message within the link's timeouts (waits run on the
// virtual clock, so a 30 s time-out costs milliseconds); afterwards, with
// the faults off, no planted debug word is left in program memory and every
// write the debugger saw acknowledged is in place.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "engine/run/run_service.h"
#include "instr/asm_line.h"
#include "instr/asm_result.h"
#include "platform/clock.h"
#include "sim/sim_board.h"
#include "sim/sim_packet.h"
#include "sim/sim_tcp.h"
#include "support/test_fe.h"
#include "target/device.h"
#include "link/link.h"
#include "link/link_start.h"
#include "target/mem_access.h"
#include "link/vlp_proto.h"

namespace {

enum { PROGRAM_WORDS = 0x40, DATA_AT = 0x100, DATA_WORDS = 0x40, OPERATIONS = 10000 };
constexpr int SOAK_SECONDS = 240;  // a bound on the whole run, far above its usual length

struct server {
    sim_board *board = nullptr;
    simtcp_server *tcp = nullptr;
    volatile std::sig_atomic_t stop = 0;
    std::thread thread;
    int port = 0;

    bool start() {
        board = sim_board_new(sim_board_default_config(1, SIM_TYPE_78401));
        simtcp_options o;
        o.port = 0;
        o.lockstep = 1;
        std::string error;
        tcp = simtcp_open(board, o, &error);
        if (!tcp) return false;
        port = simtcp_port(tcp);
        thread = std::thread([this] { simtcp_serve(tcp, &stop); });
        return true;
    }
    ~server() {
        stop = 1;
        if (thread.joinable()) thread.join();
        if (tcp) simtcp_close(tcp);
        if (board) sim_board_free(board);
    }
};

uint32_t encode(const char *text) {
    asm_encode_line(text, 0);
    return asm_output.word_count > 0 ? asm_output.words[0] : 0xffffffff;
}

TEST(LinkSoak, RandomFaultsNeitherHangNorLoseAcknowledgedWrites) {
    test_fe fe{1};
    server srv;
    ASSERT_TRUE(srv.start());
    clock_use_virtual(2, 1000);
    const std::string spec = "server:127.0.0.1:" + std::to_string(srv.port);
    ASSERT_EQ(link_start(spec.c_str()), 1);
    ASSERT_EQ(dev_create(0, "78401"), 1);
    ASSERT_EQ(link_connect_device(0), 1);
    ASSERT_NE(dev_select(0), 0);

    // A program that loops for ever over nops, so that go, breakpoints and
    // stops all have something to act on.
    const uint32_t nop = encode("nop"), debug = encode("debug");
    asm_encode_line("jmp $0", PROGRAM_WORDS - 1);
    ASSERT_EQ(asm_output.word_count, 1);
    const uint32_t jmp = asm_output.words[0];
    for (uint32_t a = 0; a < PROGRAM_WORDS; ++a) {
        uint32_t w[2] = {a == PROGRAM_WORDS - 1 ? jmp : nop, 0};
        ASSERT_EQ(mem_write(0, 0, a, w), 1);
    }
    ASSERT_TRUE(fe.run("change pc 0"));

    std::mt19937 rng(19);
    auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    std::map<uint32_t, uint32_t> acknowledged;   // x address -> value
    const int faults[] = {SIM_TCP_DROP, SIM_TCP_TRUNCATE, SIM_TCP_BAD_MARK, SIM_TCP_BAD_LENGTH,
                          SIM_TCP_CLOSE, SIM_TCP_BAD_CHECKSUM};
    int injected = 0, failed_ops = 0, reconnects = 0, done = 0;
    const auto started = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    double slowest = 0;
    for (; done < OPERATIONS && elapsed() < SOAK_SECONDS; ++done) {
        // One frame in twenty goes wrong, or the adapter refuses a command.
        if (pick(20) == 0) {
            srv.board->faults.tcp_fault = faults[pick(6)];
            srv.board->faults.tcp_count = 1;
            ++injected;
        } else if (pick(40) == 0) {
            srv.board->faults.result_code = SIMPK_ERR_ARGUMENT;
            srv.board->faults.result_count = 1;
            ++injected;
        }
        const size_t errors_before = fe.errors.size();
        const double op_started = elapsed();
        const uint32_t kind = pick(8);
        char line[96];
        if (kind <= 2) {
            const uint32_t at = DATA_AT + pick(DATA_WORDS), value = pick(0x1000000);
            std::snprintf(line, sizeof line, "change x:$%x $%x", at, value);
            fe.run(line);
            if (fe.errors.size() == errors_before) acknowledged[at] = value;
            else acknowledged.erase(at);   // it may or may not have reached the target
        } else if (kind == 3) {
            uint32_t w[2] = {0, 0};
            const uint32_t at = DATA_AT + pick(DATA_WORDS);
            if (mem_read(0, 1, at, w) == 1 && acknowledged.count(at)) {
                EXPECT_EQ(w[0], acknowledged[at]) << "x:$" << std::hex << at << " after operation " << std::dec << done;
            }
        } else if (kind == 4) {
            std::snprintf(line, sizeof line, "b #%u al p:$%x", 1 + pick(4), pick(PROGRAM_WORDS - 1));
            fe.run(line);
        } else if (kind == 5) {
            std::snprintf(line, sizeof line, "b #%u off", 1 + pick(4));
            fe.run(line);
        } else if (kind == 6) {
            fe.run("go");
            for (int i = 0; i < 3 && cur_device_state->running; ++i) run_service_device(0);
        } else {
            fe.run("force b");
            for (int i = 0; i < 3 && cur_device_state->running; ++i) run_service_device(0);
        }
        const double took = elapsed() - op_started;
        if (took > slowest) slowest = took;
        if (fe.errors.size() != errors_before) ++failed_ops;
        srv.board->faults.tcp_fault = 0;
        srv.board->faults.tcp_count = 0;
        srv.board->faults.result_code = 0;
        srv.board->faults.result_count = 0;
        // A fault that closed the connection is mended as a user would: by
        // opening the link again.
        if (vlp_device_status(0, nullptr) == VLP_SOCKET) {
            ASSERT_EQ(vlp_open(spec.c_str()), 0) << "after operation " << done;
            ++reconnects;
        }
        ASSERT_FALSE(HasFailure()) << "operation " << done;
    }
    EXPECT_EQ(done, OPERATIONS) << "the run hit its time bound after " << elapsed() << " s";
    EXPECT_GT(injected, 100);
    EXPECT_GT(failed_ops, 0);
    // Each operation ends well within its time-outs (a few on the virtual
    // clock, which cost milliseconds).
    EXPECT_LT(slowest, 10.0);

    // Faults off: stop the device, remove every breakpoint, then look.
    ASSERT_TRUE(fe.run("force b"));
    for (int i = 0; i < 3 && cur_device_state->running; ++i) run_service_device(0);
    ASSERT_TRUE(fe.run("b off"));
    for (uint32_t a = 0; a < PROGRAM_WORDS; ++a) {
        uint32_t w[2] = {0, 0};
        ASSERT_EQ(mem_read(0, 0, a, w), 1);
        EXPECT_NE(w[0], debug) << "a debug word is left planted at p:$" << std::hex << a;
        EXPECT_EQ(w[0], a == PROGRAM_WORDS - 1 ? jmp : nop) << "p:$" << std::hex << a;
    }
    for (const auto &[at, value] : acknowledged) {
        uint32_t w[2] = {0, 0};
        ASSERT_EQ(mem_read(0, 1, at, w), 1);
        EXPECT_EQ(w[0], value) << "x:$" << std::hex << at;
    }
    std::printf("soak: %d operations in %.1f s, %d faults injected, %d operations failed, %d reconnects, "
                "slowest %.3f s\n",
                done, elapsed(), injected, failed_ops, reconnects, slowest);
    vlp_disconnect();
    clock_use_real();
}

}  // namespace
