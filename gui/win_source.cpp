// The source window's hooks: one per device, opened by its window command.
#include "gui/win_hooks.h"

const win_kind_hooks win_source_hooks = {WIN_SOURCE, "Source", "Source_Text", "Dv%02d Source", nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr};
