// Device-type model: the constant description of the eleven 78400-family
// devices the debugger drives.
//
// Offers: `device_types` (12 slots, the last null) and `core_records`
// (parallel), the record layouts of a type (register groups and entries,
// memory regions, memory operations, pins, ports, port templates, info items,
// register-window layouts), the region codes and attribute/flag bits,
// `dev_init_types` (builds each type's region index once at start-up),
// `dev_disassemble` (the current core's disassembler, else the table's),
// `dev_set_frame_ops` (the C debugger's frame unwinding for every core),
// `name_compare_nocase`, `dev_mode_caps`, `mem_find_region`,
// `dev_map_region` (memory-operation slot 3) and the "stack_ext" info item.
//
// The tables are read through the current device (target/device.h keeps the
// current type and core record in globals).  Function slots that other
// modules fill (register-group handlers, block transfers, assembler,
// disassembler, frame operations) may be null: callers check before calling.
#pragma once
#include <cstdint>

#include "instr/val_format.h"  // format flags of register entries and region values
#include "link/link_dev.h"     // the family code

// ---------------------------------------------------------------- region codes
enum region_code {
    RC_P = 0, RC_X = 1, RC_Y = 2, RC_L = 3,
    RC_LE = 9, RC_LI = 10, RC_PA = 11, RC_PB = 12, RC_PE = 13, RC_PI = 14, RC_PR = 15,
    RC_XE = 18, RC_XI = 19, RC_XR = 20,
    RC_YE = 23, RC_YI = 24, RC_YR = 25,
    RC_PI_CACHE = 26, RC_CACHE_FLAGS = 27,  // help texts only
    RC_HELP_LIST_A = 290, RC_HELP_LIST_B = 291,
};
enum {
    REGION_INDEX_SIZE = 292,   // entries of a type's region index (by code)
    REGION_CODE_TABLE = 29,    // entries of the width and help tables
};

// Memory spaces given to the map operation.
enum { SPACE_P = 0, SPACE_X = 1, SPACE_Y = 2, SPACE_L = 3, SPACE_P_FETCH = 4 };

// Region attribute bits.
enum : uint32_t {
    RA_P = 0x80000000u, RA_X = 0x40000000u, RA_Y = 0x20000000u, RA_L = 0x10000000u,
    RA_EXT_P = 0x0c000000u, RA_EXT_X = 0x03000000u, RA_EXT_Y = 0x00c00000u,
    RA_INTERNAL = 0x00200000u, RA_ROM = 0x00100000u, RA_ICACHE = 0x00080000u,
};
// Region flags that operations test.
enum : uint32_t {
    RF_EXTERNAL = 0x1000000u,   // external memory: the region has a page-cache list
    RF_CONTINUES = 0x20000u,    // the same code continues in later rows
    RF_PROGRAM = 0x1000u,       // program memory (saved into ".txt" sections)
};
// Capability flags (dev_mode_caps).
enum : uint32_t {
    CAP_ADDR24 = 0x200u, CAP_SIXTEEN_MODE = 0x1000u, CAP_WORD24 = 0x4000000u,
    CAP_WORD16 = 0x10000000u, CAP_WORD32 = 0x2000000u, CAP_IEEE = 0x80u,
    CAP_ADDR16_A = 0x800u, CAP_ADDR16_B = 0x8u, CAP_ADDR_PRINT4 = 0xc00u,
    CAP_CORE_OTHER_A = 0x1000000u, CAP_CORE_OTHER_B = 0x5000000u,
};
// Bits of the "sr" shadow that the type model reads.
enum : uint32_t {
    SR_STACK_Y = 0x10000u, SR_SIXTEEN_MODE = 0x20000u, SR_STACK_UNDERFLOW = 0x20000u,
    SR_STACK_OVERFLOW = 0x40000u, SR_CACHE_ENABLE = 0x80000u, SR_STACK_WRAP = 0x80000u,
    SR_STACK_EXT = 0x100000u,
};
// Register attribute words: bits 16-19 are the access tags.
enum : uint32_t {
    ATTR_CHANGED = 0x80000u, ATTR_USER_WRITTEN = 0x20000u, ATTR_TAG_MASK = 0xf0000u,
};

