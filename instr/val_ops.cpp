// Operators on expression values (the DSP-word family).
#include "instr/val_ops.h"

#include <cmath>

#include "instr/errmsg.h"

// Keeps the low 56 bits (VAL_BITS) of a value's combined words; every integer result passes
// through it, so integer arithmetic wraps modulo 2^56.
static const uint64_t MASK56 = (uint64_t(1) << VAL_BITS) - 1;

static bool either_float(const expr_value &l, const expr_value &r) {
    return l.is_float() || r.is_float();
}

// The sign is bit 7 of ext, bit 55 of the whole pattern, whatever the value's word class: a
// one-word 0xffffff with ext 0 counts as positive.
static bool is_negative(const expr_value &v) {
    return (v.ext & (1u << (VAL_E - 1))) != 0;
}

static uint64_t pattern(const expr_value &v) {
    return (uint64_t)expr_value_int56(v) & MASK56;
}

// Absolute value of the 56-bit two's complement pattern: -3 is stored as 2^56 - 3, and 0 - p
// masked gives 3. The most negative value, 2^55, maps to itself.
static uint64_t magnitude(const expr_value &v) {
    uint64_t p = pattern(v);
    return is_negative(v) ? (0 - p) & MASK56 : p;
}

static void set_pattern(expr_value &v, uint64_t p) {
    expr_value_set_int56(v, (int64_t)(p & MASK56));
}

// Left becomes a float holding d: the result of an arithmetic operator on
// at least one float is no longer an integer.
static void set_float(expr_value &left, double d) {
    left.value = d;
    left.flags = (left.flags | EV_FLOAT) & ~EV_INTEGER;
}

// Reads through expr_value_as_double with the current format flags; for an integer operand this
// also writes its fraction reading into the operand's value field.
static double as_double(expr_value &v) { return expr_value_as_double(expr_format_flags, v); }

static bool all_words_zero(const expr_value &v) {
    return v.lo == 0 && v.hi == 0 && v.ext == 0;
}

int expr_add(expr_value &left, expr_value &right) {
    if (either_float(left, right)) {
        set_float(left, as_double(left) + as_double(right));
        return 1;
    }
    // Pattern addition wraps in set_pattern, so the result is right for signed and unsigned
    // readings alike: 1 + (-1) gives 2^56, which masks to 0.
    set_pattern(left, pattern(left) + pattern(right));
    return 1;
}

int expr_subtract(expr_value &left, expr_value &right) {
    if (either_float(left, right)) {
        set_float(left, as_double(left) - as_double(right));
        return 1;
    }
    set_pattern(left, pattern(left) - pattern(right));
    return 1;
}

int expr_multiply(expr_value &left, expr_value &right) {
    // The flags of both operands are merged before either branch, so the product keeps any width
    // or class flag of the right operand; in the float branch set_float then adds EV_FLOAT and
    // drops EV_INTEGER.
    uint32_t both = left.flags | right.flags;
    if (either_float(left, right)) {
        double d = as_double(left) * as_double(right);
        left.flags = both;
        set_float(left, d);
        return 1;
    }
    // The magnitudes multiply modulo 2^56 and the sign comes back after.
    uint64_t p = (magnitude(left) * magnitude(right)) & MASK56;
    // Example: -3 * 5 gives magnitudes 3 and 5 and product 15; the signs differ, so the pattern
    // becomes 2^56 - 15, which reads as -15.
    bool negative = is_negative(left) != is_negative(right);
    set_pattern(left, negative ? 0 - p : p);
    left.flags = both;
    return 1;
}

int expr_divide(expr_value &left, expr_value &right) {
    if (either_float(left, right)) {
        double r = as_double(right);
        if (r == 0) {
            set_error_message("Divide by 0");
            return 0;
        }
        set_float(left, as_double(left) / r);
        return 1;
    }
    // An integer divisor is zero only when all three words are zero; this check comes first, so
    // the unsigned division below never sees zero.
    if (all_words_zero(right)) {
        set_error_message("Divide by 0");
        return 0;
    }
    // Dividing the magnitudes truncates toward zero: -7 / 2 gives 7 / 2 = 3, and the differing
    // signs make it -3.
    uint64_t q = magnitude(left) / magnitude(right);
    bool negative = is_negative(left) != is_negative(right);
    set_pattern(left, negative ? 0 - q : q);
    return 1;
}

// The remainder takes the dividend's sign, so that a == (a/b)*b + a%b.
int expr_remainder(expr_value &left, expr_value &right) {
    if (either_float(left, right)) {
        double r = as_double(right);
        if (r == 0) {
            set_error_message("Divide by 0");
            return 0;
        }
        set_float(left, std::fmod(as_double(left), r));
        return 1;
    }
    if (all_words_zero(right)) {
        set_error_message("Divide by 0");
        return 0;
    }
    // Continuing -7 % 2: 7 % 2 = 1 and the negative dividend makes it -1, so (-3) * 2 + (-1) = -7.
    uint64_t m = magnitude(left) % magnitude(right);
    set_pattern(left, is_negative(left) ? 0 - m : m);
    return 1;
}

