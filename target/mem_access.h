// Target memory by device number, region code and word address.
//
// A block carries one word per address in p, x and y regions and two per
// address in l regions: the Y word (low half) first, then the X word.
// The per-type memory operations (block read, write and fill, byte-wide
// access) work on the current device; the entry points below take a device
// number, select it for the call and restore the previous selection.
#pragma once
#include <cstdint>

// Memory-operation slots 0, 1, 2, 5 and 6 on the current device.  1 on
// success, 0 on failure (also for a code the type has no region of).
int mem_op_read_block(int code, uint32_t address, int count, uint32_t *words);
int mem_op_write_block(int code, uint32_t address, int count, const uint32_t *words);
// Fills count addresses with value[0] (and value[1] as the X word in l).
int mem_op_fill(int code, uint32_t address, int count, const uint32_t *value);
// Byte-wide memory: packed, three consecutive byte words make one 24-bit
// word, lowest address lowest byte.  Results: unpacked 1, packed 3; 0 on
// failure.
int mem_op_read_byte_word(int code, uint32_t address, uint32_t *word, int packed);
int mem_op_write_byte_word(int code, uint32_t address, uint32_t word, int packed);

// Entry points by device number; 0 when the device does not exist.
int mem_read(int dev, int code, uint32_t address, uint32_t *words);
int mem_write(int dev, int code, uint32_t address, const uint32_t *words);
int mem_read_block(int dev, int code, uint32_t address, int count, uint32_t *words);
int mem_write_block(int dev, int code, uint32_t address, int count, const uint32_t *words);
int mem_fill(int dev, int code, uint32_t address, int count, const uint32_t *value);
// Words a block carries per address of the code's space on dev: 2 in l
// regions, 1 in p, x and y; 0 when the device or the space does not exist
// (a transfer fails).  Every buffer a block read fills, or a block write
// takes, holds count times this many words.
int mem_words_per_address(int dev, int code);
// The code of the first region row of dev's type named name (any case).
int mem_space_by_name(int dev, const char *name, int *code);
