// The windowed program's front-end services: the table the engine calls
// through, the window refresh and close walks, and the pieces of the help,
// error and prompt lines.
//
// Success and failure in gui/: what fails is shown where it happens (the
// engine's error report, a notice, the message beside a dialog's item) and
// the functions answer whether anything ran: gui_check_and_run and the
// dialogs' dlg_run* 1 ran / 0 refused; the layout's restore answers how
// many entries it skipped, gui_startup the exit status; predicates return
// bool.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "engine/session/scr_screen.h"

void gui_install_front_end();
// While on (nested), error notices are kept rather than shown; the last
// release shows them after the current event.  The first windows open so.
void gui_notices_hold(bool on);

void gui_update_windows(int device, int arg);
void gui_close_device_windows(int device);

// The session window's draw buffers, filled by the redraw in display order.
extern char session_draw_text[SCREEN_ROWS][SCREEN_TEXT_WIDTH];
extern unsigned char session_draw_attr[SCREEN_ROWS][SCREEN_ATTR_WIDTH];

// Help and error lines: runs of (text, red).  Only the text inside braces is
// red; "$" before a brace shows the brace itself.
std::vector<std::pair<std::string, bool>> gui_brace_runs(const std::string &text);

// The help, error and prompt texts as last set (the command window shows
// them while it is open).
extern char gui_help_text[100];
extern char gui_error_text[90];

// Answers of the notices (tests read what was shown).
extern std::vector<std::string> gui_notices_shown;
