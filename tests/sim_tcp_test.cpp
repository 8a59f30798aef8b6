// The packet door over TCP: framing both ways, split frames, a running device
// between requests, the injected frame faults, signals and --help of vexlinkd.
#include "sim/sim_packet.h"
#include "sim/sim_tcp.h"
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

class SimTcp : public ::testing::Test {
  protected:
    void start(int lockstep, int dsps = 1) {
        sim_board_config cfg = sim_board_default_config(dsps, SIM_TYPE_78401);
        cfg.per_transaction = 100;
        board = sim_board_new(cfg);
        simtcp_options o;
        o.port = 0;
        o.lockstep = lockstep;
        std::string err;
        server = simtcp_open(board, o, &err);
        ASSERT_NE(server, nullptr) << err;
        worker = std::thread([this] { simtcp_serve(server, &stop); });
        fd = connect_to(simtcp_port(server));
        ASSERT_GE(fd, 0);
    }
    void TearDown() override {
        if (fd >= 0)
            ::close(fd);
        stop = 1;
        if (worker.joinable())
            worker.join();
        simtcp_close(server);
        sim_board_free(board);
    }
    static int connect_to(int port) {
        int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons((uint16_t)port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(s, (sockaddr *)&a, sizeof a) < 0) {
            ::close(s);
            return -1;
        }
        return s;
    }
    static std::vector<uint8_t> frame(std::vector<uint8_t> packet) {
        packet.push_back(0);
        simpk_seal(packet.data(), (int)packet.size());
        std::vector<uint8_t> f{packet[0], 0xFE, (uint8_t)((packet.size() + 3) >> 8), (uint8_t)(packet.size() + 3)};
        f.insert(f.end(), packet.begin() + 1, packet.end());
        return f;
    }
    void put(const std::vector<uint8_t> &bytes) {
        ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), (ssize_t)bytes.size());
    }
    // Reads until a whole frame arrived, the peer closed, or timeout_ms passed.
    std::vector<uint8_t> get(int timeout_ms = 2000) {
        std::vector<uint8_t> in;
        for (;;) {
            if (in.size() >= 4 && in.size() >= (size_t)(in[2] << 8 | in[3]))
                return in;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, timeout_ms) <= 0)
                return in;
            uint8_t buf[9000];
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                closed = 1;
                return in;
            }
            in.insert(in.end(), buf, buf + n);
        }
    }
    std::vector<uint8_t> ask(std::vector<uint8_t> packet) {
        put(frame(packet));
        return get();
    }
    // Two clients at once, their frames interleaved and queued in bursts:
    // each gets exactly its own replies, in order.  A status reply is 7
    // bytes, a version reply 9.
    void two_clients() {
        int second = connect_to(simtcp_port(server));
        ASSERT_GE(second, 0);
        std::vector<uint8_t> status = frame({0x55, 0x00}), version = frame({0x55, 0x01});
        std::vector<uint8_t> burst;
        for (int i = 0; i < 40; i++)
            burst.insert(burst.end(), status.begin(), status.end());
        for (int round = 0; round < 3; round++) {
            put(burst);
            ASSERT_EQ(::send(second, version.data(), version.size(), MSG_NOSIGNAL), (ssize_t)version.size());
            std::swap(fd, second);
            std::vector<uint8_t> v = get();
            std::swap(fd, second);
            ASSERT_EQ(v.size(), 9u);
            EXPECT_EQ(v[4], 0x01);
            std::vector<uint8_t> all;
            for (int i = 0; i < 40 && all.size() < 40 * 7; i++) {
                std::vector<uint8_t> more = get(500);
                all.insert(all.end(), more.begin(), more.end());
            }
            ASSERT_EQ(all.size(), 40u * 7u);
            for (size_t at = 0; at < all.size(); at += 7) {
                EXPECT_EQ(all[at + 1], 0xFE);
                EXPECT_EQ(all[at + 3], 7);
                EXPECT_EQ(all[at + 4], 0x00);
                EXPECT_EQ(all[at + 6], 0);
            }
        }
        ::close(second);
    }
    sim_board *board = nullptr;
    simtcp_server *server = nullptr;
    std::thread worker;
    volatile std::sig_atomic_t stop = 0;
    int fd = -1;
    int closed = 0;
};

