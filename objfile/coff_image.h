// COFF memory images: ".txt" (program) and ".dat" (data) sections loaded into
// a device or saved from it, with a 60-byte optional header holding the word
// counts, the entry and the lowest and highest addresses.
#pragma once
#include <cstdint>
#include <vector>

// 1 loaded, 0 not an image for dev's type, -1 an image that failed to load
// (message set; what was written stays).  A user break aborts the load.
int coff_image_load(int dev, const char *path);

// One address range to save: region code, first and last address.
struct image_range {
    int code;
    uint32_t start;
    uint32_t end;
};

// Saves the ranges of the current device's memory to path, as a new file or
// appended to an existing image.  1 saved, 0 failed (message set; when
// appending, the file at path is left as it was).  A user break ends the
// save where it comes (brk, when given, says where); a file already at path
// is then left as it was.
struct image_save_break;
int coff_image_save(const char *path, int append, const std::vector<image_range> &ranges,
                    image_save_break *brk = nullptr);

enum { COFF_IMAGE_OPTHDR = 60 };
