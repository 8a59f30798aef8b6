// instr_install: what the instr/ layer puts into the tables and lists of the
// layers below it (the error message, the evaluator and the value format back to their start).  Called once, in layer order, by the program's
// start-up (kmr_install, engine/session/engine_install.h).
#pragma once

void instr_install();

// What the modules of this layer offer to it.
void eval_engine_reset();
void val_engine_reset();
