// The board most engine tests run against: simulated 78401 cores on one
// chain behind the direct door (the port layer's card), with the link's
// waits on the virtual clock.
#pragma once
#include <cstdint>

// `dsps` cores on the chain; devices dv0 .. dv(devices - 1) made at chain
// positions 0 .. devices - 1, connected and in debug mode; dv0 selected.
// Running cores advance per adapter command only (deterministic), or with
// free_running also on their own, as a user's card runs them.
// A step that fails is a fatal test failure: callers check
// ::testing::Test::HasFatalFailure() before going on.
void test_board_start(int dsps = 1, int devices = 1, int free_running = 0);
// Detaches the card and puts the real clock back.
void test_board_stop();

// The first word of register `name` of dv0, read through the engine; a
// register not found or not read is a test failure (the value is then 0).
uint32_t test_board_reg(const char *name);
