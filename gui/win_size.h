// The size a debugger window opens at: its content whole, within the desk.
#pragma once
#include "gui/win_record.h"

// Sizes a new window of a kind with an opening size (list rows, text lines
// and columns) so that its content shows whole, at most as large as the desk
// area.  True when the size changed.
bool window_size_to_content(window_record *rec);
