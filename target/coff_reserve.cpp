#include "target/coff_reserve.h"

#include <cstdint>

#include <sys/mman.h>

namespace {
// Gives the advice over the whole units of `unit` bytes inside
// [data, data + bytes).
void advise_whole_units(void *data, size_t bytes, uintptr_t unit, int advice) {
    uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + unit - 1) & ~(unit - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(unit - 1);
    if (data && end > begin) madvise(reinterpret_cast<void *>(begin), end - begin, advice);
}
}  // namespace

void coff_advise_large_pages(void *data, size_t bytes) {
#ifdef MADV_HUGEPAGE
    advise_whole_units(data, bytes, uintptr_t(2) << 20, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

void coff_take_pages(void *data, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    // A system without it takes the pages one fault at a time, as before.
    advise_whole_units(data, bytes, 4096, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)bytes;
#endif
}
