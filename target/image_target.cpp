/*
 * Holds the table of target operations that the image code calls through image_target. It starts
 * as defaults that fail, return -1, null or empty values, or do nothing, until the device layer
 * installs its table. Region codes are also classed here, and mapped to their space letters.
 */
#include "target/image_target.h"

#include <cstdio>

#include "engine/engine_reset.h"

namespace {
// Until the device layer installs its table there is no device to load into:
// every operation fails and nothing is written anywhere.
int no_current() { return 0; }
int no_device(int) { return 0; }
void no_select(int) {}
int no_region(int, const char *) { return -1; }
const char *no_region_name(int, int) { return nullptr; }
int no_flag(int, int) { return 0; }
uint32_t no_mask(int, int) { return 0xffff; }
uint32_t no_high(int, int) { return 0xffff; }
// The only default that reports a real value: 24 bits for every device.
int word_bits(int) { return 24; }
int no_float(int) { return 0; }
// Maps each space to itself.
int no_map(int, int space, uint32_t) { return space; }
int no_write(int, int, uint32_t, const uint32_t *, uint32_t) { return 0; }
int no_read(int, int, uint32_t, uint32_t *, uint32_t) { return 0; }
int no_fill(int, int, uint32_t, uint32_t, const uint32_t *) { return 0; }
int no_pc_write(int, uint32_t) { return 0; }
// Both outputs are zeroed, so callers read defined values even though it reports failure.
int no_frame(int, uint32_t *a, int *c) {
    *a = 0;
    *c = 0;
    return 0;
}
// Prints the address as at least four lowercase hex digits, truncated to size by snprintf; for
// example 0x1a gives "001a".
void plain_address(int, int, uint32_t address, char *out, int size) {
    std::snprintf(out, size_t(size), "%04x", (unsigned)address);
}
void no_help(const char *) {}
int no_break() { return 0; }
void no_record(int, int, uint32_t, uint32_t, int, const uint32_t *) {}
int no_vl(int, int, uint32_t, uint32_t) { return 0; }
int no_vl_block(int, int, uint32_t, uint32_t, const uint32_t *) { return 0; }
const char *no_dir(int) { return ""; }
void no_symbols(int) {}

// Positional initialisation, so the order must follow the fields of image_target_ops; no_device
// fills four of the slots.
const image_target_ops unbound = {
    no_current, no_device, no_select, no_device, no_device, no_region, no_region_name,
    no_flag, no_mask, no_high, word_bits, no_float, no_map, no_write, no_read, no_fill,
    no_device, no_pc_write, no_frame, plain_address, no_help, no_break, no_record, no_vl,
    no_vl_block, no_dir, no_symbols,
};
}  // namespace

// A copy of the defaults, so changing image_target leaves unbound as it was.
image_target_ops image_target = unbound;

// These are exactly the codes whose letters in image_space_letters begin with "l".
int image_region_two_word(int code) { return code == 3 || (code >= 5 && code <= 10); }

const char *image_space_letters(int code) {
    static const char *const letters[] = {
        "p",  "x",  "y",  "l",  "n",  "laa", "lab", "lba", "lbb", "le", "li", "pa", "pb", "pe", "pi",
        "pr", "xa", "xb", "xe", "xi", "xr",  "ya",  "yb",  "ye",  "yi", "yr", "pt", "pf", "em",
    };
    // The table holds 29 entries, codes 0 to 28; any other code, such as 29 or -1, gives an empty
    // string rather than null.
    if (code < 0 || code >= int(sizeof letters / sizeof letters[0])) return "";
    return letters[code];
}
