// The device-type table, the per-type core records and the type-model
// operations: region index, region lookup, memory map and capability flags.
#include "target/devtype.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "instr/asm_line.h"
#include "instr/dasm_disasm.h"
#include "target/dev_eval.h"
#include "target/devtype_data.h"
#include "target/device.h"

namespace {

// ------------------------------------------------------------ memory ops
// Block transfers and byte-wide access come from the memory-access module;
// slot 3 is the map below.
#define MEM_OPS {mem_op_read_block, mem_op_write_block, mem_op_fill, dev_map_region, nullptr, \
                 mem_op_read_byte_word, mem_op_write_byte_word}
const memory_ops mem_ops_std = MEM_OPS;
// The 78402 and 78409 share one table.
const memory_ops mem_ops_78402 = MEM_OPS;

const int extra_magic[] = {EXTRA_MAGIC_78400, 0};

// Storage for the region index of each of the eleven types; the slot argument of TYPE picks the
// row a type points at. Until dev_init_types runs, every entry is zero, which would name row 0 for
// every code. The array is not const, so dev_init_types can write through the type's region_index
// pointer even though the device_type itself is const.
int region_index[DEVICE_TYPE_SLOTS - 1][REGION_INDEX_SIZE];

// Element count of a real array; given a pointer it would give a wrong count.
#define N(a) int(sizeof(a) / sizeof((a)[0]))
// The initialiser follows device_type's field order. Every type gets caps 0x4000200 (CAP_WORD24 |
// CAP_ADDR24), swap stem "DSPMEM", the shared port templates, the same extra_magic list and
// dev_mode_caps as caps_getter. Slot must be distinct for each type and below DEVICE_TYPE_SLOTS -
// 1, or two types would share one index row.
#define TYPE(name, bit, groups, regions, ops, pins, ports, slot)                              \
    {name, FAMILY_78400, bit, 0x4000200u, 0, N(groups), groups, N(regions), regions, "DSPMEM", \
     &ops, STATUS_WORD_COUNT, PORT_RECORD_COUNT, dev_port_templates, N(pins), pins, N(ports),    \
     ports, extra_magic, region_index[slot], 0, nullptr, nullptr, dev_mode_caps, 0}

// Each type has a single-bit type_bit, matching the "rev" info lines; bit 0x40 is used by no type.
// The slot argument equals the type's position in device_types, so dev_find_type's result also
// indexes core_records.
const device_type type_78401 = TYPE("78401", 0x1, groups_host9, regions_78401, mem_ops_std, pins_78401, ports_9, 0);
const device_type type_78402 = TYPE("78402", 0x2, groups_host5, regions_78402, mem_ops_78402, pins_a, ports_8, 1);
const device_type type_78403 = TYPE("78403", 0x4, groups_host5, regions_78403, mem_ops_std, pins_a, ports_8, 2);
const device_type type_78404 = TYPE("78404", 0x8, groups_host5, regions_78404, mem_ops_std, pins_b, ports_8, 3);
const device_type type_78405 = TYPE("78405", 0x10, groups_78405, regions_78405, mem_ops_std, pins_b, ports_9, 4);
const device_type type_78407 = TYPE("78407", 0x20, groups_efcop, regions_78407, mem_ops_std, pins_a, ports_9, 5);
const device_type type_78401b = TYPE("78401b", 0x80, groups_host9, regions_78401b, mem_ops_std, pins_b, ports_9, 6);
const device_type type_78462 = TYPE("78462", 0x100, groups_78462, regions_78462, mem_ops_std, pins_c, ports_9, 7);
const device_type type_78409 = TYPE("78409", 0x200, groups_host5, regions_78409, mem_ops_78402, pins_a, ports_8, 8);
const device_type type_78464 = TYPE("78464", 0x400, groups_78464, regions_78464, mem_ops_std, pins_c, ports_9, 9);
const device_type type_78411 = TYPE("78411", 0x800, groups_efcop, regions_78411, mem_ops_std, pins_a, ports_9, 10);

