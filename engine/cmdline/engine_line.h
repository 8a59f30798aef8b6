// One command line, the way every front end runs it: check it on all its
// devices, then run it on each listed device in turn (refusing a running
// device when the command needs a stopped one), then select the device that
// was current before.
#pragma once

// Checks and runs a line (at most 255 characters are used).  Returns 1 when
// the line was accepted, 0 when the check refused it: the error message and
// command_line.error_offset (into the line as given) tell why, and nothing
// ran.  Showing the refusal is the caller's business.
int engine_execute_line(const char *text);

// Whether the current device can serve a command of record rec now: 0 when
// it can, 1 when it runs or its link is lost (the command then says why
// through engine_refuse_device and runs not).  A device out of reach has
// no current register, frame or memory value to show.
struct command_record;
int engine_device_refuses(const command_record *rec);
void engine_refuse_device();

// Runs a line that cmd_parse_line(buffer, 1) has just accepted (also the
// lines that the command-file reader returns checked).
void engine_execute_checked_line(char *buffer);