TEST_F(SimTcp, ReplyIsTheLibraryReplyShiftedByThree) {
    start(1, 2);
    std::vector<uint8_t> r = ask({0x55, 0xF4});
    ASSERT_EQ(r.size(), 6u + 3u);
    EXPECT_EQ(r[1], 0xFE);
    EXPECT_EQ(r[2] << 8 | r[3], 9);
    EXPECT_EQ(r[4], 0xF4);           // reply byte 1
    EXPECT_EQ(r[5], SIMPK_STATUS_DEBUG);
    EXPECT_EQ(r[6], 0);              // result
    EXPECT_EQ(r[8], 2);              // reply byte 5: DSPs
    // a register block: word i at reply byte 5 + 4i = frame byte 8 + 4i
    ask({0x56, 0x31, 0, 37, 4, 0, 0xab, 0xcd, 0xef});
    r = ask({0x56, 0x30, 0, 37, 0, 37});
    ASSERT_EQ(r.size(), 9u + 3u);
    EXPECT_EQ(r[9], 0xab);
    EXPECT_EQ(r[11], 0xef);
}

TEST_F(SimTcp, FramesMaySplitAndQueue) {
    start(1);
    std::vector<uint8_t> a = frame({0x55, 0x00}), b = frame({0x55, 0x01});
    std::vector<uint8_t> both = a;
    both.insert(both.end(), b.begin(), b.end());
    put(std::vector<uint8_t>(both.begin(), both.begin() + 2));
    usleep(20000);
    put(std::vector<uint8_t>(both.begin() + 2, both.end()));
    // both replies, however the reads cut them: 7 + 9 bytes
    std::vector<uint8_t> r;
    for (int i = 0; i < 4 && r.size() < 16; i++) {
        std::vector<uint8_t> more = get(500);
        r.insert(r.end(), more.begin(), more.end());
    }
    ASSERT_EQ(r.size(), 16u);
    EXPECT_EQ(r[2] << 8 | r[3], 7);
    EXPECT_EQ(r[7 + 4], 0x01);
    EXPECT_EQ(r[7 + 8], 2); // major version
}

// Arms a reply fault for the request after the first one answered.
sim_board *arm_board = nullptr;
int arm_fault = 0;
void arm_after_first(const char *) {
    if (arm_fault) {
        arm_board->faults.tcp_fault = arm_fault;
        arm_board->faults.tcp_count = 1;
        arm_fault = 0;
    }
}

// Requests sent together (as a client that does not wait for each reply
// sends them) are answered each in turn, in order, also when the send is
// cut inside a frame, and a fault on one reply leaves the others whole.
TEST_F(SimTcp, RequestsSentTogetherAreAnsweredInOrder) {
    struct row {
        const char *what;
        int cut;      // the bytes are sent in two pieces cut here (0: one send)
        int fault;    // on the second reply
        std::vector<int> replies;  // which of the three come back
        int closes;
    };
    const row rows[] = {
        {"one send", 0, 0, {0, 1, 2}, 0},
        {"cut inside the second frame", 9, 0, {0, 1, 2}, 0},
        {"cut inside a frame head", 2, 0, {0, 1, 2}, 0},
        {"second reply split", 0, SIM_TCP_SPLIT, {0, 1, 2}, 0},
        {"second reply dropped", 0, SIM_TCP_DROP, {0, 2}, 0},
        {"closed at the second", 0, SIM_TCP_CLOSE, {0}, 1},
    };
    start(1);
    // status (7 bytes back), version (9), register 37 read (12)
    ask({0x55, 0x31, 0, 37, 4, 0, 0xab, 0xcd, 0xef});
    const std::vector<std::vector<uint8_t>> asks = {{0x55, 0x00}, {0x55, 0x01}, {0x55, 0x30, 0, 37, 0, 37}};
    const size_t sizes[] = {7, 9, 12};
    arm_board = board;
    board->log_sink = arm_after_first;
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        if (closed) {
            ::close(fd);
            fd = connect_to(simtcp_port(server));
            closed = 0;
        }
        std::vector<uint8_t> all;
        for (const auto &a : asks) {
            std::vector<uint8_t> f = frame(a);
            all.insert(all.end(), f.begin(), f.end());
        }
        arm_fault = r.fault;
        board->log_requests = 1;
        if (r.cut) {
            put(std::vector<uint8_t>(all.begin(), all.begin() + r.cut));
            usleep(20000);
            put(std::vector<uint8_t>(all.begin() + r.cut, all.end()));
        } else {
            put(all);
        }
        size_t want = 0;
        for (int i : r.replies)
            want += sizes[i];
        std::vector<uint8_t> got;
        for (int i = 0; i < 6 && got.size() < want && !closed; i++) {
            std::vector<uint8_t> more = get(300);
            got.insert(got.end(), more.begin(), more.end());
        }
        board->log_requests = 0;
        ASSERT_EQ(got.size(), want);
        size_t at = 0;
        for (int i : r.replies) {
            EXPECT_EQ(got[at + 1], 0xFE);
            EXPECT_EQ((size_t)(got[at + 2] << 8 | got[at + 3]), sizes[i]);
            EXPECT_EQ(got[at + 4], asks[(size_t)i][1]) << "reply " << i;
            EXPECT_EQ(got[at + 6], 0);
            at += sizes[i];
        }
        if (r.replies.back() == 2) {
            EXPECT_EQ(got[at - 3], 0xab);
        }
        if (!closed && r.closes) {
            get(300);
        }
        EXPECT_EQ(closed, r.closes);
    }
    board->log_sink = nullptr;
}