// ------------------------------------------------------------ core records
const int region_width_table[REGION_CODE_TABLE] = {
    15, 15, 15, 19, 19, 19, 19, 19, 19, 19, 19, 15, 15, 15, 15,
    15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
};
// Indexed by region code 0 to 28, for example 14 (RC_PI) gives "internal program ram or program
// rom". Codes with no help text hold null. In the width table, codes 3 to 10 get 19 and every
// other code gets 15.
const char *const region_help_table[REGION_CODE_TABLE] = {
    "pe, pi or pr depending upon address and omr value.",
    "xi, xe or xr depending upon address and omr values",
    "yi, ye or yr depending upon address and omr values",
    "li or le depending upon address and omr values",
    nullptr, nullptr, nullptr, nullptr, nullptr,
    "external long data memory",
    "on-chip long data ram",
    "pi or icache",
    "pi or icache",
    "external program memory",
    "internal program ram or program rom",
    "internal bootstrap rom or program rom",
    nullptr, nullptr,
    "external x data memory",
    "on-chip x data ram",
    "on-chip x data rom",
    nullptr, nullptr,
    "external y data memory",
    "internal y data ram",
    "internal y data rom",
    "pi or icache, depending upon address and sr values",
    "icache flags",
    nullptr,
};

// Register-window layouts: registers in position order, three to a line
// (the core group leaves its placeholder entry out).
template <int First, int Count>
struct layout_rows {
    // Each row is {position, column, line}, with three positions to a line counted from First. For
    // core_layout (First 1), position 1 becomes {1, 0, 0} and position 4 becomes {4, 0, 1}.
    int rows[Count - First][3];
    // rows{} gives every element a value before the loop, since a constexpr constructor must leave
    // no member uninitialised; the whole table is then built at compile time.
    constexpr layout_rows() : rows{} {
        for (int i = First; i < Count; ++i) {
            rows[i - First][0] = i;
            rows[i - First][1] = (i - First) % 3;
            rows[i - First][2] = (i - First) / 3;
        }
    }
};
// Position 0 of the core group is left out, so this layout has CORE_REGISTER_COUNT - 1 = 90 rows.
constexpr layout_rows<1, CORE_REGISTER_COUNT> core_layout;
constexpr layout_rows<0, QRIX_REGISTER_COUNT> qrix_layout;
// Every peripheral layout L(n) points at the first n rows of this one table, so n may not exceed
// 27; layouts_78405's L(27) is the largest.
constexpr layout_rows<0, 27> ccop_layout;  // long enough for every peripheral group
// A title list that holds only its terminating null.
const char *const no_titles[] = {nullptr};

template <int First, int Count>
constexpr group_layout make_layout(const layout_rows<First, Count> &rows, int n) {
    // The rows pointer refers to the shared static table, so a layout owns no storage of its own.
    // The parse, print and apply hooks are left null.
    return group_layout{n, rows.rows, nullptr, nullptr, nullptr, no_titles};
}

// One layout list per group list, parallel to it.
#define L_CORE make_layout(core_layout, CORE_REGISTER_COUNT - 1)
#define L_QRIX make_layout(qrix_layout, QRIX_REGISTER_COUNT)
#define L(n) make_layout(ccop_layout, n)
// L_SSI stands for two layouts and L_TIMERS for three, so each list expands to exactly its bound.
// For example, layouts_host9 expands to 1+1+2+1+1+3+1+3+1+1+1 = 16. A shorter list would leave
// zeroed layouts at its end.
#define L_SSI L(12), L(12)
#define L_TIMERS L(4), L(4), L(4)
const group_layout layouts_host9[16] = {L_CORE, L(9), L_SSI, L(10), L(2), L(3), L(3), L(3),
                                        L(2), L_TIMERS, L_QRIX, L(3), L(4)};
const group_layout layouts_host5[16] = {L_CORE, L(5), L_SSI, L(10), L(3), L(3), L(3), L(3),
                                        L(2), L_TIMERS, L_QRIX, L(3), L(4)};
const group_layout layouts_78405[19] = {L_CORE, L(9), L_SSI, L(10), L(2), L(3), L(3), L(3),
                                        L(2), L_TIMERS, L_QRIX, L(3), L(12), L(27), L(6), L(4)};
