// The device set and window layout kept from one run to the next: written to
// the application store at quit (unless "SavePos" is 0), re-created at
// start-up by running the ordinary device and window commands.
#pragma once
#include <string>

namespace kit {
class Store;
}

// Appends the devices in use ("Devices") and the open windows ("MainWin",
// "WinPos") to the store; the store is not written to its file here.
void layout_save_devices(kit::Store &store);
void layout_save_windows(kit::Store &store);

// Re-creates the saved devices, then the saved windows.  An entry that is
// damaged, or names a device type, window kind, device or group that is no
// longer there, is skipped: one session line says which and why, and one
// error report at the end says how many were skipped.  Returns that count.
int layout_restore(const kit::Store &store);
int layout_restore_devices(const kit::Store &store);
int layout_restore_windows(const kit::Store &store);

