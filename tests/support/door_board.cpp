/*
 * Builds a test board behind one of three doors and gives tests command, register and memory
 * access to the current device. The constructor either starts the in-process board, or brings up a
 * link through the loaded library or a started server. On those two paths it then switches to a
 * virtual clock and creates, connects, selects and reads device 0. A missing library or a failed
 * server start sets skipped and returns before any of that. The destructor undoes whichever path
 * was taken and removes the temp directory that load creates on first use.
 */
#include "support/door_board.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/run/run_prep.h"
#include "engine/run/run_service.h"
#include "fixtures/cld_gen.h"
#include "platform/clock.h"
#include "support/test_board.h"
#include "support/test_net.h"
#include "target/device.h"
#include "link/link.h"
#include "link/link_start.h"
#include "target/mem_access.h"
#include "link/vlp_proto.h"

const char *board_door_name(board_door door) {
    return door == DOOR_DIRECT ? "direct" : door == DOOR_LIBRARY ? "library" : "tcp";
}

door_board::door_board(board_door door, bool free_running) : door_(door) {
    fe = std::make_unique<test_fe>(0);
    if (door == DOOR_DIRECT) {
        test_board_start(1, 1, free_running);
        return;
    }
    std::string spec;
    if (door == DOOR_LIBRARY) {
        library_path_ = build_file("libvornlib.so");
        // Either no library path or a failed dlopen marks the board skipped, and the rest of setup
        // is not run.
        if (library_path_.empty() || !(library_ = dlopen(library_path_.c_str(), RTLD_NOW))) {
            skipped = true;
            return;
        }
        auto configure = (void (*)(const char *, unsigned long long))dlsym(library_, "vornlib_sim_configure");
        // A library without this symbol is still used, just not configured.
        if (configure) configure("78401", free_running ? 0 : 50);
        // vlp_library_name points into library_path_, so that string must stay unchanged while the
        // link is up.
        vlp_library_name = library_path_.c_str();
        spec = "usb";
    } else {
        server_ = vexlinkd_start(1, &spec);
        if (server_ < 0) {
            skipped = true;
            return;
        }
    }
    clock_use_virtual(20, 1000);
    EXPECT_EQ(link_start(spec.c_str()), 1);
    dev_probe_default();
    EXPECT_EQ(dev_create(0, "78401"), 1);
    EXPECT_EQ(link_connect_device(0), 1);
    EXPECT_NE(dev_select(0), 0);
    EXPECT_EQ(dev_read_registers(0), 1);
}

door_board::~door_board() {
    // The front end is released before the board or link is torn down.
    fe.reset();
    if (door_ == DOOR_DIRECT) {
        test_board_stop();
    } else {
        vlp_disconnect();
        vexlinkd_stop(server_);
        if (library_) dlclose(library_);
        clock_use_real();
    }
    // dir_ is set only once load has run.
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

void door_board::server_gone() {
    vexlinkd_stop(server_);
    // Setting -1 records that the server is already stopped when the destructor calls
    // vexlinkd_stop again.
    server_ = -1;
}

std::string door_board::last_error() const {
    if (!fe->errors.empty()) return fe->errors.back();
    // Errors take precedence over refusals; with neither, the result is an empty string.
    return fe->refusals.empty() ? "" : fe->refusals.back().message;
}

bool door_board::load(const std::string &description) {
    if (dir_.empty()) dir_ = fixture::temp_dir("doorboard");
    std::string cld = fixture::make_cld(dir_, "prog", description);
    return !cld.empty() && run("load " + cld);
}

void door_board::poll(int limit) {
    // Ends after limit passes or once running clears; a negative service result clears running
    // itself, which ends the loop.
    for (int i = 0; i < limit && cur_device_state->running; ++i)
        if (run_service_device(current_device) < 0) cur_device_state->running = 0;
}

uint32_t door_board::reg(const char *name) {
    uint32_t v = 0;
    EXPECT_EQ(run_reg_read(current_device, name, &v), 1) << name;
    return v;
}

void door_board::set(const char *name, uint32_t value) {
    EXPECT_EQ(run_reg_write(current_device, name, value), 1) << name;
}

uint32_t door_board::word(uint32_t address, int code) {
    uint32_t w[2] = {0, 0};
    EXPECT_EQ(mem_read(current_device, code, address, w), 1);
    return w[0];
}

std::vector<uint32_t> door_board::words(uint32_t address, int count, int code) {
    std::vector<uint32_t> out;
    // Addresses step by one per word, so address 0x100 with count 3 reads 0x100, 0x101 and 0x102.
    for (int i = 0; i < count; ++i) out.push_back(word(address + uint32_t(i), code));
    return out;
}

void door_board::put(uint32_t address, const std::vector<uint32_t> &words, int code) {
    for (size_t i = 0; i < words.size(); ++i) {
        // Each word is written on its own, with the second slot zeroed.
        uint32_t w[2] = {words[i], 0};
        EXPECT_EQ(mem_write(current_device, code, address + uint32_t(i), w), 1);
    }
}
