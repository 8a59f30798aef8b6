// Memory throughput of the packet link over TCP to vexlinkd on loopback,
// beside a minimal client that sends the same packets on its own socket.
// The link layer should reach at least 95% of the raw client's rate, both
// ways, in the interleaved comparison (BM_LinkOverRaw).
//
// And the cost of single transactions on the direct link to the simulated
// card in process, where every byte is a port handshake (BM_Direct*).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_vexlinkd.h"
#include "base/reset.h"
#include "platform/dynlib.h"
#include "sim/sim_card.h"
#include "target/device.h"
#include "link/link.h"
#include "link/link_door.h"
#include "link/link_start.h"
#include "link/vl_direct.h"
#include "link/vlp_proto.h"

namespace {

constexpr int WORDS = 65536;
constexpr int CHUNK = 7680;

bench_vexlinkd &the_server() {
    static bench_vexlinkd s;
    return s;
}

// The minimal client: one socket, the same frames, no checks but the
// length the reply frame states; one send per request and, as on the link,
// one receive per reply unless the reply arrives in pieces.
struct raw_client {
    int fd = -1;
    std::vector<uint8_t> frame = std::vector<uint8_t>(8192);
    explicit raw_client(int port) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons((uint16_t)port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, (sockaddr *)&a, sizeof a) != 0) {
            close(fd);
            fd = -1;
            return;
        }
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~raw_client() {
        if (fd >= 0) close(fd);
    }
    bool exchange(const uint8_t *packet, int length) {
        int total = length + 3;
        frame[0] = packet[0];
        frame[1] = 0xFE;
        frame[2] = (uint8_t)(total >> 8);
        frame[3] = (uint8_t)total;
        std::memcpy(&frame[4], packet + 1, (size_t)length - 1);
        if (send(fd, frame.data(), (size_t)total, MSG_NOSIGNAL) != total) return false;
        // As the link does: each receive takes whatever has arrived, up to
        // the buffer's size, so a reply usually costs one call.
        int have = 0, want = 4;
        while (have < want) {
            ssize_t n = recv(fd, &frame[(size_t)have], frame.size() - (size_t)have, 0);
            if (n <= 0) return false;
            have += (int)n;
            if (want == 4 && have >= 4) want = (frame[2] << 8) | frame[3];
        }
        return frame[6] == 0;
    }
    bool read_block(uint32_t address, int bytes, std::vector<uint8_t> &out) {
        uint8_t q[11];
        for (int done = 0; done < bytes; done += CHUNK) {
            int n = bytes - done < CHUNK ? bytes - done : CHUNK;
            q[0] = 0x55; q[1] = 0x41;
            q[2] = (uint8_t)(address >> 24); q[3] = (uint8_t)(address >> 16);
            q[4] = (uint8_t)(address >> 8); q[5] = (uint8_t)address;
            q[6] = 3; q[7] = 1; q[8] = (uint8_t)(n >> 8); q[9] = (uint8_t)n;
            q[10] = vlp_checksum(q, 11);
            if (!exchange(q, 11)) return false;
            std::memcpy(&out[(size_t)done], &frame[13], (size_t)n);
            address += (uint32_t)(n / 3);
        }
        return true;
    }
    bool write_block(uint32_t address, const std::vector<uint8_t> &in) {
        std::vector<uint8_t> q(CHUNK + 12);
        int bytes = (int)in.size();
        for (int done = 0; done < bytes; done += CHUNK) {
            int n = bytes - done < CHUNK ? bytes - done : CHUNK;
            q[0] = 0x55; q[1] = 0x40;
            q[2] = (uint8_t)(address >> 24); q[3] = (uint8_t)(address >> 16);
            q[4] = (uint8_t)(address >> 8); q[5] = (uint8_t)address;
            q[6] = 3; q[7] = 0; q[8] = 1; q[9] = (uint8_t)(n >> 8); q[10] = (uint8_t)n;
            std::memcpy(&q[11], &in[(size_t)done], (size_t)n);
            q[(size_t)n + 11] = vlp_checksum(q.data(), n + 12);
            if (!exchange(q.data(), n + 12)) return false;
            address += (uint32_t)(n / 3);
        }
        return true;
    }
};

// One link at a time: the packet link to vexlinkd, or the direct link to
// the simulated card (booted with its stored monitor, device 0 connected).
enum { LINK_NONE, LINK_SERVER, LINK_DIRECT };

bool link_up(int which) {
    static int up = LINK_NONE;
    if (up == which) return true;
    up = LINK_NONE;
    engine_reset();
    if (which == LINK_SERVER) {
        if (!the_server().ok) return false;
        std::string spec = "server:127.0.0.1:" + std::to_string(the_server().port);
        if (!link_start(spec.c_str()) || !dev_create(0, "78401")) return false;
    } else {
        sim_card_reset();
        if (!link_start("100") || link_door_used != &link_direct_door || !dev_create(0, "78401") || !link_connect_device(0))
            return false;
    }
    up = which;
    return true;
}

bool link_ready() { return link_up(LINK_SERVER); }

void finish(benchmark::State &state) {
    double words = (double)state.iterations() * WORDS;
    state.counters["words/s"] = benchmark::Counter(words, benchmark::Counter::kIsRate);  // real time
    state.SetItemsProcessed((int64_t)words);
}

void BM_LinkRead(benchmark::State &state) {
    if (!link_ready()) return state.SkipWithError("vexlinkd not available");
    std::vector<uint32_t> words(WORDS);
    for (auto _ : state)
        if (vl_read_memory(0, 1, 0, WORDS, words.data())) return state.SkipWithError("read failed");
    finish(state);
}

