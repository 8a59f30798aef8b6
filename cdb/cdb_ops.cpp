// The C operator rules, checking and evaluating.
#include "cdb/cdb_ops.h"

#include <cstring>

#include "cdb/cdb_access.h"
#include "cdb/cdb_arith.h"
#include "cdb/cdb_call.h"
#include "cdb/cdb_lookup.h"
#include "cdb/cdb_parse.h"
#include "cdb/cdb_value.h"
#include "base/fe.h"

// Every target call made during evaluation goes through this pointer. cdb_ops_reset puts back
// cdb_target_call on each reset, and while it is null cdb_check_call refuses calls.
int (*cdb_target_call_hook)(cdb_node *callee, cdb_node *call) = cdb_target_call;

// For cdb_install (cdb/cdb_install.h).
void cdb_ops_reset() { cdb_target_call_hook = cdb_target_call; }

namespace {

// ---------------------------------------------------------------- type helpers

uint32_t levels_outer(uint32_t t) { return cdb_type_outer(t); }
bool is_struct_or_union(uint32_t t) { return t == CDB_T_STRUCT || t == CDB_T_UNION; }
bool is_function_type(uint32_t t) { return levels_outer(t) == CDB_L_FUNCTION; }
bool is_array_type(uint32_t t) { return levels_outer(t) == CDB_L_ARRAY; }
bool is_pointer(uint32_t t) { return cdb_type_is_pointer(t) != 0; }
bool is_integral(uint32_t t) { return cdb_type_is_integral(t) != 0; }
bool is_arith(uint32_t t) { return cdb_type_is_arithmetic(t) != 0; }
bool is_scalar(uint32_t t) { return cdb_type_is_scalar(t) != 0; }
bool is_void_pointer(uint32_t t) { return cdb_type_is_void_pointer(t) != 0; }
bool is_floating(uint32_t t) { return t == CDB_T_FLOAT || t == CDB_T_DOUBLE; }
// in_target 1 marks an lvalue held in the target; computed values have 0.
bool is_object(const cdb_value *v) { return v->in_target == 1; }
bool is_register_class(int32_t c) { return c == CDB_SC_REGISTER || c == CDB_SC_REGISTER_PARAM; }

uint32_t type_of(const cdb_node *n) { return n->value->type; }

// Unused dimensions are 1; a type node made without any reads as 0s.
void copy_dims(uint32_t *to, const uint32_t *from) {
    // Example: dims {3,0,0,0} become {3,1,1,1}.
    for (int k = 0; k < 4; ++k) to[k] = from[k] ? from[k] : 1;
}

void reset_dims(uint32_t *dims) {
    for (int k = 0; k < 4; ++k) dims[k] = 1;
}

// The node's value becomes a computed value of the given type.
void set_result(cdb_node *node, uint32_t type, int32_t tag, const uint32_t *dims) {
    // A result is never an lvalue here, because sclass and in_target are cleared. The checks that
    // make lvalues (index, unary *, #) set them again afterwards.
    cdb_value *v = node->value;
    v->type = type;
    v->tag = tag;
    if (dims) copy_dims(v->dims, dims);
    else reset_dims(v->dims);
    v->sclass = 0;
    v->in_target = 0;
}

void set_result_like(cdb_node *node, const cdb_node *model) {
    set_result(node, model->value->type, model->value->tag, model->value->dims);
}

// Words of the pointed-to type of a pointer value (its dims describe an
// array it points to).
uint32_t pointee_size(const cdb_value *p) {
    return cdb_sizeof_words(cdb_type_strip(p->type), p->tag, p->dims);
}

void warn(const char *text) { fe_c_warning(text); }

int fail(const char *text) {
    cdb_report_error(text);
    return 0;
}

// ---------------------------------------------------------------- conversions

cdb_node *make_cast(uint32_t type, int32_t tag, const uint32_t *dims, cdb_node *operand) {
    // The cast node keeps the type node, which carries the tag and dims, on its left and the
    // operand on its right. If either allocation fails, it reports out of memory and returns null.
    cdb_node *type_node = cdb_type_node_new(type);
    cdb_node *cast = type_node ? cdb_node_new() : nullptr;
    if (!cast) {
        cdb_report_error("out of memory");
        return nullptr;
    }
    type_node->value->tag = tag;
    if (dims) copy_dims(type_node->value->dims, dims);
    cast->op = CDB_OP_CAST;
    cast->left = type_node;
    cast->right = operand;
    set_result(cast, type, tag, dims);
    return cast;
}

uint32_t promote(uint32_t t) {
    switch (t) {
    case CDB_T_CHAR: case CDB_T_SHORT: return CDB_T_INT;
    case CDB_T_UCHAR: case CDB_T_USHORT: return CDB_T_UINT;
    default: return t;
    }
}

uint32_t common_type(uint32_t a, uint32_t b) {
    // The first fixed-point type found in this list wins, whatever the other operand is: frac with
    // accum gives accum, and lfrac with ufrac gives lfrac. After that come double, float and the
    // integer ranks.
    static const uint32_t fixed_order[] = {CDB_T_LACCUM, CDB_T_ACCUM, CDB_T_ULFRAC, CDB_T_LFRAC, CDB_T_UFRAC, CDB_T_FRAC};
    for (uint32_t f : fixed_order)
        if (a == f || b == f) return f;
    if (a == CDB_T_DOUBLE || b == CDB_T_DOUBLE) return CDB_T_DOUBLE;
    if (a == CDB_T_FLOAT || b == CDB_T_FLOAT) return CDB_T_FLOAT;
    if (a == CDB_T_ULONG || b == CDB_T_ULONG) return CDB_T_ULONG;
    // long with uint gives long, not ulong.
    if ((a == CDB_T_LONG && b == CDB_T_UINT) || (a == CDB_T_UINT && b == CDB_T_LONG)) return CDB_T_LONG;
    if (a == CDB_T_LONG || b == CDB_T_LONG) return CDB_T_LONG;
    if (a == CDB_T_UINT || b == CDB_T_UINT) return CDB_T_UINT;
    return CDB_T_INT;
}

// Replaces *slot by its promotion -> 1/0 (out of memory).
int promote_slot(cdb_node **slot) {
    uint32_t t = type_of(*slot);
    // cdb_convert returns the node itself when the type already matches, so an int gets no cast
    // node.
    cdb_node *c = cdb_convert(promote(t), *slot);
    if (!c) return 0;
    *slot = c;
    return 1;
}

// Usual arithmetic conversions of two slots -> the common type, 0 on failure.
int usual_conversions(cdb_node **l, cdb_node **r, uint32_t *common) {
    // Both operands are promoted first: char with uchar becomes int with uint, which gives uint.
    // If the right conversion fails, the left slot has already been replaced.
    uint32_t t = common_type(promote(type_of(*l)), promote(type_of(*r)));
    cdb_node *cl = cdb_convert(t, *l);
    if (!cl) return 0;
    *l = cl;
    cdb_node *cr = cdb_convert(t, *r);
    if (!cr) return 0;
    *r = cr;
    *common = t;
    return 1;
}

// A fixed-point value multiplied or divided by an integer or floating
// number: the number keeps its own value instead of being converted to the
// fixed-point type first, where 2 has no frac form and {q / 2} would give q
// back; the result has the fixed-point operand's type.  -> 1 done, 0 out of
// memory, -1 when the operands are not such a pair.
int scaling_conversions(cdb_node **l, cdb_node **r, uint32_t *common) {
    // Example: frac q times int 2. Only the number is converted, to its own promoted type, and the
    // result type is frac.
    const uint32_t lt = promote(type_of(*l)), rt = promote(type_of(*r));
    const bool lf = cdb_type_is_fixed(lt) != 0, rf = cdb_type_is_fixed(rt) != 0;
    // Two fixed-point operands, or two plain numbers, go to the usual conversions instead.
    if (lf == rf) return -1;
    cdb_node **number = lf ? r : l;
    cdb_node *c = cdb_convert(lf ? rt : lt, *number);
    if (!c) return 0;
    *number = c;
    *common = lf ? lt : rt;
    return 1;
}

// Array objects decay to a pointer to their first element, functions to a
// pointer to themselves.
int prepare(cdb_node **slot) {
    cdb_node *n = *slot;
    const cdb_value *v = n->value;
    // Computed values never decay; only objects in the target do.
    if (!is_object(v)) return 1;
    int op;
    uint32_t type;
    uint32_t dims[4];
    copy_dims(dims, v->dims);
    if (is_array_type(v->type)) {
        op = CDB_OP_DECAY_ARRAY;
        // The array level becomes a pointer level, and cdb_dims_down adjusts the dims for the
        // stripped level, so the pointer still describes the inner dimensions.
        type = cdb_type_add(cdb_type_strip(v->type), CDB_L_POINTER);
        cdb_dims_down(dims);
    } else if (is_function_type(v->type)) {
        op = CDB_OP_DECAY_FUNCTION;
        if (!cdb_type_add_level(v->type, CDB_L_POINTER, &type))
            return fail("type has more than 6 levels");
    } else {
        return 1;
    }
    cdb_node *d = cdb_node_new();
    if (!d) return fail("out of memory");
    d->op = op;
    d->middle = n;
    set_result(d, type, v->tag, dims);
    // The decay node is not an lvalue (set_result cleared in_target). eval_unary reads the address
    // of the operand it holds in middle.
    d->value->sclass = CDB_SC_EXTERN;
    *slot = d;
    return 1;
}

// ---------------------------------------------------------------- evaluation helpers

// The target address of an object: frame-relative objects through the
// selected frame.
int object_address(const cdb_value *v, uint32_t *address, uint32_t *space) {
    // For auto and argument objects, the stored address is a frame offset, resolved through the
    // selected frame. Other objects carry their address and space directly.
    if (v->sclass == CDB_SC_AUTO || v->sclass == CDB_SC_ARGUMENT)
        return cdb_frame_object_address(int32_t(v->address), space, address);
    *address = v->address;
    *space = v->space;
    return 1;
}

int fetch(cdb_node *n) { return cdb_operand_fetch(n); }

void words_to_node(cdb_node *node, const cdb_value *from) {
    cdb_value_copy_words(node->value, from);
}

void set_int(cdb_node *node, uint32_t v) {
    cdb_value *r = node->value;
    // Only lo is kept, masked to one word; hi and ext are cleared.
    r->lo = v & cdb_word_mask;
    r->hi = 0;
    r->ext = 0;
}

cdb_value int_value(uint32_t v) {
    cdb_value one{};
    one.type = CDB_T_INT;
    one.lo = v;
    reset_dims(one.dims);
    return one;
}

int32_t as_signed(uint32_t w) {
    w &= cdb_word_mask;
    // Sign-extends the masked word: with the sign bit set, the result is the word minus (mask +
    // 1).
    return (w & cdb_word_sign) ? int32_t(w) - int32_t(cdb_word_mask) - 1 : int32_t(w);
}

// ---------------------------------------------------------------- the rules, checking

bool is_compound(int op) { return op >= CDB_OP_MUL_ASSIGN && op <= CDB_OP_OR_ASSIGN; }

const char *op_text(int op) {
    switch (op) {
    case CDB_OP_MOD: return "%";
    case CDB_OP_AND: return "&";
    case CDB_OP_XOR: return "^";
    case CDB_OP_OR: return "|";
    case CDB_OP_SHL: return "<<";
    case CDB_OP_SHR: return ">>";
    case CDB_OP_MUL: return "*";
    case CDB_OP_DIV: return "/";
    case CDB_OP_LT: return "<";
    case CDB_OP_GT: return ">";
    case CDB_OP_LE: return "<=";
    case CDB_OP_GE: return ">=";
    case CDB_OP_EQ: return "==";
    case CDB_OP_NE: return "!=";
    case CDB_OP_LAND: return "&&";
    case CDB_OP_LOR: return "||";
    default: return "?";
    }
}

const char *compound_text(int op) {
    static const char *const texts[] = {"*=", "/=", "%=", "+=", "-=", "<<=", ">>=", "&=", "^=", "|="};
    // Indexed by the distance from CDB_OP_MUL_ASSIGN, so the compound operators must stay
    // contiguous and in this order. This table and the one in compound_base line up entry by
    // entry.
    return texts[op - CDB_OP_MUL_ASSIGN];
}

int compound_base(int op) {
    static const int bases[] = {CDB_OP_MUL, CDB_OP_DIV, CDB_OP_MOD, CDB_OP_ADD, CDB_OP_SUB,
                                CDB_OP_SHL, CDB_OP_SHR, CDB_OP_AND, CDB_OP_XOR, CDB_OP_OR};
    return bases[op - CDB_OP_MUL_ASSIGN];
}

int failf(const char *format, const char *text) {
    cdb_report_errorf(format, text);
    return 0;
}

// An operand whose evaluation changes something (an assignment, an
// increment or a call): a compound assignment would repeat it.
bool has_side_effect(const cdb_node *n) {
    if (!n) return false;
    switch (n->op) {
    case CDB_OP_ASSIGN: case CDB_OP_POSTINC: case CDB_OP_PREINC: case CDB_OP_POSTDEC:
    case CDB_OP_PREDEC: case CDB_OP_CALL:
        return true;
    default:
        break;
    }
    if (n->op == CDB_OP_SIZEOF) return false;   // its operand is never evaluated
    // A side effect anywhere below counts: a[i++] += 1 is refused.
    return has_side_effect(n->left) || has_side_effect(n->middle) || has_side_effect(n->right);
}

int check_assign(cdb_node **l, cdb_node **r, cdb_node *node) {
    cdb_value *lv = (*l)->value;
    // Arrays and functions are objects, but they cannot be assigned to.
    if (!is_object(lv) || is_array_type(lv->type) || is_function_type(lv->type))
        return fail("left side is not an lvalue in assignment");
    if (!prepare(r)) return 0;
    uint32_t lt = lv->type, rt = type_of(*r);
    // An arithmetic right side is converted to the left's type. A pointer given an integer gets an
    // explicit cast to the pointer type. Two pointers only warn when incompatible, and never when
    // the right is void*.
    if (is_arith(lt) && is_arith(rt)) {
        cdb_node *c = cdb_convert(lt, *r);
        if (!c) return 0;
        *r = c;
    } else if (is_struct_or_union(lt) && lt == rt) {
        const char *kind = lt == CDB_T_STRUCT ? "structure" : "union";
        // A tag of 0 or less means no structure description exists, and assignment needs both tags
        // to compare members.
        if (lv->tag <= 0 || (*r)->value->tag <= 0) return failf("%s type and contents not available", kind);
        if (!cdb_types_compatible(lt, lv->tag, rt, (*r)->value->tag))
            return failf("incompatible %s types in assignment", kind);
    } else if (is_pointer(lt) && is_pointer(rt)) {
        if (!is_void_pointer(rt) && !cdb_types_compatible(lt, lv->tag, rt, (*r)->value->tag))
            warn("assignment of two incompatible pointer types");
    } else if (is_pointer(lt) && is_integral(rt)) {
        cdb_node *c = make_cast(lt, lv->tag, lv->dims, *r);
        if (!c) return 0;
        *r = c;
    } else {
        return fail("incompatible types in assignment");
    }
    // The assignment's value has the left's type and is a computed value, not an lvalue.
    set_result_like(node, *l);
    return 1;
}

// x op= y becomes x = (T)(x op y); a copy of x stays on the left.  x must not
// have side effects, so that evaluating it twice reads and writes the one
// object once.
int check_compound(cdb_node **l, cdb_node **r, int op, cdb_node *node) {
    cdb_value *lv = (*l)->value;
    if (!is_object(lv) || is_array_type(lv->type) || is_function_type(lv->type))
        return fail("left side is not an lvalue in assignment");
    if (!prepare(r)) return 0;
    uint32_t lt = lv->type, rt = type_of(*r);
    const char *text = compound_text(op);
    int base = compound_base(op);
    // Checks per base operator: * and / need arithmetic operands; + and - also allow a non-void
    // pointer on the left with an integer on the right; the others need integral operands.
    switch (base) {
    case CDB_OP_MUL: case CDB_OP_DIV:
        if (!is_arith(lt) || !is_arith(rt)) return failf("operands of binary %s are not both arithmetic types", text);
        break;
    case CDB_OP_ADD:
        if (is_pointer(lt) && is_void_pointer(lt)) return fail("pointer arithmetic with void pointers is not allowed");
        if (!(is_arith(lt) && is_arith(rt)) && !(is_pointer(lt) && is_integral(rt))) {
            if (!is_arith(lt) && !is_pointer(lt)) return fail("left operand of += is not arithmetic or pointer type");
            return fail("operands of += invalid");
        }
        break;
    case CDB_OP_SUB:
        if (is_pointer(lt) && is_void_pointer(lt)) return fail("pointer arithmetic with void pointers is not allowed");
        if (!(is_arith(lt) && is_arith(rt)) && !(is_pointer(lt) && is_integral(rt))) {
            if (is_pointer(lt)) return fail("right operand of binary -= is not arithmetic or pointer type");
            return fail("operands of binary -= invalid");
        }
        break;
    default:
        if (!is_integral(lt) || !is_integral(rt)) return failf("operands of binary %s are not both integral types", text);
        break;
    }
    if (has_side_effect(*l)) return failf("left operand of %s must not have side effects", text);
    // The copy is taken before cdb_check_binary wraps the original in conversion nodes, so the
    // left of the final assignment stays a plain lvalue. Example: char c; c += 1 becomes c =
    // (char)(c + 1), where the sum is typed int.
    cdb_node *copy = cdb_tree_copy(*l);
    cdb_node *binary = copy ? cdb_node_new() : nullptr;
    if (!binary) return fail("out of memory");
    binary->op = base;
    binary->left = *l;
    binary->right = *r;
    if (!cdb_check_binary(&binary->left, &binary->right, base, binary, CDB_MODE_CHECK)) return 0;
    cdb_node *value = binary;
    // A pointer result already has the left's type, so only non-pointer results get a cast back.
    if (!is_pointer(lt)) {
        value = make_cast(lt, lv->tag, lv->dims, binary);
        if (!value) return 0;
    }
    *l = copy;
    *r = value;
    // The node becomes a plain assignment and is checked as one, which converts the right side and
    // sets the node's type.
    node->op = CDB_OP_ASSIGN;
    return check_assign(l, r, node);
}

int check_binary(cdb_node **l, cdb_node **r, int op, cdb_node *node) {
    if (op == CDB_OP_ASSIGN) {
        // An array on the left decays here into a computed pointer, so check_assign refuses it as
        // not an lvalue.
        if (!prepare(l)) return 0;
        return check_assign(l, r, node);
    }
    if (is_compound(op)) return check_compound(l, r, op, node);
    // p # n views n elements at p as an array. The pointee gains an array level, the outer
    // dimension comes from the right operand's value at check time, and the result is an lvalue in
    // the target.
    if (op == CDB_OP_COUNT) {
        if (!prepare(l)) return 0;
        uint32_t lt = type_of(*l);
        if (!is_pointer(lt)) return fail("left operand of # is not a pointer");
        if (is_void_pointer(lt)) return fail("the # operator can not be used on void pointers");
        if (!is_integral(type_of(*r))) return fail("left operand of # is not a pointer");
        uint32_t type;
        if (!cdb_type_add_level(cdb_type_strip(lt), CDB_L_ARRAY, &type)) return fail("type has more than 6 levels");
        uint32_t dims[4];
        copy_dims(dims, (*l)->value->dims);
        cdb_dims_up(dims, (*r)->value->lo & cdb_word_mask);
        set_result(node, type, (*l)->value->tag, dims);
        node->value->sclass = CDB_SC_EXTERN;
        node->value->in_target = 1;
        return 1;
    }
    if (!prepare(l) || !prepare(r)) return 0;
    uint32_t lt = type_of(*l), rt = type_of(*r), common = 0;
    switch (op) {
    case CDB_OP_COMMA:
        set_result_like(node, *r);
        node->value->sclass = (*r)->value->sclass;
        return 1;
    case CDB_OP_MUL: case CDB_OP_DIV: {
        if (!is_arith(lt) || !is_arith(rt)) return failf("operands of binary %s are not both arithmetic types", op_text(op));
        const int scaled = scaling_conversions(l, r, &common);
        // scaled 0 means out of memory. -1 means the operands are not a fixed-point and number
        // pair, so the usual conversions run instead.
        if (scaled == 0 || (scaled < 0 && !usual_conversions(l, r, &common))) return 0;
        set_result(node, common, 0, nullptr);
        return 1;
    }
    case CDB_OP_MOD: case CDB_OP_AND: case CDB_OP_XOR: case CDB_OP_OR: case CDB_OP_SHL: case CDB_OP_SHR:
        if (!is_integral(lt) || !is_integral(rt)) return failf("operands of binary %s are not both integral types", op_text(op));
        if (!usual_conversions(l, r, &common)) return 0;
        set_result(node, common, 0, nullptr);
        return 1;
    case CDB_OP_ADD:
        if (is_arith(lt) && is_arith(rt)) {
            if (!usual_conversions(l, r, &common)) return 0;
            set_result(node, common, 0, nullptr);
            return 1;
        }
        // pointer + integer, in either order, keeps the pointer's type, tag and dims.
        // eval_pointer_add scales the integer by the pointee size.
        if ((is_pointer(lt) && is_integral(rt)) || (is_integral(lt) && is_pointer(rt))) {
            cdb_node *p = is_pointer(lt) ? *l : *r;
            if (is_void_pointer(p->value->type)) return fail("pointer arithmetic with void pointers is not allowed");
            set_result_like(node, p);
            return 1;
        }
        if (is_integral(lt) && !is_pointer(rt)) return fail("right operand of binary + is not arithmetic or pointer type");
        if (is_integral(rt) && !is_pointer(lt)) return fail("left operand of binary + is not arithmetic or pointer type");
        return fail("operands of binary + invalid");
    case CDB_OP_SUB:
        if (is_arith(lt) && is_arith(rt)) {
            if (!usual_conversions(l, r, &common)) return 0;
            set_result(node, common, 0, nullptr);
            return 1;
        }
        if (is_pointer(lt) && is_pointer(rt)) {
            if (is_void_pointer(lt) || is_void_pointer(rt)) return fail("pointer arithmetic with void pointers is not allowed");
            if (!cdb_types_compatible(lt, (*l)->value->tag, rt, (*r)->value->tag))
                warn("subtracting pointers to incompatible types");
            // A pointer difference is an int count of elements, not of words.
            set_result(node, CDB_T_INT, 0, nullptr);
            return 1;
        }
        if (is_pointer(lt) && is_integral(rt)) {
            if (is_void_pointer(lt)) return fail("pointer arithmetic with void pointers is not allowed");
            set_result_like(node, *l);
            return 1;
        }
        if (is_pointer(lt)) return fail("right operand of binary - is not arithmetic or pointer type");
        return fail("operands of binary - invalid");
    case CDB_OP_LT: case CDB_OP_GT: case CDB_OP_LE: case CDB_OP_GE:
        if (is_arith(lt) && is_arith(rt)) {
            if (!usual_conversions(l, r, &common)) return 0;
        } else if (is_pointer(lt) && is_pointer(rt)) {
            if (!cdb_types_compatible(lt, (*l)->value->tag, rt, (*r)->value->tag))
                warn("comparing two incompatible pointer types");
        } else {
            return failf("operands of binary %s invalid", op_text(op));
        }
        set_result(node, CDB_T_INT, 0, nullptr);
        return 1;
    case CDB_OP_EQ: case CDB_OP_NE:
        if (is_arith(lt) && is_arith(rt)) {
            if (!usual_conversions(l, r, &common)) return 0;
        } else if (is_pointer(lt) && is_pointer(rt)) {
            // For == and !=, void* against any pointer compares without a warning. The relational
            // operators make no such exception.
            if (!is_void_pointer(lt) && !is_void_pointer(rt) &&
                !cdb_types_compatible(lt, (*l)->value->tag, rt, (*r)->value->tag))
                warn("comparing two incompatible pointer types");
        } else {
            return failf("operands of binary %s invalid", op_text(op));
        }
        set_result(node, CDB_T_INT, 0, nullptr);
        return 1;
    case CDB_OP_LAND: case CDB_OP_LOR:
        // No conversions here, because evaluation tests each operand for zero; the result is an
        // int 0 or 1.
        if (!is_scalar(lt) || !is_scalar(rt)) return failf("operands of binary %s invalid", op_text(op));
        set_result(node, CDB_T_INT, 0, nullptr);
        return 1;
    case CDB_OP_INDEX: {
        // a[i] and i[a] both work: whichever side is a pointer after decay is the base.
        bool lp = is_pointer(lt), rp = is_pointer(rt);
        if (!lp && !rp) return fail("trying to subscript something which isn't an array");
        cdb_node *p = lp ? *l : *r;
        uint32_t partner = lp ? rt : lt;
        if (!is_integral(partner)) return fail("array subscript is not an integer");
        if (is_void_pointer(p->value->type)) return fail("pointer arithmetic with void pointers is not allowed");
        set_result(node, cdb_type_strip(p->value->type), p->value->tag, p->value->dims);
        node->value->sclass = CDB_SC_EXTERN;
        node->value->in_target = 1;
        return 1;
    }
    default:
        cdb_internal_error("cdbeval", __LINE__);
        return 0;
    }
}

int check_unary(cdb_node **slot, int op, cdb_node *node) {
    // sizeof and & run before prepare, so an array operand keeps its array type: sizeof gives the
    // whole array, and & gives a pointer to the array.
    if (op == CDB_OP_SIZEOF) {
        const cdb_value *v = (*slot)->value;
        if (is_function_type(v->type) || v->type == CDB_T_VOID || (is_object(v) && v->sclass == CDB_SC_BITFIELD))
            return fail("operand of sizeof invalid");
        set_result(node, CDB_T_INT, 0, nullptr);
        return 1;
    }
    if (op == CDB_OP_AND) {
        const cdb_value *v = (*slot)->value;
        // Register classes get their own message; bitfields and pseudo-registers have no address
        // either.
        if (is_object(v) && is_register_class(v->sclass)) return fail("operand of unary & invalid since it is in a register");
        if (!is_object(v) || v->sclass == CDB_SC_BITFIELD || v->sclass == CDB_SC_PSEUDO_REGISTER)
            return fail("operand of unary & invalid");
        uint32_t type;
        if (!cdb_type_add_level(v->type, CDB_L_POINTER, &type)) return fail("type has more than 6 levels");
        set_result(node, type, v->tag, v->dims);
        return 1;
    }
    // Every other unary operator sees decayed operands.
    if (!prepare(slot)) return 0;
    uint32_t t = type_of(*slot);
    switch (op) {
    case CDB_OP_MUL:
        // Unary * makes an lvalue of the pointee, with the pointer's tag and dims.
        if (!is_pointer(t) || is_void_pointer(t)) return fail("operand of unary * invalid");
        set_result(node, cdb_type_strip(t), (*slot)->value->tag, (*slot)->value->dims);
        node->value->sclass = CDB_SC_EXTERN;
        node->value->in_target = 1;
        return 1;
    case CDB_OP_ADD: case CDB_OP_SUB:
        if (!is_arith(t)) return fail(op == CDB_OP_ADD ? "operand of unary + invalid" : "operand of unary - invalid");
        if (!promote_slot(slot)) return 0;
        set_result_like(node, *slot);
        return 1;
    case CDB_OP_COMPL:
        if (!is_integral(t)) return fail("operand of unary ~ invalid");
        if (!promote_slot(slot)) return 0;
        set_result_like(node, *slot);
        return 1;
    case CDB_OP_NOT:
        if (!is_scalar(t)) return fail("operand of unary ! invalid");
        // ! promotes its operand but always gives int.
        if (!promote_slot(slot)) return 0;
        set_result(node, CDB_T_INT, 0, nullptr);
        return 1;
    case CDB_OP_POSTINC: case CDB_OP_PREINC: case CDB_OP_POSTDEC: case CDB_OP_PREDEC: {
        static const char *const names[] = {"post-increment", "pre-increment", "post-decrement", "pre-decrement"};
        const char *name = names[op - CDB_OP_POSTINC];
        const cdb_value *v = (*slot)->value;
        // After prepare, an array has become a computed pointer, so the lvalue test refuses it.
        if (!is_object(v) || is_array_type(v->type)) return failf("operand to %s not an lvalue", name);
        if (!is_scalar(t)) return failf("operand to %s not scalar type", name);
        set_result_like(node, *slot);
        return 1;
    }
    case CDB_OP_DECAY_ARRAY: case CDB_OP_DECAY_FUNCTION:
        // Decay nodes come from prepare already typed, so there is nothing left to check.
        return 1;
    default:
        cdb_internal_error("cdbeval", __LINE__);
        return 0;
    }
}

int check_cast(cdb_node **type_slot, cdb_node **operand, cdb_node *node) {
    if (!prepare(operand)) return 0;
    const cdb_value *tv = (*type_slot)->value;
    uint32_t to = tv->type, from = type_of(*operand);
    // Only void or scalar targets are allowed, and floating types and pointers never convert into
    // each other.
    if (to != CDB_T_VOID && !is_scalar(to)) return fail("conversion to non-scalar type attempted");
    if (!is_scalar(from)) return fail("conversion of non-scalar to scalar requested");
    if (is_pointer(to) && is_floating(from)) return fail("cannot cast from float to pointer");
    if (is_floating(to) && is_pointer(from)) return fail("cannot cast from pointer to float");
    // The operand is promoted first; the result takes its type, tag and dims from the type node.
    if (!promote_slot(operand)) return 0;
    set_result(node, to, tv->tag, tv->dims);
    return 1;
}

int check_ternary(cdb_node **c, cdb_node **t, cdb_node **f, cdb_node *node) {
    if (!prepare(c) || !prepare(t) || !prepare(f)) return 0;
    if (!is_scalar(type_of(*c))) return fail("first operand to ?: must have scalar type");
    uint32_t tt = type_of(*t), ft = type_of(*f), common;
    if (is_arith(tt) && is_arith(ft)) {
        if (!usual_conversions(t, f, &common)) return 0;
    } else if (is_struct_or_union(tt) && is_struct_or_union(ft)) {
        // Structures and unions need the same kind and compatible tags.
        if (tt != ft || !cdb_types_compatible(tt, (*t)->value->tag, ft, (*f)->value->tag))
            return fail("incompatible types in ?:");
    } else if (is_pointer(tt) && is_pointer(ft)) {
        if (!is_void_pointer(tt) && !is_void_pointer(ft) &&
            !cdb_types_compatible(tt, (*t)->value->tag, ft, (*f)->value->tag))
            return fail("invalid types in ?:");
    } else {
        return fail("invalid types in ?:");
    }
    // The result takes the true branch's type. For arithmetic branches, both already share it
    // after the conversions.
    set_result_like(node, *t);
    return 1;
}

// ---------------------------------------------------------------- the rules, evaluating

int eval_assign(cdb_node *node) {
    cdb_value *lv = node->left->value;
    // The right side is fetched and its words are copied into the left object, which is stored.
    // The node keeps the stored words as its value.
    if (!fetch(node->right)) return 0;
    cdb_value_copy_words(lv, node->right->value);
    if (!cdb_store_object(lv)) return 0;
    words_to_node(node, lv);
    return 1;
}

int eval_pointer_add(cdb_node *node, const cdb_value *p, const cdb_value *n, int sign) {
    uint32_t size = pointee_size(p);
    // Example: p at 0x100 pointing to 2-word elements. p + 3 gives 0x106 and p - 3 gives 0xfa. The
    // sum is taken in 64 bits and then cut by the address mask; hi keeps the pointer's space.
    uint64_t offset = uint64_t(n->lo & cdb_word_mask) * size;
    uint64_t address = sign > 0 ? uint64_t(p->lo) + offset : uint64_t(p->lo) - offset;
    cdb_value *r = node->value;
    r->lo = uint32_t(address) & cdb_address_mask;
    r->hi = p->hi;
    r->ext = 0;
    return 1;
}

int eval_binary(cdb_node *node) {
    int op = node->op;
    cdb_node *l = node->left, *r = node->right;
    // These operators fetch what they need themselves, or nothing at all. Every other operator
    // fetches both operands first.
    switch (op) {
    case CDB_OP_ASSIGN:
        return eval_assign(node);
    case CDB_OP_COUNT: {
        if (!fetch(l)) return 0;
        // # makes an lvalue at the pointer's value; no element is read here.
        node->value->address = l->value->lo & cdb_address_mask;
        node->value->space = l->value->hi;
        return 1;
    }
    case CDB_OP_CAST: {
        if (!fetch(r)) return 0;
        // A cast to void fetches its operand but keeps no value.
        if (node->value->type == CDB_T_VOID) return 1;
        return cdb_arith_convert(node->value->type, r->value, node->value);
    }
    case CDB_OP_DOT: case CDB_OP_ARROW:
        return cdb_eval_member(node);
    case CDB_OP_COMMA: {
        if (!fetch(r)) return 0;
        words_to_node(node, r->value);
        node->value->address = r->value->address;
        node->value->space = r->value->space;
        return 1;
    }
    case CDB_OP_LAND: case CDB_OP_LOR: {
        // cdb_value_is_zero fetches object operands itself, and the right one is tested only when
        // the left does not decide: in 0 && x, x is never read.
        int left_zero = cdb_value_is_zero(l->value);
        int result;
        if (op == CDB_OP_LAND) result = left_zero ? 0 : !cdb_value_is_zero(r->value);
        else result = !left_zero ? 1 : !cdb_value_is_zero(r->value);
        set_int(node, uint32_t(result));
        return 1;
    }
    default:
        break;
    }
    if (!fetch(l) || !fetch(r)) return 0;
    const cdb_value *lv = l->value, *rv = r->value;
    uint32_t lt = lv->type, rt = rv->type;
    switch (op) {
    case CDB_OP_INDEX: {
        const cdb_value *p = is_pointer(lt) ? lv : rv;
        const cdb_value *n = is_pointer(lt) ? rv : lv;
        uint32_t size = pointee_size(p);
        // The element's address is the pointer plus the index times the pointee words, masked. The
        // element is read only if it is fetched later.
        node->value->address = uint32_t(uint64_t(p->lo) + uint64_t(n->lo & cdb_word_mask) * size) & cdb_address_mask;
        node->value->space = p->hi;
        return 1;
    }
    case CDB_OP_ADD:
        if (is_pointer(lt)) return eval_pointer_add(node, lv, rv, 1);
        if (is_pointer(rt)) return eval_pointer_add(node, rv, lv, 1);
        break;
    case CDB_OP_SUB:
        if (is_pointer(lt) && is_pointer(rt)) {
            uint32_t size = pointee_size(lv);
            // The word difference is divided by the pointee size: 0x108 minus 0x100 with 2-word
            // elements gives 4. A zero size gives 0 instead of dividing.
            int32_t diff = as_signed(lv->lo - rv->lo);
            set_int(node, uint32_t(size ? diff / int32_t(size) : 0));
            return 1;
        }
        if (is_pointer(lt)) return eval_pointer_add(node, lv, rv, -1);
        break;
    // The relations use the left type, which checking made common with the right for arithmetic
    // operands. > and >= swap the operands of the less-than test.
    case CDB_OP_LT: set_int(node, cdb_arith_less(lt, lv, rv)); return 1;
    case CDB_OP_GT: set_int(node, cdb_arith_less(lt, rv, lv)); return 1;
    case CDB_OP_LE: set_int(node, cdb_arith_less(lt, lv, rv) || cdb_arith_equal(lt, lv, rv)); return 1;
    case CDB_OP_GE: set_int(node, cdb_arith_less(lt, rv, lv) || cdb_arith_equal(lt, lv, rv)); return 1;
    case CDB_OP_EQ: set_int(node, cdb_arith_equal(lt, lv, rv)); return 1;
    case CDB_OP_NE: set_int(node, !cdb_arith_equal(lt, lv, rv)); return 1;
    default:
        break;
    }
    // Every other operator goes to cdb_arith_binary with the node's result type.
    return cdb_arith_binary(op, node->value->type, lv, rv, node->value);
}

int eval_step(cdb_node *node, int op) {
    cdb_value *v = node->middle->value;
    if (!fetch(node->middle)) return 0;
    // The value before the change is copied, so the post forms can return it after the store.
    cdb_value old = *v;
    uint32_t t = v->type;
    int arith_op = (op == CDB_OP_POSTINC || op == CDB_OP_PREINC) ? CDB_OP_ADD : CDB_OP_SUB;
    if (is_pointer(t)) {
        uint32_t size = pointee_size(v);
        v->lo = (arith_op == CDB_OP_ADD ? v->lo + size : v->lo - size) & cdb_address_mask;
    } else {
        // For non-pointer types, 1 is first converted to the operand's own type, so the addition
        // runs in that type.
        cdb_value one = int_value(1);
        cdb_value step{};
        if (!cdb_arith_convert(t, &one, &step)) return 0;
        cdb_value sum{};
        if (!cdb_arith_binary(arith_op, t, v, &step, &sum)) return 0;
        v->lo = sum.lo;
        v->hi = sum.hi;
        v->ext = sum.ext;
    }
    if (!cdb_store_object(v)) return 0;
    words_to_node(node, (op == CDB_OP_POSTINC || op == CDB_OP_POSTDEC) ? &old : v);
    return 1;
}

int eval_unary(cdb_node *node) {
    int op = node->op;
    cdb_node *m = node->middle;
    switch (op) {
    case CDB_OP_SIZEOF:
        return cdb_sizeof(m->value, node->value);
    case CDB_OP_AND: case CDB_OP_DECAY_ARRAY: case CDB_OP_DECAY_FUNCTION: {
        uint32_t address, space;
        const cdb_value *v = m->value;
        // A function designator carries its address in the value itself; storage-class objects go
        // through object_address. Other classes were refused in checking, so reaching the last
        // branch is an internal error.
        if (is_function_type(v->type)) {
            address = v->address;
            space = v->space;
        } else if (v->sclass == CDB_SC_AUTO || v->sclass == CDB_SC_ARGUMENT || v->sclass == CDB_SC_EXTERN ||
                   v->sclass == CDB_SC_STATIC || v->sclass == CDB_SC_FIXED) {
            if (!object_address(v, &address, &space)) return 0;
        } else {
            cdb_internal_error("cdbeval", __LINE__);
            return 0;
        }
        node->value->lo = address & cdb_address_mask;
        node->value->hi = space;
        node->value->ext = 0;
        return 1;
    }
    case CDB_OP_MUL:
        if (!fetch(m)) return 0;
        // The result is an lvalue at the pointer's words: lo is the address and hi the space.
        node->value->address = m->value->lo & cdb_address_mask;
        node->value->space = m->value->hi;
        return 1;
    case CDB_OP_ADD:
        if (!fetch(m)) return 0;
        words_to_node(node, m->value);
        return 1;
    case CDB_OP_SUB:
    case CDB_OP_COMPL:
        if (!fetch(m)) return 0;
        return cdb_arith_unary(op, node->value->type, m->value, node->value);
    case CDB_OP_NOT:
        // cdb_value_is_zero fetches the operand itself.
        set_int(node, uint32_t(cdb_value_is_zero(m->value)));
        return 1;
    case CDB_OP_POSTINC: case CDB_OP_PREINC: case CDB_OP_POSTDEC: case CDB_OP_PREDEC:
        return eval_step(node, op);
    default:
        cdb_internal_error("cdbeval", __LINE__);
        return 0;
    }
}

}  // namespace

