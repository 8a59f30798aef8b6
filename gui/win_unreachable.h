// The windows of devices out of reach: after the connection to the Vexlink
// was lost, what a window read from the target before is no longer the
// target's state, and nothing can be read until a reconnection.
#pragma once
#include "gui/kit/kit_form.h"
#include "gui/win_record.h"

// The window refresh's first step for a window, whichever device the
// refresh is for (a lost link takes every device on it along): true when
// it has dealt with the window, which the refresh then leaves alone.
// While the link is lost, a window that shows what it read from the target
// is emptied (once) and not updated; once the link is back, a window
// emptied so is filled anew (its update with full 1: its cells were emptied
// under it).  The breakpoints, input and output windows show the
// debugger's own lists and are left to the refresh.
bool win_unreachable_refresh(window_record *rec, kit::Form *form);
