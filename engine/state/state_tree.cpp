// C expression trees in device-state files (see state_tree.h).
#include "engine/state/state_tree.h"

#include <cstdio>

#include "cdb/cdb_value.h"
#include "engine/state/state_scan.h"
#include "engine/state/state_stage.h"

namespace {

// The largest index a node STATE_TREE_DEPTH_MAX levels down can have:
// m(0) = 0, m(d) = 3 m(d-1) + 3.
constexpr uint64_t max_index() {
    uint64_t m = 0;
    for (int d = 0; d < STATE_TREE_DEPTH_MAX; ++d) m = 3 * m + 3;
    return m;
}
constexpr uint64_t MAX_INDEX = max_index();

// Depth of the deepest node of the subtree at n (which stands `depth` levels
// down), giving up as soon as it passes the limit, so a very deep tree costs
// no deep recursion.
int depth_of(const cdb_node *n, int depth) {
    if (depth > STATE_TREE_DEPTH_MAX) return depth;
    int d = depth;
    for (const cdb_node *c : {n->left, n->middle, n->right}) {
        if (!c) continue;
        int below = depth_of(c, depth + 1);
        if (below > d) d = below;
        if (d > STATE_TREE_DEPTH_MAX) break;
    }
    return d;
}

void measure(const cdb_node *n, uint64_t index, uint64_t &largest, uint64_t &count) {
    if (!n) return;
    ++count;
    if (index > largest) largest = index;
    measure(n->left, 3 * index + 1, largest, count);
    measure(n->middle, 3 * index + 2, largest, count);
    measure(n->right, 3 * index + 3, largest, count);
}

void put_node(std::string &out, const cdb_node *n, uint64_t index) {
    if (!n) return;
    cdb_value zero{};
    const cdb_value &v = n->value ? *n->value : zero;
    char text[400];
    std::snprintf(text, sizeof text,
                  "%llu\n%d\n%u %u\n%u %u\n%u %u\n%u %u %u\n%u %d %d %u %u %u %u\n",
                  (unsigned long long)index, n->op, v.dval[0], v.dval[1], v.fval >> 16, v.fval & 0xffffu, v.lo,
                  v.hi, v.space, v.address, (unsigned)v.in_target, v.type, v.sclass, v.tag, v.dims[0], v.dims[1],
                  v.dims[2], v.dims[3]);
    out += text;
    put_node(out, n->left, 3 * index + 1);
    put_node(out, n->middle, 3 * index + 2);
    put_node(out, n->right, 3 * index + 3);
}

bool known_op(int32_t op) {
    static const int32_t ops[] = {
        CDB_OP_LEAF, CDB_OP_NOT, CDB_OP_COUNT, CDB_OP_MOD, CDB_OP_AND, CDB_OP_MUL, CDB_OP_ADD, CDB_OP_SUB,
        CDB_OP_DOT, CDB_OP_DIV, CDB_OP_LT, CDB_OP_ASSIGN, CDB_OP_GT, CDB_OP_XOR, CDB_OP_OR, CDB_OP_COMPL,
        CDB_OP_COND, CDB_OP_MUL_ASSIGN, CDB_OP_DIV_ASSIGN, CDB_OP_MOD_ASSIGN, CDB_OP_ADD_ASSIGN,
        CDB_OP_SUB_ASSIGN, CDB_OP_SHL_ASSIGN, CDB_OP_SHR_ASSIGN, CDB_OP_AND_ASSIGN, CDB_OP_XOR_ASSIGN,
        CDB_OP_OR_ASSIGN, CDB_OP_LOR, CDB_OP_LAND, CDB_OP_EQ, CDB_OP_NE, CDB_OP_LE, CDB_OP_GE, CDB_OP_SHL,
        CDB_OP_SHR, CDB_OP_SIZEOF, CDB_OP_ARROW, CDB_OP_CAST, CDB_OP_POSTINC, CDB_OP_POSTDEC, CDB_OP_PREINC,
        CDB_OP_PREDEC, CDB_OP_INDEX, CDB_OP_COMMA, CDB_OP_DECAY_ARRAY, CDB_OP_DECAY_FUNCTION};
    for (int32_t k : ops)
        if (k == op) return true;
    return false;
}

bool u32(state_scan &in, uint32_t &out, const char *what) {
    int64_t v = 0;
    if (!in.dec(0, 0xffffffffLL, v, what)) return false;
    out = (uint32_t)v;
    return true;
}

}  // namespace

