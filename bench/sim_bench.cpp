// Speed of the simulated core and the round trip of one request per door.
#include "sim/sim_card.h"
#include "sim/sim_core.h"
#include "sim/sim_packet.h"
#include "sim/sim_tcp.h"
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Loads the words into P space from address 0, resumes the core once, then runs it in batches of
// 1,000,000; the counts that sim_core_run returns are summed, and kIsRate divides the sum by the
// elapsed time.
void run_program(benchmark::State &state, const std::vector<uint32_t> &program) {
    sim_core *c = sim_core_new(SIM_TYPE_78401, 0);
    for (uint32_t i = 0; i < program.size(); i++)
        sim_core_mem_write(c, SIM_SPACE_P, i, program[i]);
    sim_core_resume(c, SIM_GO_PLAIN, 0);
    uint64_t total = 0;
    for (auto _ : state) {
        total += sim_core_run(c, 1000000);
        // Each batch must end with the core still in user mode, or the count no longer measures
        // the program's loop.
        if (sim_core_mode(c) != SIM_MODE_USER)
            state.SkipWithError("the program stopped");
    }
    state.counters["insn/s"] = benchmark::Counter((double)total, benchmark::Counter::kIsRate);
    sim_core_free(c);
}

// inc a ; sub x0,a ; add x0,a ; jmp 0
void BM_CoreTightLoop(benchmark::State &state) {
    run_program(state, {0x000008, 0x200044, 0x200040, 0x0c0000});
}
BENCHMARK(BM_CoreTightLoop);

// r0 -> x:0.., r4 -> y:0.., modulo 64; do forever: mac x0,y0,a with both reads.
void BM_CoreMacLoop(benchmark::State &state) {
    run_program(state, {
                           0x60f400, 0,       // move #>0,r0
                           0x64f400, 0,       // move #>0,r4
                           0x05f420, 63,      // move #>63,m0 (movec long immediate)
                           0x05f424, 63,      // move #>63,m4
                           0x000203, 10,      // do forever, last word at 10
                           0xf098d2,          // mac x0,y0,a x:(r0)+,x0 y:(r4)+,y0
                       });
}
BENCHMARK(BM_CoreMacLoop);

// The size given to simpk_seal counts the appended zero byte, so the six-byte request used below
// becomes seven sealed bytes; the vector is taken by value and returned with that byte in it.
std::vector<uint8_t> sealed(std::vector<uint8_t> p) {
    p.push_back(0);
    simpk_seal(p.data(), (int)p.size());
    return p;
}

void BM_PacketInProcess(benchmark::State &state) {
    sim_board *b = sim_board_new(sim_board_default_config(1, SIM_TYPE_78401));
    // The same sealed request is used by the library and TCP benchmarks, so the three figures
    // differ only in the door the request takes.
    std::vector<uint8_t> req = sealed({0x55, 0x30, 0, 0, 0, 44});
    uint8_t reply[SIMPK_REPLY_MAX];
    for (auto _ : state)
        benchmark::DoNotOptimize(simpk_command(b, req.data(), (int)req.size(), reply));
    sim_board_free(b);
}
BENCHMARK(BM_PacketInProcess);

