// C expression trees in device-state files, node by node in heap numbering:
// the root is 0, the left, middle and right operands of node i are 3i+1,
// 3i+2 and 3i+3.  The tree is written as the largest index + 1, the number
// of nodes, then per node (node, left subtree, middle, right) its index,
// its operator and five lines of its value.  Indexes are 64-bit, so a tree
// may be STATE_TREE_DEPTH_MAX levels deep; deeper trees are not written.
#pragma once
#include <string>

struct cdb_node;
struct stage_tree;
struct state_scan;

// Appends the tree -> true, or false (nothing appended) when it is deeper
// than an index can express.
bool state_tree_write(std::string &out, const cdb_node *root);
// Reads and checks one tree (after its first number, `slots`, was read).
bool state_tree_parse(state_scan &in, unsigned long long slots, stage_tree &tree);
// Builds the nodes of a checked tree -> root, or null when memory ran out.
cdb_node *state_tree_build(const stage_tree &tree);
