// The program's external blocks a device-state file keeps (see state_keep.h).
#include "engine/state/state_keep.h"

#include "cdb/cdb_backtrace.h"
#include "cdb/cdb_frame.h"
#include "cdb/cdb_frame_ops.h"
#include "cdb/cdb_lookup.h"
#include "cdb/cdb_value.h"
#include "objfile/coff_tables.h"
#include "objfile/image_target.h"
#include "target/device.h"
#include "target/mem_access.h"
#include "target/mem_written.h"
#include "target/reg_access.h"

namespace {

const uint32_t ADDRESS_MASK = 0xffffff;

// The link space of a region code: 0 p, 1 x, 2 y, 3 l (x and y), -1 none.
int space_of_code(int code) {
    int row = dev_region_first(cur_device_type, code);
    if (row < 0) return -1;
    const uint32_t a = cur_device_type->regions[row].attributes;
    if (a & (RA_P | RA_EXT_P)) return SPACE_P;
    if (a & RA_L) return SPACE_L;
    if (a & (RA_X | RA_EXT_X)) return SPACE_X;
    if (a & (RA_Y | RA_EXT_Y)) return SPACE_Y;
    return -1;
}

bool external(int space, uint32_t address) {
    int row = mem_find_region(dev_map_region(space, address), address);
    return row >= 0 && (cur_device_type->regions[row].flags & RF_EXTERNAL);
}

// Adds the blocks of [low, high] of one space that reach external memory;
// each takes a block of the budget, and none is added once it is spent.
void add_range(state_kept_blocks &kept, int space, uint32_t low, uint32_t high, uint64_t *budget) {
    if (space == SPACE_L) {
        add_range(kept, SPACE_X, low, high, budget);
        add_range(kept, SPACE_Y, low, high, budget);
        return;
    }
    if (space < 0 || space > 2 || low > high) return;
    for (uint64_t b = low / MEM_WRITTEN_BLOCK; b <= high / MEM_WRITTEN_BLOCK; ++b) {
        const uint32_t start = uint32_t(b * MEM_WRITTEN_BLOCK);
        const uint32_t end = start + MEM_WRITTEN_BLOCK - 1;
        if (!external(space, start) && !external(space, end)) continue;
        if (*budget < MEM_WRITTEN_BLOCK) return;
        if (kept.blocks[space].insert(start).second) *budget -= MEM_WRITTEN_BLOCK;
    }
}

void add_sections(state_kept_blocks &kept, const coff_debug &d) {
    uint64_t budget = STATE_SECTION_WORDS_MAX;
    for (size_t i = 1; i < d.sections.size(); ++i) {
        const coff_section &s = d.sections[i];
        const int space = space_of_code(s.space);
        // A two-word section counts two words an address.
        const uint64_t count = (s.flags & COFF_SEC_FILL) || !image_region_two_word(s.space) ? s.size : s.size / 2;
        if (space < 0 || count == 0 || s.address > ADDRESS_MASK) continue;
        const uint64_t last = uint64_t(s.address) + count - 1;
        add_range(kept, space, s.address, uint32_t(last > ADDRESS_MASK ? ADDRESS_MASK : last), &budget);
    }
}

bool read_r6(uint32_t *r6) {
    int group = 0, position = 0;
    uint32_t words[3] = {0, 0, 0};
    if (!reg_find(current_device, "r6", &group, &position) || !reg_read(current_device, group, position, words))
        return false;
    *r6 = words[0] & ADDRESS_MASK;
    return true;
}

// Where the outermost frame the walk reaches was entered; r6 itself when
// no frame is known.
uint32_t stack_base(const frame_ops *ops, uint32_t r6) {
    const bool had = cdb_first_frame() != nullptr;
    const int quiet = cdb_set_quiet(1);
    if (!had) cdb_build_backtrace();
    uint32_t base = r6;
    if (const backtrace_frame *last = cdb_last_frame()) {
        // A frame in a known function: the stack pointer at its entry; an
        // unknown one's stack pointer is already its callee's entry.
        base = cdb_function_at(last->pc) > 0 ? ops->caller_stack_pointer(last->pc, last->stack_pointer, 0)
                                             : last->stack_pointer;
    }
    if (!had) cdb_free_backtrace();
    cdb_set_quiet(quiet);
    return base & ADDRESS_MASK;
}

}  // namespace

int state_stack_range(uint32_t *low, uint32_t *high, int *space) {
    if (!cur_device_state || !cur_core_record || !cur_core_record->frames) return 0;
    const coff_debug *d = coff_tables_of(current_device);
    uint32_t r6 = 0;
    if (!d || d->file_name.empty() || !read_r6(&r6)) return 0;
    uint32_t base = stack_base(cur_core_record->frames, r6);
    const uint32_t top = r6 + STATE_CALL_ROOM - 1 > ADDRESS_MASK ? ADDRESS_MASK : r6 + STATE_CALL_ROOM - 1;
    // A damaged walk may name a base above r6 or far below it.
    if (base > r6) base = r6;
    if (top - base >= uint32_t(STATE_STACK_WORDS_MAX)) base = top - (STATE_STACK_WORDS_MAX - 1);
    *low = base;
    *high = top;
    *space = space_of_code(cdb_default_space());
    return *space >= 0;
}

state_kept_blocks state_program_blocks() {
    state_kept_blocks kept;
    const coff_debug *d = cur_device_state ? coff_tables_of(current_device) : nullptr;
    if (!d || d->file_name.empty()) return kept;
    add_sections(kept, *d);
    uint32_t low = 0, high = 0;
    int space = -1;
    // The range is bounded already.
    uint64_t budget = UINT64_MAX;
    if (state_stack_range(&low, &high, &space)) add_range(kept, space, low, high, &budget);
    return kept;
}
