// Which external memory a device-state file keeps besides the blocks the
// debugger wrote (target/mem_written.h), so that a saved session of a loaded
// program comes back whole: every block the program's sections cover, and
// the blocks of its software stack (r6, growing upward) from the stack's
// base up to r6 plus the room a target call takes.  The program wrote those
// itself, so no record of writes has them.
#pragma once
#include <cstdint>
#include <set>

enum {
    STATE_SECTION_WORDS_MAX = 1 << 18,   // external section addresses kept per device
    STATE_STACK_WORDS_MAX = 1 << 16,     // stack addresses kept per device (the top ones)
    STATE_CALL_ROOM = 256,               // words above r6 a target call uses
};

// 256-word block starts per link space (0 p, 1 x, 2 y), as
// mem_written_blocks gives them.
struct state_kept_blocks {
    std::set<uint32_t> blocks[3];
};

// The current device's program blocks: none without loaded symbols.  The
// stack's base is where the outermost frame of the call stack was entered
// (the frame tables' walk); without a known frame, only r6's own room.
// Builds no lasting backtrace: one built here is freed again.
state_kept_blocks state_program_blocks();

// The software stack range [*low, *high] of the current device -> 1, or 0
// when the device has no C program or r6 cannot be read.
int state_stack_range(uint32_t *low, uint32_t *high, int *space);
