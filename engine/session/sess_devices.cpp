#include "engine/session/sess_devices.h"
#include "engine/session/engine_install.h"

#include <cstring>

#include "base/reset.h"
#include "base/fe.h"
#include "engine/session/scr_screen.h"

int device_poll_failed[DEVICE_SLOTS];

void dev_make_current_only(int dev) {
    int selected = current_device;
    dev_make_current(dev);
    current_device = selected;
}

namespace {

// A new or re-created device prints into the shared ring, which starts empty.
void session_on_reset(device_state *state) {
    state->ring = session_line_ring;
    scr_ring_clear();
    if (cur_device_record) {
        device_poll_failed[cur_device_record->number] = 0;
        fe_init_working_directory();   // a front end that keeps one per device
    }
}


void poll_flags_reset() { std::memset(device_poll_failed, 0, sizeof device_poll_failed); }

}  // namespace

// For engine_install (engine/session/engine_install.h).
void sess_devices_dev_reset(device_state *st) { session_on_reset(st); }
void sess_devices_reset() { poll_flags_reset(); }
