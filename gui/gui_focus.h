// The keyboard's way back to the command line from the other windows.
#pragma once

class QWidget;

// Installs the application's key watch (once): in the main window, Ctrl+L
// from anywhere, Escape, and a printable key typed in a window that takes
// no text put the typing on the command line (the printable key goes there
// too).  Text fields and in-cell editors keep their keys.  Ctrl+Tab and
// Ctrl+Shift+Tab walk every window of the main window in turn.
void gui_focus_keys_install();
// True when the widget is one that takes typed text (a field, an editor).
bool gui_focus_takes_text(const QWidget *w);