// ---------------------------------------------------------------- entry points

cdb_node *cdb_convert(uint32_t type, cdb_node *node) {
    if (!node) return nullptr;
    // The same type means no cast node. A null node passes through, so an allocation failure below
    // comes back as null.
    if (node->value->type == type) return node;
    return make_cast(type, 0, nullptr, node);
}

int cdb_operand_fetch(cdb_node *node) {
    cdb_value *v = node->value;
    // Arrays and functions are used by address and are not read; computed values already hold
    // their words.
    if (!is_object(v) || is_array_type(v->type) || is_function_type(v->type)) return 1;
    return cdb_fetch_object(v);
}

int cdb_value_is_zero(cdb_value *value) {
    // A failed fetch answers 0, as if the value were nonzero.
    if (is_object(value) && !is_array_type(value->type) && !is_function_type(value->type) &&
        !cdb_fetch_object(value))
        return 0;
    uint32_t t = value->type;
    // Pointers use one word; other types use their value words, at least one. hi is tested from
    // two words on, and ext from three, with its own mask.
    int words = is_pointer(t) ? 1 : cdb_type_value_words(t);
    if (words <= 0) words = 1;
    if ((value->lo & cdb_word_mask) != 0) return 0;
    if (words >= 2 && (value->hi & cdb_word_mask) != 0) return 0;
    if (words >= 3 && (value->ext & cdb_ext_mask) != 0) return 0;
    return 1;
}

