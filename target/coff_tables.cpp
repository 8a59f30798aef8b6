#include "target/coff_tables.h"

#include "engine/engine_reset.h"
#include "target/device.h"

namespace {
std::unique_ptr<coff_debug> per_device[COFF_MAX_DEVICES];

void coff_tables_reset() {
    for (auto &t : per_device) t.reset();
}
const reset_hook coff_tables_reset_hook(coff_tables_reset, RESET_ORDER_EARLY);

// A new or deleted device has no debug information (hooks run with the
// device current).
void drop_current(device_state *) { coff_free(current_device); }
const dev_state_hook coff_state_hook(drop_current, drop_current);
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
