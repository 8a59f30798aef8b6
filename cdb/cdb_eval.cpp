// The resumable evaluation walk.
#include "cdb/cdb_eval.h"

#include "cdb/cdb_frame.h"
#include "cdb/cdb_ops.h"
#include "cdb/cdb_value.h"

namespace {

// Lives across calls of walk(), so an evaluation that suspends at a target call keeps its pending
// nodes here until cdb_eval_resume continues from them; depth is the number of slots in use.
cdb_node *stack[CDB_STACK_SLOTS];
int depth = 0;

bool is_operator(const cdb_node *n) { return n && n->op != CDB_OP_LEAF; }

// Leaves start done because their value is already known, and every operator starts pending, call
// arguments included.
void mark(cdb_node *n) {
    if (!n) return;
    n->done = is_operator(n) ? 0 : 1;
    mark(n->left);
    mark(n->middle);
    mark(n->right);
    for (cdb_node_link *a = n->args; a; a = a->next) mark(a->node);
}

bool done(const cdb_node *n) { return !n || n->done; }

// The rule of node by its shape, evaluating.
int apply(cdb_node *n) {
    // Set before the rule runs, so a call node is already done when the stack hands it back after
    // the target call.
    n->done = 1;
    // The node's shape chooses the rule: left and middle make a ternary, left alone a binary, and
    // middle alone a unary.
    if (n->op == CDB_OP_CALL) return cdb_check_call(n, CDB_MODE_EVALUATE);
    if (n->left && n->middle) return cdb_check_ternary(&n->left, &n->middle, &n->right, n, CDB_MODE_EVALUATE);
    if (n->left) return cdb_check_binary(&n->left, &n->right, n->op, n, CDB_MODE_EVALUATE);
    if (n->middle) return cdb_check_unary(&n->middle, n->op, n, CDB_MODE_EVALUATE);
    return 0;
}

bool pending(const cdb_node *n) { return is_operator(n) && !n->done; }

// Skips the operands that short-circuit rules leave unevaluated.  Asked only
// while such an operand is still pending, so the deciding operand is read
// once here and once by the rule itself.
void short_circuit(cdb_node *n) {
    if (n->left && n->left->done) {
        if (n->op == CDB_OP_LAND) {
            if (pending(n->right) && cdb_value_is_zero(n->left->value)) n->right->done = 1;
        } else if (n->op == CDB_OP_LOR) {
            if (pending(n->right) && !cdb_value_is_zero(n->left->value)) n->right->done = 1;
        } else if (n->op == CDB_OP_COND && (pending(n->middle) || pending(n->right))) {
            if (cdb_value_is_zero(n->left->value)) {
                if (n->middle) n->middle->done = 1;
            } else if (n->right) {
                n->right->done = 1;
            }
        }
    } else if (!n->left && n->op == CDB_OP_SIZEOF && n->middle) {
        n->middle->done = 1;
    }
}

int walk() {
    cdb_node *n = cdb_stack_pop();
    if (!n) return CDB_EVAL_FAILED;
    // On resume, a done operator on top is the finished call, and its parent is the next node to
    // work on.
    if (is_operator(n) && n->done) {
        // A finished call coming back: continue with its parent.
        cdb_node *parent = cdb_stack_pop();
        // The call was the root, so it goes back on the stack as the result.
        if (!parent) {
            cdb_stack_push(n);
            return CDB_EVAL_DONE;
        }
        n = parent;
    }
    for (;;) {
        // Arguments of a call first, the first argument first.
        while (n->op == CDB_OP_CALL && !n->done) {
            if (!cdb_stack_push(n)) return CDB_EVAL_FAILED;
            cdb_node *callee = n->middle;
            for (cdb_node_link *a = callee ? callee->args : nullptr; a; a = a->next)
                if (is_operator(a->node) && !a->node->done && !cdb_stack_push(a->node)) return CDB_EVAL_FAILED;
            cdb_node *next = cdb_stack_pop();
            if (next == n) break;
            n = next;
        }
        short_circuit(n);
        cdb_node *operand = nullptr;
        // Descends into the first pending operand, taking left, then middle, then right, and
        // leaves n waiting on the stack.
        if (is_operator(n->left) && !done(n->left)) operand = n->left;
        else if (is_operator(n->middle) && !done(n->middle)) operand = n->middle;
        else if (is_operator(n->right) && !done(n->right)) operand = n->right;
        if (operand) {
            if (!cdb_stack_push(n)) return CDB_EVAL_FAILED;
            n = operand;
            continue;
        }
        if (!apply(n)) return CDB_EVAL_FAILED;
        // The call rule has started the target. The node stays on top, so cdb_finish_call can pop
        // it and push its result back.
        if (n->op == CDB_OP_CALL) {
            cdb_stack_push(n);
            return CDB_EVAL_SUSPENDED;
        }
        cdb_node *parent = cdb_stack_pop();
        // Operators already done that are popped are passed over, and n becomes the last of them.
        while (parent && is_operator(parent) && parent->done) {
            n = parent;
            parent = cdb_stack_pop();
        }
        if (!parent) {
            // Stack empty: n is the root, and it is pushed back so that cdb_stack_pop returns it
            // as the header promises.
            cdb_stack_push(n);
            return CDB_EVAL_DONE;
        }
        n = parent;
    }
}

}  // namespace

int cdb_stack_push(cdb_node *node) {
    if (depth >= CDB_STACK_SLOTS) {
        cdb_error("expression too complex to evaluate");
        return 0;
    }
    stack[depth++] = node;
    return 1;
}

// An empty stack gives null, and walk treats that as failure.
cdb_node *cdb_stack_pop() { return depth > 0 ? stack[--depth] : nullptr; }

void cdb_stack_clear() { depth = 0; }

int cdb_eval_start(cdb_node *tree) {
    cdb_stack_clear();
    if (!tree) return CDB_EVAL_FAILED;
    mark(tree);
    // Unchecked, because the stack was just cleared and one push always fits.
    cdb_stack_push(tree);
    // A leaf root already holds its value.
    if (!is_operator(tree)) return CDB_EVAL_DONE;
    return walk();
}

int cdb_eval_resume() { return walk(); }