enum { EXTRA_MAGIC_78400 = 709, DEVICE_TYPE_SLOTS = 12,
       STATUS_WORD_COUNT = 31, PORT_RECORD_COUNT = 9, PORT_TEMPLATE_WORDS = 5 };

// Positions of core registers in the core group (index of their shadow).
enum core_position {
    CORE_A = 1, CORE_A0 = 2, CORE_A1 = 3, CORE_A2 = 4,
    CORE_B = 9, CORE_B0 = 10, CORE_B1 = 11, CORE_B2 = 12,
    CORE_EP = 44, CORE_LA = 47, CORE_LC = 48, CORE_OMR = 65, CORE_PC = 66,
    CORE_R0 = 67, CORE_SC = 75, CORE_SP = 76, CORE_SR = 77, CORE_SSH = 78, CORE_SSL = 79,
    CORE_SZ = 80, CORE_VBA = 81, CORE_X = 82, CORE_X0 = 83, CORE_X1 = 84,
    CORE_Y = 85, CORE_Y0 = 86, CORE_Y1 = 87, CORE_QGDB = 88, CORE_PCTL = 89, CORE_IDR = 90,
    CORE_REGISTER_COUNT = 91,
};
enum { QRIX_REGISTER_COUNT = 33 };

// --------------------------------------------------------------- registers
struct register_entry {
    const char *name;           // lower case
    uint32_t mask;              // bits that exist
    uint32_t address;           // offset from the group base (core: absolute X address)
    uint32_t attribute;         // initial attribute word
    uint32_t format;            // FMT_* bits
    const char *const *help;    // null-terminated description lines, or null
    int number;                 // core: the adapter's register number; else the position
    int reserved;
};

// Read and write handlers get the group's index in the current device's type
// and the register's position; values are up to three words.
typedef int (*reg_read_fn)(int group, int position, uint32_t *value);
typedef int (*reg_write_fn)(int group, int position, const uint32_t *value);

struct register_group_desc {
    reg_read_fn read;            // the register-access module's handlers, named statically
    reg_write_fn write;
    uint32_t reserved[6];
    uint32_t attribute;          // copied into the device state at reset
    int value_count;             // shadow values kept per device
    int register_count;
    const register_entry *registers;
};

struct register_group {
    const char *name;
    int port;                    // port record index of the group's pins (0: none)
    uint32_t port_mask;
    int port2;
    uint32_t port2_mask;
    uint32_t peripheral[7];      // static attributes nothing reads
    uint32_t base;               // base address of memory-mapped registers
    const register_group_desc *desc;
    const char *suffix;          // "0", "1", "2" for numbered instances, else ""
    uint32_t unused[3];
    int in_y;                    // 1: registers lie in Y memory
    uint32_t unused2;
};

// ------------------------------------------------------------------ memory
struct memory_region {
    const char *name;
    int code;
    uint32_t attributes;
    uint32_t low;
    uint32_t high;               // inclusive
    uint32_t size;               // words (0: no word array)
    uint32_t flags;
    const uint32_t *init;        // initial contents, null = zeros
    uint32_t address_mask;
    uint32_t value_format;
    int reserved;
};

// Per-type memory operations, all on the current device.  Slots 0-2 and 5-6
// are the memory-access module's (mem_op_*), slot 3 (map) is
// dev_map_region; the type tables name them statically.
struct memory_ops {
    int (*read_block)(int code, uint32_t address, int count, uint32_t *words);          // 0
    int (*write_block)(int code, uint32_t address, int count, const uint32_t *words);   // 1
    int (*fill)(int code, uint32_t address, int count, const uint32_t *value);          // 2
    int (*map)(int space, uint32_t address);                                             // 3
    void *unused;                                                                        // 4
    int (*read_byte_word)(int code, uint32_t address, uint32_t *word, int packed);       // 5
    int (*write_byte_word)(int code, uint32_t address, uint32_t word, int packed);       // 6
};

// ----------------------------------------------------------- pins and ports
struct pin_row {
    const char *name;
    const char *name2;           // null when absent
    const char *name3;
    int port;
    uint32_t mask;
    uint32_t type_filter;        // type bits of the types that have the pin
};
struct port_row {
    const char *name;
    int port;
    uint32_t mask;               // usable bits
    uint32_t reserved[2];
};
struct port_template {
    uint32_t words[PORT_TEMPLATE_WORDS];
};