// A device belongs to the client that reached it first, until that client
// goes: another client's request to it (a read, a write, a run, a reset of
// the converter it is on) is refused with the in-use result and does
// nothing; requests to the whole link and to a device nobody holds are
// answered.  Each row: which client asks (0 first, 1 second), the packet,
// the result it gets.
TEST_F(SimTcp, ADeviceBelongsToTheClientThatReachedItFirst) {
    start(1, 2);
    int clients[2] = {fd, connect_to(simtcp_port(server))};
    ASSERT_GE(clients[1], 0);
    const uint8_t IN_USE = SIMPK_ERR_IN_USE;
    const struct {
        int who;
        std::vector<uint8_t> packet;
        uint8_t result;
    } rows[] = {
        {0, {0x55, 0x30, 0, 80, 0, 80}, 0},                 // 0 reads Dv0's pc: Dv0 is its own
        {1, {0x55, 0x30, 0, 80, 0, 80}, IN_USE},            // 1 may not read it,
        {1, {0x55, 0x31, 0, 80, 4, 0, 0, 0x02, 0}, IN_USE}, // nor write its pc,
        {1, {0x55, 0x20, 0xE0}, IN_USE},                    // nor run it,
        {1, {0x55, 0x00}, IN_USE},                          // nor ask its status,
        {1, {0x55, 0x01}, 0},                               // the link's version is for all,
        {1, {0x55, 0xF4}, 0},                               // and its chain count;
        {1, {0x56, 0x31, 0, 80, 4, 0, 0, 0x03, 0}, 0},      // Dv1 becomes 1's own,
        {1, {0x56, 0x24, 0xDC}, IN_USE},                    // whose reset would reset Dv0 too;
        {0, {0x56, 0x30, 0, 80, 0, 80}, IN_USE},            // 0 may not read Dv1,
        {0, {0x55, 0x30, 0, 80, 0, 80}, 0},                 // and its own Dv0 is as it was.
    };
    for (size_t i = 0; i < std::size(rows); i++) {
        SCOPED_TRACE(i);
        fd = clients[rows[i].who];
        std::vector<uint8_t> r = ask(rows[i].packet);
        ASSERT_GE(r.size(), 7u);
        EXPECT_EQ(r[6], rows[i].result);
    }
    fd = clients[0];
    std::vector<uint8_t> pc = ask({0x55, 0x30, 0, 80, 0, 80});
    ASSERT_EQ(pc.size(), 12u);
    EXPECT_EQ(pc[10] << 8 | pc[11], 0) << "the refused write left Dv0's pc";
    EXPECT_EQ(sim_core_mode(sim_board_chain_core(board, 0)), SIM_MODE_DEBUG) << "the refused go ran nothing";
    // Client 0 goes: Dv0 is free for client 1.
    ::close(clients[0]);
    fd = clients[1];
    std::vector<uint8_t> r;
    for (int i = 0; i < 100; i++) {
        r = ask({0x55, 0x30, 0, 80, 0, 80});
        if (r.size() >= 7 && r[6] == 0)
            break;
        usleep(10 * 1000);  // until the server has seen the close
    }
    ASSERT_GE(r.size(), 7u);
    EXPECT_EQ(r[6], 0);
}

