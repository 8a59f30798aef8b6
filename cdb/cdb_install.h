// cdb_install: what the cdb/ layer puts into the tables and lists of the
// layers below it (target calls and C frames per device; the core's frame operations, the symbol lookups' scope and C function lookup offered to the layers below).  Called once, in layer order, by the program's
// start-up (kmr_install, engine/session/engine_install.h).
#pragma once

struct device_state;

void cdb_install();

// What the modules of this layer offer to it.
void cdb_call_reset();
void cdb_call_dev_delete(device_state *st);
void cdb_frame_dev_reset(device_state *st);
void cdb_frame_dev_delete(device_state *st);
void cdb_frame_symbols_loaded(int dev);
void cdb_frame_offer();
void cdb_lookup_offer();
