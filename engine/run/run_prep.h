// Run preparation: making the breakpoints a run needs real on the target
// and taking them away again when it ends.
//
// Every debug instruction written into program memory during a run is kept
// in one table per device: the original word of each address is saved once,
// whoever plants there (user breakpoints, the host-I/O entry points, the
// temporary breakpoint), and removal restores originals only where this run
// planted, in reverse order.  Shared, disabled or conditional breakpoints
// therefore never leave a debug instruction or a stale word behind.
//
// All operations act on the current device; dev is passed for the link.
// Results are 0 / -1 unless stated.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/run/brk_list.h"

// Every enabled breakpoint and the host-I/O entry points, before a go
// (brk_plant.cpp); on failure the error is reported and what was planted
// is taken out again.
int break_plant_all(int dev);
int break_plant_software(int dev, breakpoint *bp);
// Plants bp over the three words just read at its address.
int break_plant_software_over(int dev, breakpoint *bp, const uint32_t *words);
// Plants the software breakpoints bps in a few grouped round trips (reads,
// writes, read-backs); -1 with *failed the first that could not be planted.
int break_plant_software_all(int dev, const std::vector<breakpoint *> &bps, breakpoint **failed);
int break_plant_hardware(int dev, breakpoint *bp);
int hostio_plant(int dev);
int hostio_plant_one(int dev, uint32_t address, uint32_t *saved_word);
int temp_break_plant(int dev, uint32_t address);
int temp_break_remove(int dev);
int step_off_break(int dev);
int break_remove_all(int dev);
// 1 / 0.
int break_clear_hardware(int dev);

// The current device's temporary breakpoint (number 0).
breakpoint *temp_break();

// Moves the device past a planted address: the original word goes back,
// one instruction is stepped, the debug instruction is written again and
// read back.
// with_original, when given, runs while the original word is back in
// memory (a breakpoint's show sees the program, not the debug word).
int run_step_over_plant(int dev, uint32_t address, const std::function<void()> &with_original = {});
// 1 when this run has a debug instruction at address.
int run_is_planted(uint32_t address);
// How many addresses this run has planted (tests and listings).
int run_planted_count();

// Register helpers by name on the current device: 1 / 0.
int run_reg_read(int dev, const char *name, uint32_t *value);
int run_reg_write(int dev, const char *name, uint32_t value);

// How long step_off_break waits for the one-instruction step to stop.
extern uint32_t step_off_timeout_ms;
