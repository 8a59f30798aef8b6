// The C evaluator: computes a checked tree against the current device.  The
// walk keeps its pending nodes on an explicit stack, so that an evaluation
// can stop while the target runs a called function and resume afterwards.
#pragma once

struct cdb_node;

enum { CDB_EVAL_FAILED = 0, CDB_EVAL_DONE = 1, CDB_EVAL_SUSPENDED = 2 };
enum { CDB_STACK_SLOTS = 1024 };

// Marks the tree, clears the stack and walks -> 0 failed (the rule or the
// access reported why), 1 finished (cdb_stack_pop gives the root, whose
// value is the result), 2 suspended at a target call.
int cdb_eval_start(cdb_node *tree);
// Continues after a target call put its call node back, done, on the stack.
int cdb_eval_resume();

// -> 1, or 0 when the stack is full (the push is refused).
int cdb_stack_push(cdb_node *node);
cdb_node *cdb_stack_pop();
void cdb_stack_clear();
