/*
 * Brings the simulated board up for an engine test and takes it down again: the virtual clock and
 * the simulated card come first, then the link, then each device is created, connected, selected
 * and has its registers read. dv0 is left selected, and test_board_reg reads from dv0.
 */
#include "support/test_board.h"

#include <gtest/gtest.h>

#include "engine/session/scr_screen.h"
#include "platform/clock.h"
#include "platform/port.h"
#include "sim/sim_board.h"
#include "sim/sim_card.h"
#include "target/device.h"
#include "link/link.h"
#include "link/link_start.h"
#include "target/reg_access.h"

void test_board_start(int dsps, int devices, int free_running) {
    clock_use_virtual(20, 1000);
    sim_card_configure(sim_board_default_config(dsps, SIM_TYPE_78401), free_running);
    ASSERT_EQ(link_start("100"), 1);
    scr_ring_open();  // a fresh session, as the programs start with
    // Only devices from 1 on are given a position here; device 0 keeps the one the link starts
    // with.
    for (int d = 1; d < devices; ++d) ASSERT_EQ(link_set_device_position(d, 0, 0, d), 1);
    dev_probe_default();
    for (int d = 0; d < devices; ++d) {
        ASSERT_EQ(dev_create(d, "78401"), 1);
        ASSERT_EQ(link_connect_device(d), 1);
        ASSERT_NE(dev_select(d), 0);
        ASSERT_EQ(dev_read_registers(d), 1);
    }
    ASSERT_NE(dev_select(0), 0);
}

void test_board_stop() {
    port_detach_card();
    sim_card_reset();
    clock_use_real();
}

uint32_t test_board_reg(const char *name) {
    int g = 0, p = 0;
    uint32_t v[3] = {0, 0, 0};
    // reg_find turns the name into a group and position on device 0, which reg_read then fills
    // into v.
    EXPECT_EQ(reg_find(0, name, &g, &p), 1) << name;
    EXPECT_EQ(reg_read(0, g, p, v), 1) << name;
    return v[0];
}
