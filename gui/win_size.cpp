// The size a debugger window opens at: enough to show its content whole (a
// number of list rows, or lines and columns of text) in its own font, the
// rest of its form around that, never more than the desk area offers.
#include "gui/win_size.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QLayout>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTextEdit>
#include <algorithm>

#include "gui/kit/kit_cell.h"
#include "gui/kit/kit_items.h"

namespace {

// rows: list rows shown whole (0: every row the list has); columns: list
// columns (0: every column; more than the list has repeat its last one, for
// lists that lay out as many as their width takes); for texts, columns and
// lines are characters.
struct win_opening {
    int kind;
    int rows, columns, lines;
};

const win_opening openings[] = {
    {WIN_REGISTER, 0, 0, 0},    {WIN_MEMORY, 8, 9, 0},     {WIN_WATCH, 10, 0, 0},
    {WIN_STACK, 16, 0, 0},      {WIN_ASM, 16, 0, 0},       {WIN_CALLS, 8, 0, 0},
    {WIN_BREAKPOINTS, 8, 0, 0}, {WIN_INPUT, 6, 0, 0},      {WIN_OUTPUT, 6, 0, 0},
    {WIN_SOURCE, 0, 80, 20},    {WIN_LIST, 0, 80, 20},     {WIN_SESSION, 0, 81, 22},
};

const win_opening *opening_of(int kind)
{
    for (const win_opening &o : openings)
        if (o.kind == kind) return &o;
    return nullptr;
}

QSize table_need(QTableView *t, const win_opening &o)
{
    QAbstractItemModel *m = t->model();
    int have_rows = m ? m->rowCount() : 0, have_columns = m ? m->columnCount() : 0;
    int rows = o.rows ? o.rows : have_rows;
    int columns = o.columns ? o.columns : have_columns;
    int w = 2 * t->frameWidth(), h = 2 * t->frameWidth();
    if (!t->verticalHeader()->isHidden()) w += t->verticalHeader()->sizeHint().width();
    if (!t->horizontalHeader()->isHidden()) h += t->horizontalHeader()->sizeHint().height();
    for (int c = 0; c < columns && have_columns > 0; c++) {
        int at = std::min(c, have_columns - 1);
        if (!t->isColumnHidden(at)) w += t->columnWidth(at);
    }
    int row_height = t->verticalHeader()->defaultSectionSize();
    for (int r = 0; r < rows; r++) h += r < have_rows && !t->isRowHidden(r) ? t->rowHeight(r) : row_height;
    // A list that scrolls its rows keeps its bar beside the columns.
    if (t->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn ||
        (t->verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded && have_rows > rows))
        w += t->verticalScrollBar()->sizeHint().width();
    if (t->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn) h += t->horizontalScrollBar()->sizeHint().height();
    return {w, h};
}

QSize text_need(QWidget *item, const win_opening &o)
{
    int w = o.columns * kit::charWidth(item->font()), h = o.lines * kit::lineHeight(item->font());
    if (auto *area = qobject_cast<QAbstractScrollArea *>(item)) {
        int margin = 8;  // the text's own margin on both sides
        if (auto *p = qobject_cast<QPlainTextEdit *>(item)) margin = 2 * int(p->document()->documentMargin());
        else if (auto *t = qobject_cast<QTextEdit *>(item)) margin = 2 * int(t->document()->documentMargin());
        w += 2 * area->frameWidth() + margin + area->verticalScrollBar()->sizeHint().width();
        h += 2 * area->frameWidth() + margin;
    }
    return {w, h};
}

}  // namespace

bool window_size_to_content(window_record *rec)
{
    const win_opening *o = rec ? opening_of(rec->kind) : nullptr;
    QWidget *item = rec ? rec->main_item : nullptr;
    kit::Form *form = rec ? rec->dialog : nullptr;
    if (!o || !item || !form || !form->widget()) return false;
    QSize need = qobject_cast<QTableView *>(item) ? table_need(static_cast<QTableView *>(item), *o) : text_need(item, *o);
    // The form around the content: its layout's size with the content
    // item held at what it needs.
    QSize keep = item->minimumSize();
    item->setMinimumSize(need.expandedTo(keep));
    QWidget *w = form->widget();
    if (QLayout *l = w->layout()) l->activate();
    QSize size = w->sizeHint().expandedTo(w->minimumSizeHint());
    item->setMinimumSize(keep);
    if (QMdiArea *desk = kit::Form::desk()) {
        // The sub-window's frame and title come on top of the form.
        QRect outer = form->window()->geometry(), inner = w->geometry();
        QSize frame = form->window() != w ? outer.size() - inner.size() : QSize();
        size = size.boundedTo(desk->viewport()->size() - frame);
    }
    if (size == w->size()) return false;
    form->resizeClient(size.width(), size.height());
    return true;
}

int window_rows_height(window_record *rec, int rows)
{
    const win_opening *o = rec ? opening_of(rec->kind) : nullptr;
    QWidget *item = rec ? rec->main_item : nullptr;
    QWidget *w = rec && rec->dialog ? rec->dialog->widget() : nullptr;
    if (!o || !item || !w) return 0;
    win_opening few = *o;
    few.rows = few.lines = rows;
    QSize need = qobject_cast<QTableView *>(item) ? table_need(static_cast<QTableView *>(item), few) : text_need(item, few);
    // The form's least height with the content item held at that.
    QSize keep = item->minimumSize();
    item->setMinimumHeight(std::max(need.height(), keep.height()));
    if (QLayout *l = w->layout()) l->activate();
    int height = w->minimumSizeHint().height();
    item->setMinimumSize(keep);
    if (QLayout *l = w->layout()) l->activate();
    return std::max(height, 0);
}
