// The breakpoints window: one per device, the device's breakpoints one row
// each with the break listing's text; a double click on a row enables or
// disables that breakpoint through a "break" command.
#include <QPointer>
#include <QTableWidget>
#include <cstdio>

#include "engine/run/brk_list.h"
#include "gui/win_hooks.h"
#include "gui/win_listview.h"
#include "target/device.h"

namespace {

QTableWidget *list_of(kit::Form *form)
{
    window_record *rec = window_of(form);
    return rec ? qobject_cast<QTableWidget *>(rec->main_item) : nullptr;
}

void update(kit::Form *form, int)
{
    window_record *rec = window_of(form);
    QTableWidget *list = list_of(form);
    if (!rec || !list) return;
    // Only engine state is read, so this runs while the device runs too.
    win_device_scope scope(rec->device);
    if (!scope.ok || !cur_device_state) return;
    std::vector<std::string> rows;
    for (breakpoint *bp = cur_device_state->breakpoints; bp; bp = bp->next) {
        char text[600];
        break_format(bp, text, sizeof text);
        rows.emplace_back(text);
    }
    win_list_set_rows(list, rows);
}

// The row's breakpoint is looked up by the number at the start of its text;
// its own enabled flag decides the toggle (a condition or command text that
// holds the word "disabled" must not).
void double_clicked(QPointer<kit::Form> form, int row)
{
    window_record *rec = window_of(form);
    QTableWidget *list = list_of(form);
    if (!rec || !list || form->busy()) return;
    QTableWidgetItem *it = list->item(row, 0);
    int number = 0;
    if (!it || std::sscanf(it->text().toStdString().c_str(), "Break #%d", &number) != 1) return;
    int enabled = -1;
    {
        win_device_scope scope(rec->device);
        if (!scope.ok) return;
        if (breakpoint *bp = break_find(number)) enabled = bp->enabled;
    }
    if (enabled < 0) return;
    char text[64];
    std::snprintf(text, sizeof text, "break #`%d %s", number, enabled ? "d" : "e");
    win_run_for_device(rec->device, text, false);
}

void set_busy(kit::Form *form, int busy) { win_list_set_busy(form, list_of(form), busy); }

bool fill(window_record *rec, const win_args &)
{
    auto *list = qobject_cast<QTableWidget *>(rec->main_item);
    if (!list) return false;
    win_list_setup(list, 512);
    QPointer<kit::Form> form(rec->dialog);
    QObject::connect(list, &QTableWidget::cellDoubleClicked, list, [form](int row, int) { double_clicked(form, row); });
    return true;
}

}  // namespace

const win_kind_hooks win_breakpoints_hooks = {WIN_BREAKPOINTS, "Breakpoints", "Breakpoint_List", "Dv%02d Breakpoints",
                                              nullptr, nullptr, nullptr, fill, set_busy, update, nullptr, 0, 0,
                                              nullptr, nullptr};
