// Opening the files the debugger reads, writes and logs.
//
// Every file a command names is meant to be a regular file.  A name that is
// something else -- a FIFO, a device, a directory, a socket -- is refused
// here: it is never waited on (opening uses O_NONBLOCK, so a FIFO without a
// peer or a device waiting for a carrier cannot hold the program in open()),
// never truncated and never replaced.  The kind is checked on the open
// descriptor, so a name swapped between a check and the open changes
// nothing.  A symbolic link is followed: the regular file it names is read or
// written, and the link stays.
//
// A refused name fails with errno EINVAL (EISDIR for a directory).
#pragma once
#include <cstdio>
#include <string>

// fopen with the modes "r", "w", "a", "r+", "w+", "a+" ("b" allowed and
// ignored).  "w" empties the file only once it is known to be a regular file.
FILE *file_open(const char *path, const char *mode);

// open(2) with flags (O_RDONLY, O_RDWR ... and O_CREAT with mode; O_TRUNC
// empties only a regular file), as a descriptor (close-on-exec, blocking);
// -1 when refused.
int file_open_fd(const char *path, int flags, int mode = 0666);

// 1 when path names a regular file that opens for reading.
int file_readable(const char *path);

// The file a finished output may be renamed over: path, or the file its
// chain of symbolic links names (also when that file does not exist yet, as
// writing through the link would create it).  0 with errno when that is not
// a regular file or the links do not end.  A link in a sticky,
// world-writable folder that belongs neither to the user nor to the
// folder's owner is not followed (EACCES), dangling or not.
int file_replace_target(const char *path, std::string &target);
