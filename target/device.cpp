// The device table: creation, reset, selection and deletion of devices 0-31,
// and the current-device globals.
#include "target/device.h"
#include "target/target_install.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/reset.h"
#include "instr/errmsg.h"
#include "target/dsp_alloc.h"
#include "link/link.h"
#include "target/reg_access.h"

// A slot holds a record and a state. build_device allocates them together and dev_delete frees
// them together; dev_make_current and the guard treat a device as present only when both are
// non-null.
device_record *device_table[DEVICE_SLOTS];
device_state *device_states[DEVICE_SLOTS];
const int device_slots = DEVICE_SLOTS;
// The cur_* pointers below cache one device's record, state, type and core. load_current sets all
// four from the tables, but creation and deletion also change them directly.
int current_device;
int break_device;
device_record *cur_device_record;
const device_type *cur_device_type;
device_state *cur_device_state;
const core_record *cur_core_record;

namespace {

// Registered by modules that keep per-device data. Either callback may be null; on_reset runs at
// the end of each reset and on_delete before anything of the device is freed.
struct state_hook_entry {
    void (*on_reset)(device_state *);
    void (*on_delete)(device_state *);
};
// A function-local static is constructed on first use, so registration works even from other
// files' static initializers.
std::vector<state_hook_entry> &state_hooks() {
    static std::vector<state_hook_entry> list;
    return list;
}


// The default reporter stores the text as the error message and also prints it to stderr.
void report_to_stderr(const char *text) {
    set_error_message(text);
    std::fprintf(stderr, "%s\n", text);
}

bool valid_device(int dev) { return dev >= 0 && dev < DEVICE_SLOTS; }

// Both table entries of dev must be set. type_index selects the device type and the core record
// from parallel tables.
void load_current(int dev) {
    cur_device_record = device_table[dev];
    cur_device_state = device_states[dev];
    cur_device_type = device_types[cur_device_record->type_index];
    cur_core_record = core_records[cur_device_record->type_index];
}

}  // namespace

// Replaceable link and register calls used when a device is first selected; dev_probe_default puts
// these built-in ones back.
dev_probe_ops dev_probe = {link_connect_device, link_get_debug_state, reg_refresh_qrix,
                           reg_refresh_core};
void dev_probe_default() {
    dev_probe = {link_connect_device, link_get_debug_state, reg_refresh_qrix, reg_refresh_core};
}
void (*dev_report_error)(const char *text) = report_to_stderr;

// An identical pair is ignored, so registering twice never runs the callbacks twice.
void dev_state_add(void (*on_reset)(device_state *), void (*on_delete)(device_state *)) {
    for (const state_hook_entry &h : state_hooks())
        if (h.on_reset == on_reset && h.on_delete == on_delete) return;
    state_hooks().push_back({on_reset, on_delete});
}

// Null both for out-of-range numbers and for empty slots.
device_record *dev_record(int dev) { return valid_device(dev) ? device_table[dev] : nullptr; }

