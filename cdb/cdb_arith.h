// C arithmetic in the target's own number formats: 24-bit words, 48-bit
// longs, the DSP float (exponent word, mantissa word) and the fixed-point
// family (frac, accum and their long and unsigned forms), bit for bit as the
// target computes them.  Values live in the lo/hi/ext words of a cdb_value.
//
// Binary operations take operands already converted to one common type
// (the usual arithmetic conversions are the operator rules' business); the
// result goes into out's lo/hi/ext, nothing else of out is touched.  They
// answer 1, or 0 after reporting a division by zero through cdb_error.
#pragma once
#include <cstdint>

#include "cdb/cdb_value.h"

// Three words of a value: w[0] low, w[1] high, w[2] extension.
struct cdb_words {
    uint32_t w[3];
};

// ------------------------------------------------------- whole operations
// op is one of CDB_OP_ADD, SUB, MUL, DIV, MOD, AND, OR, XOR, SHL, SHR.
// Integer types (one word, long), floating (float, double) and the
// fixed-point family; bitwise operators and shifts on integer types only
// (other types: internal error).
int cdb_arith_binary(int op, uint32_t type, const cdb_value *l, const cdb_value *r,
                     cdb_value *out);
// op CDB_OP_SUB (negation) or CDB_OP_COMPL (complement, integers only).
int cdb_arith_unary(int op, uint32_t type, const cdb_value *in, cdb_value *out);
// Order and equality of two values of one type (pointers by lo).
int cdb_arith_less(uint32_t type, const cdb_value *l, const cdb_value *r);
int cdb_arith_equal(uint32_t type, const cdb_value *l, const cdb_value *r);
// Number conversion of in (of type in->type) to to_type, into out's
// lo/hi/ext: every pair of arithmetic and pointer types.  Floating to an
// integer truncates toward zero exactly and saturates only out of range;
// floating into the fixed-point family saturates at +-256 then narrows;
// integers and pointers enter the fixed-point family exactly (then wrap
// when narrowed, as within the family).  Answers 0 (E "cannot cast from
// float to pointer") for floating to pointer and an internal error for
// non-scalar types.
int cdb_arith_convert(uint32_t to_type, const cdb_value *in, cdb_value *out);

// --------------------------------------------------------- word pairs
// Pair (lo, hi) as 48-bit numbers.
void cdb_pair_add(const uint32_t a[2], const uint32_t b[2], uint32_t out[2]);
void cdb_pair_neg(const uint32_t a[2], uint32_t out[2]);
void cdb_pair_mul(const uint32_t a[2], const uint32_t b[2], uint32_t out[2]);   // mod 2^48
// Restoring shift-and-subtract division of unsigned pairs -> 1, or 0 after
// "attempt to divide by 0".
int cdb_pair_divmod(const uint32_t a[2], const uint32_t b[2], uint32_t quot[2], uint32_t rem[2]);
// Decimal text of a pair (unsigned, or signed when is_signed and bit 47 is
// set); buffer of at least 17 characters.
void cdb_pair_decimal(const uint32_t p[2], int is_signed, char *text);

// --------------------------------------------------------- DSP float
// (e, m): exponent word and mantissa word.
void cdb_float_from_double(double d, uint32_t *e, uint32_t *m);
double cdb_float_to_double(uint32_t e, uint32_t m);
void cdb_float_neg(uint32_t e, uint32_t m, uint32_t *re, uint32_t *rm);
void cdb_float_from_int(uint32_t v, int is_signed, uint32_t *e, uint32_t *m);
void cdb_float_from_long(const uint32_t p[2], int is_signed, uint32_t *e, uint32_t *m);
uint32_t cdb_float_to_int(uint32_t e, uint32_t m, int is_signed);
void cdb_float_to_long(uint32_t e, uint32_t m, int is_signed, uint32_t out[2]);
void cdb_float_add(uint32_t e1, uint32_t m1, uint32_t e2, uint32_t m2, uint32_t *re, uint32_t *rm);
void cdb_float_mul(uint32_t e1, uint32_t m1, uint32_t e2, uint32_t m2, uint32_t *re, uint32_t *rm);
// -> 1, or 0 after "attempt to divide by 0.0".
int cdb_float_div(uint32_t e1, uint32_t m1, uint32_t e2, uint32_t m2, uint32_t *re, uint32_t *rm);
int cdb_float_less(uint32_t e1, uint32_t m1, uint32_t e2, uint32_t m2);

// --------------------------------------------------------- fixed-point
// The working form is long accum's (lo, hi, ext) triple, value / 2^47.
cdb_words cdb_fixed_widen(uint32_t type, const cdb_words &v);   // into the working form
cdb_words cdb_fixed_narrow(uint32_t type, const cdb_words &wf); // out of it
cdb_words cdb_fixed_from_double(double d);                      // saturating at +-256
double cdb_fixed_working_to_double(const cdb_words &wf);
// Value words of a fixed-point type <-> host double.
double cdb_fixed_to_double(uint32_t type, const cdb_words &v);
cdb_words cdb_fixed_from_double_type(uint32_t type, double d);
