// Expression values: fixed-point conversions and the integer/float operators,
// checked against independent formulas and an int64 oracle.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "base/reset.h"
#include "instr/errmsg.h"
#include "instr/val_ops.h"
#include "instr/val_value.h"

namespace {

const uint32_t F24 = FMT_W24 | FMT_ADDR24;

class Values : public ::testing::Test {
protected:
    // engine_reset runs first and then the format is set to F24, so every test starts from the
    // same global state whatever an earlier test left in expr_format_flags.
    void SetUp() override {
        engine_reset();
        expr_format_flags = F24;
    }
};

expr_value integer(int64_t n, uint32_t flags = EV_ONE_WORD | EV_INTEGER) {
    // Sets the words through expr_value_set_int56 and then overwrites flags, so a caller can pick
    // the size class; the default is one word.
    expr_value v{};
    expr_value_set_int56(v, n);
    v.flags = flags;
    return v;
}

expr_value floating(double d) {
    // Only value and the flags are set; the word fields stay zero.
    expr_value v{};
    v.value = d;
    v.flags = EV_FLOAT | EV_ACCUM;
    return v;
}

// Sign-extend a 56-bit pattern: the oracle's view of the words.
int64_t wrap56(int64_t n) {
    // Keeps the low 56 bits and copies bit 55 into the top 8; e.g. 2^55 becomes -2^55, while -1
    // stays -1.
    uint64_t p = (uint64_t)n & ((uint64_t(1) << 56) - 1);
    if (p >> 55) p |= ~((uint64_t(1) << 56) - 1);
    return (int64_t)p;
}

TEST_F(Values, OneWordFromDoubleEdgeTable) {
    // q is one step of a 24-bit signed fraction. Ties round to even: 2.5q gives 2, 3.5q gives 4,
    // 0.5q gives 0 and 1.5q gives 2; out-of-range values and infinities saturate to $7fffff or
    // $800000, and NaN gives $800000.
    const double q = std::ldexp(1.0, -23);
    struct Row { double d; uint32_t lo; } rows[] = {
        {0.5, 0x400000}, {-0.5, 0xc00000}, {1.0, 0x7fffff}, {2.0, 0x7fffff},
        {-1.0, 0x800000}, {-3.0, 0x800000},
        {std::numeric_limits<double>::quiet_NaN(), 0x800000},
        {std::numeric_limits<double>::infinity(), 0x7fffff},
        {-std::numeric_limits<double>::infinity(), 0x800000},
        {2.5 * q, 0x000002}, {3.5 * q, 0x000004}, {-2.5 * q, 0xfffffe},
        {-3.5 * q, 0xfffffc}, {2.4 * q, 0x000002}, {2.6 * q, 0x000003},
        {0.5 * q, 0x000000}, {1.5 * q, 0x000002}, {-0.5 * q, 0x000000},
        {1.0 - q / 4, 0x7fffff},  // rounds up to 2^23 and saturates
        {0.0, 0}, {-0.0, 0},
    };
    for (const Row &r : rows) {
        expr_value v{};
        // hi is preset to a nonzero value to show that the conversion overwrites it with the sign
        // extension (all ones for a negative word, zero otherwise); ext follows the same rule in 8
        // bits.
        v.hi = 0x1234;
        expr_fraction_from_double(v, r.d);
        EXPECT_EQ(v.lo, r.lo) << r.d;
        bool negative = r.lo & 0x800000;
        EXPECT_EQ(v.hi, negative ? 0xffffffu : 0u) << r.d;
        EXPECT_EQ(v.ext, negative ? 0xffu : 0u) << r.d;
    }
}

TEST_F(Values, OneWordToDoubleReadsSignedFractionOfItsWidth) {
    // Flags with no width bit read 24 bits, and each width takes its own top bit as the sign:
    // EV_W4 $f is -1/8, and EV_W16 $12c000 keeps only $c000, giving -0.5.
    struct Row { uint32_t flags; uint32_t word; double d; } rows[] = {
        {0, 0x800000, -1.0},
        {0, 0x7fffff, 1.0 - std::ldexp(1.0, -23)},
        {0, 0x400000, 0.5},
        {EV_W24, 0xc00000, -0.5},
        {EV_W16, 0x8000, -1.0},
        {EV_W16, 0x12c000, -0.5},  // bits above the width are ignored
        {EV_W8, 0x40, 0.5},
        {EV_W4, 0xf, -0.125},
        {EV_W12, 0x800, -1.0},
        {EV_W20, 0x40000, 0.5},
        {EV_W32, 0x80000000, -1.0},
        {EV_W32, 0x40000000, 0.5},
    };
    for (const Row &r : rows)
        EXPECT_EQ(expr_fraction_to_double(r.flags, r.word), r.d) << std::hex << r.word;
}

TEST_F(Values, PackedModeReadsOneWordAsSixteenBits) {
    // FMT_PACKED makes the no-width default 16 bits, so $8000 reads as -1.0 and 0.5 encodes as
    // $4000.
    expr_format_flags = F24 | FMT_PACKED;
    EXPECT_EQ(expr_fraction_to_double(0, 0x8000), -1.0);
    expr_value v{};
    expr_fraction_from_double(v, 0.5);
    EXPECT_EQ(v.lo, 0x4000u);
}

TEST_F(Values, EveryOneWordValueSurvivesTheRoundTrip) {
    // Exhaustive over all 2^24 words: decoding must equal the sign-extended word over 2^23 (e.g.
    // $800000 gives -1.0), encoding that value must give the word back, and the loop stops at the
    // first failure.
    for (uint32_t w = 0; w < (1u << 24); ++w) {
        double d = expr_fraction_to_double(0, w);
        double expect = (w & 0x800000 ? (double)w - 16777216.0 : (double)w) / 8388608.0;
        expr_value v{};
        expr_fraction_from_double(v, d);
        if (d != expect || v.lo != w) {
            ADD_FAILURE() << std::hex << w << " -> " << d << " -> " << v.lo;
            break;
        }
    }
}

TEST_F(Values, OneWordRoundingMatchesHalfEvenFormula) {
    // nearbyint follows the current rounding mode, so the oracle means round-half-even only under
    // FE_TONEAREST.
    ASSERT_EQ(std::fegetround(), FE_TONEAREST);
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> dist(-1.2, 1.2);
    for (int i = 0; i < 200000; ++i) {
        // Every fourth sample sits exactly halfway between two codes.
        double d = i % 4 ? dist(rng)
                         : std::ldexp(std::floor(dist(rng) * 8388608.0) + 0.5, -23);
        double s = std::nearbyint(d * 8388608.0);
        // The oracle clamps to the signed 24-bit range after rounding; e.g. 1.1 rounds to about
        // 9227469 and clamps to 8388607, which is $7fffff.
        int64_t expect = s >= 8388607 ? 8388607 : s <= -8388608 ? -8388608 : (int64_t)s;
        expr_value v{};
        expr_fraction_from_double(v, d);
        ASSERT_EQ(v.lo, (uint32_t)expect & 0xffffff) << d;
    }
}

TEST_F(Values, TwoWordAndAccumulatorConversionTable) {
    // Two-word values are 48-bit fractions scaled by 2^47 in hi:lo, with ext holding the sign;
    // accumulators scale ext:hi:lo by 2^47 as well, so 1.0 is hi $800000 and -256 is ext $80. Both
    // truncate below the last bit and saturate, and NaN gives the most negative pattern of its
    // class.
    struct Row { uint32_t cls; double d; uint32_t ext, hi, lo; } rows[] = {
        {EV_TWO_WORD, -0.75, 0xff, 0xa00000, 0},
        {EV_TWO_WORD, -std::ldexp(1.0, -47), 0xff, 0xffffff, 0xffffff},
        {EV_TWO_WORD, 0.5, 0, 0x400000, 0},
        {EV_TWO_WORD, 1.0, 0, 0x7fffff, 0xffffff},
        {EV_TWO_WORD, -1.0, 0xff, 0x800000, 0},
        {EV_TWO_WORD, std::numeric_limits<double>::quiet_NaN(), 0xff, 0x800000, 0},
        // Truncation toward zero, not rounding, below the last bit.
        {EV_TWO_WORD, std::ldexp(1.9, -47), 0, 0, 1},
        {EV_TWO_WORD, -std::ldexp(1.9, -47), 0xff, 0xffffff, 0xffffff},
        {EV_ACCUM, 300.0, 0x7f, 0xffffff, 0xffffff},
        {EV_ACCUM, 256.0, 0x7f, 0xffffff, 0xffffff},
        {EV_ACCUM, -256.0, 0x80, 0, 0},
        {EV_ACCUM, -1000.0, 0x80, 0, 0},
        {EV_ACCUM, 1.0, 0, 0x800000, 0},
        {EV_ACCUM, -1.0, 0xff, 0x800000, 0},
        {EV_ACCUM, -std::ldexp(1.0, -47), 0xff, 0xffffff, 0xffffff},
        {EV_ACCUM, std::numeric_limits<double>::quiet_NaN(), 0x80, 0, 0},
    };
    for (const Row &r : rows) {
        expr_value v{};
        v.flags = r.cls | EV_FLOAT;
        v.value = r.d;
        expr_value_from_double(F24, v);
        EXPECT_EQ(v.ext, r.ext) << r.d;
        EXPECT_EQ(v.hi, r.hi) << r.d;
        EXPECT_EQ(v.lo, r.lo) << r.d;
    }
}

TEST_F(Values, TwoWordAndAccumulatorReadBack) {
    // ext:hi:lo is read as a signed 56-bit number over 2^47, so ext $80 alone is -2^55 / 2^47 =
    // -256.
    EXPECT_EQ(expr_accum_to_double(0x80, 0, 0), -256.0);
    EXPECT_EQ(expr_accum_to_double(0x00, 0x800000, 0), 1.0);
    EXPECT_EQ(expr_accum_to_double(0xff, 0x800000, 0), -1.0);
    EXPECT_EQ(expr_long_fraction_to_double(0x800000, 0), -1.0);
    EXPECT_EQ(expr_long_fraction_to_double(0xa00000, 0), -0.75);
    EXPECT_EQ(expr_long_fraction_to_double(0xffffff, 0xffffff), -std::ldexp(1.0, -47));
}

TEST_F(Values, TruncatingConversionsMatchFormula) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> two(-1.0, 1.0), acc(-256.0, 256.0);
    for (int i = 0; i < 50000; ++i) {
        double d = two(rng);
        // Oracle: truncate d * 2^47 toward zero and keep 48 bits for the two-word layout or 56
        // bits for the accumulator; reading the two-word result back must give exactly t / 2^47.
        int64_t t = (int64_t)std::trunc(std::ldexp(d, 47));
        expr_value v{};
        expr_long_fraction_from_double(v, d);
        ASSERT_EQ(((uint64_t)v.hi << 24) | v.lo, (uint64_t)t & 0xffffffffffffull) << d;
        ASSERT_EQ(expr_long_fraction_to_double(v.hi, v.lo), std::ldexp((double)t, -47));

        d = acc(rng);
        t = (int64_t)std::trunc(std::ldexp(d, 47));
        expr_accum_from_double(v, d);
        uint64_t got = ((uint64_t)v.ext << 48) | ((uint64_t)v.hi << 24) | v.lo;
        ASSERT_EQ(got, (uint64_t)t & 0xffffffffffffffull) << d;
    }
}

