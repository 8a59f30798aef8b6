// C arithmetic in the target's number formats.
#include "cdb/cdb_arith.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "cdb/cdb_symtab.h"

namespace {

// Every arithmetic result is masked with W, E8 or a 48-bit mask before it is stored, so stray bits
// above a word's width never reach a value or a comparison.
constexpr uint32_t W = 0xffffff;      // one target word
constexpr uint32_t SIGN = 0x800000;   // its sign bit
constexpr uint32_t E8 = 0xff;         // accumulator extension
constexpr int FLOAT_BIAS = 8191;      // value = m/2^23 * 2^(e - 8191)
constexpr int FLOAT_INT_EXP = 8214;   // exponent of an integer mantissa (8191 + 23)

// Coarse class of a type that picks which arithmetic routine handles it; K_OTHER leads callers to
// an internal error.
enum kind { K_INT, K_LONG, K_FLOAT, K_FIXED, K_POINTER, K_OTHER };

// Pointer types are tested before the switch, so they become K_POINTER whatever their base type.
// The fixed-point family is whatever cdb_type_is_fixed accepts among the types left over.
kind kind_of(uint32_t t) {
    if (cdb_type_is_pointer(t)) return K_POINTER;
    switch (t) {
    case CDB_T_CHAR: case CDB_T_SHORT: case CDB_T_INT: case CDB_T_ENUM: case CDB_T_ENUM_MEMBER:
    case CDB_T_UCHAR: case CDB_T_USHORT: case CDB_T_UINT:
        return K_INT;
    case CDB_T_LONG: case CDB_T_ULONG:
        return K_LONG;
    case CDB_T_FLOAT: case CDB_T_DOUBLE:
        return K_FLOAT;
    default:
        return cdb_type_is_fixed(t) ? K_FIXED : K_OTHER;
    }
}

// Flipping the sign bit and subtracting it sign-extends without branching: 0xffffff gives 0x7fffff
// - 0x800000 = -1, and 0x000005 gives 5. sext8 does the same for the 8-bit extension, where 0xff
// gives -1.
int32_t sext24(uint32_t v) { return int32_t((v & W) ^ SIGN) - int32_t(SIGN); }
int32_t sext8(uint32_t v) { return int32_t((v & E8) ^ 0x80) - 0x80; }

// Pairs as 48-bit numbers in a uint64_t.
uint64_t pair_join(const uint32_t p[2]) { return (uint64_t(p[1] & W) << 24) | (p[0] & W); }
// Bits above 47 are dropped here, so every pair result wraps modulo 2^48.
void pair_split(uint64_t v, uint32_t out[2]) {
    out[0] = uint32_t(v) & W;
    out[1] = uint32_t(v >> 24) & W;
}
// Shifting left by 16 puts bit 47 at bit 63, and the arithmetic shift back copies it down: hi = lo
// = 0xffffff gives -1.
int64_t pair_signed(const uint32_t p[2]) {
    uint64_t v = pair_join(p);
    return int64_t(v << 16) >> 16;
}

// The 56-bit working triple (lo, hi, ext) as a signed number.
int64_t triple_signed(const cdb_words &t) {
    // The extension's 8 bits sit at 48..55, and the shift by 8 sign-extends from bit 55, so the
    // range is -2^55 to 2^55-1.
    uint64_t v = (uint64_t(t.w[2] & E8) << 48) | (uint64_t(t.w[1] & W) << 24) | (t.w[0] & W);
    return int64_t(v << 8) >> 8;
}
// Inverse of triple_signed; only the low 56 bits survive, so out-of-range sums wrap.
cdb_words triple_from(int64_t v) {
    uint64_t u = uint64_t(v);
    return cdb_words{{uint32_t(u) & W, uint32_t(u >> 24) & W, uint32_t(u >> 48) & E8}};
}

cdb_words words_of(const cdb_value *v) { return cdb_words{{v->lo, v->hi, v->ext}}; }
void put(cdb_value *out, uint32_t lo, uint32_t hi, uint32_t ext) {
    out->lo = lo;
    out->hi = hi;
    out->ext = ext;
}
void put_words(cdb_value *out, const cdb_words &w) { put(out, w.w[0], w.w[1], w.w[2]); }

void divide_by_zero() { cdb_error("attempt to divide by 0"); }

}  // namespace

// ------------------------------------------------------------- word pairs
void cdb_pair_add(const uint32_t a[2], const uint32_t b[2], uint32_t out[2]) {
    // The carry out of the low word (bit 24 of lo) is added into the high word; a carry out of the
    // high word is lost. For example, lo 0xffffff + 1 gives 0 with a carry of 1 into hi.
    uint32_t lo = (a[0] & W) + (b[0] & W);
    uint32_t hi = (a[1] & W) + (b[1] & W) + (lo >> 24);
    out[0] = lo & W;
    out[1] = hi & W;
}

// Two's complement by complementing and adding one, with the carry into hi. 0 maps to 0, and the
// most negative pair (hi 0x800000, lo 0) maps to itself.
void cdb_pair_neg(const uint32_t a[2], uint32_t out[2]) {
    uint32_t lo = (~a[0] & W) + 1;
    uint32_t hi = (~a[1] & W) + (lo >> 24);
    out[0] = lo & W;
    out[1] = hi & W;
}

