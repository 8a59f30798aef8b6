// Minimal stand-in for the device table until the target module provides it.
#include "engine/sess_devices.h"

#include "engine/engine_reset.h"

// A fixed table of DEVICE_SLOTS device records and states, allocated with new, with the current
// pointers that point into it. dev_create first deletes whatever the slot holds, then makes the
// new device's record and state current. dev_delete closes the state's session log before freeing.
// dev_select creates a device on first use, then sets both the current and break device. The early
// reset hook deletes every slot and selects device 0 again.
const int device_slots = DEVICE_SLOTS;
device_record *device_table[DEVICE_SLOTS];
device_state *device_states[DEVICE_SLOTS];
int current_device = 0;
int break_device = 0;
device_record *cur_device_record = nullptr;
const device_type *cur_device_type = nullptr;
device_state *cur_device_state = nullptr;
const core_record *cur_core_record = nullptr;

int dev_create(int dev, const char *type_name) {
    (void)type_name;
    // dev_create ignores the type name, so a slot of any type gets the same empty record and
    // state; its number is the slot index.
    if (dev < 0 || dev >= DEVICE_SLOTS) return 0;
    if (device_table[dev]) dev_delete(dev);
    device_table[dev] = new device_record;
    device_table[dev]->number = dev;
    device_states[dev] = new device_state;
    cur_device_record = device_table[dev];
    cur_device_state = device_states[dev];
    return 1;
}

void dev_delete(int dev) {
    if (dev < 0 || dev >= DEVICE_SLOTS) return;
    if (device_states[dev] && device_states[dev]->session_log) std::fclose(device_states[dev]->session_log);
    delete device_table[dev];
    delete device_states[dev];
    device_table[dev] = nullptr;
    device_states[dev] = nullptr;
    // The current pointers are cleared even when dev is not the current device, so after deleting
    // another slot a caller must call dev_make_current again.
    cur_device_record = nullptr;
    cur_device_state = nullptr;
}

int dev_select(int dev) {
    if (dev < 0 || dev >= DEVICE_SLOTS) return 0;
    if (!device_states[dev] && !dev_create(dev, "78401")) return 0;
    current_device = dev;
    break_device = dev;
    dev_make_current(dev);
    return 1;
}

void dev_make_current(int dev) {
    if (dev < 0 || dev >= DEVICE_SLOTS) return;
    cur_device_record = device_table[dev];
    cur_device_state = device_states[dev];
}

namespace {
void devices_reset() {
    for (int d = 0; d < DEVICE_SLOTS; ++d) dev_delete(d);
    current_device = 0;
    break_device = 0;
}
const reset_hook devices_reset_hook(devices_reset, RESET_ORDER_EARLY);
}  // namespace
