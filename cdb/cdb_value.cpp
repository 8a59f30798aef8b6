// C values, nodes, type words and the C debugger's error reporters.
#include "cdb/cdb_value.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "cdb/cdb_symtab.h"
#include "base/fe.h"
#include "instr/errmsg.h"
#include "target/device.h"
#include "target/dsp_alloc.h"

// ------------------------------------------------------------------ values
double cdb_value_double(const cdb_value *v) {
    // dval[0] supplies the high 32 bits and dval[1] the low, and memcpy reinterprets the rebuilt
    // 64-bit image as a double. On an IEEE host, 1.0 is stored as dval[0] = 0x3ff00000 and dval[1]
    // = 0.
    uint64_t bits = (uint64_t(v->dval[0]) << 32) | v->dval[1];
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// This is the inverse of cdb_value_double. Splitting by shifts rather than copying bytes keeps the
// high word first on any host byte order.
void cdb_value_set_double(cdb_value *v, double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    v->dval[0] = uint32_t(bits >> 32);
    v->dval[1] = uint32_t(bits);
}

// fval holds the float's bit pattern, not a converted number, so memcpy is used here and in the
// setter instead of a cast.
float cdb_value_float(const cdb_value *v) {
    float f;
    std::memcpy(&f, &v->fval, sizeof f);
    return f;
}

void cdb_value_set_float(cdb_value *v, float f) { std::memcpy(&v->fval, &f, sizeof f); }

// Only the value words are copied. Address, space, type, sclass, tag, dims and in_target keep
// whatever dst already had.
void cdb_value_copy_words(cdb_value *dst, const cdb_value *src) {
    dst->dval[0] = src->dval[0];
    dst->dval[1] = src->dval[1];
    dst->fval = src->fval;
    dst->lo = src->lo;
    dst->hi = src->hi;
    dst->ext = src->ext;
}

// --------------------------------------------------------------- type word
int cdb_type_levels(uint32_t t) {
    // Every two-bit field is checked and the highest non-zero one decides the count. For int*
    // (0x14), only field 0 is set, so n = 1. For an array of int* (0x74), field 0 is 3 and field 1
    // is 1, so n = 2.
    int n = 0;
    for (int k = 0; k < CDB_MAX_LEVELS; k++)
        if ((t >> (4 + 2 * k)) & 3) n = k + 1;
    return n;
}

// The count is checked first because cdb_type_add would shift a seventh level into bit 16 and turn
// the basic type into a fixed-point one. level & 3 keeps the level inside its field.
int cdb_type_add_level(uint32_t t, uint32_t level, uint32_t *out) {
    if (cdb_type_levels(t) >= CDB_MAX_LEVELS) return 0;
    *out = cdb_type_add(t, level & 3);
    return 1;
}

// Worked example: base int* (0x14) and decl with one pointer level gives n = 1. Then t =
// cdb_type_add(0x14, 1) = 0x54, which is int**.
int cdb_type_compose(uint32_t base, uint32_t decl, uint32_t *out) {
    int n = cdb_type_levels(decl);
    if (cdb_type_levels(base) + n > CDB_MAX_LEVELS) return 0;
    uint32_t t = base;
    // decl's innermost level is the deepest pair of bits; add from there out.
    for (int k = n - 1; k >= 0; k--) t = cdb_type_add(t, (decl >> (4 + 2 * k)) & 3);
    *out = t;
    return 1;
}

// The whole word is compared, so any derived level (t >= 0x10) fails this test. Fixed-point types
// carry bit 16 and fall outside both ranges.
int cdb_type_is_integral(uint32_t t) {
    return (t >= 2 && t <= 5) || (t >= 10 && t <= 15);
}
int cdb_type_is_fixed(uint32_t t) { return t >= CDB_T_FRAC && t <= CDB_T_LACCUM; }
int cdb_type_is_floating(uint32_t t) { return t == CDB_T_FLOAT || t == CDB_T_DOUBLE; }
int cdb_type_is_arithmetic(uint32_t t) {
    return cdb_type_is_integral(t) || cdb_type_is_floating(t) || cdb_type_is_fixed(t);
}
int cdb_type_is_pointer(uint32_t t) { return cdb_type_outer(t) == CDB_L_POINTER; }
int cdb_type_is_array(uint32_t t) { return cdb_type_outer(t) == CDB_L_ARRAY; }
int cdb_type_is_function(uint32_t t) { return cdb_type_outer(t) == CDB_L_FUNCTION; }
int cdb_type_is_scalar(uint32_t t) { return cdb_type_is_arithmetic(t) || cdb_type_is_pointer(t); }
// cdb_type_strip removes only the outermost level. So void* qualifies, but void** strips to void*,
// not void, and does not.
int cdb_type_is_void_pointer(uint32_t t) {
    return cdb_type_is_pointer(t) && cdb_type_strip(t) == CDB_T_VOID;
}
int cdb_type_is_unsigned(uint32_t t) {
    return (t >= 12 && t <= 15) || t == CDB_T_UFRAC || t == CDB_T_ULFRAC;
}

// Here long, float and double always count two words. cdb_sizeof_words instead counts them as one
// when the default space is 3.
int cdb_type_value_words(uint32_t t) {
    switch (t) {
    case CDB_T_CHAR: case CDB_T_SHORT: case CDB_T_INT: case CDB_T_ENUM: case CDB_T_ENUM_MEMBER:
    case CDB_T_UCHAR: case CDB_T_USHORT: case CDB_T_UINT: case CDB_T_FRAC: case CDB_T_UFRAC:
        return 1;
    case CDB_T_LONG: case CDB_T_ULONG: case CDB_T_FLOAT: case CDB_T_DOUBLE: case CDB_T_LFRAC:
    case CDB_T_ULFRAC: case CDB_T_ACCUM:
        return 2;
    case CDB_T_LACCUM:
        return 3;
    default:
        return cdb_type_outer(t) == CDB_L_POINTER || cdb_type_outer(t) == CDB_L_FUNCTION ? 1 : 0;
    }
}

// Called once per stripped array level by cdb_sizeof_words. The vacated last slot gets 1, the
// "unused" dimension.
void cdb_dims_down(uint32_t dims[4]) {
    dims[0] = dims[1];
    dims[1] = dims[2];
    dims[2] = dims[3];
    dims[3] = 1;
}

void cdb_dims_up(uint32_t dims[4], uint32_t first) {
    dims[3] = dims[2];
    dims[2] = dims[1];
    dims[1] = dims[0];
    dims[0] = first;
}

// --------------------------------------------------------- family constants
int cdb_family = FAMILY_78400;
// These defaults equal what cdb_set_family_constants assigns, so the masks are usable before its
// first call.
uint32_t cdb_word_bits = 24;
uint32_t cdb_word_mask = 0xffffff;
uint32_t cdb_word_sign = 0x800000;
uint32_t cdb_ext_bits = 8;
uint32_t cdb_ext_mask = 0xff;
uint32_t cdb_ext_sign = 0x80;
uint32_t cdb_address_mask = 0xffffff;

void cdb_set_family_constants() {
    // With no current device type yet, the 78400 family is assumed.
    int family = cur_device_type ? cur_device_type->family : FAMILY_78400;
    if (family != FAMILY_78400) {
        cdb_internal_error("cdbutil", 101);
        return;
    }
    cdb_family = family;
    cdb_word_bits = 24;
    cdb_word_mask = 0xffffff;
    cdb_word_sign = 0x800000;
    cdb_ext_bits = 8;
    cdb_ext_mask = 0xff;
    cdb_ext_sign = 0x80;
    cdb_address_mask = 0xffffff;
}

// ---------------------------------------------------------------- allocation
void *cdb_alloc(size_t n) { return dsp_alloc(n ? n : 1, 0); }
// A zero size is sent as 1, so the engine allocator is never asked for zero bytes. cdb_alloc does
// the same.
void *cdb_realloc(void *block, size_t n) { return dsp_realloc(block, n ? n : 1); }
void cdb_free(void *block) {
    if (block) dsp_free(block);
}

// Newest first: cdb_node_new pushes each node at the head.
cdb_node_link *cdb_cleanup_list = nullptr;

static void free_links(cdb_node_link *link, int with_nodes) {
    while (link) {
        cdb_node_link *next = link->next;
        if (with_nodes) cdb_free_tree(link->node);
        cdb_free(link);
        link = next;
    }
}

// The global head is cleared before the walk, so the list is empty whatever the walk frees. The
// left, middle and right operands are not followed here.
void cdb_cleanup_clear(int free_nodes) {
    cdb_node_link *link = cdb_cleanup_list;
    cdb_cleanup_list = nullptr;
    while (link) {
        cdb_node_link *next = link->next;
        if (free_nodes && link->node) {
            free_links(link->node->args, 0);   // argument nodes are listed themselves
            cdb_free(link->node->value);
            cdb_free(link->node);
        }
        cdb_free(link);
        link = next;
    }
}

// All three blocks are checked together. cdb_free ignores null, so a partial failure frees just
// what was obtained. A node that succeeds stays on the clean-up list until cdb_cleanup_clear.
cdb_node *cdb_node_new() {
    cdb_node *node = static_cast<cdb_node *>(cdb_alloc(sizeof(cdb_node)));
    cdb_value *value = static_cast<cdb_value *>(cdb_alloc(sizeof(cdb_value)));
    cdb_node_link *link = static_cast<cdb_node_link *>(cdb_alloc(sizeof(cdb_node_link)));
    if (!node || !value || !link) {
        cdb_free(node);
        cdb_free(value);
        cdb_free(link);
        return nullptr;
    }
    std::memset(node, 0, sizeof *node);
    std::memset(value, 0, sizeof *value);
    node->value = value;
    link->node = node;
    link->next = cdb_cleanup_list;
    cdb_cleanup_list = link;
    return node;
}

cdb_node *cdb_type_node_new(uint32_t type) {
    cdb_node *node = cdb_node_new();
    if (node) node->value->type = type;
    return node;
}

// The tree is freed post-order: first the operands, then the value, then each argument's whole
// tree with its link cell, and finally the node itself.
void cdb_free_tree(cdb_node *tree) {
    if (!tree) return;
    cdb_free_tree(tree->left);
    cdb_free_tree(tree->middle);
    cdb_free_tree(tree->right);
    cdb_free(tree->value);
    free_links(tree->args, 1);
    cdb_free(tree);
}

// A call anywhere in the operands or in any argument subtree makes the result 1. A null tree gives
// 0.
int cdb_tree_has_call(const cdb_node *tree) {
    if (!tree) return 0;
    if (tree->op == CDB_OP_CALL) return 1;
    if (cdb_tree_has_call(tree->left) || cdb_tree_has_call(tree->middle) ||
        cdb_tree_has_call(tree->right))
        return 1;
    for (const cdb_node_link *a = tree->args; a; a = a->next)
        if (cdb_tree_has_call(a->node)) return 1;
    return 0;
}

// ------------------------------------------------------------------ sizeof
uint32_t cdb_sizeof_words(uint32_t type, int32_t tag, const uint32_t dims_in[4]) {
    // The dimensions are copied because cdb_dims_down rewrites them, and the caller's array must
    // stay unchanged. For int a[3][4] the factor becomes 3, then 12, the size is 1, and the result
    // is 12. A zero dimension counts as 1.
    uint32_t dims[4] = {dims_in[0], dims_in[1], dims_in[2], dims_in[3]};
    uint32_t factor = 1;
    // Each array level takes its dimension and moves the rest down, so an
    // array of pointers to arrays counts only the outer dimensions.
    while (cdb_type_is_array(type)) {
        factor *= dims[0] ? dims[0] : 1;
        cdb_dims_down(dims);
        type = cdb_type_strip(type);
    }
    uint32_t size;
    // Once the array levels are stripped, a non-zero outermost field can only be a pointer or a
    // function.
    if (cdb_type_outer(type) != 0) {
        size = 1;   // pointer, function
    } else {
        switch (type) {
        case CDB_T_CHAR: case CDB_T_SHORT: case CDB_T_INT: case CDB_T_ENUM:
        case CDB_T_ENUM_MEMBER: case CDB_T_UCHAR: case CDB_T_USHORT: case CDB_T_UINT:
        case CDB_T_FRAC: case CDB_T_UFRAC:
            size = 1;
            break;
        case CDB_T_LONG: case CDB_T_ULONG: case CDB_T_FLOAT: case CDB_T_DOUBLE:
            size = cdb_default_space() == 3 ? 1 : 2;
            break;
        case CDB_T_LFRAC: case CDB_T_ULFRAC: case CDB_T_ACCUM:
            size = 2;
            break;
        case CDB_T_LACCUM:
            size = 3;
            break;
        case CDB_T_STRUCT: case CDB_T_UNION:
            size = uint32_t(cdb_struct_size(tag));
            break;
        default:
            // Void, none and any other word land here. The 0 returned is what makes cdb_sizeof
            // fail.
            cdb_internal_error("cdbutil", 245);
            return 0;
        }
    }
    return factor * size;
}

int cdb_sizeof(const cdb_value *value, cdb_value *result) {
    uint32_t size = cdb_sizeof_words(value->type, value->tag, value->dims);
    // A struct whose size comes back as 0 also ends here, with no report from this function.
    if (size == 0) return 0;
    std::memset(result, 0, sizeof *result);
    result->type = CDB_T_INT;
    // The size is masked to the target word width. dims are all set to 1 to mark them unused.
    result->lo = size & cdb_word_mask;
    result->dims[0] = result->dims[1] = result->dims[2] = result->dims[3] = 1;
    return 1;
}

// ----------------------------------------------------------------- reporters
int cdb_quiet = 0;
char cdb_message[CDB_MESSAGE_SIZE];

// The previous flag is returned so a caller can silence reports and then restore the earlier
// setting.
int cdb_set_quiet(int flag) {
    int old = cdb_quiet;
    cdb_quiet = flag;
    return old;
}

void cdb_report_error(const char *text) {
    if (!text || cdb_quiet) return;
    // The cast to unsigned char keeps toupper defined for bytes above 127. An empty text writes a
    // space, which the next line turns back into an empty message.
    std::snprintf(cdb_message, sizeof cdb_message, "%c%s",
                  text[0] ? std::toupper(static_cast<unsigned char>(text[0])) : ' ',
                  text[0] ? text + 1 : "");
    if (!text[0]) cdb_message[0] = 0;
    // Unlike cdb_error, the text is stored as the current error message rather than reported at
    // once through fe_report_error.
    set_error_message(cdb_message);
}

void cdb_error(const char *text) {
    if (!text || cdb_quiet) return;
    std::snprintf(cdb_message, sizeof cdb_message, "C error: %s", text);
    fe_report_error(cdb_message);
}

// file and line name the reporting call site, as in ("cdbutil", 245). They are not this source's
// location.
void cdb_internal_error(const char *file, int line) {
    if (cdb_quiet) return;
    std::snprintf(cdb_message, sizeof cdb_message,
                  "C error: internal error, please report (file %s, line %d)", file, line);
    fe_report_error(cdb_message);
}

// Formats into a message-sized buffer, so user text of any length stays bounded.
static void bounded(char (&text)[CDB_MESSAGE_SIZE], const char *format, va_list ap) {
    // The reference-to-array parameter makes sizeof give the full 256 bytes, so output longer than
    // 255 characters is cut and still terminated.
    std::vsnprintf(text, sizeof text, format, ap);
}

void cdb_report_errorf(const char *format, ...) {
    // Quiet is tested before formatting so no work is done. cdb_report_error tests it again.
    if (cdb_quiet) return;
    char text[CDB_MESSAGE_SIZE];
    va_list ap;
    va_start(ap, format);
    bounded(text, format, ap);
    va_end(ap);
    cdb_report_error(text);
}

void cdb_errorf(const char *format, ...) {
    if (cdb_quiet) return;
    char text[CDB_MESSAGE_SIZE];
    va_list ap;
    va_start(ap, format);
    bounded(text, format, ap);
    va_end(ap);
    // The "C error: " prefix is added after formatting, so a text near the limit is cut a second
    // time at CDB_MESSAGE_SIZE.
    cdb_error(text);
}
