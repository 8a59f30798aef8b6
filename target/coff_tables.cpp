#include "target/coff_tables.h"

#include "engine/engine_reset.h"

namespace {
std::unique_ptr<coff_debug> per_device[COFF_MAX_DEVICES];

void coff_tables_reset() {
    for (auto &t : per_device) t.reset();
}
const reset_hook coff_tables_reset_hook(coff_tables_reset, RESET_ORDER_EARLY);
}  // namespace

coff_debug *coff_tables(int dev) {
    if (dev < 0 || dev >= COFF_MAX_DEVICES) return nullptr;
    return per_device[dev].get();
}

void coff_set_tables(int dev, std::unique_ptr<coff_debug> tables) {
    if (dev < 0 || dev >= COFF_MAX_DEVICES) return;
    per_device[dev] = std::move(tables);
}

void coff_free(int dev) { coff_set_tables(dev, nullptr); }
