// Reading a COFF object file's debug information into a device.
#pragma once

// Loads the sections, symbols, line records and source files of path into
// dev's tables.  0 loaded, -1 failed (the current error message says why, and
// dev is left without debug information).
int coff_load(int dev, const char *path);

// Name of symbol index (inline or from the string table); "" when none.
const char *coff_symbol_name(int symbol);

// How many blocks of working room the last load took: 1 when the room it
// reserved from the file's counts was enough, as it should always be.
int coff_load_room_blocks();