// Both factors are below 2^48. The 64-bit product may wrap modulo 2^64, but its low 48 bits, the
// only ones kept, stay exact.
void cdb_pair_mul(const uint32_t a[2], const uint32_t b[2], uint32_t out[2]) {
    pair_split(pair_join(a) * pair_join(b), out);
}

// Unsigned only; callers strip signs first. The divisor > dividend test comes first and is false
// for a zero divisor, so 0/0 still reaches the error.
int cdb_pair_divmod(const uint32_t a[2], const uint32_t b[2], uint32_t quot[2], uint32_t rem[2]) {
    uint64_t dividend = pair_join(a), divisor = pair_join(b);
    if (divisor > dividend) {
        pair_split(0, quot);
        pair_split(dividend, rem);
        return 1;
    }
    if (divisor == 0) {
        divide_by_zero();
        return 0;
    }
    // Restoring division: line the divisor up under the dividend's top bit,
    // then one quotient bit per round.
    int shift = std::bit_width(dividend) - std::bit_width(divisor);
    // The loop runs shift+1 times. Example 100/7: bit widths 7 and 3 give shift 4 and d = 112. The
    // rounds give q bits 0, 1, 1, 1, 0, so q = 14 and r = 2.
    uint64_t d = divisor << shift, q = 0, r = dividend;
    for (int k = 0; k <= shift; k++) {
        q <<= 1;
        if (d <= r) {
            r -= d;
            q |= 1;
        }
        d >>= 1;
    }
    pair_split(q, quot);
    pair_split(r, rem);
    return 1;
}

// A 48-bit magnitude has at most 15 digits, so digits[20] is enough. The most negative value
// negates to itself but reads as the unsigned 2^47, so it prints correctly with a minus sign.
void cdb_pair_decimal(const uint32_t p[2], int is_signed, char *text) {
    uint32_t v[2] = {p[0] & W, p[1] & W};
    int negative = is_signed && (v[1] & SIGN);
    if (negative) cdb_pair_neg(v, v);
    char digits[20];
    int n = 0;
    const uint32_t ten[2] = {10, 0};
    // do/while so that zero still produces the single digit "0". Digits come out least significant
    // first and are copied back in reverse.
    do {
        uint32_t q[2], r[2];
        cdb_pair_divmod(v, ten, q, r);
        digits[n++] = char('0' + r[0]);
        v[0] = q[0];
        v[1] = q[1];
    } while (v[0] || v[1]);
    char *t = text;
    if (negative) *t++ = '-';
    while (n) *t++ = digits[--n];
    *t = 0;
}

// ------------------------------------------------------------- DSP float
void cdb_float_neg(uint32_t e, uint32_t m, uint32_t *re, uint32_t *rm) {
    // The mantissa is a 24-bit two's-complement fraction, normalized when bits 23 and 22 differ.
    // The value 0x800000 (-1.0) has no positive counterpart, so +1.0 is written as 0x400000 (0.5)
    // with the exponent raised by one.
    m &= W;
    if (m == SIGN) {
        *rm = 0x400000;
        *re = (e + 1) & W;
        return;
    }
    m = (0 - m) & W;
    // Negating 0x400000 (+0.5) gives 0xc00000, which has a redundant sign bit. One left shift
    // gives 0x800000 (-1.0) with the exponent lowered, the same value in normalized form.
    if ((m & 0xc00000) == 0xc00000) {
        m = (m << 1) & W;
        e = e - 1;
    }
    *rm = m;
    *re = e & W;
}

// Zero maps to the (0, 0) pair, which the other float routines treat as zero through the zero
// mantissa.
void cdb_float_from_int(uint32_t v, int is_signed, uint32_t *e, uint32_t *m) {
    v &= W;
    if (v == 0) {
        *e = *m = 0;
        return;
    }
    int negative = is_signed && (v & SIGN);
    if (negative) v = (0 - v) & W;
    uint32_t exp = FLOAT_INT_EXP;
    // Bit 23 of the magnitude is set only for unsigned values of 2^23 or more, or for -2^23, whose
    // negation is itself. These are halved, dropping the low bit, and the exponent is raised.
    if (v & SIGN) {
        v >>= 1;
        exp = FLOAT_INT_EXP + 1;
    } else {
        // Smaller magnitudes are shifted up until bit 22 is set. For v = 1: 22 shifts give m
        // 0x400000 and e 8192, which is 0.5 * 2^1 = 1.
        while (!(v & 0x400000)) {
            v <<= 1;
            exp--;
        }
    }
    if (negative) cdb_float_neg(exp, v, e, m);
    else {
        *e = exp;
        *m = v;
    }
}

// Same scheme as cdb_float_from_int for 48-bit values. Magnitudes of 2^23 or more are shifted
// right, truncating, and the exponent goes up; smaller ones are shifted left.
void cdb_float_from_long(const uint32_t p[2], int is_signed, uint32_t *e, uint32_t *m) {
    uint32_t v[2] = {p[0] & W, p[1] & W};
    if (!v[0] && !v[1]) {
        *e = *m = 0;
        return;
    }
    int negative = is_signed && (v[1] & SIGN);
    if (negative) cdb_pair_neg(v, v);
    uint64_t mag = pair_join(v);
    uint32_t exp = FLOAT_INT_EXP, kept = 0;
    // Example 2^24: two right shifts give 0x400000 with exp 8216, which is 0.5 * 2^25.
    while (mag >= SIGN) {
        kept = uint32_t(mag & 1);
        mag >>= 1;
        exp++;
    }
    int first = 1;
    while (!(mag & 0x400000)) {
        mag = (mag << 1) | (first ? kept : 0);
        first = 0;
        exp--;
    }
    if (negative) cdb_float_neg(exp, uint32_t(mag), e, m);
    else {
        *e = exp;
        *m = uint32_t(mag);
    }
}

