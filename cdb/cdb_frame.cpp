// The current device's C frames: records, selection and frame pointer.
#include "cdb/cdb_frame.h"
#include "cdb/cdb_install.h"

#include <cstdio>
#include <cstring>

#include "cdb/cdb_frame_ops.h"
#include "cdb/cdb_value.h"
#include "objfile/image_target.h"
#include "target/device.h"
#include "target/devtype.h"

static int core_frame_pointer(uint32_t *fp) {
    // Returns 0 without a core record or without frame operations, and *fp is then left untouched.
    if (!cur_core_record || !cur_core_record->frames) return 0;
    *fp = cur_core_record->frames->current_frame_pointer();
    return 1;
}

// Frees every frame with its saved registers and text. Clearing first, last and selected keeps
// them from pointing at freed memory; the tables are kept.
static void free_frames(cdb_frame_data *data) {
    backtrace_frame *f = data->first;
    while (f) {
        backtrace_frame *next = f->next;
        for (saved_register *s = f->saved; s;) {
            saved_register *n = s->next;
            cdb_free(s);
            s = n;
        }
        cdb_free(f->text);
        cdb_free(f);
        f = next;
    }
    data->first = data->last = data->selected = nullptr;
    // The note describes only these frames, so it goes with them.
    data->stop_note = nullptr;
}

static void free_tables(cdb_frame_data *data) {
    // The tables hold std::vector members and are released with delete, not cdb_free.
    delete data->tables;
    data->tables = nullptr;
}

// Reset frees the frames and the tables but keeps the record for reuse.
static void on_reset(device_state *st) {
    if (!st->frames) return;
    free_frames(st->frames);
    free_tables(st->frames);
}

// Delete also frees the record and detaches it from the device.
static void on_delete(device_state *st) {
    if (!st->frames) return;
    free_frames(st->frames);
    free_tables(st->frames);
    cdb_free(st->frames);
    st->frames = nullptr;
}


// A new program gets new frame tables, and the old program's frames go.
static void on_symbols_loaded(int dev) {
    // Acts only for the current device, since both the free and the rebuild work through the
    // current records.
    if (dev == current_device && cur_core_record && cur_core_record->frames) {
        cdb_free_backtrace();
        cur_core_record->frames->build_frame_tables();
    }
}

// Wherever C frames are kept, every core unwinds them with the 78400 frame
// operations, and the selected frame scopes symbol lookups.

static cdb_frame_data *frame_data(int create) {
    if (!cur_device_state) return nullptr;
    // The record is made only when create is set, and it is zeroed so every pointer starts null.
    if (!cur_device_state->frames && create) {
        auto *data = static_cast<cdb_frame_data *>(cdb_alloc(sizeof(cdb_frame_data)));
        if (!data) return nullptr;
        std::memset(data, 0, sizeof *data);
        cur_device_state->frames = data;
    }
    return cur_device_state->frames;
}

backtrace_frame *cdb_first_frame() {
    cdb_frame_data *d = frame_data(0);
    return d ? d->first : nullptr;
}

backtrace_frame *cdb_last_frame() {
    cdb_frame_data *d = frame_data(0);
    return d ? d->last : nullptr;
}

backtrace_frame *cdb_selected_frame() {
    cdb_frame_data *d = frame_data(0);
    return d ? d->selected : nullptr;
}

void cdb_select_frame(backtrace_frame *frame) {
    // Clearing the selection never creates a record; selecting a frame may create one.
    cdb_frame_data *d = frame_data(frame != nullptr);
    if (d) d->selected = frame;
}

const char *cdb_backtrace_note() {
    cdb_frame_data *d = frame_data(0);
    // A note is reported only while frames exist.
    return d && d->first ? d->stop_note : nullptr;
}

void cdb_set_backtrace_note(const char *note) {
    if (cdb_frame_data *d = frame_data(0)) d->stop_note = note;
}

void cdb_free_backtrace() {
    cdb_frame_data *d = frame_data(0);
    if (d) free_frames(d);
}

void cdb_free_backtrace_of(int dev) {
    // Any dev outside 0..DEVICE_SLOTS-1, or a device without frames, is ignored.
    if (dev >= 0 && dev < DEVICE_SLOTS && device_states[dev] && device_states[dev]->frames)
        free_frames(device_states[dev]->frames);
}

backtrace_frame *cdb_frame_append(uint32_t pc, uint32_t frame_pointer, uint32_t stack_pointer) {
    cdb_frame_data *d = frame_data(1);
    if (!d) return nullptr;
    auto *f = static_cast<backtrace_frame *>(cdb_alloc(sizeof(backtrace_frame)));
    if (!f) return nullptr;
    std::memset(f, 0, sizeof *f);
    f->pc = pc;
    f->frame_pointer = frame_pointer;
    f->stack_pointer = stack_pointer;
    f->prev = d->last;
    // Appends at the tail. Appending A and then B gives first = selected = A, last = B, A.next = B
    // and B.prev = A.
    if (d->last) d->last->next = f;
    else d->first = d->selected = f;
    d->last = f;
    return f;
}

int cdb_frame_add_saved(backtrace_frame *frame, const char *name, uint32_t slot,
                        uint32_t slot_space) {
    auto *s = static_cast<saved_register *>(cdb_alloc(sizeof(saved_register)));
    if (!s) return 0;
    std::memset(s, 0, sizeof *s);
    // snprintf keeps at most 8 characters of name plus the terminator.
    std::snprintf(s->name, sizeof s->name, "%s", name);
    s->slot = slot;
    s->slot_space = slot_space;
    // Each saved register goes in front, so the list runs from the newest to the oldest added.
    s->next = frame->saved;
    frame->saved = s;
    return 1;
}

uint32_t cdb_frame_pc() {
    backtrace_frame *f = cdb_selected_frame();
    if (f) return f->pc;
    // Without a selected frame the device's pc is used, or 0 when there is no device record.
    return cur_device_record ? cur_device_record->pc : 0;
}

int cdb_frame_register(uint32_t *fp) {
    backtrace_frame *f = cdb_selected_frame();
    if (f) {
        *fp = f->frame_pointer;
        return 1;
    }
    return core_frame_pointer(fp);
}

// For cdb_install (cdb/cdb_install.h).
void cdb_frame_dev_reset(device_state *st) { on_reset(st); }
void cdb_frame_dev_delete(device_state *st) { on_delete(st); }
void cdb_frame_symbols_loaded(int dev) { on_symbols_loaded(dev); }
// Installs the 78400 frame operations for every core and makes image scope lookups use the
// selected frame's pc.
void cdb_frame_offer() { dev_set_frame_ops(&core784_frame_ops); image_scope_pc = cdb_frame_pc; }
