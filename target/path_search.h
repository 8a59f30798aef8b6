// File names made into paths: relative to a device's working directory, with a
// default extension, and searched along the source path for reading.
// Paths use "/"; a leading "/" makes a name absolute.
#pragma once
#include <string>
#include <vector>

enum { PATH_MAX_TEXT = 255 };  // longest path or name, without the terminator

// The source search path: directories separated by ",", empty when unset.
extern std::string source_path_list;

// dir + "/" + name (name as it is when absolute; a leading "./" of the name
// dropped, the folder says it already), with ext appended when the
// name has no extension of its own.  1 done, 0 when the result would not fit
// in PATH_MAX_TEXT characters (out is then empty: no other file gets opened).
int path_build(const char *dir, const char *name, const char *ext, std::string &out);

// Looks for a regular file called name for reading: the current device's
// working directory, each directory of the source path, then the same with
// only the part after the last "/".  1 found (out = the path that opened), 0
// not found (out = the first candidate, the name as typed: what a message
// names; empty when no candidate path fits).
int path_find_file(const char *name, const char *ext, std::string &out);
// The same with the working directory given.
int path_find_file_in(const char *work_dir, const char *name, const char *ext, std::string &out);
// path_find_file, also giving the candidate paths looked at before the one
// found, in order: while none of them has become a file and the one found is
// unchanged, the search would find the same file again.
int path_find_file_tried(const char *name, const char *ext, std::string &out, std::vector<std::string> &tried);

// Case-insensitive text helpers (ASCII).
int text_lower(char *text);
int text_compare_nocase(const char *a, const char *b);
int name_compare_nocase(const char *a, const char *b);  // defined with the device types
int text_compare_nocase_n(const char *a, const char *b, int n);
