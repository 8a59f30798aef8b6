#include "objfile/coff_reserve.h"

#include <cstdint>

#include <sys/mman.h>

namespace {
constexpr uintptr_t LARGE_PAGE = uintptr_t(2) << 20;
// Below this a table is small enough for the heap: its few pages cost
// little, and a mapping of its own would waste most of a large page.
constexpr size_t OWN_MAPPING = size_t(1) << 20;

uintptr_t round_up(uintptr_t v, uintptr_t unit) { return (v + unit - 1) & ~(unit - 1); }

// Gives the advice over the whole units of `unit` bytes inside
// [data, data + bytes).
void advise_whole_units(void *data, size_t bytes, uintptr_t unit, int advice) {
    uintptr_t begin = round_up(reinterpret_cast<uintptr_t>(data), unit);
    uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(unit - 1);
    if (data && end > begin) madvise(reinterpret_cast<void *>(begin), end - begin, advice);
}

// The length of a block's own mapping: whole large pages, so that the
// table's last piece is one large page too.  The same whether or not the
// mapping could be aligned, so that freeing needs to know neither.
size_t mapping_length(size_t bytes) { return round_up(bytes, LARGE_PAGE); }

void *map_anonymous(size_t length) {
    void *m = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return m == MAP_FAILED ? nullptr : m;
}

// A mapping of `length` bytes starting on a large-page boundary: one large
// page longer, less its unaligned ends.
void *map_aligned(size_t length) {
    if (length > SIZE_MAX - LARGE_PAGE) return nullptr;
    void *m = map_anonymous(length + LARGE_PAGE);
    if (!m) return nullptr;
    const uintptr_t at = reinterpret_cast<uintptr_t>(m), aligned = round_up(at, LARGE_PAGE);
    if (aligned > at) munmap(m, aligned - at);
    const uintptr_t end = at + length + LARGE_PAGE;
    if (end > aligned + length) munmap(reinterpret_cast<void *>(aligned + length), end - (aligned + length));
    return reinterpret_cast<void *>(aligned);
}
}  // namespace

void *coff_room_alloc(size_t bytes) {
    if (bytes < OWN_MAPPING) return ::operator new(bytes);
    const size_t length = mapping_length(bytes);
    if (length < bytes) throw std::bad_alloc();
    void *block = map_aligned(length);
    if (!block) block = map_anonymous(length);
    if (!block) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    // Advice only: a system without large pages uses plain ones.
    madvise(block, length, MADV_HUGEPAGE);
#endif
    return block;
}

void coff_room_free(void *block, size_t bytes) {
    if (!block) return;
    if (bytes < OWN_MAPPING) {
        ::operator delete(block);
        return;
    }
    munmap(block, mapping_length(bytes));
}

void coff_take_pages(void *data, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    // A system without it takes the pages one fault at a time.
    advise_whole_units(data, bytes, 4096, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)bytes;
#endif
}
