#include "base/gui_mode.h"

#include "base/reset.h"

int gui_mode = 0;

namespace {
void gui_mode_reset() { gui_mode = 0; }
const reset_hook gui_mode_reset_hook(gui_mode_reset, RESET_ORDER_LATE);
}  // namespace
