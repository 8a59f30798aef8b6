// Writing memory of the current device as an ASCII load file.
#pragma once
#include <vector>

#include "objfile/coff_image.h"
#include "objfile/image_file.h"

// Writes each block as a "_DATA" record and ends the file with "_END" and the
// lowest program-memory block start.  Appending replaces the old end record
// (found at its own place, in any case) and keeps its start address; a file
// without one keeps all it had and gets the new records after it.
// A user break ends the save where it comes (brk, when given, says where);
// a file already at path is then left as it was.
// 1 written or cut, 0 failed (message set; the file is left as it was).
int lod_save(const char *path, int append, const std::vector<image_range> &blocks, image_save_break *brk = nullptr);
