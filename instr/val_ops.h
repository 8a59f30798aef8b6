// Arithmetic on expression values: the operators of the assembler-level
// expression language, comparison, truth, and the exact long division and
// decimal split used to print two- and three-word integers.
//
// Integers are exact in the DSP's own 56 bits and never pass through a
// double unless a float operand takes part; then an integer joins the float
// as a fixed-point fraction of its word class (1 + 0.5 is 0.5 + 2^-23).
#pragma once
#include <cstdint>

#include "instr/val_value.h"

// Binary operator codes, shared with the evaluator's operator table.
enum expr_operator {
    EXPR_OP_NONE = 0,
    EXPR_OP_ADD = 1,
    EXPR_OP_SUB = 2,
    EXPR_OP_MUL = 3,
    EXPR_OP_DIV = 4,
    EXPR_OP_OR = 5,
    EXPR_OP_AND = 6,
    EXPR_OP_REM = 7,
    EXPR_OP_XOR = 8,
    EXPR_OP_SHL = 9,
    EXPR_OP_SHR = 10,
    EXPR_OP_LT = 11,
    EXPR_OP_GT = 12,
    EXPR_OP_EQ = 13,
    EXPR_OP_LE = 14,
    EXPR_OP_GE = 15,
    EXPR_OP_NE = 16,
    EXPR_OP_LAND = 17,
    EXPR_OP_LOR = 18,
    EXPR_OP_ASSIGN_EQ = 19,
    EXPR_OP_COUNT = 20,
};

// Each routine leaves the result in `left` and returns 1, or sets the
// current error message and returns 0 ("Divide by 0", "Illegal operator for
// floating point element", "Invalid shift amount").
int expr_add(expr_value &left, expr_value &right);
int expr_subtract(expr_value &left, expr_value &right);
int expr_multiply(expr_value &left, expr_value &right);
int expr_divide(expr_value &left, expr_value &right);
int expr_remainder(expr_value &left, expr_value &right);
int expr_or(expr_value &left, expr_value &right);
int expr_and(expr_value &left, expr_value &right);
int expr_xor(expr_value &left, expr_value &right);
int expr_shift_left(expr_value &left, expr_value &right);
int expr_shift_right(expr_value &left, expr_value &right);
int expr_logical_and(expr_value &left, expr_value &right);
int expr_logical_or(expr_value &left, expr_value &right);
// A relational operator (EXPR_OP_LT .. EXPR_OP_NE, EXPR_OP_ASSIGN_EQ).
int expr_relation(int op, expr_value &left, expr_value &right);
// Any binary operator by code; 0 with "Invalid expression" for a bad code.
int expr_apply_operator(int op, expr_value &left, expr_value &right);

// Unary operators.  expr_complement refuses a float.
void expr_negate(expr_value &v);
int expr_complement(expr_value &v);
// Logical not: 1 when the operand is false, else 0, as a logical value.
void expr_logical_not(expr_value &v);
// A float is true when not zero (NaN is false); an integer when any word is.
bool expr_truth(const expr_value &v);
// Turns v into the logical one-word integer 0 or 1.
void expr_set_logical(expr_value &v, bool truth);

// -1, 0, 1 for left against right.  An integer's sign is the top bit of its
// extension word only: a one-word $ffffff is positive.
int expr_compare(expr_value &left, expr_value &right);

// The words ext:hi:lo as unsigned numbers.
int expr_compare_words(const expr_value &a, const expr_value &b);
// Unsigned long division of the words; the divisor must not be zero.
void expr_divide_words(const expr_value &dividend, const expr_value &divisor,
                       expr_value &quotient, expr_value &remainder);

// Split an integer for printing as "%06lu%09lu" (48 bits) or "%08lu%09lu"
// (56 bits): out[1] = the value / 10^9, out[0] = the low nine digits.
void expr_long_to_decimal(uint32_t fmt, const expr_value &v, unsigned long out[2]);
// The same for a register value whose two words arrive as lo and hi.
void expr_long_to_decimal_packed(uint32_t fmt, uint32_t lo, uint32_t hi,
                                 unsigned long out[2]);
// The signed integer that a value of two or three words holds, its sign the
// top bit of its whole width: 48 bits (hi:lo) or 56 (ext:hi:lo); with
// FMT_PACKED in fmt (sixteen-bit mode) 32 or 40 bits, hi over lo's 24.
int64_t expr_words_signed(uint32_t fmt, int words, uint32_t ext, uint32_t hi, uint32_t lo);
