// Register access by device number, register group and position.
//
// Every group of a device type has a read and a write handler; the handler
// families below keep per-device shadow values (held in the device record)
// and "changed" marks in the register attribute words.  A value is up to
// three words: one for ordinary registers, two for x and y (x0 then x1),
// three for a and b (a0, a1, a2).  Callers always pass room for three.
#pragma once
#include <cstdint>

// Finds a register by name (any case): first over the groups without a
// suffix, then over the groups whose suffix is the name's last character
// ("cra1" is ssi1's cra, "tcsr2" timer2's tcsr).  Makes dev current.
int reg_find(int dev, const char *name, int *group, int *position);
// The group handler's result (1/0); makes dev current first.
int reg_read(int dev, int group, int position, uint32_t *value);
int reg_write(int dev, int group, int position, const uint32_t *value);
// The link transfers reg_read makes for that register, their results
// dropped and nothing kept changed (no shadow, no changed mark): for a
// caller that posts them ahead of the reads it will make.
int reg_read_ahead(int dev, int group, int position);

// Levels 1 to 15 of the hardware system stack, each as reading ssh and ssl
// with sp at that level shows it, in one walk of the link that puts sp
// and the stack's other registers back (entries 0 are left alone).  The
// shadows and "changed" marks are not touched: the device is left as they
// describe it.  1 when read; 0 when a transfer failed (the link has tried
// to put the registers back); -1 when the link has no such walk, and the
// caller moves sp through the levels itself.
enum { REG_STACK_LEVELS = 16 };
int reg_read_stack_levels(int dev, uint32_t *ssh, uint32_t *ssl);

// Bulk refreshes after a stop: 0, or -1 when a transfer failed.
int reg_refresh_core(int dev, int mark);
int reg_refresh_qrix(int dev, int mark);
// The refresh after a stop: reg_refresh_qrix, then (with switch_clock) the
// debug-mode clock switched in (vl_clock_switch (1)), then reg_refresh_core.
// 0, or which refresh failed.  Where no clock switch comes between them, the
// packet link's three reads go out as one group (link_grouped).
enum { REG_REFRESH_QRIX_FAILED = 1, REG_REFRESH_CORE_FAILED = 2 };
int reg_refresh_stop(int dev, int mark, int switch_clock);
// The packet link's transfers of reg_refresh_stop, made the same way with
// their results dropped (a polled start posts them behind its status).
int reg_stop_reads_ahead(int dev);
// The pc at debug entry: 0, or -1 when a transfer failed.
int reg_debug_entry_pc(int dev, uint32_t *pc);

// Sixteen-bit arithmetic mode keeps 16-bit data in the top of each 24-bit
// word; in that mode the data-ALU registers (a, b, x, y and their parts) are
// shown packed.  The two are exact inverses on every packed value;
// registers other than the data-ALU ones pass unchanged.
void reg_sixteen_bit_out(int position, uint32_t *words);
void reg_sixteen_bit_in(int position, const uint32_t *in, uint32_t *out);

// How many words the instruction at `words` (two P words) takes; by default
// the current type's disassembler (at least 1).  Tests may replace it.
extern int (*reg_instruction_length)(const uint32_t *words);