int cdb_check_unary(cdb_node **operand, int op, cdb_node *node, int mode) {
    if (mode == CDB_MODE_CHECK) return check_unary(operand, op, node);
    return eval_unary(node);
}

int cdb_check_binary(cdb_node **left, cdb_node **right, int op, cdb_node *node, int mode) {
    if (mode == CDB_MODE_CHECK) {
        if (op == CDB_OP_CAST) return check_cast(left, right, node);
        return check_binary(left, right, op, node);
    }
    return eval_binary(node);
}

int cdb_check_ternary(cdb_node **condition, cdb_node **if_true, cdb_node **if_false, cdb_node *node, int mode) {
    if (mode == CDB_MODE_CHECK) return check_ternary(condition, if_true, if_false, node);
    // The condition is in left, the true branch in middle and the false branch in right; only the
    // chosen branch is fetched.
    cdb_node *chosen = cdb_value_is_zero(node->left->value) ? node->right : node->middle;
    if (!fetch(chosen)) return 0;
    words_to_node(node, chosen->value);
    return 1;
}

// The function symbol a callee designates however it is written: add3,
// (*add3), (&add3), (**&add3) all name the same function (a * of a function
// designator gives it back, a & of it points at it); null for anything read
// from the target, such as a pointer variable or a cast.
static const cdb_node *designated_function(const cdb_node *n) {
    for (;;) {
        // Walks down through *, & and function decay to a leaf. Only a leaf holding an extern or
        // static function counts.
        if (n->op == CDB_OP_LEAF) {
            const cdb_value *v = n->value;
            if (is_function_type(v->type) && (v->sclass == CDB_SC_EXTERN || v->sclass == CDB_SC_STATIC)) return n;
            return nullptr;
        }
        bool unary = n->middle && !n->left && !n->right;
        if (!unary || (n->op != CDB_OP_MUL && n->op != CDB_OP_AND && n->op != CDB_OP_DECAY_FUNCTION)) return nullptr;
        n = n->middle;
    }
}

