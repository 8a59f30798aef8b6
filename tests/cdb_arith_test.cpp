// C arithmetic in the target's formats, checked against the numbers the
// formats stand for: every expectation is computed here from the format's
// definition (value = m/2^23 * 2^(e-8191), fraction = word / 2^23, ...),
// not from the routines under test.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "cdb/cdb_arith.h"
#include "cdb/cdb_value.h"
#include "support/test_fe.h"

namespace {

// Builds a test value from a type code and up to three 24-bit words; the value starts zeroed, so
// words that are not passed are zero.
cdb_value val(uint32_t type, uint32_t lo, uint32_t hi = 0, uint32_t ext = 0) {
    cdb_value v{};
    v.type = type;
    v.lo = lo;
    v.hi = hi;
    v.ext = ext;
    return v;
}

// The real number a DSP float stands for, by its definition.
double float_meaning(uint32_t e, uint32_t m) {
    // Sign-extends the 24-bit mantissa from bit 23. For example, 0x800000 becomes -8388608, which
    // is -1.0 after the division by 2^23.
    int64_t sm = (m & 0x800000) ? int64_t(m) - 0x1000000 : int64_t(m);
    // Scales the signed fraction by 2^(e-8191). For example, e=8192 and m=0x400000 give 0.5 * 2^1
    // = 1.0, and e=8193 and m=0xa00000 give -0.75 * 4 = -3.0.
    return double(sm) / 8388608.0 * std::pow(2.0, double(int64_t(e) - 8191));
}

// Normalised mantissa: 0x400000-0x7fffff or 0x800000-0xbfffff, or zero.
bool normalised(uint32_t e, uint32_t m) {
    // A zero mantissa counts as normalised only with exponent 0, so the one accepted zero encoding
    // has both words zero.
    if (m == 0) return e == 0;
    // Positive mantissas cover [0.5, 1) and negative ones cover [-1, -0.5), so the top two bits
    // always differ.
    return (m >= 0x400000 && m <= 0x7fffff) || (m >= 0x800000 && m <= 0xbfffff);
}

// Sign-extends a 24-bit word, so 0xfffff9 becomes -7 and 0x7fffff stays 8388607.
int64_t s24(uint32_t v) { return (v & 0x800000) ? int64_t(v) - 0x1000000 : int64_t(v); }

// One table row: a label for failure output, an operator, the operand type, two one-word operands,
// and the low word the operation must produce.
struct int_case {
    const char *what;
    int op;
    uint32_t type;
    uint32_t a, b;
    uint32_t want;
};

TEST(CdbArithInt, EdgeCasesOfOneWordIntegers) {
    // Words are 24-bit two's complement, where 0xfffff9 is -7 and 0xfffffd is -3. The product row
    // works out as 0x1000 * 0x1001 = 0x1001000, which keeps 0x001000 modulo 2^24.
    const int_case cases[] = {
        {"max int + 1 turns negative", CDB_OP_ADD, CDB_T_INT, 0x7fffff, 1, 0x800000},
        {"-7 / 2 truncates toward zero", CDB_OP_DIV, CDB_T_INT, 0xfffff9, 2, 0xfffffd},
        {"-7 % 2 takes the dividend's sign", CDB_OP_MOD, CDB_T_INT, 0xfffff9, 2, 0xffffff},
        {"7 % -2 is positive", CDB_OP_MOD, CDB_T_INT, 7, 0xfffffe, 1},
        {"1 << 24 is 0", CDB_OP_SHL, CDB_T_INT, 1, 24, 0},
        {"1 << 23 sets the sign", CDB_OP_SHL, CDB_T_INT, 1, 23, 0x800000},
        {"-1 >> 30 stays all ones", CDB_OP_SHR, CDB_T_INT, 0xffffff, 30, 0xffffff},
        {"-16 >> 2 fills with the sign", CDB_OP_SHR, CDB_T_INT, 0xfffff0, 2, 0xfffffc},
        {"unsigned >> fills with 0", CDB_OP_SHR, CDB_T_UINT, 0xfffff0, 4, 0x0fffff},
        {"unsigned >> 24 is 0", CDB_OP_SHR, CDB_T_UINT, 0xffffff, 24, 0},
        {"positive >> 40 is 0", CDB_OP_SHR, CDB_T_INT, 0x123, 40, 0},
        {"unsigned division", CDB_OP_DIV, CDB_T_UINT, 0xfffff9, 2, 0x7ffffc},
        {"unsigned remainder", CDB_OP_MOD, CDB_T_UINT, 0xfffff9, 16, 9},
        {"min / -1 wraps to min", CDB_OP_DIV, CDB_T_INT, 0x800000, 0xffffff, 0x800000},
        {"product modulo 2^24", CDB_OP_MUL, CDB_T_INT, 0x1000, 0x1001, 0x001000},
        {"negative product", CDB_OP_MUL, CDB_T_INT, 0xfffffd, 5, 0xfffff1},
        {"difference", CDB_OP_SUB, CDB_T_INT, 3, 5, 0xfffffe},
        {"and", CDB_OP_AND, CDB_T_INT, 0xf0f0f0, 0x3c3c3c, 0x303030},
        {"or", CDB_OP_OR, CDB_T_UINT, 0xf00000, 0x00000f, 0xf0000f},
        {"xor", CDB_OP_XOR, CDB_T_CHAR, 0xff, 0x0f, 0xf0},
    };
    // Each operation must report success with 1. One-word types must leave the high word at 0.
    for (const int_case &c : cases) {
        cdb_value a = val(c.type, c.a), b = val(c.type, c.b), r{};
        ASSERT_EQ(cdb_arith_binary(c.op, c.type, &a, &b, &r), 1) << c.what;
        EXPECT_EQ(r.lo, c.want) << c.what;
        EXPECT_EQ(r.hi, 0u) << c.what;
    }
}

TEST(CdbArithInt, RandomOperandsAgreeWithHostArithmetic) {
    // Lives for the whole test; other tests read the messages it collects through its errors list.
    test_fe fe;
    // A fixed seed makes every run see the same operands.
    std::mt19937 rng(7);
    for (int k = 0; k < 2000; k++) {
        uint32_t a = rng() & 0xffffff, b = rng() & 0xffffff;
        // Every fifth pair uses a divisor below 256, so division and remainder also run with large
        // quotients.
        if (k % 5 == 0) b &= 0xff;
        for (uint32_t type : {uint32_t(CDB_T_INT), uint32_t(CDB_T_UINT)}) {
            bool sig = type == CDB_T_INT;
            // The host reference works in 64 bits, signed types sign-extended and unsigned ones
            // taken as they are. The widest product, about 2^48, therefore cannot overflow.
            int64_t x = sig ? s24(a) : int64_t(a), y = sig ? s24(b) : int64_t(b);
            // The host's `/` and `%` truncate toward zero, the rule C requires. A zero divisor
            // marks the case undefined, so it is skipped here and left to the division-by-zero
            // test.
            struct { int op; int64_t want; bool defined; } ops[] = {
                {CDB_OP_ADD, x + y, true}, {CDB_OP_SUB, x - y, true}, {CDB_OP_MUL, x * y, true},
                {CDB_OP_DIV, y ? x / y : 0, y != 0}, {CDB_OP_MOD, y ? x % y : 0, y != 0},
            };
            for (auto &o : ops) {
                if (!o.defined) continue;
                cdb_value va = val(type, a), vb = val(type, b), r{};
                ASSERT_EQ(cdb_arith_binary(o.op, type, &va, &vb, &r), 1);
                // Host results are reduced modulo 2^24 before comparing. For example, 3 - 5 = -2
                // becomes 0xfffffe.
                ASSERT_EQ(r.lo, uint32_t(o.want) & 0xffffff) << "op " << o.op << " " << a << " " << b;
            }
            cdb_value va = val(type, a), vb = val(type, b);
            // The comparison must follow the type's signedness: 0x800000 is below 1 as an int but
            // above it as a uint.
            EXPECT_EQ(cdb_arith_less(type, &va, &vb), x < y ? 1 : 0);
        }
    }
}

// Longs are held as two 24-bit words, lo for bits 0-23 and hi for bits 24-47.
TEST(CdbArithLong, PairsCarryDivideAndShift) {
    test_fe fe;
    // Splits a 48-bit host value into the two words. Bits above 47 are dropped.
    auto l = [](uint64_t v) { return val(CDB_T_LONG, uint32_t(v) & 0xffffff, uint32_t(v >> 24) & 0xffffff); };
    auto joined = [](const cdb_value &v) { return (uint64_t(v.hi) << 24) | v.lo; };
    const uint64_t M = (uint64_t(1) << 48) - 1;
    // 0xffffff + 1 overflows the low word, so the result must be lo 0 and hi 1.
    cdb_value a = l(0xffffff), one = l(1), r{};
    ASSERT_EQ(cdb_arith_binary(CDB_OP_ADD, CDB_T_LONG, &a, &one, &r), 1);
    EXPECT_EQ(joined(r), 0x1000000u) << "carry into the high word";

    std::mt19937_64 rng(11);
    for (int k = 0; k < 3000; k++) {
        uint64_t x = rng() & M, y = rng() & M;
        // Every third pair uses a divisor below 2^16, so quotients span most of the 48 bits.
        if (k % 3 == 0) y &= 0xffff;
        if (k % 7 == 0) y = 0x1000000;   // a divisor with an empty low word
        // Masking can leave y at zero; 1 replaces it, because division by zero has its own test.
        if (y == 0) y = 1;
        // Shifting left by 16 moves bit 47 to bit 63, and the arithmetic shift back sign-extends.
        // For example, 0xffffffffffff becomes -1.
        int64_t sx = int64_t(x << 16) >> 16, sy = int64_t(y << 16) >> 16;
        cdb_value vx = l(x), vy = l(y);
        // Shift counts are taken modulo 48, so host shifts stay below the 64-bit width and inside
        // the long's range.
        struct { int op; uint32_t type; uint64_t want; } cases[] = {
            {CDB_OP_ADD, CDB_T_LONG, (x + y) & M},
            {CDB_OP_SUB, CDB_T_LONG, (x - y) & M},
            {CDB_OP_MUL, CDB_T_LONG, (x * y) & M},
            {CDB_OP_DIV, CDB_T_LONG, uint64_t(sx / sy) & M},
            {CDB_OP_MOD, CDB_T_LONG, uint64_t(sx % sy) & M},
            {CDB_OP_DIV, CDB_T_ULONG, x / y},
            {CDB_OP_MOD, CDB_T_ULONG, x % y},
            {CDB_OP_SHL, CDB_T_LONG, (x << (y % 48)) & M},
            {CDB_OP_SHR, CDB_T_LONG, uint64_t(sx >> (y % 48)) & M},
            {CDB_OP_SHR, CDB_T_ULONG, x >> (y % 48)},
        };
        for (auto &c : cases) {
            cdb_value b = vy;
            // Shifts take their count as a separate long holding y % 48, not y itself.
            if (c.op == CDB_OP_SHL || c.op == CDB_OP_SHR) b = l(y % 48);
            // The same operand words serve the signed and unsigned cases, so the type is reset for
            // each case.
            vx.type = b.type = c.type;
            ASSERT_EQ(cdb_arith_binary(c.op, c.type, &vx, &b, &r), 1);
            ASSERT_EQ(joined(r), c.want) << "op " << c.op << " x " << x << " y " << y;
        }
        vx.type = vy.type = CDB_T_LONG;
        // A value with bit 47 set is negative as a long but large as a ulong, so the two
        // comparisons can disagree.
        EXPECT_EQ(cdb_arith_less(CDB_T_LONG, &vx, &vy), sx < sy ? 1 : 0);
        vx.type = vy.type = CDB_T_ULONG;
        EXPECT_EQ(cdb_arith_less(CDB_T_ULONG, &vx, &vy), x < y ? 1 : 0);
        // 24 bytes hold the longest text: "-140737488355328" (-2^47) is 16 characters plus the
        // terminator.
        char text[24];
        uint32_t p[2] = {vx.lo, vx.hi};
        // The second argument selects signed (1) or unsigned (0) printing, as the two expectations
        // show.
        cdb_pair_decimal(p, 1, text);
        EXPECT_EQ(std::string(text), std::to_string(sx));
        cdb_pair_decimal(p, 0, text);
        EXPECT_EQ(std::string(text), std::to_string(x));
    }
    // A shift count with a non-empty high word gives 0 or all ones.
    cdb_value neg = l(M), big = l(uint64_t(1) << 24);
    // neg is all ones (-1), and the count 2^24 has an empty low word with hi 1. Shifting right
    // keeps all ones, and shifting left empties the value.
    ASSERT_EQ(cdb_arith_binary(CDB_OP_SHR, CDB_T_LONG, &neg, &big, &r), 1);
    EXPECT_EQ(joined(r), M);
    ASSERT_EQ(cdb_arith_binary(CDB_OP_SHL, CDB_T_LONG, &neg, &big, &r), 1);
    EXPECT_EQ(joined(r), 0u);
}

TEST(CdbArithErrors, DivisionByZeroIsReportedAndFails) {
    test_fe fe;
    struct { int op; uint32_t type; const char *message; } cases[] = {
        {CDB_OP_DIV, CDB_T_INT, "C error: attempt to divide by 0"},
        {CDB_OP_MOD, CDB_T_INT, "C error: attempt to perform modulus by 0"},
        {CDB_OP_DIV, CDB_T_LONG, "C error: attempt to divide by 0"},
        {CDB_OP_MOD, CDB_T_LONG, "C error: attempt to divide by 0"},
        {CDB_OP_DIV, CDB_T_ULONG, "C error: attempt to divide by 0"},
        {CDB_OP_DIV, CDB_T_FLOAT, "C error: attempt to divide by 0.0"},
        {CDB_OP_DIV, CDB_T_FRAC, "C error: attempt to divide by 0"},
    };
    for (auto &c : cases) {
        // Errors are cleared for each case, so exactly one message must come from this division.
        fe.errors.clear();
        // Every word of the divisor is zero, and the dividend is nonzero.
        cdb_value a = val(c.type, 0x400000), zero = val(c.type, 0), r{};
        // Floats keep the exponent in lo and the mantissa in hi; 8192:0x400000 is 1.0.
        if (c.type == CDB_T_FLOAT) a = val(c.type, 8192, 0x400000);
        // A failed operation returns 0 and reports one message. The table expects the modulus
        // wording only for int; the other rows expect the division wording.
        EXPECT_EQ(cdb_arith_binary(c.op, c.type, &a, &zero, &r), 0);
        ASSERT_EQ(fe.errors.size(), 1u) << c.message;
        EXPECT_EQ(fe.errors[0], c.message);
    }
    // Quiet evaluations (watches, conditions) fail without a word.
    fe.errors.clear();
    // cdb_set_quiet returns the previous setting, which is restored after the division so later
    // evaluations report errors again.
    int old = cdb_set_quiet(1);
    cdb_value a = val(CDB_T_INT, 1), zero = val(CDB_T_INT, 0), r{};
    EXPECT_EQ(cdb_arith_binary(CDB_OP_DIV, CDB_T_INT, &a, &zero, &r), 0);
    cdb_set_quiet(old);
    EXPECT_TRUE(fe.errors.empty());
}

// ----------------------------------------------------------------- floats
TEST(CdbArithFloat, KnownEncodings) {
    // Each row can be checked from the definition. For example, 1.5 is 0x600000/2^23 = 0.75 times
    // 2^(8192-8191).
    struct { double d; uint32_t e, m; } cases[] = {
        {1.0, 8192, 0x400000}, {-1.0, 8191, 0x800000}, {0.0, 0, 0},
        {2.0, 8193, 0x400000}, {0.5, 8191, 0x400000}, {1.5, 8192, 0x600000},
        {-3.0, 8193, 0xa00000},
    };
    for (auto &c : cases) {
        uint32_t e, m;
        // Each encoding is checked in both directions and against float_meaning. The last check
        // ensures the table itself agrees with the format.
        cdb_float_from_double(c.d, &e, &m);
        EXPECT_EQ(e, c.e) << c.d;
        EXPECT_EQ(m, c.m) << c.d;
        EXPECT_EQ(float_meaning(c.e, c.m), c.d);
        EXPECT_EQ(cdb_float_to_double(c.e, c.m), c.d);
    }
}

TEST(CdbArithFloat, ConversionFromDoubleKeepsTwentyThreeBitsAndRounds) {
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> mant(0.5, 1.0);
    for (int k = 0; k < 5000; k++) {
        // Magnitudes run over [0.5, 1) * 2^-100 to 2^99, so every rounding path and sign is
        // covered.
        double d = std::ldexp(mant(rng), int(rng() % 200) - 100);
        if (k & 1) d = -d;
        uint32_t e, m;
        cdb_float_from_double(d, &e, &m);
        ASSERT_TRUE(normalised(e, m)) << d;
        double back = float_meaning(e, m);
        // 22 fraction bits below the leading one, rounded: within one unit of the 23rd.
        EXPECT_LE(std::fabs(back - d), std::ldexp(std::fabs(d), -22)) << d;
        // Converting back to a double must give exactly the stored value, with no further
        // rounding.
        EXPECT_EQ(cdb_float_to_double(e, m), back);
        // Negation is exact and keeps the format normalised.
        uint32_t ne, nm;
        // Negation cannot always keep the exponent. -1.0 is 8191:0x800000, and +1.0 has no
        // mantissa at that exponent, so it must become 8192:0x400000 to stay normalised.
        cdb_float_neg(e, m, &ne, &nm);
        ASSERT_TRUE(normalised(ne, nm));
        EXPECT_EQ(float_meaning(ne, nm), -back);
    }
}

TEST(CdbArithFloat, IntegersEnterExactly) {
    std::mt19937 rng(5);
    for (int k = 0; k < 3000; k++) {
        uint32_t v = rng() & 0xffffff;
        uint32_t e, m;
        // A flag of 1 reads the word as signed. Any 24-bit signed value fits the sign plus 23
        // mantissa bits, so it must arrive unrounded.
        cdb_float_from_int(v, 1, &e, &m);
        ASSERT_TRUE(normalised(e, m));
        EXPECT_EQ(float_meaning(e, m), double(s24(v))) << v;
        cdb_float_from_int(v, 0, &e, &m);
        // Unsigned values with bit 23 set keep 23 bits: the lowest is dropped.
        EXPECT_EQ(float_meaning(e, m), double(v < 0x800000 ? v : v & ~1u)) << v;
        // Builds a 48-bit unsigned value whose low word is v, split into the low and high words
        // the long routines take.
        uint64_t wide = (uint64_t(rng()) << 24 | v) & ((uint64_t(1) << 48) - 1);
        uint32_t p[2] = {uint32_t(wide) & 0xffffff, uint32_t(wide >> 24)};
        cdb_float_from_long(p, 0, &e, &m);
        ASSERT_TRUE(normalised(e, m));
        // The expected result keeps the top 23 significant bits by truncation. For example, 2^30 +
        // 1 has bit width 31, so it shifts right by 8, dropping the 1, and scales back to 2^30.
        // Values of width 23 or less stay exact.
        double want = double(wide >> std::max(0, int(std::bit_width(wide)) - 23)) *
                      std::pow(2.0, std::max(0, int(std::bit_width(wide)) - 23));
        EXPECT_EQ(float_meaning(e, m), want) << wide;
    }
}

TEST(CdbArithFloat, OperationsAgreeWithTheValuesTheyStandFor) {
    test_fe fe;
    std::mt19937_64 rng(9);
    std::uniform_real_distribution<double> mant(0.5, 1.0);
    // Returns the value the encoding really holds, not d, so host references start from the same
    // rounded operands.
    auto random_float = [&](uint32_t *e, uint32_t *m) {
        double d = std::ldexp(mant(rng), int(rng() % 40) - 20);
        if (rng() & 1) d = -d;
        cdb_float_from_double(d, e, m);
        return float_meaning(*e, *m);
    };
    for (int k = 0; k < 4000; k++) {
        uint32_t e1, m1, e2, m2, e, m;
        double x = random_float(&e1, &m1), y = random_float(&e2, &m2);
        cdb_float_mul(e1, m1, e2, m2, &e, &m);
        ASSERT_TRUE(normalised(e, m));
        // A product may be off by about two units of the 23rd bit relative to its size.
        EXPECT_LE(std::fabs(float_meaning(e, m) - x * y), std::ldexp(std::fabs(x * y), -21)) << x << "*" << y;
        cdb_float_add(e1, m1, e2, m2, &e, &m);
        ASSERT_TRUE(normalised(e, m));
        // Cancellation can make the sum tiny, so the bound is taken relative to the larger operand
        // instead of the result.
        double big = std::max(std::fabs(x), std::fabs(y));
        // Aligning drops the smaller operand's low bits and a negative
        // operand's lowest bit: about one unit of the larger's last place.
        EXPECT_LE(std::fabs(float_meaning(e, m) - (x + y)), std::ldexp(big, -20)) << x << "+" << y;
        // Random operands have a magnitude of at least 0.5 * 2^-20, so the divisor is never zero
        // and the division must succeed.
        ASSERT_EQ(cdb_float_div(e1, m1, e2, m2, &e, &m), 1);
        EXPECT_LE(std::fabs(float_meaning(e, m) - x / y), std::ldexp(std::fabs(x / y), -21));
        // Ordering must be exact, with no tolerance.
        EXPECT_EQ(cdb_float_less(e1, m1, e2, m2), x < y ? 1 : 0) << x << "<" << y;
    }
}

TEST(CdbArithFloat, EdgeCases) {
    test_fe fe;
    // Builds a float value, with the exponent in lo and the mantissa in hi.
    auto f = [](double d) {
        cdb_value v{};
        v.type = CDB_T_FLOAT;
        cdb_float_from_double(d, &v.lo, &v.hi);
        return v;
    };
    cdb_value r{};
    cdb_value a = f(-6.0), b = f(2.0);
    ASSERT_EQ(cdb_arith_binary(CDB_OP_DIV, CDB_T_FLOAT, &a, &b, &r), 1);
    EXPECT_EQ(float_meaning(r.lo, r.hi), -3.0);
    a = f(1.0), b = f(-1.0);
    // 1 + (-1) must give the single zero encoding, with both words zero.
    ASSERT_EQ(cdb_arith_binary(CDB_OP_ADD, CDB_T_FLOAT, &a, &b, &r), 1);
    EXPECT_EQ(r.lo, 0u);
    EXPECT_EQ(r.hi, 0u);
    // -1 - 1 = -2: subtraction is checked with the operands swapped from the addition.
    ASSERT_EQ(cdb_arith_binary(CDB_OP_SUB, CDB_T_FLOAT, &b, &a, &r), 1);
    EXPECT_EQ(float_meaning(r.lo, r.hi), -2.0);
    a = f(-3.0), b = f(-2.0);
    // The comparisons span negative against negative, negative against zero, and zero against
    // negative.
    EXPECT_EQ(cdb_arith_less(CDB_T_FLOAT, &a, &b), 1);
    EXPECT_EQ(cdb_arith_less(CDB_T_FLOAT, &b, &a), 0);
    cdb_value zero = f(0.0);
    EXPECT_EQ(cdb_arith_less(CDB_T_FLOAT, &a, &zero), 1);
    EXPECT_EQ(cdb_arith_less(CDB_T_FLOAT, &zero, &b), 0);
    EXPECT_EQ(cdb_arith_equal(CDB_T_FLOAT, &b, &b), 1);
    // A huge exponent gap leaves the larger operand as it was.
    a = f(1.0e6), b = f(1.0e-6);
    // 1e6 and 1e-6 are about 40 binary orders apart, well beyond the 23 mantissa bits. Aligning
    // therefore leaves nothing of the smaller operand.
    ASSERT_EQ(cdb_arith_binary(CDB_OP_ADD, CDB_T_FLOAT, &a, &b, &r), 1);
    EXPECT_EQ(r.lo, a.lo);
    EXPECT_EQ(r.hi, a.hi);
}

TEST(CdbArithFloat, ToIntegersTruncateAndSaturateOnlyOutOfRange) {
    test_fe fe;
    // Conversion truncates toward zero, so 2.5 gives 2 and -2.5 gives 0xfffffe, and clamps at the
    // target's limits. For example, 2^23 is just above the int maximum 0x7fffff. For longs,
    // 1.5*2^40 = 3*2^39, so hi = 3*2^15 = 0x18000. Its negative, 2^48 - 3*2^39, gives hi 0xfe8000.
    struct { double d; uint32_t type; uint32_t lo, hi; } cases[] = {
        {2.5, CDB_T_INT, 2, 0},
        {-2.5, CDB_T_INT, 0xfffffe, 0},
        {-2.5, CDB_T_UINT, 2, 0},
        {1.5, CDB_T_INT, 1, 0},
        {-1.5, CDB_T_UINT, 1, 0},
        {0.75, CDB_T_INT, 0, 0},
        {8388607.0, CDB_T_INT, 0x7fffff, 0},
        {8388608.0, CDB_T_INT, 0x7fffff, 0},
        {16777216.0, CDB_T_INT, 0x7fffff, 0},
        {-8388608.0, CDB_T_INT, 0x800000, 0},
        {-0x1p30, CDB_T_INT, 0x800000, 0},
        {8388608.0, CDB_T_UINT, 0x800000, 0},
        {16777214.0, CDB_T_UINT, 0xfffffe, 0},
        {16777216.0, CDB_T_UINT, 0xffffff, 0},
        {0x1p100, CDB_T_UINT, 0xffffff, 0},
        {16777216.0, CDB_T_LONG, 0, 1},
        {-16777216.0, CDB_T_LONG, 0, 0xffffff},
        {0x1.8p40, CDB_T_LONG, 0, 0x18000},
        {0x1.8p40, CDB_T_ULONG, 0, 0x18000},
        {-0x1.8p40, CDB_T_LONG, 0, 0xfe8000},
        {0x1.8p46, CDB_T_LONG, 0, 0x600000},
        {0x1p47, CDB_T_LONG, 0xffffff, 0x7fffff},
        {0x1p47, CDB_T_ULONG, 0, 0x800000},
        {-0x1p47, CDB_T_LONG, 0, 0x800000},
        {0x1p70, CDB_T_LONG, 0xffffff, 0x7fffff},
        {-0x1p70, CDB_T_LONG, 0, 0x800000},
        {0x1p70, CDB_T_ULONG, 0xffffff, 0xffffff},
    };
    for (auto &c : cases) {
        cdb_value in{}, out{};
        // The source is typed double but is encoded with the same exponent and mantissa words as a
        // float.
        in.type = CDB_T_DOUBLE;
        cdb_float_from_double(c.d, &in.lo, &in.hi);
        // The expectation holds for the value the float really stores.
        ASSERT_EQ(float_meaning(in.lo, in.hi), c.d) << c.d;
        // Only lo and hi are compared, so the table gives no expectation for ext.
        ASSERT_EQ(cdb_arith_convert(c.type, &in, &out), 1);
        EXPECT_EQ(out.lo, c.lo) << c.d << " to " << c.type;
        EXPECT_EQ(out.hi, c.hi) << c.d << " to " << c.type;
    }
}

// ------------------------------------------------------------ fixed-point
double frac_meaning(uint32_t lo) { return double(s24(lo)) / 8388608.0; }
// An accumulator is a 32-bit signed value scaled by 2^-23, with 8 extension bits above the 24-bit
// word. For example, ext 0xff and lo 0 give (0xff000000 - 2^32) / 2^23 = -2.0.
double accum_meaning(uint32_t lo, uint32_t ext8) {
    int64_t v = (int64_t(ext8 & 0xff) << 24) | lo;
    if (ext8 & 0x80) v -= int64_t(1) << 32;
    return double(v) / 8388608.0;
}

TEST(CdbArithFixed, EdgeCases) {
    test_fe fe;
    cdb_value r{};
    cdb_value half = val(CDB_T_FRAC, 0x400000);
    // 0.5 * 0.5 = 0.25 is exact in frac form.
    ASSERT_EQ(cdb_arith_binary(CDB_OP_MUL, CDB_T_FRAC, &half, &half, &r), 1);
    EXPECT_EQ(frac_meaning(r.lo), 0.25);
    cdb_value q3 = val(CDB_T_FRAC, 0x600000);
    // 0.75 + 0.5: 0x600000 + 0x400000 = 0xa00000, which reads back as -0.75.
    ASSERT_EQ(cdb_arith_binary(CDB_OP_ADD, CDB_T_FRAC, &q3, &half, &r), 1);
    EXPECT_EQ(frac_meaning(r.lo), -0.75) << "frac sums wrap";
    cdb_value m1 = val(CDB_T_FRAC, 0x800000);
    // -1.0 * -1.0 = 1.0 lies outside frac's range [-1, 1), so the product must clamp instead of
    // wrapping.
    ASSERT_EQ(cdb_arith_binary(CDB_OP_MUL, CDB_T_FRAC, &m1, &m1, &r), 1);
    EXPECT_EQ(r.lo, 0x7fffffu) << "-1.0 * -1.0 saturates at the largest frac";
    // 2/3 * 2^23 = 5592405.33, which truncates to 5592405, that is 0x555555.
    ASSERT_EQ(cdb_arith_binary(CDB_OP_DIV, CDB_T_FRAC, &half, &q3, &r), 1);
    EXPECT_EQ(r.lo, 0x555555u) << "0.5 / 0.75, truncated";
    ASSERT_EQ(cdb_arith_binary(CDB_OP_DIV, CDB_T_FRAC, &q3, &half, &r), 1);
    EXPECT_EQ(r.lo, 0x7fffffu) << "1.5 has no frac form: saturates";
    // accum: 1.0 is extension 0, low word 0x800000; -2.0 is 0xff:0.
    cdb_value one = val(CDB_T_ACCUM, 0x800000, 0);
    EXPECT_EQ(accum_meaning(one.lo, one.hi), 1.0);
    // Extension 1 is 2^24 / 2^23 = 2.0. Unary SUB negates it to ext 0xff, lo 0.
    cdb_value two = val(CDB_T_ACCUM, 0, 1);
    ASSERT_EQ(cdb_arith_unary(CDB_OP_SUB, CDB_T_ACCUM, &two, &r), 1);
    EXPECT_EQ(r.lo, 0u);
    EXPECT_EQ(r.hi, 0xffu);
    ASSERT_EQ(cdb_arith_binary(CDB_OP_MUL, CDB_T_ACCUM, &two, &two, &r), 1);
    EXPECT_EQ(accum_meaning(r.lo, r.hi), 4.0);
    // ext 0x7f is 127 * 2^24 / 2^23 = 254.0. 254 * 2 = 508 is past the largest accumulator, ext
    // 0x7f and lo 0xffffff, so the product clamps there.
    cdb_value big = val(CDB_T_ACCUM, 0, 0x7f);   // 254.0
    ASSERT_EQ(cdb_arith_binary(CDB_OP_MUL, CDB_T_ACCUM, &big, &two, &r), 1);
    EXPECT_EQ(r.lo, 0xffffffu) << "beyond 256 saturates";
    EXPECT_EQ(r.hi, 0x7fu);
    // Sums are not clamped: 508 lies outside [-256, 256) and reads back as 508 - 512 = -4.
    ASSERT_EQ(cdb_arith_binary(CDB_OP_ADD, CDB_T_ACCUM, &big, &big, &r), 1);
    EXPECT_EQ(accum_meaning(r.lo, r.hi), -4.0) << "accum sums wrap at 2^8";
    // A long accumulator scales by 2^47, so hi 0x800000 is 1.0. Its negation is 2^56 - 2^47 in 56
    // bits, which gives ext 0xff, hi 0x800000, lo 0.
    cdb_value lone = val(CDB_T_LACCUM, 0, 0x800000, 0);
    cdb_value neg{};
    ASSERT_EQ(cdb_arith_unary(CDB_OP_SUB, CDB_T_LACCUM, &lone, &neg), 1);
    EXPECT_EQ(neg.lo, 0u);
    EXPECT_EQ(neg.hi, 0x800000u);
    EXPECT_EQ(neg.ext, 0xffu) << "-1.0 as long accum";
}

TEST(CdbArithFixed, DoubleConversionsMatchTheDefinitions) {
    // Each row gives a type's scale (1/step) and its range [bottom, top).
    struct { uint32_t type; double scale; double bottom, top; } types[] = {
        {CDB_T_FRAC, 0x1p23, -1.0, 1.0},   {CDB_T_UFRAC, 0x1p23, 0.0, 2.0},
        {CDB_T_LFRAC, 0x1p47, -1.0, 1.0},  {CDB_T_ULFRAC, 0x1p47, 0.0, 2.0},
        {CDB_T_ACCUM, 0x1p23, -256.0, 256.0}, {CDB_T_LACCUM, 0x1p47, -256.0, 256.0},
    };
    std::mt19937_64 rng(13);
    std::uniform_real_distribution<double> any(-300.0, 300.0), small(-2.0, 2.0);
    for (auto &t : types) {
        for (int k = 0; k < 2000; k++) {
            // Odd iterations draw from a range wider than any type, and even ones stay near the
            // frac range.
            double d = (k & 1) ? any(rng) : small(rng);
            // Every fiftieth value is a multiple of 1/32 in [-1, 31/32], which each type can hold
            // exactly inside its range.
            if (k % 50 == 0) d = std::ldexp(double(int(rng() % 64) - 32), -5);   // exact values
            cdb_words w = cdb_fixed_from_double_type(t.type, d);
            double back = cdb_fixed_to_double(t.type, w);
            double step = 1.0 / t.scale;
            // Values at or above the top clamp to one step below it. For example, frac 1.0 becomes
            // 1 - 2^-23.
            if (d >= t.top) {
                EXPECT_EQ(back, t.top - step) << t.type << " " << d;
            } else if (d < t.bottom) {
                EXPECT_EQ(back, t.bottom) << t.type << " " << d;
            } else {
                // Truncated to the type's step (negatives may land one step low).
                EXPECT_LE(std::fabs(back - d), 2 * step * std::max(1.0, std::fabs(d))) << t.type << " " << d;
                // This holds only for values that are multiples of 1/32, which must convert
                // exactly.
                if (d == std::ldexp(std::round(std::ldexp(d, 5)), -5)) {
                    EXPECT_EQ(back, d) << t.type << " exact " << d;
                }
            }
        }
    }
    // The working form's own limits.
    cdb_words lo = cdb_fixed_from_double(-300.0), hi = cdb_fixed_from_double(1000.0);
    EXPECT_EQ(cdb_fixed_working_to_double(lo), -256.0);
    EXPECT_EQ(lo.w[2], 0x80u);
    EXPECT_EQ(cdb_fixed_working_to_double(hi), 256.0 - 0x1p-47);
}

TEST(CdbArithFixed, WideningAndNarrowingWithinTheFamily) {
    test_fe fe;
    // Narrowing drops words. Frac targets keep the word holding the top of the fraction and lose
    // the extension. Widening a frac to an accumulator sign-extends into the extension only for
    // signed fracs, so 0xc00000 gets ext 0xff from frac and 0 from ufrac.
    struct { uint32_t from, to; uint32_t lo, hi, ext; uint32_t want_lo, want_hi; } cases[] = {
        {CDB_T_FRAC, CDB_T_ACCUM, 0xc00000, 0, 0, 0xc00000, 0xff},           // -0.5 keeps its value
        {CDB_T_UFRAC, CDB_T_ACCUM, 0xc00000, 0, 0, 0xc00000, 0},             // 1.5
        {CDB_T_ACCUM, CDB_T_FRAC, 0x400000, 0x03, 0, 0x400000, 0},           // 3.5 wraps to 0.5
        {CDB_T_LFRAC, CDB_T_FRAC, 0x123456, 0x400000, 0, 0x400000, 0},       // low word dropped
        {CDB_T_FRAC, CDB_T_LFRAC, 0x400000, 0, 0, 0, 0x400000},
        {CDB_T_LACCUM, CDB_T_ACCUM, 0x123456, 0x800000, 0x01, 0x800000, 0x01},
    };
    for (auto &c : cases) {
        cdb_value in = val(c.from, c.lo, c.hi, c.ext), out{};
        ASSERT_EQ(cdb_arith_convert(c.to, &in, &out), 1);
        EXPECT_EQ(out.lo, c.want_lo) << c.from << "->" << c.to;
        EXPECT_EQ(out.hi, c.want_hi) << c.from << "->" << c.to;
    }
}

TEST(CdbArithConvert, IntoAndOutOfTheFixedPointFamily) {
    test_fe fe;
    cdb_value out{};
    // Rows cover exact values (3 and -3), clamping (1000 to 256 - 2^-23, int 1 to the largest
    // frac) and float sources, where 8193:0xa00000 is -3.0.
    struct { cdb_value in; uint32_t to; double want; } cases[] = {
        {val(CDB_T_INT, 3), CDB_T_ACCUM, 3.0},
        {val(CDB_T_INT, 0xfffffd), CDB_T_ACCUM, -3.0},
        {val(CDB_T_INT, 1000), CDB_T_ACCUM, 256.0 - 0x1p-23},
        {val(CDB_T_INT, 1), CDB_T_FRAC, 1.0 - 0x1p-23},
        {val(CDB_T_INT, 0xffffff), CDB_T_FRAC, -1.0},
        {val(CDB_T_LONG, 5, 0), CDB_T_LACCUM, 5.0},
        {val(CDB_T_FLOAT, 8192, 0x400000), CDB_T_FRAC, 1.0 - 0x1p-23},   // 1.0 has no frac form
        {val(CDB_T_FLOAT, 8191, 0x400000), CDB_T_FRAC, 0.5},
        {val(CDB_T_FLOAT, 8193, 0xa00000), CDB_T_ACCUM, -3.0},
    };
    for (auto &c : cases) {
        ASSERT_EQ(cdb_arith_convert(c.to, &c.in, &out), 1);
        out.type = c.to;
        // Reads the converted words back through the double conversion, with ext as the third
        // word.
        EXPECT_EQ(cdb_fixed_to_double(c.to, cdb_words{{out.lo, out.hi, out.ext}}), c.want) << c.in.type << "->" << c.to;
    }
    // Out of the family: into float through the value, into int truncated.
    cdb_value q = val(CDB_T_ACCUM, 0xc00000, 0xfe);   // -1.25 + ... : ext 0xfe:0xc00000
    // The definition gives (0xfec00000 - 2^32) / 2^23 = -2.5, which a float holds exactly and
    // which truncates to the int -2.
    double qd = accum_meaning(q.lo, q.hi);
    ASSERT_EQ(cdb_arith_convert(CDB_T_FLOAT, &q, &out), 1);
    EXPECT_EQ(float_meaning(out.lo, out.hi), qd);
    ASSERT_EQ(cdb_arith_convert(CDB_T_INT, &q, &out), 1);
    EXPECT_EQ(s24(out.lo), int64_t(std::trunc(qd)));
}

TEST(CdbArithConvert, IntegersLongsPointersAndFloats) {
    test_fe fe;
    cdb_value out{};
    // 0xfffffe is -2 as an int but 16777214 as a uint. Widening to long must sign-extend only the
    // first.
    cdb_value neg = val(CDB_T_INT, 0xfffffe), uns = val(CDB_T_UINT, 0xfffffe);
    ASSERT_EQ(cdb_arith_convert(CDB_T_LONG, &neg, &out), 1);
    EXPECT_EQ(out.hi, 0xffffffu) << "signed ints extend their sign";
    ASSERT_EQ(cdb_arith_convert(CDB_T_LONG, &uns, &out), 1);
    EXPECT_EQ(out.hi, 0u);
    ASSERT_EQ(cdb_arith_convert(CDB_T_DOUBLE, &neg, &out), 1);
    EXPECT_EQ(float_meaning(out.lo, out.hi), -2.0);
    // Only bit 47 is set, which as a long is -2^47. A float holds this power of two exactly.
    cdb_value big = val(CDB_T_LONG, 0, 0x800000);   // -2^47
    ASSERT_EQ(cdb_arith_convert(CDB_T_FLOAT, &big, &out), 1);
    EXPECT_EQ(float_meaning(out.lo, out.hi), -std::ldexp(1.0, 47));
    // The type word carries a pointer level from bit 4 up. The high word, 1 here, must survive the
    // cast to int unchanged.
    cdb_value ptr = val(CDB_T_INT | (CDB_L_POINTER << 4), 0x123, 1);
    ASSERT_EQ(cdb_arith_convert(CDB_T_INT, &ptr, &out), 1);
    EXPECT_EQ(out.lo, 0x123u);
    EXPECT_EQ(out.hi, 1u) << "a pointer's space is carried along";
    fe.errors.clear();
    cdb_value f = val(CDB_T_FLOAT, 8192, 0x400000);
    // The cast must fail with a return of 0 and report exactly one message, which names float to
    // pointer.
    EXPECT_EQ(cdb_arith_convert(0x14, &f, &out), 0);
    ASSERT_EQ(fe.errors.size(), 1u);
    EXPECT_EQ(fe.errors[0], "C error: cannot cast from float to pointer");
}

TEST(CdbArithInt, NegationAndComplement) {
    cdb_value r{};
    // The most negative int negates to itself. For longs, -(2^24) gives hi 0xffffff and lo 0, and
    // -1 fills both words. Complement flips all 24 bits of each word.
    struct { uint32_t type; uint32_t lo, hi; int op; uint32_t want_lo, want_hi; } cases[] = {
        {CDB_T_INT, 1, 0, CDB_OP_SUB, 0xffffff, 0},
        {CDB_T_INT, 0x800000, 0, CDB_OP_SUB, 0x800000, 0},
        {CDB_T_LONG, 0, 1, CDB_OP_SUB, 0, 0xffffff},
        {CDB_T_LONG, 1, 0, CDB_OP_SUB, 0xffffff, 0xffffff},
        {CDB_T_INT, 0x0f0f0f, 0, CDB_OP_COMPL, 0xf0f0f0, 0},
        {CDB_T_ULONG, 0, 0x0000ff, CDB_OP_COMPL, 0xffffff, 0xffff00},
        {CDB_T_FRAC, 0x400000, 0, CDB_OP_SUB, 0xc00000, 0},
        {CDB_T_LFRAC, 0, 0x400000, CDB_OP_SUB, 0, 0xc00000},
    };
    for (auto &c : cases) {
        cdb_value in = val(c.type, c.lo, c.hi);
        ASSERT_EQ(cdb_arith_unary(c.op, c.type, &in, &r), 1);
        EXPECT_EQ(r.lo, c.want_lo) << c.type;
        EXPECT_EQ(r.hi, c.want_hi) << c.type;
    }
}

TEST(CdbArithOrder, FixedAndAccumulatorOrders) {
    // Unsigned types read bit 23 as a magnitude: ufrac 0x800000 is 1.0 and above 0x7fffff, while
    // as a frac it is -1.0 and below. Accumulator ext 0xff is -2.0 and below 0xffffff/2^23, which
    // is almost 2. Only 8 extension bits count, so 0x101 equals 0x01. Long accumulator ext 0x80 is
    // the most negative value.
    struct { uint32_t type; cdb_value a, b; int less, equal; } cases[] = {
        {CDB_T_FRAC, val(CDB_T_FRAC, 0x800000), val(CDB_T_FRAC, 0x7fffff), 1, 0},
        {CDB_T_UFRAC, val(CDB_T_UFRAC, 0x800000), val(CDB_T_UFRAC, 0x7fffff), 0, 0},
        {CDB_T_ACCUM, val(CDB_T_ACCUM, 0, 0xff), val(CDB_T_ACCUM, 0xffffff, 0), 1, 0},
        {CDB_T_ACCUM, val(CDB_T_ACCUM, 5, 0x101), val(CDB_T_ACCUM, 5, 0x01), 0, 1},   // only 8 extension bits count
        {CDB_T_LFRAC, val(CDB_T_LFRAC, 0xffffff, 0x800000), val(CDB_T_LFRAC, 0, 0), 1, 0},
        {CDB_T_ULFRAC, val(CDB_T_ULFRAC, 0, 0x800000), val(CDB_T_ULFRAC, 0xffffff, 0x7fffff), 0, 0},
        {CDB_T_LACCUM, val(CDB_T_LACCUM, 0, 0, 0x80), val(CDB_T_LACCUM, 0, 0, 0x7f), 1, 0},
    };
    for (auto &c : cases) {
        EXPECT_EQ(cdb_arith_less(c.type, &c.a, &c.b), c.less) << c.type;
        EXPECT_EQ(cdb_arith_equal(c.type, &c.a, &c.b), c.equal) << c.type;
    }
}

}  // namespace
