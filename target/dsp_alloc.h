// Engine allocator and the page cache of external memory.
//
// Offers: `dsp_alloc`, `dsp_free`, `dsp_realloc` (all engine memory); the
// allocation services of the windowed program (`dsp_alloc_services`, set by
// its start-up); the page-cache lists kept per external region
// (`cache_block`, `cache_init`, `cache_release`, `cache_page_out_any`) and
// the swap file they page out to (`m_pdisk`, target/swap.cpp).
//
// In the console program an allocation that fails pages one cached block of
// any device out to that device's swap file and retries; when nothing can be
// paged out it prints "Insufficient memory: dsp_alloc" in the session and
// returns null.  Nothing in this system places blocks in the lists, so in
// practice a failed allocation fails at once.
#pragma once
#include <cstddef>
#include <cstdint>

void *dsp_alloc(size_t size, int zero);
void dsp_free(void *block);
void *dsp_realloc(void *block, size_t size);

// The front end's allocation services (they report their own failures):
// fe_install copies them from the front end's table.  The windowed program
// fills them; the console's table leaves them null, and its blocks come from
// dsp_heap below.  Each of the three is used when set.
struct dsp_alloc_services {
    void *(*alloc)(size_t size, int zero);
    void (*free)(void *block);
    void *(*realloc)(void *block, size_t size);
};
extern dsp_alloc_services dsp_gui_alloc;

// The heap underneath the console path; tests replace it to make
// allocations fail.  Defaults: malloc/calloc, free, realloc.
struct dsp_heap_ops {
    void *(*alloc)(size_t size, int zero);
    void (*free)(void *block);
    void *(*realloc)(void *block, size_t size);
};
extern dsp_heap_ops dsp_heap;
void dsp_heap_default();

// Session print with markup used for the allocator's messages; stderr until
// the front end installs its own.
extern void (*dsp_session_print)(const char *text);

// ------------------------------------------------------------ page cache
enum cache_block_state { CACHE_HEAD = 2, CACHE_IN_MEMORY = 4, CACHE_ON_DISK = 1 };
enum { CACHE_BLOCK_BYTES = 1024 };

struct cache_block {
    cache_block *next;
    cache_block *prev;
    uint32_t word;
    int state;
    void *data;            // CACHE_BLOCK_BYTES while in memory
    long file_position;    // while on disk
};

struct swap_slot {
    swap_slot *next;
    long position;
};

// Creates the list heads of the current device's external regions -> 1/0.
int cache_init();
// Frees every block of dev's external regions (the swap file stays open).
void cache_release(int dev);
// Pages one in-memory block of any device out -> 1 when one was paged out.
int cache_page_out_any();
// Writes block (of device dev's region row) to dev's swap file -> 1, or 0
// after reporting the failure.
int m_pdisk(int dev, cache_block *block);
// Closes dev's swap file and frees its free-slot list (device deletion at
// program end).
void swap_close(int dev);
