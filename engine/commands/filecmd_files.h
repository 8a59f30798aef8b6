// Small pieces the file commands share.
#pragma once
#include <cstdio>
#include <string>

// The -a/-c/-o option at token n as ask_output_file_mode's mode (0 none).
int filecmd_mode_option(int n);
// Opens an output file: "w", or "r+" positioned at the end to append; only
// a regular file (through a symbolic link, the file it names).
FILE *filecmd_open_output(const char *path, int append);
// The name ends in ".cld" (any case): an object file rather than a load file.
bool filecmd_is_cld(const std::string &name);

// At the end of a save: a break that came during it and that the save did
// not act on is spent, so it does not cut the next command's output.
void filecmd_spend_break();
// Spends the break when the save's scope ends, whichever way it ends.
struct filecmd_break_spender {
    ~filecmd_break_spender() { filecmd_spend_break(); }
};
// "Output file:" and the name as it is (braces in it are shown, not read as
// highlighting).
void filecmd_announce_output(const std::string &path);
// The hard links of the file a save at path replaces, besides that name (0
// when there is no such file).  A save puts a new file at the name, so the
// other links keep the old contents; it says so afterwards:
long filecmd_other_links(const std::string &path);
// "Note: NAME is a new file; its other hard link(s) keep the old contents"
// when links is above 0.
void filecmd_tell_split_links(const std::string &path, long links);
