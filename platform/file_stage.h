// Replacing an output file whole or not at all.
//
// The new contents go to a fresh temporary file beside the file they
// replace, which takes its place by a rename only once it is complete and
// on the disk.  The temporary is created new and exclusively (O_EXCL, never
// through a link) under a name no other file has, so no file of the user's
// is ever emptied, renamed away or written through a link planted at its
// name; it is removed on every failure.  Its name is the target's own name
// cut short enough to fit wherever the target's name fits, hidden, with a
// random tail: ".NAME.kmrXXXXXX".
//
// Every step after the start is taken in the folder opened then (by its
// descriptor, not its path): a folder moved or renamed during the write
// changes nothing, and the temporary is made, renamed and removed there.
// SIGTERM and SIGHUP remove an open temporary before the program ends
// (their earlier handlers, the terminal's restore, still run after it).
//
// The file replaced keeps its permission bits, and its owner and group
// where the user may set them (a group that cannot be kept gets no more
// than others had).  A file the user may not write is not replaced, as
// opening it to write in place would refuse it.  Other hard links of the
// file keep the old contents: the rename gives the name a new file.
#pragma once
#include <cstdio>
#include <string>

struct file_stage {
    std::string target;       // the regular file replaced at the end
    std::string temp;         // the temporary (folder and name); empty when there is none
    std::string target_name;  // both by their names in `dir`
    std::string temp_name;
    int dir = -1;             // their folder, open from the start to the end
    FILE *fp = nullptr;       // open on temp until closed
    int existed = 0;          // target was there: its mode and owner carry over
    unsigned mode = 0;
    long uid = -1, gid = -1;
    int temp_errno = 0;       // why the temporary could not be made (0: it was)
    int guard = -1;           // its slot among the temporaries a fatal signal removes

    file_stage() = default;
    file_stage(const file_stage &) = delete;
    file_stage &operator=(const file_stage &) = delete;
    // A stage left unfinished leaves nothing behind.
    ~file_stage();
};

// The file path names for replacing (file_replace_target: links followed,
// only a regular file), refused with errno EACCES (or another) when it
// exists and does not open for writing.  1, or 0 with errno.
int file_stage_target(const char *path, std::string &target);

// file_stage_target, then the temporary created and opened for writing.
// 1, or 0 with errno and nothing left on the disk (temp_errno set when the
// target was fine but no temporary could be made beside it).
int file_stage_open(file_stage &s, const char *path);

// After a failed file_stage_open, the words that say why beyond a save's
// own open error: "No temporary file can be made beside NAME: REASON"
// when that was the failure, else empty (the target itself was refused).
std::string file_stage_open_failure(const file_stage &s);

// Copies the target's present contents into the temporary (appending is
// the old file followed by the new part).  1, or 0 (the stage stays open).
int file_stage_copy_target(file_stage &s);

// Puts the temporary on the disk whole (flushed, synced) with the old
// file's mode and owner, and closes it.  1, or 0 with the temporary removed.
int file_stage_close(file_stage &s);

// The closed temporary opened again for reading (to check what is on the
// disk before it replaces anything); null with errno.
FILE *file_stage_read_back(const file_stage &s);

// Closes the temporary when still open, renames it over the target and
// syncs the folder.  1, or 0 with the temporary removed and the target as
// it was.
int file_stage_commit(file_stage &s);

// Drops the temporary: closed and removed.  Harmless when there is none.
void file_stage_abandon(file_stage &s);
