#include "target/coff_tables.h"

#include "engine/engine_reset.h"
#include "target/device.h"

namespace {
std::unique_ptr<coff_debug> per_device[COFF_MAX_DEVICES];

void coff_tables_reset() {
    for (auto &t : per_device) t.reset();
}
const reset_hook coff_tables_reset_hook(coff_tables_reset, RESET_ORDER_EARLY);

// A new or deleted device has no debug information.  The device is found
// by its state: creating a device does not change current_device, so the
// number there may be another device's, whose symbols must stay.
void drop_tables(device_state *st) {
    for (int dev = 0; dev < DEVICE_SLOTS && dev < COFF_MAX_DEVICES; ++dev)
        if (device_states[dev] == st) {
            coff_free(dev);
            return;
        }
}
const dev_state_hook coff_state_hook(drop_tables, drop_tables);
}  // namespace

coff_debug *coff_tables_of(int dev) {
    if (dev < 0 || dev >= COFF_MAX_DEVICES) return nullptr;
    return per_device[dev].get();
}

void coff_set_tables(int dev, std::unique_ptr<coff_debug> tables) {
    if (dev < 0 || dev >= COFF_MAX_DEVICES) return;
    per_device[dev] = std::move(tables);
}

void coff_free(int dev) { coff_set_tables(dev, nullptr); }
