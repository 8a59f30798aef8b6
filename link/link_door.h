// The link's two doors to the Vexlink: the direct adapter (port handshakes
// and the converter monitor's commands) and the packet protocol (TCP or the
// interface library).  Each door is one row of operations; link_start
// chooses the row once, and every primitive that goes one way or the other
// calls through the row in use instead of asking which door it is.
//
// The operations answer as the primitives they serve (link.h): the run
// operations and the Vexlink's own memory 1/0, the transfers 0/-1.  The
// rows' arguments are checked by the primitives where both doors check
// alike.
#pragma once
#include <cstdint>

#include "link/link_dev.h"

// Run control and status (link_run.cpp).
struct link_run_ops {
    // Starts dev; f is its view; polled: a poll for the stop follows at once.
    int (*go)(int dev, const link_dev_fields &f, bool polled);
    int (*step)(int dev, int count, const link_dev_fields &f, bool polled);
    int (*reset_run)(int dev);
    int (*stop)(int dev);
    int (*reset_debug)(int dev);
    int (*debug_state)(int dev, int *in_debug);
    int (*working_mode)(int dev, int *mode);
    int (*poll_stop)(int dev);
    int (*connect_device)(int dev, const link_dev_fields &f);
    int (*lost)();
    int (*version_text)(int dev, char *text, int size);
};

// Transfers, the Vexlink's own memory, settings and chain positions
// (link_xfer.cpp).
struct link_xfer_ops {
    int (*set_speed)(int dev, uint32_t khz);
    int (*read_core_regs)(int dev, int first, int count, uint32_t *words);
    int (*write_core_regs)(int dev, int first, int count, const uint32_t *words);
    int (*read_qrix_regs)(int dev, int first, int count, uint32_t *words);
    int (*write_qrix_regs)(int dev, int first, int count, const uint32_t *words);
    int (*read_memory)(int dev, int space, uint32_t address, int count, uint32_t *words);
    int (*write_memory)(int dev, int space, uint32_t address, int count, const uint32_t *words);
    int (*fill_memory)(int dev, int space, uint32_t address, int count, uint32_t value);
    int (*reset_jtag)(int dev, int byte);
    // Posted transfers and deferred writes (only the packet door over TCP
    // takes them).
    int (*post_begin)();
    int (*defer_begin)();
    int (*defer_check)();
    int (*defers_writes)();
    // The Vexlink's own memory and sequences.
    int (*read_vl_memory)(int dev, int space, int address, uint32_t *word);
    int (*write_vl_memory)(int dev, int space, int address, uint32_t word);
    int (*start_vl_sequence)(int dev);
    int (*reset_vl)(int dev);
    int (*poll_vl_sequence)(int dev);
    // Settings.
    int (*set_timeout)(int seconds);
    int (*set_port_base)(int port);
    int (*get_timeout)();
    int (*get_port_base)();
    // Chain positions: the highest position the door can address; what the
    // door does once a device row holds position; the chain counts; an
    // instruction-register length already recorded.
    int max_position;
    int (*place_device)(int position);
    int (*set_chain_count)(int converter, int line, int count);
    int (*get_chain_count)(int converter, int line);
    int (*ir_length)(int converter, int line, int position, int length);
    // The hardware stack's levels read in one walk (vl_read_stack_levels);
    // null where the door has no such walk.
    int (*read_stack_levels)(int dev, int levels, uint32_t *ssh, uint32_t *ssl);
    // Reads held together (link_read_hold): 1, or 0 when what the hold
    // changed could not be put back.
    int (*hold_begin)();
    int (*hold_end)();
};

// The core's registers the doors reach differently (link_door_regs.cpp),
// answered as link.h's link_read_pc and its neighbours answer.
struct link_door_regs {
    int (*read_pc)(int dev, uint32_t *pc);
    int (*write_pc)(int dev, uint32_t pc);
    int (*read_idcode)(int dev, uint32_t *word);
    int (*ssh_room)(int dev);
    int (*core_block_holds)(int number, int mapped);
};

// What the doors answer differently about the adapter and the connection
// (link_door_query.cpp).
struct link_door_answers {
    int reaches_vl;
    void (*forget_chain)();
    void (*close)();
    int (*address_text)(char *text, int size);
};

struct link_door {
    const char *name;
    const link_run_ops *run;
    const link_xfer_ops *xfer;
    const link_door_regs *regs;
    const link_door_answers *answers;
};

extern const link_run_ops link_direct_run_ops, link_packet_run_ops;
extern const link_xfer_ops link_direct_xfer_ops, link_packet_xfer_ops;
extern const link_door_regs link_direct_door_regs, link_packet_door_regs;
extern const link_door_answers link_direct_answers, link_packet_answers;
extern const link_door link_direct_door, link_packet_door;

// The door in use: the direct one until link_start chooses.
extern const link_door *link_door_used;
void link_door_choose(const link_door *door);
