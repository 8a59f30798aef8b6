// The stack window's hooks: one per device, opened by its window command.
#include "gui/win_hooks.h"

const win_kind_hooks win_stack_hooks = {WIN_STACK, "Stack", "Stack_List", "Dv%02d Stack", nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr, nullptr, 0, 1, nullptr, nullptr};
