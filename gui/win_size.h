// The size a debugger window opens at: its content whole, within the desk.
#pragma once
#include "gui/win_record.h"

// Sizes a new window of a kind with an opening size (list rows, text lines
// and columns) so that its content shows whole, at most as large as the desk
// area.  True when the size changed.
bool window_size_to_content(window_record *rec);
// The height of a window's form (not its frame) that shows `rows` whole
// list rows, or lines of text, of its content, the rest of its form around
// them; 0 for a kind with no such content.
int window_rows_height(window_record *rec, int rows);
