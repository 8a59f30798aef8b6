// Disassembly lines, register values and floating-point text.
#include "engine/format/fmt_value.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/fe.h"
#include "base/fmt_text.h"
#include "instr/dasm_disasm.h"
#include "instr/errmsg.h"
#include "instr/val_ops.h"
#include "instr/val_value.h"
#include "objfile/coff_lookup.h"
#include "target/device.h"
#include "target/devtype.h"
#include "target/mem_access.h"
#include "target/mem_format.h"
#include "target/reg_access.h"

namespace {

// value in lower-case hexadecimal, at least `digits` wide (as "%0*lx").
char *put_hex(char *p, uint32_t value, int digits) {
    // Counts the value's significant hex digits (at least one, at most eight), widens that to
    // `digits`, and writes no terminator; it returns the end so the caller keeps appending.
    // Example: 0x1a with digits 6 gives "00001a".
    static const char hex[] = "0123456789abcdef";
    int n = 1;
    while (n < 8 && (value >> (4 * n))) ++n;
    if (n < digits) n = digits;
    for (int i = n - 1; i >= 0; --i) *p++ = hex[(value >> (4 * i)) & 0xf];
    return p;
}

// The three-word bit is tested first, so a format carrying both bits counts as three words.
int word_count(uint32_t format) {
    if (format & FMT_THREE_WORDS) return 3;
    if (format & FMT_TWO_WORDS) return 2;
    return 1;
}

void report(const char *text) {
    set_error_message_raw(text);
    fe_report_error(text);
}

// A name the device type lacks reads as 0 and still returns 1, so a type without "sr" or "omr"
// still disassembles; only a failed read of an existing register returns 0.
int read_named(const char *name, uint32_t *value) {
    int g, p;
    uint32_t w[3] = {0, 0, 0};
    if (!reg_find(current_device, name, &g, &p)) {
        *value = 0;
        return 1;   // the type has no such register
    }
    if (!reg_read(current_device, g, p, w)) return 0;
    *value = w[0];
    return 1;
}

int reg_source_read(void *, const char *name, uint32_t *value) { return read_named(name, value); }

}  // namespace

// The bits are tested in this order: hex 0x4000, signed 0x1000, unsigned 0x8000. When several are
// set the first wins, and an attribute with none of them gives fraction.
int format_radix_of_attribute(uint32_t attribute) {
    if (attribute & 0x4000) return FMT_RADIX_HEX;
    if (attribute & 0x1000) return FMT_RADIX_SIGNED;
    if (attribute & 0x8000) return FMT_RADIX_UNSIGNED;
    return FMT_RADIX_FRACTION;
}

