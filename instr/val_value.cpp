// Expression value record and the fixed-point <-> double conversions.
#include "instr/val_value.h"
#include "instr/instr_install.h"

#include <cmath>

#include "base/reset.h"

// Starts as 24-bit words with 24-bit addresses; val_reset restores the same value, and several
// conversions overwrite it with the flags passed to them.
uint32_t expr_format_flags = FMT_W24 | FMT_ADDR24;

static void val_reset() { expr_format_flags = FMT_W24 | FMT_ADDR24; }

expr_value *expr_value_new() { return new expr_value{}; }

void expr_value_free(expr_value *value) { delete value; }

// Works in 64 bits so that carries are not lost: lo = 0x1000000 moves 1 into hi and leaves lo at
// 0. A carry out of ext is dropped.
void expr_normalize(expr_value &v) {
    uint64_t lo = v.lo, hi = v.hi, ext = v.ext;
    hi += lo >> VAL_W;
    lo &= VAL_WORD_MASK;
    ext += hi >> VAL_W;
    hi &= VAL_WORD_MASK;
    ext &= VAL_EXT_MASK;
    v.lo = (uint32_t)lo;
    v.hi = (uint32_t)hi;
    v.ext = (uint32_t)ext;
}

static const uint64_t MASK56 = (uint64_t(1) << VAL_BITS) - 1;

// Sign-extends from bit 55: ext = 0x80 with hi and lo zero gives -2^55.
int64_t expr_value_int56(const expr_value &v) {
    uint64_t p = (uint64_t(v.ext & VAL_EXT_MASK) << (2 * VAL_W)) |
                 (uint64_t(v.hi & VAL_WORD_MASK) << VAL_W) | (v.lo & VAL_WORD_MASK);
    if (p & (uint64_t(1) << (VAL_BITS - 1)))
        p |= ~MASK56;
    return (int64_t)p;
}

void expr_value_set_int56(expr_value &v, int64_t n) {
    // Only the low 56 bits are kept, so -1 fills lo and hi with 0xffffff and ext with 0xff.
    uint64_t p = (uint64_t)n & MASK56;
    v.lo = (uint32_t)(p & VAL_WORD_MASK);
    v.hi = (uint32_t)((p >> VAL_W) & VAL_WORD_MASK);
    v.ext = (uint32_t)(p >> (2 * VAL_W));
}

int32_t expr_value_int32(const expr_value &v) {
    // ext is not used, and hi << 24 in 32 bits keeps only hi's low 8 bits: lo = 5, hi = 1 gives
    // 0x1000005.
    return (int32_t)(v.lo + (v.hi << VAL_W));
}

int expr_fraction_bits(uint32_t f) {
    // The narrowest width flag present wins. Packed mode forces 16 unless a 4-, 8- or 12-bit flag
    // is set, and a value with no width flag reads as 24 bits.
    if (f & EV_W4) return 4;
    if (f & EV_W8) return 8;
    if (f & EV_W12) return 12;
    if ((f & EV_W16) || (expr_format_flags & FMT_PACKED)) return 16;
    if (f & EV_W20) return 20;
    if (f & EV_W24) return 24;
    if (f & EV_W32) return 32;
    return 24;
}

// A pattern of `bits` bits (bits < 64) read as two's complement.
static int64_t sign_extend(uint64_t p, int bits) {
    uint64_t mask = (uint64_t(1) << bits) - 1;
    p &= mask;
    if (p & (uint64_t(1) << (bits - 1)))
        p |= ~mask;
    return (int64_t)p;
}

double expr_fraction_to_double(uint32_t value_flags, uint32_t word) {
    int n = expr_fraction_bits(value_flags);
    // The word is a signed fraction with n - 1 bits after the point: at 24 bits, 0x400000 is 0.5
    // and 0x800000 is -1.0.
    return std::ldexp((double)sign_extend(word, n), -(n - 1));
}

// Round to nearest, ties to even, without relying on the FPU rounding mode.
static double round_half_even(double s) {
    double fl = std::floor(s);
    double diff = s - fl;  // exact: s and fl share their exponent range
    if (diff > 0.5) return fl + 1;
    if (diff < 0.5) return fl;
    // Only an exact half reaches this line: 2.5 stays 2 and 3.5 becomes 4.
    return std::fmod(fl, 2.0) == 0 ? fl : fl + 1;
}

void expr_fraction_from_double(expr_value &v, double d) {
    int n = expr_fraction_bits(v.flags);
    int64_t most_negative = -(int64_t(1) << (n - 1));
    int64_t most_positive = (int64_t(1) << (n - 1)) - 1;
    int64_t r;
    if (std::isnan(d) || d <= -1.0)
        r = most_negative;
    else if (d >= 1.0)
        r = most_positive;
    else {
        // Example at 24 bits: 0.5 scales to 2^22 = 0x400000. A value just below 1 may round up to
        // 2^23, which the clamp brings back to 0x7fffff.
        r = (int64_t)round_half_even(std::ldexp(d, n - 1));
        if (r > most_positive) r = most_positive;
    }
    uint64_t mask = (uint64_t(1) << n) - 1;
    v.lo = (uint32_t)((uint64_t)r & mask);
    // A negative result fills hi (with the n-bit mask) and ext, so the word's sign carries into
    // the upper words that the integer operators read.
    if (r < 0) {
        v.hi = (uint32_t)mask;
        v.ext = VAL_EXT_MASK;
    } else {
        v.hi = 0;
        v.ext = 0;
    }
}

