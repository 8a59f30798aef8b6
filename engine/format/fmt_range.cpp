// Range maps and the small text helper of the display code.
#include "engine/format/fmt_range.h"

#include <cstring>

#include "base/fe.h"

namespace {

range_node *node_new(uint32_t tag, uint32_t low, uint32_t high, range_node *next) {
    auto *n = static_cast<range_node *>(fe_alloc(sizeof(range_node), 1));
    if (!n) return nullptr;
    n->tag = tag;
    n->low = low;
    n->high = high;
    n->next = next;
    return n;
}

// Sets a non-wrapping range; low <= high <= top.
range_map *set_one(range_map *map, uint32_t low, uint32_t high, uint32_t top, uint32_t tag) {
    if (!map->first) {
        map->first = node_new(0, 0, top, nullptr);
        if (!map->first) return nullptr;
    }
    range_node *prev = nullptr;
    range_node *n = map->first;
    while (n && n->high < low) {
        prev = n;
        n = n->next;
    }
    if (!n) {
        // Beyond the map's top: the map grows to cover it.
        range_node *add = node_new(tag, low, high, nullptr);
        if (!add) return nullptr;
        if (prev && prev->high + 1 < low) {
            range_node *gap = node_new(0, prev->high + 1, low - 1, add);
            if (!gap) {
                fe_free(add);
                return nullptr;
            }
            prev->next = gap;
        } else if (prev) {
            prev->next = add;
        }
        n = add;
    } else if (n->tag == tag) {
        if (n->high >= high) return map;
        n->high = high;
    } else {
        range_node *after = nullptr;
        if (n->high > high) {
            after = node_new(n->tag, high + 1, n->high, n->next);
            if (!after) return nullptr;
        }
        range_node *mid;
        if (n->low < low) {
            mid = node_new(tag, low, high, after ? after : n->next);
            if (!mid) {
                fe_free(after);
                return nullptr;
            }
            n->high = low - 1;
            n->next = mid;
        } else {
            // The node starts at low: it becomes the new range.
            mid = n;
            mid->tag = tag;
            mid->high = high;
            if (after) mid->next = after;
        }
        n = mid;
    }
    // Merge forward: swallow nodes inside the range, trim the one that overlaps.
    while (n->next && n->next->low <= n->high) {
        range_node *f = n->next;
        if (f->high <= n->high) {
            n->next = f->next;
            fe_free(f);
        } else {
            f->low = n->high + 1;
            break;
        }
    }
    if (n->next && n->next->tag == n->tag) {
        range_node *f = n->next;
        n->high = f->high;
        n->next = f->next;
        fe_free(f);
    }
    // And backwards with the node before.
    if (!prev) {
        for (range_node *p = map->first; p && p != n; p = p->next)
            if (p->next == n) prev = p;
    } else if (prev->next != n) {
        while (prev->next && prev->next != n) prev = prev->next;
    }
    if (prev && prev->next == n && prev->tag == n->tag) {
        prev->high = n->high;
        prev->next = n->next;
        fe_free(n);
    }
    return map;
}

}  // namespace

range_map *range_map_set(range_map *map, uint32_t low, uint32_t high, uint32_t top, uint32_t tag) {
    if (!map) return nullptr;
    if (high < low) {
        if (!set_one(map, low, top, top, tag)) return nullptr;
        return set_one(map, 0, high, top, tag);
    }
    return set_one(map, low, high, top, tag);
}

uint32_t range_map_get(const range_map *map, uint32_t address) {
    if (!map) return 0;
    for (const range_node *n = map->first; n; n = n->next)
        if (n->high >= address) return n->tag;
    return 0;
}

void range_map_clear(range_map *map) {
    if (!map) return;
    range_node *n = map->first;
    while (n) {
        range_node *next = n->next;
        fe_free(n);
        n = next;
    }
    map->first = nullptr;
}

int range_map_count(const range_map *map) {
    int c = 0;
    for (const range_node *n = map ? map->first : nullptr; n; n = n->next) ++c;
    return c;
}

int text_trim_right(char *text) {
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ') text[--n] = 0;
    return n > 1 ? 1 : 0;
}
