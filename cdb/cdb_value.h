// C values, expression nodes and the C type word: the records every part of
// the C debugger passes around, the target's word widths, the allocation of
// nodes and the three error reporters.
//
// `cdb_value` has a fixed layout of sixteen 32-bit words because watches
// write it field by field to the device-state file and read it back; the
// static_asserts below keep that layout from drifting.  `dval` holds the
// host double as two words, high word first, whatever the host's byte
// order, so a file written on one host reads back on another.
#pragma once
#include <cstddef>
#include <cstdint>

// ------------------------------------------------------------------ values
struct cdb_value {
    uint32_t dval[2];     // host double image: [0] high word, [1] low word
    uint32_t fval;        // host float image (a constant with the f suffix)
    uint32_t lo;          // first target word
    uint32_t hi;          // second target word; a pointer's pointee space
    uint32_t ext;         // third target word (long accum extension)
    uint32_t address;     // object's target address (or register index)
    uint32_t space;       // object's memory space 0 p, 1 x, 2 y, 3 l (or register group)
    uint32_t type;        // C type word
    int32_t sclass;       // storage class (CDB_SC_*)
    int32_t tag;          // tag symbol index; member symbol for bit-fields and enum members
    uint32_t dims[4];     // array dimensions (1 unused); a bit-field's width in dims[0]
    uint16_t in_target;   // 1: fetch from the target before use
    uint16_t pad;         // keeps the record at 16 words
};
static_assert(sizeof(cdb_value) == 64, "cdb_value is sixteen 32-bit words");
static_assert(offsetof(cdb_value, lo) == 12 && offsetof(cdb_value, type) == 32 &&
              offsetof(cdb_value, dims) == 44 && offsetof(cdb_value, in_target) == 60,
              "cdb_value word order is a file format");

double cdb_value_double(const cdb_value *v);          // dval as a host double
void cdb_value_set_double(cdb_value *v, double d);    // dval := d
float cdb_value_float(const cdb_value *v);            // fval as a host float
void cdb_value_set_float(cdb_value *v, float f);
// Copies words 0-5 (dval, fval, lo, hi, ext) from src to dst.
void cdb_value_copy_words(cdb_value *dst, const cdb_value *src);

// ------------------------------------------------------------------- nodes
struct cdb_node_link;
struct cdb_node {
    cdb_node *left;
    cdb_node *middle;
    cdb_node *right;
    int32_t op;            // CDB_OP_*, 0 for a leaf
    cdb_value *value;
    cdb_node_link *args;   // a call's arguments, hung on the callee; head = last argument
    int32_t done;          // evaluator flag
};
struct cdb_node_link {
    cdb_node *node;
    cdb_node_link *next;
};

// Operator codes; single-character operators use the character's code.
enum cdb_op : int32_t {
    CDB_OP_LEAF = 0,
    CDB_OP_NOT = 33, CDB_OP_COUNT = 35, CDB_OP_MOD = 37, CDB_OP_AND = 38, CDB_OP_MUL = 42,
    CDB_OP_ADD = 43, CDB_OP_SUB = 45, CDB_OP_DOT = 46, CDB_OP_DIV = 47, CDB_OP_LT = 60,
    CDB_OP_ASSIGN = 61, CDB_OP_GT = 62, CDB_OP_XOR = 94, CDB_OP_OR = 124, CDB_OP_COMPL = 126,
    CDB_OP_COND = 291,
    CDB_OP_MUL_ASSIGN = 292, CDB_OP_DIV_ASSIGN = 293, CDB_OP_MOD_ASSIGN = 294,
    CDB_OP_ADD_ASSIGN = 295, CDB_OP_SUB_ASSIGN = 296, CDB_OP_SHL_ASSIGN = 297,
    CDB_OP_SHR_ASSIGN = 298, CDB_OP_AND_ASSIGN = 299, CDB_OP_XOR_ASSIGN = 300,
    CDB_OP_OR_ASSIGN = 301,
    CDB_OP_LOR = 302, CDB_OP_LAND = 303, CDB_OP_EQ = 304, CDB_OP_NE = 305, CDB_OP_LE = 306,
    CDB_OP_GE = 307, CDB_OP_SHL = 308, CDB_OP_SHR = 309, CDB_OP_SIZEOF = 312,
    CDB_OP_ARROW = 313, CDB_OP_CAST = 319, CDB_OP_POSTINC = 320, CDB_OP_PREINC = 321,
    CDB_OP_POSTDEC = 322, CDB_OP_PREDEC = 323, CDB_OP_INDEX = 324, CDB_OP_CALL = 325,
    CDB_OP_COMMA = 326, CDB_OP_DECAY_ARRAY = 328, CDB_OP_DECAY_FUNCTION = 329,
};

// --------------------------------------------------------------- type word
// Basic types: bits 0-3 and bit 16.
enum cdb_basic : uint32_t {
    CDB_T_NONE = 0, CDB_T_VOID = 1, CDB_T_CHAR = 2, CDB_T_SHORT = 3, CDB_T_INT = 4,
    CDB_T_LONG = 5, CDB_T_FLOAT = 6, CDB_T_DOUBLE = 7, CDB_T_STRUCT = 8, CDB_T_UNION = 9,
    CDB_T_ENUM = 10, CDB_T_ENUM_MEMBER = 11, CDB_T_UCHAR = 12, CDB_T_USHORT = 13,
    CDB_T_UINT = 14, CDB_T_ULONG = 15,
    CDB_T_FRAC = 0x10000, CDB_T_UFRAC = 0x10001, CDB_T_LFRAC = 0x10002,
    CDB_T_ULFRAC = 0x10003, CDB_T_ACCUM = 0x10004, CDB_T_LACCUM = 0x10005,
};
// Derived levels, two bits each from bit 4, outermost first.
enum cdb_level : uint32_t { CDB_L_POINTER = 1, CDB_L_FUNCTION = 2, CDB_L_ARRAY = 3 };
enum { CDB_MAX_LEVELS = 6, CDB_BASIC_MASK = 0x1000f };

