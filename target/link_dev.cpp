// Device records and register access as the link sees them.
#include "link/link_dev.h"
#include "target/target_install.h"

#include "base/reset.h"
#include "target/device.h"
#include "target/devtype.h"
#include "target/reg_access.h"

namespace {
const link_reg_ops register_layer = {reg_find, reg_read, reg_write};
const link_reg_ops *reg_ops = nullptr;

void reg_ops_reset() { reg_ops = nullptr; }
}  // namespace

int link_dev_view(int dev, link_dev_fields *f) {
    device_record *r = dev_record(dev);
    if (!r) return 0;
    *f = link_dev_fields{r->go_words, &r->pc_written, &r->link_clock, &r->target_clock, &r->saved_pll,
                         &r->clock_switching};
    return 1;
}

int link_dev_family(int dev) {
    device_record *r = dev_record(dev);
    if (!r || r->type_index < 0 || r->type_index >= device_type_slots || !device_types[r->type_index]) return -1;
    return device_types[r->type_index]->family;
}

int link_current_device() { return current_device; }

void link_set_reg_ops(const link_reg_ops *ops) { reg_ops = ops; }

const link_reg_ops *link_get_reg_ops() { return reg_ops ? reg_ops : &register_layer; }

// For target_install (target/target_install.h).
void link_dev_reset() { reg_ops_reset(); }