TEST_F(Values, PackedLayoutsAreThirtyTwoAndFortyBitFractions) {
    // In packed mode a two-word value keeps 8 bits in hi above 24 in lo, scaled by 2^31, and
    // saturates to hi 127 or 128. An accumulator keeps 16 bits in hi at the same scale, so 1.5
    // gives hi $00c0, -256 gives hi $8000, and ext stays 0.
    expr_format_flags = F24 | FMT_PACKED;
    expr_value v{};
    expr_long_fraction_from_double(v, -0.75);
    EXPECT_EQ(v.hi, 0xa0u);
    EXPECT_EQ(v.lo, 0u);
    EXPECT_EQ(expr_long_fraction_to_double(0xa0, 0), -0.75);
    expr_long_fraction_from_double(v, 5.0);
    EXPECT_EQ(v.hi, 127u);
    EXPECT_EQ(v.lo, 0xffffffu);
    expr_long_fraction_from_double(v, -5.0);
    EXPECT_EQ(v.hi, 128u);
    EXPECT_EQ(v.lo, 0u);

    expr_accum_from_double(v, 1.5);
    EXPECT_EQ(v.hi, 0x00c0u);
    EXPECT_EQ(v.lo, 0u);
    EXPECT_EQ(v.ext, 0u);
    EXPECT_EQ(expr_accum_to_double(0, v.hi, v.lo), 1.5);
    expr_accum_from_double(v, -256.0);
    EXPECT_EQ(v.hi, 0x8000u);
    EXPECT_EQ(expr_accum_to_double(0, v.hi, v.lo), -256.0);
    // Positive saturation stays positive.
    expr_accum_from_double(v, 300.0);
    EXPECT_EQ(v.hi, 0x7fffu);
    EXPECT_EQ(v.lo, 0xffffffu);
    EXPECT_GT(expr_accum_to_double(0, v.hi, v.lo), 255.99);
}

