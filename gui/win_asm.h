// What the assembly window exposes besides its hooks.
#pragma once
#include <cstdint>

// Block reads of program memory the assembly windows made so far (the speed
// figures count them per page).
extern long win_asm_block_reads;

// The first program-memory breakpoint of the current device at an address:
// +number when it is enabled, -number when disabled, 0 when there is none.
// The assembly and source windows colour rows and pick the next breakpoint
// command by it.
int win_break_at(uint32_t address);
