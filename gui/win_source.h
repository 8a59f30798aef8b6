// What the source window exposes besides its hooks: the rows it shows and
// the colour each is drawn in, as its painter uses them.
#pragma once
#include <QFont>
#include <string>
#include <vector>

// Source files the source windows looked up and opened so far (a stop in a
// file read before and unchanged since opens none).
extern long win_source_file_reads;
// The rows of the device's source window (row 0 the status line), each as
// it is drawn; empty when the device has no source window.
std::vector<std::string> win_source_rows(int device);
// The font the status row is drawn in: the window's, smaller when the status
// line is wider than the canvas.
QFont win_source_status_font(int device);
// The colour row `row` is drawn in: "red" (the pc's line), "blue" (a line
// with an enabled breakpoint), "magenta" (a disabled one), "" (normal).
std::string win_source_row_colour(int device, int row);
