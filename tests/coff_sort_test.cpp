// The index-table sorts against a plain comparison sort: same order, ties
// included, on tables large enough to take the radix paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "objfile/coff_sort.h"

namespace {

uint32_t next(uint32_t &x) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

std::vector<uint32_t> identity(size_t n) {
    std::vector<uint32_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint32_t(i);
    return v;
}

TEST(CoffSort, TextsInByteOrderTiesBySection) {
    // Names that share long prefixes, that are prefixes of one another, that
    // are equal, empty, or carry bytes above 0x7f; sections to break ties.
    const char *stems[] = {"label_", "a_rather_long_common_prefix_", "", "x", "\xe9t\xe9_", "label"};
    uint32_t x = 12345;
    struct sym {
        std::string name;
        int32_t section;
    };
    for (size_t n : {5u, 31u, 33u, 4000u}) {
        std::vector<sym> syms;
        for (size_t i = 0; i < n; ++i) {
            std::string name = stems[next(x) % 6];
            if (next(x) % 4) name += std::to_string(next(x) % (n / 2 + 1));
            syms.push_back({name, int32_t(next(x) % 5) - 2});
        }
        auto name = [&](uint32_t i) { return syms[i].name.c_str(); };
        auto tie = [&](uint32_t a, uint32_t b) {
            return syms[a].section != syms[b].section ? syms[a].section < syms[b].section : a < b;
        };
        std::vector<uint32_t> got = identity(n), want = identity(n);
        coff_sort_space space;
        coff_sort_by_text(space, got, name, tie);
        std::sort(want.begin(), want.end(), [&](uint32_t a, uint32_t b) {
            int c = std::strcmp(name(a), name(b));
            return c ? c < 0 : tie(a, b);
        });
        EXPECT_EQ(got, want) << n << " names";
    }
}

TEST(CoffSort, FieldsMostSignificantFirstAndStable) {
    // (signed space, signed section, value) with many equal keys, the way
    // labels are ordered by address; equal keys keep their first order.
    uint32_t x = 777;
    for (size_t n : {1u, 2u, 100u, 50000u}) {
        std::vector<int32_t> space(n), section(n);
        std::vector<uint32_t> value(n);
        for (size_t i = 0; i < n; ++i) {
            space[i] = int32_t(next(x) % 4) - 1;
            section[i] = int32_t(next(x) % 7) - 2;
            value[i] = next(x) % 3 ? next(x) % 64 : next(x);   // wide values too
        }
        auto key = [](int32_t v) { return uint32_t(v) ^ 0x80000000u; };
        std::vector<uint32_t> got = identity(n), want = identity(n);
        coff_sort_space room;
        coff_sort_by_fields(
            room, got, [&](uint32_t i) { return key(space[i]); }, [&](uint32_t i) { return key(section[i]); },
            [&](uint32_t i) { return value[i]; });
        std::stable_sort(want.begin(), want.end(), [&](uint32_t a, uint32_t b) {
            if (space[a] != space[b]) return space[a] < space[b];
            if (section[a] != section[b]) return section[a] < section[b];
            return value[a] < value[b];
        });
        EXPECT_EQ(got, want) << n << " items";
    }
    // Already in order: left as it is.
    std::vector<uint32_t> sorted = identity(1000);
    coff_sort_space room;
    coff_sort_by_fields(room, sorted, [](uint32_t i) { return i / 3; });
    EXPECT_EQ(sorted, identity(1000));
}

}  // namespace
