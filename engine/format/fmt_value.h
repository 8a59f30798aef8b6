// Text forms the debugger shows most: one disassembled instruction with its
// address, words and the labels of the addresses it touches; a register in
// a radix; a floating-point value.
//
// Only the 24-bit word forms (with the packed sixteen-bit-mode layout) are
// built: every device type here has 24-bit words.  The 16-bit, 32-bit and
// IEEE rows of other families would be unreachable and are left out.
#pragma once
#include <cstdint>
#include <string>

#include "instr/dasm_ea.h"

// Radix kinds of format_register_value.
enum { FMT_RADIX_SIGNED = 1, FMT_RADIX_FRACTION = 2, FMT_RADIX_HEX = 3, FMT_RADIX_UNSIGNED = 4 };

// One line "p:$000100 0af080 000200 = jmp >$200 ; p:start" for the instruction at
// (region code, address) of the current device; the labels of the addresses
// it touches follow as a comment.  Returns the instruction's
// word count, or -1 after "Error reading register" or "Error reading memory"
// was reported.  byte_wide: read through the packed byte-wide access.
int format_dasm_line(int code, uint32_t address, std::string &out, int byte_wide);
// The labels of the effective addresses that a disassembly marked in its
// context (" p:loop x:(table+2)"), or "" when it marked none or none has a
// label.
std::string format_ea_labels(const uint32_t *ctx);

// What a disassembly line reads besides its words: sr, omr and the address
// registers (r, n, m) of the current device.  A listing reads them once for
// all its lines; nothing it does changes them.
struct dasm_line_state {
    uint32_t sr = 0, omr = 0;
    uint32_t ctx[DASM_CONTEXT_WORDS] = {};
};
// 1, or 0 after "Error reading register" was reported.
int format_dasm_state(dasm_line_state &state);
// The line of format_dasm_line for words already read: words[0..3] are what
// a four-word block read at (code, address) gives.  Returns the word count.
int format_dasm_words(int code, uint32_t address, const uint32_t *words, const dasm_line_state &state,
                      std::string &out);

// The value of register (group, position) of the current device in a radix
// kind (1 signed decimal, 2 fraction, 4 unsigned decimal, else hexadecimal).
// 1, or 0 after "Error reading register" was reported.
int format_register_value(int group, int position, int radix, std::string &out);
// The same text for words already read; `format` is the register's format
// flags, `device_flags` the device's (FMT_PACKED in sixteen-bit mode).
std::string format_register_words(uint32_t format, uint32_t device_flags, const uint32_t *words,
                                   int radix);

// A double in scientific notation cut to the precision of `format` (the
// number after its "."), e.g. "%12.12s"; NaN, -NaN, Inf and -Inf by name.
std::string format_double(const char *format, double value);

// The radix kind a register attribute word selects (hexadecimal 0x4000,
// signed 0x1000, unsigned 0x8000; none of them: fraction).
int format_radix_of_attribute(uint32_t attribute);