const group_layout layouts_efcop[17] = {L_CORE, L(5), L_SSI, L(10), L(3), L(3), L(3), L(3),
                                        L(2), L_TIMERS, L_QRIX, L(3), L(10), L(4)};
const group_layout layouts_78462[15] = {L_CORE, L(21), L(5), L(5), L(3), L(3), L(3), L(2),
                                        L_TIMERS, L_QRIX, L(3), L(5), L(4)};
// This layout list has no SSI or timer entries, so it expands to only eight layouts.
const group_layout layouts_78464[8] = {L_CORE, L(21), L(5), L(3), L(3), L_QRIX, L(3), L(4)};

// ------------------------------------------------------------ info items
const char *const info_port_lines[] = {
    "port    index  mask",
    "ctrl      0    $0fffc0",
    "porta     1    $ffffff",
    "portb0    2    $ffffffff",
    "portb1    6    $03ffff",
    "addr      1    $ffffff",
    "abus      1    $ffffff",
    "dbus      7    $ffffff",
    "data      7    $ffffff",
    "imc       0    $00001f",
    nullptr,
};
const char *const info_int_common[] = {
    "vba+$00  hardware reset",
    "vba+$02  stack error",
    "vba+$04  illegal instruction",
    "vba+$06  debug request",
    "vba+$08  trap",
    "vba+$0a  nmi",
    "vba+$10  irqa",
    "vba+$12  irqb",
    "vba+$14  irqc",
    "vba+$16  irqd",
    "vba+$18  dma channel 0",
    "vba+$1a  dma channel 1",
    "vba+$1c  dma channel 2",
    "vba+$1e  dma channel 3",
    "vba+$20  dma channel 4",
    "vba+$22  dma channel 5",
    "vba+$24  timer 0 compare",
    "vba+$26  timer 0 overflow",
    "vba+$28  timer 1 compare",
    "vba+$2a  timer 1 overflow",
    "vba+$2c  timer 2 compare",
    "vba+$2e  timer 2 overflow",
    "vba+$30  ssi0 receive data",
    "vba+$38  ssi0 transmit data",
    "vba+$40  ssi1 receive data",
    "vba+$48  ssi1 transmit data",
    "vba+$50  sci receive data",
    "vba+$54  sci transmit data",
    "vba+$60  host receive data",
    "vba+$62  host transmit data",
    nullptr,
};
// The interrupt list for the cores built with info_audio, namely core_78462 and core_78464.
const char *const info_int_audio[] = {
    "vba+$00  hardware reset",
    "vba+$02  stack error",
    "vba+$04  illegal instruction",
    "vba+$06  debug request",
    "vba+$08  trap",
    "vba+$0a  nmi",
    "vba+$10  irqa",
    "vba+$12  irqb",
    "vba+$14  irqc",
    "vba+$16  irqd",
    "vba+$18  dma channel 0",
    "vba+$1a  dma channel 1",
    "vba+$30  esai receive data",
    "vba+$32  esai receive even data",
    "vba+$38  esai transmit data",
    "vba+$40  shi receive fifo not empty",
    "vba+$44  shi transmit data",
    "vba+$50  dax underrun",
    "vba+$60  host receive data",
    "vba+$62  host transmit data",
    nullptr,
};
const char *const info_mode_lines[] = {
    "mode  modd modc modb moda  reset vector",
    "  0    0    0    0    0    $c00000  expanded mode",
    "  1    0    0    0    1    $ff0000  bootstrap from byte-wide memory",
    "  2    0    0    1    0    $ff0000  bootstrap through sci",
    "  3    0    0    1    1    $ff0000  reserved",
    "  4    0    1    0    0    $ff0000  bootstrap from host",
    "  8    1    0    0    0    $008000  expanded mode",
    "  9    1    0    0    1    $ff0000  bootstrap from byte-wide memory",
    nullptr,
};
const char *const info_mod_lines[] = {
    "m register      addressing mode",
    "$000000         bit-reversed",
    "$000001-$007fff modulo 2 to $8000",
    "$008001-$0080ff multiple wrap-around modulo",
    "$ffffff         linear",
    nullptr,
};
const char *const info_rev_lines[] = {
    "device   revision mask",
    "78401    $000001",
    "78402    $000002",
    "78403    $000004",
    "78404    $000008",
    "78405    $000010",
    "78407    $000020",
    "78401b   $000080",
    "78462    $000100",
    "78409    $000200",
    "78464    $000400",
    "78411    $000800",
    nullptr,
};

