// The transfers that register and memory access make over the link.
//
// Register and memory access reach the target only through this table, so
// that tests can record every transfer with a fake and the order of the
// transfers (Y before X, write before read-back) can be checked.  The
// default entries call the link primitives (vl_read_core_regs and friends)
// and return their results: 0 on success, -1 on failure.
#pragma once
#include <cstdint>

struct mem_link_ops {
    int (*read_core_regs)(int dev, int first, int count, uint32_t *words);
    int (*write_core_regs)(int dev, int first, int count, const uint32_t *words);
    int (*read_qrix_regs)(int dev, int first, int count, uint32_t *words);
    int (*write_qrix_regs)(int dev, int first, int count, const uint32_t *words);
    // The registers the link's doors reach differently (link_read_pc,
    // link_write_pc, link_read_idcode, link_ssh_room: 0, -1 on failure, 1
    // where the door in use has no such register or step).
    int (*read_pc)(int dev, uint32_t *pc);
    int (*write_pc)(int dev, uint32_t pc);
    int (*read_idcode)(int dev, uint32_t *word);
    int (*ssh_room)(int dev);
    int (*read_memory)(int dev, int space, uint32_t address, int count, uint32_t *words);
    int (*write_memory)(int dev, int space, uint32_t address, int count, const uint32_t *words);
    int (*fill_memory)(int dev, int space, uint32_t address, int count, uint32_t value);
    // 1 where a core block read fills register number's word
    // (link_core_block_holds).
    int (*core_block_holds)(int number, int mapped);
    // Waits while the PLL relocks after a pctl write.
    void (*pll_wait)();
    // The hardware stack's levels in one walk (vl_read_stack_levels): 0,
    // -1 on a failed transfer, 1 when the link has no such walk.
    int (*read_stack_levels)(int dev, int levels, uint32_t *ssh, uint32_t *ssl);
};

// The table in use; tests replace it and call mem_link_default() afterwards.
extern mem_link_ops mem_link;
void mem_link_default();

