// The command space of the menus and palette: selectors 0..111 bound by the
// entries' names, run through one dispatcher.
#pragma once
#include <string>

class QMainWindow;

enum { MENU_SELECTOR_COUNT = 112 };
// Name of a selector ("" for the one that has none).
const char *gui_menu_selector_name(int selector);
int gui_menu_selector(const std::string &name);
// Binds every entry and palette button whose name is a selector.
void gui_menu_register_commands(QMainWindow *main);
// Runs a selector's action.
void gui_menu_run(int selector);
