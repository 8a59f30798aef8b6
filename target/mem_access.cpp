// Memory operations of the 78400 family and the device-number entry points.
#include "target/mem_access.h"

#include <vector>

#include "target/device.h"
#include "target/devtype.h"
#include "target/mem_history.h"
#include "target/mem_link.h"
#include "target/mem_written.h"

namespace {

// P, X and Y are passed to the link directly as space numbers; L is never passed on and is split
// into a Y transfer and an X transfer.
enum space_choice { SPACE_NONE = -1, SPACE_CHOSEN_P = 0, SPACE_CHOSEN_X = 1, SPACE_CHOSEN_Y = 2,
                    SPACE_CHOSEN_L = 3 };

// The link space of a region code, from the attributes of its first row.
int space_of(int code) {
    // Requires a current device; dev_number depends on this check having passed.
    if (!cur_device_type || !cur_device_record) return SPACE_NONE;
    int row = dev_region_first(cur_device_type, code);
    if (row < 0) return SPACE_NONE;
    uint32_t a = cur_device_type->regions[row].attributes;
    // The attribute masks are tested in the order P, L, X, Y, and the first match decides.
    if (a & 0x8c000000u) return SPACE_CHOSEN_P;
    if (a & RA_L) return SPACE_CHOSEN_L;
    if (a & 0x43000000u) return SPACE_CHOSEN_X;
    if (a & 0x20c00000u) return SPACE_CHOSEN_Y;
    return SPACE_NONE;
}

int dev_number() { return cur_device_record->number; }

}  // namespace

static int transfer_read_block(int code, uint32_t address, int count, uint32_t *words) {
    int space = space_of(code);
    // A negative count is refused before it could size the vectors.
    if (space == SPACE_NONE || count < 0) return 0;
    if (space != SPACE_CHOSEN_L)
        return mem_link.read_memory(dev_number(), space, address, count, words) != -1;
    // Y first; X only when Y came.
    std::vector<uint32_t> y((size_t)count), x((size_t)count);
    if (mem_link.read_memory(dev_number(), SPACE_CHOSEN_Y, address, count, y.data()) == -1)
        return 0;
    if (mem_link.read_memory(dev_number(), SPACE_CHOSEN_X, address, count, x.data()) == -1)
        return 0;
    for (int i = 0; i < count; ++i) {
        words[2 * i] = y[(size_t)i];
        words[2 * i + 1] = x[(size_t)i];
    }
    return 1;
}

static int transfer_write_block(int code, uint32_t address, int count, const uint32_t *words) {
    int space = space_of(code);
    if (space == SPACE_NONE || count < 0) return 0;
    if (space != SPACE_CHOSEN_L)
        return mem_link.write_memory(dev_number(), space, address, count, words) != -1;
    // Same interleaving as the read; Y is written first, so a failed X write leaves the Y half
    // already written.
    std::vector<uint32_t> y((size_t)count), x((size_t)count);
    for (int i = 0; i < count; ++i) {
        y[(size_t)i] = words[2 * i];
        x[(size_t)i] = words[2 * i + 1];
    }
    if (mem_link.write_memory(dev_number(), SPACE_CHOSEN_Y, address, count, y.data()) == -1)
        return 0;
    return mem_link.write_memory(dev_number(), SPACE_CHOSEN_X, address, count, x.data()) != -1;
}

static int transfer_fill(int code, uint32_t address, int count, const uint32_t *value) {
    int space = space_of(code);
    if (space == SPACE_NONE || count < 0) return 0;
    if (space != SPACE_CHOSEN_L)
        return mem_link.fill_memory(dev_number(), space, address, count, value[0]) != -1;
    // For L the Y half is filled with value[0] and the X half with value[1], so value needs two
    // entries.
    if (mem_link.fill_memory(dev_number(), SPACE_CHOSEN_Y, address, count, value[0]) == -1)
        return 0;
    return mem_link.fill_memory(dev_number(), SPACE_CHOSEN_X, address, count, value[1]) != -1;
}

// Byte-wide memory keeps one byte per address; the long and p-fetch codes
// read through their data-space counterparts.
static int byte_code(int code) {
    switch (code) {
    case RC_L: return RC_Y;
    case SPACE_P_FETCH: return RC_P;
    case RC_LE: return RC_YE;
    case RC_LI: return RC_YI;
    default: return code;
    }
}