TEST_F(Values, IntegerJoinsAFloatAsAFraction) {
    // The integer 1 joins the float as the one-word fraction 1 * 2^-23, and the sum becomes a
    // float without EV_INTEGER.
    expr_value l = integer(1), r = floating(0.5);
    ASSERT_EQ(expr_add(l, r), 1);
    EXPECT_EQ(l.value, 0.5 + std::ldexp(1.0, -23));
    EXPECT_TRUE(l.is_float());
    EXPECT_FALSE(l.flags & EV_INTEGER);
}

TEST_F(Values, IntegerOperatorsMatchInt64Oracle) {
    std::mt19937_64 rng(3);
    // Four kinds of sample rotate: any 56-bit value, small values around zero, values of one-word
    // size, and 2^55 minus 0 to 2, which wrap56 places at the positive and negative extremes.
    auto sample = [&](int i) -> int64_t {
        switch (i % 4) {
        case 0: return wrap56((int64_t)rng());
        case 1: return (int64_t)(rng() % 2001) - 1000;
        case 2: return wrap56((int64_t)(rng() % 0x1000000));
        default: return wrap56(((int64_t)1 << 55) - (int64_t)(rng() % 3));
        }
    };
    for (int i = 0; i < 40000; ++i) {
        // b takes its kind from i / 4 + 1 while a takes it from i, so every pairing of kinds
        // occurs over any 16 consecutive iterations.
        int64_t a = sample(i), b = sample(i / 4 + 1);
        struct Op { int code; int64_t expect; bool valid; } ops[] = {
            {EXPR_OP_ADD, wrap56(a + b), true},
            {EXPR_OP_SUB, wrap56(a - b), true},
            {EXPR_OP_MUL, wrap56((int64_t)((uint64_t)a * (uint64_t)b)), true},
            {EXPR_OP_DIV, b ? wrap56(a / b) : 0, b != 0},
            {EXPR_OP_REM, b ? wrap56(a % b) : 0, b != 0},
            {EXPR_OP_AND, a & b, true},
            {EXPR_OP_OR, a | b, true},
            {EXPR_OP_XOR, a ^ b, true},
        };
        for (const Op &op : ops) {
            if (!op.valid) continue;
            expr_value l = integer(a), r = integer(b);
            ASSERT_EQ(expr_apply_operator(op.code, l, r), 1);
            ASSERT_EQ(expr_value_int56(l), op.expect) << a << " op" << op.code << " " << b;
            // After each operator every word field must stay within its width: 24, 24 and 8 bits.
            ASSERT_LE(l.lo, 0xffffffu);
            ASSERT_LE(l.hi, 0xffffffu);
            ASSERT_LE(l.ext, 0xffu);
        }
        // Shift counts run from 0 to 56; a left shift by 56 must give 0, and the oracle's >> on a
        // negative int64_t fills with sign bits.
        int n = (int)(rng() % 57);
        expr_value l = integer(a), r = integer(n);
        ASSERT_EQ(expr_shift_left(l, r), 1);
        ASSERT_EQ(expr_value_int56(l), n == 56 ? 0 : wrap56((int64_t)((uint64_t)a << n)));
        l = integer(a);
        ASSERT_EQ(expr_shift_right(l, r), 1);
        ASSERT_EQ(expr_value_int56(l), a >> n);
    }
}