// ------------------------------------------------------------ creation
namespace {

// Attribute and shadow arrays of every register group.
bool alloc_groups(device_record *rec, device_state *st, const device_type *t) {
    // A type with no groups leaves group_attrs and shadows null; init_groups and dev_delete test
    // for that.
    if (t->group_count <= 0) return true;
    st->group_attrs = static_cast<group_attributes *>(
        dsp_alloc(sizeof(group_attributes) * t->group_count, 1));
    if (!st->group_attrs) return false;
    rec->shadows = static_cast<uint32_t **>(dsp_alloc(sizeof(uint32_t *) * t->group_count, 1));
    if (!rec->shadows) return false;
    for (int g = 0; g < t->group_count; ++g) {
        const register_group_desc *d = t->groups[g].desc;
        st->group_attrs[g].registers = static_cast<uint32_t *>(
            dsp_alloc(sizeof(uint32_t) * (d->register_count > 0 ? d->register_count : 1), 1));
        if (!st->group_attrs[g].registers) return false;
        rec->shadows[g] = static_cast<uint32_t *>(
            dsp_alloc(sizeof(uint32_t) * (d->value_count > 0 ? d->value_count : 1), 1));
        // Returns on the first failure. Whatever was allocated stays reachable from rec and st,
        // which build_device has already entered in the tables.
        if (!rec->shadows[g]) return false;
    }
    return true;
}

// Shadows to zero and attributes to their initial values.
void init_groups(device_record *rec, device_state *st, const device_type *t) {
    // Does nothing unless alloc_groups got as far as both top-level arrays.
    if (!rec->shadows || !st->group_attrs) return;
    for (int g = 0; g < t->group_count; ++g) {
        const register_group_desc *d = t->groups[g].desc;
        st->group_attrs[g].attribute = d->attribute;
        if (st->group_attrs[g].registers)
            for (int i = 0; i < d->register_count; ++i)
                st->group_attrs[g].registers[i] = d->registers[i].attribute;
        if (rec->shadows[g])
            std::memset(rec->shadows[g], 0, sizeof(uint32_t) * d->value_count);
    }
}

// Works like alloc_groups for memory regions: one display entry and one state per region, plus
// word storage only for regions of nonzero size.
bool alloc_regions(device_record *rec, device_state *st, const device_type *t) {
    if (t->region_count <= 0) return true;
    st->display = static_cast<region_display *>(
        dsp_alloc(sizeof(region_display) * t->region_count, 1));
    if (!st->display) return false;
    rec->regions = static_cast<region_state *>(dsp_alloc(sizeof(region_state) * t->region_count, 1));
    if (!rec->regions) return false;
    for (int r = 0; r < t->region_count; ++r) {
        if (t->regions[r].size == 0) continue;
        rec->regions[r].words =
            static_cast<uint32_t *>(dsp_alloc(sizeof(uint32_t) * t->regions[r].size, 1));
        if (!rec->regions[r].words) return false;
    }
    return true;
}

// Declared ahead because dev_create, defined above it, calls it.
bool reset_device();

// Host I/O buffers start empty and not ready, with HOSTIO_BUFFER_START words of room.
bool init_word_buffer(word_buffer *b) {
    b->words = static_cast<uint32_t *>(dsp_alloc(sizeof(uint32_t) * HOSTIO_BUFFER_START, 1));
    if (!b->words) return false;
    b->capacity = HOSTIO_BUFFER_START;
    b->count = 0;
    b->ready = 0;
    return true;
}

// Frees each stream's name, then the table, and zeroes the counts. A second call therefore returns
// at once.
void free_host_streams(device_state *st) {
    if (!st->hostio_streams) return;
    for (int i = 0; i < st->hostio_stream_count; ++i) dsp_free(st->hostio_streams[i].name);
    dsp_free(st->hostio_streams);
    st->hostio_streams = nullptr;
    st->hostio_stream_count = 0;
    st->hostio_next_free = 0;
}

// Builds everything but the reset; false on the first failed allocation.
bool build_device(int dev, int slot) {
    const device_type *t = device_types[slot];
    device_state *st = static_cast<device_state *>(dsp_alloc(sizeof(device_state), 1));
    if (!st) return false;
    device_record *rec = static_cast<device_record *>(dsp_alloc(sizeof(device_record), 1));
    if (!rec) {
        dsp_free(st);
        return false;
    }
    // From here the new device is in cur_device_record and cur_device_state. reset_device, which
    // dev_create runs next, works only through these globals.
    cur_device_record = rec;
    cur_device_state = st;
    rec->type_index = slot;
    rec->number = dev;
    rec->link_clock = 10000;
    rec->target_clock = 10000;
    rec->clock_switching = 0;
    st->registers_changed = 1;
    // Entered in the tables before the remaining allocations, so that on any later failure
    // dev_delete finds and frees what was built.
    device_table[dev] = rec;
    device_states[dev] = st;

    if (!alloc_groups(rec, st, t)) return false;
    init_groups(rec, st, t);
    if (!alloc_regions(rec, st, t)) return false;
    if (!cache_init()) return false;
    rec->ports = static_cast<port_record *>(dsp_alloc(sizeof(port_record) * t->port_count, 1));
    if (!rec->ports) return false;
    rec->status_words = static_cast<uint32_t *>(dsp_alloc(sizeof(uint32_t) * t->status_words, 1));
    if (!rec->status_words) return false;
    if (!init_word_buffer(&st->hostio_request) || !init_word_buffer(&st->hostio_reply))
        return false;
    return true;
}

}  // namespace

// Returns 1 on success. It returns 0 for an invalid number, an unknown type name, or a failed
// build or reset. A device already in the slot is deleted first, even when the new one then fails.
int dev_create(int dev, const char *type_name) {
    if (!valid_device(dev)) return 0;
    int slot = dev_find_type(type_name);
    if (slot < 0) return 0;
    if (device_table[dev] || device_states[dev]) dev_delete(dev);
    // build_device sets only the record and state globals, but reset_device needs the type as
    // well, so the type and core are set here.
    cur_device_type = device_types[slot];
    cur_core_record = core_records[slot];
    // On success the new device stays in the cur_* globals while current_device keeps its old
    // number. dev_create_placed puts the earlier globals back.
    if (build_device(dev, slot) && reset_device()) return 1;
    if (device_table[dev] || device_states[dev]) dev_delete(dev);
    // Back to the selection that was current before the attempt.
    if (valid_device(current_device) && device_table[current_device] && device_states[current_device]) {
        load_current(current_device);
    } else {
        cur_device_record = nullptr;
        cur_device_state = nullptr;
    }
    return 0;
}