TEST_F(SimTcp, ARunningDeviceKeepsRunningBetweenRequests) {
    start(0);
    // 0: do #4000,2 ; 2: inc a ; 3: debug -- far more than two requests' worth of slices
    std::vector<uint8_t> prog{0x55, 0x40, 0, 0, 0, 0, 3, 0, 0, 0, 12,
                              0x06, 0xa0, 0x8f, 0, 0, 2, 0, 0, 8, 0, 2, 0};
    ask(prog);
    ask({0x55, 0x20, 0xE0});
    // with no requests the worker finishes the loop
    usleep(500000);
    std::vector<uint8_t> r = ask({0x55, 0x30, 0, 80, 0, 80});
    ASSERT_EQ(r.size(), 12u);
    EXPECT_EQ(r[5], SIMPK_STATUS_DEBUG);
    EXPECT_EQ(r[11], 4); // pc after the debug instruction
}

TEST_F(SimTcp, SeveralClientsEachGetTheirOwnReplies) {
    start(1);
    two_clients();
}

TEST_F(SimTcp, SeveralClientsWhileACoreRuns) {
    start(0);
    // p:0 jmp 0, started: the core never stops, so the server polls
    // between worker slices
    ask({0x55, 0x40, 0, 0, 0, 0, 3, 0, 0, 0, 3, 0x0c, 0x00, 0x00});
    ask({0x55, 0x20, 0xE0});
    two_clients();
}

// A large request arrives in pieces, right behind a small frame: a block
// write of 2560 words into x:$1000, its last word read back.
TEST_F(SimTcp, LargeFramesArriveInPieces) {
    start(1);
    const int words = 2560, count = 3 * words;
    std::vector<uint8_t> write{0x55, 0x40, 0, 0, 0x10, 0, 3, 0, 1, (uint8_t)(count >> 8), (uint8_t)count};
    for (int i = 0; i < words; i++) {
        write.push_back(0);
        write.push_back((uint8_t)(i >> 8));
        write.push_back((uint8_t)i);
    }
    std::vector<uint8_t> bytes = frame({0x55, 0x00}), big = frame(write);
    bytes.insert(bytes.end(), big.begin(), big.end());
    for (size_t at = 0; at < bytes.size(); at += 1000) {
        put(std::vector<uint8_t>(bytes.begin() + (long)at, bytes.begin() + (long)std::min(bytes.size(), at + 1000)));
        usleep(2000);
    }
    std::vector<uint8_t> r;
    for (int i = 0; i < 4 && r.size() < 14; i++) {
        std::vector<uint8_t> more = get(500);
        r.insert(r.end(), more.begin(), more.end());
    }
    ASSERT_EQ(r.size(), 14u);
    EXPECT_EQ(r[7 + 6], 0) << "the block write succeeded";
    r = ask({0x55, 0x41, 0, 0, 0x19, 0xff, 3, 1, 0, 3});
    ASSERT_EQ(r.size(), 16u);
    EXPECT_EQ(r[6], 0);
    EXPECT_EQ(r[13] << 16 | r[14] << 8 | r[15], words - 1);
}

TEST_F(SimTcp, InjectedFrameFaults) {
    struct row {
        const char *what;
        int fault;
        int whole;     // a whole frame arrives
        int mark_ok;   // byte 1 is 0xFE
        int result;    // reply result when whole
        int closes;    // the server closes the connection
    };
    const row rows[] = {
        {"split reply", SIM_TCP_SPLIT, 1, 1, 0, 0},
        {"bad checksum", SIM_TCP_BAD_CHECKSUM, 1, 1, SIMPK_ERR_CHECKSUM, 0},
        {"bad mark", SIM_TCP_BAD_MARK, 1, 0, 0, 0},
        {"dropped reply", SIM_TCP_DROP, 0, 1, 0, 0},
        {"truncated reply", SIM_TCP_TRUNCATE, 0, 1, 0, 1},
        {"closed instead", SIM_TCP_CLOSE, 0, 1, 0, 1},
        {"length too large", SIM_TCP_BAD_LENGTH, 0, 1, 0, 0},
    };
    start(1);
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        if (fd < 0 || closed) {
            if (fd >= 0)
                ::close(fd);
            fd = connect_to(simtcp_port(server));
            closed = 0;
        }
        board->faults.tcp_fault = r.fault;
        board->faults.tcp_count = 1;
        put(frame({0x55, 0x00}));
        std::vector<uint8_t> got = get(300);
        size_t want = got.size() >= 4 ? (size_t)(got[2] << 8 | got[3]) : 7;
        EXPECT_EQ(got.size() >= 4 && got.size() >= want, r.whole == 1) << got.size();
        if (r.whole) {
            EXPECT_EQ(got[1] == 0xFE, r.mark_ok == 1);
            EXPECT_EQ(got[6], r.result);
        }
        EXPECT_EQ(closed, r.closes);
        // the fault was for one reply only: the next request is answered normally
        if (!closed) {
            if (r.fault == SIM_TCP_BAD_LENGTH || r.fault == SIM_TCP_DROP) {
                ::close(fd); // the client gives up on this connection after its time-out
                fd = connect_to(simtcp_port(server));
            }
            std::vector<uint8_t> ok = ask({0x55, 0x00});
            ASSERT_EQ(ok.size(), 7u);
            EXPECT_EQ(ok[6], 0);
        }
    }
}