TEST_F(Values, RemainderKeepsDivisionIdentity) {
    // Quotients truncate toward zero and the remainder takes the dividend's sign, so a == q * b +
    // r always holds; e.g. -7 / 2 gives -3 remainder -1.
    struct Row { int64_t a, b, q, r; } rows[] = {
        {-7, 2, -3, -1}, {7, -2, -3, 1}, {-8, 3, -2, -2}, {8, 3, 2, 2}, {-7, -2, 3, -1},
    };
    for (const Row &row : rows) {
        expr_value l = integer(row.a), r = integer(row.b);
        ASSERT_EQ(expr_divide(l, r), 1);
        EXPECT_EQ(expr_value_int56(l), row.q);
        l = integer(row.a);
        ASSERT_EQ(expr_remainder(l, r), 1);
        EXPECT_EQ(expr_value_int56(l), row.r);
    }
}

TEST_F(Values, OperatorFailuresSetTheirMessage) {
    struct Row { int op; expr_value l, r; const char *msg; } rows[] = {
        {EXPR_OP_DIV, integer(5), integer(0), "Divide by 0"},
        {EXPR_OP_REM, integer(5), integer(0), "Divide by 0"},
        {EXPR_OP_DIV, floating(0.5), floating(0.0), "Divide by 0"},
        {EXPR_OP_REM, floating(0.5), integer(0), "Divide by 0"},
        {EXPR_OP_SHL, integer(1), integer(57), "Invalid shift amount"},
        {EXPR_OP_SHR, integer(1), integer(-1), "Invalid shift amount"},
        {EXPR_OP_SHL, floating(0.5), integer(1), "Illegal operator for floating point element"},
        {EXPR_OP_AND, integer(1), floating(0.5), "Illegal operator for floating point element"},
        {EXPR_OP_OR, floating(0.5), integer(1), "Illegal operator for floating point element"},
        {EXPR_OP_XOR, floating(0.5), integer(1), "Illegal operator for floating point element"},
    };
    for (Row &row : rows) {
        // A stale message is set first, so each row proves that the failing operator wrote its own
        // text as well as returning 0.
        set_error_message("stale");
        EXPECT_EQ(expr_apply_operator(row.op, row.l, row.r), 0) << row.msg;
        EXPECT_STREQ(error_message(), row.msg);
    }
    expr_value f = floating(0.5);
    EXPECT_EQ(expr_complement(f), 0);
    EXPECT_STREQ(error_message(), "Cannot apply '~' operator to floating point value");
}

