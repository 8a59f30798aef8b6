// Small pieces the file commands share.
#pragma once
#include <cstdio>

// The -a/-c/-o option at token n as ask_output_file_mode's mode (0 none).
int filecmd_mode_option(int n);
// Opens an output file: "w", or "r+" positioned at the end to append; only
// a regular file (through a symbolic link, the file it names).
FILE *filecmd_open_output(const char *path, int append);
