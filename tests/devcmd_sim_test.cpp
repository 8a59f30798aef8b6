// The device command against the simulated card: devices created at their
// places on a chain of three cores, listed, switched and deleted.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/port.h"
#include "sim/sim_board.h"
#include "sim/sim_card.h"
#include "support/test_board.h"
#include "support/test_fe.h"
#include "support/test_net.h"
#include "target/device.h"
#include "link/link.h"
#include "link/link_start.h"
#include "target/mem_access.h"
#include "link/vlp_proto.h"

namespace {

class DeviceChain : public ::testing::Test {
protected:
    test_fe fe{0};

    void SetUp() override {
        test_board_start(3, 1);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(fe.run("more off"));
    }
    void TearDown() override { test_board_stop(); }
    static sim_core *core(int position) { return sim_board_core(sim_card_board(), 0, 0, position); }
    void ok(const std::string &line) { fe.run_ok(line); }
    // The listing's lines from its header on, unused slots left out.
    std::vector<std::string> listing() {
        std::vector<std::string> all = fe.plain_lines(), out;
        size_t at = all.size();
        while (at > 0 && all[at - 1].rfind("DEVICE STATUS", 0) != 0) --at;
        for (size_t i = at ? at - 1 : all.size(); i < all.size(); ++i)
            if (all[i].find("unused") == std::string::npos) out.push_back(all[i]);
        return out;
    }
};

TEST_F(DeviceChain, DevicesAreCreatedAtTheirPlacesAndListed) {
    // Beyond the three: refused before any device is made.
    size_t errors = fe.errors.size();
    ASSERT_TRUE(fe.run("device dv4 vl0 tms0 pos3 78402"));
    ASSERT_EQ(fe.errors.size(), errors + 1);
    EXPECT_EQ(fe.errors.back(), "Requested TMS chain position exceeds number of devices on the chain");
    EXPECT_EQ(device_table[4], nullptr);

    ok("device dv1 vl0 tms0 pos1 78401");
    ok("device dv2 vl0 tms0 pos2 78402");
    // Configuring a device does not select it.
    EXPECT_EQ(current_device, 0);
    EXPECT_EQ(break_device, 0);
    EXPECT_EQ(cur_device_record, device_table[0]);
    for (int d = 1; d <= 2; ++d) {
        ASSERT_NE(device_states[d], nullptr);
        EXPECT_EQ(device_states[d]->running, 0) << d;  // connected, in debug mode
    }

    // Each device reaches its own core.
    for (int d = 0; d < 3; ++d) ok("change dv" + std::to_string(d) + " x:$40 $" + std::to_string(d + 1) + "0000");
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(sim_core_mem_read(core(p), 1, 0x40), uint32_t(p + 1) << 16) << "position " << p;

    ok("device dv2 off");
    ok("device");
    std::vector<std::string> expected = {
        "DEVICE STATUS TYPE      VL     TMS    POSITION",
        "------ ------ --------  ------ ------ --------",
        "dv00   on     78401     vl00   tms0   pos0",
        "dv01   on     78401     vl00   tms0   pos1",
        "dv02   off    78402     vl00   tms0   pos2",
        "",
        "--Possible device types--",
    };
    std::vector<std::string> got = listing();
    ASSERT_GE(got.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + (long)expected.size()), expected);
    // The type list, then the chain lengths per Vexlink.
    size_t info = 0;
    while (info < got.size() && got[info] != "--Vexlink Info--") ++info;
    ASSERT_EQ(got.size(), info + 9);
    EXPECT_EQ(std::vector<std::string>(got.begin() + (long)expected.size(), got.begin() + (long)info),
              (std::vector<std::string>{"78401", "78402", "78403", "78404", "78405", "78407", "78401b", "78462",
                                        "78409", "78464", "78411"}));
    EXPECT_EQ(got[info + 1], "vl00  tms0 chain length 3  tms1 chain length 0");
    EXPECT_EQ(got[info + 2], "vl01  tms0 chain length 0  tms1 chain length 0");

