// Direct link to the Vexlink converters: byte handshakes over three ports
// at port_base (0 control/status, 1 data, 2 auxiliary) and the converter
// monitor's commands.  Every procedure returns 0 or -1 and leaves the
// control port released.
#pragma once
#include <cstdint>

#include "proto/vexlink_proto.h"

enum {
    VL_MONITOR_WORDS = 8215,
    VL_STOP_OPCODE = VLD_FORCE_DEBUG_712,  // forced stop of family 712
};

// Byte level (the converter is the one selected last).
int vl_send_byte(int dev, uint8_t byte);
int vl_send_words(int dev, int count, const uint32_t *words);
int vl_send_words24(int dev, int count, const uint32_t *words);
int vl_receive_words(int dev, int count, uint32_t *words);
int vl_receive_words24(int dev, int count, uint32_t *words);
int vl_wait_status(int level, int mask);
int vl_wait_ack(int converter, int seconds);
void vl_select_converter(int converter);
void vl_release();
int vl_select_device(int dev);
int vl_select_position(int dev);
int vl_read_chain_counts(int converter);
// Forgets the last selection (after a boot or a reset of the link).
void vl_forget_selection();

// Reads held together (link_read_hold): begin and end nest; the outermost
// end puts the status register back and releases the device, and answers
// -1 when the status register could not be put back.  drop ends what a hold
// holds at once (before a request made outside these procedures).
void vl_direct_hold_begin();
int vl_direct_hold_end();
int vl_direct_hold_drop();

// Procedures.
int vl_save_sr(int dev, uint32_t *saved);
int vl_direct_read_core_regs(int dev, int first, int count, uint32_t *words);
int vl_direct_write_core_regs(int dev, int first, int count, const uint32_t *words);
int vl_direct_read_stack_levels(int dev, int levels, uint32_t *ssh, uint32_t *ssl);
int vl_direct_read_memory(int dev, int space, uint32_t address, int count, uint32_t *words);
int vl_direct_write_memory(int dev, int space, uint32_t address, int count, const uint32_t *words);
int vl_direct_fill_memory(int dev, int space, uint32_t address, int count, uint32_t value);
int vl_direct_read_qrix_regs(int dev, int first, int count, uint32_t *words);
int vl_direct_write_qrix_regs(int dev, int first, int count, const uint32_t *words);
int vl_go(int dev, uint32_t word0, uint32_t word1);
int vl_force_debug(int dev, int opcode);
int vl_status(int dev, int *mode);
int vl_set_mode(int dev, int kind);
int vl_poll_request(int dev);
int vl_reset_target(int dev, int into_debug);
int vl_reset_adapter(int dev);
int vl_start_sequence(int dev);
int vl_wait_sequence(int dev);
int vl_read_converter_memory(int dev, int space, int address, int count, uint32_t *words);
int vl_write_converter_memory(int dev, int space, int address, int count, const uint32_t *words);
int vl_direct_set_speed(int dev, uint32_t khz);
int vl_direct_reset_jtag(int dev, int byte);
int vl_direct_ir_length(int converter, int line, int position, int length);
int vl_monitor_revision(int dev, double *revision);

// Boot of the converter behind dev.
int vl_connect(int dev);
int vl_send_loader(int converter, int count, uint32_t address, const uint32_t *words);
int vl_download_monitor(int converter, int start, int count, int entry, const uint32_t *image);
int vl_load_monitor_file(int converter, const char *path);
// The stored loader and monitor images.
const uint32_t *vl_loader_image();
const uint32_t *vl_monitor_image();
// Address scales set at boot.
int vl_core_scale(int converter);
int vl_qrix_scale(int converter);
