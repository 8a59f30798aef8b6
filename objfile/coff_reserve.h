// Room for the large tables of an object file's debug information.
//
// A large program's tables take a hundred megabytes and more, and on
// machines where each first touch of a page is costly that touching, not
// the reading, would be most of a load.  Each large table therefore gets a
// mapping of its own, aligned to the large-page size and marked for large
// pages before anything is written (one fault per 2 MB instead of one per
// 4 KB, also at the table's ends), and its pages are taken in one call.
// Where the system has no large pages, or refuses the aligned mapping, the
// table still gets its room, in plain pages.
#pragma once
#include <cstddef>
#include <new>
#include <string>
#include <vector>

// Room of at least `bytes`; throws std::bad_alloc when there is none.
// Give it back with coff_room_free and the same `bytes`.
void *coff_room_alloc(size_t bytes);
void coff_room_free(void *block, size_t bytes);

// Takes the pages of [data, data + bytes) in one call, where the system
// can, instead of one fault at each first write: every one of them is about
// to be written.
void coff_take_pages(void *data, size_t bytes);

// The allocator of the large tables (vectors and the string table).
template <class T>
struct coff_room_allocator {
    using value_type = T;
    coff_room_allocator() = default;
    template <class U>
    coff_room_allocator(const coff_room_allocator<U> &) {}
    T *allocate(size_t n) {
        if (n > size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T *>(coff_room_alloc(n * sizeof(T)));
    }
    void deallocate(T *p, size_t n) { coff_room_free(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const coff_room_allocator<U> &) const { return true; }
};

template <class T>
using coff_table = std::vector<T, coff_room_allocator<T>>;
using coff_text = std::basic_string<char, std::char_traits<char>, coff_room_allocator<char>>;

// Reserves room for exactly the n elements that are about to be stored in v
// (a table or the string table), its pages taken at once.
template <class V>
void coff_reserve(V &v, size_t n) {
    v.reserve(n);
    coff_take_pages(static_cast<void *>(v.data()), n * sizeof(*v.data()));
}