TEST_F(SimTcp, BadRequestFrameClosesTheConnection) {
    start(1);
    put({0x55, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00});
    EXPECT_TRUE(get(1000).empty());
    EXPECT_EQ(closed, 1);
    fd = connect_to(simtcp_port(server));
    closed = 0;
    put({0x55, 0xFE, 0x00, 0x02});
    EXPECT_TRUE(get(1000).empty());
    EXPECT_EQ(closed, 1);
}

// Block reads of 7680 bytes each, sent back to back on fd from a thread and
// never read: the server's replies fill both sides' buffers at once.  The
// thread ends when the server drops the connection (or fd is shut down).
std::thread flood(int fd, int requests = 20000) {
    std::vector<uint8_t> packet{0x55, 0x41, 0, 0, 0, 0, 3, 1, 0x1E, 0x00, 0};
    simpk_seal(packet.data(), (int)packet.size());
    std::vector<uint8_t> one{packet[0], 0xFE, 0, (uint8_t)(packet.size() + 3)};
    one.insert(one.end(), packet.begin() + 1, packet.end());
    return std::thread([fd, requests, one] {
        for (int i = 0; i < requests; i++)
            if (::send(fd, one.data(), one.size(), MSG_NOSIGNAL) != (ssize_t)one.size())
                return;
    });
}

double ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// A client that sends and never reads its replies holds the server only for
// a bounded time, then is dropped: another client is answered meanwhile or
// soon after, on either kind of loop.
TEST_F(SimTcp, AClientThatNeverReadsIsDroppedAndBlocksNoOne) {
    for (int lockstep : {1, 0}) {
        SCOPED_TRACE(lockstep ? "lockstep" : "free running");
        start(lockstep);
        std::thread flooder = flood(fd);
        usleep(300 * 1000);  // the server is stuck on the replies by now
        int second = connect_to(simtcp_port(server));
        ASSERT_GE(second, 0);
        std::swap(fd, second);
        auto t0 = std::chrono::steady_clock::now();
        std::vector<uint8_t> v = ask({0x55, 0x01});
        for (int i = 0; i < 10 && v.empty() && !closed; i++)
            v = get();
        EXPECT_LT(ms_since(t0), 6000.0);
        EXPECT_EQ(v.size(), 9u);
        EXPECT_EQ(v.size() > 4 ? v[4] : -1, 0x01);
        std::swap(fd, second);
        ::shutdown(fd, SHUT_RDWR);  // without the drop, this frees the server
        flooder.join();
        ::close(second);
        TearDown();
        fd = -1;
        stop = 0;
        closed = 0;
        server = nullptr;
        board = nullptr;
    }
}

// A client that keeps sending (and reading) keeps the loop busy serving it
// alone: a new client is still taken in and answered.
TEST_F(SimTcp, ABusyClientDoesNotKeepNewOnesOut) {
    start(1);
    std::atomic<bool> done{false};
    std::thread busy([this, &done] {
        while (!done) {
            std::vector<uint8_t> r = ask({0x55, 0x00});
            if (r.size() != 7u)
                return;
        }
    });
    usleep(100 * 1000);
    int second = connect_to(simtcp_port(server));
    ASSERT_GE(second, 0);
    std::vector<uint8_t> version = frame({0x55, 0x01});
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(::send(second, version.data(), version.size(), MSG_NOSIGNAL), (ssize_t)version.size());
    pollfd p{second, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 3000), 1);
    EXPECT_LT(ms_since(t0), 1000.0);
    uint8_t buf[64];
    EXPECT_EQ(::recv(second, buf, sizeof buf, MSG_DONTWAIT), 9);
    done = true;
    busy.join();
    ::close(second);
}