double cdb_float_to_double(uint32_t e, uint32_t m) {
    m &= W;
    if (m == 0) return 0.0;
    // The signed mantissa is scaled by 2^(e - 8214), which equals (m/2^23) * 2^(e - 8191). A zero
    // mantissa is zero whatever the exponent word holds.
    return std::ldexp(double(sext24(m)), int(e & W) - FLOAT_INT_EXP);
}

void cdb_float_from_double(double d, uint32_t *e, uint32_t *m) {
    // NaN is mapped to zero.
    if (d == 0.0 || std::isnan(d)) {
        *e = *m = 0;
        return;
    }
    uint64_t bits;
    double mag = std::fabs(d);
    std::memcpy(&bits, &mag, sizeof bits);
    // An IEEE value 1.f * 2^(E-1023) equals 0.1f * 2^(E-1022). Matching this to e - 8191 gives e =
    // E + 7169; for 1.0, E = 1023 gives e 8192.
    uint32_t exp = uint32_t((bits >> 52) & 0x7ff) + 7169;
    // The hidden bit becomes bit 22 and the top 22 fraction bits fill the rest. The next fraction
    // bit rounds up, except at 0x7fffff, where rounding would carry into the sign bit.
    uint32_t mant = 0x400000 | uint32_t((bits >> 30) & 0x3fffff);
    if (((bits >> 29) & 1) && mant + 1 < SIGN) mant++;
    if (d < 0) cdb_float_neg(exp, mant, e, m);
    else {
        *e = exp & W;
        *m = mant;
    }
}

// The magnitude of a DSP float as (integer part, fraction non-zero), with
// "huge" set when it is 2^63 or more.
static uint64_t float_magnitude(uint32_t e, uint32_t m, int *negative, int *huge) {
    *negative = 0;
    *huge = 0;
    m &= W;
    if (m == 0) return 0;
    if (m & SIGN) {
        *negative = 1;
        cdb_float_neg(e, m, &e, &m);
    }
    // The integer part is m >> (8214 - e). For 1.0 (e 8192, m 0x400000) the shift is 22, giving 1.
    // A shift of 24 or more means the magnitude is below 1, so the result is 0.
    int shift = FLOAT_INT_EXP - int(e & W);
    if (shift >= 0) return shift >= 24 ? 0 : m >> shift;
    if (-shift > 40) {   // m >= 2^22, so m << 41 passes every range below
        *huge = 1;
        return 0;
    }
    return uint64_t(m) << -shift;
}

// Truncates toward zero and saturates. A signed value clamps to -2^23 or 2^23-1, so -3.7 becomes
// 0xfffffd (-3).
uint32_t cdb_float_to_int(uint32_t e, uint32_t m, int is_signed) {
    int negative, huge;
    uint64_t mag = float_magnitude(e, m, &negative, &huge);
    if (!is_signed) return huge || mag > W ? W : uint32_t(mag);   // negatives keep the magnitude
    if (negative) return huge || mag > SIGN ? SIGN : uint32_t(0 - mag) & W;
    return huge || mag >= SIGN ? SIGN - 1 : uint32_t(mag);
}

// Same rules at 48 bits: a signed value clamps to -2^47 or 2^47-1, and an unsigned one to 2^48-1.
void cdb_float_to_long(uint32_t e, uint32_t m, int is_signed, uint32_t out[2]) {
    int negative, huge;
    uint64_t mag = float_magnitude(e, m, &negative, &huge);
    const uint64_t top = uint64_t(1) << 47, all = (uint64_t(1) << 48) - 1;
    if (!is_signed) pair_split(huge || mag > all ? all : mag, out);
    else if (negative) pair_split(huge || mag > top ? top : (0 - mag) & all, out);
    else pair_split(huge || mag >= top ? top - 1 : mag, out);
}

