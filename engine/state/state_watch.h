// The watch list's part of a device-state file.
#pragma once
#include <string>
#include <vector>

struct device_state;
struct stage_watch;

// Appends the "[watch list]" values of st: the count, then each entry.
void state_watch_write(std::string &out, const device_state *st);
// Replaces the current device's watch list with the staged entries -> 1,
// or 0 when memory ran out (the list is then empty).
int state_watch_apply(const std::vector<stage_watch> &watches);
