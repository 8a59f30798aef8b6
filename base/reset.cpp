/*
 * Keeps reset functions with their order and runs them all on engine_reset by ascending order,
 * ties in the order added; a function already added is ignored.
 */
#include "base/reset.h"

#include <algorithm>
#include <vector>

namespace {
struct hook_entry {
    void (*fn)();
    int order;
};

std::vector<hook_entry> hooks;
}  // namespace

void reset_add(void (*fn)(), int order) {
    for (const hook_entry &h : hooks)
        if (h.fn == fn) return;
    hooks.push_back({fn, order});
}

void engine_reset() {
    // A copy is sorted, so the registry keeps its added order and a hook that calls reset_add
    // while running does not disturb the loop.
    std::vector<hook_entry> sorted = hooks;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const hook_entry &a, const hook_entry &b) { return a.order < b.order; });
    for (const hook_entry &h : sorted) h.fn();
}
