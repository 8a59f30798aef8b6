// Register value texts and floating-point text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/format/fmt_value.h"
#include "instr/val_value.h"
#include "target/devtype.h"

namespace {

// Each format pairs a word width with a word count. DEV is a 24-bit device, and PACKED is the same
// device in sixteen-bit mode, whose long registers pack their words together.
constexpr uint32_t ONE24 = FMT_W24 | FMT_ONE_WORD;
constexpr uint32_t ONE8 = FMT_W8 | FMT_ONE_WORD;
constexpr uint32_t ONE16 = FMT_W16 | FMT_ONE_WORD;
constexpr uint32_t ONE4 = FMT_W4 | FMT_ONE_WORD;
constexpr uint32_t ONE32 = FMT_W32 | FMT_ONE_WORD;
constexpr uint32_t TWO = FMT_W24 | FMT_TWO_WORDS;
constexpr uint32_t THREE = FMT_W24 | FMT_THREE_WORDS;
constexpr uint32_t DEV = FMT_W24 | FMT_ADDR24;
constexpr uint32_t PACKED = DEV | FMT_PACKED;

// Long values read w[0] as the low word, w[1] above it and w[2] as the extension, printed high
// first: {0x000002, 0x000001} gives $000001000002, which is 16777218 unsigned. Fractions divide by
// the weight of the sign bit: 0x400000 over 2^23 is 0.5, and {0, 0, 0x01} is 2^48 over 2^47, so
// 2.0. Packed words join as w[1] << 24 | w[0]: {0x345678, 0x12} is $12345678, and {0, 0x40} is
// 2^30 over 2^31, which is 0.5.
TEST(RegisterText, EveryRadixAndWidth) {
    struct {
        uint32_t format, device;
        uint32_t w[3];
        int radix;
        const char *expected;
    } cases[] = {
        {ONE24, DEV, {0x400000}, FMT_RADIX_FRACTION, " 0.5000000"},
        {ONE24, DEV, {0xc00000}, FMT_RADIX_FRACTION, "-0.5000000"},
        {ONE24, DEV, {0x123456}, FMT_RADIX_HEX, "$123456"},
        {ONE24, DEV, {0xfffffe}, FMT_RADIX_SIGNED, "-00002"},
        {ONE24, DEV, {0xfffffe}, FMT_RADIX_UNSIGNED, "16777214"},
        {ONE24, DEV, {0x000012}, FMT_RADIX_SIGNED, "000018"},
        {ONE8, DEV, {0xff}, FMT_RADIX_SIGNED, "-01"},
        {ONE8, DEV, {0xff}, FMT_RADIX_UNSIGNED, "255"},
        {ONE8, DEV, {0x7f}, FMT_RADIX_HEX, "$7f"},
        {ONE8, DEV, {0x40}, FMT_RADIX_FRACTION, " 0.500"},
        {ONE4, DEV, {0xa}, FMT_RADIX_HEX, "$a"},
        {ONE16, DEV, {0x8000}, FMT_RADIX_SIGNED, "-32768"},
        {ONE16, DEV, {0x12}, FMT_RADIX_HEX, "$0012"},
        {ONE32, DEV, {0x1000000}, FMT_RADIX_HEX, "$01000000"},
        {ONE32, DEV, {0x1000000}, FMT_RADIX_UNSIGNED, "00016777216"},
        {TWO, DEV, {0x000002, 0x000001}, FMT_RADIX_HEX, "$000001000002"},
        {TWO, DEV, {0x000000, 0x400000}, FMT_RADIX_FRACTION, " 0.500000000000000"},
        {TWO, DEV, {0x000002, 0x000001}, FMT_RADIX_UNSIGNED, "00000000016777218"},
        {THREE, DEV, {0x000001, 0x800000, 0xff}, FMT_RADIX_HEX, "$ff800000000001"},
        {THREE, DEV, {0x000000, 0x400000, 0x00}, FMT_RADIX_FRACTION, " 0.500000000000000"},
        {THREE, DEV, {0x000000, 0x000000, 0x01}, FMT_RADIX_FRACTION, " 2.000000000000000"},
        // Sixteen-bit mode: the packed forms of x/y and a/b.
        {TWO, PACKED, {0x345678, 0x12}, FMT_RADIX_HEX, "$12345678"},
        {THREE, PACKED, {0x345678, 0x0112}, FMT_RADIX_HEX, "$0112345678"},
        {TWO, PACKED, {0x000000, 0x40}, FMT_RADIX_FRACTION, " 0.500000000000000"},
        // Signed decimal of long registers: the sign is the top bit of the
        // whole width (48, 56; 32, 40 in sixteen-bit mode), extension included.
        {TWO, DEV, {0xfffffe, 0xffffff}, FMT_RADIX_SIGNED, "-0000000000000002"},
        {TWO, DEV, {0x000000, 0x800000}, FMT_RADIX_SIGNED, "-0140737488355328"},
        {TWO, DEV, {0x000002, 0x000001}, FMT_RADIX_SIGNED, "00000000016777218"},
        {THREE, DEV, {0x000000, 0xc00000, 0xff}, FMT_RADIX_SIGNED, "-0070368744177664"},
        {THREE, DEV, {0x000000, 0x800000, 0xff}, FMT_RADIX_SIGNED, "-0140737488355328"},
        {THREE, DEV, {0x000000, 0x800000, 0x00}, FMT_RADIX_SIGNED, "00140737488355328"},
        {THREE, DEV, {0xffffff, 0xffffff, 0x7f}, FMT_RADIX_SIGNED, "36028797018963967"},
        {THREE, DEV, {0x000000, 0xc00000, 0xff}, FMT_RADIX_UNSIGNED, "71987225293750272"},
        {TWO, PACKED, {0xfffffe, 0xff}, FMT_RADIX_SIGNED, "-00000000000002"},
        {TWO, PACKED, {0x000000, 0x40}, FMT_RADIX_SIGNED, "000001073741824"},
        {THREE, PACKED, {0x000000, 0xffc0}, FMT_RADIX_SIGNED, "-00001073741824"},
        {THREE, PACKED, {0x000000, 0x0080}, FMT_RADIX_SIGNED, "000002147483648"},
    };
    // The failure message prints the low word in hex. std::hex stays on afterwards, so the radix
    // also shows in hex.
    for (auto &c : cases)
        EXPECT_EQ(format_register_words(c.format, c.device, c.w, c.radix), c.expected)
            << std::hex << c.w[0] << " radix " << c.radix;
}

// The last evaluation may have run in the other arithmetic mode (sixteen-bit
// mode switched on or off since): the texts follow the device's mode.
TEST(RegisterText, TheDevicesModeNotTheLastEvaluationsLaysOutTheWords) {
    // For example, {0xffffff, 0xffffff, 0x7f} laid out as a 56-bit device value is 2^55 - 1, which
    // over 2^47 is just under 256 and prints as 256.000000000000000. A single packed word 0x4000
    // over 2^15 gives 0.5.
    struct {
        uint32_t format, device, last;
        uint32_t w[3];
        const char *expected;
    } cases[] = {
        {ONE24, DEV, PACKED, {0x400000}, " 0.5000000"},
        {TWO, DEV, PACKED, {0x000000, 0x400000}, " 0.500000000000000"},
        {THREE, DEV, PACKED, {0x000000, 0x400000, 0x00}, " 0.500000000000000"},
        {THREE, DEV, PACKED, {0xffffff, 0xffffff, 0x7f}, "256.000000000000000"},
        {ONE24, PACKED, DEV, {0x4000}, " 0.5000000"},
        {TWO, PACKED, DEV, {0x000000, 0x40}, " 0.500000000000000"},
    };
    for (auto &c : cases) {
        // expr_format_flags holds the flags of the last evaluation. Each case sets it to the
        // opposite mode, and the expected text still follows the device.
        expr_format_flags = c.last;
        EXPECT_EQ(format_register_words(c.format, c.device, c.w, FMT_RADIX_FRACTION), c.expected)
            << std::hex << c.device << " " << c.w[0];
    }
    // Restores the device default so that later tests in the same process, which never set this
    // global, do not start in packed mode.
    expr_format_flags = DEV;
}

TEST(RegisterText, AttributeBitsChooseTheRadix) {
    struct {
        uint32_t attribute;
        int radix;
    } cases[] = {{0, FMT_RADIX_FRACTION},       {0x2000, FMT_RADIX_FRACTION},
                 {0x4000, FMT_RADIX_HEX},        {0x1000, FMT_RADIX_SIGNED},
                 {0x8000, FMT_RADIX_UNSIGNED},   {0x80010, FMT_RADIX_FRACTION}};
    // In the table, 0x4000, 0x1000 and 0x8000 pick hex, signed and unsigned. The values 0, 0x2000
    // and 0x80010 all give fraction.
    for (auto &c : cases) EXPECT_EQ(format_radix_of_attribute(c.attribute), c.radix) << c.attribute;
}

// Special values come back as names with their sign, and -NaN is included. Other values take the
// exponent form at a fixed length, three more than the field width. So 0.5 gets nine decimals in
// fifteen characters, while a minus sign or a three-digit exponent costs one digit, as in
// -1.23450000e+03. Negative zero keeps its sign.
TEST(DoubleText, SpecialValuesAndPrecision) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct {
        const char *format;
        double value;
        const char *expected;
    } cases[] = {
        {"%12.12s", nan, "NaN"},
        {"%12.12s", -nan, "-NaN"},
        {"%12.12s", inf, "Inf"},
        {"%12.12s", -inf, "-Inf"},
        {"%22.22s", 0.0, "0.0000000000000000000e+00"},
        {"%22.22s", -0.0, "-0.000000000000000000e+00"},
        {"%12.12s", 0.5, "5.000000000e-01"},
        {"%12.12s", -1234.5, "-1.23450000e+03"},
        {"%12.12s", 1e-300, "1.00000000e-300"},
    };
    for (auto &c : cases) EXPECT_EQ(format_double(c.format, c.value), c.expected) << c.value;
}

}  // namespace
