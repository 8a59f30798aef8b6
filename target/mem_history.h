// Memory access histories: per device and region row, the last addresses the
// debugger read (history A) and wrote or filled (history B) through the
// memory operations.  The display set shows them by the region's display
// mode.  The counts live in the region's display record, so clearing the
// access tags before a run empties both histories.
#pragma once
#include <cstdint>

enum { MEM_HISTORY_READ = 0, MEM_HISTORY_WRITE = 1, MEM_HISTORY_SIZE = 16 };

// Records count consecutive addresses from address (only the last
// MEM_HISTORY_SIZE matter) on the current device, each into the history of
// the region row that holds it.  Does nothing while recording is paused.
void mem_history_record(int kind, int code, uint32_t address, int count);
// Copies the newest addresses of a row's history into out (newest first);
// returns how many (0 to MEM_HISTORY_SIZE).
int mem_history_get(int row, int kind, uint32_t out[MEM_HISTORY_SIZE]);

// The display's own reads are not accesses the user made: while one of
// these lives, nothing is recorded.
struct mem_history_pause {
    mem_history_pause();
    ~mem_history_pause();
    mem_history_pause(const mem_history_pause &) = delete;
    mem_history_pause &operator=(const mem_history_pause &) = delete;
};
