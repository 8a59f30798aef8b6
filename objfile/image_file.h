// Replacing an output file safely: the writers build the new contents in a
// temporary file beside the target and move it over the target only when it
// is complete.  Only a regular file is ever replaced: a FIFO, a device, a
// directory or a socket at the name is refused and left as it is.
#pragma once
#include <cstddef>
#include <string>

// The file a finished output replaces: an existing symbolic link is followed,
// so the link stays and the file it names gets the new contents.  0 when
// that is not a regular file (or nothing, to be created).
int image_file_target(const char *path, std::string &target);
// Moves the finished temporary over target, which keeps the permission bits
// of the file it replaces. 1 done; 0 failed (the temporary is removed).
int image_file_commit(const std::string &temp, const std::string &target);
// Replaces the file at path (through a link, as above) with size bytes of
// data, by way of a temporary beside it.  The old file stays as it was and no
// temporary is left unless it is done.
enum { IMAGE_FILE_DONE = 1, IMAGE_FILE_NOT_OPENED = 0, IMAGE_FILE_NOT_WRITTEN = -1 };
int image_file_replace(const char *path, const void *data, size_t size);