// ------------------------------------------------------------ reset
void dev_reset() { reset_device(); }

namespace {
// The reset proper; false when the new stream table cannot be allocated.
bool reset_device() {
    // Resets whatever device the cur_* globals hold, not one given by number, so the caller must
    // select or create it first.
    device_record *rec = cur_device_record;
    device_state *st = cur_device_state;
    const device_type *t = cur_device_type;
    if (!rec || !st || !t) return false;

    // Command engine: a fresh session.  (Lists are empty: the device was just
    // created, so there is nothing to free.)
    st->current_address = 0;
    st->dasm_address = 0;
    st->dasm_space = 0;
    st->dasm_continue = 0;
    st->repeat_count = 0;
    st->until_break = 0;
    st->radix = 3;
    st->run_kind = 0;
    st->running = 0;
    st->halt_at_breaks = 0;
    st->run_to_address = 0;
    st->run_to_space = 0;
    st->step_file = 0;
    st->step_line = 0;
    st->call_frame = run_frame{};
    st->line_frame = run_frame{};
    st->stepped_return = 0;
    st->step_granularity = 0;
    st->input_eof = 0;
    st->symbolic_display = 0;
    st->log_status_line = 0;
    std::memset(st->counters, 0, sizeof st->counters);
    std::memset(st->reserved_words, 0, sizeof st->reserved_words);
    st->input_streams = nullptr;
    st->output_streams = nullptr;
    st->breakpoints = nullptr;
    st->watches = nullptr;

    // Host I/O.
    st->hostio_enabled = 1;
    st->hostio_request.count = 0;
    st->hostio_request.ready = 0;
    st->hostio_reply.count = 0;
    st->hostio_reply.ready = 0;
    st->hostio_request_state = 0;
    st->hostio_saved[0] = st->hostio_saved[1] = 0;
    st->hostio_state_word = 0;
    for (redirection &r : st->redirections) {
        r.active = 0;
        r.name[0] = 0;
    }
    // The first three flags are set, one for each of the three streams created below.
    for (int i = 0; i < HOSTIO_STREAM_FLAGS; ++i) st->hostio_unpacked[i] = i < 3 ? 1 : 0;
    // The old table is freed before the new one is allocated, so resetting a live device does not
    // drop the previous table unfreed.
    free_host_streams(st);
    st->hostio_streams = static_cast<hostio_stream *>(dsp_alloc(sizeof(hostio_stream) * 3, 1));
    if (!st->hostio_streams) return false;
    // Each of the three entries is built from its own index, with its other fields null or zero.
    for (int i = 0; i < 3; ++i) st->hostio_streams[i] = hostio_stream{i, nullptr, 0, 0};
    st->hostio_stream_count = 3;
    st->hostio_next_free = 3;

    st->engine_flag = 0;
    st->view_mode = 0;
    st->source_window = 0;
    st->default_space = RC_Y;  // no symbols yet
    std::memset(st->scratch, 0, sizeof st->scratch);

    // Status words and register attributes go back to their initial values; init_groups also
    // zeroes the shadows.
    std::memset(rec->status_words, 0, sizeof(uint32_t) * t->status_words);
    init_groups(rec, st, t);

    std::snprintf(rec->work_dir, sizeof rec->work_dir, "./");

    for (int k = 0; k < t->port_count; ++k) {
        port_record &p = rec->ports[k];
        std::memset(p.words, 0, sizeof p.words);
        // Each template word is stored twice, at w and at 37 + w, so the two copies start 37 words
        // apart.
        for (int w = 0; w < PORT_TEMPLATE_WORDS; ++w) {
            p.words[w] = t->port_templates[k].words[w];
            p.words[37 + w] = t->port_templates[k].words[w];
        }
    }
    rec->status_words[2] = 0;
    // Also clears rec->status and engine_flag.
    dev_clear_access_tags();

    // Modules with their own per-device data (session ring, working
    // directory of the windowed program, C debugger constants...).
    for (const state_hook_entry &h : state_hooks())
        if (h.on_reset) h.on_reset(st);
    return true;
}
}  // namespace

