// Which external memory the debugger has written: per device, the 256-word
// blocks of program, X and Y space that memory writes and fills (program
// loads, change, copy, C assignments, stream input) touched.  The
// device-state file keeps those blocks rather than every address of the
// 16M-word external ranges.
#pragma once
#include <cstdint>
#include <vector>

enum { MEM_WRITTEN_BLOCK = 256 };

// Notes count words from address in link space 0 p, 1 x, 2 y or 3 l (both x
// and y) on the current device.
void mem_written_record(int space, uint32_t address, int count);
// The start addresses of the written blocks of a space of the current
// device, ascending.
std::vector<uint32_t> mem_written_blocks(int space);