void cdb_float_add(uint32_t e1, uint32_t m1, uint32_t e2, uint32_t m2, uint32_t *re, uint32_t *rm) {
    // Two-word forms: a negative mantissa sign-extended and halved (exponent
    // plus one), a positive one as it stands.
    auto form = [](uint32_t e, uint32_t m, int64_t *v) -> int {
        m &= W;
        // Halving a negative mantissa frees a bit, so the sum of the two aligned operands cannot
        // overflow negatively.
        if (m & SIGN) {
            *v = int64_t(sext24(m)) >> 1;
            return int(e & W) + 1;
        }
        *v = m;
        return int(e & W);
    };
    int64_t v1, v2;
    int x1 = form(e1, m1, &v1), x2 = form(e2, m2, &v2);
    int d = x1 - x2;
    // When the exponents differ by 24 or more, the smaller operand would shift away entirely, so
    // the larger one is returned unchanged.
    if (d >= 24) {
        *re = e1 & W;
        *rm = m1 & W;
        return;
    }
    if (d < -23) {
        *re = e2 & W;
        *rm = m2 & W;
        return;
    }
    int exp;
    // The smaller operand is aligned by an arithmetic right shift, which truncates its low bits.
    if (d >= 0) {
        v2 >>= d;
        exp = x1;
    } else {
        v1 >>= -d;
        exp = x2;
    }
    uint64_t sum = uint64_t(v1 + v2) & ((uint64_t(1) << 48) - 1);
    uint32_t lo = uint32_t(sum) & W, hi = uint32_t(sum >> 24) & W, kept = 0;
    // A zero sum yields the (0, 0) zero.
    if (lo == 0) {
        *re = *rm = 0;
        return;
    }
    // A positive sum that reached bit 23 is halved. For 1.0 + 1.0, 0x400000 + 0x400000 = 0x800000
    // becomes 0x400000 with exp 8193, which is 2.0.
    if (hi == 0 && (lo & SIGN)) {
        kept = lo & 1;
        lo >>= 1;
        exp++;
    }
    int first = 1;
    // Shifts out redundant sign bits until bits 23 and 22 differ. The guard stops after 24 rounds.
    for (int guard = 0; guard < 24 && ((lo >> 23) & 1) == ((lo >> 22) & 1); guard++) {
        lo = ((lo << 1) | (first ? kept : 0)) & W;
        first = 0;
        exp--;
    }
    *re = uint32_t(exp) & W;
    *rm = lo;
}

// Signs are removed first and their parity is kept, so only positive mantissas are multiplied.
void cdb_float_mul(uint32_t e1, uint32_t m1, uint32_t e2, uint32_t m2, uint32_t *re, uint32_t *rm) {
    int negative = 0;
    if (m1 & SIGN) {
        cdb_float_neg(e1, m1, &e1, &m1);
        negative ^= 1;
    }
    if (m2 & SIGN) {
        cdb_float_neg(e2, m2, &e2, &m2);
        negative ^= 1;
    }
    // Each mantissa is shifted left by one, scaling it by 2^24, so the product is the fraction
    // times 2^48.
    uint64_t product = (uint64_t(m1 & 0x7fffff) << 1) * (uint64_t(m2 & 0x7fffff) << 1);
    if (product == 0) {
        *re = *rm = 0;
        return;
    }
    // Each exponent carries the 8191 bias, so one bias is removed. For 1.0 * 1.0 the product 2^46
    // takes one normalizing shift, giving exp 8192, hi 0x800000 and mant 0x400000.
    int exp = int(e1 & W) + int(e2 & W) - FLOAT_BIAS;
    while (!(product & (uint64_t(1) << 47))) {
        product <<= 1;
        exp--;
    }
    uint32_t hi = uint32_t(product >> 24) & W;
    // The low bit of hi is the first bit below the kept 23, so it rounds half up. If the increment
    // carries into bit 24, the value is halved and the exponent raised.
    if (hi & 1) {
        hi++;
        if (hi & 0x1000000) {
            hi >>= 1;
            exp++;
        }
    }
    uint32_t mant = hi >> 1;
    if (negative) cdb_float_neg(uint32_t(exp), mant, re, rm);
    else {
        *re = uint32_t(exp) & W;
        *rm = mant;
    }
}

int cdb_float_div(uint32_t e1, uint32_t m1, uint32_t e2, uint32_t m2, uint32_t *re, uint32_t *rm) {
    // Division is done in host double and converted back, so it rounds like cdb_float_from_double.
    // Only a divisor that converts to 0.0 is refused.
    double divisor = cdb_float_to_double(e2, m2);
    if (divisor == 0.0) {
        cdb_error("attempt to divide by 0.0");
        return 0;
    }
    cdb_float_from_double(cdb_float_to_double(e1, m1) / divisor, re, rm);
    return 1;
}

int cdb_float_less(uint32_t e1, uint32_t m1, uint32_t e2, uint32_t m2) {
    int n1 = (m1 & SIGN) != 0, n2 = (m2 & SIGN) != 0;
    // When the signs differ, the negative operand is the lower one. With matching signs the order
    // relies on normalized mantissas.
    if (n1 != n2) return n1;
    e1 &= W;
    e2 &= W;
    m1 &= W;
    m2 &= W;
    if (!n1) return e1 < e2 || (e1 == e2 && m1 < m2);
    // Both negative: the larger magnitude is the lower value.
    return e1 > e2 || (e1 == e2 && m1 < m2);
}

// ------------------------------------------------------------- fixed-point
cdb_words cdb_fixed_widen(uint32_t type, const cdb_words &v) {
    // The working form is value * 2^47 over 56 bits. frac and accum fractions move into the high
    // word. Example: frac 0x400000 (0.5) becomes (0, 0x400000, 0) = 2^46, which is 0.5.
    uint32_t lo = v.w[0] & W, hi = v.w[1] & W;
    switch (type) {
    case CDB_T_FRAC: return {{0, lo, (lo & SIGN) ? E8 : 0}};
    case CDB_T_UFRAC: return {{0, lo, 0}};
    case CDB_T_LFRAC: return {{lo, hi, (hi & SIGN) ? E8 : 0}};
    case CDB_T_ULFRAC: return {{lo, hi, 0}};
    // The accum high word holds an 8-bit integer part, which becomes the extension.
    case CDB_T_ACCUM: return {{0, lo, hi & E8}};
    default: return {{lo, hi, v.w[2] & E8}};
    }
}

