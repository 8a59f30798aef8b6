// Text forms of memory words (display, memory window, output files) and the
// display tags that choose them.
//
// Display modes: 0 binary, 1 signed decimal, 2 fraction, 3 hexadecimal,
// 4 unsigned decimal.  Every device type here has 24-bit words and 24-bit
// addresses; the 16-bit, 32-bit and IEEE word forms of other families are
// not built.
#pragma once
#include <cstdint>
#include <string>

enum { MODE_BINARY = 0, MODE_SIGNED = 1, MODE_FRACTION = 2, MODE_HEX = 3, MODE_UNSIGNED = 4 };

// "%06lx" of an address (24-bit address formats).
void mem_format_address(uint32_t address, std::string &text);
// Lower-case hexadecimal of value in at least `digits` places ("%0*lx").
void mem_format_hex(uint32_t value, int digits, std::string &text);

// Bits of a one-word value of a register or region format (32 when no width
// bit is set), and a word of that width as a signed number.
int mem_word_width(uint32_t format);
long mem_sign_extend(uint32_t word, int bits);

// Reads one value at (code, address) of the current device and formats it;
// a failed read reports "Error reading memory" and gives 0.
int mem_read_formatted(int code, uint32_t address, int mode, std::string &text);
// The same text for words already read (two words, Y then X, in l regions).
int mem_format_word(int code, uint32_t address, const uint32_t *words, int mode,
                    std::string &text);
// The form written by the save command and the output streams: no "$", and
// binary as '0'/'1' digits.  Two-word rows read their value at the address;
// one-word rows format `value`.  0 when a two-word read fails.
int mem_format_for_output(int row, uint32_t address, int mode, std::string &text,
                          uint32_t value);

// Display tags of addresses (tag 2: shown as a fraction).  The tags live in
// the range maps of the region display records, which the display-formatting
// module keeps; it installs these two operations.
struct mem_tag_ops {
    void (*insert)(int row, uint32_t low, uint32_t high, int tag);
    int (*lookup)(int row, uint32_t address);   // 0 when untagged
};
extern mem_tag_ops mem_tags;

// Tags [low, high] in row and in every row that aliases it (same low
// attribute byte, attributes contained in the row's), each masked to that
// row's address mask.
void mem_tag_aliases(int row, uint32_t low, uint32_t high, int tag);
// The tag of an address of the row's space (0 when none).
int mem_tag_at(int row, uint32_t address);