void BM_RawRead(benchmark::State &state) {
    if (!the_server().ok) return state.SkipWithError("vexlinkd not available");
    raw_client c(the_server().port);
    std::vector<uint8_t> bytes(WORDS * 3);
    for (auto _ : state)
        if (!c.read_block(0, WORDS * 3, bytes)) return state.SkipWithError("raw read failed");
    finish(state);
}

void BM_LinkWrite(benchmark::State &state) {
    if (!link_ready()) return state.SkipWithError("vexlinkd not available");
    std::vector<uint32_t> words(WORDS, 0x123456);
    for (auto _ : state)
        if (vl_write_memory(0, 1, 0, WORDS, words.data())) return state.SkipWithError("write failed");
    finish(state);
}

void BM_RawWrite(benchmark::State &state) {
    if (!the_server().ok) return state.SkipWithError("vexlinkd not available");
    raw_client c(the_server().port);
    std::vector<uint8_t> bytes(WORDS * 3, 0x12);
    for (auto _ : state)
        if (!c.write_block(0, bytes)) return state.SkipWithError("raw write failed");
    finish(state);
}

// Link rate over raw rate, measured interleaved so that both sides see the
// same load on a shared machine: each round times one 64K-word transfer by
// the link, two by the raw client and one more by the link (A B B A), and
// its ratio is raw time over link time; the median of the rounds is shown.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

template <typename F>
double seconds_of(F f) {
    auto t0 = std::chrono::steady_clock::now();
    if (!f()) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_LinkOverRaw(benchmark::State &state) {
    if (!link_ready()) return state.SkipWithError("vexlinkd not available");
    raw_client c(the_server().port);
    std::vector<uint32_t> words(WORDS, 0x123456);
    std::vector<uint8_t> bytes(WORDS * 3, 0x12);
    auto link_read = [&] { return vl_read_memory(0, 1, 0, WORDS, words.data()) == 0; };
    auto raw_read = [&] { return c.read_block(0, WORDS * 3, bytes); };
    auto link_write = [&] { return vl_write_memory(0, 1, 0, WORDS, words.data()) == 0; };
    auto raw_write = [&] { return c.write_block(0, bytes); };
    std::vector<double> reads, writes;
    for (auto _ : state) {
        double a1 = seconds_of(link_read), b1 = seconds_of(raw_read), b2 = seconds_of(raw_read),
               a2 = seconds_of(link_read);
        double w1 = seconds_of(link_write), r1 = seconds_of(raw_write), r2 = seconds_of(raw_write),
               w2 = seconds_of(link_write);
        if (a1 < 0 || a2 < 0 || b1 < 0 || b2 < 0 || w1 < 0 || w2 < 0 || r1 < 0 || r2 < 0)
            return state.SkipWithError("transfer failed");
        reads.push_back((b1 + b2) / (a1 + a2));
        writes.push_back((r1 + r2) / (w1 + w2));
    }
    state.counters["read link/raw"] = median(reads);
    state.counters["write link/raw"] = median(writes);
    auto quartiles = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return std::make_pair(v[v.size() / 4], v[v.size() * 3 / 4]);
    };
    auto rq = quartiles(reads), wq = quartiles(writes);
    std::printf("link/raw over %zu interleaved rounds: read median %.3f (quartiles %.3f-%.3f), "
                "write median %.3f (quartiles %.3f-%.3f)\n",
                reads.size(), median(reads), rq.first, rq.second, median(writes), wq.first, wq.second);
}

// The smallest transaction: the status command (one command byte, a
// four-byte reply, the acknowledge) with the device selection around it.
void BM_DirectStatus(benchmark::State &state) {
    if (!link_up(LINK_DIRECT)) return state.SkipWithError("direct link not up");
    int mode = 0;
    for (auto _ : state)
        if (vl_status(0, &mode)) return state.SkipWithError("status failed");
    state.SetItemsProcessed((int64_t)state.iterations());
}

// What a stop reads: the core registers up to the stack (r0 .. sr, 40
// words) under the status-register guard: three commands, 172 reply bytes.
void BM_DirectRegisters(benchmark::State &state) {
    if (!link_up(LINK_DIRECT)) return state.SkipWithError("direct link not up");
    uint32_t words[40];
    for (auto _ : state)
        if (vl_read_core_regs(0, 0, 40, words)) return state.SkipWithError("register read failed");
    state.SetItemsProcessed((int64_t)state.iterations());
}

// A block of memory each way: 256 words, a byte handshake per byte.
void BM_DirectMemory(benchmark::State &state) {
    if (!link_up(LINK_DIRECT)) return state.SkipWithError("direct link not up");
    std::vector<uint32_t> words(256, 0x123456);
    for (auto _ : state) {
        if (vl_write_memory(0, 1, 0x100, 256, words.data())) return state.SkipWithError("write failed");
        if (vl_read_memory(0, 1, 0x100, 256, words.data())) return state.SkipWithError("read failed");
    }
    state.SetItemsProcessed((int64_t)state.iterations() * 512);
}

BENCHMARK(BM_DirectStatus);
BENCHMARK(BM_DirectRegisters);
BENCHMARK(BM_DirectMemory);

BENCHMARK(BM_LinkRead)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();
BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();
BENCHMARK(BM_LinkWrite)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();
BENCHMARK(BM_RawWrite)->Unit(benchmark::kMillisecond)->MinTime(0.5)->UseRealTime();
BENCHMARK(BM_LinkOverRaw)->Iterations(201)->UseRealTime();

}  // namespace
