// What the object-file, load-file and memory-image code needs from the rest of
// the engine: the current device, its memory regions, the pc, the help line and
// the user break.  The readers and writers call only through this table, so
// they can be driven by a small in-memory device in tests, and the table is
// pointed at the device and memory layers when those are linked in.
//
// Region codes are the engine's: p 0, x 1, y 2, l 3, le 9, li 10, pa 11 ...
// Two-word regions (codes 3, 5-10) carry two 32-bit words per address, the
// Y word first.
#pragma once
#include <cstdint>

struct image_target_ops {
    // Device selection.
    int (*current_device)();
    int (*device_exists)(int dev);
    void (*select_device)(int dev);      // make dev current (restored by the caller)
    // Family code and the one extra magic of dev's type.
    int (*family_code)(int dev);
    int (*extra_magic)(int dev);          // 0 when the type has none
    // Regions by name and code: -1 when the type has no such region.
    int (*region_by_name)(int dev, const char *name);
    const char *(*region_name)(int dev, int code);   // nullptr for unknown codes
    int (*region_is_program)(int dev, int code);     // region flag 0x1000
    uint32_t (*region_address_mask)(int dev, int code);
    uint32_t (*region_high)(int dev, int code);      // highest address of the region
    int (*region_word_bits)(int dev);                // 16, 24, 32 ...
    int (*region_is_float)(int dev);                 // IEEE-float target
    // The region code an address of a space maps to (memory map); -1 none.
    int (*map_region)(int dev, int space, uint32_t address);
    // Memory transfer; count is in addresses, words holds one or two words
    // per address.  1 success, 0 failure.
    int (*write_block)(int dev, int code, uint32_t address, const uint32_t *words, uint32_t count);
    int (*read_block)(int dev, int code, uint32_t address, uint32_t *words, uint32_t count);
    int (*fill)(int dev, int code, uint32_t address, uint32_t count, const uint32_t *value);
    // pc: has_pc 0 when the type has no "pc" register; write 1/0.
    int (*has_pc)(int dev);
    int (*write_pc)(int dev, uint32_t value);
    // The selected frame's pc and its region (scope of symbol lookups).
    int (*frame_pc)(int dev, uint32_t *address, int *code);
    // Formatting an address the way memory displays do ("0100").
    void (*format_address)(int dev, int code, uint32_t address, char *out, int size);
    // Front end: help line and the user break (1 when a break was requested).
    void (*help_line)(const char *text);
    int (*poll_break)();
    // Loaded-image list: a written piece (fill = 1 for fill records).
    void (*image_record)(int dev, int code, uint32_t address, uint32_t count, int fill,
                         const uint32_t *words);
    // The adapter's own memory (space 0 y, 1 x, 2 p); 1/0.
    int (*vl_write)(int dev, int space, uint32_t address, uint32_t word);
    int (*vl_write_block)(int dev, int space, uint32_t address, uint32_t count, const uint32_t *words);
    // The device's working directory ("" for the process's own).
    const char *(*work_dir)(int dev);
    // After a symbol load: the device's default data space, then the
    // listeners (see image_listener_add).
    void (*symbols_loaded)(int dev);
};

// The table in use: bound to the engine's device, memory and register layers;
// tests put their own in.
extern image_target_ops image_target;

// What the layers above keep of a loaded program (the C debugger's frame
// tables, the host file services' entry points) is renewed by a listener,
// told after the bound table's symbols_loaded has stored a program's symbols
// for dev.  The layers' install functions add them; listeners are told in
// the order they were added and do not depend on each other.  Adding one
// that is already there changes nothing.
void image_listener_add(void (*symbols_loaded)(int dev));

// The pc that scopes symbol lookups of the current device: the C debugger
// puts its selected frame's here; null: the device's pc.
extern uint32_t (*image_scope_pc)();

// Two-word region codes.
int image_region_two_word(int code);

// Space letters of a region code ("p", "x", ..., "em"); "" when out of range.
const char *image_space_letters(int code);
