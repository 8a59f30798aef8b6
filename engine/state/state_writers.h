// The files a device-state load would open for writing again: session logs,
// output streams, redirected stdout and stderr, and the target program's
// host files left open for writing.  A state file names them itself, so a
// file received from elsewhere could make the load write anywhere the user
// may write: files outside the state file's own folder are listed and only
// reopened when the user says so.
#pragma once
#include <string>
#include <vector>

struct stage_file;

// The writers' file names of a parsed file, in file order, each once.
std::vector<std::string> state_writer_names(stage_file &file);
// Whether name (relative names from the current folder) lies in folder or
// below it, following links: a name that cannot be placed is outside.
bool state_name_inside(const std::string &name, const std::string &folder);
// Asks once whether the writers outside the folder of state_path may be
// opened again; those that may not are marked closed in file and named so.
// Nothing is asked when every writer lies inside.
void state_confirm_writers(stage_file &file, const char *state_path);
