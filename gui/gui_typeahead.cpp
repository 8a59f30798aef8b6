// A user who types line after line does not look up at each one: a notice
// that comes up inside a command (a More pause, an error, a wait) must not
// take the keys of the lines typed after it, nor be answered by the Return
// that ends one of them.  Its keys are the command line's; the lines they
// end wait, whole and in order, and run as typed once the command is over
// and the notice gone.
#include "gui/gui_typeahead.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <deque>

#include "engine/session/sess_print.h"
#include "gui/gui_fe.h"
#include "gui/gui_run.h"
#include "gui/gui_windows.h"
#include "gui/kit/kit_form.h"

namespace {

// A line ended while the program could not take it, or a palette key.
struct waiting_entry {
    std::string line;
    QPointer<QAction> key;
};
std::deque<waiting_entry> waiting;
bool drain_posted = false;
// What the help line showed before it listed the waiting lines.
bool listing_shown = false;

// Looks again this much later while the program is not free.
constexpr int RETRY_MS = 20;

QLineEdit *command_line()
{
    kit::Form *c = gui_command_form();
    return c && !c->closing() ? c->itemAs<QLineEdit>("Command_Line") : nullptr;
}

// The main window's entry that a key runs (the palette's function keys).
QAction *entry_of_key(const kit::TypedKey &k)
{
    kit::Form *main = gui_main_form();
    if (!main || !main->widget()) return nullptr;
    QKeySequence pressed(QKeyCombination(k.modifiers & ~Qt::KeypadModifier, Qt::Key(k.key)));
    for (QAction *a : main->widget()->findChildren<QAction *>())
        if (!a->shortcut().isEmpty() && a->shortcut() == pressed) return a;
    return nullptr;
}

// The editing a line takes while its window is busy (a disabled line takes
// no key events): characters, the cursor keys, Backspace, Delete, a paste.
void edit(QLineEdit *e, const kit::TypedKey &k)
{
    bool mark = k.modifiers & Qt::ShiftModifier;
    Qt::KeyboardModifiers mods = k.modifiers & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if (mods == Qt::NoModifier) {
        switch (k.key) {
        case Qt::Key_Backspace: e->backspace(); return;
        case Qt::Key_Delete: e->del(); return;
        case Qt::Key_Left: e->cursorBackward(mark); return;
        case Qt::Key_Right: e->cursorForward(mark); return;
        case Qt::Key_Home: e->home(mark); return;
        case Qt::Key_End: e->end(mark); return;
        default: break;
        }
    }
    if (mods == Qt::ControlModifier && k.key == Qt::Key_V) {
        e->paste();
        return;
    }
    if (mods != Qt::NoModifier) return;
    if (!k.text.isEmpty() && k.text[0].isPrint()) e->insert(k.text);
}

// The help line lists what waits, so that the lines are seen to be kept;
// once nothing waits it shows the engine's help line again.
void show_waiting()
{
    if (waiting.empty()) {
        if (listing_shown) gui_command_show_help(gui_help_text);
        listing_shown = false;
        return;
    }
    std::string list;
    for (const waiting_entry &w : waiting) {
        if (!list.empty()) list += "; ";
        list += w.key ? w.key->shortcut().toString().toStdString() : w.line.empty() ? "(repeat)" : w.line;
    }
    gui_command_show_help(("{Typed ahead:} " + sess_markup_literal(list.c_str())).c_str());
    listing_shown = true;
}

// Free: no notice or dialog is up, the engine is outside any command and
// the command line takes keys again.
bool program_free()
{
    QLineEdit *e = command_line();
    return e && e->isEnabled() && !QApplication::activeModalWidget() && !gui_engine_busy && !gui_modal_guard;
}

void post_drain(int ms);

void drain()
{
    drain_posted = false;
    while (!waiting.empty()) {
        if (!command_line()) {
            waiting.clear();
            break;
        }
        if (!program_free()) {
            post_drain(RETRY_MS);
            return;
        }
        waiting_entry next = waiting.front();
        waiting.pop_front();
        show_waiting();
        if (next.key) {
            if (next.key->isEnabled()) next.key->trigger();
        } else {
            gui_command_run_ahead(next.line);
        }
    }
    show_waiting();
}

void post_drain(int ms)
{
    if (drain_posted) return;
    drain_posted = true;
    QTimer::singleShot(ms, drain);
}

void add(waiting_entry entry)
{
    waiting.push_back(std::move(entry));
    show_waiting();
    post_drain(0);
}

}  // namespace

std::string gui_typeahead_notice_key(const kit::TypedKey &k)
{
    Qt::KeyboardModifiers mods = k.modifiers & ~Qt::KeypadModifier;
    if (k.key == Qt::Key_Escape && mods == Qt::NoModifier) return "Cancel";
    if (k.key == Qt::Key_C && mods == Qt::ControlModifier) return "Cancel";
    QLineEdit *e = command_line();
    if ((k.key == Qt::Key_Return || k.key == Qt::Key_Enter) && mods == Qt::NoModifier) {
        if (!e || e->text().isEmpty()) return "Ok";
        add({e->text().toLatin1().toStdString(), nullptr});
        e->clear();
        return "";
    }
    if (QAction *a = entry_of_key(k)) {
        // Stop is meant for now, not after the lines typed before it: at a
        // pause inside a command it ends that command, as Cancel does; at a
        // wait it stops at once.
        if (a->objectName() == "M_Exec_Stop") {
            if (QApplication::activeModalWidget()) return "Cancel";
            if (a->isEnabled()) a->trigger();
            return "";
        }
        add({"", a});
        return "";
    }
    if (e) edit(e, k);
    return "";
}

std::string gui_typeahead_hint(bool with_cancel)
{
    if (with_cancel)
        return "Return on an empty command line: OK.  Escape or Ctrl+C: Cancel.\n"
               "What you type goes to the command line and runs once this is over.";
    return "Escape, or Return on an empty command line, closes this.\n"
           "What you type goes to the command line and runs once this is closed.";
}

bool gui_typeahead_answer_notice(bool escape)
{
    for (const QPointer<kit::Notice> &n : kit::Notice::open())
        if (n && n->spec().keysTo) {
            n->answer(escape ? "Cancel" : "Ok");
            return true;
        }
    return false;
}

bool gui_typeahead_queue(const std::string &line)
{
    if (waiting.empty()) return false;
    add({line, nullptr});
    return true;
}

size_t gui_typeahead_waiting() { return waiting.size(); }

void gui_typeahead_reset()
{
    waiting.clear();
    show_waiting();
}
