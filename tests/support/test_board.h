// The board most engine tests run against: one simulated 78401 behind the
// direct door (the port layer's card), booted, connected, selected and in
// debug mode, with the link's waits on the virtual clock.
#pragma once

// A step that fails is a fatal test failure: callers check
// ::testing::Test::HasFatalFailure() before going on.
void test_board_start();
// Detaches the card and puts the real clock back.
void test_board_stop();
