// The interface library as the packet link loads it: dlopen, do_command, the
// length derived from the command, and the library's own simulated board.
#include "sim/sim_packet.h"
#include <cstdlib>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The library's entry point takes a sealed request and writes the reply into the caller's buffer;
// call() treats a return of 0 as success.
typedef int (*do_command_fn)(const unsigned char *, unsigned char *);
typedef void (*configure_fn)(const char *, unsigned long long);
typedef sim_board *(*board_fn)(void);

// Each test opens the library with dlopen and RTLD_LOCAL, resolves its three symbols, and
// configures the simulated board before sending any packet. TearDown closes the handle only if
// SetUp managed to open it.
class SimVornlib : public ::testing::Test {
  protected:
    void SetUp() override {
        const char *dir = std::getenv("KMR_BUILD_DIR");
        // When KMR_BUILD_DIR is unset, the library is looked for in the current directory.
        std::string path = std::string(dir ? dir : ".") + "/libvornlib.so";
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        // ASSERT in SetUp ends the test at once, and dlerror's text shows why the open failed.
        ASSERT_NE(handle, nullptr) << dlerror();
        entry = (do_command_fn)dlsym(handle, "do_command");
        configure = (configure_fn)dlsym(handle, "vornlib_sim_configure");
        board = (board_fn)dlsym(handle, "vornlib_sim_board");
        ASSERT_NE(entry, nullptr);
        ASSERT_NE(configure, nullptr);
        ASSERT_NE(board, nullptr);
        // Configuration must come before the first do_command. The string lists two
        // comma-separated entries, which the count reply in the first test reports as 2.
        configure("78401,78401", 100);
    }
    void TearDown() override {
        if (handle)
            dlclose(handle);
    }
    // The request is taken by value, so the caller's vector is left unchanged. One zero byte is
    // appended, and simpk_seal is given the size with that byte counted, because a packet carries
    // no length of its own. The reply buffer is prefilled with 0xcc, so bytes the library never
    // writes still show.
    std::vector<uint8_t> call(std::vector<uint8_t> req) {
        req.push_back(0);
        simpk_seal(req.data(), (int)req.size());
        std::vector<uint8_t> reply(SIMPK_REPLY_MAX, 0xcc);
        EXPECT_EQ(entry(req.data(), reply.data()), 0);
        return reply;
    }
    void *handle = nullptr;
    do_command_fn entry = nullptr;
    configure_fn configure = nullptr;
    board_fn board = nullptr;
};

// In each reply, byte 3 is the result code, and 0 means success; the tests below read their data
// at fixed offsets after it.
TEST_F(SimVornlib, AnswersPacketsWithoutALength) {
    std::vector<uint8_t> count = call({0x55, 0xF4});
    EXPECT_EQ(count[3], 0);
    EXPECT_EQ(count[5], 2);
    // write x0 of position 1, read it back, then a register block at the reply offsets
    call({0x56, 0x31, 0, 37, 4, 0, 0x12, 0x34, 0x56});
    std::vector<uint8_t> r = call({0x56, 0x30, 0, 37, 0, 38});
    EXPECT_EQ(r[3], 0);
    EXPECT_EQ(r[5], 0);
    EXPECT_EQ(r[6], 0x12);
    EXPECT_EQ(r[7], 0x34);
    EXPECT_EQ(r[8], 0x56);
    EXPECT_EQ(call({0x55, 0x30, 0, 37, 0, 37})[8], 0); // position 0 untouched
    // A command sent to a position that was not configured is answered with SIMPK_ERR_POSITION in
    // the result byte.
    EXPECT_EQ(call({0x57, 0x00})[3], SIMPK_ERR_POSITION);
}

TEST_F(SimVornlib, RunsAProgramToItsDebugInstruction) {
    // p:0 = inc a, inc a, debug
    call({0x55, 0x40, 0, 0, 0, 0, 3, 0, 0, 0, 9, 0, 0, 8, 0, 0, 8, 0, 2, 0});
    // The start command's reply carries result 0; the status poll that follows finds the program
    // already stopped at its debug instruction.
    EXPECT_EQ(call({0x55, 0x20, 0xE0})[3], 0);
    std::vector<uint8_t> s = call({0x55, 0x00});
    EXPECT_EQ(s[2], SIMPK_STATUS_DEBUG);
    std::vector<uint8_t> pc = call({0x55, 0x30, 0, 80, 0, 80});
    // The pc reads 3, one past the debug instruction at p:2. a0 reads 2 because the two inc a
    // instructions ran once each.
    EXPECT_EQ(pc[8], 3);
    std::vector<uint8_t> a0 = call({0x55, 0x30, 0, 0, 0, 0});
    EXPECT_EQ(a0[8], 2);
}

// result_code is injected into as many replies as result_count allows. With a count of 1, the
// first status reply carries the injected code and the second is back to 0.
TEST_F(SimVornlib, InjectedResultCodeReachesTheReply) {
    sim_board *b = board();
    b->faults.result_code = 0x55;
    b->faults.result_count = 1;
    EXPECT_EQ(call({0x55, 0x00})[3], 0x55);
    EXPECT_EQ(call({0x55, 0x00})[3], 0);
}

} // namespace
