/*
 * Fills plain one-column QTableWidget lists from texts. win_list_setup has to run first, because
 * it fixes the row height, the starting column width and a first item. win_list_set_rows then
 * keeps the existing items and rewrites only the texts that changed. win_list_rows reads the texts
 * back. win_list_set_busy toggles blocking and selection together.
 */
#include "gui/win_listview.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QTableWidget>

#include "gui/kit/kit_form.h"

namespace {
// Pixels added on each side of a row's text when the column width is measured.
constexpr int cell_margin = 4;
}

void win_list_setup(QTableWidget *list, int default_width)
{
    if (!list) return;
    list->setColumnCount(1);
    list->setRowCount(1);
    list->horizontalHeader()->hide();
    list->verticalHeader()->hide();
    list->setShowGrid(false);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Row height is the font's line height plus two pixels.
    list->verticalHeader()->setDefaultSectionSize(QFontMetrics(list->font()).height() + 2);
    // By pixels: scrolled by items, a single column wider than the window
    // leaves the scroll bar no range, and the end of a long row is out of reach.
    list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setColumnWidth(0, default_width);
    list->setItem(0, 0, new QTableWidgetItem(QString()));
}

void win_list_set_rows(QTableWidget *list, const std::vector<std::string> &rows)
{
    if (!list) return;
    QFontMetrics fm(list->font());
    int width = list->columnWidth(0);
    // Setting the count first drops the rows past the last text; the items of the kept rows are
    // reused below.
    list->setRowCount(int(rows.size()));
    for (int i = 0; i < int(rows.size()); i++) {
        QString t = QString::fromStdString(rows[size_t(i)]);
        if (QTableWidgetItem *it = list->item(i, 0)) {
            // Unchanged texts are left alone, so those items do not report a change.
            if (it->text() != t) it->setText(t);
        } else {
            list->setItem(i, 0, new QTableWidgetItem(t));
        }
        // A 300-pixel text needs 308; with a width of 400 the column stays at 400, and it never
        // shrinks.
        width = std::max(width, fm.horizontalAdvance(t) + 2 * cell_margin);
    }
    if (width != list->columnWidth(0)) list->setColumnWidth(0, width);
}

std::vector<std::string> win_list_rows(QTableWidget *list)
{
    std::vector<std::string> out;
    if (!list) return out;
    for (int i = 0; i < list->rowCount(); i++) {
        QTableWidgetItem *it = list->item(i, 0);
        // A row without an item reads as an empty string.
        out.push_back(it ? it->text().toStdString() : std::string());
    }
    return out;
}

void win_list_set_busy(kit::Form *form, QTableWidget *list, int busy)
{
    if (form) form->setBusy(busy != 0);
    if (!list) return;
    if (busy) list->clearSelection();
    // Not busy always sets SingleSelection, whatever mode the list had before.
    list->setSelectionMode(busy ? QAbstractItemView::NoSelection : QAbstractItemView::SingleSelection);
}