TEST_F(Values, ShiftBySizeOfValueClearsIt) {
    // A shift by the full 56-bit width clears a left shift to 0, and a right shift of -1 fills
    // with sign bits and stays -1.
    expr_value l = integer(1), r = integer(56);
    ASSERT_EQ(expr_shift_left(l, r), 1);
    EXPECT_EQ(expr_value_int56(l), 0);
    l = integer(-1);
    ASSERT_EQ(expr_shift_right(l, r), 1);
    EXPECT_EQ(expr_value_int56(l), -1);
}

TEST_F(Values, CompareSignComesFromExtensionOnly) {
    // Ordering uses the signed 56-bit value, so the one-word $ffffff built by integer() has ext 0
    // and is positive; with a float on either side the integer joins as a fraction ($400000 as
    // 0.5). The result replaces l with a one-word logical 0 or 1.
    struct Row { expr_value l, r; int op; int truth; } rows[] = {
        {integer(-1), integer(-2), EXPR_OP_LT, 0},
        {integer(-2), integer(-1), EXPR_OP_LT, 1},
        {integer(0xffffff), integer(1), EXPR_OP_LT, 0},  // one word $ffffff is positive
        {integer(-1), integer(1), EXPR_OP_LT, 1},
        {integer(5), integer(5), EXPR_OP_EQ, 1},
        {integer(5), integer(5), EXPR_OP_ASSIGN_EQ, 1},
        {integer(5), integer(5), EXPR_OP_LE, 1},
        {integer(5), integer(5), EXPR_OP_GE, 1},
        {integer(5), integer(4), EXPR_OP_NE, 1},
        {integer(5), integer(4), EXPR_OP_GT, 1},
        {floating(-0.5), integer(0), EXPR_OP_LT, 1},
        {floating(0.25), integer(0x400000), EXPR_OP_LT, 1},  // $400000 joins as 0.5
        {floating(0.75), integer(0x400000), EXPR_OP_GT, 1},
    };
    for (Row &row : rows) {
        ASSERT_EQ(expr_relation(row.op, row.l, row.r), 1);
        EXPECT_EQ(row.l.lo, (uint32_t)row.truth) << row.op;
        EXPECT_EQ(row.l.flags, EV_LOGICAL | EV_INTEGER | EV_ONE_WORD);
    }
}

