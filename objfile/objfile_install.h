// objfile_install: what the objfile/ layer puts into the tables and lists of the
// layers below it (debug tables per device, the image list; the evaluator's device view offered the symbols).  Called once, in layer order, by the program's
// start-up (kmr_install, engine/session/engine_install.h).
#pragma once

struct device_state;

void objfile_install();

// What the modules of this layer offer to it.
void coff_lookup_reset();
void coff_tables_engine_reset();
void coff_tables_dev_reset(device_state *st);
void coff_tables_dev_delete(device_state *st);
void coff_tables_offer_symbols();
