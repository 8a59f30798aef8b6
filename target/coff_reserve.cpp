#include "target/coff_reserve.h"

#include <cstdint>

#include <sys/mman.h>

void coff_advise_large_pages(void *data, size_t bytes) {
#ifdef MADV_HUGEPAGE
    const uintptr_t large = uintptr_t(2) << 20;
    uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + large - 1) & ~(large - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(large - 1);
    if (data && end > begin) madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

void coff_take_pages(void *data, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    const uintptr_t page = 4096;
    uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(page - 1);
    // A system without it takes the pages one fault at a time, as before.
    if (data && end > begin) madvise(reinterpret_cast<void *>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)bytes;
#endif
}