// ------------------------------------------------------------- core record
struct frame_ops;  // C frame unwinding; filled by the C debugger

// Register-window layout of one group: rows of {position, column, line};
// position -2 ends a block.
struct group_layout {
    int row_count;
    const int (*rows)[3];
    int (*parse)(const char *text, uint32_t *value);          // optional
    int (*print)(uint32_t value, char *text);                 // optional
    void (*apply)(int group, int position, const uint32_t *value);  // optional
    const char *const *titles;
};

struct info_item {
    const char *name;
    const char *const *lines;     // static lines, or null
    const char *description;
    const char *const *(*handler)();   // null-terminated lines, or null
    int reserved;
};

typedef void (*assemble_fn)(const char *text, uint32_t pc);  // result in asm_output
typedef int (*disassemble_fn)(const uint32_t *words, char *text, uint32_t sr, uint32_t omr,
                              uint32_t *context);

struct core_record {
    const int *region_width_table;          // REGION_CODE_TABLE entries
    const char *const *region_help_table;   // REGION_CODE_TABLE entries
    const group_layout *layouts;            // one per register group of the type
    assemble_fn assemble_line;              // the assembler's, named statically
    disassemble_fn disassemble_instruction; // the disassembler's, named statically
    int info_count;
    const info_item *info;
    int reserved;
    const frame_ops *frames;                // null until the C debugger's install offers it (dev_set_frame_ops)
    int reserved2;
};

// ------------------------------------------------------------- device type
struct device_type {
    const char *name;
    int family;
    uint32_t type_bit;
    uint32_t caps;
    int reserved0;
    int group_count;
    const register_group *groups;
    int region_count;
    const memory_region *regions;
    const char *swap_stem;
    const memory_ops *mem_ops;
    int status_words;
    int port_count;
    const port_template *port_templates;
    int pin_count;
    const pin_row *pins;
    int port_row_count;
    const port_row *ports;
    const int *extra_magic;       // zero-terminated
    int *region_index;            // REGION_INDEX_SIZE entries, -1 = no row
    int reserved1;
    const void *ext;
    const void *ext_ops;
    uint32_t (*caps_getter)();
    int reserved2;
};

extern const device_type *const device_types[DEVICE_TYPE_SLOTS];
extern const core_record *const core_records[DEVICE_TYPE_SLOTS];
extern const int device_type_slots;

// Builds every type's region index and installs the evaluator's view of the
// current device; called once at start-up (repeat calls rebuild the same).
void dev_init_types();
// Every core of the family unwinds C frames the same way: the C debugger
// gives its frame operations to every core record here (null takes them away).
void dev_set_frame_ops(const frame_ops *ops);
// 0 when a and b are equal ignoring case.
int name_compare_nocase(const char *a, const char *b);
// Slot of the type named name (ignoring case), or -1.
int dev_find_type(const char *name);
// Capability flags of the current device (0x4000200, or 0x4001200 while the
// "sr" shadow has bit 17 set).
uint32_t dev_mode_caps();
// The current type's capability flags: the getter when present, else the field.
uint32_t dev_caps();
// Disassembles words with the current core's disassembler when it names
// one, else the table disassembler -> words used (below 1: no instruction).
// text (DASM_TEXT_SIZE) is emptied first; sr, omr and context as the
// disassembler takes them.
int dev_disassemble(const uint32_t *words, char *text, uint32_t sr, uint32_t omr, uint32_t *context);
// Row index in the current type's region table for code and address, or -1
// when the type has no row of that code (or there is no current device).
int mem_find_region(int code, uint32_t address);
// Same lookup on an explicit type.
int dev_type_find_region(const device_type *type, int code, uint32_t address);
// First row index of code on type, or -1.
int dev_region_first(const device_type *type, int code);
// Memory-operation slot 3: the region code that holds address in space on
// the current device (other spaces come back unchanged).
int dev_map_region(int space, uint32_t address);
// The "stack_ext" info item's handler.
const char *const *dev_info_stack_ext();

// Shared descriptors that hold for every type.
extern const register_group_desc core_group_desc;
extern const register_group_desc qrix_group_desc;
extern const port_template dev_port_templates[PORT_RECORD_COUNT];
