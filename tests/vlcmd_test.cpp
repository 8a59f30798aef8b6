// Vexlink commands.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "support/test_fe.h"
#include "target/device.h"
#include "link/link_door.h"
#include "link/link_start.h"

TEST(VexlinkForce, GrammarAndFailuresWithoutALink) {
    test_fe fe;
    struct {
        const char *line;
        const char *message;
    } refused[] = {
        {"vforce", "Need more parameters"}, {"vforce x", "Invalid parameter"},
        {"vforce rr", "Invalid parameter"}, {"vforce r d", "Too many parameters"},
    };
    for (auto &r : refused) {
        SCOPED_TRACE(r.line);
        EXPECT_FALSE(fe.run(r.line));
        EXPECT_EQ(fe.refusals.back().message, r.message);
    }
    // No link is open: the reset forms report and leave the device as it was
    // (the link's waits run on the virtual clock).
    clock_use_virtual();
    device_states[0]->running = 1;
    for (const char *line : {"vforce r", "vforce d", "vforce u"}) {
        SCOPED_TRACE(line);
        size_t errors = fe.errors.size();
        ASSERT_TRUE(fe.run(line));
        ASSERT_EQ(fe.errors.size(), errors + 1);
        EXPECT_EQ(fe.errors.back(), "Unable to reset Vexlink");
        EXPECT_EQ(device_states[0]->running, 1);
    }
    clock_use_real();
    // On the packet link the sequencer cannot be stopped.
    const link_door *door = link_door_used;
    link_door_choose(&link_packet_door);
    ASSERT_TRUE(fe.run("vforce b"));
    link_door_choose(door);
    EXPECT_EQ(fe.errors.back(), "Not supported on this link");
}