// Returns true, with the error message set, when either operand is a float; the bitwise operators
// and the shifts use it as their guard.
static bool refuse_float(const expr_value &l, const expr_value &r) {
    if (!either_float(l, r)) return false;
    set_error_message("Illegal operator for floating point element");
    return true;
}

int expr_or(expr_value &left, expr_value &right) {
    if (refuse_float(left, right)) return 0;
    // Each word is combined on its own; both operands keep their words within their masks, so the
    // result stays normalised without a carry pass. The flags are merged the same way in or, and
    // and xor.
    left.lo |= right.lo;
    left.hi |= right.hi;
    left.ext |= right.ext;
    left.flags |= right.flags;
    return 1;
}

int expr_and(expr_value &left, expr_value &right) {
    if (refuse_float(left, right)) return 0;
    left.lo &= right.lo;
    left.hi &= right.hi;
    left.ext &= right.ext;
    left.flags |= right.flags;
    return 1;
}

int expr_xor(expr_value &left, expr_value &right) {
    if (refuse_float(left, right)) return 0;
    left.lo ^= right.lo;
    left.hi ^= right.hi;
    left.ext ^= right.ext;
    left.flags |= right.flags;
    return 1;
}

static int shift_count(const expr_value &l, const expr_value &r, int *count) {
    if (refuse_float(l, r)) return 0;
    int32_t n = expr_value_int32(r);
    // The count is read from lo and hi only and must lie in 0..56; a count of 56 clears every bit
    // on a left shift.
    if (n < 0 || n > (int32_t)VAL_BITS) {
        set_error_message("Invalid shift amount");
        return 0;
    }
    *count = n;
    return 1;
}

int expr_shift_left(expr_value &left, expr_value &right) {
    int n;
    if (!shift_count(left, right, &n)) return 0;
    set_pattern(left, n >= 64 ? 0 : pattern(left) << n);
    return 1;
}

int expr_shift_right(expr_value &left, expr_value &right) {
    int n;
    if (!shift_count(left, right, &n)) return 0;
    // Shifting the sign-extended int64 is an arithmetic shift: -8 >> 1 gives -4, and any negative
    // value shifted by 56 gives -1.
    set_pattern(left, (uint64_t)(expr_value_int56(left) >> n));
    return 1;
}

bool expr_truth(const expr_value &v) {
    // NaN counts as false here, where a plain != 0 test would count it as true.
    if (v.is_float()) return !std::isnan(v.value) && v.value != 0;
    return !all_words_zero(v);
}

void expr_set_logical(expr_value &v, bool truth) {
    v.lo = truth ? 1 : 0;
    v.hi = 0;
    v.ext = 0;
    v.value = truth ? 1 : 0;
    // All earlier flags are replaced, so a logical result loses any float, width or memory flag
    // the operand had.
    v.flags = EV_LOGICAL | EV_INTEGER | EV_ONE_WORD;
}

int expr_logical_and(expr_value &left, expr_value &right) {
    expr_set_logical(left, expr_truth(left) && expr_truth(right));
    return 1;
}

int expr_logical_or(expr_value &left, expr_value &right) {
    expr_set_logical(left, expr_truth(left) || expr_truth(right));
    return 1;
}

void expr_logical_not(expr_value &v) { expr_set_logical(v, !expr_truth(v)); }

void expr_negate(expr_value &v) {
    if (v.is_float()) {
        // A register read as a fraction still carries its words: they no
        // longer hold the value once it is negated.
        set_float(v, -v.value);
        return;
    }
    // 0 - pattern wraps in set_pattern: 5 becomes 2^56 - 5, and the most negative value 2^55 stays
    // as it is.
    set_pattern(v, 0 - pattern(v));
}

int expr_complement(expr_value &v) {
    if (v.is_float()) {
        set_error_message("Cannot apply '~' operator to floating point value");
        return 0;
    }
    // Complementing all 32 bits would set bits above the word; the masks keep the value
    // normalised, so ~0 becomes all 56 bits set, which reads as -1.
    v.lo = ~v.lo & VAL_WORD_MASK;
    v.hi = ~v.hi & VAL_WORD_MASK;
    v.ext = ~v.ext & VAL_EXT_MASK;
    return 1;
}

int expr_compare_words(const expr_value &a, const expr_value &b) {
    // Unsigned comparison of the patterns; expr_compare calls it only when both signs agree, and
    // there it orders negatives correctly as well: -1 is 2^56 - 1 and -2 is 2^56 - 2.
    uint64_t pa = pattern(a), pb = pattern(b);
    return pa < pb ? -1 : pa > pb ? 1 : 0;
}

void expr_divide_words(const expr_value &dividend, const expr_value &divisor,
                       expr_value &quotient, expr_value &remainder) {
    uint64_t a = pattern(dividend), b = pattern(divisor);
    // A zero divisor gives quotient 0 and the dividend as remainder instead of a division fault.
    set_pattern(quotient, b ? a / b : 0);
    set_pattern(remainder, b ? a % b : a);
}