int cdb_check_call(cdb_node *node, int mode) {
    cdb_node *callee = node->middle;
    if (mode == CDB_MODE_CHECK) {
        uint32_t t = type_of(callee);
        uint32_t result;
        uint32_t dims[4];
        copy_dims(dims, callee->value->dims);
        if (is_function_type(t)) {
            // A function's result type drops one level; a pointer to a function drops two.
            result = cdb_type_strip(t);
        } else if (is_pointer(t) && is_function_type(cdb_type_strip(t))) {
            result = cdb_type_strip(cdb_type_strip(t));
        } else {
            return fail("attempting function call on non-function object");
        }
        int given = 0;
        // Every argument is checked for void and decayed before it is counted.
        for (cdb_node_link *a = callee->args; a; a = a->next) {
            if (type_of(a->node) == CDB_T_VOID) return fail("attempting to pass void value to function as argument");
            if (!prepare(&a->node)) return 0;
            ++given;
        }
        // A function named by its symbol: its parameters are known, and a
        // call with another count would run on whatever the missing
        // arguments' registers and stack slots hold.
        const cdb_node *named = designated_function(callee);
        if (named) {
            enum { KNOWN = 32 };
            uint32_t types[KNOWN];
            // Only the first 32 parameter types are read; arguments beyond those are counted but
            // not converted. wanted -1 means the symbols do not say, and then neither count nor
            // conversion is checked.
            int wanted = cdb_function_parameters(named->value->address, types, KNOWN);
            if (wanted >= 0 && given < wanted) return fail("too few arguments in function call");
            if (wanted >= 0 && given > wanted) return fail("too many arguments in function call");
            // As the function's own callers pass them: a number goes in the
            // parameter's format ({twice(2.7)} passes the int 2, not the
            // words of a float the function would read as an int).  The
            // list runs from the last argument to the first.
            int k = given - 1;
            // k counts down as the list is walked, because the first link is the last argument:
            // with three arguments, the first link pairs with types[2].
            for (cdb_node_link *a = callee->args; a && wanted >= 0; a = a->next, --k) {
                if (k >= KNOWN || !is_arith(types[k]) || !is_arith(type_of(a->node))) continue;
                cdb_node *c = cdb_convert(types[k], a->node);
                if (!c) return 0;
                a->node = c;
            }
        }
        if (!cdb_call_result_supported(result))
            return fail("functions returning accum or long accum cannot be called: where they leave their result is not known");
        set_result(node, result, callee->value->tag, dims);
        return 1;
    }
    if (!cdb_target_call_hook) {
        cdb_error("calls of target functions are not available in this build");
        return 0;
    }
    return cdb_target_call_hook(callee, node);
}

int cdb_eval_member(cdb_node *node) {
    cdb_node *base = node->left;
    const cdb_value *member = node->right->value;
    // Bitfields take offset 0 here; any other member adds its lo word as the offset.
    uint32_t offset = member->sclass == CDB_SC_BITFIELD ? 0 : member->lo;
    uint32_t address, space;
    if (node->op == CDB_OP_ARROW) {
        if (!fetch(base)) return 0;
        // -> follows the pointer's value, taking the space from its hi word.
        address = base->value->lo;
        space = base->value->hi;   // the pointer's own space
    } else {
        const cdb_value *b = base->value;
        if (is_object(b)) {
            if (b->sclass == CDB_SC_REGISTER || b->sclass == CDB_SC_REGISTER_PARAM ||
                b->sclass == CDB_SC_PSEUDO_REGISTER) {
                cdb_internal_error("cdbeval", __LINE__);
                return 0;
            }
            if (!object_address(b, &address, &space)) return 0;
        } else {
            // A base that is a computed value supplies its lo and hi directly as address and
            // space.
            address = b->lo;
            space = b->hi;
        }
    }
    // The member's address is masked; the member itself is read only when fetched.
    node->value->address = (address + offset) & cdb_address_mask;
    node->value->space = space;
    return 1;
}
