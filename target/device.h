// Device table and device records.
//
// Offers: `device_record` (target-facing: type, register shadows, region
// state, port records, link settings) and `device_state` (the debugging
// session of one device), the tables `device_table` / `device_states` of
// devices 0-31, the current-device globals (`current_device`, `break_device`,
// `cur_device_record`, `cur_device_type`, `cur_device_state`,
// `cur_core_record`), `dev_create`, `dev_delete`, `dev_select`,
// `dev_make_current` (make current without selecting), the RAII guard
// `dev_current_guard`, `dev_reset`, `dev_read_registers`,
// `dev_clear_access_tags`, and two ways for other modules to plug in:
//   - `dev_state_add(on_reset, on_delete)`: a module that hangs its own
//     data off device_state has its layer's install function add its pair;
//     dev_reset and dev_delete call each pair so the data is initialised
//     and released with the device;
//   - `dev_probe_ops`: how a newly selected device is connected and asked
//     for its state (link) and how its registers are refreshed.
#pragma once
#include <cstdint>
#include <cstdio>

#include "target/devtype.h"

enum { DEVICE_SLOTS = 32, DEV_WORK_DIR_SIZE = 256, HOSTIO_STREAM_FLAGS = 20,
       HOSTIO_BUFFER_START = 128, PORT_RECORD_WORDS = 74 };

struct cache_block;   // target/dsp_alloc.h
struct swap_slot;     // target/dsp_alloc.h

// Port record: words 0-4 and 37-41 start as the type's template row.
struct port_record {
    uint32_t words[PORT_RECORD_WORDS];
};

// One row per memory region of the type.
struct region_state {
    cache_block *cache_head;     // external regions only
    cache_block *cache_current;
    uint32_t *words;             // region size words, or null
    int disabled;                // 1: the region is currently not accessible
};

struct device_record {
    int type_index;
    int number;
    uint32_t **shadows;          // per group: value_count shadow words
    region_state *regions;       // per region
    FILE *swap_file;             // null until the first page-out
    swap_slot *free_slots;
    port_record *ports;          // PORT_RECORD_COUNT records
    uint32_t pc;
    uint32_t cycle_count;
    uint32_t instruction_count;
    uint32_t *status_words;      // STATUS_WORD_COUNT words
    uint32_t status;             // DEV_STATUS_* bits
    int32_t abort;               // set by a user break
    char work_dir[DEV_WORK_DIR_SIZE];
    uint32_t link_clock;         // kHz
    uint32_t target_clock;       // kHz
    uint32_t saved_pll;
    int32_t clock_switching;
    uint32_t go_words[2];
    int32_t pc_written;
};
enum : uint32_t { DEV_STATUS_SERVICE = 0x4u, DEV_STATUS_OFF = 0x20u };

// ---------------------------------------------------------- device state
struct range_map;        // display tags (display formatting)
struct coff_tables;      // symbol, section, line and source-file tables
struct breakpoint;       // breakpoint list
struct watch_entry;      // watch list
struct io_stream;        // peripheral stream lists
struct line_ring;        // the shared session lines
struct cdb_frame_data;   // C debugger frame tables and backtrace

struct region_display {
    range_map *tags;
    uint32_t access_count[2];
};

struct group_attributes {
    uint32_t attribute;
    uint32_t *registers;         // one attribute word per register
};

struct word_buffer {
    int32_t ready;
    int32_t count;
    int32_t capacity;
    uint32_t *words;
};

struct hostio_stream {
    int fd;
    char *name;                  // owned, dsp_alloc'ed; null for console streams
    int flags;
    int mode;
};

struct redirection {
    int active;
    FILE *file;
    char name[256];
};

struct session_log {
    FILE *file;
    char name[256];
};

// The stack pointers that tell one call level from another: the software
// stack pointer (r6) and the hardware stack pointer ("sp"); a bit of has
// is set for each the device has (1 sp, 2 hw).
struct run_frame {
    int has;
    uint32_t sp;
    uint32_t hw;
};

