// The 78400 condition codes: the 4-bit field of conditional instructions
// (jumps, branches, conditional moves, the conditional debug instruction)
// tested against the status register's condition bits.
#pragma once
#include <cstdint>

// 1 when condition code cc (0-15) holds for status register sr
// (C bit 0, V 1, Z 2, N 3, U 4, E 5, L 6).  Codes 8-15 are the negations of
// codes 0-7.
int cond_code_holds(int cc, uint32_t sr);
