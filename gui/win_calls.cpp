// The calls window's hooks: one per device, opened by its window command.
#include "gui/win_hooks.h"

const win_kind_hooks win_calls_hooks = {WIN_CALLS, "Calls", "Calls_List", "Dv%02d Calls", nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr};
