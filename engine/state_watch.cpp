// The watch list's part of a device-state file (see state_watch.h).
#include "engine/state_watch.h"

#include "engine/state_stage.h"
#include "target/device.h"

void state_watch_write(std::string &out, const device_state *) { out += "0\n"; }

int state_watch_apply(const std::vector<stage_watch> &) { return 1; }
