// The host command: settings shown and changed.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/test_fe.h"
#include "target/device.h"
#include "link/link.h"

// Each row sets the clock_switching, link_clock and target_clock of device record 0, runs one host
// line, then checks both clocks and the last session line. With switching set, both clock lines
// leave the clocks as they were and only print why.
TEST(HostCommand, ClockSettings) {
    struct {
        int switching;
        uint32_t link, target;  // before
        const char *line;
        uint32_t link_after, target_after;
        const char *printed;    // last session line, or null for none
    } cases[] = {
        // Above the debug clock: stored, the link speed stays (and it says so).
        {0, 1000, 2000, "host clock `3000", 3000, 2000,
         "Target clock stored; the link speed stays at the debug clock of 2000 kHz"},
        // Below the host clock: nothing changes.
        {0, 1000, 2000, "host debugclock `500", 1000, 2000,
         "Debug clock not changed: it may not be below the target clock of 1000 kHz"},
        {0, 1000, 2000, "host debugclock `4000", 1000, 4000, nullptr},
        {1, 1000, 2000, "host clock `1500", 1000, 2000, "Cannot set HostClock when DebugClock feature is enabled."},
        {1, 1000, 2000, "host debugclock `4000", 1000, 2000,
         "Cannot set DebugClock when DebugClock feature is enabled."},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.line);
        // A fresh front end for each row, but device_table[0] is shared across rows, so all three
        // fields are set again before every run.
        test_fe fe;
        device_record *rec = device_table[0];
        rec->clock_switching = c.switching;
        rec->link_clock = c.link;
        rec->target_clock = c.target;
        // The line must succeed even when it changes nothing. For example, "host debugclock `500"
        // against a link clock of 1000 keeps the target clock at 2000.
        ASSERT_TRUE(fe.run(c.line));
        EXPECT_EQ(rec->link_clock, c.link_after);
        EXPECT_EQ(rec->target_clock, c.target_after);
        // With no message expected, the last session line must be the command line itself, so
        // nothing was printed after it.
        if (c.printed)
            EXPECT_EQ(fe.last_lines(1)[0], c.printed);
        else
            EXPECT_EQ(fe.last_lines(1)[0], c.line);
    }
}

// The plain "host" line prints five settings. link_clock is shown as the target clock and
// target_clock as the debug clock, and io 816 is shown in hex as $330.
TEST(HostCommand, ShowAndPorts) {
    test_fe fe;
    device_record *rec = device_table[0];
    rec->link_clock = 1234;
    rec->target_clock = 5678;
    rec->clock_switching = 0;
    ASSERT_TRUE(fe.run("host timeout `7"));
    EXPECT_EQ(link_get_timeout(), 7);
    ASSERT_TRUE(fe.run("host io `816"));
    EXPECT_EQ(link_get_port_base(), 816);
    ASSERT_TRUE(fe.run("host"));
    std::vector<std::string> lines = fe.last_lines(5);
    EXPECT_EQ(lines, (std::vector<std::string>{"Host timeout = 7", "Target Clock Frequency = 1234 kHz",
                                               "Target Debug Clock Frequency = 5678 kHz",
                                               "Target Debug Clock is disabled",
                                               "Host interface io address = $330"}));
    // An unknown parallel port name still returns true, but it records an error instead.
    ASSERT_TRUE(fe.run("host io parallel lpt5"));
    ASSERT_FALSE(fe.errors.empty());
    EXPECT_EQ(fe.errors.back(), "Incorrect Port Specified");
    struct {
        const char *line;
        const char *message;
    } refused[] = {
        {"host timeout", "Need more parameters"}, {"host speed 3", "Invalid parameter"},
        {"host clock 5 6", "Too many parameters"}, {"host io parallel", "Need more parameters"},
    };
    // These lines return false and leave a refusal message rather than an error.
    for (auto &r : refused) {
        SCOPED_TRACE(r.line);
        EXPECT_FALSE(fe.run(r.line));
        EXPECT_EQ(fe.refusals.back().message, r.message);
    }
}

TEST(HostCommand, NumbersBeyondTheSettingAreRefusedNotCut) {
    test_fe fe;
    device_record *rec = device_table[0];
    rec->clock_switching = 0;
    rec->link_clock = 1000;
    rec->target_clock = 2000;
    ASSERT_TRUE(fe.run("host timeout `7"));
    ASSERT_TRUE(fe.run("host io $300"));
    // Beyond what the setting holds (these once became their low 24 bits).
    for (const char *line : {"host timeout $80000000", "host clock $100000000",
                             "host debugclock $100000000", "host io $10000", "host io $1000300"}) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(fe.run(line));
        EXPECT_EQ(fe.refusals.back().message, "Invalid parameter");
    }
    EXPECT_EQ(link_get_timeout(), 7);
    EXPECT_EQ(link_get_port_base(), 0x300);
    EXPECT_EQ(rec->link_clock, 1000u);
    EXPECT_EQ(rec->target_clock, 2000u);
    // Above 24 bits but within the setting: taken whole.
    ASSERT_TRUE(fe.run("host timeout $1000001"));
    EXPECT_EQ(link_get_timeout(), 0x1000001);
    ASSERT_TRUE(fe.run("host debugclock $12345678"));
    EXPECT_EQ(rec->target_clock, 0x12345678u);
    ASSERT_TRUE(fe.run("host"));
    EXPECT_EQ(fe.last_lines(5)[0], "Host timeout = 16777217");
}

// A reconnection that fails shows the transport's words as session lines,
// then the command's own error.
TEST(HostCommand, FailedReconnectionShowsTheTransportsWords) {
    test_fe fe;
    // The host name cannot be resolved, so the connection fails. The transport's message, which
    // keeps its trailing space, is searched for among the last three lines rather than at a fixed
    // position.
    ASSERT_TRUE(fe.run("host io ethernet nosuchhost.invalid"));
    ASSERT_FALSE(fe.errors.empty());
    EXPECT_EQ(fe.errors.back(), "Error connecting to Ethernet VL");
    const std::vector<std::string> lines = fe.last_lines(3);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Hostname not found or DNS not configured "), lines.end());
}