struct device_state {
    // Target access.
    region_display *display;         // per region
    group_attributes *group_attrs;   // per register group
    coff_tables *coff;
    // Host file services.
    int hostio_enabled;
    word_buffer hostio_request;
    word_buffer hostio_reply;
    hostio_stream *hostio_streams;
    int hostio_stream_count;
    int hostio_next_free;
    int hostio_request_state;
    uint32_t hostio_saved[2];
    int hostio_unpacked[HOSTIO_STREAM_FLAGS];
    uint32_t send_address;
    uint32_t receive_address;
    uint32_t send_saved_word;
    uint32_t receive_saved_word;
    uint32_t hostio_opcode;
    int hostio_planted;
    uint32_t hostio_state_word;
    // Register access.
    uint8_t registers_changed;
    // Command engine.
    uint32_t current_address;
    uint32_t dasm_address;
    int dasm_space;
    int dasm_continue;
    int32_t repeat_count;
    int until_break;
    int radix;                       // 0 bin, 1 dec, 2 frac, 3 hex, 4 unsigned
    int run_kind;                    // the engine's run kind (engine/run/run_kind.h); 0 go
    int running;
    int halt_at_breaks;
    uint32_t run_to_address;
    int run_to_space;
    int step_file;
    int step_line;
    run_frame call_frame;            // the frame whose call the run to run_to_address returns from
    run_frame line_frame;            // the frame the line step began in
    int stepped_return;              // the instruction a line step runs next is a return
    int step_granularity;
    int input_eof;
    int symbolic_display;
    int log_status_line;
    int view_mode;                   // 0 session, 1 assembly, 2 source
    int engine_flag;                 // cleared by pc writes and before runs
    uint32_t counters[4];
    uint32_t reserved_words[4];      // carried through the device-state file
    session_log log;
    io_stream *input_streams;
    io_stream *output_streams;
    breakpoint *breakpoints;
    watch_entry *watches;
    redirection redirections[3];     // stdin, stdout, stderr
    line_ring *ring;                 // the shared session lines
    // C debugger.
    int default_space;
    cdb_frame_data *frames;
    // Windowed program.
    int source_window;
    // Per-device table cleared at reset.
    uint8_t scratch[128];
};

// ---------------------------------------------------------------- globals
extern device_record *device_table[DEVICE_SLOTS];
extern device_state *device_states[DEVICE_SLOTS];
extern const int device_slots;
extern int current_device;
extern int break_device;
extern device_record *cur_device_record;
extern const device_type *cur_device_type;
extern device_state *cur_device_state;
extern const core_record *cur_core_record;

// Creates device dev of the named type (an existing device dev is deleted
// first) -> 1, or 0 (bad number, unknown type, no memory: nothing left).
int dev_create(int dev, const char *type_name);
// Frees everything the device owns; clears both table entries and the
// current record and state globals.
void dev_delete(int dev);
// Makes dev current and the break device, creating and probing it first
// when it has no state -> non-zero on success.  A device created here goes
// to a free place on its chain (dev_place_new); when the chain has none,
// nothing is created, the current error message says so and 0 is returned.
int dev_select(int dev);
// Where a device made without a place of its own goes on its Vexlink's
// chain: the position its link row names when no other device holds it,
// else the lowest free one.  1 with *position set; 0 when every position
// of the chain is taken (the current error message says so); -1 when the
// chain's length is not known (the row stays as it is).
int dev_place_new(int dev, int *position);
// Creates dev with the first device type at the place dev_place_new finds
// -> 1, or 0 with nothing created (current error message set).  The
// current-device globals are left alone.
int dev_create_placed(int dev);
// Makes an existing dev current (the four globals and current_device)
// without probing and without touching break_device -> 1, or 0 when dev has
// no device (the globals are left as they were).
int dev_make_current(int dev);
// Initialises the current device after creation.
void dev_reset();
// Qrix then core register refresh, marking changes -> 1/0.
int dev_read_registers(int dev);
// Before a run: clears the current device's status word, access counts and
// register access tags.
void dev_clear_access_tags();
// The record of dev (0..31), or null.
device_record *dev_record(int dev);

// Saves the current-device selection and restores it when it goes out of
// scope.  A device deleted in between leaves the record and state null.
class dev_current_guard {
public:
    dev_current_guard();
    ~dev_current_guard();
    dev_current_guard(const dev_current_guard &) = delete;
    dev_current_guard &operator=(const dev_current_guard &) = delete;
private:
    int device_;
    int break_device_;
    device_record *record_;
    const device_type *type_;
    device_state *state_;
    const core_record *core_;
};

// Data that other modules keep in device_state: on_reset runs at the end of
// dev_reset (the new device is current), on_delete runs in dev_delete before
// the state is freed (the device is current) and must free what it owns.
// Either may be null.  The layers' install functions add them, in the order
// they run; adding the same pair again changes nothing.
void dev_state_add(void (*on_reset)(device_state *), void (*on_delete)(device_state *));

// How dev_select reaches a new device: by default the link's connect and
// debug-state primitives and the register refreshes (connect and state
// return 1 on success; the refreshes 0, or -1 on failure).  Tests install
// their own.
struct dev_probe_ops {
    int (*connect_device)(int dev);
    int (*get_debug_state)(int dev, int *in_debug);
    int (*refresh_qrix)(int dev, int mark);   // 0 ok, -1 failure
    int (*refresh_core)(int dev, int mark);   // 0 ok, -1 failure
};
extern dev_probe_ops dev_probe;
// Back to the built-in operations.
void dev_probe_default();

// Error report of the front end; prints through stderr until one is installed.
extern void (*dev_report_error)(const char *text);