std::string vexlinkd_path() {
    const char *dir = std::getenv("KMR_BUILD_DIR");
    return std::string(dir ? dir : ".") + "/vexlinkd";
}

TEST(SimTcpServer, HelpDocumentsEveryOption) {
    std::string cmd = vexlinkd_path() + " --help";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string text;
    char buf[256];
    while (fgets(buf, sizeof buf, p))
        text += buf;
    EXPECT_EQ(pclose(p), 0);
    for (const char *opt : {"--bind", "--port", "--devices", "--type", "--chain", "--log", "--help", "--adapter",
                            "41475", "SIGTERM"})
        EXPECT_NE(text.find(opt), std::string::npos) << opt;
    EXPECT_NE(system((vexlinkd_path() + " --bogus >/dev/null 2>&1").c_str()), 0);
}

TEST(SimTcpServer, StopsCleanlyOnSignals) {
    for (int sig : {SIGINT, SIGTERM}) {
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            dup2(out[1], 1);
            ::close(out[0]);
            execl(vexlinkd_path().c_str(), "vexlinkd", "--port", "0", "--devices", "2", (char *)nullptr);
            _exit(127);
        }
        ::close(out[1]);
        char line[200] = {};
        ssize_t n = read(out[0], line, sizeof line - 1);
        EXPECT_GT(n, 0);
        EXPECT_NE(std::string(line).find("2 DSP(s) on 127.0.0.1:"), std::string::npos) << line;
        kill(pid, sig);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        ::close(out[0]);
    }
}

// Ctrl-C or SIGTERM ends vexlinkd at once while a client leaves its
// replies untaken (the server waiting to hand them over), not once it gave
// that client up.
TEST(SimTcpServer, StopsAtOnceWhileAClientTakesNoReplies) {
    for (int sig : {SIGINT, SIGTERM}) {
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            dup2(out[1], 1);
            ::close(out[0]);
            execl(vexlinkd_path().c_str(), "vexlinkd", "--port", "0", (char *)nullptr);
            _exit(127);
        }
        ::close(out[1]);
        char line[200] = {};
        ASSERT_GT(read(out[0], line, sizeof line - 1), 0);
        const char *colon = std::strrchr(line, ':');
        ASSERT_NE(colon, nullptr) << line;
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons((uint16_t)std::atoi(colon + 1));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, (sockaddr *)&a, sizeof a), 0);
        std::thread flooder = flood(fd);
        usleep(500 * 1000);
        auto t0 = std::chrono::steady_clock::now();
        kill(pid, sig);
        int status = 0;
        pid_t done = 0;
        while ((done = waitpid(pid, &status, WNOHANG)) == 0 && ms_since(t0) < 10000)
            usleep(1000);
        const double took = ms_since(t0);
        ::shutdown(fd, SHUT_RDWR);
        flooder.join();
        ::close(fd);
        if (done == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        EXPECT_EQ(done, pid);
        // Its own ending takes some tenths of a second in a sanitized build
        // (more on a busy machine); the client would have been given up
        // only after 2 s, and would have been named then.
        EXPECT_LT(took, 5000.0) << "signal " << sig;
        EXPECT_TRUE(WIFEXITED(status));
        std::string said;
        ssize_t n;
        while ((n = read(out[0], line, sizeof line)) > 0)
            said.append(line, (size_t)n);
        EXPECT_EQ(said.find("not taken in time"), std::string::npos) << "signal " << sig << ": " << said;
        EXPECT_NE(said.find("vexlinkd: stopped"), std::string::npos) << said;
        ::close(out[0]);
    }
}

