// The console's hooks that a test may put a fake into, once (see
// engine/session/engine_seams.cpp): engine_reset puts each back.
#include "console/console_seams.h"

#include "base/seam.h"
#include "console/input_console.h"

namespace {
const seam_row rows[] = {
    {"con_service_device", reinterpret_cast<void *>(&con_service_device), sizeof con_service_device},
    {"con_close_link", reinterpret_cast<void *>(&con_close_link), sizeof con_close_link},
};
}  // namespace

void console_seams_add() { seam_list_add(rows, int(sizeof rows / sizeof rows[0])); }