TEST_F(Values, TruthNegateComplement) {
    // NaN is false and any nonzero float is true; an integer is true when any of its words is
    // nonzero, including ext alone.
    EXPECT_FALSE(expr_truth(floating(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_TRUE(expr_truth(floating(-0.1)));
    EXPECT_FALSE(expr_truth(integer(0)));
    expr_value v{};
    v.ext = 1;
    EXPECT_TRUE(expr_truth(v));
    expr_value n = integer(5);
    // Negation gives the two's complement across all words: -5 has lo $fffffb and ext $ff, and
    // complementing -5 gives 4.
    expr_negate(n);
    EXPECT_EQ(expr_value_int56(n), -5);
    EXPECT_EQ(n.lo, 0xfffffbu);
    EXPECT_EQ(n.ext, 0xffu);
    ASSERT_EQ(expr_complement(n), 1);
    EXPECT_EQ(expr_value_int56(n), 4);
    expr_value l = integer(0), r = integer(7);
    // The logical operators leave 0 or 1 in lo with EV_LOGICAL set, whatever the operand values.
    expr_logical_or(l, r);
    EXPECT_EQ(l.lo, 1u);
    expr_logical_not(l);
    EXPECT_EQ(l.lo, 0u);
    EXPECT_TRUE(l.flags & EV_LOGICAL);
}

TEST_F(Values, DecimalSplitAndLongDivision) {
    unsigned long out[2];
    expr_value v = integer(1000000000005LL);
    // The integer is split in base 10^9: 1000000000005 gives 1000 in out[1] and 5 in out[0].
    expr_long_to_decimal(F24, v, out);
    EXPECT_EQ(out[1], 1000ul);
    EXPECT_EQ(out[0], 5ul);
    // The packed form places the second word 24 bits above the first: $000001 and $123456 give
    // $1123456, which is split the same way.
    expr_long_to_decimal_packed(F24, 0x123456, 0x000001, out);
    uint64_t n = 0x1123456;
    EXPECT_EQ(out[1], (unsigned long)(n / 1000000000));
    EXPECT_EQ(out[0], (unsigned long)(n % 1000000000));

    expr_value q{}, r{};
    expr_value big = integer(-1), d = integer(1000);
    expr_divide_words(big, d, q, r);  // unsigned: all 56 ones
    // The all-ones 56-bit pattern divided by 1000 gives its unsigned quotient and remainder; 1000
    // divided by that pattern gives 0 remainder 1000, and the unsigned compare ranks the pattern
    // above 1000.
    uint64_t all = (uint64_t(1) << 56) - 1;
    EXPECT_EQ((uint64_t)expr_value_int56(q) & all, all / 1000);
    EXPECT_EQ((uint64_t)expr_value_int56(r), all % 1000);
    expr_divide_words(d, big, q, r);
    EXPECT_EQ(expr_value_int56(q), 0);
    EXPECT_EQ(expr_value_int56(r), 1000);
    EXPECT_EQ(expr_compare_words(big, d), 1);
}

TEST_F(Values, MultiplyJoinsFlagsAndSubtractKeepsLeft) {
    // Multiplying ORs the size-class flags of both sides, while subtracting keeps only the left
    // operand's flags.
    expr_value l = integer(3, EV_ONE_WORD | EV_INTEGER);
    expr_value r = integer(2, EV_TWO_WORD | EV_INTEGER);
    ASSERT_EQ(expr_multiply(l, r), 1);
    EXPECT_EQ(l.flags, EV_ONE_WORD | EV_TWO_WORD | EV_INTEGER);
    l = integer(3, EV_ONE_WORD | EV_INTEGER);
    ASSERT_EQ(expr_subtract(l, r), 1);
    EXPECT_EQ(l.flags, EV_ONE_WORD | EV_INTEGER);
    EXPECT_EQ(expr_value_int56(l), 1);
    // Float operands are read back as fractions of their class.
    l = floating(0.5);
    // $400000 joins as 0.5, so 0.5 times it gives 0.25.
    r = integer(0x400000);
    ASSERT_EQ(expr_multiply(l, r), 1);
    EXPECT_EQ(l.value, 0.25);
}

}  // namespace
