// ASCII load files (".lod"): "_DATA space address words...",
// "_BLOCKDATA space address count value", "_END address"; comment, start and
// symbol records are skipped.  Numbers are hexadecimal without prefix.
#pragma once
#include <cstdint>

// 1 loaded, 0 no load file (or a format error: what was written stays),
// -1 failed while writing or stopped by a user break.  A COFF memory image
// is tried first and its result returned when the file is one.
int lod_load(int dev, const char *path);
// Each word as separate bytes (least significant first) at offset + address.
int lod_load_bytes(int dev, uint32_t offset, const char *path);
// Into the adapter's own memory: spaces y, x, p only.
int lod_load_vl_memory(int dev, const char *path);
