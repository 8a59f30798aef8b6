/*
 * Holds the windowed/console switch; its reset puts it back to 0, the console.
 */
#include "base/gui_mode.h"
#include "base/base_install.h"

#include "base/reset.h"

int gui_mode = 0;

namespace {
void gui_mode_reset() { gui_mode = 0; }
}  // namespace

// For base_install (base/base_install.h).
void gui_mode_engine_reset() { gui_mode_reset(); }