// frac and accum keep only the high working word, so the low 24 fraction bits are truncated.
cdb_words cdb_fixed_narrow(uint32_t type, const cdb_words &wf) {
    switch (type) {
    case CDB_T_FRAC: case CDB_T_UFRAC: return {{wf.w[1] & W, 0, 0}};
    case CDB_T_LFRAC: case CDB_T_ULFRAC: return {{wf.w[0] & W, wf.w[1] & W, 0}};
    case CDB_T_ACCUM: return {{wf.w[1] & W, wf.w[2] & E8, 0}};
    default: return {{wf.w[0] & W, wf.w[1] & W, wf.w[2] & E8}};
    }
}

cdb_words cdb_fixed_from_double(double d) {
    if (std::isnan(d)) return {{0, 0, 0}};
    if (d <= -256.0) return {{0, 0, 0x80}};
    if (d >= 256.0) return {{W, W, 0x7f}};
    // |d| * 2^23 = r + f, where r fills hi and ext and f * 2^24 fills lo, matching the 2^47 scale.
    // For 0.5, r = 2^22 and f = 0 give (0, 0x400000, 0).
    double scaled = std::fabs(d) * 8388608.0;   // 2^23
    double ipart;
    double f = std::modf(scaled, &ipart);
    uint64_t r = uint64_t(ipart);
    uint32_t fbits = uint32_t(std::ldexp(f, 24)) & W;
    if (d >= 0) return {{fbits, uint32_t(r) & W, uint32_t(r >> 24) & E8}};
    // A value with no fraction bits is negated exactly as a two's complement of r.
    if (fbits == 0) {
        uint64_t n = 0 - r;
        return {{0, uint32_t(n) & W, uint32_t(n >> 24) & E8}};
    }
    // The target's own conversion complements both parts; the result is one
    // unit of the lowest word short of the two's complement.
    return {{~fbits & W, ~uint32_t(r) & W, ~uint32_t(r >> 24) & E8}};
}

double cdb_fixed_working_to_double(const cdb_words &wf) {
    return std::ldexp(double(triple_signed(wf)), -47);
}

double cdb_fixed_to_double(uint32_t type, const cdb_words &v) {
    switch (type) {
    // frac and lfrac are read directly at their own scales, 2^23 and 2^47; the other types go
    // through the working form.
    case CDB_T_FRAC: return std::ldexp(double(sext24(v.w[0])), -23);
    case CDB_T_LFRAC: {
        uint32_t p[2] = {v.w[0], v.w[1]};
        return std::ldexp(double(pair_signed(p)), -47);
    }
    default: return cdb_fixed_working_to_double(cdb_fixed_widen(type, v));
    }
}

// Range of each fixed-point type: values at or above `top` and below
// `bottom` saturate.
static void fixed_range(uint32_t type, double *bottom, double *top) {
    switch (type) {
    case CDB_T_FRAC: case CDB_T_LFRAC: *bottom = -1.0; *top = 1.0; break;
    case CDB_T_UFRAC: case CDB_T_ULFRAC: *bottom = 0.0; *top = 2.0; break;
    default: *bottom = -256.0; *top = 256.0; break;
    }
}

// NaN is treated as 0. Out-of-range values take their type's extreme words, and in-range ones are
// converted at the working form and then narrowed.
cdb_words cdb_fixed_from_double_type(uint32_t type, double d) {
    double bottom, top;
    fixed_range(type, &bottom, &top);
    if (std::isnan(d)) d = 0;
    if (d >= top || d < bottom) {
        cdb_words limit;
        switch (type) {
        case CDB_T_FRAC: limit = {{d < 0 ? SIGN : SIGN - 1, 0, 0}}; break;
        case CDB_T_UFRAC: limit = {{d < 0 ? 0 : W, 0, 0}}; break;
        case CDB_T_LFRAC: limit = d < 0 ? cdb_words{{0, SIGN, 0}} : cdb_words{{W, SIGN - 1, 0}}; break;
        case CDB_T_ULFRAC: limit = d < 0 ? cdb_words{{0, 0, 0}} : cdb_words{{W, W, 0}}; break;
        case CDB_T_ACCUM: limit = d < 0 ? cdb_words{{0, 0x80, 0}} : cdb_words{{W, 0x7f, 0}}; break;
        // long accum relies on cdb_fixed_from_double's own saturation at +-256.
        default: limit = cdb_fixed_from_double(d); break;
        }
        return limit;
    }
    return cdb_fixed_narrow(type, cdb_fixed_from_double(d));
}

// ------------------------------------------------------- whole operations
static double value_to_double(const cdb_value *in);

// A fixed-point product or quotient with an integer or floating factor
// takes the factor at its own value (see cdb_ops.cpp); the fixed-point
// operands are of the result's type.
static double fixed_factor(uint32_t type, const cdb_value *v) {
    // An integer or floating operand counts at its numeric value. A fixed-point operand is read as
    // the result type, so 3 * frac 0.25 is 0.75.
    const kind k = kind_of(v->type);
    if (k == K_INT || k == K_LONG || k == K_FLOAT) return value_to_double(v);
    return cdb_fixed_to_double(type, words_of(v));
}

