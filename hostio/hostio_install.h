// hostio_install: what the hostio/ layer puts into the tables and lists of the
// layers below it (the host file services' streams closed with a device; their entry points renewed at each load).  Called once, in layer order, by the program's
// start-up (kmr_install, engine/session/engine_install.h).
#pragma once

// Success and failure in hostio/: the stop service answers 1 ok / 0 failure
// with *claimed and *error (hostio_service), hostio_service_stop 1 served,
// 0 not a host stop, -1 failure (reported: the layer shows its own errors
// with fe_report_error and fe_sess_print).  The host operations
// (hostio_open, hostio_read ...) answer as the system calls do (-1 on
// failure) and hostio_errno turns the host's errno into the target's; the
// word buffers answer 1, or 0 for no memory.

struct device_state;

void hostio_install();

// What the modules of this layer offer to it.
void hostio_service_dev_delete(device_state *st);