// Storage for handler-built info lines: up to 134 lines of at most 80 characters each, plus their
// terminators. info_lines has one more slot so that the list stays null-terminated even when it is
// full.
enum { INFO_LINES_MAX = 134, INFO_LINE_CHARS = 80 };
char info_line_text[INFO_LINES_MAX][INFO_LINE_CHARS + 1];
const char *info_lines[INFO_LINES_MAX + 1];

// The cache items have no text of their own: they show nothing, never what
// another item last left in the shared line list.
const char *const no_cache_lines[] = {nullptr};
// Returning this private empty list, rather than info_lines, means the cache items cannot show
// lines that stack_ext last built.
const char *const *info_shared_lines() { return no_cache_lines; }

// Each core record gets eight items. Items with a handler fill their lines when asked, while the
// others point at static lines. Only the interrupt list differs between the two tables.
#define INFO_ROWS(int_lines)                                                               \
    {                                                                                      \
        {"stack_ext", nullptr, "display of values on stack extension", dev_info_stack_ext, 0}, \
        {"port", info_port_lines, "list of port names with index and mask", nullptr, 0},   \
        {"int", int_lines, "list of interrupt vector addresses", nullptr, 0},              \
        {"mode", info_mode_lines, "initial chip operating mode summary", nullptr, 0},      \
        {"mod", info_mod_lines, "summary of address alu modifier modes", nullptr, 0},      \
        {"icache", nullptr, "display cache contents", info_shared_lines, 0},               \
        {"icache_dasm", nullptr, "disassemble cache contents", info_shared_lines, 0},      \
        {"rev", info_rev_lines, "core revisions mask", nullptr, 0},                        \
    }
const info_item info_common[8] = INFO_ROWS(info_int_common);
const info_item info_audio[8] = INFO_ROWS(info_int_audio);

// The frame operations come from the C debugger (dev_set_frame_ops).
#define CORE_RECORD(layouts, info)                                                               \
    {region_width_table, region_help_table, layouts, asm_encode_line, dasm_disassemble_instruction, \
     N(info), info, 0, nullptr, 0}

// info_count comes out as 8 for each record. The frames field stays null until dev_set_frame_ops
// sets it.
core_record core_host9 = CORE_RECORD(layouts_host9, info_common);
core_record core_host5 = CORE_RECORD(layouts_host5, info_common);
core_record core_78405 = CORE_RECORD(layouts_78405, info_common);
core_record core_efcop = CORE_RECORD(layouts_efcop, info_common);
core_record core_78462 = CORE_RECORD(layouts_78462, info_audio);
core_record core_78464 = CORE_RECORD(layouts_78464, info_audio);
// Each distinct core record is listed once here, so dev_set_frame_ops reaches all six even though
// several types share one record.
core_record *const every_core[] = {&core_host9, &core_host5, &core_78405, &core_efcop, &core_78462, &core_78464};

}  // namespace

// The null in slot 11 ends the table; dev_find_type stops at the first null.
const device_type *const device_types[DEVICE_TYPE_SLOTS] = {
    &type_78401, &type_78402, &type_78403, &type_78404, &type_78405, &type_78407,
    &type_78401b, &type_78462, &type_78409, &type_78464, &type_78411, nullptr,
};
// Entry i is the core record of device_types[i]. The 78402, 78403, 78404 and 78409 share
// core_host5; the 78401 and 78401b share core_host9; the 78407 and 78411 share core_efcop.
const core_record *const core_records[DEVICE_TYPE_SLOTS] = {
    &core_host9, &core_host5, &core_host5, &core_host5, &core_78405, &core_efcop,
    &core_host9, &core_78462, &core_host5, &core_78464, &core_efcop, nullptr,
};
const int device_type_slots = DEVICE_TYPE_SLOTS;