// Zeroes both access counts of every region display and clears the ATTR_TAG_MASK bits of every
// register attribute, keeping the other attribute bits. It does nothing when no device is current.
void dev_clear_access_tags() {
    device_record *rec = cur_device_record;
    device_state *st = cur_device_state;
    const device_type *t = cur_device_type;
    if (!rec || !st || !t) return;
    rec->status = 0;
    st->engine_flag = 0;
    if (st->display)
        for (int r = 0; r < t->region_count; ++r)
            st->display[r].access_count[0] = st->display[r].access_count[1] = 0;
    if (st->group_attrs)
        for (int g = 0; g < t->group_count; ++g)
            if (st->group_attrs[g].registers)
                for (int i = 0; i < t->groups[g].desc->register_count; ++i)
                    st->group_attrs[g].registers[i] &= ~ATTR_TAG_MASK;
}

// ------------------------------------------------------------ deletion
void dev_delete(int dev) {
    if (!valid_device(dev)) return;
    device_record *rec = device_table[dev];
    device_state *st = device_states[dev];
    if (!rec && !st) return;

    // Remember a different current device so that its selection survives.
    int prev = current_device;
    // Restores only a different, fully present device. Deleting the current device leaves the
    // cur_* globals null while current_device still holds its number.
    bool restore = valid_device(prev) && prev != dev && device_table[prev] && device_states[prev];

    // The doomed device is loaded into the globals first, so the delete hooks and releases below
    // run with it as the current device.
    cur_device_record = rec;
    cur_device_state = st;
    // A state without a record skips all per-type cleanup; only the two blocks themselves are
    // freed below.
    if (rec) {
        const device_type *t = device_types[rec->type_index];
        cur_device_type = t;
        cur_core_record = core_records[rec->type_index];
        if (st)
            for (const state_hook_entry &h : state_hooks())
                if (h.on_delete) h.on_delete(st);
        if (st) {
            dsp_free(st->hostio_request.words);
            dsp_free(st->hostio_reply.words);
            st->hostio_request.words = st->hostio_reply.words = nullptr;
            free_host_streams(st);
        }
        cache_release(dev);
        swap_close(dev);
        if (rec->shadows) {
            for (int g = 0; g < t->group_count; ++g) dsp_free(rec->shadows[g]);
            dsp_free(rec->shadows);
        }
        if (st && st->group_attrs) {
            for (int g = 0; g < t->group_count; ++g) dsp_free(st->group_attrs[g].registers);
            dsp_free(st->group_attrs);
        }
        dsp_free(rec->status_words);
        dsp_free(rec->ports);
        if (rec->regions) {
            for (int r = 0; r < t->region_count; ++r) dsp_free(rec->regions[r].words);
            dsp_free(rec->regions);
        }
        if (st) {
            dsp_free(st->display);
            if (st->log.file) std::fclose(st->log.file);
            for (redirection &r : st->redirections)
                if (r.file) std::fclose(r.file);
        }
    }
    dsp_free(st);
    dsp_free(rec);
    device_states[dev] = nullptr;
    device_table[dev] = nullptr;
    cur_device_state = nullptr;
    cur_device_record = nullptr;
    if (restore) load_current(prev);
}

// ------------------------------------------------------------ selection
int dev_make_current(int dev) {
    // Needs both a record and a state. Unlike dev_select, it leaves break_device unchanged.
    if (!valid_device(dev) || !device_table[dev] || !device_states[dev]) return 0;
    current_device = dev;
    load_current(dev);
    return 1;
}

// Returns 1 on success. Custom refresh calls signal success with 0, and the first failure stops
// the sequence.
int dev_read_registers(int dev) {
    // The built-in refreshes read as one group where the link allows.
    if (dev_probe.refresh_qrix == reg_refresh_qrix && dev_probe.refresh_core == reg_refresh_core)
        return reg_refresh_stop(dev, 1, 0) == 0;
    if (dev_probe.refresh_qrix(dev, 1) != 0) return 0;
    if (dev_probe.refresh_core(dev, 1) != 0) return 0;
    return 1;
}

