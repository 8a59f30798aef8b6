/*
 * Builds a horizontal header inside a placeholder widget, with one fixed-order, user-resizable
 * section per column carrying that column's title and starting width. User resizes are reported
 * through a callback. win_ruler_width and win_ruler_set_width read and set section widths
 * afterwards, and both accept a null header.
 */
#include "gui/win_ruler.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QStandardItemModel>
#include <memory>

QHeaderView *win_ruler_make(QWidget *placeholder, const std::vector<win_ruler_column> &columns,
                            std::function<void(int, int)> resized)
{
    if (!placeholder) return nullptr;
    auto *ruler = new QHeaderView(Qt::Horizontal, placeholder);
    ruler->setObjectName("Ruler_Header");
    auto *model = new QStandardItemModel(0, int(columns.size()), ruler);
    for (int i = 0; i < int(columns.size()); i++)
        model->setHorizontalHeaderItem(i, new QStandardItem(QString::fromLatin1(columns[size_t(i)].title)));
    ruler->setModel(model);
    ruler->setSectionsMovable(false);
    ruler->setStretchLastSection(false);
    ruler->setSectionResizeMode(QHeaderView::Interactive);
    ruler->setMinimumSectionSize(4);
    for (int i = 0; i < int(columns.size()); i++) ruler->resizeSection(i, columns[size_t(i)].width);
    // The placeholder's existing layout is reused; one is made only when it has none.
    auto *layout = placeholder->layout() ? placeholder->layout() : new QHBoxLayout(placeholder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ruler);
    // The placeholder is held at the header's own height, so the row never grows with the form.
    placeholder->setFixedHeight(ruler->sizeHint().height());
    // Shared between calls: if `resized` resizes a section itself, the nested signal returns at
    // once instead of calling it again.
    auto busy = std::make_shared<bool>(false);
    QObject::connect(ruler, &QHeaderView::sectionResized, ruler, [busy, resized](int column, int, int width) {
        if (*busy || !resized) return;
        *busy = true;
        resized(column, width);
        *busy = false;
    });
    return ruler;
}

int win_ruler_width(QHeaderView *ruler, int column) { return ruler ? ruler->sectionSize(column) : 0; }

void win_ruler_set_width(QHeaderView *ruler, int column, int width)
{
    // Columns outside the header's sections are ignored.
    if (ruler && column >= 0 && column < ruler->count()) ruler->resizeSection(column, width);
}
