#include "support/test_board.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/port.h"
#include "sim/sim_board.h"
#include "sim/sim_card.h"
#include "target/device.h"
#include "target/link.h"
#include "target/link_start.h"
#include "target/reg_access.h"

void test_board_start() {
    clock_use_virtual(20, 1000);
    sim_card_configure(sim_board_default_config(1, SIM_TYPE_78401));
    ASSERT_EQ(link_start("100"), 1);
    dev_probe_default();
    ASSERT_EQ(dev_create(0, "78401"), 1);
    ASSERT_EQ(link_connect_device(0), 1);
    ASSERT_NE(dev_select(0), 0);
    ASSERT_EQ(dev_read_registers(0), 1);
}

void test_board_stop() {
    port_detach_card();
    sim_card_reset();
    clock_use_real();
}
