// Device records and register access as the link sees them, handed to the
// link at start-up.
#include "link/link_dev.h"
#include "target/target_install.h"

#include "target/device.h"
#include "target/devtype.h"
#include "target/reg_access.h"

namespace {
const link_reg_ops register_layer = {reg_find, reg_read, reg_write};

int view(int dev, link_dev_fields *f) {
    device_record *r = dev_record(dev);
    if (!r) return 0;
    *f = link_dev_fields{r->go_words, &r->pc_written, &r->link_clock, &r->target_clock, &r->saved_pll,
                         &r->clock_switching};
    return 1;
}

int family(int dev) {
    device_record *r = dev_record(dev);
    if (!r || r->type_index < 0 || r->type_index >= device_type_slots || !device_types[r->type_index]) return -1;
    return device_types[r->type_index]->family;
}

int current() { return current_device; }

const link_dev_services services = {view, family, current, &register_layer};
}  // namespace

// For target_install (target/target_install.h).
void link_dev_offer() { link_dev_install(&services); }