int expr_compare(expr_value &left, expr_value &right) {
    // Each sign is read in the operand's own form before any conversion, so an integer and a float
    // of opposite signs are ordered without becoming doubles.
    bool ln = left.is_float() ? left.value < 0 : is_negative(left);
    bool rn = right.is_float() ? right.value < 0 : is_negative(right);
    if (ln != rn) return ln ? -1 : 1;
    // With equal signs and a float present, both sides are compared as doubles; as_double reads
    // the integer side as a fixed-point fraction.
    if (either_float(left, right)) {
        double a = as_double(left), b = as_double(right);
        return a < b ? -1 : a > b ? 1 : 0;
    }
    return expr_compare_words(left, right);
}

int expr_relation(int op, expr_value &left, expr_value &right) {
    int c = expr_compare(left, right);
    bool truth;
    switch (op) {
    case EXPR_OP_LT: truth = c == -1; break;
    case EXPR_OP_GT: truth = c == 1; break;
    case EXPR_OP_EQ:
    // ASSIGN_EQ compares exactly as EQ does.
    case EXPR_OP_ASSIGN_EQ: truth = c == 0; break;
    case EXPR_OP_LE: truth = c != 1; break;
    case EXPR_OP_GE: truth = c != -1; break;
    case EXPR_OP_NE: truth = c != 0; break;
    default:
        set_error_message("Invalid expression");
        return 0;
    }
    expr_set_logical(left, truth);
    return 1;
}

int expr_apply_operator(int op, expr_value &left, expr_value &right) {
    switch (op) {
    case EXPR_OP_ADD: return expr_add(left, right);
    case EXPR_OP_SUB: return expr_subtract(left, right);
    case EXPR_OP_MUL: return expr_multiply(left, right);
    case EXPR_OP_DIV: return expr_divide(left, right);
    case EXPR_OP_OR: return expr_or(left, right);
    case EXPR_OP_AND: return expr_and(left, right);
    case EXPR_OP_REM: return expr_remainder(left, right);
    case EXPR_OP_XOR: return expr_xor(left, right);
    case EXPR_OP_SHL: return expr_shift_left(left, right);
    case EXPR_OP_SHR: return expr_shift_right(left, right);
    case EXPR_OP_LAND: return expr_logical_and(left, right);
    case EXPR_OP_LOR: return expr_logical_or(left, right);
    // Every other code, EXPR_OP_NONE and EXPR_OP_COUNT included, goes to expr_relation, which
    // rejects codes outside the relational set with "Invalid expression".
    default: return expr_relation(op, left, right);
    }
}

// Example: p = 1234567890123 gives out[1] = 1234 and out[0] = 567890123; the printing format pads
// them back to full digits.
static void decimal_split(uint64_t p, unsigned long out[2]) {
    out[1] = (unsigned long)(p / 1000000000u);
    out[0] = (unsigned long)(p % 1000000000u);
}

void expr_long_to_decimal(uint32_t fmt, const expr_value &v, unsigned long out[2]) {
    // As a side effect, the flags become the current global format flags that the conversions read
    // later.
    expr_format_flags = fmt;
    decimal_split(pattern(v), out);
}

void expr_long_to_decimal_packed(uint32_t fmt, uint32_t lo, uint32_t hi,
                                 unsigned long out[2]) {
    expr_format_flags = fmt;
    // ext stays zero from the value-initialisation, so the 48-bit hi:lo pattern is always printed
    // as non-negative.
    expr_value v{};
    v.lo = lo & VAL_WORD_MASK;
    v.hi = hi & VAL_WORD_MASK;
    decimal_split(pattern(v), out);
}

int64_t expr_words_signed(uint32_t fmt, int words, uint32_t ext, uint32_t hi, uint32_t lo) {
    uint64_t p;
    int bits;
    // Packed mode takes 16 bits of hi over the 24 of lo; two words then keep only 32 bits,
    // dropping hi's top 8, and three keep all 40. Unpacked, two words ignore ext and give 48 bits.
    if (fmt & FMT_PACKED) {
        p = (uint64_t(hi & 0xffff) << VAL_W) | (lo & VAL_WORD_MASK);
        bits = words == 3 ? 40 : 32;
    } else {
        p = (uint64_t(hi & VAL_WORD_MASK) << VAL_W) | (lo & VAL_WORD_MASK);
        if (words == 3) p |= uint64_t(ext & VAL_EXT_MASK) << (2 * VAL_W);
        bits = words == 3 ? (int)VAL_BITS : 2 * (int)VAL_W;
    }
    uint64_t mask = (uint64_t(1) << bits) - 1;
    p &= mask;
    // Sign-extends from the top bit of the chosen width: packed, two words, hi = 0x80 and lo = 0
    // give 0x80000000, which returns -2^31.
    if (p & (uint64_t(1) << (bits - 1))) p |= ~mask;
    return (int64_t)p;
}