// ------------------------------------------------------------ operations
void dev_init_types() {
    // The evaluator's default environment is installed before the indexes are built.
    expr_set_default_env(dev_expr_env());
    for (int slot = 0; slot < device_type_slots; ++slot) {
        const device_type *t = device_types[slot];
        if (!t) continue;
        // Every entry is set to -1 first, so codes with no row read as -1 instead of row 0, and a
        // repeat call keeps nothing stale.
        for (int i = 0; i < REGION_INDEX_SIZE; ++i) t->region_index[i] = -1;
        // Rows are walked from last to first, so the lowest row of each code wins. For example, if
        // code 14 is at rows 3 and 7, row 7 is written first and row 3 then overwrites it. Codes
        // outside 0 to 291 are not indexed.
        for (int row = t->region_count - 1; row >= 0; --row) {
            int code = t->regions[row].code;
            if (code >= 0 && code < REGION_INDEX_SIZE) t->region_index[code] = row;
        }
    }
}

void dev_set_frame_ops(const frame_ops *ops) {
    // core_records points at these same objects, so a lookup through any type sees the new frame
    // operations.
    for (core_record *core : every_core) core->frames = ops;
}

namespace {
// The index is also built when the program loads, so that no lookup can see
// an unbuilt (all-zero) index.
}  // namespace

// Returns the difference of the lowercased characters at the first mismatch. The zero test comes
// after the equality test, so reaching it means both strings have ended; for example, "78401B"
// against "78401b" gives 0.
int name_compare_nocase(const char *a, const char *b) {
    for (;; ++a, ++b) {
        int ca = std::tolower(static_cast<unsigned char>(*a));
        int cb = std::tolower(static_cast<unsigned char>(*b));
        if (ca != cb) return ca - cb;
        if (ca == 0) return 0;
    }
}

int dev_find_type(const char *name) {
    if (!name) return -1;
    for (int slot = 0; slot < device_type_slots; ++slot) {
        // Slots after the first null are never looked at.
        if (!device_types[slot]) break;
        if (name_compare_nocase(device_types[slot]->name, name) == 0) return slot;
    }
    return -1;
}

// The current device's "sr" shadow, or 0 without a device.
static uint32_t current_sr() {
    // Without a current record, or before the core group's shadow array exists, the function
    // reports 0. That reads as every sr bit being clear.
    if (!cur_device_record || !cur_device_record->shadows || !cur_device_record->shadows[0])
        return 0;
    return cur_device_record->shadows[0][CORE_SR];
}

uint32_t dev_mode_caps() {
    // With sr bit 17 set, CAP_SIXTEEN_MODE (0x1000) is added to the base 0x4000200.
    return (current_sr() & SR_SIXTEEN_MODE) ? 0x4001200u : 0x4000200u;
}

uint32_t dev_caps() {
    if (!cur_device_type) return 0;
    // Every type in this table sets caps_getter to dev_mode_caps, so for these types the result
    // follows the current sr shadow rather than the caps field.
    return cur_device_type->caps_getter ? cur_device_type->caps_getter() : cur_device_type->caps;
}

int dev_disassemble(const uint32_t *words, char *text, uint32_t sr, uint32_t omr, uint32_t *context) {
    text[0] = 0;
    // The table disassembler is the fallback when there is no current core record. Each core
    // record here names that same function.
    if (cur_core_record && cur_core_record->disassemble_instruction)
        return cur_core_record->disassemble_instruction(words, text, sr, omr, context);
    return dasm_disassemble_instruction(words, text, sr, omr, context);
}

int dev_region_first(const device_type *type, int code) {
    // A null type or an out-of-range code gives -1 instead of indexing past the table.
    if (!type || code < 0 || code >= REGION_INDEX_SIZE) return -1;
    return type->region_index[code];
}

int dev_type_find_region(const device_type *type, int code, uint32_t address) {
    int first = dev_region_first(type, code);
    if (first < 0) return -1;
    const memory_region *r = &type->regions[first];
    // The first row is returned when it holds the address or when no later row has the same code.
    // Otherwise later rows of that code are searched, and if none holds the address the first row
    // is still returned. The result is -1 only when the type has no row of that code. For example,
    // with code-14 rows at 0 to 0x1ff (marked RF_CONTINUES) and at 0x8000 to 0x81ff, address
    // 0x8010 finds the second row and 0x4000 the first.
    if ((address >= r->low && address <= r->high) || !(r->flags & RF_CONTINUES)) return first;
    for (int row = first + 1; row < type->region_count; ++row) {
        r = &type->regions[row];
        if (r->code == code && address >= r->low && address <= r->high) return row;
    }
    return first;
}

