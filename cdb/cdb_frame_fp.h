// The innermost frame's frame pointer without a backtrace.
#pragma once
#include <cstdint>

// The net change of r6 by the instructions from body up to (not including)
// pc -> 1, or 0 when program memory cannot be read or the walk is too long.
int cdb_body_depth(uint32_t body, uint32_t pc, int32_t *depth);
// r6 less the body's depth at the scope pc -> 1, or 0 outside a function
// body (the prologue has not finished: no frame pointer yet).
int cdb_body_frame_pointer(uint32_t *fp);
