// The "Ruler" item of the list windows: a row of resizable column titles
// above the list whose widths the list's columns follow.  The form holds a
// placeholder widget named "Ruler"; the window puts a header into it.
#pragma once
#include <functional>
#include <string>
#include <vector>

class QHeaderView;
class QWidget;

enum { RULER_MARGIN = 5 };

struct win_ruler_column {
    const char *title;
    int width;
};

// A header with the columns in the placeholder (null when there is none).
// resized(column, new width) runs on user resizes; it is never re-entered.
QHeaderView *win_ruler_make(QWidget *placeholder, const std::vector<win_ruler_column> &columns,
                            std::function<void(int column, int width)> resized);
int win_ruler_width(QHeaderView *ruler, int column);
void win_ruler_set_width(QHeaderView *ruler, int column, int width);
