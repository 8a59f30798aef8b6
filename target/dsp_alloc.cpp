// Engine allocator: the windowed program's allocation services, or the heap
// with a page-out retry in the console program; and the page-cache lists of
// the external regions.
#include "target/dsp_alloc.h"
#include "target/target_install.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/reset.h"
#include "target/device.h"

namespace {

// A nonzero zero asks calloc for one element of size bytes, so the block arrives zero-filled;
// otherwise malloc leaves it uninitialised.
void *heap_alloc(size_t size, int zero) { return zero ? std::calloc(1, size) : std::malloc(size); }
void heap_free(void *block) { std::free(block); }
void *heap_realloc(void *block, size_t size) { return std::realloc(block, size); }

void print_to_stderr(const char *text) { std::fprintf(stderr, "%s\n", text); }

}  // namespace

// Each pointer is tested on its own by dsp_alloc, dsp_free and dsp_realloc, so a table with only
// some entries set routes only those operations through it.
dsp_alloc_services dsp_gui_alloc = {nullptr, nullptr, nullptr};
dsp_heap_ops dsp_heap = {heap_alloc, heap_free, heap_realloc};
// Writes the text with a newline appended, until the front end replaces it.
void (*dsp_session_print)(const char *text) = print_to_stderr;

// Puts back the standard heap functions, undoing any replacement made to force allocation
// failures.
void dsp_heap_default() { dsp_heap = {heap_alloc, heap_free, heap_realloc}; }

void *dsp_alloc(size_t size, int zero) {
    // A zero-byte request becomes one byte, because malloc(0) may return null and that would be
    // taken for a failure and start paging out.
    if (size == 0) size = 1;
    // The windowed services are used alone: no page-out retry and no message from here.
    if (dsp_gui_alloc.alloc) return dsp_gui_alloc.alloc(size, zero);
    // Each failed attempt pages out one cached block and tries again; the loop ends only when
    // cache_page_out_any finds nothing left to page out.
    for (;;) {
        void *block = dsp_heap.alloc(size, zero);
        if (block) return block;
        if (!cache_page_out_any()) break;
    }
    dsp_session_print("Insufficient memory: dsp_alloc");
    return nullptr;
}

void dsp_free(void *block) {
    // A null block is ignored before either path is chosen.
    if (!block) return;
    if (dsp_gui_alloc.free) {
        dsp_gui_alloc.free(block);
        return;
    }
    dsp_heap.free(block);
}

void *dsp_realloc(void *block, size_t size) {
    // Size zero becomes one byte, so realloc is never asked for zero bytes, which it may treat as
    // freeing the block.
    if (size == 0) size = 1;
    if (dsp_gui_alloc.realloc) return dsp_gui_alloc.realloc(block, size);
    for (;;) {
        // A failed realloc leaves the old block in place, so each retry passes the same block, and
        // the caller still owns it when null is returned.
        void *grown = dsp_heap.realloc(block, size);
        if (grown) return grown;
        if (!cache_page_out_any()) break;
    }
    dsp_session_print("Insufficient memory: dsp_realloc");
    return nullptr;
}

// ------------------------------------------------------------ page cache
int cache_init() {
    // Only the current device is set up.
    device_record *rec = cur_device_record;
    const device_type *t = cur_device_type;
    // Returns 0 when no device is current or it has no region table.
    if (!rec || !t || !rec->regions) return 0;
    for (int r = 0; r < t->region_count; ++r) {
        if (!(t->regions[r].flags & RF_EXTERNAL)) continue;
        cache_block *head = static_cast<cache_block *>(dsp_alloc(sizeof(cache_block), 1));
        if (!head) return 0;
        // Each list is circular with the head as its sentinel: an empty list's head points to
        // itself, and walks stop on reaching the head again.
        head->next = head->prev = head;
        head->state = CACHE_HEAD;
        rec->regions[r].cache_head = head;
        rec->regions[r].cache_current = nullptr;
    }
    return 1;
}

void cache_release(int dev) {
    // The device's type is looked up through its record's type_index, not through the current
    // device.
    device_record *rec = dev_record(dev);
    if (!rec || !rec->regions) return;
    const device_type *t = device_types[rec->type_index];
    for (int r = 0; r < t->region_count; ++r) {
        region_state &row = rec->regions[r];
        cache_block *head = row.cache_head;
        if (head) {
            cache_block *b = head->next;
            while (b && b != head) {
                cache_block *next = b->next;
                // Only in-memory blocks own a data buffer; on-disk blocks keep a file_position
                // instead.
                if (b->state == CACHE_IN_MEMORY) dsp_free(b->data);
                dsp_free(b);
                b = next;
            }
            dsp_free(head);
        }
        // Both fields are cleared even where there was no head, so a second call finds nothing to
        // free.
        row.cache_head = nullptr;
        row.cache_current = nullptr;
    }
}

namespace {

// First in-memory block of the row's list that is not its current block.
cache_block *other_block(const region_state &row) {
    if (!row.cache_head) return nullptr;
    for (cache_block *b = row.cache_head->next; b && b != row.cache_head; b = b->next)
        if (b->state == CACHE_IN_MEMORY && b != row.cache_current) return b;
    return nullptr;
}

// The row's current block when in memory, else the head's next block when in memory.
cache_block *current_block(const region_state &row) {
    if (row.cache_current && row.cache_current->state == CACHE_IN_MEMORY) return row.cache_current;
    if (row.cache_head && row.cache_head->next && row.cache_head->next != row.cache_head &&
        row.cache_head->next->state == CACHE_IN_MEMORY)
        return row.cache_head->next;
    return nullptr;
}

// Walks every device slot and its external regions in order, and stops at the first block the
// picker yields that m_pdisk writes out. If a write fails, the walk goes on to the next region.
bool page_out_pass(cache_block *(*pick)(const region_state &)) {
    for (int dev = 0; dev < DEVICE_SLOTS; ++dev) {
        device_record *rec = device_table[dev];
        if (!rec || !rec->regions) continue;
        const device_type *t = device_types[rec->type_index];
        for (int r = 0; r < t->region_count; ++r) {
            if (!(t->regions[r].flags & RF_EXTERNAL)) continue;
            cache_block *b = pick(rec->regions[r]);
            if (b && m_pdisk(dev, b)) return true;
        }
    }
    return false;
}

}  // namespace

int cache_page_out_any() {
    device_record *rec = cur_device_record;
    const device_type *t = cur_device_type;
    // Blocks other than a region's current one are tried across all devices first; current blocks
    // are taken only when that whole pass finds nothing.
    bool done = page_out_pass(other_block) || page_out_pass(current_block);
    // The current device is restored after the passes, so the caller sees the same current device
    // as before the retry.
    cur_device_record = rec;
    cur_device_type = t;
    return done ? 1 : 0;
}

namespace {
void alloc_reset() {
    // Restores the heap, clears the windowed services and returns printing to stderr.
    dsp_heap_default();
    dsp_gui_alloc = {nullptr, nullptr, nullptr};
    dsp_session_print = print_to_stderr;
}
}  // namespace

// For target_install (target/target_install.h).
void dsp_alloc_reset() { alloc_reset(); }
