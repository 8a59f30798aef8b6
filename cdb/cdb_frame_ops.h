// Frame unwinding of a core: the six operations the backtrace and the object
// access use, and the 78400 instance, which reads every C function's code at
// symbol load and records, address by address, how deep the function's
// software stack (r6, growing upward) is and where its return address is
// kept.  The frame pointer of this design is r6 at the end of a function's
// prologue.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct frame_ops {
    int (*build_frame_tables)();
    // Return address of the frame at pc; *hw (the hardware stack level still
    // to be consumed) moves down past the entries the frame used.
    uint32_t (*frame_return_address)(uint32_t pc, uint32_t fp, uint32_t sp, uint32_t *hw);
    uint32_t (*caller_stack_pointer)(uint32_t pc, uint32_t sp, uint32_t ret);
    uint32_t (*caller_frame_pointer)(uint32_t pc, uint32_t fp, uint32_t sp, uint32_t ret);
    uint32_t (*read_stack_pointer)();
    uint32_t (*current_frame_pointer)();
};

extern const frame_ops core784_frame_ops;

// Event kinds of the frame tables.
enum { FRAME_EV_ENTRY = -5, FRAME_EV_SIZE = -4, FRAME_EV_DO = -2, FRAME_EV_RETURN_SLOT = -1 };

struct frame_depth_row {
    uint32_t address;   // after the instruction ending just before address ...
    int32_t depth;      // ... the stack is this many words deeper than at entry
};
struct frame_event_row {
    uint32_t address;
    int32_t kind;
    int32_t value;      // size: the frame size; return slot: its depth
};
struct frame_tables {
    std::vector<frame_depth_row> depth;
    std::vector<frame_event_row> events;
};

// The words of the function being scanned: 1, or 0 when address cannot be read.
typedef int (*frame_word_reader)(void *user, uint32_t address, uint32_t *word);
// 1 when the user asked to stop a long command.
typedef int (*frame_break_poll)();

// A scan polls the user break once per this many words examined.
enum { FRAME_POLL_WORDS = 1024 };

// One function's rows, appended to t (unsorted).  prolog/epilog: addresses of
// the run-time routines, or ~0u when the program has none.  -> 1, 0 when a
// word could not be read, -1 when poll (null: never asked) reported a user
// break (the rows found so far stay).
int core784_scan_function(frame_tables &t, uint32_t start, uint32_t end, uint32_t prologue_end,
                          uint32_t prolog, uint32_t epilog, frame_word_reader read, void *user,
                          frame_break_poll poll = nullptr);

struct coff_debug;

// Where the build reads a program's code.
struct frame_code_source {
    void *user;
    // Before each function's scan: its memory space and the range it reads.
    // -> 1 to scan it, 0 when the space holds no code (an object file can
    // name any space): the function then gets only its entry rows.
    int (*begin)(void *user, int space, uint32_t start, uint32_t end);
    frame_word_reader read;
    frame_break_poll poll;   // null: never asked
};

// The words function entry i of d is scanned over, [*start, *end): up to its
// successor function's start, or, when its successor entry is no function,
// up to its start plus its recorded size; never beyond the end of its
// section.  -> 0 when it is not scanned: it has no section, or neither a
// successor function nor a size bounds it (it still gets its entry rows).
int core784_scan_range(const coff_debug &d, size_t i, uint32_t *start, uint32_t *end);

// The tables of every function of d, built into t (sorted) -> 1, or 0 when a
// word could not be read (t is then incomplete).  A user break ends the
// scanning: the functions not yet scanned get only their entry rows.
int core784_build_tables(const coff_debug &d, uint32_t prolog, uint32_t epilog, const frame_code_source &src,
                         frame_tables &t);
// Sorts both tables (depth by address, events by address then kind).
void core784_sort_tables(frame_tables &t);

// Lookups on a table (exposed for the unit vectors; the operations use the
// current device's tables).
uint32_t frame_entry_sp(const frame_tables &t, uint32_t pc, uint32_t sp);
uint32_t frame_at(const frame_tables &t, uint32_t pc, uint32_t sp);
// Index of the last event not above pc, or -1.
int frame_last_event(const frame_tables &t, uint32_t pc);

// The hardware stack as the walk sees it: set the level, read the top entry.
struct frame_hw_stack {
    void *user;
    int (*read_level)(void *user, uint32_t *level);            // "sp"
    int (*write_level)(void *user, uint32_t level);            // "sp"
    int (*read_top)(void *user, uint32_t *value);              // "ssh" at the level
};
// The return address kept on the hardware stack at level *hw, skipping two
// entries for every active loop whose start t records; *hw := the level below
// the entry used.  The level register is put back whatever happens; the walk
// is bounded by the stack's depth.  -> the address, or 0.
uint32_t frame_hw_return_address(const frame_tables &t, const frame_hw_stack &hs, uint32_t *hw);

// The current device's tables (null when none were built).
const frame_tables *cdb_frame_tables();
// Frees the current device's tables.
void cdb_free_frame_tables();
