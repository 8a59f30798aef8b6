// Plain one-column list views of the read-only windows (breakpoints, input,
// output): set-up, rows from texts, and a column that grows to its widest row
// and never shrinks.
#pragma once
#include <string>
#include <vector>

class QTableWidget;
namespace kit {
class Form;
}

// One column of the default width, one empty row, row height from the font,
// no header, no editing.
void win_list_setup(QTableWidget *list, int default_width);
// Rows become the texts (rows past the last text are removed); the column
// width becomes the largest of its current width and each text's width plus
// two cell margins.
void win_list_set_rows(QTableWidget *list, const std::vector<std::string> &rows);
// The row texts (tests and handlers).
std::vector<std::string> win_list_rows(QTableWidget *list);
// Busy: the dialog is blocked and the list drops every selection and takes
// none; not busy reverses both.
void win_list_set_busy(kit::Form *form, QTableWidget *list, int busy);
