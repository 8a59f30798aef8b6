// Where each device sits: its converter, TMS line and chain position, the
// state of each converter, and the JTAG instruction-register lengths of the
// other devices on the chains.
#pragma once
#include <cstdint>

enum {
    LINK_DEVICE_ROWS = 191,
    LINK_CONVERTERS = 8,
    LINK_LINES = 2,
};

struct vl_device_row {
    int converter;  // 0..7
    int line;       // TMS line 0 or 1
    int position;   // chain position
};

struct vl_adapter_row {
    int kind;           // 1 needs the downloaded monitor, 0 older converter
    int count[2];       // devices on TMS line 0 and 1
    int booted;
    int counts_read;
};

struct jtag_ir_entry {
    int converter;
    int line;
    int position;
    int length;
    jtag_ir_entry *next;
};

extern vl_device_row vl_device_rows[LINK_DEVICE_ROWS];
extern vl_adapter_row vl_adapter_rows[LINK_CONVERTERS];
extern jtag_ir_entry *jtag_ir_list;  // newest first
extern int vl_timeout;               // seconds

// Records (or updates) an instruction-register length; 0 on success.
int link_record_ir_length(int converter, int line, int position, int length);
void link_rows_reset();
