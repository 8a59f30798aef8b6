// instr_install: what the instr/ layer puts into the tables and lists of the
// layers below it (the error message, the evaluator and the value format back to their start).  Called once, in layer order, by the program's
// start-up (kmr_install, engine/session/engine_install.h).
#pragma once

// Success and failure in instr/: failures are returned, and their reason is
// the current error message (instr/errmsg.h): the innermost function that
// fails sets it once, and whoever gives up shows it.  Nothing in this layer
// reports to the user.  The shapes:
//   - the evaluator's entries return a new value or null (message set);
//   - the value operations (instr/val_ops.h) return 1, or 0 with the
//     message set;
//   - the assembler's result is asm_output.word_count: -1 failed (message
//     set), 0 nothing assembled, 1 or 2 words;
//   - the disassembler returns the words used, 0 for no instruction (its
//     text is then "dc $word"); table searches return an index or -1
//     without a message; predicates return bool.

void instr_install();

// What the modules of this layer offer to it.
void eval_engine_reset();
void val_engine_reset();
