// Small pieces the file commands share.
#pragma once
#include <cstdio>

// The -a/-c/-o option at token n as ask_output_file_mode's mode (0 none).
int filecmd_mode_option(int n);
// Opens an output file: "w", or "r+" positioned at the end to append.
FILE *filecmd_open_output(const char *path, int append);
// The open command log's name ("" when none).
const char *filecmd_command_log_name();
