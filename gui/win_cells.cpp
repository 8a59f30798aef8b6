/*
 * Sets up a kit::CellTable for in-cell editing and runs what an edit produced. win_cells_setup
 * installs two hooks on the list. A click asks editable() and then either moves the edit onto the
 * cell through win_cells_edit or drops the edit and the selection. Return hands the typed text to
 * commit() along with a guarded form pointer. A commit handler builds its command line and runs it
 * through win_cells_commit_line, then calls win_cells_give_back. win_address_of checks an address
 * by parsing a "go" line without running it.
 */
#include "gui/win_cells.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QShortcut>
#include <cstdio>

#include "engine/cmdline/arg_classify.h"
#include "engine/cmdline/cmd_dispatch.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "engine/session/input_line.h"
#include "gui/gui_windows.h"
#include "gui/kit/kit_items.h"
#include "gui/win_hooks.h"
#include "instr/errmsg.h"

void win_cells_setup(kit::CellTable *list, kit::Form *form, int capacity, bool (*editable)(kit::Form *, int, int),
                     void (*commit)(QPointer<kit::Form>, int, int, const QString &))
{
    list->horizontalHeader()->hide();
    list->verticalHeader()->hide();
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    kit::setCapacity(list->editor(), capacity);
    // A guarded pointer lets the hooks notice a form that was deleted while its list lives on; a
    // deleted form makes every click end the edit, and commit() receives the null pointer.
    QPointer<kit::Form> alive(form);
    list->beginCellEdit = [alive, list, editable](int row, int column) {
        if (alive && editable(alive, row, column)) {
            win_cells_edit(list, row, column);
        } else {
            list->endEdit();
            list->clearSelection();
        }
    };
    list->onCommit = [alive, commit](int row, int column, const QString &text) { commit(alive, row, column, text); };
}

void win_cells_edit(kit::CellTable *list, int row, int column)
{
    list->setCurrentCell(row, column);
    list->setEditCell(row, column);
    list->setEditing(true);
}

bool win_address_of(const std::string &text, uint32_t *address)
{
    char line[LINE_BUFFER];
    // "go " adds three characters and the terminator one more, so a text this long would be cut
    // short by snprintf; it is refused instead.
    if (text.size() + 3 >= sizeof line) return false;
    std::snprintf(line, sizeof line, "go %s", text.c_str());
    // Token 1 is "go" and token 2 the typed address; win_at_end(2) refuses an empty text.
    if (!cmd_parse_line(line, 1) || win_at_end(2) || !arg_address_value(2)) return false;
    *address = command_line.values[2].lo;
    return true;
}

bool win_cells_commit_line(int device, const std::string &line)
{
    // report is false, so a refusal is shown once, here, on the error line.
    bool ran = gui_command_typed([&] { return win_run_for_device(device, line.c_str(), false) != 0; });
    if (!ran) show_error_line(error_message());
    return ran;
}

void win_cells_give_back(kit::CellTable *list)
{
    if (list) list->endEdit();
    gui_command_take_keyboard();
}

void win_scroll_field_key(kit::Form *form, QLineEdit *field)
{
    if (!form || !form->widget() || !field) return;
    static const char key[] = "Ctrl+G";
    // Parented to the form's widget, the shortcut goes away with the window.
    auto *go = new QShortcut(QKeySequence(QString::fromLatin1(key)), form->widget());
    // Each memory or assembly window has its field: the key is that of the
    // window the keys are in.
    go->setContext(Qt::WidgetWithChildrenShortcut);
    QPointer<QLineEdit> to(field);
    QObject::connect(go, &QShortcut::activated, field, [to] {
        if (!to) return;
        to->setFocus(Qt::ShortcutFocusReason);
        to->selectAll();
    });
    // The same key text is used for the shortcut and shown at the end of the placeholder.
    field->setPlaceholderText(field->placeholderText() + " (" + key + ")");
}
