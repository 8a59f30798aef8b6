// Sorting of the object-file index tables (labels by address and by name,
// line records by file and line) in time linear in their length: a large
// program's tables run to millions of entries, and loading it should cost
// ten times as much for ten times the symbols, not more.
//
// Both sorts are stable radix sorts over byte digits: a digit that is the
// same in every key costs one counting pass and no move.  Their working
// room comes from one coff_sort_space, so that the sorts of one load share
// it instead of each touching fresh memory.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "objfile/coff_reserve.h"

// Working room of one load: the sorts and the load's temporary tables.
// Taken as one block sized up front from the file's counts and never
// cleared: a page of it costs only when first written, and later pieces
// reuse the pages earlier ones touched.
class coff_sort_space {
  public:
    // Makes the next pieces come from one block of at least `bytes`
    // (nothing may be held).
    void reserve(size_t bytes) {
        if (held_ == 0 && words_of(bytes) > capacity_) start_block(words_of(bytes));
    }
    // A piece kept until release(); 8-byte aligned.
    void *hold(size_t bytes) {
        void *p = room(bytes);
        held_ += words_of(bytes);
        return p;
    }
    // Working room after the held pieces, valid until the next hold or
    // room; at least `bytes`, 8-byte aligned.  A block too small for it is
    // left to the pieces held there and a larger one started.
    void *room(size_t bytes) {
        if (held_ + words_of(bytes) > capacity_) start_block(words_of(bytes));
        // Pages are taken as pieces first reach them: all of a piece is
        // written, and the block's unused end is never touched.
        if (held_ + words_of(bytes) > taken_) {
            coff_take_pages(base_ + taken_, (held_ + words_of(bytes) - taken_) * 8);
            taken_ = held_ + words_of(bytes);
        }
        return base_ + held_;
    }
    // Gives back every held piece of the current block.
    void release() { held_ = 0; }
    // How many blocks were taken (one when the reservation was right).
    size_t blocks() const { return blocks_.size(); }

  private:
    static size_t words_of(size_t bytes) { return (bytes + 7) / 8; }
    void start_block(size_t words) {
        // Not cleared: written before read.
        blocks_.emplace_back(static_cast<uint64_t *>(coff_room_alloc(words * 8)), block_free{words * 8});
        base_ = blocks_.back().get();
        capacity_ = words;
        held_ = 0;
        taken_ = 0;
    }
    struct block_free {
        size_t bytes;
        void operator()(uint64_t *block) const { coff_room_free(block, bytes); }
    };
    std::vector<std::unique_ptr<uint64_t[], block_free>> blocks_;
    uint64_t *base_ = nullptr;
    size_t capacity_ = 0, held_ = 0, taken_ = 0;   // in words
};

namespace coff_sort_detail {

// Stable: keys[i] belongs to items[i]; both end up in key order.  keys2 and
// items2 are room for n more of each.
void radix32(uint32_t *keys, uint32_t *items, size_t n, uint32_t *keys2, uint32_t *items2);

}  // namespace coff_sort_detail

// Stable sort of items by key fields, the most significant first: each
// field maps an item to a 32-bit number whose unsigned order is the wanted
// order (a signed number: flip its sign bit).
template <class... Fields>
void coff_sort_by_fields(coff_sort_space &space, uint32_t *items, size_t n, Fields... fields) {
    // Already in order (as an assembler mostly writes its tables)?
    bool sorted = true;
    for (size_t i = 1; i < n && sorted; ++i) {
        int order = 0;   // -1 before, 1 after, 0 equal so far
        ((order = order ? order : fields(items[i - 1]) < fields(items[i]) ? -1
                                  : fields(items[i]) < fields(items[i - 1]) ? 1 : 0), ...);
        sorted = order <= 0;
    }
    if (sorted) return;
    uint32_t *room = static_cast<uint32_t *>(space.room(3 * n * sizeof(uint32_t)));
    uint32_t *keys = room, *keys2 = room + n, *items2 = room + 2 * n;
    // Least significant field first: each later pass keeps the order of the
    // earlier ones among its equal keys.
    auto pass = [&](auto field) {
        for (size_t i = 0; i < n; ++i) keys[i] = field(items[i]);
        coff_sort_detail::radix32(keys, items, n, keys2, items2);
    };
    auto run_reversed = [&](auto &&self, auto first, auto... rest) -> void {
        if constexpr (sizeof...(rest) > 0) self(self, rest...);
        pass(first);
    };
    run_reversed(run_reversed, fields...);
}
template <class Alloc, class... Fields>
void coff_sort_by_fields(coff_sort_space &space, std::vector<uint32_t, Alloc> &items, Fields... fields) {
    coff_sort_by_fields(space, items.data(), items.size(), fields...);
}

// Sorts items by the texts name(item) in byte order, ties by tie_less: an
// MSD radix sort over four bytes of text at a time (12 bytes of room an
// item: a load's fresh pages cost more than the extra passes).
template <class Alloc, class Name, class TieLess>
void coff_sort_by_text(coff_sort_space &space, std::vector<uint32_t, Alloc> &items, Name name, TieLess tie_less) {
    const size_t total = items.size();
    uint32_t *room = static_cast<uint32_t *>(space.room(total * 3 * sizeof(uint32_t)));
    uint32_t *keys = room, *keys2 = room + total, *items2 = room + 2 * total;
    // Four bytes of text from depth on, big-endian, zero after the end; a
    // zero lowest byte therefore means the text ended inside the chunk.
    auto chunk = [&](uint32_t item, size_t depth) {
        const unsigned char *t = reinterpret_cast<const unsigned char *>(name(item)) + depth;
        uint32_t k = 0;
        int i = 0;
        for (; i < 4 && t[i]; ++i) k = k << 8 | t[i];
        return i ? k << (8 * (4 - i)) : 0;
    };
    auto sort_range = [&](auto &&self, size_t begin, size_t end, size_t depth) -> void {
        if (end - begin < 2) return;
        uint32_t *part = items.data() + begin;
        if (end - begin <= 32) {
            std::sort(part, items.data() + end, [&](uint32_t a, uint32_t b) {
                int c = std::strcmp(name(a) + depth, name(b) + depth);
                return c ? c < 0 : tie_less(a, b);
            });
            return;
        }
        const size_t n = end - begin;
        for (size_t i = 0; i < n; ++i) keys[i] = chunk(part[i], depth);
        coff_sort_detail::radix32(keys, part, n, keys2, items2);
        // Runs of equal chunks: texts that go on are sorted by their next
        // chunk, texts that ended are equal and go by tie_less.
        struct run {
            size_t first, last;
            bool ended;
        };
        std::vector<run> runs;
        for (size_t i = 0; i < n;) {
            size_t j = i + 1;
            while (j < n && keys[j] == keys[i]) ++j;
            if (j - i > 1) runs.push_back({begin + i, begin + j, (keys[i] & 0xff) == 0});
            i = j;
        }
        for (const run &r : runs) {
            if (r.ended)
                std::sort(items.data() + r.first, items.data() + r.last, tie_less);
            else
                self(self, r.first, r.last, depth + 4);
        }
    };
    sort_range(sort_range, 0, total, 0);
}
