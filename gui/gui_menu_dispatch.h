// What each menu entry and palette button does beyond a fixed command line:
// the dialog it opens, the file chooser whose chosen path composes a line,
// or its special action; and the file chooser the dialogs share.
#pragma once
#include <functional>
#include <string>

// Runs the action of a selector that has no fixed line.  0 for a selector
// outside 0..111.
int gui_menu_dispatch(int selector);
// True when the selector's action opens a dialog or a file chooser (its menu
// entry ends in "...").
bool gui_menu_opens_dialog(int selector);

// The file chooser of file kind 0..9 (9 selects a directory), for opening
// (open 1) or saving, started in the current device's working directory.
// `accept` is asked for every path the user confirms; a refused path keeps
// the chooser open.  Returns the accepted path, "" when none.
std::string gui_file_chooser(int kind, int open, const std::function<bool(const std::string &)> &accept);
// A chosen path can stand in a quoted argument: at most 255 bytes and no
// double quote; a refusal is reported.
bool gui_chooser_path_ok(const std::string &path);

// Titles and filter names by kind (tests and the chooser).
const char *gui_chooser_title(int kind, int open);
const char *gui_chooser_filter(int kind);
