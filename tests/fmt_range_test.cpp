// Range maps against a plain per-address array, and the trim helper.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/format/fmt_range.h"

namespace {

// Releases the map's nodes through range_map_clear when it leaves scope, including when an ASSERT
// returns early, so each round of the random test starts from a fresh map.
struct map_fixture {
    range_map map;
    ~map_fixture() { range_map_clear(&map); }
};

// The map is sorted, gap-free, covers 0..top and has no equal neighbours.
void expect_well_formed(const range_map &m, uint32_t top) {
    const range_node *n = m.first;
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->low, 0u);
    // The loop stops on the last node, so high + 1 is taken only where a next node exists, and a
    // top of 0xffffffff never wraps to 0 here.
    for (; n->next; n = n->next) {
        EXPECT_LE(n->low, n->high);
        EXPECT_EQ(n->next->low, n->high + 1);
        EXPECT_NE(n->tag, n->next->tag) << "unmerged neighbours at " << n->low;
    }
    EXPECT_EQ(n->high, top);
}

// The fixed seed makes a failure repeat with the same round and address. Tags 0 to 2 include 0,
// the value an empty map reads, so later sets can also restore the background.
TEST(RangeMap, RandomSetsAgreeWithAnArray) {
    std::mt19937 rng(12345);
    const uint32_t top = 63;
    for (int round = 0; round < 300; ++round) {
        map_fixture f;
        std::vector<uint32_t> naive(top + 1, 0);
        for (int step = 0; step < 12; ++step) {
            uint32_t low = rng() % (top + 1), high = rng() % (top + 1);
            uint32_t tag = rng() % 3;
            ASSERT_NE(range_map_set(&f.map, low, high, top, tag), nullptr);
            if (low <= high) {
                for (uint32_t a = low; a <= high; ++a) naive[a] = tag;
            } else {
                for (uint32_t a = low; a <= top; ++a) naive[a] = tag;
                for (uint32_t a = 0; a <= high; ++a) naive[a] = tag;
            }
            for (uint32_t a = 0; a <= top; ++a)
                ASSERT_EQ(range_map_get(&f.map, a), naive[a]) << "round " << round << " address " << a;
            expect_well_formed(f.map, top);
        }
    }
}

TEST(RangeMap, NeighbouringSetsMergeAndWrapsSetBothEnds) {
    map_fixture f;
    EXPECT_EQ(range_map_get(&f.map, 5), 0u);
    // One set in an empty map leaves three nodes: 0..0xf tag 0, 0x10..0x1f tag 1 and 0x20..0xffff
    // tag 0. The next set is adjacent and has the same tag, so it must extend the middle node
    // rather than add one.
    range_map_set(&f.map, 0x10, 0x1f, 0xffff, 1);
    EXPECT_EQ(range_map_count(&f.map), 3);
    range_map_set(&f.map, 0x20, 0x2f, 0xffff, 1);
    ASSERT_EQ(range_map_count(&f.map), 3);
    const range_node *mid = f.map.first->next;
    EXPECT_EQ(mid->tag, 1u);
    EXPECT_EQ(mid->low, 0x10u);
    EXPECT_EQ(mid->high, 0x2fu);

    map_fixture w;
    // The wrapped set leaves tag 2 at 0..0xf and 0xfff0..0xffff, with tag 0 between them, and the
    // lookups test each boundary from both sides.
    range_map_set(&w.map, 0xfff0, 0x000f, 0xffff, 2);
    EXPECT_EQ(range_map_get(&w.map, 0xffff), 2u);
    EXPECT_EQ(range_map_get(&w.map, 0xfff0), 2u);
    EXPECT_EQ(range_map_get(&w.map, 0x0000), 2u);
    EXPECT_EQ(range_map_get(&w.map, 0x000f), 2u);
    EXPECT_EQ(range_map_get(&w.map, 0x0010), 0u);
    EXPECT_EQ(range_map_get(&w.map, 0xffef), 0u);
    expect_well_formed(w.map, 0xffff);
}

// With top at the 32-bit maximum, the end of a range plus one would overflow. The tail set and the
// later whole-range set, which must collapse the map to one node, exercise that edge.
TEST(RangeMap, FullThirtyTwoBitRange) {
    map_fixture f;
    range_map_set(&f.map, 0, 0xffffffffu, 0xffffffffu, 0);
    range_map_set(&f.map, 0xfffffff0u, 0xffffffffu, 0xffffffffu, 1);
    EXPECT_EQ(range_map_get(&f.map, 0xffffffffu), 1u);
    EXPECT_EQ(range_map_get(&f.map, 0xffffffefu), 0u);
    range_map_set(&f.map, 0, 0xffffffffu, 0xffffffffu, 2);
    EXPECT_EQ(range_map_count(&f.map), 1);
}

TEST(TextTrim, CutsBlanksAndCountsWhatIsLeft) {
    struct {
        const char *in, *out;
        int result;
    } cases[] = {{"ab   ", "ab", 1}, {"a  ", "a", 0}, {"   ", "", 0}, {"x y", "x y", 1}};
    for (auto &c : cases) {
        char buf[16];
        // The text is copied into a local buffer because trimming writes into it. The table gives
        // 1 where two or three characters remain and 0 where one or none remain; inner blanks
        // stay.
        std::strcpy(buf, c.in);
        EXPECT_EQ(text_trim_right(buf), c.result) << c.in;
        EXPECT_STREQ(buf, c.out);
    }
}

}  // namespace
