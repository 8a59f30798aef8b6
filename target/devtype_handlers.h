// The functions that the type tables point at but that live in other modules:
// the register-group handler families and the per-type memory operations
// (block read, write and fill, byte-wide access).  Each family is one pair
// of functions with these names and signatures; the register- and
// memory-access modules define them and the tables point at them.
#pragma once
#include <cstdint>

// Register-group handlers: group index in the current type, position,
// up to three value words.  1 on success, 0 on failure.
int reg_read_core(int group, int position, uint32_t *value);
int reg_write_core(int group, int position, const uint32_t *value);
int reg_read_qrix(int group, int position, uint32_t *value);
int reg_write_qrix(int group, int position, const uint32_t *value);
int reg_read_jtag(int group, int position, uint32_t *value);
int reg_write_jtag(int group, int position, const uint32_t *value);
int reg_read_count(int group, int position, uint32_t *value);
int reg_write_count(int group, int position, const uint32_t *value);
int reg_read_masked(int group, int position, uint32_t *value);     // masked peripheral
int reg_write_masked(int group, int position, const uint32_t *value);
int reg_read_plain(int group, int position, uint32_t *value);      // plain peripheral
int reg_write_plain(int group, int position, const uint32_t *value);
int reg_read_tracked(int group, int position, uint32_t *value);    // tracked peripheral
int reg_write_tracked(int group, int position, const uint32_t *value);

// Memory operations of the current device (slots 0, 1, 2, 5, 6).
int mem_op_read_block(int code, uint32_t address, int count, uint32_t *words);
int mem_op_write_block(int code, uint32_t address, int count, const uint32_t *words);
int mem_op_fill(int code, uint32_t address, int count, const uint32_t *value);
int mem_op_read_byte_word(int code, uint32_t address, uint32_t *word, int packed);
int mem_op_write_byte_word(int code, uint32_t address, uint32_t word, int packed);
