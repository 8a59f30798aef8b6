#include "base/reset.h"

#include <algorithm>
#include <vector>

namespace {
struct hook_entry {
    void (*fn)();
    int order;
};

// Function-local so that hooks registered from other files' static
// initialisers never see an unconstructed vector.
std::vector<hook_entry> &hooks() {
    static std::vector<hook_entry> list;
    return list;
}
}  // namespace

reset_hook::reset_hook(void (*fn)(), int order) { hooks().push_back({fn, order}); }

void engine_reset() {
    std::vector<hook_entry> sorted = hooks();
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const hook_entry &a, const hook_entry &b) { return a.order < b.order; });
    for (const hook_entry &h : sorted) h.fn();
}
