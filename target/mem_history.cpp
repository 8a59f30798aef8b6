// Memory access histories (see mem_history.h).
#include "target/mem_history.h"
#include "target/target_install.h"

#include <unordered_map>
#include <vector>

#include "target/device.h"
#include "target/devtype.h"

namespace {

// Holds the last MEM_HISTORY_SIZE addresses in a circle; the newest address sits at next - 1.
struct history_ring {
    uint32_t next;                        // slot of the next entry
    uint32_t addresses[MEM_HISTORY_SIZE];
};

struct row_histories {
    // Indexed by kind: 0 for reads, 1 for writes.
    history_ring ring[2];
};

std::unordered_map<const device_state *, std::vector<row_histories>> &all_histories() {
    static std::unordered_map<const device_state *, std::vector<row_histories>> m;
    return m;
}

// Counts the mem_history_pause objects alive; they nest, and recording runs only at 0.
int pause_depth = 0;

void on_reset(device_state *st) {
    auto &v = all_histories()[st];
    // Gives the device one empty pair of rings per region row of the current type, or none when
    // there is no type.
    v.assign(cur_device_type ? (size_t)cur_device_type->region_count : 0, row_histories{});
}

void on_delete(device_state *st) { all_histories().erase(st); }


row_histories *histories_of(int row) {
    if (!cur_device_state || !cur_device_type || !cur_device_state->display) return nullptr;
    if (row < 0 || row >= cur_device_type->region_count) return nullptr;
    auto &v = all_histories()[cur_device_state];
    // A size that differs from the region count resets every row, not only the new ones.
    if (v.size() != (size_t)cur_device_type->region_count)
        v.assign((size_t)cur_device_type->region_count, row_histories{});
    return &v[(size_t)row];
}

}  // namespace

mem_history_pause::mem_history_pause() { ++pause_depth; }
mem_history_pause::~mem_history_pause() { --pause_depth; }

void mem_history_record(int kind, int code, uint32_t address, int count) {
    if (pause_depth > 0 || count <= 0 || (kind != MEM_HISTORY_READ && kind != MEM_HISTORY_WRITE))
        return;
    if (!cur_device_type || !cur_device_state || !cur_device_state->display) return;
    // Only the last 16 addresses can survive: with a count of 40, i runs from 24 to 39.
    int first = count > MEM_HISTORY_SIZE ? count - MEM_HISTORY_SIZE : 0;
    for (int i = first; i < count; ++i) {
        uint32_t a = address + (uint32_t)i;
        // Each address finds its own row, so a block spanning regions is split between them; an
        // address in no row is skipped.
        int row = mem_find_region(dev_map_region(code, a), a);
        row_histories *h = histories_of(row);
        if (!h) continue;
        history_ring &r = h->ring[kind];
        uint32_t &n = cur_device_state->display[row].access_count[kind];
        // A count of 0 means the display record was cleared, so the ring restarts at slot 0; older
        // slots are unread because mem_history_get reads only count entries.
        if (n == 0) r.next = 0;
        r.addresses[r.next] = a & cur_device_type->regions[row].address_mask;
        r.next = (r.next + 1) % MEM_HISTORY_SIZE;
        // Saturates at the maximum rather than wrapping back to 0.
        if (n < 0xffffffffu) ++n;
    }
}

int mem_history_get(int row, int kind, uint32_t out[MEM_HISTORY_SIZE]) {
    if (kind != MEM_HISTORY_READ && kind != MEM_HISTORY_WRITE) return 0;
    row_histories *h = histories_of(row);
    if (!h) return 0;
    uint32_t n = cur_device_state->display[row].access_count[kind];
    int count = n > MEM_HISTORY_SIZE ? MEM_HISTORY_SIZE : (int)n;
    const history_ring &r = h->ring[kind];
    for (int i = 0; i < count; ++i)
        out[i] = r.addresses[(r.next + 2 * MEM_HISTORY_SIZE - 1 - (uint32_t)i) % MEM_HISTORY_SIZE];
    return count;
}

// For target_install (target/target_install.h).
void mem_history_dev_reset(device_state *st) { on_reset(st); }
void mem_history_dev_delete(device_state *st) { on_delete(st); }
