// The C operators: one rule per operator with two modes.  Checking (called
// by the parser as it builds a node) tests the operand types, inserts the
// implicit conversions and decays, and fixes the node's result type;
// evaluating (called by the evaluator once the operands are done) reads the
// operands from the target, computes the result into the node's value and,
// for assignments and increments, writes the target.
#pragma once
#include <cstdint>

struct cdb_node;
struct cdb_value;

enum { CDB_MODE_CHECK = 0, CDB_MODE_EVALUATE = 1 };

// Operand slots are passed by reference so that checking can put a
// conversion or decay node in an operand's place.  -> 1, or 0 after the
// operator's message (checking) or the access/arithmetic error (evaluating).
int cdb_check_unary(cdb_node **operand, int op, cdb_node *node, int mode);
int cdb_check_binary(cdb_node **left, cdb_node **right, int op, cdb_node *node, int mode);
int cdb_check_ternary(cdb_node **condition, cdb_node **if_true, cdb_node **if_false, cdb_node *node, int mode);
// The call node's check (callee in node->middle, arguments on the callee).
int cdb_check_call(cdb_node *node, int mode);
// Member access: node->left the structure or pointer, node->right the member
// leaf; the parser fixed the result type.
int cdb_eval_member(cdb_node *node);

// node itself when its type is already type, else a conversion node (a cast
// whose left operand is a type node) over it; null when out of memory.
cdb_node *cdb_convert(uint32_t type, cdb_node *node);

// The truth test: 1 when the value (read first) is zero; 0 when it is not or
// could not be read.
int cdb_value_is_zero(cdb_value *value);

// Reads an operand's object from the target when it lives there (arrays,
// functions and computed values are left as they are) -> 1/0.
int cdb_operand_fetch(cdb_node *node);

// The target call that a call node starts when evaluated: cdb_target_call
// (cdb/cdb_call.h); tests may put a recorder here.  Null: calls are refused
// at evaluation with a message.  -> 1 when the call was set up and started.
extern int (*cdb_target_call_hook)(cdb_node *callee, cdb_node *call);
