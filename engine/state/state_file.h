// Device-state files (".ekm"): the whole debugging state of every device
// slot, saved by "save s" and taken up again by "load s".
//
// A save writes a fresh temporary beside the path (platform/file_stage.h)
// beginning with the marker "708", writes every section, sets the marker to
// "711", flushes it to disk and renames it over the path, so an interrupted
// save leaves the previous file as it was; the file replaced keeps its mode.
// A path that is a symbolic link stands for the file the link names (the
// temporary goes beside that file and the link stays); a path that is no
// regular file (a FIFO, a device, a directory), or a file the user may not
// write, is refused.  A
// load reads and checks the whole file into staging records first; a file
// that fails any check changes nothing and the reason is reported.
#pragma once

enum { STATE_MARK_WRITING = 708, STATE_MARK_DONE = 711 };

// 0 saved, 1 failed, 2 not opened ("Error opening file." reported).
int state_file_save_all(const char *path);
int state_file_save(const char *path, int first_slot, int last_slot);
// 0 loaded, 1 failed (reported).
int state_file_load(const char *path);

// Checks a whole file's text without touching anything: 1 when it would
// load, 0 with the reason in `why` (at least 256 characters).
int state_file_check(const char *text, unsigned long size, char *why, int why_size);

// Called after each section the save has written (the section's name);
// tests use it to stop a save part-way.  Null by default.
extern void (*state_file_section_hook)(const char *section);