void BM_PacketLibrary(benchmark::State &state) {
    char exe[4096];
    // readlink does not add a terminator, so n is the length. When it fails, the fallback "./x" is
    // cut at its last slash to "." and the library is looked for at "./../libvornlib.so".
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string dir = n > 0 ? std::string(exe, (size_t)n) : std::string("./x");
    dir = dir.substr(0, dir.rfind('/'));
    void *h = dlopen((dir + "/../libvornlib.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        state.SkipWithError("libvornlib.so not found");
        return;
    }
    auto entry = (int (*)(const unsigned char *, unsigned char *))dlsym(h, "do_command");
    std::vector<uint8_t> req = sealed({0x55, 0x30, 0, 0, 0, 44});
    uint8_t reply[SIMPK_REPLY_MAX];
    for (auto _ : state)
        benchmark::DoNotOptimize(entry(req.data(), reply));
    dlclose(h);
}
BENCHMARK(BM_PacketLibrary);

void BM_PacketTcp(benchmark::State &state) {
    sim_board *b = sim_board_new(sim_board_default_config(1, SIM_TYPE_78401));
    simtcp_options o;
    // Port 0 leaves the choice of port to the server; simtcp_port reads back the one it listens
    // on.
    o.port = 0;
    o.lockstep = 1;
    std::string err;
    simtcp_server *s = simtcp_open(b, o, &err);
    volatile std::sig_atomic_t stop = 0;
    // The server thread runs until stop is set. The teardown order closes the client socket, sets
    // stop, joins the thread, then closes the server and frees the board.
    std::thread t([&] { simtcp_serve(s, &stop); });
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons((uint16_t)simtcp_port(s));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    // Nagle's delay is turned off so each small frame is sent at once.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd, (sockaddr *)&a, sizeof a) == 0) {
        std::vector<uint8_t> p = sealed({0x55, 0x30, 0, 0, 0, 44});
        // The TCP frame keeps the sealed packet's first byte, puts 0xFE after it, then a
        // big-endian 16-bit total length, then the packet's other bytes: 4 + (7 - 1) = 10 =
        // p.size() + 3.
        std::vector<uint8_t> f{p[0], 0xFE, 0, (uint8_t)(p.size() + 3)};
        f.insert(f.end(), p.begin() + 1, p.end());
        uint8_t buf[512];
        for (auto _ : state) {
            ::send(fd, f.data(), f.size(), 0);
            size_t got = 0;
            // Bytes 2 and 3 are read only once at least four bytes have arrived (got < 4 is tested
            // first), and receiving goes on until the reply's own length field is met.
            while (got < 4 || got < (size_t)(buf[2] << 8 | buf[3])) {
                ssize_t r = ::recv(fd, buf + got, sizeof buf - got, 0);
                if (r <= 0)
                    break;
                got += (size_t)r;
            }
        }
    } else {
        state.SkipWithError("connect failed");
    }
    ::close(fd);
    stop = 1;
    t.join();
    simtcp_close(s);
    sim_board_free(b);
}
BENCHMARK(BM_PacketTcp);

// One status command through the byte handshakes of the direct door.
void BM_DirectDoorStatus(benchmark::State &state) {
    sim_card_reset();
    // boot: hard reset, loader by the serial line, a one-word monitor
    sim_card_out(2, 0x80);
    sim_card_out(0, 0);
    sim_card_out(0, 0x84);
    sim_card_out(0, 4);
    // Each serial bit is 16 repetitions of a two-write pulse on port 2; the bit's value picks
    // which pair is written.
    auto bit = [](int v) {
        for (int i = 0; i < 16; i++) {
            sim_card_out(2, v ? 0xA0 : 0x20);
            sim_card_out(2, v ? 0x80 : 0x00);
        }
    };
    // One start bit of 0, eight data bits with the lowest first, then one stop bit of 1.
    auto serial = [&](uint8_t byte) {
        bit(0);
        for (int i = 0; i < 8; i++)
            bit((byte >> i) & 1);
        bit(1);
    };
    for (uint8_t v : {59, 0, 0, 0xC0, 0x7F, 0})
        serial(v);
    for (int i = 0; i < 59 * 3; i++)
        serial(0);
    // A byte is placed on port 1, then strobed by writing 0, 2, 0 to port 0.
    auto send = [](uint8_t v) {
        sim_card_out(1, v);
        sim_card_out(0, 0);
        sim_card_out(0, 2);
        sim_card_out(0, 0);
    };
    for (uint8_t v : {0, 0, 1, 0, 0, 0, 0, 0, 0})
        send(v);
    if (!sim_card_booted(0)) {
        state.SkipWithError("boot failed");
        return;
    }
    for (auto _ : state) {
        send(46);
        uint32_t w = 0;
        // Four bytes are read with the first as the most significant, each between writes of 4 and
        // 0 to port 0: 0x12, 0x34, 0x56, 0x78 give 0x12345678.
        for (int i = 0; i < 4; i++) {
            sim_card_out(0, 4);
            w = w << 8 | sim_card_in(1);
            sim_card_out(0, 0);
        }
        sim_card_out(0, 4);
        benchmark::DoNotOptimize(sim_card_in(0));
        // A 0x40 pulse on port 2 ends each status exchange.
        sim_card_out(2, 0x40);
        sim_card_out(2, 0);
        benchmark::DoNotOptimize(w);
    }
}
BENCHMARK(BM_DirectDoorStatus);

} // namespace