int mem_find_region(int code, uint32_t address) {
    // With no current type, dev_region_first sees null and the result is -1.
    return dev_type_find_region(cur_device_type, code, address);
}

// Row of code on the current type whose range holds address, or -1.
// The type's index gives the code's first row (none: no row has it), so
// the rows before it are not looked at: this runs for every word a display
// shows.
static int row_holding(int code, uint32_t address) {
    // The caller must make sure a current type exists; dev_map_region checks this before calling.
    // Unlike dev_type_find_region, this returns -1 when no row of the code holds the address.
    // Codes outside the index are scanned from row 0.
    const device_type *t = cur_device_type;
    int start = 0;
    if (code >= 0 && code < REGION_INDEX_SIZE) {
        start = t->region_index[code];
        if (start < 0) return -1;
    }
    for (int row = start; row < t->region_count; ++row) {
        const memory_region &r = t->regions[row];
        if (r.code == code && address >= r.low && address <= r.high) return row;
    }
    return -1;
}

static bool row_disabled(int row) {
    // A row counts as enabled when there is no record or region array to say otherwise.
    return cur_device_record && cur_device_record->regions && cur_device_record->regions[row].disabled;
}

// Types with a pb row: 78402, 78404, 78405, 78407, 78401b, 78462, 78411.
static const uint32_t PB_TYPES = 0x2 | 0x8 | 0x10 | 0x20 | 0x80 | 0x100 | 0x800;
// Types on which the upper internal range hides the data ROMs from the map.
static const uint32_t NO_DATA_ROM_MAP = 0x20 | 0x800;

// Precedence in P space is: PR, then PB or PI, then PE. X space checks XI, then XR, then XE, and Y
// space follows the same order. Spaces other than P, P-fetch, X and Y, such as SPACE_L (equal to
// RC_L), come back unchanged.
int dev_map_region(int space, uint32_t address) {
    const device_type *t = cur_device_type;
    if (!t) return space;
    bool cache_on = (current_sr() & SR_CACHE_ENABLE) != 0;
    switch (space) {
    case SPACE_P:
    case SPACE_P_FETCH: {
        if (row_holding(RC_PR, address) >= 0) return RC_PR;
        if (t->type_bit & PB_TYPES) {
            int pb = row_holding(RC_PB, address);
            // For example, take a 78402 address inside an enabled pb row that has RA_ICACHE, while
            // sr has bit 0x80000 set: this gives RC_PE. With the cache off, it gives RC_PI.
            if (pb >= 0 && !row_disabled(pb))
                return (cache_on && (t->regions[pb].attributes & RA_ICACHE)) ? RC_PE : RC_PI;
            int pi = row_holding(RC_PI, address);
            if (pi >= 0 && !row_disabled(pi)) return RC_PI;
            return RC_PE;
        }
        // dev_type_find_region can return a row that does not hold the address, so the next test
        // checks the range again.
        int pi = dev_type_find_region(t, RC_PI, address);
        if (pi >= 0) {
            const memory_region &r = t->regions[pi];
            if (address >= r.low && address <= r.high && !row_disabled(pi) &&
                !(cache_on && (r.attributes & RA_ICACHE)))
                return RC_PI;
        }
        return RC_PE;
    }
    case SPACE_X: {
        int xi = row_holding(RC_XI, address);
        if (xi >= 0 && !row_disabled(xi)) return RC_XI;
        if (!(t->type_bit & NO_DATA_ROM_MAP) && row_holding(RC_XR, address) >= 0) return RC_XR;
        return RC_XE;
    }
    case SPACE_Y: {
        // A type with no YI row maps every Y address to YE without looking for a ROM row.
        if (dev_region_first(t, RC_YI) < 0) return RC_YE;
        int yi = row_holding(RC_YI, address);
        if (yi >= 0 && !row_disabled(yi)) return RC_YI;
        if (t->type_bit & NO_DATA_ROM_MAP) return RC_YE;
        if (row_holding(RC_YR, address) >= 0) return RC_YR;
        return RC_YE;
    }
    default:
        return space;
    }
}