bool state_tree_write(std::string &out, const cdb_node *root) {
    if (!root || depth_of(root, 0) > STATE_TREE_DEPTH_MAX) return false;
    uint64_t largest = 0, count = 0;
    measure(root, 0, largest, count);
    char text[64];
    std::snprintf(text, sizeof text, "%llu %llu\n", (unsigned long long)(largest + 1), (unsigned long long)count);
    out += text;
    put_node(out, root, 0);
    return true;
}

bool state_tree_parse(state_scan &in, unsigned long long slots, stage_tree &tree) {
    if (slots < 1 || slots > MAX_INDEX + 1) return in.fail("tree: index space out of range");
    tree.slots = slots;
    int64_t count = 0;
    if (!in.dec(1, STATE_TREE_NODES_MAX, count, "tree: node count")) return false;
    for (int64_t k = 0; k < count; ++k) {
        int64_t index = 0;
        // Indexes past 2^63 do not occur: the limit is far below.
        if (!in.dec(0, (int64_t)(slots - 1), index, "tree: node index")) return false;
        if (tree.nodes.count((uint64_t)index)) return in.fail("tree: node index given twice");
        stage_node node;
        int32_t op = 0;
        if (!in.dec32(INT32_MIN, INT32_MAX, op, "tree: operator")) return false;
        if (!known_op(op)) return in.fail("tree: unknown operator");
        node.op = op;
        cdb_value &v = node.value;
        uint32_t fhi = 0, flo = 0, in_target = 0;
        int32_t sclass = 0, tag = 0;
        bool ok = u32(in, v.dval[0], "tree: value") && u32(in, v.dval[1], "tree: value") &&
                  u32(in, fhi, "tree: value") && u32(in, flo, "tree: value") && u32(in, v.lo, "tree: value") &&
                  u32(in, v.hi, "tree: value") && u32(in, v.space, "tree: value") &&
                  u32(in, v.address, "tree: value") && u32(in, in_target, "tree: value") &&
                  u32(in, v.type, "tree: value") && in.dec32(INT32_MIN, INT32_MAX, sclass, "tree: value") &&
                  in.dec32(INT32_MIN, INT32_MAX, tag, "tree: value") && u32(in, v.dims[0], "tree: value") &&
                  u32(in, v.dims[1], "tree: value") && u32(in, v.dims[2], "tree: value") &&
                  u32(in, v.dims[3], "tree: value");
        if (!ok) return false;
        if (fhi > 0xffff || flo > 0xffff || in_target > 0xffff) return in.fail("tree: value out of range");
        v.fval = fhi << 16 | flo;
        v.in_target = (uint16_t)in_target;
        v.sclass = sclass;
        v.tag = tag;
        tree.nodes.emplace((uint64_t)index, node);
    }
    // One tree: the root and, for every other node, its parent.
    if (!tree.nodes.count(0)) return in.fail("tree: no root node");
    for (const auto &n : tree.nodes)
        if (n.first != 0 && !tree.nodes.count((n.first - 1) / 3)) return in.fail("tree: a node without its parent");
    // Only the shapes the parser builds, which the evaluator relies on: a
    // leaf; an operator with its operand in the middle; a binary operator
    // with left and right; a ternary one with all three.
    for (const auto &n : tree.nodes) {
        bool l = false, m = false, r = false;
        if (n.first <= (MAX_INDEX - 3) / 3) {
            l = tree.nodes.count(3 * n.first + 1) != 0;
            m = tree.nodes.count(3 * n.first + 2) != 0;
            r = tree.nodes.count(3 * n.first + 3) != 0;
        }
        bool shaped = n.second.op == CDB_OP_LEAF ? !l && !m && !r : (l && r) || (!l && m && !r);
        if (!shaped) return in.fail("tree: an operator without its operands");
    }
    return true;
}

namespace {
cdb_node *build(const stage_tree &tree, uint64_t index, bool &ok) {
    auto it = tree.nodes.find(index);
    if (it == tree.nodes.end()) return nullptr;
    cdb_node *n = cdb_node_new();
    if (!n) {
        ok = false;
        return nullptr;
    }
    n->op = it->second.op;
    *n->value = it->second.value;
    // Children exist only below the largest index, so 3i+3 does not overflow.
    if (index <= (MAX_INDEX - 3) / 3) {
        n->left = build(tree, 3 * index + 1, ok);
        n->middle = build(tree, 3 * index + 2, ok);
        n->right = build(tree, 3 * index + 3, ok);
    }
    return n;
}
}  // namespace

cdb_node *state_tree_build(const stage_tree &tree) {
    bool ok = true;
    cdb_node *root = build(tree, 0, ok);
    // cdb_node_new lists every node for a failed parse; these belong to the tree.
    cdb_cleanup_clear(0);
    if (!ok) {
        cdb_free_tree(root);
        return nullptr;
    }
    return root;
}
