// The loaded-image list: every word the last memory-image load wrote, kept
// so that the C debugger can read the program without target traffic.
//
// Records are oldest first; contiguous additions of one device and region
// code extend an existing record instead of adding a new one.
#pragma once
#include <cstddef>
#include <cstdint>

struct image_record {
    int dev;
    int code;
    uint32_t address;
    uint32_t count;
    int fill;              // 1: one word repeated count times
    uint32_t *data;        // one word for a fill record, else count words
    size_t capacity;       // words data has room for
    image_record *next;
};

extern image_record *image_list;

// Records count words at address (fill: words[0] repeated) -> 1/0.
int image_list_add(int dev, int code, uint32_t address, uint32_t count, int fill,
                   const uint32_t *words);
// The recorded word at address -> 1, or 0 when no record holds it.
int image_list_lookup(int dev, int code, uint32_t address, uint32_t *word);
void image_list_free();
