// Range maps: a sorted, gap-free list of address ranges, each with a tag,
// covering 0..top.  Memory regions keep their display modes, the addresses
// to show and their display radix in them.  Neighbouring ranges of equal
// tag are always merged.
#pragma once
#include <cstdint>

struct range_node {
    uint32_t tag;
    uint32_t low;
    uint32_t high;      // inclusive
    range_node *next;
};

struct range_map {
    range_node *first = nullptr;
};

// Sets [low, high] to tag.  high < low is a range that wraps at top: it sets
// [low, top] and [0, high].  An empty map first gets {0, 0, top}.  Returns
// the map, or null when a node could not be allocated (the map is left as
// far as it was changed).
range_map *range_map_set(range_map *map, uint32_t low, uint32_t high, uint32_t top, uint32_t tag);
// The tag at address (0 for an empty map or an address above the top).
uint32_t range_map_get(const range_map *map, uint32_t address);
// Frees every node; the map becomes empty.
void range_map_clear(range_map *map);
// How many nodes the map holds.
int range_map_count(const range_map *map);

// Cuts trailing blanks in place; 1 when more than one character remains.
int text_trim_right(char *text);
