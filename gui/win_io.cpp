// The input and output windows: one of each per device, read-only lists of
// the device's peripheral input and output streams, one row per stream.
#include <QTableWidget>
#include <cstdio>

#include "engine/run/stream_io.h"
#include "gui/win_hooks.h"
#include "gui/win_listview.h"
#include "target/device.h"

namespace {

QTableWidget *list_of(kit::Form *form)
{
    window_record *rec = window_of(form);
    return rec ? qobject_cast<QTableWidget *>(rec->main_item) : nullptr;
}

void update_streams(kit::Form *form, bool input)
{
    window_record *rec = window_of(form);
    QTableWidget *list = list_of(form);
    if (!rec || !list) return;
    // Only engine state is read, so this runs while the device runs too.
    win_device_scope scope(rec->device);
    if (!scope.ok || !cur_device_state) return;
    // The output window starts from an empty model every time; the input
    // window keeps its rows and rewrites them.
    if (!input) list->setRowCount(0);
    std::vector<std::string> rows;
    io_stream *head = input ? cur_device_state->input_streams : cur_device_state->output_streams;
    for (io_stream *s = head ? head->next : nullptr; s; s = s->next) {
        char text[STREAM_PATH_SIZE + 80];
        std::snprintf(text, sizeof text, input ? "#%d. Input file: %s at address p:$%lx"
                                               : "#%d. Output file: %s at address p:$%lx",
                      s->number, s->path, (unsigned long)s->address);
        rows.emplace_back(text);
    }
    win_list_set_rows(list, rows);
}

void update_input(kit::Form *form, int) { update_streams(form, true); }
void update_output(kit::Form *form, int) { update_streams(form, false); }

bool fill(window_record *rec, const win_args &)
{
    auto *list = qobject_cast<QTableWidget *>(rec->main_item);
    if (!list) return false;
    win_list_setup(list, 400);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    return true;
}

}  // namespace

const win_kind_hooks win_input_hooks = {WIN_INPUT, "Input", "Input_List", "Dv%02d Input", nullptr, nullptr, nullptr,
                                        fill, nullptr, update_input, nullptr, 0, 0, nullptr, nullptr};
const win_kind_hooks win_output_hooks = {WIN_OUTPUT, "Output", "Output_List", "Dv%02d Output", nullptr, nullptr,
                                         nullptr, fill, nullptr, update_output, nullptr, 0, 0, nullptr, nullptr};
