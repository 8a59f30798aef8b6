#include "support/door_board.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "engine/run_prep.h"
#include "engine/run_service.h"
#include "platform/clock.h"
#include "platform/port.h"
#include "sim/sim_board.h"
#include "sim/sim_card.h"
#include "support/test_net.h"
#include "target/device.h"
#include "target/link.h"
#include "target/link_start.h"
#include "target/mem_access.h"
#include "target/vlp_proto.h"

const char *door_name(door_kind d) {
    return d == DOOR_DIRECT ? "InProcess" : d == DOOR_LIBRARY ? "Library" : "Server";
}

door_board::door_board(door_kind d, int gui) : door(d) {
    fe = std::make_unique<test_fe>(gui);
    clock_use_virtual(20, 1000);
    switch (d) {
    case DOOR_DIRECT:
        sim_card_configure(sim_board_default_config(1, SIM_TYPE_78401));
        board = sim_card_board();
        EXPECT_EQ(link_start("100"), 1);
        break;
    case DOOR_LIBRARY: {
        library_path_ = build_file("libvornlib.so");
        if (library_path_.empty() || !(library_ = dlopen(library_path_.c_str(), RTLD_NOW))) {
            skipped = true;
            return;
        }
        auto configure = (void (*)(const char *, unsigned long long))dlsym(library_, "vornlib_sim_configure");
        auto get_board = (sim_board * (*)()) dlsym(library_, "vornlib_sim_board");
        if (configure) configure("78401", 50);
        board = get_board ? get_board() : nullptr;
        vlp_library_name = library_path_.c_str();
        EXPECT_EQ(link_start("usb"), 1);
        break;
    }
    case DOOR_SERVER: {
        std::string spec;
        server_ = vexlinkd_start(1, &spec);
        if (server_ < 0) {
            skipped = true;
            return;
        }
        EXPECT_EQ(link_start(spec.c_str()), 1);
        break;
    }
    }
    dev_probe_default();
    EXPECT_EQ(dev_create(0, "78401"), 1);
    EXPECT_EQ(link_connect_device(0), 1);
    EXPECT_NE(dev_select(0), 0);
    EXPECT_EQ(dev_read_registers(0), 1);
}

door_board::~door_board() {
    fe.reset();
    vlp_disconnect();
    port_detach_card();
    if (door == DOOR_DIRECT) sim_card_reset();
    vexlinkd_stop(server_);
    if (library_) dlclose(library_);
    clock_use_real();
}

void door_board::run_until_stopped(int limit) {
    for (int i = 0; i < limit && cur_device_state && cur_device_state->running; ++i)
        if (run_service_device(current_device) < 0) cur_device_state->running = 0;
}

uint32_t door_board::reg(const char *name) {
    uint32_t v = 0;
    EXPECT_EQ(run_reg_read(current_device, name, &v), 1) << name;
    return v;
}

uint32_t door_board::word(uint32_t address, int code) {
    uint32_t w[2] = {0, 0};
    EXPECT_EQ(mem_read(current_device, code, address, w), 1);
    return w[0];
}

std::string door_board::last_error() const {
    if (!fe->errors.empty()) return fe->errors.back();
    return fe->refusals.empty() ? "" : fe->refusals.back().message;
}
