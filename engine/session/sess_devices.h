// What the command core adds to the device table: the per-device poll-failed
// flag, "make current" in the dispatcher's sense, and the session part of a
// device reset (shared ring, cursor, working directory of the windowed
// program), hooked into the device module.
#pragma once
#include "target/device.h"

// Set when a stop-service poll of the device failed; polling loops skip such
// a device until the next command runs on it.  Cleared at device reset.
extern int device_poll_failed[DEVICE_SLOTS];

// Loads the four current pointers of an existing dev while the selected
// device number, the break device and the session shown stay as they are.
void dev_make_current_only(int dev);
