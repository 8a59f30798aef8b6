// Expression values: the result of an assembler-level expression, and the
// conversions between the DSP's fixed-point words and host doubles.
//
// An integer is held as up to three DSP words ext:hi:lo, read as one two's
// complement number of e + 2w bits (8 + 48 = 56 on the 24-bit family).  A
// float is held in `value`.  The words are always kept normalised: lo and hi
// hold w bits, ext holds e bits.
//
// Only the 24-bit word format (with its 8-bit accumulator extension and the
// packed sixteen-bit-mode layout) is built: every device type of this
// debugger uses it.  Per-value widths of 4..32 bits (from registers and
// regions) are honoured where a single word is read as a fraction.
#pragma once
#include <cstdint>
#include <memory>

// Device format flags of the evaluation in progress.
inline constexpr uint32_t FMT_ADDR16W = 0x8;
inline constexpr uint32_t FMT_IEEE = 0x80;
inline constexpr uint32_t FMT_ADDR24 = 0x200;
inline constexpr uint32_t FMT_ADDR19 = 0x400;
inline constexpr uint32_t FMT_ADDR16 = 0x800;
inline constexpr uint32_t FMT_PACKED = 0x1000;
inline constexpr uint32_t FMT_NO_REGISTERS = 0x10000;
inline constexpr uint32_t FMT_EXT4 = 0x1000000;
// The word-width bits are the width bits of register and region formats.
#include "instr/val_format.h"

// Flags of an expression value.
inline constexpr uint32_t EV_ONE_WORD = 0x1;
inline constexpr uint32_t EV_TWO_WORD = 0x2;
inline constexpr uint32_t EV_ACCUM = 0x4;
inline constexpr uint32_t EV_WORD_CLASS = 0x7;
inline constexpr uint32_t EV_LONG_MARK = 0x10;
inline constexpr uint32_t EV_SHORT_MARK = 0x20;
inline constexpr uint32_t EV_IO_SHORT_MARK = 0x40;
inline constexpr uint32_t EV_INTEGER = 0x100;
inline constexpr uint32_t EV_FLOAT = 0x200;
inline constexpr uint32_t EV_LOGICAL = 0x2000;
inline constexpr uint32_t EV_MEMORY = 0x4000;
inline constexpr uint32_t EV_W32 = 0x2000000;
inline constexpr uint32_t EV_W24 = 0x4000000;
inline constexpr uint32_t EV_W20 = 0x8000000;
inline constexpr uint32_t EV_W16 = 0x10000000;
inline constexpr uint32_t EV_W12 = 0x20000000;
inline constexpr uint32_t EV_W8 = 0x40000000;
inline constexpr uint32_t EV_W4 = 0x80000000;
inline constexpr uint32_t EV_WIDTHS = 0xfe000000;

// The word geometry of the 24-bit family.
enum : uint32_t {
    VAL_W = 24,                       // bits per word
    VAL_E = 8,                        // bits of the accumulator extension
    VAL_WORD_MASK = 0xffffff,
    VAL_EXT_MASK = 0xff,
    VAL_BITS = 2 * VAL_W + VAL_E,     // 56
};

struct expr_value {
    double value;
    uint32_t lo;
    uint32_t hi;
    uint32_t ext;
    int32_t address;
    uint32_t space;
    uint32_t flags;
    uint32_t reserved;
    int16_t space_index;

    bool is_float() const { return (flags & EV_FLOAT) != 0; }
};

// Flags of the evaluation in progress; the conversions read FMT_PACKED here.
extern uint32_t expr_format_flags;

// A value owned by the caller, freed with expr_value_free.
expr_value *expr_value_new();           // zeroed
void expr_value_free(expr_value *value); // null allowed
struct expr_value_deleter {
    void operator()(expr_value *v) const { expr_value_free(v); }
};
using expr_ptr = std::unique_ptr<expr_value, expr_value_deleter>;

// Masks lo and hi to w bits carrying into the word above; ext to e bits.
void expr_normalize(expr_value &v);
// The integer ext:hi:lo as a signed number (sign at bit 55) and back.
int64_t expr_value_int56(const expr_value &v);
void expr_value_set_int56(expr_value &v, int64_t n);
// lo plus hi shifted up by w, as a 32-bit number (addresses, shift counts).
int32_t expr_value_int32(const expr_value &v);
// The width in bits in which a one-word value reads as a fraction.
int expr_fraction_bits(uint32_t value_flags);

// One word <-> double.  To the double is exact; from the double rounds to
// nearest, ties to even, and saturates; NaN gives the most negative word.
double expr_fraction_to_double(uint32_t value_flags, uint32_t word);
void expr_fraction_from_double(expr_value &v, double d);
// Two words (hi:lo) <-> double: truncating toward zero, saturating.
double expr_long_fraction_to_double(uint32_t hi, uint32_t lo);
void expr_long_fraction_from_double(expr_value &v, double d);
// Accumulator ext:hi:lo <-> double, range [-256, 256): truncating, saturating.
double expr_accum_to_double(uint32_t ext, uint32_t hi, uint32_t lo);
void expr_accum_from_double(expr_value &v, double d);

// value := the words read by the word class.
void expr_value_fill_double(uint32_t fmt, expr_value &v);
// The value as a double (an integer is read as a fixed-point fraction).
double expr_value_as_double(uint32_t fmt, expr_value &v);
// The words := value, by the word class.
void expr_value_from_double(uint32_t fmt, expr_value &v);
