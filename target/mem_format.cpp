// Memory-word text forms and display tags.
#include "target/mem_format.h"
#include "target/target_install.h"

#include "base/reset.h"
#include "base/fmt_text.h"
#include "instr/errmsg.h"
#include "instr/val_ops.h"
#include "instr/val_value.h"
#include "target/device.h"
#include "target/devtype.h"
#include "target/mem_access.h"

namespace {

// Used until the display-formatting module installs its own operations: every insert is dropped
// and every lookup reports 0, so all addresses read as untagged.
void no_insert(int, uint32_t, uint32_t, int) {}
int no_lookup(int, uint32_t) { return 0; }
const mem_tag_ops no_tags = {no_insert, no_lookup};

// Restores the do-nothing pair, so operations installed before a reset are no longer called until
// they are installed again.
void tags_reset() { mem_tags = no_tags; }

// An address outside every region row of the current type is formatted as a one-word 24-bit value.
uint32_t format_of(int code, uint32_t address) {
    int row = mem_find_region(code, address);
    return row < 0 ? (FMT_W24 | FMT_ONE_WORD) : cur_device_type->regions[row].value_format;
}

// Both formatters also store these caps in expr_format_flags before they call any expr_
// conversion.
uint32_t eval_flags() { return dev_mode_caps(); }

// The signed text of a long memory value: the sign is the top bit of the
// whole value.  In sixteen-bit mode each word holds 16 bits, so the value is
// the 32 bits high:low.
std::string long_signed_text(uint32_t caps, uint32_t low, uint32_t high) {
    // In sixteen-bit mode this repacks the 32 bits into a 24-bit low word and an 8-bit high word.
    // For example, low 0x1234 and high 0xABCD give lo 0xCD1234 and a high part of 0xAB.
    if (caps & FMT_PACKED) {
        uint32_t lo = (low & 0xffff) | ((high & 0xff) << 16);
        return fmt_text("%015lld", (long long)expr_words_signed(caps, 2, 0, (high & 0xffff) >> 8, lo));
    }
    return fmt_text("%015lld", (long long)expr_words_signed(caps, 2, 0, high, low));
}

// Lower-case hex of value, at least `digits` digits with leading zeros and
// all of them when it has more, after the prefix ("" or "$"): what
// "%0<digits>lx" prints, without printf's parse and a new string per word
// (a display of 64K words formats each one).
void hex_text(std::string &text, const char *prefix, uint32_t value, int digits) {
    // The digit count starts at 1, so a value of 0 prints as one digit, and then it is raised to
    // `digits`. For example, 0x1a2b with 6 digits counts 4 nibbles, raises that to 6 and prints
    // "001a2b".
    static const char hex[] = "0123456789abcdef";
    char buf[16];
    int n = 0;
    while (*prefix) buf[n++] = *prefix++;
    int need = 1;
    while (need < 8 && (value >> (4 * need)) != 0) ++need;
    if (need < digits) need = digits;
    for (int i = need - 1; i >= 0; --i) buf[n++] = hex[(value >> (4 * i)) & 0xf];
    text.assign(buf, (size_t)n);
}

// Prints the low `width` bits, most significant first, and drops any bits above the width.
std::string bits_text(uint32_t word, int width) {
    std::string s;
    for (int i = width - 1; i >= 0; --i) s += ((word >> i) & 1) ? '1' : '0';
    return s;
}

}  // namespace

// It is constinit, so the table holds the do-nothing pair before any dynamic initialisation can
// call through it.
constinit mem_tag_ops mem_tags = {no_insert, no_lookup};

void mem_format_address(uint32_t address, std::string &text) {
    hex_text(text, "", address, 6);
}

void mem_format_hex(uint32_t value, int digits, std::string &text) {
    hex_text(text, "", value, digits);
}

int mem_format_word(int code, uint32_t address, const uint32_t *words, int mode,
                    std::string &text) {
    uint32_t f = format_of(code, address);
    uint32_t caps = eval_flags();
    expr_format_flags = caps;
    // Two-word values: words[0] is the Y word, taken as the low half, and words[1] is the X word,
    // taken as the high half.
    if (f & FMT_TWO_WORDS) {
        uint32_t low = words[0], high = words[1];
        if (mode == MODE_SIGNED) {
            text = long_signed_text(caps, low, high);
        } else if (mode == MODE_UNSIGNED) {
            unsigned long out[2];
            expr_long_to_decimal_packed(caps, low, high, out);
            // The high part takes 6 digits and the low part 9, so the number is always 15
            // zero-padded digits.
            text = fmt_text("%06lu%09lu", out[1], out[0]);
        } else if (mode == MODE_FRACTION) {
            // The same repacking as in long_signed_text: low 0x1234 and high 0xABCD become low
            // 0xCD1234 (after the mask below) and high 0xAB.
            if (caps & FMT_PACKED) {
                low = (low & 0xffff) | (high << 16);
                high >>= 8;
            }
            text = fmt_text("%18.15f", expr_long_fraction_to_double(high, low & 0xffffff));
        } else {
            // Each word is masked to 24 bits, so the text is "$" followed by 12 digits.
            text = fmt_text("$%06lx%06lx", (unsigned long)(high & 0xffffff),
                          (unsigned long)(low & 0xffffff));
        }
        return 1;
    }
    uint32_t word = words[0];
    int width = mem_word_width(f);
    // A fraction is formatted before the field sizes are chosen; only the width bits of the format
    // are passed on.
    if (mode == MODE_FRACTION) {
        text = fmt_text("%10.7f", expr_fraction_to_double(f & EV_WIDTHS, word));
        return 1;
    }
    // Field widths follow the word width: 16, 24 and up to 32 bits.
    int size = width <= 16 ? 0 : width <= 24 ? 1 : 2;
    if (mode == MODE_SIGNED) {
        long value = mem_sign_extend(word, width);
        text = size == 0 ? fmt_text("%05ld", value) : size == 1 ? fmt_text("%07ld", value) : fmt_text("%11ld", value);
    } else if (mode == MODE_UNSIGNED) {
        unsigned long value = word;
        text = size == 0 ? fmt_text("%05lu", value) : size == 1 ? fmt_text("%07lu", value) : fmt_text("%11lu", value);
    } else {
        // The hex digits are a minimum of 4, 6 or 8: a 24-bit word 0xff prints as "$0000ff".
        hex_text(text, "$", word, size == 0 ? 4 : size == 1 ? 6 : 8);
    }
    return 1;
}