static int fixed_binary(int op, uint32_t type, const cdb_value *l, const cdb_value *r,
                        cdb_value *out) {
    cdb_words a = words_of(l), b = words_of(r);
    if (op == CDB_OP_ADD || op == CDB_OP_SUB) {
        // Sums wrap within the type's own words.
        int64_t x = triple_signed(cdb_fixed_widen(type, a));
        int64_t y = triple_signed(cdb_fixed_widen(type, b));
        put_words(out, cdb_fixed_narrow(type, triple_from(op == CDB_OP_ADD ? x + y : x - y)));
        return 1;
    }
    double x = fixed_factor(type, l), y = fixed_factor(type, r);
    if (op == CDB_OP_MUL) {
        put_words(out, cdb_fixed_from_double_type(type, x * y));
        return 1;
    }
    if (op == CDB_OP_DIV) {
        if (y == 0.0) {
            divide_by_zero();
            return 0;
        }
        put_words(out, cdb_fixed_from_double_type(type, x / y));
        return 1;
    }
    cdb_internal_error("cdbeval", 5112);
    return 0;
}

static int float_binary(int op, const cdb_value *l, const cdb_value *r, cdb_value *out) {
    uint32_t e, m;
    switch (op) {
    // (lo, hi) carry (exponent, mantissa) for floating types, and ext is cleared in the result.
    case CDB_OP_ADD: cdb_float_add(l->lo, l->hi, r->lo, r->hi, &e, &m); break;
    case CDB_OP_SUB: {
        uint32_t ne, nm;
        // Subtraction adds the negated right operand, using the same normalization as addition.
        cdb_float_neg(r->lo, r->hi, &ne, &nm);
        cdb_float_add(l->lo, l->hi, ne, nm, &e, &m);
        break;
    }
    case CDB_OP_MUL: cdb_float_mul(l->lo, l->hi, r->lo, r->hi, &e, &m); break;
    case CDB_OP_DIV:
        if (!cdb_float_div(l->lo, l->hi, r->lo, r->hi, &e, &m)) return 0;
        break;
    default:
        cdb_internal_error("cdbeval", 5113);
        return 0;
    }
    put(out, e, m, 0);
    return 1;
}

static int shift(int op, uint32_t type, int is_long, const cdb_value *l, const cdb_value *r,
                 cdb_value *out) {
    // Shifts work on 24 or 48 bits. A right shift is arithmetic for signed types, which is decided
    // by the operand's top bit.
    int width = is_long ? 48 : 24;
    uint64_t mask = is_long ? (uint64_t(1) << 48) - 1 : W;
    uint32_t lp[2] = {l->lo, is_long ? l->hi : 0};
    uint64_t v = pair_join(lp);
    int negative = !cdb_type_is_unsigned(type) && ((v >> (width - 1)) & 1);
    uint64_t count = r->lo & W;
    uint64_t result;
    // A count with a non-zero high word, or one of width or more, gives 0, except that SHR of a
    // negative value gives all ones (-1).
    if ((r->hi & W) != 0 || count >= uint64_t(width))
        result = op == CDB_OP_SHR && negative ? mask : 0;
    else if (op == CDB_OP_SHL)
        result = (v << count) & mask;
    else if (negative)
        result = (v >> count) | (mask & ~(mask >> count));
    else
        result = v >> count;
    uint32_t p[2];
    pair_split(result, p);
    put(out, p[0], is_long ? p[1] : 0, 0);
    return 1;
}

static int integer_binary(int op, uint32_t type, int is_long, const cdb_value *l,
                          const cdb_value *r, cdb_value *out) {
    int is_signed = !cdb_type_is_unsigned(type);
    // One-word operands use lo only, with hi treated as 0, so both widths share the pair routines.
    uint32_t a[2] = {l->lo & W, is_long ? l->hi & W : 0};
    uint32_t b[2] = {r->lo & W, is_long ? r->hi & W : 0};
    uint32_t res[2] = {0, 0};
    switch (op) {
    case CDB_OP_ADD: cdb_pair_add(a, b, res); break;
    case CDB_OP_SUB: {
        uint32_t nb[2];
        cdb_pair_neg(b, nb);
        cdb_pair_add(a, nb, res);
        break;
    }
    case CDB_OP_MUL: cdb_pair_mul(a, b, res); break;
    case CDB_OP_AND: case CDB_OP_OR: case CDB_OP_XOR:
        for (int k = 0; k < 2; k++)
            res[k] = op == CDB_OP_AND ? a[k] & b[k] : op == CDB_OP_OR ? a[k] | b[k] : a[k] ^ b[k];
        put(out, res[0], is_long ? res[1] : 0, (op == CDB_OP_AND ? l->ext & r->ext
                                               : op == CDB_OP_OR ? l->ext | r->ext
                                                                 : l->ext ^ r->ext) & E8);
        // A one-word result keeps no extension bits, even when the operands carried some.
        if (!is_long) out->ext = 0;
        return 1;
    case CDB_OP_SHL: case CDB_OP_SHR:
        return shift(op, type, is_long, l, r, out);
    case CDB_OP_DIV: case CDB_OP_MOD:
        if (!is_long) {
            if (b[0] == 0) {
                cdb_error(op == CDB_OP_DIV ? "attempt to divide by 0" : "attempt to perform modulus by 0");
                return 0;
            }
            if (is_signed) {
                int64_t x = sext24(a[0]), y = sext24(b[0]);
                // Example: -7 / 2 = -3 and -7 % 2 = -1.
                int64_t q = op == CDB_OP_DIV ? x / y : x % y;   // truncation, sign of the dividend
                res[0] = uint32_t(q) & W;
            } else {
                res[0] = op == CDB_OP_DIV ? a[0] / b[0] : a[0] % b[0];
            }
            break;
        } else {
            // Long division works on magnitudes. The quotient is negated when the signs differ,
            // and the remainder takes the dividend's sign, matching the one-word case. A zero
            // divisor reports through cdb_pair_divmod's "divide by 0" message, even for %.
            int na = is_signed && (a[1] & SIGN), nb = is_signed && (b[1] & SIGN);
            if (na) cdb_pair_neg(a, a);
            if (nb) cdb_pair_neg(b, b);
            uint32_t q[2], rem[2];
            if (!cdb_pair_divmod(a, b, q, rem)) return 0;
            if (op == CDB_OP_DIV) {
                if (na != nb) cdb_pair_neg(q, q);
                res[0] = q[0];
                res[1] = q[1];
            } else {
                if (na) cdb_pair_neg(rem, rem);
                res[0] = rem[0];
                res[1] = rem[1];
            }
        }
        break;
    default:
        cdb_internal_error("cdbeval", 5114);
        return 0;
    }
    put(out, res[0], is_long ? res[1] : 0, 0);
    return 1;
}

