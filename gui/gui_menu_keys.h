// Keyboard access to the main window's menus and palette.
#pragma once

class QMainWindow;

// Marks every menu and entry with its Alt+letter mnemonic, ends the entries
// that open a dialog with "...", gives the palette's run commands their
// function keys and lists them at the top of the Execute menu.
void gui_menu_keys_apply(QMainWindow *main);
