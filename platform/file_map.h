// Read-only mappings of files that may change while they are read.
//
// A mapped file that another program cuts short would end the reader with
// SIGBUS at the first page past its new end.  These mappings are guarded:
// while one is open, a fault inside it puts zero pages where the lost part
// was and marks the mapping cut, so the reader goes on, finds nonsense or
// zeros, and asks file_map_cut() before it trusts what it read.  A fault
// anywhere else is left to whatever handled SIGBUS before.
#pragma once
#include <cstddef>
#include <cstdint>

struct file_map;

// Maps size bytes (size > 0) of the open descriptor fd from its start; null
// with errno when the system will not map it (the caller then reads it).
// The descriptor may be closed afterwards.
file_map *file_map_open(int fd, size_t size);
const uint8_t *file_map_data(const file_map *m);
// 1 when the file was found shorter than its mapping while it was read:
// what was read is not the file's.
int file_map_cut(const file_map *m);
void file_map_close(file_map *m);
