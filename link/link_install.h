// link_install: what the link/ layer puts into the tables and lists of the
// layers below it (every link module's state back to no link).  Called once, in layer order, by the program's
// start-up (kmr_install, engine/session/engine_install.h).
#pragma once

void link_install();

// What the modules of this layer offer to it.
void link_dev_reset();
void link_start_reset();
void vl_boot_reset();
void vl_bytes_reset();
void vlp_cmd_reset();
void vlp_transport_reset();
