// The command dialogs: forms in front of one command each.  They compose a
// command line from their items, have the engine check it and run it as if
// it had been typed; they never change engine state themselves.
#pragma once
#include <string>
#include <vector>

namespace kit {
class Form;
}

// Opens the dialog of that resource name; a dialog that is open already is
// left as it is (not raised, not refilled).  1 when it opened now.
int dlg_open(const char *resource);
// The memory-save dialog with its file kind (1 COFF memory image, 5 ASCII
// load file); while it is open the other kind's menu entry does nothing.
int dlg_open_save_mem(int file_kind);
// The open dialog of that resource name, or null.
kit::Form *dlg_form(const char *resource);
// Every resource name, in menu order.
std::vector<std::string> dlg_resources();

// What the dialogs handed to the engine's check, oldest first, and whether
// each one ran.  Tests read it; it is emptied by dlg_reset.
struct dlg_checked_line {
    std::string text;
    bool ran;
};
extern std::vector<dlg_checked_line> dlg_checked_lines;
// Closes every dialog at once and empties the record (tests).
void dlg_reset();
