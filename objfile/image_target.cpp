/*
 * Binds the object-file code's target table to the engine's device, memory, register and front-end
 * layers. Each adapter looks up the device's record and type, then forwards the call or answers a
 * default when the device or region is unknown. The table starts as engine_ops, and
 * image_target_reset puts it back after a test has put its own in. After a symbol load,
 * symbols_loaded stores the C debugger's default data space and then calls the listeners from
 * image_listener_add, in the order they were added. The file also keeps the fixed region-code
 * facts: which codes are two-word and their space letters.
 */
#include "objfile/image_target.h"

#include <cstdio>
#include <string>

#include "base/fe.h"
#include "objfile/coff_tables.h"
#include "target/device.h"
#include "target/devtype.h"
#include "objfile/imagelist.h"
#include "link/link.h"
#include "target/mem_access.h"
#include "target/mem_format.h"
#include "target/reg_access.h"


// Stays null until the C debugger sets it. frame_pc calls it only for the current device.
uint32_t (*image_scope_pc)() = nullptr;

namespace {
// Room for the listeners the layers above declare (one each).
enum { IMAGE_LISTENERS = 8 };
// A fixed array, so only the first eight distinct listeners are kept.
void (*listeners[IMAGE_LISTENERS])(int dev);
int listener_count = 0;
}  // namespace

// Listeners are compared by pointer, so adding one twice stores it once. Once eight are stored,
// later ones are not added.
void image_listener_add(void (*symbols_loaded)(int dev)) {
    for (int i = 0; i < listener_count; ++i)
        if (listeners[i] == symbols_loaded) return;
    if (listener_count < IMAGE_LISTENERS) listeners[listener_count++] = symbols_loaded;
}