    // Switching on: an existing device loses its off mark; a missing one
    // needs a free place on the chain, and all three are taken.
    errors = fe.errors.size();
    ASSERT_TRUE(fe.run("device dv2,5 on"));
    EXPECT_FALSE(device_table[2]->status & DEV_STATUS_OFF);
    ASSERT_EQ(fe.errors.size(), errors + 1);
    EXPECT_EQ(fe.errors.back(), "Device Dv5 does not exist, and no chain position is free for it: all 3 places on vl00 tms0 are in use");
    EXPECT_EQ(device_table[5], nullptr);
    // With a place free it is created and connected there; none is selected.
    ok("device dv1 x");
    ok("device dv5 on");
    ASSERT_NE(device_table[5], nullptr);
    int vl = -1, line = -1, pos = -1;
    link_get_device_position(5, &vl, &line, &pos);
    EXPECT_EQ(pos, 1);
    EXPECT_EQ(current_device, 0);
    EXPECT_EQ(cur_device_record, device_table[0]);
    ok("device dv5 x");
    ok("device dv1 vl0 tms0 pos1 78401");

    // Selecting dv1 makes it current; deleting it moves to the lowest other.
    ok("device dv1");
    EXPECT_EQ(current_device, 1);
    EXPECT_EQ(break_device, 1);
    ok("device dv1 x");
    EXPECT_EQ(device_table[1], nullptr);
    EXPECT_EQ(current_device, 0);
    EXPECT_EQ(break_device, 0);
    ok("device dv0,2 x");
    EXPECT_EQ(device_table[0], nullptr);
    ASSERT_NE(device_table[2], nullptr);
    EXPECT_EQ(current_device, 2);
    EXPECT_EQ(fe.last_lines(1)[0], "Can't delete the only device.");
}

// A device made by naming it (selected, listed, forced or switched on) takes
// a chain place no other device holds, so that two records never drive one
// core; with every place taken the line is refused and nothing is made.
TEST_F(DeviceChain, DevicesMadeByNamingThemTakeAFreePlace) {
    const struct {
        const char *line;
        int dev;         // the device the line names
        int position;    // where it is made; -1: refused, not made
    } steps[] = {
        {"device dv3", 3, 1},
        {"display dv7 pc", 7, 2},
        {"device dv9", 9, -1},
        {"change dv9 pc $55", 9, -1},
        {"force dv9 b", 9, -1},
        {"device dv9 on", 9, -1},
        {"device dv3 x", 3, -1},
        {"evaluate dv9 $1", 9, 1},   // the place dv3 left
        {"device dv7 x", 7, -1},
        {"device dv7,9 78402", 7, 2},  // a list gives no place: dv9 keeps its own
        {"device dv9", 9, 1},
    };
    const std::string full =
        "Device Dv9 does not exist, and no chain position is free for it: all 3 places on vl00 tms0 are in use";
    for (const auto &s : steps) {
        SCOPED_TRACE(s.line);
        size_t errors = fe.errors.size();
        bool accepted = fe.run(s.line);
        if (s.position >= 0) {
            ASSERT_TRUE(accepted);
            ASSERT_NE(device_table[s.dev], nullptr);
            int vl = -1, line = -1, pos = -1;
            link_get_device_position(s.dev, &vl, &line, &pos);
            EXPECT_EQ(pos, s.position);
            continue;
        }
        EXPECT_EQ(device_table[s.dev], nullptr);
        if (s.dev != 9) continue;
        // Refused at the check (a device list) or reported by the command.
        std::string said = accepted ? (fe.errors.size() > errors ? fe.errors.back() : "")
                                    : (fe.refusals.empty() ? "" : fe.refusals.back().message);
        EXPECT_EQ(said, full);
    }
    // Each device reaches its own core.
    ok("change dv9 x:$40 $55");
    ok("change dv7 x:$40 $66");
    ok("change dv0 x:$40 $77");
    EXPECT_EQ(sim_core_mem_read(core(1), 1, 0x40), 0x55u);
    EXPECT_EQ(sim_core_mem_read(core(2), 1, 0x40), 0x66u);
    EXPECT_EQ(sim_core_mem_read(core(0), 1, 0x40), 0x77u);
}