// A count of 1 reads one address, which is two words in l regions, so both buffer slots may be
// filled.
int mem_read_formatted(int code, uint32_t address, int mode, std::string &text) {
    uint32_t words[2] = {0, 0};
    if (!cur_device_record || !mem_op_read_block(code, address, 1, words)) {
        set_error_message("Error reading memory");
        // The failure goes to the error message and also, when one is installed, to the device's
        // report callback.
        if (dev_report_error) dev_report_error("Error reading memory");
        return 0;
    }
    return mem_format_word(code, address, words, mode, text);
}

// Binary always shows 24 bits, whatever the width of the region. Two-word rows have no unsigned
// form: that mode falls through to hex.
int mem_format_for_output(int row, uint32_t address, int mode, std::string &text,
                          uint32_t value) {
    const memory_region &r = cur_device_type->regions[row];
    uint32_t f = r.value_format;
    uint32_t caps = eval_flags();
    expr_format_flags = caps;
    const int width = 24;
    if (f & FMT_TWO_WORDS) {
        uint32_t words[2] = {0, 0};
        // Here a failed read gives 0 with no error message, unlike mem_read_formatted.
        if (!mem_op_read_block(r.code, address, 1, words)) return 0;
        uint32_t low = words[0] & 0xffffff, high = words[1] & 0xffffff;
        if (mode == MODE_FRACTION) {
            text = fmt_text("%18.15f", expr_long_fraction_to_double(high, low));
        } else if (mode == MODE_SIGNED) {
            text = long_signed_text(caps, low, high);
        } else if (mode == MODE_BINARY) {
            text = bits_text(high, width) + bits_text(low, width);
        } else {
            text = fmt_text("$%06lx%06lx", (unsigned long)high, (unsigned long)low);
        }
        return 1;
    }
    switch (mode) {
    case MODE_FRACTION:
        text = fmt_text("%10.7f", expr_fraction_to_double(f & EV_WIDTHS, value));
        break;
    case MODE_BINARY: text = bits_text(value, width); break;
    case MODE_SIGNED: text = fmt_text("%07ld", mem_sign_extend(value, mem_word_width(f))); break;
    case MODE_UNSIGNED: text = fmt_text("%07lu", (unsigned long)(value & 0xffffff)); break;
    default: text = fmt_text("%06lx", (unsigned long)(value & 0xffffff)); break;
    }
    return 1;
}

void mem_tag_aliases(int row, uint32_t low, uint32_t high, int tag) {
    const device_type *t = cur_device_type;
    if (!t || row < 0 || row >= t->region_count) return;
    uint32_t a = t->regions[row].attributes;
    for (int i = 0; i < t->region_count; ++i) {
        const memory_region &r = t->regions[i];
        // A row is an alias when its attributes are a subset of the row's and the low bytes match.
        // For example, with a = 0x0312, a row with 0x0112 is tagged and one with 0x0412 is
        // skipped. The row itself always passes.
        if ((r.attributes & ~a) != 0 || (r.attributes & 0xff) != (a & 0xff)) continue;
        mem_tags.insert(i, low & r.address_mask, high & r.address_mask, tag);
    }
}

int mem_tag_at(int row, uint32_t address) {
    const device_type *t = cur_device_type;
    if (!t || row < 0 || row >= t->region_count) return 0;
    // The address is first mapped to the code that actually holds it, so the tag may come from a
    // row other than `row`.
    int code = dev_map_region(t->regions[row].code, address);
    int found = mem_find_region(code, address);
    if (found < 0) return 0;
    return mem_tags.lookup(found, address);
}

// The first width bit set, in this order, decides the width.
int mem_word_width(uint32_t f) {
    if (f & FMT_W4) return 4;
    if (f & FMT_W8) return 8;
    if (f & FMT_W12) return 12;
    if (f & FMT_W16) return 16;
    if (f & FMT_W20) return 20;
    if (f & FMT_W24) return 24;
    return 32;
}

long mem_sign_extend(uint32_t word, int bits) {
    // For example, with 24 bits 0xFFFFFF becomes 0xFFFFFF - 0x1000000 = -1, while 0x7FFFFF stays
    // 8388607.
    if (bits >= 32) return (long)(int32_t)word;
    uint32_t mask = (1u << bits) - 1;
    word &= mask;
    return (word & (1u << (bits - 1))) ? (long)word - (long)(1u << bits) : (long)word;
}

// For target_install (target/target_install.h).
void mem_format_reset() { tags_reset(); }
