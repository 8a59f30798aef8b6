// Staging records of a device-state load: everything a file holds, read and
// checked before any device is touched (engine/state/state_read.cpp), then put
// into the devices (engine/state/state_apply.cpp).  The writer
// (engine/state/state_write.cpp) writes the same layout.
#pragma once
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "cdb/cdb_value.h"
#include "engine/run/brk_list.h"
#include "engine/state/state_file.h"
#include "instr/val_value.h"

// Limits every count in a file is held to.
enum {
    STATE_TEXT_MAX = 255,            // a "^" text in a 256-character field
    STATE_NAME_MAX = 79,             // a stream's prompt name
    STATE_PATH_LIST_MAX = 65535,     // the search-path list
    STATE_TAG_NODES_MAX = 4096,      // nodes of one range map
    STATE_BREAKS_MAX = 99,
    STATE_WATCHES_MAX = 255,
    STATE_TREE_NODES_MAX = 4096,
    STATE_TREE_DEPTH_MAX = 39,       // deepest level a 64-bit heap index reaches
    STATE_HOSTIO_STREAMS_MAX = 20,
    STATE_FOPEN_MAX_READ = 256,      // in-use flags read (beyond 20 dropped)
    STATE_HOSTIO_BUFFER_MAX = 3 * 0x10000 + 16,
    STATE_STREAMS_MAX = 1024,        // records of one stream list
    STATE_GROUPS_MAX = 1024,         // open repeat groups of one stream
    STATE_RING_LINES = 100,
};

struct stage_range {
    uint32_t tag, low, high;
};

struct stage_block {
    uint32_t address;
    std::vector<uint32_t> words;
};

struct stage_region {
    uint32_t disabled = 0;
    std::vector<stage_block> blocks;
    std::vector<stage_range> modes, tags;
};

struct stage_group {
    uint32_t attribute = 0;
    std::vector<uint32_t> register_attrs;
    std::vector<uint32_t> values;
};

// A C expression tree in heap numbering: the root 0, the operands of node i
// at 3i+1, 3i+2 and 3i+3.
struct stage_node {
    int32_t op = 0;
    cdb_value value{};
};
struct stage_tree {
    uint64_t slots = 0;
    std::map<uint64_t, stage_node> nodes;
};

struct stage_watch {
    uint32_t number = 0;
    std::string text;
    int kind = 0;
    int radix = -1;
    uint32_t display[2] = {0, 0};
    bool has_tree = false;
    stage_tree tree;
    int scope[2] = {-1, -1};
};

struct stage_hostio_stream {
    int flags = 0, mode = 0;
    std::string name;               // empty: a console stream
    int64_t position = 0;
};

struct stage_redirection {
    int active = 0;
    std::string name;
    int64_t position = 0;
};

struct stage_group_entry {
    long position = 0;
    int counted = 0;
    long remaining = 0;
};

struct stage_stream {
    std::string path, name;
    int region = 0;
    uint32_t reserved[8] = {};
    long file_position = 0;
    int number = 0;
    uint32_t address = 0;
    long values_read = 0;
    uint32_t value_lo = 0, value_hi = 0;
    int radix = 3;
    int repeat = 0;
    int open = 0;
    std::vector<stage_group_entry> groups;   // newest first
};

struct stage_buffer {
    int32_t ready = 0, count = 0, capacity = 0;
    std::vector<uint32_t> words;
};

struct stage_device {
    int slot = 0;
    int type = -1;
    int vexlink = 0, tms = 0, position = 0;
    int position_line = 0;          // where the file gives the chain place
    bool has_stack = false;
    uint32_t stack[16][2] = {};     // levels 15 down to 0
    std::vector<stage_group> groups;
    std::vector<stage_region> regions;
    uint32_t pc = 0, cycles = 0, icount = 0;
    uint32_t status = 0;
    int32_t abort = 0;
    // The session settings line.
    int symbolic_display = 0, log_status_line = 0;
    uint32_t current_address = 0, dasm_address = 0;
    uint32_t reserved0 = 0;
    int input_eof = 0, dasm_space = 0, dasm_continue = 0;
    int32_t repeat_count = 0;
    int until_break = 0, radix = 3, run_kind = 0, running = 0;
    uint32_t reserved1 = 0;
    int log_open = 0;
    std::string log_name;
    std::string work_dir;
    uint32_t counters[4] = {};
    uint32_t reserved2 = 0, reserved3 = 0;
    int view_mode = 0;
    std::vector<breakpoint> breaks;            // next and c_condition null
    std::vector<stage_watch> watches;
    int hostio_enabled = 1;
    stage_buffer reply, request;              // "send", "recv"
    uint32_t reserved_send = 0, send_address = 0, reserved_recv = 0, receive_address = 0;
    std::vector<stage_hostio_stream> host_streams;
    int host_next_free = 3;
    stage_redirection redirections[3];
    int in_use[20] = {};
    int hostio_state = 0;
    uint32_t hostio_saved[2] = {0, 0};     // what a request in progress keeps
    int ring_newest = 0, ring_behind = 0;
    std::vector<std::string> ring;
    std::vector<stage_stream> inputs, outputs;
    bool has_symbols = false;
    std::string symbol_file;
};

struct stage_file {
    std::string source_path;
    int slot_count = 0;
    std::vector<stage_device> devices;        // only slots with a type
    std::vector<int> slots;                    // every slot the file names
    int view_device = 0;
};

// Reads a whole file into text: true, or false (why empty when the file
// could not be opened or read, else the reason).
bool state_read_text(const char *path, std::string &text, std::string &why);
// The same from a file open for reading (closed here).
bool state_read_stream(FILE *fp, std::string &text, std::string &why);
// Parses and checks a whole file: true, or false with the reason in why.
bool state_parse(const char *text, size_t size, stage_file &out, std::string &why);
// Whether the link holds every device of a parsed file at the chain place
// the file gives it: true, or false with the device that does not fit (and
// its line) in why.  Asked of the link before anything changes.
bool state_fits_link(const stage_file &file, std::string &why);
// Puts a checked file into the devices: 0, or 1 after a target transfer
// failed (the devices are then replaced by a fresh default device 0).
int state_apply(const stage_file &file);
