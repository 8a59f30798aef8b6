// Pieces the Vexlink commands share: the three sequence words, the memory
// space letters, value evaluation in 24-bit words and the packet-link refusal.
#pragma once
#include <cstdint>

enum { VL_SPACE_Y = 0, VL_SPACE_X = 1, VL_SPACE_P = 2 };
enum { VL_FLAG_ADDRESS = 0, VL_YPTR_ADDRESS = 2, VL_XPTR_ADDRESS = 4 };
// Values are read as 24-bit words whatever the device type.
enum : uint32_t { VL_VALUE_FORMAT = 0x4000000u, VL_WORD_MASK = 0xffffffu };

// Pointer index (0 flag, 1 xptr, 2 yptr, the order of arg_vl_pointer).
const char *vlcmd_pointer_name(int pointer);
int vlcmd_pointer_address(int pointer);
// "y", "x" or "p".
const char *vlcmd_space_letter(int space);

// The packet link has no access to the adapter's memory or sequencer:
// reports "Not supported on this link" and returns 1 there.
int vlcmd_refuse_packet_link();

// Evaluates text as a 24-bit value (a floating value becomes a 24-bit
// fraction).  1 with *word set, 0 after setting the error message; *used is
// the number of characters read (the fault's position on failure).
int vlcmd_eval_word(const char *text, uint32_t *word, int *used);

// The two pointer lines with markup, output held first.
void vlcmd_print_pointers(uint32_t xptr, uint32_t yptr);
