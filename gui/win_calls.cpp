// The calls window: one per device, the C call stack one frame per row from
// the innermost, the selected frame's row selected; a double click on a row
// selects that frame through a "frame" command.
#include <QPointer>
#include <QTableWidget>
#include <cstdio>

#include "cdb/cdb_backtrace.h"
#include "cdb/cdb_frame.h"
#include "gui/win_hooks.h"
#include "gui/win_listview.h"
#include "target/device.h"

namespace {

enum { CALLS_WIDTH = 500 };

QTableWidget *list_of(kit::Form *form)
{
    window_record *rec = window_of(form);
    return rec ? qobject_cast<QTableWidget *>(rec->main_item) : nullptr;
}

// The selected frame's row is the list's selection (none while the list
// takes no selection).  The window's device is current.
void select_frame_row(QTableWidget *list)
{
    list->clearSelection();
    if (list->selectionMode() == QAbstractItemView::NoSelection) return;
    int row = 0;
    for (backtrace_frame *f = cdb_first_frame(); f; f = f->next, row++)
        if (f == cdb_selected_frame()) {
            if (row < list->rowCount()) list->selectRow(row);
            return;
        }
}

void update(kit::Form *form, int)
{
    window_record *rec = window_of(form);
    QTableWidget *list = list_of(form);
    if (!rec || !list || win_device_quiet(rec->device)) return;
    win_device_scope scope(rec->device);
    if (!scope.ok) return;
    if (!cdb_selected_frame()) cdb_build_backtrace();
    // No backtrace (none can be built now): the rows stay as they were.
    backtrace_frame *first = cdb_first_frame();
    if (!first) return;
    std::vector<std::string> rows;
    for (backtrace_frame *f = first; f; f = f->next) rows.emplace_back(f->text ? f->text : "");
    win_list_set_rows(list, rows);
    select_frame_row(list);
}

// Frames are numbered from the innermost, as the rows are.
void double_clicked(QPointer<kit::Form> form, int row)
{
    window_record *rec = window_of(form);
    QTableWidget *list = list_of(form);
    if (!rec || !list || form->busy() || row < 0 || row >= list->rowCount()) return;
    QTableWidgetItem *it = list->item(row, 0);
    if (!it || it->text().isEmpty()) return;
    char text[32];
    std::snprintf(text, sizeof text, "frame #`%d", row);
    win_run_for_device(rec->device, text, false);
}

void set_busy(kit::Form *form, int busy)
{
    QTableWidget *list = list_of(form);
    win_list_set_busy(form, list, busy);
    window_record *rec = window_of(form);
    if (busy || !list || !rec || win_device_quiet(rec->device)) return;
    win_device_scope scope(rec->device);
    if (scope.ok) select_frame_row(list);
}

bool fill(window_record *rec, const win_args &)
{
    auto *list = qobject_cast<QTableWidget *>(rec->main_item);
    if (!list) return false;
    win_list_setup(list, CALLS_WIDTH);
    QPointer<kit::Form> form(rec->dialog);
    QObject::connect(list, &QTableWidget::cellDoubleClicked, list, [form](int row, int) { double_clicked(form, row); });
    return true;
}

}  // namespace

const win_kind_hooks win_calls_hooks = {WIN_CALLS, "Calls", "Calls_List", "Dv%02d Calls", nullptr, nullptr, nullptr,
                                        fill, set_busy, update, nullptr, 0, 0, nullptr, nullptr};
