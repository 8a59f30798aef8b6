// base_install: what the base/ layer puts into the tables and lists of the
// layers below it (the reset registry's own and the front-end table's start states).  Called once, in layer order, by the program's
// start-up (kmr_install, engine/session/engine_install.h).
#pragma once

// Success and failure in base/: nothing here fails.  This layer is where
// the others report: fe_report_error (base/fe.h) is the one way any layer
// shows an error to the user (the engine's part puts it in the session,
// the front end adds its notice).  The fe_* entry points return void or the
// front end's answer (a key, 13 accept / 27 cancel from an editor, 'a' /
// 'o' / 'c' to the file question, null from fe_alloc), with a documented
// default when no front end is installed.

void base_install();

// What the modules of this layer offer to it.
void fe_services_reset();
