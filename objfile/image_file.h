// Replacing an output file safely: the writers build the new contents in a
// temporary file beside the target and move it over the target only when it
// is complete (platform/file_stage.h).  Only a regular file the user may
// write is ever replaced: a FIFO, a device, a directory or a socket at the
// name, or a file the user may not write, is refused and left as it is.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The file a finished output replaces: an existing symbolic link is followed,
// so the link stays and the file it names gets the new contents.  0 when
// that is not a regular file (or nothing, to be created) or one the user
// may not write.
int image_file_target(const char *path, std::string &target);
// 1 when the file a finished output at path would replace is there.
int image_file_exists(const char *path);
// Replaces the file at path (through a link, as above) with size bytes of
// data, by way of a temporary beside it.  The old file stays as it was and no
// temporary is left unless it is done.  When it is not opened, why (when
// given) gets the words that say why beyond the save's own open error (no
// temporary could be made beside it, and the reason), or stays empty.
enum { IMAGE_FILE_DONE = 1, IMAGE_FILE_NOT_OPENED = 0, IMAGE_FILE_NOT_WRITTEN = -1 };
int image_file_replace(const char *path, const void *data, size_t size, std::string *why = nullptr);

// Where a user break ended a memory save.  A save the break cut writes a
// new file with what it read up to there, but does not replace a file that
// is there: that one keeps what it held.
struct image_save_break {
    int cut = 0;        // 1 when a break ended the save before its end
    int kept = 0;       // 1 when the file at the name was left as it was
    int code = 0;       // region code of the last address saved
    uint32_t last = 0;  // the last address saved
};
