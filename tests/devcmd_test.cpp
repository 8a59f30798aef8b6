// The device command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_fe.h"
#include "target/device.h"
#include "link/link.h"

TEST(DeviceCommand, DeleteMovesTheCurrentDeviceToTheLowestOther) {
    test_fe fe;
    fe.add_device(3);
    fe.add_device(5);
    device_states[3]->running = 1;
    ASSERT_TRUE(fe.run("device dv0 x"));
    EXPECT_EQ(device_table[0], nullptr);
    EXPECT_EQ(current_device, 3);
    EXPECT_EQ(break_device, 3);
    EXPECT_EQ(cur_device_record, device_table[3]);
    EXPECT_EQ(device_states[3]->running, 0);
    ASSERT_TRUE(fe.run("device dv5 x"));
    EXPECT_EQ(device_table[5], nullptr);
    EXPECT_EQ(current_device, 3);
    // The only device stays.
    ASSERT_TRUE(fe.run("device dv3 x"));
    EXPECT_NE(device_table[3], nullptr);
    EXPECT_EQ(fe.last_lines(1)[0], "Can't delete the only device.");
}

TEST(DeviceCommand, OffDevicesAreListedOff) {
    test_fe fe;
    fe.add_device(2);
    ASSERT_TRUE(fe.run("device dv2 off"));
    EXPECT_TRUE(device_table[2]->status & DEV_STATUS_OFF);
    ASSERT_TRUE(fe.run("device"));
    std::vector<std::string> all = fe.plain_lines();
    auto has = [&](const std::string &prefix) {
        for (auto &l : all)
            if (l.rfind(prefix, 0) == 0) return true;
        return false;
    };
    EXPECT_TRUE(has("DEVICE STATUS TYPE      VL     TMS    POSITION"));
    EXPECT_TRUE(has("dv00   on     78401     vl00   tms0   pos"));
    EXPECT_TRUE(has("dv02   off    78401"));
    EXPECT_TRUE(has("dv01   unused"));
    EXPECT_TRUE(has("--Possible device types--"));
    EXPECT_TRUE(has("vl07  tms0 chain length"));
    ASSERT_TRUE(fe.run("device dv2 on"));
    EXPECT_FALSE(device_table[2]->status & DEV_STATUS_OFF);
}

TEST(DeviceCommand, ChainPositionsAreChecked) {
    test_fe fe;
    ASSERT_TRUE(link_set_chain_count(0, 0, 3));
    // Beyond the chain: refused before anything is created.
    ASSERT_TRUE(fe.run("device dv4 vl0 tms0 pos3 78401"));
    EXPECT_EQ(device_table[4], nullptr);
    ASSERT_FALSE(fe.errors.empty());
    EXPECT_EQ(fe.errors.back(), "Requested TMS chain position exceeds number of devices on the chain");
    // A chain of three.
    for (int d = 1; d <= 2; ++d) {
        std::string line = "device dv" + std::to_string(d) + " vl0 tms0 pos" + std::to_string(d) + " 78401";
        ASSERT_TRUE(fe.run(line)) << line;
        ASSERT_NE(device_table[d], nullptr);
        int vl = -1, tms = -1, pos = -1;
        link_get_device_position(d, &vl, &tms, &pos);
        EXPECT_EQ(pos, d);
    }
    EXPECT_EQ(current_device, 0);
    struct {
        const char *line;
        const char *message;
    } refused[] = {
        {"device dv1,2", "Need more parameters"},
        {"device dv1 bogus", "Invalid parameter"},
        {"device dv1 on off", "Too many parameters"},
        {"device vl8 tms0 pos0 ir 4", "Invalid parameter"},
    };
    for (auto &r : refused) {
        SCOPED_TRACE(r.line);
        EXPECT_FALSE(fe.run(r.line));
        EXPECT_EQ(fe.refusals.back().message, r.message);
    }
}

TEST(DeviceCommand, SelectCreatesAMissingDevice) {
    test_fe fe;
    ASSERT_TRUE(fe.run("device dv6"));
    ASSERT_NE(device_table[6], nullptr);
    EXPECT_EQ(current_device, 6);
    EXPECT_EQ(break_device, 6);
}

TEST(DeviceCommand, WindowedProgramClosesTheDeletedDevicesWindows) {
    test_fe fe(1);
    fe.add_device(2);
    fe.add_device(4);
    ASSERT_TRUE(fe.run("device dv2 x"));
    ASSERT_TRUE(fe.run("device dv0 x"));
    EXPECT_EQ(fe.window_closes, (std::vector<int>{2, 0}));
    EXPECT_EQ(current_device, 4);
    // Nothing deleted, nothing closed.
    ASSERT_TRUE(fe.run("device dv4 x"));
    EXPECT_EQ(fe.window_closes.size(), 2u);
}
