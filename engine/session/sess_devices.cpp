#include "engine/session/sess_devices.h"

#include <cstring>

#include "base/reset.h"
#include "base/fe.h"
#include "base/gui_mode.h"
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
        if (gui_mode) fe_init_working_directory();
    }
}

const dev_state_hook session_state_hook(session_on_reset, nullptr);

void poll_flags_reset() { std::memset(device_poll_failed, 0, sizeof device_poll_failed); }
const reset_hook poll_flags_reset_hook(poll_flags_reset, RESET_ORDER_NORMAL);

}  // namespace
