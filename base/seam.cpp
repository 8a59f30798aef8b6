/*
 * Records each listed seam's bytes when its list is added and copies them back on restore; restore
 * is registered below every other reset order, so engine_reset runs it first.
 */
#include "base/seam.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/reset.h"

namespace {
struct listed {
    seam_row row;
    std::string initial;
};
std::vector<listed> seams;
}  // namespace

void seam_list_add(const seam_row *rows, int count) {
    // Before every other reset: none of them may meet a fake.
    reset_add(seam_list_restore, RESET_ORDER_EARLY - 1);
    for (int i = 0; i < count; i++) {
        bool known = false;
        for (const listed &s : seams) known = known || s.row.where == rows[i].where;
        // The default is built with an explicit size, so zero bytes inside the seam are kept.
        if (!known) seams.push_back({rows[i], std::string(static_cast<const char *>(rows[i].where), rows[i].size)});
    }
}

int seam_count() { return int(seams.size()); }

const seam_row &seam_at(int i) { return seams[size_t(i)].row; }

void seam_list_restore() {
    for (const listed &s : seams) std::memcpy(s.row.where, s.initial.data(), s.row.size);
}
