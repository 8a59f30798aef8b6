// The seams: every hook and table a test may put a fake into, listed once
// (engine/session/engine_seams.cpp, console/console_seams.cpp) with its
// default.  The default is what the seam holds when its list is added, at
// the end of the program's wiring (kmr_install, console_install); a seam
// that a front end's start-up fills later (the windowed program's watch
// lists, the console's link close) is filled again by that start-up.
// engine_reset puts every listed seam back first, before any other reset
// runs, so that a fake a test forgot is gone and no reset calls it.
#pragma once
#include <cstddef>

struct seam_row {
    const char *name;
    void *where;
    size_t size;
};

// Adds a static table of rows, each seam's bytes as they are now taken as
// its default; a seam listed already keeps its first default.
void seam_list_add(const seam_row *rows, int count);
// The rows listed, in the order added (for the reset test).
int seam_count();
const seam_row &seam_at(int i);
// Puts every listed seam back to its default (engine_reset does, first).
void seam_list_restore();