// ------------------------------------------------------------ stack_ext
namespace {
int info_count;

void info_clear() {
    info_count = 0;
    info_lines[0] = nullptr;
}

void info_add(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Lines beyond the 134th are dropped, and vsnprintf cuts each line to 80 characters. The
// terminator is rewritten after every line, so the list can be read at any point.
void info_add(const char *fmt, ...) {
    if (info_count >= INFO_LINES_MAX) return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(info_line_text[info_count], sizeof info_line_text[info_count], fmt, ap);
    va_end(ap);
    info_lines[info_count] = info_line_text[info_count];
    ++info_count;
    info_lines[info_count] = nullptr;
}

uint32_t core_shadow(int position) {
    // This uses the same guard as current_sr, so a missing device reads every core shadow as 0.
    if (!cur_device_record || !cur_device_record->shadows || !cur_device_record->shadows[0])
        return 0;
    return cur_device_record->shadows[0][position];
}
}  // namespace

const char *const *dev_info_stack_ext() {
    info_clear();
    uint32_t sr = core_shadow(CORE_SR);
    if (!(sr & SR_STACK_EXT)) {
        info_add("Stack extension is disabled.");
        return info_lines;
    }
    char space = (sr & SR_STACK_Y) ? 'y' : 'x';
    long sp = static_cast<long>(core_shadow(CORE_SP));
    long sz = static_cast<long>(core_shadow(CORE_SZ));
    long sc = static_cast<long>(core_shadow(CORE_SC));
    // Negative differences are clamped to 0. For example, sp 5, sz 9 and sc 15 give 4 extension
    // entries and 6 vacant ones.
    long ext = sz - sp < 0 ? 0 : sz - sp;
    long vacant = sc - sz < 0 ? 0 : sc - sz;
    info_add("Extension is located in %c: memory.", space);
    info_add("Occupancy: Hardware = %ld Extension = %d Vacant ext. entries = %d", sp,
             static_cast<int>(ext), static_cast<int>(vacant));
    if (ext > 0) {
        info_add("S:ADDR          LOW        HIGH");
        info_add("---------     -------     ------");
        uint32_t ep = core_shadow(CORE_EP);
        // The listing starts two words per entry below ep and wraps within 24 bits. For example,
        // ep 0x100 with 4 entries starts at 0xf8 and lists 0xf8, 0xfa, 0xfc and 0xfe; ep 4 with 4
        // entries starts at 0xfffffc.
        uint32_t address = (ep - 2u * static_cast<uint32_t>(ext)) & 0xffffffu;
        const memory_ops *ops = cur_device_type ? cur_device_type->mem_ops : nullptr;
        // Two trailing flag lines may follow the listing.
        for (long i = 0; i < ext && info_count < INFO_LINES_MAX - 2; ++i) {
            uint32_t words[2] = {0, 0};
            int space_code = space == 'y' ? SPACE_Y : SPACE_X;
            // Without a map operation, the space code itself is used as the region code.
            int code = (ops && ops->map) ? ops->map(space_code, address) : space_code;
            // The first failed read is reported once and ends the listing.
            if (!ops || !ops->read_block || !ops->read_block(code, address, 2, words)) {
                info_add("Error reading memory");
                break;
            }
            info_add("%c:$%06lx =   $%06lx     $%06lx", space, static_cast<unsigned long>(address),
                     static_cast<unsigned long>(words[0]), static_cast<unsigned long>(words[1]));
            address = (address + 2u) & 0xffffffu;
        }
    } else if (sr & SR_STACK_WRAP) {
        info_add("{OMR indicates stack wrap}");
    }
    // These flag lines can still be added after a full listing, because the loop stopped two lines
    // short of the limit.
    if (sr & SR_STACK_UNDERFLOW) info_add("{OMR indicates stack underflow error}");
    if (sr & SR_STACK_OVERFLOW) info_add("{OMR indicates stack overflow error}");
    return info_lines;
}
