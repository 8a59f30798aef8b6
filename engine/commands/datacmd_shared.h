// Helpers shared by the data commands (display, change, copy, evaluate,
// radix): running-device refusal, item walks over registers and ranges.
#pragma once
#include <cstdint>

// Reports "Device is not in debug mode" when the current device runs; 1 then.
int datacmd_refuse_running();
// Calls fn(group, position) for every register from (g1, p1) to (g2, p2) in
// register order (a single register when both are equal); fn returns 0 to
// stop, and the walk returns 0 then.
int datacmd_each_register(int g1, int p1, int g2, int p2, int (*fn)(int g, int p, void *user),
                          void *user);
// The address mask used for ranges of region row `row` (with 0xffff on types
// with 16-bit addresses).
uint32_t datacmd_region_mask(int row);
// Classifies tokens first..count with classify; on a refusal without a
// message of its own, "Invalid parameter" at that token.  1 when all pass.
int datacmd_classify_all(int first, int (*classify)(int n));
// A register, register block or register group; then an address block.
int datacmd_display_item(int n);
int datacmd_radix_item(int n);