// A device deleted or made anew while it runs is left running on its own:
// what the run planted (debug instructions) comes out first, or the core
// would stop at a breakpoint nobody services any more.
TEST_F(DeviceChain, ARunningDeviceDeletedOrRemadeKeepsItsProgramWhole) {
    for (const char *line : {"device dv1 x", "device dv1 78401", "device dv1 vl0 tms0 pos1 78402"}) {
        SCOPED_TRACE(line);
        // The last round left it running: stopped behind the debugger's back.
        sim_core_force_stop(core(1));
        if (device_states[1]) device_states[1]->running = 0;
        ok("device dv1 vl0 tms0 pos1 78401");
        ok("change dv1 p:0..$1f $200040");
        ok("change dv1 p:$20 $0c0000");
        ok("b dv1 al p:$18");
        ok("go dv1");
        ASSERT_EQ(device_states[1]->running, 1);
        EXPECT_EQ(sim_core_mem_read(core(1), 0, 0x18), 0x000200u);  // the planted debug instruction
        ok(line);
        EXPECT_EQ(sim_core_mem_read(core(1), 0, 0x18), 0x200040u);
        EXPECT_EQ(current_device, 0);
        // Deleted: it runs on.  Made anew: as connecting it found it.
        if (device_states[1])
            EXPECT_EQ(device_states[1]->running, sim_core_mode(core(1)) == SIM_MODE_USER ? 1 : 0);
        else
            EXPECT_EQ(sim_core_mode(core(1)), SIM_MODE_USER);
    }
}

// The same chain behind the packet link (the interface library in process).
class DevicePacketChain : public ::testing::Test {
protected:
    std::unique_ptr<test_fe> fe;
    std::string library_path;
    void *library = nullptr;

    void SetUp() override {
        library_path = build_file("libvornlib.so");
        if (library_path.empty()) GTEST_SKIP() << "libvornlib.so not built";
        fe = std::make_unique<test_fe>(0);
        clock_use_virtual(20, 1000);
        library = dlopen(library_path.c_str(), RTLD_NOW);
        ASSERT_NE(library, nullptr);
        auto configure = (void (*)(const char *, unsigned long long))dlsym(library, "vornlib_sim_configure");
        ASSERT_NE(configure, nullptr);
        configure("78401,78401,78401", 50);
        vlp_library_name = library_path.c_str();
        ASSERT_EQ(link_start("usb"), 1);
        dev_probe_default();
        ASSERT_EQ(dev_create(0, "78401"), 1);
        ASSERT_EQ(link_connect_device(0), 1);
        ASSERT_NE(dev_select(0), 0);
        ASSERT_EQ(dev_read_registers(0), 1);
        ASSERT_TRUE(fe->run("more off"));
    }
    void TearDown() override {
        fe.reset();
        vlp_disconnect();
        if (library) dlclose(library);
        clock_use_real();
    }
};

// Connecting a device on the packet link changes nothing in the core: one
// that sits in debug mode is taken as stopped (registers read), not as
// running (which the next poll then reported as a stop at a debug
// instruction that never was).
TEST_F(DevicePacketChain, CreatedDevicesAreTakenAsTheyAre) {
    for (const char *line : {"device dv1 vl0 tms0 pos1 78401", "device dv2 on"}) {
        SCOPED_TRACE(line);
        size_t errors = fe->errors.size();
        ASSERT_TRUE(fe->run(line));
        EXPECT_EQ(fe->errors.size(), errors);
    }
    EXPECT_EQ(current_device, 0);
    for (int d = 1; d <= 2; ++d) {
        ASSERT_NE(device_states[d], nullptr);
        EXPECT_EQ(device_states[d]->running, 0) << d;
    }
    ASSERT_TRUE(fe->run("change dv1 x:$40 $123456"));
    ASSERT_TRUE(fe->run("display dv1 x:$40"));
    EXPECT_TRUE(fe->errors.empty()) << fe->errors.back();
    for (const std::string &l : fe->plain_lines())
        EXPECT_EQ(l.find("Stopped at"), std::string::npos) << l;
}

}  // namespace
