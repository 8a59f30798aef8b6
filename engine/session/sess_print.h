// The session print contract shared by every front end, and the session-wide
// flags it reads.  The flags are set by the commands that own them (command
// files set macro_active, "quit e/d" quit_on_error, "more" more_paging, "log
// c" command_log); they live here so the print path and the dispatcher can
// read them without depending on those commands.
#pragma once
#include <cstdio>
#include <string>

struct device_state;

extern int macro_active;        // a command file is running
extern int quit_on_error;       // exit-on-error mode for command files
extern int exit_status;         // set to 1 by an error while a file runs in that mode
extern int more_paging;         // pause the session at each full page
extern int more_count;          // session lines since the last More stop
extern int last_header_device;  // device whose "{EKM #n}" header was printed last
extern FILE *command_log;               // typed commands, replayable as a command file
extern std::string command_log_name;    // its path ("" when none)
extern long sess_lines_appended;  // lines put into the ring since it was emptied
// Lines put into the ring since the last device-state save or load (or since
// it was emptied): what a load shows again after the lines of its file.
extern long sess_lines_since_state;

// Prints one session line for the current device: device header when the
// device changed, append to the ring (markup converted when markup is set),
// show, More paging, then the logs (command log unless no_log).
void sess_print_common(const char *text, int no_log, int markup);

// Close the command log, or a device's session log, and forget its name.  A
// log whose last lines cannot be written (a full disk) says so: "Error
// writing file:" and its name.  The same happens, once, when a line written
// to an open log fails: the log is closed there, so that nothing claims to be
// logging what is lost.
void sess_close_command_log();
void sess_close_session_log(device_state *st);

// Brace markup into ring form, in place: "{" -> 15, "}" -> 7, "$" + brace ->
// the brace.  Scans at most 256 characters.
void sess_convert_markup(char *line);
// Text (a file name, a C expression) put into a marked-up line shown as
// it is: its own braces escaped so that they do not switch the highlight.
std::string sess_markup_literal(const char *text);

// The console's More stop, usable as fe_services::more_stop: writes the More
// notice on the help row, redraws, reads a key (Ctrl-C sets the break
// request) and clears the help row.
void sess_more_stop_by_key();
