// Which writer of the session has a file open.  Logs, output streams,
// redirected standard streams and the target program's host files each
// write a file of their own: a second writer on the same file would empty it
// under the first or interleave with it, and a save would replace it so that
// the first goes on writing into a deleted file.  The file is known by the
// file itself (device and inode), however its name is spelt or linked.
#pragma once
#include <string>

enum file_writer_kind {
    WRITER_NONE,          // a writer that holds no file yet (a save, a load)
    WRITER_COMMAND_LOG,
    WRITER_SESSION_LOG,
    WRITER_OUTPUT_STREAM,
    WRITER_REDIRECTION,   // number: 1 stdout, 2 stderr
    WRITER_HOST_STREAM,   // number: the stream index
};

// The writer asking: the one it replaces when it opens (a log opened again,
// an output stream bound again under its number) is no other user.
struct file_writer {
    file_writer_kind kind;
    int device;
    int number;
};

// Who else writes the file at path, as a message names it ("the session log
// of Dv0", "output stream #2 of Dv1" ...), or "" when nobody does (also when
// no file is there yet).  Host streams of the device asking as a host stream
// are left out: a target program may open its own files as it likes.
std::string file_user_of(const char *path, const file_writer &self);

// The same, reported: "File already in use by WHO: PATH".  True when refused.
bool file_refuse_if_in_use(const char *path, const file_writer &self);

// The host file services' hook: the target program of the current device
// opening path for writing.
int file_host_write_refused(const char *path);