// At the limit of open file descriptors (a low RLIMIT_NOFILE and more idle
// clients than it allows) vexlinkd stays idle: a connection past the limit
// is closed at once instead of waiting on a listening socket that stays
// ready, the clients it holds still get their answers, it says on its error
// output that it is at its limit, and once a client leaves a new one is
// taken in again.
TEST(SimTcpServer, AtTheDescriptorLimitItClosesNewConnectionsAndKeepsServing) {
    int out[2], err[2];
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(err), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        rlimit low{24, 24};
        setrlimit(RLIMIT_NOFILE, &low);
        dup2(out[1], 1);
        dup2(err[1], 2);
        ::close(out[0]);
        ::close(err[0]);
        execl(vexlinkd_path().c_str(), "vexlinkd", "--port", "0", (char *)nullptr);
        _exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // A failed assertion leaves no server behind.
    struct server_guard {
        pid_t pid;
        ~server_guard() {
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    } guard{pid};
    char line[200] = {};
    ASSERT_GT(read(out[0], line, sizeof line - 1), 0);
    const char *colon = std::strrchr(line, ':');
    ASSERT_NE(colon, nullptr) << line;
    const int port = std::atoi(colon + 1);
    // A connection made within 2 s (a server that takes none in leaves its
    // backlog full, and the connection waits), else -1.
    auto connect_now = [port] {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons((uint16_t)port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        fcntl(fd, F_SETFL, O_NONBLOCK);
        int r = ::connect(fd, (sockaddr *)&a, sizeof a);
        pollfd p{fd, POLLOUT, 0};
        int error = 0;
        socklen_t len = sizeof error;
        if (r != 0 && (errno != EINPROGRESS || ::poll(&p, 1, 2000) != 1 ||
                       getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0)) {
            ::close(fd);
            return -1;
        }
        fcntl(fd, F_SETFL, 0);
        return fd;
    };
    // A status request; true when its 7-byte reply came within 2 s.
    auto answered = [](int fd) {
        std::vector<uint8_t> packet{0x55, 0x00, 0};
        simpk_seal(packet.data(), (int)packet.size());
        std::vector<uint8_t> f{packet[0], 0xFE, 0, (uint8_t)(packet.size() + 3)};
        f.insert(f.end(), packet.begin() + 1, packet.end());
        if (::send(fd, f.data(), f.size(), MSG_NOSIGNAL) != (ssize_t)f.size())
            return false;
        size_t got = 0;
        uint8_t buf[64];
        while (got < 7) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0)
                return false;
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                return false;
            got += (size_t)n;
        }
        return got == 7;
    };
    std::vector<int> clients;
    for (int i = 0; i < 30; i++) {
        int fd = connect_now();
        ASSERT_GE(fd, 0) << "connection " << i;
        clients.push_back(fd);
    }
    // The last ones are past the limit: closed by the server, not left waiting.
    pollfd last{clients.back(), POLLIN, 0};
    ASSERT_EQ(::poll(&last, 1, 3000), 1);
    char byte;
    EXPECT_EQ(::recv(clients.back(), &byte, 1, 0), 0);
    // Processor time over one second at the limit: a loop that turns without
    // waiting takes nearly all of it.
    auto cpu_seconds = [pid] {
        std::string path = "/proc/" + std::to_string(pid) + "/stat";
        FILE *f = std::fopen(path.c_str(), "r");
        if (!f)
            return -1.0;
        char text[1024] = {};
        size_t n = std::fread(text, 1, sizeof text - 1, f);
        std::fclose(f);
        const char *after = std::strrchr(text, ')');
        if (!n || !after)
            return -1.0;
        unsigned long long utime = 0, stime = 0;
        if (std::sscanf(after + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2)
            return -1.0;
        return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
    };
    const double before = cpu_seconds();
    usleep(1000 * 1000);
    const double spent = cpu_seconds() - before;
    ASSERT_GE(before, 0.0);
    EXPECT_LT(spent, 0.3);
    EXPECT_TRUE(answered(clients.front()));
    // A client leaves: the next one is taken in and answered.
    ::close(clients.front());
    clients.erase(clients.begin());
    usleep(200 * 1000);
    int fresh = connect_now();
    EXPECT_TRUE(fresh >= 0 && answered(fresh));
    if (fresh >= 0)
        ::close(fresh);
    for (int fd : clients)
        ::close(fd);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    guard.pid = -1;
    std::string said;
    ssize_t n;
    while ((n = read(err[0], line, sizeof line)) > 0)
        said.append(line, (size_t)n);
    EXPECT_NE(said.find("vexlinkd: tcp: cannot take a new connection in (Too many open files"), std::string::npos)
        << said;
    ::close(out[0]);
    ::close(err[0]);
}

} // namespace
