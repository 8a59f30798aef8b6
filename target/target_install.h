// target_install: what the target/ layer puts into the tables and lists of the
// layers below it (devices, register and memory access, allocator and paths; the device-type index built).  Called once, in layer order, by the program's
// start-up (kmr_install, engine/session/engine_install.h).
#pragma once

struct device_state;

void target_install();

// What the modules of this layer offer to it.
void dev_engine_reset();
void dsp_alloc_reset();
void link_dev_offer();
void mem_format_reset();
void mem_history_dev_reset(device_state *st);
void mem_history_dev_delete(device_state *st);
void mem_written_dev_reset(device_state *st);
void mem_written_dev_delete(device_state *st);
void path_search_reset();
void reg_access_reset();
