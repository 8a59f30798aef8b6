// What the watch windows expose besides their hooks.
#pragma once
#include <string>
#include <vector>

struct watch_entry;

// A C value text laid out over rows of at most `width` characters: each line
// of the text starts a row; a row ends after a comma outside quotes (once it
// holds more than one character) or, at the width, at its last blank outside
// quotes (the rest goes on in the next row, leading blanks skipped).  A row
// with no such blank is cut at the width.
std::vector<std::string> win_watch_layout(const std::string &text, int width);

// The radix a text typed into the radix column sets: "b" 0, "d" 1, "f" 2,
// "u" 4, "h" or " " 3 (exactly, case-sensitive); -2 for any other text.
int win_watch_radix_of(const std::string &text);

// The heads of the device's watch window lists, which a symbol load compiles
// again with the device's own watches.
void win_watch_lists(int device, std::vector<watch_entry *> &out);
