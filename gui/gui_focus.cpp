// Typing belongs on the command line, as in a terminal debugger: a key typed
// in a window that has no use for it would otherwise be lost, and the user
// would have to find the line with the mouse.  Windows that take text keep
// every key while they are used.
#include "gui/gui_focus.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "gui/gui_typeahead.h"
#include "gui/gui_windows.h"
#include "gui/kit/kit_form.h"

namespace {

bool printable(const QKeyEvent *k)
{
    if (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    QString t = k->text();
    return !t.isEmpty() && t[0].isPrint();
}

// Ctrl+Tab and Ctrl+Shift+Tab: the next (previous) window of the main
// window, in the order they were opened, round all of them; the desk's own
// switch would only go back and forth between the last two.
bool walk_windows(const QKeyEvent *k)
{
    bool tab = k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab;
    if (!tab || !(k->modifiers() & Qt::ControlModifier) || (k->modifiers() & (Qt::AltModifier | Qt::MetaModifier)))
        return false;
    QMdiArea *desk = kit::Form::desk();
    if (!desk) return false;
    QList<QMdiSubWindow *> shown;
    for (QMdiSubWindow *w : desk->subWindowList(QMdiArea::CreationOrder))
        if (!w->isHidden()) shown.push_back(w);
    if (shown.isEmpty()) return true;
    bool back = k->key() == Qt::Key_Backtab || (k->modifiers() & Qt::ShiftModifier);
    int n = int(shown.size()), at = int(shown.indexOf(desk->activeSubWindow()));
    int next = at < 0 ? (back ? n - 1 : 0) : (at + (back ? n - 1 : 1)) % n;
    QMdiSubWindow *to = shown[next];
    kit::Form *command = gui_command_form();
    if (command && command->window() == to) {
        gui_command_take_keyboard();
        return true;
    }
    desk->setActiveSubWindow(to);
    QWidget *focus = QApplication::focusWidget();
    if (!focus || !to->isAncestorOf(focus)) {
        if (QWidget *inside = to->widget(); inside && inside->focusWidget()) inside->focusWidget()->setFocus(Qt::TabFocusReason);
        else if (inside) inside->setFocus(Qt::TabFocusReason);
    }
    return true;
}

// While a command file runs (through its `wait b` too) the windows are
// busy: the command line is disabled and nothing in the main window has the
// keyboard, so a key would reach only the main window itself and be lost.
// The lines typed then wait on the command line, as they do behind a
// notice, and run once the file is over.
bool keep_while_busy(QObject *watched, QWidget *focus, const QKeyEvent *k)
{
    if (QApplication::activePopupWidget() || QApplication::activeModalWidget()) return false;
    // Alt and its letters stay the menus' (Stop and Quit are offered while busy).
    if ((k->modifiers() & (Qt::AltModifier | Qt::MetaModifier)) || k->key() == Qt::Key_Alt || k->key() == Qt::Key_Meta)
        return false;
    kit::Form *main = gui_main_form();
    kit::Form *command = gui_command_form();
    if (!main || !command || command->closing() || !main->widget()) return false;
    QWidget *line = command->item("Command_Line");
    if (!line || line->isEnabled()) return false;
    if (focus ? watched != focus || focus->window() != main->widget() || gui_focus_takes_text(focus)
              : watched != main->widget())
        return false;
    if (qobject_cast<QMenuBar *>(focus)) return false;
    gui_typeahead_notice_key(kit::TypedKey{k->key(), k->modifiers(), k->text()});
    return true;
}

class KeyWatch : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress) return false;
        QWidget *focus = QApplication::focusWidget();
        if (keep_while_busy(watched, focus, static_cast<QKeyEvent *>(event))) return true;
        // Once per key: at the widget it was sent to, not again on its way up.
        if (!focus || watched != focus) return false;
        // An open menu, or the menu bar that Alt put in keyboard mode, takes
        // its letters itself: one that picks no entry is no line's start.
        if (QApplication::activePopupWidget() || qobject_cast<QMenuBar *>(focus)) return false;
        kit::Form *main = gui_main_form();
        kit::Form *command = gui_command_form();
        if (!main || !command || focus->window() != main->widget()) return false;
        auto *k = static_cast<QKeyEvent *>(event);
        if (walk_windows(k)) return true;
        QWidget *line = command->item("Command_Line");
        if (!line || focus == line || !line->isEnabled()) return false;
        bool to_line = k->key() == Qt::Key_L && k->modifiers() == Qt::ControlModifier;
        if (!to_line && gui_focus_takes_text(focus)) return false;
        bool forward = !to_line && printable(k);
        to_line = to_line || forward || (k->key() == Qt::Key_Escape && k->modifiers() == Qt::NoModifier);
        if (!to_line) return false;
        gui_command_take_keyboard();
        if (forward && line->hasFocus()) {
            QKeyEvent again(QEvent::KeyPress, k->key(), k->modifiers(), k->text(), k->isAutoRepeat(), k->count());
            QCoreApplication::sendEvent(line, &again);
        }
        return true;
    }
};

}  // namespace

bool gui_focus_takes_text(const QWidget *w)
{
    for (int up = 0; w && up < 2; up++, w = w->parentWidget()) {
        if (auto *e = qobject_cast<const QLineEdit *>(w)) return !e->isReadOnly();
        if (qobject_cast<const QAbstractSpinBox *>(w)) return true;
        if (auto *c = qobject_cast<const QComboBox *>(w)) return c->isEditable();
        if (auto *t = qobject_cast<const QTextEdit *>(w)) return !t->isReadOnly();
        if (auto *p = qobject_cast<const QPlainTextEdit *>(w)) return !p->isReadOnly();
    }
    return false;
}

void gui_focus_keys_install()
{
    static KeyWatch *watch = nullptr;
    if (watch || !qApp) return;
    watch = new KeyWatch(qApp);
    qApp->installEventFilter(watch);
}
