// Registers, memory and expressions of a device on the simulated board,
// through the direct card and through the interface library.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/reset.h"
#include "instr/errmsg.h"
#include "instr/eval.h"
#include "instr/val_ops.h"
#include "platform/clock.h"
#include "platform/port.h"
#include "sim/sim_board.h"
#include "sim/sim_card.h"
#include "target/device.h"
#include "link/link.h"
#include "link/link_start.h"
#include "target/mem_access.h"
#include "target/reg_access.h"
#include "link/vlp_proto.h"

namespace {

// Runs a 78401 device on the simulated board through two doors. DIRECT configures the simulated
// card and starts the link on "100". LIBRARY loads libvornlib.so from KMR_BUILD_DIR, configures
// its simulation and starts the "usb" link. SetUp then creates, connects and selects device 0 and
// reads its registers, under a virtual clock. Tests write registers and refresh or read them back,
// check a written pc, and evaluate an expression over target memory.
enum door { DIRECT, LIBRARY };

// Returns an empty string when the file is unreadable, which the LIBRARY door turns into a skip.
std::string build_file(const char *name) {
    const char *dir = std::getenv("KMR_BUILD_DIR");
    std::string path = std::string(dir ? dir : ".") + "/" + name;
    return access(path.c_str(), R_OK) == 0 ? path : std::string();
}

class SimRegisters : public ::testing::TestWithParam<door> {
protected:
    void *library = nullptr;
    std::string library_path;

    void SetUp() override {
        engine_reset();
        clock_use_virtual(20, 1000);
        if (GetParam() == DIRECT) {
            sim_card_configure(sim_board_default_config(1, SIM_TYPE_78401));
            ASSERT_EQ(link_start("100"), 1);
        } else {
            library_path = build_file("libvornlib.so");
            if (library_path.empty()) GTEST_SKIP() << "libvornlib.so not built";
            library = dlopen(library_path.c_str(), RTLD_NOW);
            ASSERT_NE(library, nullptr);
            auto configure =
                (void (*)(const char *, unsigned long long))dlsym(library, "vornlib_sim_configure");
            ASSERT_NE(configure, nullptr);
            configure("78401", 1000);
            // Points at library_path's buffer, which lives as long as the fixture.
            vlp_library_name = library_path.c_str();
            ASSERT_EQ(link_start("usb"), 1);
        }
        dev_init_types();
        ASSERT_EQ(dev_create(0, "78401"), 1);
        ASSERT_EQ(link_connect_device(0), 1);
        ASSERT_EQ(dev_make_current(0), 1);
        ASSERT_EQ(dev_read_registers(0), 1);
    }
    // Disconnects and detaches before resetting the card and unloading the library, then puts the
    // real clock back.
    void TearDown() override {
        vlp_disconnect();
        port_detach_card();
        if (GetParam() == DIRECT) sim_card_reset();
        if (library) dlclose(library);
        clock_use_real();
        engine_reset();
    }

    // An ASSERT failure here ends only this helper, not the calling test.
    void write(const char *name, uint32_t w0, uint32_t w1 = 0, uint32_t w2 = 0) {
        int g, p;
        ASSERT_EQ(reg_find(0, name, &g, &p), 1) << name;
        const uint32_t v[3] = {w0, w1, w2};
        ASSERT_EQ(reg_write(0, g, p, v), 1) << name;
    }
    void read(const char *name, uint32_t *v) {
        int g, p;
        ASSERT_EQ(reg_find(0, name, &g, &p), 1) << name;
        ASSERT_EQ(reg_read(0, g, p, v), 1) << name;
    }
};

TEST_P(SimRegisters, CoreRegistersRoundTripThroughTheTarget) {
    write("r3", 0x123456);
    write("a", 0xa0a0a0, 0xa1a1a1, 0x12);
    write("y", 0x0000aa, 0x0000bb);
    // A refresh takes every value back from the target.
    ASSERT_EQ(reg_refresh_core(0, 1), 0);
    uint32_t v[3] = {};
    read("r3", v);
    EXPECT_EQ(v[0], 0x123456u);
    read("a", v);
    EXPECT_EQ(v[0], 0xa0a0a0u);
    EXPECT_EQ(v[1], 0xa1a1a1u);
    EXPECT_EQ(v[2], 0x12u);
    read("y1", v);
    EXPECT_EQ(v[0], 0xbbu);
}

TEST_P(SimRegisters, WrittenPcIsThePcAfterARefresh) {
    // The written pc first shows in go_words, then survives a full register read as both pc and
    // the record's pc.
    write("pc", 0x000123);
    EXPECT_EQ(cur_device_record->go_words[1], 0x123u);
    ASSERT_EQ(dev_read_registers(0), 1);
    uint32_t v[3] = {};
    read("pc", v);
    EXPECT_EQ(v[0], 0x123u);
    EXPECT_EQ(cur_device_record->pc, 0x123u);
}

TEST_P(SimRegisters, MemoryAndExpressionsReadTheTarget) {
    const uint32_t pair[2] = {0x000111, 0x000222};   // Y, X
    // Space 3 writes a Y,X pair at 0x40, which reads back as Y 0x111 in space 2 and X 0x222 in
    // space 1.
    ASSERT_EQ(mem_write(0, 3, 0x40, pair), 1);
    uint32_t w[2] = {};
    ASSERT_EQ(mem_read(0, 2, 0x40, w), 1);
    EXPECT_EQ(w[0], 0x111u);
    ASSERT_EQ(mem_read(0, 1, 0x40, w), 1);
    EXPECT_EQ(w[0], 0x222u);
    write("r0", 0x40);
    const char *text = "x:r0+y:$40*2";
    const char *cursor = text;
    expr_ptr v(expr_eval(dev_mode_caps(), cursor));
    ASSERT_TRUE(v) << error_message();
    // x:r0 reads X at 0x40 (0x222), and y:$40 reads Y at 0x40 (0x111), doubled to 0x222, for 0x444
    // in all.
    EXPECT_EQ(expr_value_int56(*v), 0x222 + 0x111 * 2);
}

INSTANTIATE_TEST_SUITE_P(Doors, SimRegisters, ::testing::Values(DIRECT, LIBRARY),
                         [](const ::testing::TestParamInfo<door> &i) {
                             return std::string(i.param == DIRECT ? "direct" : "library");
                         });

}  // namespace