std::string format_register_words(uint32_t format, uint32_t device_flags, const uint32_t *w,
                                   int radix) {
    // The fraction conversions read the word layout from the evaluator's
    // flags: those of the device's present mode, not of whatever was
    // evaluated last (sixteen-bit mode may have changed since).
    expr_format_flags = device_flags;
    int bits = mem_word_width(format);
    int words = word_count(format);
    bool packed = (device_flags & FMT_PACKED) != 0;
    // A 32-bit word with format bit 0x2000 set is not treated as wide and falls through to the
    // six-digit forms below.
    bool wide32 = bits == 32 && !(format & 0x2000);
    if (radix == FMT_RADIX_SIGNED || radix == FMT_RADIX_UNSIGNED) {
        bool sign = radix == FMT_RADIX_SIGNED;
        if (words == 1) {
            long s = mem_sign_extend(w[0], bits);
            // The mask is built only below 32 bits, where the shift stays within range. Example:
            // bits 8 and w[0] 0x1ff give u 0xff, printed unsigned as "255".
            unsigned long u = bits >= 32 ? w[0] : w[0] & ((1u << bits) - 1);
            if (bits <= 8) return sign ? fmt_text("%03ld", s) : fmt_text("%03lu", u);
            if (bits == 16) return sign ? fmt_text("%05ld", s) : fmt_text("%05lu", u);
            if (wide32) return sign ? fmt_text("%011ld", s) : fmt_text("%011lu", u);
            return sign ? fmt_text("%06ld", s) : fmt_text("%06lu", u);
        }
        if (sign) {
            // The sign is the top bit of the whole register, extension
            // included; the digits keep the unsigned form's width.
            long long n = expr_words_signed(device_flags, words, w[2], w[1], w[0]);
            // Packed registers get 15 zero-padded digits and the others 17.
            return fmt_text("%0*lld", packed ? 15 : 17, n);
        }
        unsigned long parts[2];
        if (packed) {
            // The decimal comes in two parts, the high six digits and the low nine, so the low
            // part keeps its leading zeros. Parts 1 and 5 print as "000001000000005".
            expr_long_to_decimal_packed(device_flags, w[0], w[1], parts);
            return fmt_text("%06lu%09lu", parts[1], parts[0]);
        }
        // The words go into an evaluator value, and ext and the accumulator flag are used only for
        // three-word registers.
        expr_value v{};
        v.lo = w[0];
        v.hi = w[1];
        v.ext = words == 3 ? w[2] : 0;
        v.flags = words == 3 ? EV_ACCUM : EV_TWO_WORD;
        expr_long_to_decimal(device_flags, v, parts);
        return fmt_text("%08lu%09lu", parts[1], parts[0]);
    }
    if (radix == FMT_RADIX_FRACTION) {
        if (words == 1) {
            double d = expr_fraction_to_double(format, w[0]);
            // A single-word fraction prints three decimals up to 16 bits and seven above.
            if (bits <= 16) return fmt_text("%6.3f", d);
            return fmt_text("%10.7f", d);
        }
        double d;
        if (packed) {
            // Sixteen-bit mode: the value is a 32-bit (x, y) or 40-bit (a, b)
            // fraction held in hi:lo.
            int64_t n = ((int64_t)w[1] << 24) | (w[0] & VAL_WORD_MASK);
            int total = words == 3 ? 40 : 32;
            if (n & ((int64_t)1 << (total - 1))) n -= (int64_t)1 << total;
            d = std::ldexp((double)n, -(words == 3 ? 31 : 31));
        } else if (words == 3) {
            d = expr_accum_to_double(w[2], w[1], w[0]);
        } else {
            d = expr_long_fraction_to_double(w[1], w[0]);
        }
        return fmt_text("%18.15f", d);
    }
    unsigned long lo = w[0], hi = w[1], ext = w[2];
    if (words == 1) {
        // One-word hex has a fixed width per bit count, so bits 24 with lo 0x1234 gives "$001234".
        // Widths not listed here print six digits.
        if (bits == 4) return fmt_text("$%lx", lo & 0xf);
        if (bits == 8) return fmt_text("$%02lx", lo & 0xff);
        if (bits == 16) return fmt_text("$%04lx", lo & 0xffff);
        if (bits == 24) return fmt_text("$%06lx", lo & 0xffffff);
        if (wide32) return fmt_text("$%08lx", lo);
        return fmt_text("$%06lx", lo);
    }
    if (words == 2) {
        // Two words print hi with 2 digits when packed and 6 otherwise. For three words, packed
        // prints only hi:lo with a 4-digit hi, while unpacked prints ext in front.
        if (packed) return fmt_text("$%02lx%06lx", hi, lo);
        return fmt_text("$%06lx%06lx", hi, lo);
    }
    if (packed) return fmt_text("$%04lx%06lx", hi, lo);
    return fmt_text("$%02lx%06lx%06lx", ext, hi, lo);
}

int format_register_value(int group, int position, int radix, std::string &out) {
    uint32_t w[3] = {0, 0, 0};
    // With no device type, or when the read fails, the error is set and reported, 0 is returned
    // and `out` is left as it was.
    if (!cur_device_type || !reg_read(current_device, group, position, w)) {
        report("Error reading register");
        return 0;
    }
    uint32_t format = cur_device_type->groups[group].desc->registers[position].format;
    // The flags come from the device's present mode, so a register's text follows a mode change
    // even if nothing was evaluated since.
    out = format_register_words(format, dev_mode_caps(), w, radix);
    return 1;
}

std::string format_double(const char *format, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    bool negative = (bits >> 63) != 0;
    // Infinity and NaN are found from the IEEE exponent bits before any printing and come out as
    // "Inf" or "NaN", with a leading "-" when the sign bit is set.
    if (((bits >> 52) & 0x7ff) == 0x7ff) {
        bool nan = (bits & 0xfffffffffffffull) != 0;
        return std::string(negative ? "-" : "") + (nan ? "NaN" : "Inf");
    }
    int precision = 12;
    // The precision is the number after the format's first '.', and it is 12 when there is no dot.
    if (const char *dot = std::strchr(format, '.')) precision = std::atoi(dot + 1);
    char text[64];
    std::snprintf(text, sizeof text, "%-26.24e", value);
    std::string s = text;
    while (!s.empty() && s.back() == ' ') s.pop_back();
    size_t e = s.find('e');
    if (e == std::string::npos) return s;
    std::string mantissa = s.substr(0, e);
    std::string exponent = s.substr(e);   // "e+05", "e-123"
    // A five-character exponent whose first digit is 0 loses that zero, so "e+005" becomes "e+05"
    // while "e-123" is kept.
    if (exponent.size() == 5 && exponent[2] == '0') exponent.erase(2, 1);
    // The precision counts the mantissa and the exponent's digits.
    int keep = precision + 1 - (int)(exponent.size() - 2);
    if (keep < 1) keep = 1;
    if ((int)mantissa.size() > keep) mantissa.resize((size_t)keep);
    return mantissa + exponent;
}

int format_dasm_state(dasm_line_state &state) {
    // The state is cleared first. When sr or omr cannot be read the error is reported and 0
    // returned before the context is filled.
    state = dasm_line_state{};
    if (!read_named("sr", &state.sr) || !read_named("omr", &state.omr)) {
        report("Error reading register");
        return 0;
    }
    dasm_reg_source src{nullptr, reg_source_read};
    dasm_context_fill(state.ctx, 0, src);
    return 1;
}