int mem_op_read_byte_word(int code, uint32_t address, uint32_t *word, int packed) {
    // The two-word buffer leaves room for both halves when code is an L code; only the first word
    // is returned.
    if (!packed) {
        uint32_t w[2] = {0, 0};
        int r = mem_op_read_block(code, address, 1, w);
        if (r) *word = w[0];
        return r;
    }
    // Three consecutive byte addresses are combined low byte first: bytes 0x12, 0x34 and 0x56 at
    // a, a+1 and a+2 give 0x563412, and 3 is returned as the number of addresses used.
    code = byte_code(code);
    uint32_t b[3] = {0, 0, 0};
    for (uint32_t i = 0; i < 3; ++i)
        if (!mem_op_read_block(code, address + i, 1, &b[i])) return 0;
    *word = (b[2] << 16) | ((b[1] & 0xff) << 8) | (b[0] & 0xff);
    return 3;
}

int mem_op_write_byte_word(int code, uint32_t address, uint32_t word, int packed) {
    if (!packed) {
        // With an L code the X half is written as 0.
        uint32_t w[2] = {word, 0};
        return mem_op_write_block(code, address, 1, w) ? 1 : 0;
    }
    // The low byte is written first, each to its own address; a failure partway leaves the earlier
    // bytes written.
    for (uint32_t i = 0; i < 3; ++i) {
        uint32_t b = (word >> (8 * i)) & 0xff;
        if (!mem_op_write_block(code, address + i, 1, &b)) return 0;
    }
    return 3;
}

// ---- by device number -------------------------------------------------------

// The type's operation slots; this module's operations where a slot is empty.
static const memory_ops *ops() { return cur_device_type->mem_ops; }

int mem_read_block(int dev, int code, uint32_t address, int count, uint32_t *words) {
    dev_current_guard keep;
    if (!dev_make_current(dev)) return 0;
    // The type's own slot is used when set, else this module's operation.
    auto read = ops() && ops()->read_block ? ops()->read_block : mem_op_read_block;
    return read(code, address, count, words);
}

int mem_write_block(int dev, int code, uint32_t address, int count, const uint32_t *words) {
    dev_current_guard keep;
    if (!dev_make_current(dev)) return 0;
    auto write = ops() && ops()->write_block ? ops()->write_block : mem_op_write_block;
    return write(code, address, count, words);
}

// For an L code, words must hold two entries.
int mem_read(int dev, int code, uint32_t address, uint32_t *words) {
    return mem_read_block(dev, code, address, 1, words);
}

int mem_write(int dev, int code, uint32_t address, const uint32_t *words) {
    return mem_write_block(dev, code, address, 1, words);
}

int mem_fill(int dev, int code, uint32_t address, int count, const uint32_t *value) {
    dev_current_guard keep;
    if (!dev_make_current(dev)) return 0;
    auto fill = ops() && ops()->fill ? ops()->fill : mem_op_fill;
    return fill(code, address, count, value);
}

int mem_words_per_address(int dev, int code) {
    dev_current_guard keep;
    if (!dev_make_current(dev)) return 0;
    int space = space_of(code);
    // L codes take two words per address, the other spaces one, and 0 means no space.
    return space == SPACE_NONE ? 0 : space == SPACE_CHOSEN_L ? 2 : 1;
}

int mem_space_by_name(int dev, const char *name, int *code) {
    dev_current_guard keep;
    if (!dev_make_current(dev) || !name) return 0;
    // Names are compared without case, and the first matching row gives the code.
    for (int i = 0; i < cur_device_type->region_count; ++i)
        if (name_compare_nocase(cur_device_type->regions[i].name, name) == 0) {
            *code = cur_device_type->regions[i].code;
            return 1;
        }
    return 0;
}

int mem_op_read_block(int code, uint32_t address, int count, uint32_t *words) {
    if (!transfer_read_block(code, address, count, words)) return 0;
    // History is recorded only after the transfer succeeds.
    mem_history_record(MEM_HISTORY_READ, code, address, count);
    return 1;
}

int mem_op_write_block(int code, uint32_t address, int count, const uint32_t *words) {
    if (!transfer_write_block(code, address, count, words)) return 0;
    mem_history_record(MEM_HISTORY_WRITE, code, address, count);
    // The written range is recorded under the link space, not the region code.
    mem_written_record(space_of(code), address, count);
    return 1;
}

int mem_op_fill(int code, uint32_t address, int count, const uint32_t *value) {
    if (!transfer_fill(code, address, count, value)) return 0;
    // A fill is logged in the history as a write.
    mem_history_record(MEM_HISTORY_WRITE, code, address, count);
    mem_written_record(space_of(code), address, count);
    return 1;
}
