// The link's view of a device record: the fields the run-control and
// clock-switching primitives keep per device.
#pragma once
#include <cstdint>

struct link_dev_fields {
    uint32_t *go_words;  // two words handed to the adapter's go
    int32_t *pc_written;
    uint32_t *link_clock;    // kHz
    uint32_t *target_clock;  // kHz
    uint32_t *saved_pll;
    int32_t *clock_switching;
};

// Register access by name, as the register layer provides it.
struct link_reg_ops {
    int (*find)(int dev, const char *name, int *group, int *position);  // 1/0
    int (*read)(int dev, int group, int position, uint32_t *value);     // 1/0
    int (*write)(int dev, int group, int position, const uint32_t *value);
};

// What the link needs of the device records and registers above it: the
// device layer installs it at start-up (target_install).
struct link_dev_services {
    int (*view)(int dev, link_dev_fields *f);  // 0 when dev has no record
    int (*family)(int dev);                    // -1 without a record
    int (*current)();                          // the selected device
    const link_reg_ops *reg_ops;
};
void link_dev_install(const link_dev_services *services);

// Fills f for device dev; 0 when dev has no record.
int link_dev_view(int dev, link_dev_fields *f);
// Family code of dev's type (FAMILY_78400), -1 without a record.
int link_dev_family(int dev);
// The 78400 family's code, which the device types above the link carry too.
enum { FAMILY_78400 = 712 };
// The selected device.
int link_current_device();

// Tests may put a fixture in place of the register layer (null: the
// installed one again; a reset does so too).
void link_set_reg_ops(const link_reg_ops *ops);
const link_reg_ops *link_get_reg_ops();
