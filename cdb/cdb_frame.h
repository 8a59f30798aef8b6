// The C call stack of the current device as the object access sees it: the
// frames (innermost first), the selected frame, each frame's frame pointer
// and the registers its prologue saved.  Building the list by unwinding the
// target is the backtrace builder's work; this file keeps the records, the
// selection and the lookups that locals and register variables need.
#pragma once
#include <cstdint>

struct saved_register {
    char name[9];            // register name, up to 8 characters
    uint32_t slot;           // address of the save slot
    uint32_t slot_space;     // memory space of the slot
    saved_register *next;
};

struct backtrace_frame {
    char *text;              // the frame's line (cdb_alloc'ed), or null
    uint32_t pc;
    uint32_t frame_pointer;
    uint32_t stack_pointer;
    saved_register *saved;
    backtrace_frame *prev;   // towards the innermost frame
    backtrace_frame *next;   // towards the outermost frame
};

struct frame_tables;

// Hangs off device_state::frames.
struct cdb_frame_data {
    backtrace_frame *first;
    backtrace_frame *last;
    backtrace_frame *selected;
    const char *stop_note;   // why the walk ended short of main (static text), or null
    frame_tables *tables;    // the core's unwinding tables of the loaded program
};

backtrace_frame *cdb_first_frame();
backtrace_frame *cdb_last_frame();
backtrace_frame *cdb_selected_frame();
void cdb_select_frame(backtrace_frame *frame);
// Why the current frames end short of main (the walk's limit or a damaged
// stack), or null; it goes with the frames.
const char *cdb_backtrace_note();
void cdb_set_backtrace_note(const char *note);
// Frees the current device's frames (selection too).  Every run, step,
// register or memory change and load calls it.
void cdb_free_backtrace();
// The same for device dev (a device started along with another).
void cdb_free_backtrace_of(int dev);
// Appends an outer frame after the last (the first one appended is also
// selected) -> the frame, or null when out of memory.
backtrace_frame *cdb_frame_append(uint32_t pc, uint32_t frame_pointer, uint32_t stack_pointer);
// Puts a saved register in front of frame's list -> 1/0.
int cdb_frame_add_saved(backtrace_frame *frame, const char *name, uint32_t slot,
                        uint32_t slot_space);

// While a backtrace is built, the stack's words are read a block at a time
// and C object reads of the stack are served from that block: one
// transaction for many frames.  -> 1 with words filled, 0 when the address is
// not cached (read it from the target).
int cdb_stack_cache_read(uint32_t space, uint32_t address, uint32_t *words);

// The selected frame's pc, else the device's pc.
uint32_t cdb_frame_pc();
// The selected frame's frame pointer; without a selected frame, the current
// frame pointer of the core's frame operations -> 1, or 0 when none can be
// had.
int cdb_frame_register(uint32_t *fp);
