#include "gui/kit/kit_cell.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <cstdlib>

#include "gui/kit/kit_app.h"

namespace kit {

CellTable::CellTable(QWidget *parent) : QTableWidget(parent), editor_(new QLineEdit(viewport()))
{
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    editor_->hide();
    editor_->setFrame(false);
    editor_->installEventFilter(this);
    beginCellEdit = [this](int row, int column) {
        setEditCell(row, column);
        setEditing(true);
    };
}

void CellTable::setEditCell(int row, int column)
{
    edit_row_ = row;
    edit_column_ = column;
}

QString CellTable::cellText() const
{
    if (edit_row_ < 0 || edit_column_ < 0) return {};
    return cell(edit_row_, edit_column_);
}

void CellTable::setCellText(const QString &t)
{
    if (edit_row_ >= 0 && edit_column_ >= 0) setCell(edit_row_, edit_column_, t);
}

namespace {

// The list's own cells.  A text or colour written while the model's change
// signals are held (between beginWrites() and endWrites()) is kept in the
// cell itself: the item's role list search, variant compare and change
// notice, which tell nobody anything while the signals are held, were most
// of what a window rewriting its cells at every stop paid for.  The view and
// every reader get them through data() as any other role; a write through
// the item's own setters takes over from them.
class Cell : public QTableWidgetItem {
  public:
    enum { TYPE = QTableWidgetItem::UserType + 1 };
    Cell() : QTableWidgetItem(TYPE) { setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable); }

    QVariant data(int role) const override
    {
        if (has_text_ && (role == Qt::DisplayRole || role == Qt::EditRole)) return text_;
        if (has_brush_ && role == Qt::ForegroundRole) return QVariant::fromValue(brush_);
        return QTableWidgetItem::data(role);
    }

    void setData(int role, const QVariant &value) override
    {
        const bool text_role = role == Qt::DisplayRole || role == Qt::EditRole;
        if ((text_role && has_text_) || (role == Qt::ForegroundRole && has_brush_)) {
            (text_role ? has_text_ : has_brush_) = false;
            // The item's own store may still hold what it had before the
            // kept writes: emptied first, this write is seen as a change.
            QTableWidgetItem::setData(role, QVariant());
        }
        QTableWidgetItem::setData(role, value);
    }

    QTableWidgetItem *clone() const override
    {
        auto *c = new Cell;
        *static_cast<QTableWidgetItem *>(c) = *this;
        c->text_ = text_;
        c->brush_ = brush_;
        c->has_text_ = has_text_;
        c->has_brush_ = has_brush_;
        return c;
    }

    // Both answer whether the cell changed.
    bool keepText(const QString &t)
    {
        if (has_text_ ? text_ == t : QTableWidgetItem::data(Qt::DisplayRole).toString() == t) return false;
        text_ = t;
        has_text_ = true;
        return true;
    }
    bool keepBrush(const QBrush &b)
    {
        if (has_brush_ ? brush_ == b : qvariant_cast<QBrush>(QTableWidgetItem::data(Qt::ForegroundRole)) == b)
            return false;
        brush_ = b;
        has_brush_ = true;
        return true;
    }

  private:
    QString text_;
    QBrush brush_;
    bool has_text_ = false, has_brush_ = false;
};

Cell *kept(QTableWidgetItem *it) { return it && it->type() == Cell::TYPE ? static_cast<Cell *>(it) : nullptr; }

}  // namespace

void CellTable::setCell(int row, int column, const QString &t)
{
    if (QTableWidgetItem *it = cellItem(row, column)) writeText(it, t);
}

void CellTable::setCell(int row, int column, const QString &t, const QBrush &brush)
{
    if (QTableWidgetItem *it = cellItem(row, column)) {
        writeText(it, t);
        writeBrush(it, brush);
    }
}

void CellTable::setCellBrush(int row, int column, const QBrush &brush)
{
    if (QTableWidgetItem *it = item(row, column)) writeBrush(it, brush);
}

QTableWidgetItem *CellTable::cellItem(int row, int column)
{
    if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount()) return nullptr;
    QTableWidgetItem *it = item(row, column);
    if (!it) {
        it = new Cell;
        setItem(row, column, it);
        written_ = true;
    }
    return it;
}

void CellTable::writeText(QTableWidgetItem *it, const QString &t)
{
    if (writes_depth_ > 0) {
        if (Cell *c = kept(it)) {
            if (c->keepText(t)) written_ = true;
            return;
        }
        if (it->text() == t) return;
    }
    it->setText(t);
    if (writes_depth_ > 0) written_ = true;
}

