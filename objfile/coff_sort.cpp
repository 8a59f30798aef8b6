/*
 * Implements the byte-digit radix sort behind radix32. One pass counts every byte position of
 * every key, then each byte that differs among keys scatters the key-item pairs between the
 * caller's arrays and the spare pair, least significant byte first, and a final copy brings the
 * result home.
 */
#include "objfile/coff_sort.h"

namespace coff_sort_detail {
namespace {

template <class Key>
void radix(Key *keys, uint32_t *items, size_t n, Key *keys2, uint32_t *items2) {
    constexpr int BYTES = int(sizeof(Key));
    if (n < 2) return;
    // Already in order (labels and line records mostly come so)?
    bool sorted = true;
    for (size_t i = 1; i < n && sorted; ++i) sorted = keys[i - 1] <= keys[i];
    if (sorted) return;
    // One row of 256 counts per key byte, all filled in a single pass over the keys.
    size_t count[BYTES][256] = {};
    for (size_t i = 0; i < n; ++i)
        for (int b = 0; b < BYTES; ++b) ++count[b][(keys[i] >> (8 * b)) & 0xff];
    Key *from_keys = keys, *to_keys = keys2;
    uint32_t *from_items = items, *to_items = items2;
    for (int b = 0; b < BYTES; ++b) {
        size_t *c = count[b];
        // A byte that is the same in every key leaves the order as it is.
        if (c[(from_keys[0] >> (8 * b)) & 0xff] == n) continue;
        size_t at = 0;
        // Turns counts into start positions: counts 3, 0, 2 give starts 0, 3, 3.
        for (int d = 0; d < 256; ++d) {
            size_t m = c[d];
            c[d] = at;
            at += m;
        }
        for (size_t i = 0; i < n; ++i) {
            // Scanning in order and bumping the start keeps equal bytes in their earlier order,
            // which is what makes the sort stable.
            size_t to = c[(from_keys[i] >> (8 * b)) & 0xff]++;
            to_keys[to] = from_keys[i];
            to_items[to] = from_items[i];
        }
        std::swap(from_keys, to_keys);
        std::swap(from_items, to_items);
    }
    // An odd number of scatter passes leaves the result in the spare arrays.
    if (from_keys != keys) {
        std::memcpy(keys, from_keys, n * sizeof(Key));
        std::memcpy(items, from_items, n * sizeof(uint32_t));
    }
}

}  // namespace

void radix32(uint32_t *keys, uint32_t *items, size_t n, uint32_t *keys2, uint32_t *items2) {
    radix(keys, items, n, keys2, items2);
}

}  // namespace coff_sort_detail
