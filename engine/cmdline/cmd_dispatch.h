// Command lookup, the check of a line against its command's matcher on every
// listed device, and the run of a checked line on one device.
#pragma once
#include "engine/cmdline/cmd_table.h"

// Looks up token n as a command: exact keyword, exact abbreviation, then the
// first keyword it is a prefix of, when at least as long as that record's
// abbreviation.  Found: kind 'c', lo = table index.
int cmd_lookup(int n);

// Checks the line.  per_device 1: removes a device argument from the line in
// place and runs the matcher on each listed device (selecting it).  Returns
// the chosen variant, or null with the error message and error_offset (into
// the line as given) set.
command_variant *cmd_parse_line(char *line, int per_device);

// Runs an already checked line on one device (made current, not selected).
// A run nested inside an executor leaves the outer command_line intact.
void cmd_run_line(int device, char *line);

// Prints the checked line as typed, as every run of it begins; a line the
// dispatcher refuses without running it (a running device) shows it too, so
// no refused line goes unseen.
void cmd_echo_line();

// How many cmd_run_line calls are active (0 at the prompt).
int cmd_run_depth();

void cmd_comment(char *line);
extern command_variant comment_variant;
extern command_variant macro_variant;
