// The device globals the command core reads: the device table, the selected
// device and the four "current" pointers, dev_select and dev_make_current.
//
// Until the device table module is in the tree this header carries a minimal
// private stand-in with the same names and signatures (device records hold
// only what the session core reads).  When the real module lands, this file
// becomes a plain include of it and engine/sess_devices.cpp goes away.
#pragma once
#include <cstdint>
#include <cstdio>

enum { DEVICE_SLOTS = 32 };
extern const int device_slots;

struct device_record {
    int32_t type_index = 0;
    int32_t number = 0;
    uint32_t status = 0;
    int32_t abort = 0;      // set by a user break, polled by long loops
};

struct device_state {
    int32_t running = 0;      // the device executes user code
    int32_t poll_failed = 0;  // the last stop-service poll failed
    int32_t view_mode = 0;    // 0 session, 1 assembly, 2 source
    FILE *session_log = nullptr;
};

struct device_type;
struct core_record;

extern device_record *device_table[DEVICE_SLOTS];
extern device_state *device_states[DEVICE_SLOTS];
extern int current_device;
extern int break_device;
extern device_record *cur_device_record;
extern const device_type *cur_device_type;
extern device_state *cur_device_state;
extern const core_record *cur_core_record;

int dev_create(int dev, const char *type_name);
void dev_delete(int dev);
// Makes dev current, creating it first when it has no state; 0 on failure.
int dev_select(int dev);
// Loads the four current pointers of dev without selecting it: the current
// device number, the break device and the session shown stay as they are.
void dev_make_current(int dev);
