// Numbered lists (kept in ascending order of their numbers, handing out the
// lowest free number) and the case-insensitive text comparisons of the
// classifiers, lookups and help.
#pragma once
#include <cstdint>

// An entry of a numbered list; the head is an entry whose next is the first.
// An entry may own a compiled expression tree, freed with it through
// numlist_tree_free (by default a C expression tree, cdb_free_tree; null:
// the tree needs no freeing).
struct numlist_entry {
    numlist_entry *next;
    uint32_t number;
    void *tree;
};
extern void (*numlist_tree_free)(void *tree);

// The lowest number >= 1 that no entry uses.
uint32_t numlist_lowest_free(const numlist_entry *head);
numlist_entry *numlist_find(numlist_entry *head, uint32_t number);
// Links entry before the first entry with a larger number (after equal
// numbers); returns the entry that now follows it (null at the end).
numlist_entry *numlist_insert(numlist_entry *head, numlist_entry *entry);
// Unlinks the first entry with that number and frees it (entries come from
// fe_alloc) with its tree; nothing when absent.
void numlist_remove(numlist_entry *head, uint32_t number);
// Frees every entry; the list becomes empty.
void numlist_clear(numlist_entry *head);

// -1, 0, 1 comparing lower-cased characters as unsigned values.
int text_icmp(const char *a, const char *b);
// The same over at most n characters.
int text_nicmp(const char *a, const char *b, int n);