int cdb_arith_binary(int op, uint32_t type, const cdb_value *l, const cdb_value *r,
                     cdb_value *out) {
    // Pointer types fall to the internal error, since pointer arithmetic is not handled here.
    switch (kind_of(type)) {
    case K_INT: return integer_binary(op, type, 0, l, r, out);
    case K_LONG: return integer_binary(op, type, 1, l, r, out);
    case K_FLOAT: return float_binary(op, l, r, out);
    case K_FIXED: return fixed_binary(op, type, l, r, out);
    default:
        cdb_internal_error("cdbeval", 5115);
        return 0;
    }
}

int cdb_arith_unary(int op, uint32_t type, const cdb_value *in, cdb_value *out) {
    kind k = kind_of(type);
    if (op == CDB_OP_COMPL) {
        if (k != K_INT && k != K_LONG) {
            cdb_internal_error("cdbeval", 5116);
            return 0;
        }
        put(out, ~in->lo & W, k == K_LONG ? ~in->hi & W : 0, 0);
        return 1;
    }
    if (op != CDB_OP_SUB) {
        cdb_internal_error("cdbeval", 5117);
        return 0;
    }
    switch (k) {
    case K_INT: put(out, (0 - in->lo) & W, 0, 0); return 1;
    case K_LONG: {
        uint32_t p[2] = {in->lo, in->hi};
        cdb_pair_neg(p, p);
        put(out, p[0], p[1], 0);
        return 1;
    }
    case K_FLOAT: {
        uint32_t e, m;
        cdb_float_neg(in->lo, in->hi, &e, &m);
        put(out, e, m, 0);
        return 1;
    }
    case K_FIXED:
        // Fixed-point negation goes through the signed working form; for the unsigned fraction
        // types it wraps.
        put_words(out, cdb_fixed_narrow(type, triple_from(-triple_signed(cdb_fixed_widen(type, words_of(in))))));
        return 1;
    default:
        cdb_internal_error("cdbeval", 5118);
        return 0;
    }
}

int cdb_arith_less(uint32_t type, const cdb_value *l, const cdb_value *r) {
    switch (type) {
    case CDB_T_CHAR: case CDB_T_SHORT: case CDB_T_INT: case CDB_T_ENUM: case CDB_T_ENUM_MEMBER:
    // frac shares int's scale-free signed compare, because both are one signed word.
    case CDB_T_FRAC:
        return sext24(l->lo) < sext24(r->lo);
    case CDB_T_UCHAR: case CDB_T_USHORT: case CDB_T_UINT: case CDB_T_UFRAC:
        return (l->lo & W) < (r->lo & W);
    case CDB_T_LONG: case CDB_T_LFRAC: {
        uint32_t a[2] = {l->lo, l->hi}, b[2] = {r->lo, r->hi};
        return pair_signed(a) < pair_signed(b);
    }
    case CDB_T_ULONG: case CDB_T_ULFRAC: {
        uint32_t a[2] = {l->lo, l->hi}, b[2] = {r->lo, r->hi};
        return pair_join(a) < pair_join(b);
    }
    case CDB_T_ACCUM:
        // The accum integer part (low 8 bits of hi) is compared signed first, then the fraction
        // word unsigned.
        return sext8(l->hi) < sext8(r->hi) || (sext8(l->hi) == sext8(r->hi) && (l->lo & W) < (r->lo & W));
    case CDB_T_LACCUM:
        return triple_signed(words_of(l)) < triple_signed(words_of(r));
    case CDB_T_FLOAT: case CDB_T_DOUBLE:
        return cdb_float_less(l->lo, l->hi, r->lo, r->hi);
    default:
        if (cdb_type_is_pointer(type)) return (l->lo & W) < (r->lo & W);
        cdb_internal_error("cdbeval", 5119);
        return 0;
    }
}

