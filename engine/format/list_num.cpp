// Numbered lists and case-insensitive comparisons.
#include "engine/format/list_num.h"

#include <cctype>

#include "cdb/cdb_value.h"
#include "base/fe.h"

namespace {
// The trees the lists own are compiled C expressions (watches).
void free_c_tree(void *tree) { cdb_free_tree(static_cast<cdb_node *>(tree)); }
}  // namespace

// Replaceable freer for entry trees; numlist_reset puts back the C-tree freer, and a null pointer
// makes free_entry skip trees.
void (*numlist_tree_free)(void *tree) = free_c_tree;

// For engine_install (engine/session/engine_install.h).
void numlist_reset() { numlist_tree_free = free_c_tree; }

namespace {
void free_entry(numlist_entry *e) {
    if (e->tree && numlist_tree_free) numlist_tree_free(e->tree);
    fe_free(e);
}
}  // namespace

// Relies on ascending order: want climbs past each number it meets and stops at the first gap, so
// 1,2,4 give 3 and 2,3 give 1. Duplicates leave want unchanged.
uint32_t numlist_lowest_free(const numlist_entry *head) {
    uint32_t want = 1;
    for (const numlist_entry *e = head ? head->next : nullptr; e; e = e->next) {
        if (e->number > want) break;
        if (e->number == want) ++want;
    }
    return want;
}

numlist_entry *numlist_find(numlist_entry *head, uint32_t number) {
    for (numlist_entry *e = head ? head->next : nullptr; e; e = e->next)
        if (e->number == number) return e;
    return nullptr;
}

// Stops after the last entry whose number is <= the new one, so equal numbers keep insertion
// order. Unlike the other functions, head must not be null.
numlist_entry *numlist_insert(numlist_entry *head, numlist_entry *entry) {
    numlist_entry *prev = head;
    while (prev->next && prev->next->number <= entry->number) prev = prev->next;
    entry->next = prev->next;
    prev->next = entry;
    return entry->next;
}

void numlist_remove(numlist_entry *head, uint32_t number) {
    for (numlist_entry *prev = head; prev && prev->next; prev = prev->next)
        if (prev->next->number == number) {
            numlist_entry *e = prev->next;
            prev->next = e->next;
            free_entry(e);
            return;
        }
}

// Saves next before each free, since free_entry releases the node, and then leaves the head empty.
void numlist_clear(numlist_entry *head) {
    numlist_entry *e = head ? head->next : nullptr;
    while (e) {
        numlist_entry *next = e->next;
        free_entry(e);
        e = next;
    }
    if (head) head->next = nullptr;
}

int text_nicmp(const char *a, const char *b, int n) {
    for (int i = 0; i < n; ++i) {
        int ca = std::tolower((unsigned char)a[i]), cb = std::tolower((unsigned char)b[i]);
        // A string that ends first (its 0 against a nonzero character) compares less.
        if (ca != cb) return (unsigned char)ca < (unsigned char)cb ? -1 : 1;
        // Reached only when both characters are equal, so a 0 means both strings ended together.
        if (!ca) return 0;
    }
    return 0;
}

int text_icmp(const char *a, const char *b) {
    for (int i = 0;; ++i) {
        int ca = std::tolower((unsigned char)a[i]), cb = std::tolower((unsigned char)b[i]);
        if (ca != cb) return (unsigned char)ca < (unsigned char)cb ? -1 : 1;
        if (!ca) return 0;
    }
}