void CellTable::writeBrush(QTableWidgetItem *it, const QBrush &brush)
{
    if (writes_depth_ > 0) {
        if (Cell *c = kept(it)) {
            if (c->keepBrush(brush)) written_ = true;
            return;
        }
    }
    if (it->foreground() == brush) return;
    it->setForeground(brush);
    if (writes_depth_ > 0) written_ = true;
}

void CellTable::beginWrites()
{
    if (writes_depth_++ > 0) return;
    // The model's per-cell change signals are what cost: each one makes the
    // view work out the cell's place and add it to the region to repaint.
    signals_were_blocked_ = model()->blockSignals(true);
    written_ = false;
}

void CellTable::endWrites()
{
    if (writes_depth_ <= 0 || --writes_depth_ > 0) return;
    model()->blockSignals(signals_were_blocked_);
    if (written_) viewport()->update();
    written_ = false;
}

QString CellTable::cell(int row, int column) const
{
    QTableWidgetItem *it = item(row, column);
    return it ? it->text() : QString();
}

void CellTable::followCell()
{
    if (!editing()) return;
    QRect r = visualRect(model()->index(edit_row_, edit_column_));
    editor_->setGeometry(r);
}

void CellTable::setEditing(bool on)
{
    if (on) {
        if (!(flags_ & INCELL_ENABLED) || editing()) return;
        if (edit_row_ < 0 || edit_column_ < 0 || edit_row_ >= rowCount() || edit_column_ >= columnCount()) return;
        flags_ |= INCELL_ACTIVE;
        editor_->setText(cellText());
        editor_->selectAll();
        followCell();
        editor_->show();
        editor_->setFocus();
    } else if (editing()) {
        flags_ &= ~INCELL_ACTIVE;
        bool had_focus = editor_->hasFocus();
        editor_->hide();
        if (had_focus) setFocus();
    }
}

void CellTable::enableEditing(bool on)
{
    if (on) {
        flags_ |= INCELL_ENABLED;
    } else {
        flags_ &= ~INCELL_ENABLED;
        setEditing(false);
    }
}

void CellTable::mousePressEvent(QMouseEvent *e)
{
    // A press outside the editor abandons the edit; the press then works as
    // in an idle list (the editor's own presses never reach here).
    if (editing()) setEditing(false);
    press_ = e->position().toPoint();
    guarded("xincell", [&] { QTableWidget::mousePressEvent(e); });
}

void CellTable::mouseReleaseEvent(QMouseEvent *e)
{
    QTableWidget::mouseReleaseEvent(e);
    if (editing() || press_.x() < 0) return;
    QPoint p = e->position().toPoint();
    if (std::abs(p.x() - press_.x()) < 5 && std::abs(p.y() - press_.y()) < 5) {
        QModelIndex at = indexAt(press_);
        if (at.isValid() && beginCellEdit) {
            int row = at.row(), column = at.column();
            guarded("incell", [&] { beginCellEdit(row, column); });
        }
    }
    press_ = QPoint(-1, -1);
}

void CellTable::keyPressEvent(QKeyEvent *e)
{
    bool asks = e->key() == Qt::Key_F2 || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    QModelIndex at = currentIndex();
    if (!asks || (e->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || editing() ||
        !(flags_ & INCELL_ENABLED) || !at.isValid() || !beginCellEdit) {
        QTableWidget::keyPressEvent(e);
        return;
    }
    int row = at.row(), column = at.column();
    guarded("incell", [&] { beginCellEdit(row, column); });
    e->accept();
}

void CellTable::scrollContentsBy(int dx, int dy)
{
    QTableWidget::scrollContentsBy(dx, dy);
    followCell();
}

void CellTable::resizeEvent(QResizeEvent *e)
{
    QTableWidget::resizeEvent(e);
    followCell();
}

bool CellTable::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == editor_ && event->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(event);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            if (editing() && onCommit) {
                int row = edit_row_, column = edit_column_;
                QString t = editor_->text();
                guarded("incell", [&] { onCommit(row, column, t); });
            }
            return true;  // the key goes no further
        }
        if (k->key() == Qt::Key_Escape) {
            setEditing(false);
            return true;
        }
    }
    return QTableWidget::eventFilter(watched, event);
}

}  // namespace kit
