// Format flags of register entries and region values: how many words a
// value has, which way it may be accessed and how wide its words are.  The
// device-type model describes registers and regions with them, and the
// evaluator reads a value's width from the same bits.
#pragma once
#include <cstdint>

enum : uint32_t {
    FMT_W4 = 0x80000000u, FMT_W8 = 0x40000000u, FMT_W12 = 0x20000000u, FMT_W16 = 0x10000000u,
    FMT_W20 = 0x8000000u, FMT_W24 = 0x4000000u, FMT_W32 = 0x2000000u,
    FMT_ONE_WORD = 1u, FMT_TWO_WORDS = 2u, FMT_THREE_WORDS = 4u,
    FMT_READ = 0x20u, FMT_WRITE = 0x40u,
};
