// Room for the large tables of an object file's debug information.
//
// A large program's tables take hundreds of megabytes, and on machines where
// each first touch of a page is costly that touching, not the reading,
// would be most of a load.  The room is therefore reserved up front and,
// where the system offers large pages for it, marked for them before
// anything is written: then a first load costs what a reload does.
#pragma once
#include <cstddef>

// Asks for large pages over the whole large-page extents inside
// [data, data + bytes); no effect where the system has none.
void coff_advise_large_pages(void *data, size_t bytes);

// Takes the pages of [data, data + bytes) in one call, where the system
// can, instead of one fault at each first write: every one of them is about
// to be written.
void coff_take_pages(void *data, size_t bytes);

// Reserves room for exactly the n elements that are about to be stored in v
// (a vector or string), advised and taken at once.
template <class V>
void coff_reserve(V &v, size_t n) {
    v.reserve(n);
    const size_t bytes = v.capacity() * sizeof(*v.data());
    coff_advise_large_pages(static_cast<void *>(v.data()), bytes);
    coff_take_pages(static_cast<void *>(v.data()), bytes);
}
