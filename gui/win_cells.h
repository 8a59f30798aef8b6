// Pieces the editing list windows (register, memory, assembly) share: the
// in-cell editing set-up and the address check of their "Scroll_To" fields.
#pragma once
#include <QPointer>
#include <QString>
#include <cstdint>
#include <string>

#include "gui/kit/kit_cell.h"
#include "gui/kit/kit_form.h"

// Header rows hidden, single selection, the editor's capacity (at most
// capacity - 1 characters can be typed, so nothing is cut afterwards); a
// clicked cell starts an edit only when editable() says so, else the
// selection is dropped; Return in the editor goes to commit().
void win_cells_setup(kit::CellTable *list, kit::Form *form, int capacity, bool (*editable)(kit::Form *, int, int),
                     void (*commit)(QPointer<kit::Form>, int, int, const QString &));
// Puts the edit on a cell and starts it (the move after a commit).
void win_cells_edit(kit::CellTable *list, int row, int column);
// "go <text>" checked as every command checks it and its argument evaluated
// as an address of the current device; the go command is never run.
bool win_address_of(const std::string &text, uint32_t *address);
// Runs the line a committed edit composed, as a line typed on the command
// line: true when it ran.  A refused line says why on the command window's
// error line; the edit stays open with what was typed, to be mended.
bool win_cells_commit_line(int device, const std::string &line);
// Ends the edit and gives the keys back to the command line: the next line
// is typed there, not into another cell.
void win_cells_give_back(kit::CellTable *list);
// The key of a window's "Scroll_To" field (Ctrl+G, said in the field while
// it is empty): from anywhere in that window, the keys go to the field.
void win_scroll_field_key(kit::Form *form, QLineEdit *field);
