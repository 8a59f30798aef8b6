// Written external blocks (see mem_written.h).
#include "target/mem_written.h"
#include "target/target_install.h"

#include <set>
#include <unordered_map>

#include "target/device.h"

namespace {

struct written_spaces {
    std::set<uint32_t> blocks[3];   // p, x, y
};

std::unordered_map<const device_state *, written_spaces> &all_written() {
    static std::unordered_map<const device_state *, written_spaces> m;
    return m;
}

void on_reset(device_state *st) { all_written().erase(st); }
void on_delete(device_state *st) { all_written().erase(st); }


bool external(int space, uint32_t address) {
    int row = mem_find_region(dev_map_region(space, address), address);
    return row >= 0 && (cur_device_type->regions[row].flags & RF_EXTERNAL);
}

void note(int space, uint32_t address, int count) {
    std::set<uint32_t> &s = all_written()[cur_device_state].blocks[space];
    const uint32_t mask = 0xffffffu;
    const uint64_t from = address & mask, to = from + (uint64_t)count - 1;
    // A block counts when the part written in it reaches external memory at
    // either end (internal memory and ROM have rows of their own).  A write
    // that runs past the top of the space wraps to 0.
    for (uint64_t b = from / MEM_WRITTEN_BLOCK; b <= to / MEM_WRITTEN_BLOCK; ++b) {
        uint64_t lo = b * MEM_WRITTEN_BLOCK < from ? from : b * MEM_WRITTEN_BLOCK;
        uint64_t hi = (b + 1) * MEM_WRITTEN_BLOCK - 1 > to ? to : (b + 1) * MEM_WRITTEN_BLOCK - 1;
        if (external(space, (uint32_t)(lo & mask)) || external(space, (uint32_t)(hi & mask)))
            s.insert((uint32_t)((b * MEM_WRITTEN_BLOCK) & mask));
    }
}

}  // namespace

void mem_written_record(int space, uint32_t address, int count) {
    if (!cur_device_state || !cur_device_type || count <= 0) return;
    if (space == 3) {
        note(1, address, count);
        note(2, address, count);
    } else if (space >= 0 && space < 3) {
        note(space, address, count);
    }
}

std::vector<uint32_t> mem_written_blocks(int space) {
    std::vector<uint32_t> out;
    if (!cur_device_state || space < 0 || space > 2) return out;
    auto it = all_written().find(cur_device_state);
    if (it == all_written().end()) return out;
    out.assign(it->second.blocks[space].begin(), it->second.blocks[space].end());
    return out;
}

// For target_install (target/target_install.h).
void mem_written_dev_reset(device_state *st) { on_reset(st); }
void mem_written_dev_delete(device_state *st) { on_delete(st); }
