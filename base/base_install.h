// base_install: what the base/ layer puts into the tables and lists of the
// layers below it (the reset registry's own and the front-end table's start states).  Called once, in layer order, by the program's
// start-up (kmr_install, engine/session/engine_install.h).
#pragma once

void base_install();

// What the modules of this layer offer to it.
void fe_services_reset();
void gui_mode_engine_reset();