int cdb_arith_equal(uint32_t type, const cdb_value *l, const cdb_value *r) {
    if (cdb_type_is_pointer(type)) return ((l->lo ^ r->lo) & W) == 0;
    // Only the masked bits of each value word are compared, so stray high bits never make two
    // equal values differ.
    switch (cdb_type_value_words(type)) {
    case 1: return ((l->lo ^ r->lo) & W) == 0;
    case 2:
        if (type == CDB_T_ACCUM) return ((l->lo ^ r->lo) & W) == 0 && ((l->hi ^ r->hi) & E8) == 0;
        return ((l->lo ^ r->lo) & W) == 0 && ((l->hi ^ r->hi) & W) == 0;
    case 3:
        return ((l->lo ^ r->lo) & W) == 0 && ((l->hi ^ r->hi) & W) == 0 && ((l->ext ^ r->ext) & E8) == 0;
    default:
        cdb_internal_error("cdbeval", 5120);
        return 0;
    }
}

// Host double of any arithmetic value (integers exactly).
static double value_to_double(const cdb_value *in) {
    uint32_t t = in->type;
    switch (kind_of(t)) {
    case K_INT: return cdb_type_is_unsigned(t) ? double(in->lo & W) : double(sext24(in->lo));
    case K_LONG: {
        uint32_t p[2] = {in->lo, in->hi};
        return cdb_type_is_unsigned(t) ? double(pair_join(p)) : double(pair_signed(p));
    }
    case K_FLOAT: return cdb_float_to_double(in->lo, in->hi);
    case K_FIXED: return cdb_fixed_to_double(t, words_of(in));
    // Pointers count by their address word only.
    case K_POINTER: return double(in->lo & W);
    default: return 0.0;
    }
}

int cdb_arith_convert(uint32_t to, const cdb_value *in, cdb_value *out) {
    uint32_t from = in->type;
    kind kf = kind_of(from), kt = kind_of(to);
    if (kf == K_OTHER || kt == K_OTHER) {
        cdb_internal_error("cdbeval", 5121);
        return 0;
    }
    uint32_t lo = in->lo & W, hi = in->hi & W;
    switch (kt) {
    case K_POINTER:
        if (kf == K_FLOAT) {
            cdb_error("cannot cast from float to pointer");
            return 0;
        }
        // The address is masked and the high word is set to the default data space, whatever the
        // source's high word held.
        put(out, lo & cdb_address_mask, uint32_t(cdb_default_space()), 0);
        return 1;
    case K_INT:
        if (kf == K_FLOAT) put(out, cdb_float_to_int(in->lo, in->hi, !cdb_type_is_unsigned(to)), 0, 0);
        else if (kf == K_FIXED) {
            double d = std::trunc(value_to_double(in));
            put(out, cdb_type_is_unsigned(to) ? uint32_t(std::fabs(d)) & W : uint32_t(int32_t(d)) & W, 0, 0);
        } else put(out, lo, kf == K_POINTER ? hi : 0, 0);
        return 1;
    case K_LONG:
        if (kf == K_FLOAT) {
            uint32_t p[2];
            cdb_float_to_long(in->lo, in->hi, !cdb_type_is_unsigned(to), p);
            put(out, p[0], p[1], 0);
        } else if (kf == K_FIXED) {
            double d = std::trunc(value_to_double(in));
            uint32_t p[2];
            pair_split(cdb_type_is_unsigned(to) ? uint64_t(std::fabs(d)) : uint64_t(int64_t(d)), p);
            put(out, p[0], p[1], 0);
        } else if (kf == K_LONG) {
            put(out, lo, hi, 0);
        } else {
            // A signed one-word source is sign-extended into the high word. An unsigned source, or
            // a pointer, gets a zero high word.
            int sign = kf == K_INT && !cdb_type_is_unsigned(from) && (lo & SIGN);
            put(out, lo, sign ? W : 0, 0);
        }
        return 1;
    case K_FLOAT: {
        uint32_t e, m;
        if (kf == K_INT) cdb_float_from_int(lo, !cdb_type_is_unsigned(from), &e, &m);
        else if (kf == K_LONG) {
            uint32_t p[2] = {lo, hi};
            cdb_float_from_long(p, !cdb_type_is_unsigned(from), &e, &m);
        } else if (kf == K_FLOAT) {
            // float and double share one format, so the words are copied.
            e = lo;
            m = hi;
        } else if (kf == K_FIXED) {
            cdb_float_from_double(value_to_double(in), &e, &m);
        } else {
            cdb_error("cannot cast from pointer to float");
            return 0;
        }
        put(out, e, m, 0);
        return 1;
    }
    case K_FIXED:
        // Conversions within the family are exact through the working form until the narrowing
        // truncates or wraps. Other sources are saturated through double.
        if (kf == K_FIXED) put_words(out, cdb_fixed_narrow(to, cdb_fixed_widen(from, words_of(in))));
        else put_words(out, cdb_fixed_from_double_type(to, value_to_double(in)));
        return 1;
    default:
        cdb_internal_error("cdbeval", 5122);
        return 0;
    }
}