// Returns 1 with *position set, or 0 with an error message when every place is taken. It returns
// -1 when the link knows no position or no chain for dev; dev_create_placed then creates the
// device without moving it.
int dev_place_new(int dev, int *position) {
    int converter = 0, line = 0, own = 0;
    if (!valid_device(dev) || !link_get_device_position(dev, &converter, &line, &own)) return -1;
    const int length = link_get_chain_count(converter, line);
    if (length <= 0) return -1;
    // Two records on one core would plant and remove breakpoints behind
    // each other's back: a place is free when no other device holds it.
    auto taken = [&](int p) {
        for (int d = 0; d < DEVICE_SLOTS; ++d) {
            int c = 0, l = 0, q = 0;
            if (d != dev && device_table[d] && link_get_device_position(d, &c, &l, &q) && c == converter &&
                l == line && q == p)
                return true;
        }
        return false;
    };
    // The device's own place is kept when free; otherwise the lowest free place wins. For example,
    // with length 4, own 2 taken and 0 free, the result is 0.
    if (own >= 0 && own < length && !taken(own)) {
        *position = own;
        return 1;
    }
    for (int p = 0; p < length; ++p) {
        if (!taken(p)) {
            *position = p;
            return 1;
        }
    }
    // Only a device that does not exist yet is placed: the message says so
    // first, as a line that names it (a force, a display) expected it there.
    char text[160];
    std::snprintf(text, sizeof text,
                  "Device Dv%d does not exist, and no chain position is free for it: all %d places on vl%02d tms%d "
                  "are in use",
                  dev, length, converter, line);
    set_error_message(text);
    return 0;
}

int dev_create_placed(int dev) {
    int position = 0;
    const int placed = dev_place_new(dev, &position);
    if (placed == 0) return 0;
    // dev_create leaves the new device in the cur_* globals, so they are saved here and put back
    // afterwards, keeping the previous selection.
    device_record *prev_rec = cur_device_record;
    device_state *prev_st = cur_device_state;
    const device_type *prev_type = cur_device_type;
    const core_record *prev_core = cur_core_record;
    const int made = dev_create(dev, device_types[0]->name);
    cur_device_record = prev_rec;
    cur_device_state = prev_st;
    cur_device_type = prev_type;
    cur_core_record = prev_core;
    if (!made) return 0;
    // Only a real placement (1) moves the device; with -1 the position is left as the link reports
    // it.
    if (placed > 0) {
        int converter = 0, line = 0, own = 0;
        link_get_device_position(dev, &converter, &line, &own);
        if (own != position) link_set_device_position(dev, converter, line, position);
    }
    return 1;
}

// An unknown device is created, placed and probed. A communication failure is only reported:
// in_debug then stays 0, the device is marked running, and it still becomes current.
int dev_select(int dev) {
    if (!valid_device(dev)) return 0;
    if (!device_states[dev]) {
        if (!dev_create_placed(dev)) return 0;
        load_current(dev);
        int in_debug = 0;
        if (!dev_probe.connect_device(dev) || !dev_probe.get_debug_state(dev, &in_debug)) {
            char text[64];
            std::snprintf(text, sizeof text, "Unable to communicate with device Dv%d", dev);
            dev_report_error(text);
        }
        if (in_debug) {
            device_states[dev]->running = 0;
            if (!dev_read_registers(dev)) dev_report_error("Error reading registers");
        } else {
            device_states[dev]->running = 1;
        }
    }
    current_device = dev;
    // Selecting a device also makes it the break device.
    break_device = dev;
    load_current(dev);
    return 1;
}

// ------------------------------------------------------------ guard
dev_current_guard::dev_current_guard()
    : device_(current_device), break_device_(break_device), record_(cur_device_record),
      type_(cur_device_type), state_(cur_device_state), core_(cur_core_record) {}

// Restores both numbers. If a record was current and the slot is fully present now, all globals
// are reloaded by number; otherwise the saved type and core come back, and the saved record and
// state only if that same record still fills the slot.
dev_current_guard::~dev_current_guard() {
    current_device = device_;
    break_device = break_device_;
    if (record_ && valid_device(device_) && device_table[device_] && device_states[device_]) {
        // Reload by number: the device may have been re-created meanwhile.
        load_current(device_);
        return;
    }
    cur_device_type = type_;
    cur_core_record = core_;
    bool alive = record_ && valid_device(device_) && device_table[device_] == record_;
    cur_device_record = alive ? record_ : nullptr;
    cur_device_state = alive ? state_ : nullptr;
}

// ------------------------------------------------------------ engine reset
namespace {
// Deletes every slot; empty slots return at once. It then clears the selection, restores the
// replaceable probe calls and reporter, and rebuilds the type table.
void devices_reset() {
    for (int dev = 0; dev < DEVICE_SLOTS; ++dev) dev_delete(dev);
    current_device = 0;
    break_device = 0;
    cur_device_record = nullptr;
    cur_device_state = nullptr;
    cur_device_type = nullptr;
    cur_core_record = nullptr;
    dev_probe_default();
    dev_report_error = report_to_stderr;
    dev_init_types();
}
}  // namespace

// For target_install (target/target_install.h).
void dev_engine_reset() { devices_reset(); }
