// Replacing an output file safely: the writers build the new contents in a
// temporary file beside the target and move it over the target only when it
// is complete.
#pragma once
#include <cstddef>
#include <string>

// The file a finished output replaces: an existing symbolic link is followed,
// so the link stays and the file it names gets the new contents.
std::string image_file_target(const char *path);
// Moves the finished temporary over target, which keeps the permission bits
// of the file it replaces. 1 done; 0 failed (the temporary is removed).
int image_file_commit(const std::string &temp, const std::string &target);
// Replaces the file at path (through a link, as above) with size bytes of
// data, by way of a temporary beside it. 1 done; 0 failed, the old file as
// it was and no temporary left.
int image_file_replace(const char *path, const void *data, size_t size);