std::string format_ea_labels(const uint32_t *ctx) {
    // A fixed order of kinds (the disassembler's own kind bits and address
    // slots).
    struct mark {
        uint32_t bit;
        int space;
        int slot;
    };
    // This order is the order of the labels on the line. L shares X's address slot, and the
    // peripheral kinds reuse the X and Y slots.
    static const mark marks[] = {
        {DASM_EA_P, RC_P, 0},       {DASM_EA_X, RC_X, 1},       {DASM_EA_Y, RC_Y, 2},
        {DASM_EA_L, RC_L, 1},       {DASM_EA_XPERIPH, RC_X, 1}, {DASM_EA_YPERIPH, RC_Y, 2},
    };
    uint32_t kinds = ctx[DASM_CTX_KIND];
    std::string labels;
    for (const mark &m : marks)
        if (kinds & m.bit) labels += coff_format_label(m.space, ctx[DASM_CTX_ADDR0 + m.slot]);
    return labels;
}

// Returns -1 on any failure (no device type, unreadable state or memory); otherwise it returns the
// instruction's word count from format_dasm_words.
int format_dasm_line(int code, uint32_t address, std::string &out, int byte_wide) {
    out.clear();
    if (!cur_device_type) return -1;
    dasm_line_state state;
    if (!format_dasm_state(state)) return -1;
    // Room for four addresses of a two-word (l) region.
    uint32_t words[8];
    uint32_t at = address;
    if (!byte_wide) {
        // Four plain words: one block read instead of four transfers.
        if (!mem_op_read_block(code, address, 4, words)) {
            report("Error reading memory");
            return -1;
        }
    } else {
        for (int i = 0; i < 4; ++i) {
            // Each byte-wide read returns how many addresses it used, and the next word is read
            // from just after them; zero or less ends with an error.
            int used = mem_op_read_byte_word(code, at, &words[i], byte_wide);
            if (used <= 0) {
                report("Error reading memory");
                return -1;
            }
            at += (uint32_t)used;
        }
    }
    return format_dasm_words(code, address, words, state, out);
}

int format_dasm_words(int code, uint32_t address, const uint32_t *words, const dasm_line_state &state,
                      std::string &out) {
    out.clear();
    if (!cur_device_type) return -1;
    uint32_t caps = dev_mode_caps();
    int row = mem_find_region(code, address);
    // The region holding the address names the line, and "p" is used when none holds it.
    const char *space = row >= 0 ? cur_device_type->regions[row].name : "p";
    // Addresses take 4, 8 or 6 digits and words 8, 6 or 4 digits by the mode's flags; the mask
    // keeps only the bits of the word width.
    int address_digits = (caps & (FMT_ADDR16W | FMT_ADDR19)) ? 4 : (caps & 0x10) ? 8 : 6;
    int word_digits = (caps & FMT_W32) ? 8 : (caps & FMT_W24) ? 6 : 4;
    uint32_t data_mask = (caps & FMT_W24) ? 0xffffff : (caps & FMT_W16) ? 0xffff : 0xffffffff;

    uint32_t ctx[DASM_CONTEXT_WORDS];
    std::memcpy(ctx, state.ctx, sizeof ctx);
    ctx[DASM_CTX_PC] = address & 0xffffff;
    char text[DASM_TEXT_SIZE] = {};
    int count = dev_disassemble(words, text, state.sr, state.omr, ctx);
    // Only four words were read, so the count is kept between 1 and 4; a failed decode still shows
    // its first word.
    if (count <= 0) count = 1;
    if (count > 4) count = 4;

    // "space:$address word [words] = text": built in place, since a long
    // listing formats one such line per instruction.
    char head[64];
    char *p = head;
    // At most 16 characters of the region name are copied.
    for (const char *c = space; *c && p < head + 16; ++c) *p++ = *c;
    *p++ = ':';
    *p++ = '$';
    p = put_hex(p, address, address_digits);
    *p++ = ' ';
    p = put_hex(p, words[0] & data_mask, word_digits);
    *p++ = ' ';
    if (count == 1) {
        // A one-word instruction pads where a second word would stand, so its "=" lines up with
        // that of a two-word instruction.
        for (int i = 0; i < word_digits; ++i) *p++ = ' ';
        *p++ = ' ';
    } else {
        for (int i = 1; i < count; ++i) {
            p = put_hex(p, words[i] & data_mask, word_digits);
            *p++ = ' ';
        }
    }
    *p++ = '=';
    *p++ = ' ';
    out.reserve(80);
    out.assign(head, (size_t)(p - head));
    out += text;

    // The labels of the addresses it touches close the line as an
    // assembler comment, so that the "=" keeps its column whatever they say.
    if (ctx[DASM_CTX_KIND]) {
        std::string labels = format_ea_labels(ctx);
        // Labels are added only when the disassembler marked an address kind and some label text
        // came back.
        if (!labels.empty()) out += " ;" + labels;
    }
    return count;
}
