// Numbered lists and case-insensitive comparisons.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "base/fe.h"
#include "engine/format/list_num.h"

namespace {

// Sets only the number; each test passes its entries to numlist_insert and ends with
// numlist_clear.
numlist_entry *entry(uint32_t n) {
    auto *e = static_cast<numlist_entry *>(fe_alloc(sizeof(numlist_entry), 1));
    e->number = n;
    return e;
}

// head is a sentinel whose own number is unused; the walk starts at head.next, so the result shows
// the list's stored order.
std::vector<uint32_t> numbers(const numlist_entry &head) {
    std::vector<uint32_t> v;
    for (const numlist_entry *e = head.next; e; e = e->next) v.push_back(e->number);
    return v;
}

// count_free is installed as numlist_tree_free, so this counts how many entry trees the list
// releases.
int freed_trees = 0;
void count_free(void *tree) {
    ++freed_trees;
    fe_free(tree);
}

TEST(NumberedList, LowestFreeInsertAndRemove) {
    struct {
        std::vector<uint32_t> start;
        uint32_t lowest;
    } cases[] = {{{}, 1}, {{1, 2, 4}, 3}, {{2, 3}, 1}, {{1, 2, 3}, 4}};
    for (auto &c : cases) {
        numlist_entry head{};
        for (uint32_t n : c.start) numlist_insert(&head, entry(n));
        EXPECT_EQ(numlist_lowest_free(&head), c.lowest);
        numlist_clear(&head);
        EXPECT_EQ(head.next, nullptr);
    }
    numlist_entry head{};
    for (uint32_t n : {4u, 1u, 2u}) numlist_insert(&head, entry(n));
    EXPECT_EQ(numbers(head), (std::vector<uint32_t>{1, 2, 4}));
    numlist_entry *three = entry(3);
    // Inserting 3 between 2 and 4 keeps ascending order; the entry this call returns holds 4, the
    // one after the new entry.
    EXPECT_EQ(numlist_insert(&head, three)->number, 4u);
    EXPECT_EQ(numbers(head), (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(numlist_find(&head, 3), three);
    EXPECT_EQ(numlist_find(&head, 9), nullptr);
    numlist_remove(&head, 9);
    EXPECT_EQ(numbers(head), (std::vector<uint32_t>{1, 2, 3, 4}));
    numlist_remove(&head, 2);
    EXPECT_EQ(numbers(head), (std::vector<uint32_t>{1, 3, 4}));
    EXPECT_EQ(numlist_lowest_free(&head), 2u);
    numlist_clear(&head);
}

TEST(NumberedList, EntriesFreeTheirTrees) {
    numlist_tree_free = count_free;
    freed_trees = 0;
    numlist_entry head{};
    for (uint32_t n : {1u, 2u, 3u}) {
        numlist_entry *e = entry(n);
        e->tree = fe_alloc(8, 1);
        numlist_insert(&head, e);
    }
    numlist_remove(&head, 2);
    // Removing 2 frees its tree once; clearing frees the other two, making three.
    EXPECT_EQ(freed_trees, 1);
    numlist_clear(&head);
    EXPECT_EQ(freed_trees, 3);
    numlist_tree_free = nullptr;
}

TEST(TextCompare, CaseFoldedUnsignedOrder) {
    struct {
        const char *a, *b;
        int n;   // -1: whole text
        int result;
    } cases[] = {
        {"P", "p", -1, 0},     {"p", "pe", -1, -1},  {"pe", "p", -1, 1},       {"ABC", "abd", -1, -1},
        {"a\x80", "a\x7f", -1, 1}, {"", "", -1, 0},   {"peX", "PEy", 2, 0},     {"pe", "pex", 3, -1},
        {"x", "X", 0, 0},
    };
    for (auto &c : cases) {
        // A negative n compares whole strings with text_icmp; otherwise at most n characters are
        // compared, so n 0 gives 0. The 0x80 case shows bytes compared unsigned.
        int got = c.n < 0 ? text_icmp(c.a, c.b) : text_nicmp(c.a, c.b, c.n);
        EXPECT_EQ(got, c.result) << c.a << " / " << c.b;
    }
}

}  // namespace