namespace {
// The engine's own device, memory and register layers.
const device_type *type_of(int dev) {
    // Gives nullptr both when there is no record and when the record has a negative type_index.
    device_record *rec = dev_record(dev);
    return rec && rec->type_index >= 0 ? device_types[rec->type_index] : nullptr;
}

// The type's region_index turns a region code into a row of its regions table. A code outside
// 0..REGION_INDEX_SIZE-1, a missing index, or a row of -1 or one past region_count gives nullptr.
// For example, region_index[3] == -1 means code 3 is not a region of this type.
const memory_region *region_row(int dev, int code) {
    const device_type *t = type_of(dev);
    if (!t || code < 0 || code >= REGION_INDEX_SIZE || !t->region_index) return nullptr;
    int row = t->region_index[code];
    return row >= 0 && row < t->region_count ? &t->regions[row] : nullptr;
}

int cur() { return current_device; }
int exists(int dev) { return dev_record(dev) != nullptr; }
void select(int dev) {
    if (dev_record(dev)) dev_make_current(dev);
}
int family(int dev) {
    const device_type *t = type_of(dev);
    return t ? t->family : 0;
}
int extra(int dev) {
    const device_type *t = type_of(dev);
    return t && t->extra_magic ? t->extra_magic[0] : 0;
}
int by_name(int dev, const char *name) {
    int code = -1;
    return mem_space_by_name(dev, name, &code) ? code : -1;
}
const char *region_name(int dev, int code) {
    const memory_region *r = region_row(dev, code);
    return r ? r->name : nullptr;
}
int is_program(int dev, int code) {
    const memory_region *r = region_row(dev, code);
    return r && (r->flags & RF_PROGRAM);
}
uint32_t mask(int dev, int code) {
    const memory_region *r = region_row(dev, code);
    // Without a known region, the mask keeps the low 24 bits.
    return r ? r->address_mask : 0xffffff;
}
uint32_t high(int dev, int code) {
    const memory_region *r = region_row(dev, code);
    return r ? r->high : 0;
}
// CAP_WORD16 wins when both bits are set. A type with neither, or an unknown device, counts as
// 24-bit.
int word_bits(int dev) {
    const device_type *t = type_of(dev);
    if (t && (t->caps & CAP_WORD16)) return 16;
    if (t && (t->caps & CAP_WORD32)) return 32;
    return 24;
}
int is_float(int dev) {
    const device_type *t = type_of(dev);
    return t && (t->caps & CAP_IEEE) ? 1 : 0;
}
// With no map operation, the space itself is the answer. Otherwise dev is made current for the
// call, and keep covers the switch.
int map(int dev, int space, uint32_t address) {
    const device_type *t = type_of(dev);
    if (!t || !t->mem_ops || !t->mem_ops->map) return space;
    dev_current_guard keep;
    dev_make_current(dev);
    return t->mem_ops->map(space, address);
}
int write_block(int dev, int code, uint32_t address, const uint32_t *words, uint32_t count) {
    return mem_write_block(dev, code, address, int(count), words);
}
int read_block(int dev, int code, uint32_t address, uint32_t *words, uint32_t count) {
    return mem_read_block(dev, code, address, int(count), words);
}
int fill(int dev, int code, uint32_t address, uint32_t count, const uint32_t *value) {
    return mem_fill(dev, code, address, int(count), value);
}
int has_pc(int dev) {
    int group, position;
    dev_current_guard keep;
    return reg_find(dev, "pc", &group, &position) ? 1 : 0;
}
int write_pc(int dev, uint32_t value) {
    int group, position;
    dev_current_guard keep;
    if (!reg_find(dev, "pc", &group, &position)) return 0;
    // reg_write takes a three-word buffer: the value first and zeros after it.
    uint32_t words[3] = {value, 0, 0};
    return reg_write(dev, group, position, words);
}
// With no record, the address is 0 and the result is 0. The region code is always 0.
int frame_pc(int dev, uint32_t *address, int *code) {
    device_record *rec = dev_record(dev);
    // The selected C frame scopes symbol lookups of the current device.
    *address = !rec ? 0 : dev == current_device && image_scope_pc ? image_scope_pc() : rec->pc;
    *code = 0;
    return rec != nullptr;
}
// dev and code are ignored. snprintf cuts the text to size - 1 characters, so out always ends in a
// terminator.
void format_address(int, int, uint32_t address, char *out, int size) {
    std::string text;
    mem_format_address(address, text);
    std::snprintf(out, size_t(size), "%s", text.c_str());
}
void help(const char *text) {
    fe_show_help_line(text);
    // A help row that is the engine's screen row (the console's) is drawn at
    // once, so progress shows as it goes.
    if (!fe_installed()->set_help_line) fe_scr_redraw();
}
int user_break() { return fe_poll_break(); }
void record(int dev, int code, uint32_t address, uint32_t count, int is_fill, const uint32_t *words) {
    image_list_add(dev, code, address, count, is_fill, words);
}
int vl_write(int dev, int space, uint32_t address, uint32_t word) {
    return link_write_vl_memory(dev, space, int(address), word);
}
int vl_write_block(int dev, int space, uint32_t address, uint32_t count, const uint32_t *words) {
    return link_write_vl_memory_block(dev, space, int(address), int(count), words);
}
// An unknown device gets "", the process's own directory.
const char *work_dir(int dev) {
    device_record *rec = dev_record(dev);
    return rec ? rec->work_dir : "";
}
// The C debugger's default data space follows the first source file's
// memory model.  Then the listeners renew what they keep of the program
// (the loader has the device selected).
void symbols_loaded(int dev) {
    coff_debug *d = coff_tables_of(dev);
    // The default space is set only when COFF tables exist, dev is a valid slot and it has a
    // state. The listeners are called in every case.
    if (d && dev >= 0 && dev < DEVICE_SLOTS && device_states[dev]) device_states[dev]->default_space = d->data_space;
    for (int i = 0; i < listener_count; ++i) listeners[i](dev);
}

// Positional initialisation: the order must match image_target_ops field for field, or calls reach
// the wrong adapter.
const image_target_ops engine_ops = {
    cur, exists, select, family, extra, by_name, region_name, is_program, mask, high, word_bits, is_float,
    map, write_block, read_block, fill, has_pc, write_pc, frame_pc, format_address, help, user_break,
    record, vl_write, vl_write_block, work_dir, symbols_loaded,
};
}  // namespace

// A copy, so a test can overwrite fields without touching engine_ops.
image_target_ops image_target = engine_ops;

// For objfile_install (objfile/objfile_install.h).
void image_target_reset() { image_target = engine_ops; }


// Codes 3 and 5 to 10 are the two-word regions named in the header.
int image_region_two_word(int code) { return code == 3 || (code >= 5 && code <= 10); }

const char *image_space_letters(int code) {
    static const char *const letters[] = {
        "p",  "x",  "y",  "l",  "n",  "laa", "lab", "lba", "lbb", "le", "li", "pa", "pb", "pe", "pi",
        "pr", "xa", "xb", "xe", "xi", "xr",  "ya",  "yb",  "ye",  "yi", "yr", "pt", "pf", "em",
    };
    // The table has 29 entries, so code 28 gives "em" and code 29 or a negative code gives "".
    if (code < 0 || code >= int(sizeof letters / sizeof letters[0])) return "";
    return letters[code];
}
