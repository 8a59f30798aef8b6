// A list view with in-cell editing: a one-line editor laid over one cell,
// started by a click (press and release less than 5 units apart on both
// axes) or by F2 or Return on the current cell, committed only by Return or keypad Enter, abandoned by a press
// elsewhere.  Focus loss never commits, and the list never writes an edited
// text back by itself: the window's commit handler decides what it means.
#pragma once
#include <QLineEdit>
#include <QPoint>
#include <QTableWidget>
#include <functional>

namespace kit {

class CellTable : public QTableWidget {
    Q_OBJECT
  public:
    enum { INCELL_ACTIVE = 4, INCELL_ENABLED = 8 };
    explicit CellTable(QWidget *parent = nullptr);

    // The window's check for a clicked cell; default: begin editing it.
    std::function<void(int row, int column)> beginCellEdit;
    // Return / keypad Enter in the editor.
    std::function<void(int row, int column, const QString &text)> onCommit;

    int editRow() const { return edit_row_; }
    int editColumn() const { return edit_column_; }
    int flags() const { return flags_; }
    bool editing() const { return flags_ & INCELL_ACTIVE; }
    QLineEdit *editor() const { return editor_; }

    // Stores the cell as the one being edited (or offered).
    void setEditCell(int row, int column);
    QString cellText() const;
    void setCellText(const QString &text);
    // On: shows the editor over the edit cell with its text, all selected.
    // Off: hides it; nothing is written.
    void setEditing(bool on);
    // Off also ends an active edit.
    void enableEditing(bool on);
    void endEdit() { setEditing(false); }
    // Plain cell helpers, creating items as needed.
    void setCell(int row, int column, const QString &text);
    QString cell(int row, int column) const;
    // The text colour of an existing cell (an empty brush: the normal one).
    void setCellBrush(int row, int column, const QBrush &brush);
    // Text and colour at once: the cell is looked up once.
    void setCell(int row, int column, const QString &text, const QBrush &brush);

    // Cell writes between beginWrites() and endWrites() (nested pairs count
    // as one) are shown by one repaint of the list at the end, rather than
    // one per cell: a window rewriting many cells at every stop pays for
    // one.  Between them only cells change, never rows or columns.
    void beginWrites();
    void endWrites();

  protected:
    void mousePressEvent(QMouseEvent *e) override;
    // F2, Return or keypad Enter on the current cell asks to edit it, as a
    // click on it does.
    void keyPressEvent(QKeyEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void followCell();
    // The item of a cell in range, made when missing; null out of range.
    QTableWidgetItem *cellItem(int row, int column);
    void writeText(QTableWidgetItem *it, const QString &text);
    void writeBrush(QTableWidgetItem *it, const QBrush &brush);
    QLineEdit *editor_;
    QPoint press_{-1, -1};
    int edit_row_ = -1, edit_column_ = -1;
    int flags_ = INCELL_ENABLED;
    int writes_depth_ = 0;
    bool signals_were_blocked_ = false;
    bool written_ = false;  // a cell changed since beginWrites()
};

// beginWrites() / endWrites() for a scope.
class CellWrites {
  public:
    explicit CellWrites(CellTable *t) : t_(t) { t_->beginWrites(); }
    ~CellWrites() { t_->endWrites(); }
    CellWrites(const CellWrites &) = delete;
    CellWrites &operator=(const CellWrites &) = delete;

  private:
    CellTable *t_;
};

}  // namespace kit
