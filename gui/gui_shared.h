// Routines several windows share: a text file into a text view in pieces,
// alphabetical walks over names, the next free breakpoint number.
#pragma once
#include <string>
#include <vector>

class QPlainTextEdit;

enum { TEXT_PIECE_MAX = 7680 };

// Splits a file's bytes the way the text view receives them: pieces of at
// most 7680 bytes cut after their last line end (CR, LF or CR LF), the rest
// carried into the next piece; a piece without a line end is taken whole and
// a line break is added after it.
std::vector<std::string> gui_text_pieces(const std::string &data);
// Loads a file into the view (false when it cannot be opened); the view's
// insertion point and scroll go to the start.
bool gui_load_text_file(QPlainTextEdit *view, const std::string &path);

// Index of the smallest name greater than names[previous] (byte-wise);
// previous -1: the smallest of all; -1 when none is greater.
int gui_next_name(const std::vector<std::string> &names, int previous);
// The first number from 1 up not in the ascending list.
int gui_next_free_number(const std::vector<int> &sorted_numbers);
