// hostio_install: what the hostio/ layer puts into the tables and lists of the
// layers below it (the host file services' streams closed with a device; their entry points renewed at each load).  Called once, in layer order, by the program's
// start-up (kmr_install, engine/session/engine_install.h).
#pragma once

struct device_state;

void hostio_install();

// What the modules of this layer offer to it.
void hostio_service_dev_delete(device_state *st);
