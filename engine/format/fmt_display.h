// The display set: the registers and memory words shown after every stop
// and by the display command, and the per-device maps that choose them.
//
// Per device and memory region three range maps are kept: the display-mode
// map (modes 1-4 set by the display command), the show map (0 hide, 1 show,
// 2 show highlighted) and the radix map (1 signed, 2 fraction, 3 hex,
// 4 unsigned, 0 default) that the memory formats read as display tags.
#pragma once
#include <cstdint>

#include "engine/format/fmt_range.h"

// Maps of region row `row` of the current device (null without one).
range_map *display_mode_map(int row);
range_map *display_show_map(int row);
range_map *display_radix_map(int row);

// Recomputes which registers show now (attribute bit 0x800), rebuilds the
// memory show maps and shows the set.
void display_refresh(int show_watches);
// Show maps from the display modes (mode 1 ranges get tag 1).
void display_build_memory_maps();
// Prints the registers marked 0x800, the shown memory and the disassembly
// line at the pc to the session.
void display_show(int show_watches);

// Steps to the next / previous register in register order, moving on to the
// next (previous) group that has registers and wrapping around.  Positions
// without a register name (placeholders) are skipped.
void reg_next_in_layout(int *position, int *group);
void reg_prev_in_layout(int *position, int *group);
