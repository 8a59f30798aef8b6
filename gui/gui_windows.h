// The windows of this part of the program: session, command, main window,
// About box and preferences, and the window commands.
#pragma once
#include <QFont>
#include <functional>
#include <string>
#include <vector>

namespace kit {
class Form;
class KeptNotice;
}

// Session window.
void gui_session_open();
bool gui_session_window_open();
kit::Form *gui_session_form();
void gui_session_invalidate();
void gui_session_selected(int device);
// Runs the More notice (created at first use, kept with the session window);
// returns the ending button.
std::string gui_session_more_answer();
// The More notice while it exists (null before its first use and after the
// session window closed).
kit::KeptNotice *gui_session_more_notice();
// The re-layout that follows an open or a resize is still to come.
bool gui_session_relayout_pending();
// Lays the canvas out for its current size (also after a resize).
void gui_session_layout();

// Command window.
void gui_command_open();
bool gui_command_window_open();
kit::Form *gui_command_form();
void gui_command_show_help(const char *text);
void gui_command_show_error(const char *text);
// Runs run() as a line the user typed (on the command line or into a
// cell): an error it reports shows on the error line, not in a notice, and
// stays there after the run's prompt.  Returns what run() returns.
bool gui_command_typed(const std::function<bool()> &run);
// An error reported while a line typed into the command window runs: true
// when the command window shows it (on its error line), so that no notice
// is needed.
bool gui_command_takes_error(const char *text);
// True while a line typed by the user runs (inside gui_command_typed).
bool gui_command_typing();
// Shows the error of the last typed run on the error line again (the
// prompt that follows a stop empties it) and forgets it.
void gui_command_show_typed_error();
void gui_command_show_prompt();
// Puts the typing on the command line (its window made the active one).
void gui_command_take_keyboard();
// Runs a line typed ahead (gui_typeahead.h) as Enter runs a line, leaving
// the command line as it is; a refused one is shown in the session with
// its error, and taken back by an empty command line.  False: refused.
bool gui_command_run_ahead(const std::string &line);
// The key handler and the history commit, as the window runs them.
void gui_command_key(int key, const std::string &typed);
void gui_command_history_commit(int row, const std::string &text);

// Main window.
void gui_main_window_open();
kit::Form *gui_main_form();
std::string gui_family_title();
void gui_main_set_busy(kit::Form *dialog, int busy);
// The quit question; true when the user confirmed (and "quit" ran).
bool gui_quit_confirm();
void gui_quit();

// About box and preferences.
kit::Form *gui_about_show(bool splash);
kit::Form *gui_prefs_open();
void gui_font_apply(int kind, const QFont &font);
extern const int prefs_row_kinds[12];

// Window commands: appends the thirteen rows to the command table.
void gui_window_commands_install();
