// Link primitives: the one way the engine controls and reads a target
// device.  Each goes to the direct back-end or to the packet back-end,
// chosen at link start-up (link_start chooses the door row, link_door.h).
//
// link_* return 1 for success and 0 for failure (link_poll_stop: 1 stop
// pending, 0 none, -1 error); the vl_* transfers return 0 or -1.
#pragma once
#include <cstdint>
#include <functional>

#include "proto/vexlink_proto.h"

// Run control and status.
int link_go(int dev);
int link_reset_run(int dev);
int link_step(int dev, int count);
// link_go and link_step for a caller that polls for the stop right after
// them: where the link carries several requests at once the first status
// request goes out with the go or the step.
int link_go_polled(int dev);
int link_step_polled(int dev, int count);
int link_stop(int dev);
int link_reset_debug(int dev);
int link_get_debug_state(int dev, int *in_debug);
int link_get_working_mode(int dev, int *mode);
// For a device the engine believes runs: on the packet link the device's
// status is asked whoever started it, so a device in debug mode answers 1.
int link_poll_stop(int dev);
// On the packet link a device whose connection to the adapter was lost is
// connected again first.
int link_connect_device(int dev);
// Shows what the transport said of the last failed connection (nothing when
// it said nothing) through the front end, a session line per line of it.
void link_report_connect_failure();
// 1 when the link's connection to the adapter was lost (the server ended,
// the network broke) and not made again: nothing on it can be reached.
int link_lost();
// 1 when that connection was given up because the adapter did not answer
// (in time, or before a user break ended the wait) rather than closed.
int link_lost_unanswered();
// Counts the transfers that failed because the connection was lost; a
// change tells a failure of the link from one of the target.
unsigned long link_lost_failures();
// Counts the requests a Vexlink server refused because another of its
// clients (another session) holds the device; *position: the chain
// position of the last one.
unsigned long link_in_use_refusals(int *position);
// Whether the device's last answered request was refused because another
// session of the Vexlink server holds it (what the session knows of it,
// registers included, is then not the device's).
int link_device_held_elsewhere(int dev);
// Fills text (at least 256 characters).
int link_version_text(int dev, char *text, int size);
int link_clear_trace(int dev);
int link_add_rep_count(int dev, int *count);
// The reads a stop of dev begins with, made exactly as the stop makes them
// (installed from above): a polled start (a go when after_go) posts them
// behind its status request.
extern int (*link_stop_reads)(int dev, int after_go);
// Counts the link's transactions (packets, and commands on the direct link).
extern unsigned long link_transfer_serial;
// The caller has just written word at P:address (a planted breakpoint's own
// word put back) and knows it is there: a step that follows with no other
// transaction in between takes it for its REP check instead of reading it.
void link_note_p_word(int dev, uint32_t address, uint32_t word);

// Transfers posted ahead (the packet link over TCP; elsewhere nothing is
// posted and each transfer is made on its own, as always).  link_post_begin
// answers 1 when the link takes them: the transfers made until
// link_post_end are only noted, their outputs mean nothing.  The same
// transfers made next, in the same order, go out together with the first of
// them, and each takes and checks its own reply as it would alone.  Post
// only transfers that follow whatever the replies before them say and that
// may go out even when one before them fails.  link_post_drop forgets what
// was not asked for after all, reading and dropping the replies owed;
// link_post_scope does that when it ends.
int link_post_begin();
void link_post_end();
void link_post_drop();
struct link_post_scope {
    link_post_scope() = default;
    link_post_scope(const link_post_scope &) = delete;
    link_post_scope &operator=(const link_post_scope &) = delete;
    ~link_post_scope() { link_post_drop(); }
};
// A group written once: `group` makes nothing but transfers (its outputs in
// the caller's buffers), each of which may go out whatever the ones before
// it answer, and stops at the first failure.  Where the link takes posts it
// runs once with its transfers noted and then again to make them, so they
// go out together; elsewhere it runs once.  Returns what the run that made
// the transfers returned; replies noted and not asked for are dropped.
int link_grouped(const std::function<int()> &group);

// Reads made together (a front end filling its windows at a stop): inside
// a link_read_hold the direct door keeps the device of the first read
// selected, its status register guarded, until the hold ends, so each read
// costs its own transfer only; any other request, a read of another device
// or a failed read ends the hold first.  Elsewhere each request stands
// alone, as always.  end() (or the end of the scope) answers 0 when the
// status register could not be put back, 1 otherwise.
struct link_read_hold {
    link_read_hold();
    link_read_hold(const link_read_hold &) = delete;
    link_read_hold &operator=(const link_read_hold &) = delete;
    ~link_read_hold() { end(); }
    int end();
private:
    int open_ = 0;
};

// Writes deferred (the packet link over TCP; elsewhere each write is made
// and checked on its own, as always).  Inside a link_defer_scope a write
// answers success at once and goes out with the next transfer; its reply is
// checked before that transfer's own.  A read still answers for itself (a
// write's failure does not make its data wrong: a read-back shows whether
// the write took); a go, a step or any other request that changes the core
// is not made after a failed write.  end() (or the scope's end) checks what
// is still owed and answers 0 when any write of the scope failed, 1
// otherwise; the caller reports that failure when nothing before it did.
struct link_defer_scope {
    link_defer_scope();
    link_defer_scope(const link_defer_scope &) = delete;
    link_defer_scope &operator=(const link_defer_scope &) = delete;
    ~link_defer_scope() { end(); }
    int end();
private:
    int open_ = 0;
};
// Inside a scope: waits for every reply owed now and answers 0 when a write
// of the scope has failed (outside one, or elsewhere than over TCP: 1).
int link_defer_check();
// 1 while writes are deferred (inside a scope, over TCP).
int link_defers_writes();
// Told when the outermost scope has ended, with whether a write of it
// failed (installed from above: what was taken for done may be undone).
extern void (*link_defer_settled)(int failed);