inline uint32_t cdb_type_basic(uint32_t t) { return t & CDB_BASIC_MASK; }
inline uint32_t cdb_type_outer(uint32_t t) { return (t >> 4) & 3; }     // 0 when basic
inline uint32_t cdb_type_strip(uint32_t t) { return (t & 0x1000f) | ((t >> 2) & 0x3ffebff0); }
// The raw formula: a seventh level runs into bit 16.  Use cdb_type_add_level
// wherever the number of levels is not already known to be below six.
inline uint32_t cdb_type_add(uint32_t t, uint32_t level) {
    return (t & 0x1000f) | ((t & ~0x1000fu) << 2) | (level << 4);
}
// Number of derived levels (0-6).
int cdb_type_levels(uint32_t t);
// Adds an outermost level -> 1, or 0 when t already has six levels (out unchanged).
int cdb_type_add_level(uint32_t t, uint32_t level, uint32_t *out);
// Puts the derived levels of decl (a type word whose basic part is ignored)
// on top of base: decl's innermost level goes next to base's outermost, as
// C reads `(ip *)` with ip a typedef of int*.  -> 1, or 0 when the two
// together pass six levels.
int cdb_type_compose(uint32_t base, uint32_t decl, uint32_t *out);

// Type classes.
int cdb_type_is_integral(uint32_t t);     // 2-5, 10-15
int cdb_type_is_arithmetic(uint32_t t);   // integral, 6, 7, fixed-point family
int cdb_type_is_pointer(uint32_t t);      // outermost level 1
int cdb_type_is_scalar(uint32_t t);
int cdb_type_is_void_pointer(uint32_t t);
int cdb_type_is_array(uint32_t t);
int cdb_type_is_function(uint32_t t);
int cdb_type_is_floating(uint32_t t);     // float, double
int cdb_type_is_fixed(uint32_t t);        // frac ... long accum
int cdb_type_is_unsigned(uint32_t t);     // 12-15, unsigned frac, unsigned long frac
// Words the value of a basic type occupies in lo/hi/ext: 1, 2 or 3 (0 for
// aggregates, void and non-basic types).
int cdb_type_value_words(uint32_t t);
// Moves dims down one place (dims[3] := 1) or up one place (dims[0] := first).
void cdb_dims_down(uint32_t dims[4]);
void cdb_dims_up(uint32_t dims[4], uint32_t first);

// ---------------------------------------------------------- storage classes
enum cdb_sclass : int32_t {
    CDB_SC_NONE = 0, CDB_SC_AUTO = 1, CDB_SC_EXTERN = 2, CDB_SC_STATIC = 3,
    CDB_SC_REGISTER = 4, CDB_SC_ARGUMENT = 9, CDB_SC_REGISTER_PARAM = 17,
    CDB_SC_BITFIELD = 18, CDB_SC_FIXED = 19,
    CDB_SC_PSEUDO_REGISTER = INT32_MIN,   // 0x80000000
};

// --------------------------------------------------------- family constants
extern int cdb_family;
extern uint32_t cdb_word_bits;        // 24
extern uint32_t cdb_word_mask;        // 0xffffff
extern uint32_t cdb_word_sign;        // 0x800000
extern uint32_t cdb_ext_bits;         // 8
extern uint32_t cdb_ext_mask;         // 0xff
extern uint32_t cdb_ext_sign;         // 0x80
extern uint32_t cdb_address_mask;     // 0xffffff
// From the current device's type; another family reports an internal error
// and keeps the constants.
void cdb_set_family_constants();

// ---------------------------------------------------------------- allocation
void *cdb_alloc(size_t n);                 // engine allocator, not zeroed
void *cdb_realloc(void *block, size_t n);
void cdb_free(void *block);

// Every node cdb_node_new hands out is also put on this list, so that a
// failed parse can free what it built without knowing the shapes.
extern cdb_node_link *cdb_cleanup_list;
// Empties the clean-up list; with free_nodes each listed node is freed
// alone (its value and argument cells, not its operands, which are listed
// themselves), as after a failed parse.  Without, the nodes stay (they now
// belong to the finished tree).
void cdb_cleanup_clear(int free_nodes);

cdb_node *cdb_node_new();                  // zeroed node and value; null when out of memory
cdb_node *cdb_type_node_new(uint32_t type);
void cdb_free_tree(cdb_node *tree);
int cdb_tree_has_call(const cdb_node *tree);

// sizeof in target words of value's type/tag/dims -> 1 with result an int
// holding the size in lo; 0 (internal error) for an unknown type word.
int cdb_sizeof(const cdb_value *value, cdb_value *result);
// The same size as a number (0 for an unknown type word, after the report).
uint32_t cdb_sizeof_words(uint32_t type, int32_t tag, const uint32_t dims[4]);

// ----------------------------------------------------------------- reporters
extern int cdb_quiet;
enum { CDB_MESSAGE_SIZE = 256 };
extern char cdb_message[CDB_MESSAGE_SIZE];
int cdb_set_quiet(int flag);               // -> the previous flag
void cdb_report_error(const char *text);   // expression errors: the current error message
void cdb_error(const char *text);          // target access: "C error: %s" shown at once
void cdb_internal_error(const char *file, int line);
// printf-style forms of the first two, cut to the message size (texts that
// quote user input stay bounded).
void cdb_report_errorf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void cdb_errorf(const char *format, ...) __attribute__((format(printf, 1, 2)));