// |d| scaled to a pattern of `bits` bits holding a signed fraction with
// `frac` bits after the point: truncated toward zero, saturated, NaN most
// negative.  `limit` is the magnitude at which saturation starts.
static uint64_t fixed_from_double(double d, int bits, int frac, double limit) {
    uint64_t mask = (uint64_t(1) << bits) - 1;
    uint64_t min = uint64_t(1) << (bits - 1);
    // min is the sign bit alone, the most negative pattern, and min - 1 is the largest positive
    // one.
    if (std::isnan(d) || d <= -limit) return min;
    if (d >= limit) return min - 1;
    // Truncates |d| toward zero, then negates within the pattern: with bits 48 and frac 47, d =
    // -0.5 gives 2^48 - 2^46.
    uint64_t mag = (uint64_t)std::trunc(std::ldexp(std::fabs(d), frac));
    return d < 0 ? (0 - mag) & mask : mag;
}

double expr_long_fraction_to_double(uint32_t hi, uint32_t lo) {
    // Unpacked, this reads 48 bits scaled by 2^-47; packed, it reads 32 bits scaled by 2^-31, with
    // hi giving 8 of them.
    int hb = (expr_format_flags & FMT_PACKED) ? 8 : (int)VAL_W;
    uint64_t p = (uint64_t(hi) << VAL_W) | (lo & VAL_WORD_MASK);
    return std::ldexp((double)sign_extend(p, hb + VAL_W), -(hb + VAL_W - 1));
}

void expr_long_fraction_from_double(expr_value &v, double d) {
    int bits = (expr_format_flags & FMT_PACKED) ? 8 + (int)VAL_W : 2 * (int)VAL_W;
    uint64_t p = fixed_from_double(d, bits, bits - 1, 1.0);
    v.lo = (uint32_t)(p & VAL_WORD_MASK);
    v.hi = (uint32_t)(p >> VAL_W);
}

// Sixteen-bit mode keeps an accumulator in two words: hi holds the
// extension over the upper 8 fraction bits, i.e. the 40 bits hi:lo.
double expr_accum_to_double(uint32_t ext, uint32_t hi, uint32_t lo) {
    if (expr_format_flags & FMT_PACKED) {
        uint64_t p = (uint64_t(hi & 0xffff) << VAL_W) | (lo & VAL_WORD_MASK);
        // 40 bits with 31 after the point leave 8 integer bits, the same [-256, 256) range as the
        // 56-bit layout scaled by 2^-47.
        return std::ldexp((double)sign_extend(p, 40), -31);
    }
    uint64_t p = (uint64_t(ext & VAL_EXT_MASK) << (2 * VAL_W)) |
                 (uint64_t(hi & VAL_WORD_MASK) << VAL_W) | (lo & VAL_WORD_MASK);
    // Example: ext = 0x01 with hi and lo zero is 2^48 * 2^-47 = 2.0.
    return std::ldexp((double)sign_extend(p, VAL_BITS), -(2 * VAL_W - 1));
}

void expr_accum_from_double(expr_value &v, double d) {
    // Both accumulator layouts run out of integer bits at 256, so saturation starts there.
    const double limit = 256.0;
    if (expr_format_flags & FMT_PACKED) {
        uint64_t p = fixed_from_double(d, 40, 31, limit);
        v.lo = (uint32_t)(p & VAL_WORD_MASK);
        v.hi = (uint32_t)(p >> VAL_W);
        v.ext = 0;
        return;
    }
    uint64_t p = fixed_from_double(d, VAL_BITS, 2 * VAL_W - 1, limit);
    v.lo = (uint32_t)(p & VAL_WORD_MASK);
    v.hi = (uint32_t)((p >> VAL_W) & VAL_WORD_MASK);
    v.ext = (uint32_t)(p >> (2 * VAL_W));
}

void expr_value_fill_double(uint32_t fmt, expr_value &v) {
    expr_format_flags = fmt;
    // The accumulator class is checked first, then the two-word class; a value with neither is
    // read as one word at its own width.
    if (v.flags & EV_ACCUM)
        v.value = expr_accum_to_double(v.ext, v.hi, v.lo);
    else if (v.flags & EV_TWO_WORD)
        v.value = expr_long_fraction_to_double(v.hi, v.lo);
    else
        v.value = expr_fraction_to_double(v.flags, v.lo);
}

double expr_value_as_double(uint32_t fmt, expr_value &v) {
    // A float returns its value unchanged and leaves the global flags alone; an integer has its
    // value field overwritten with its fraction reading.
    if (!(v.flags & EV_FLOAT))
        expr_value_fill_double(fmt, v);
    return v.value;
}

void expr_value_from_double(uint32_t fmt, expr_value &v) {
    expr_format_flags = fmt;
    if (v.flags & EV_ACCUM)
        expr_accum_from_double(v, v.value);
    else if (!(v.flags & EV_TWO_WORD))
        expr_fraction_from_double(v, v.value);
    else {
        expr_long_fraction_from_double(v, v.value);
        // ext becomes all ones when the two-word pattern's sign bit is set (bit 7 of hi when
        // packed, bit 23 otherwise), so the sign the operators read from ext agrees.
        uint32_t sign = (fmt & FMT_PACKED) ? 0x80 : 0x800000;
        v.ext = (v.hi & sign) ? (uint32_t)VAL_EXT_MASK : 0u;
    }
}

// For instr_install (instr/instr_install.h).
void val_engine_reset() { val_reset(); }