// The Vexlink's own memory and sequences (the packet link has none: each
// succeeds without doing anything there).
int link_read_vl_memory(int dev, int space, int address, uint32_t *word);
int link_write_vl_memory(int dev, int space, int address, uint32_t word);
int link_write_vl_memory_block(int dev, int space, int address, int count, const uint32_t *words);
int link_start_vl_sequence(int dev);
int link_reset_vl(int dev);
int link_poll_vl_sequence(int dev);

// What differs between the doors, asked without naming the door: only the
// link knows which door is in use.
//   link_reaches_vl: 1 where the link reaches the Vexlink's own memory and
//     sequencer (the packet protocol reaches neither).
//   link_forget_chain: the chain places the link has sent to the adapter are
//     sent again before the next request (a device was deleted).
//   link_close: ends the connection to the adapter, where there is one.
//   link_reconnect: opens the link again on another interface (spec as the
//     host command writes it); 0, or -1 with the transport's words in
//     link_connect_failure_text.
//   link_connect_failure_text: the transport's words about the last failed
//     connection, "" when it said nothing.
//   link_address_text: the session line naming where the adapter is
//     reached; 0 when the link cannot tell.
int link_reaches_vl();
void link_forget_chain();
void link_close();
int link_reconnect(const char *spec);
const char *link_connect_failure_text();
int link_address_text(char *text, int size);
// The core's registers the doors reach differently; each answers 0, or -1
// on a failed transfer (link_door_regs.cpp):
//   link_read_pc / link_write_pc: the pc, where the door reaches it as a
//     register (the packet door); 1 where it has none (the direct door: the
//     pc is found from the debug port's registers, and a written one goes
//     out with the next start).
//   link_read_idcode: the JTAG id code; 1 where the door cannot read it.
//   link_ssh_room: before a write of ssh; where that write pushes (the
//     direct door), a nonzero sp is stepped back first so that the depth
//     stays; 1 when sp is 0 there (the write is to be left out).
//   link_core_block_holds: 1 where a block read of the core registers
//     (vl_read_core_regs) fills the word of register `number` (mapped: the
//     register is memory-mapped), 0 where the door leaves it as it was.
int link_read_pc(int dev, uint32_t *pc);
int link_write_pc(int dev, uint32_t pc);
int link_read_idcode(int dev, uint32_t *word);
int link_ssh_room(int dev);
int link_core_block_holds(int number, int mapped);
// The bytes of 3-byte words one block request carries at most: reads made
// in such pieces cost one request each.
enum { LINK_BLOCK_BYTES = 7680 };

// Settings and positions.
int link_set_timeout(int seconds);
int link_set_port_base(int port);
int link_set_device_position(int dev, int converter, int line, int position);
int link_set_chain_count(int converter, int line, int count);
int link_get_timeout();
int link_get_port_base();
int link_get_device_position(int dev, int *converter, int *line, int *position);
int link_get_device_vl(int dev);
int link_get_chain_count(int converter, int line);
int link_set_jtag_ir_length(int converter, int line, int position, int length);

// Transfers.
int vl_set_speed(int dev, uint32_t khz);
int vl_read_core_regs(int dev, int first, int count, uint32_t *words);
int vl_write_core_regs(int dev, int first, int count, const uint32_t *words);
int vl_read_qrix_regs(int dev, int first, int count, uint32_t *words);
int vl_write_qrix_regs(int dev, int first, int count, const uint32_t *words);
int vl_read_memory(int dev, int space, uint32_t address, int count, uint32_t *words);
int vl_write_memory(int dev, int space, uint32_t address, int count, const uint32_t *words);
int vl_fill_memory(int dev, int space, uint32_t address, int count, uint32_t value);
int vl_reset_jtag(int dev, int byte);
// Levels 1 to levels-1 of the hardware system stack (ssh[n], ssl[n] the
// values a read of ssh and ssl shows with sp at n), read in one walk that
// puts sp and the stack's other registers back: 0, -1 when a transfer
// failed (the registers put back all the same), 1 when the door in use has
// no such walk.
int vl_read_stack_levels(int dev, int levels, uint32_t *ssh, uint32_t *ssl);
int vl_is_booted(int dev);

// Packet register number of core register r, or -1 for the registers the
// packet link has no slot for (0, 4, 8, 9, 29, 42, 45) and beyond 51.
int link_packet_register(int r);
enum { LINK_PACKET_PC = VLP_REG_PC, LINK_PACKET_QRIX = VLP_REG_QRIX_FIRST, LINK_CORE_REGS = VLR_COUNT };

// Clock switching of the selected device (and of dev, for the back-end).
int vl_clock_switch(int enter);
int vl_clock_switch_device(int dev, int enter);
int vl_set_clock_switching(int on);
// The PLL control word that entering the switch writes.
uint32_t vl_pll_word(uint32_t link_khz, uint32_t target_khz);

// Sequence breakpoints: stop a Vexlink sequence after its current step.
struct vl_seq_breakpoint {
    uint32_t pc;
    uint32_t saved;
    uint32_t address;
    uint32_t saved_x4;
};
int vl_seq_set_breakpoint(int dev, vl_seq_breakpoint *bp);
int vl_seq_clear_breakpoint(int dev, const vl_seq_breakpoint *bp);
