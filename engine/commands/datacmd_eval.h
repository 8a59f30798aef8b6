// The evaluate command's result line.
#pragma once
#include <cstdint>
#include <string>

#include "instr/val_value.h"

// The pieces of an evaluated value for a radix index (-1 none, 0 b, 1 d,
// 2 f, 3 h, 4 u) on a device with format flags fmt: " Hex:..", " Dec:.."
// or " Uns:..", " Fract:.." and " Bin:..", as the radix asks.
std::string evaluate_text(expr_value value, int radix, uint32_t fmt);
// One radix alone, without its label and without "$": 0 the bits in
// groups of four, 1 signed and 4 unsigned decimal (long values as
// "%06lu%09lu"; hexadecimal on 32-bit-word types), 2 the fraction, else
// hexadecimal.
std::string evaluate_radix_text(expr_value value, int radix, uint32_t fmt);
