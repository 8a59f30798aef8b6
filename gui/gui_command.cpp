// The command window: the line to type commands into, the prompt, the help
// and error lines, and the command history as an editable list.
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cstring>

#include "engine/cmdline/cmd_dispatch.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "base/fe.h"
#include "engine/session/input_line.h"
#include "engine/session/scr_screen.h"
#include "engine/session/sess_devices.h"
#include "engine/session/sess_print.h"
#include "gui/gui_fe.h"
#include "gui/gui_run.h"
#include "gui/gui_typeahead.h"
#include "gui/gui_windows.h"
#include "gui/kit/kit_app.h"
#include "gui/kit/kit_cell.h"
#include "gui/kit/kit_items.h"
#include "gui/win_record.h"
#include "instr/errmsg.h"

namespace {

QPointer<kit::Form> command;
// Completion state: a word was completed, its help topic, and the line as
// the completion left it (the word and its blank).
bool completed = false;
std::string completed_topic;
std::string completed_text;
// While a line typed here runs, its errors go to the error line (the
// session shows them as every error): a notice would take the keys of the
// lines typed after it, and its OK would be pressed by the next blank.
int typed_running = 0;
std::string typed_error;

QLineEdit *line_edit() { return command ? command->itemAs<QLineEdit>("Command_Line") : nullptr; }
kit::CellTable *history() { return command ? command->itemAs<kit::CellTable>("Command_History") : nullptr; }

// The help, error and prompt lines are set after every command and every
// stop, nearly always to what they show already: each keeps its item and its
// text, and an unchanged text costs a comparison.
struct shown_line {
    const char *item;
    QPointer<QWidget> widget;
    std::string text;
    bool valid = false;
};
shown_line help_line{"Help_Line", nullptr, {}, false}, error_line{"Error_Line", nullptr, {}, false},
    prompt_line{"Command_Prompt", nullptr, {}, false};

// The line's item in the current command window, or null; a new window
// starts its lines afresh.
QWidget *line_item(shown_line &l)
{
    if (!command) return nullptr;
    if (!l.widget || !command->widget() || !command->widget()->isAncestorOf(l.widget)) {
        l.widget = command->item(l.item);
        l.valid = false;
    }
    return l.widget;
}

void show_styled(shown_line &l, const char *text)
{
    QWidget *w = line_item(l);
    if (!w || (l.valid && l.text == text)) return;
    kit::styledSet(w, gui_brace_runs(text));
    l.text = text;
    l.valid = true;
}

void clear_completion()
{
    completed = false;
    completed_topic.clear();
    completed_text.clear();
}

void empty_line_later()
{
    QPointer<QLineEdit> e = line_edit();
    kit::later([e] {
        if (e) e->clear();
    }, e);
}

void refresh_session()
{
    if (window_record *s = window_find(WIN_SESSION, -2, -1))
        if (s->update) s->update(s->dialog, 0);
}

// Steps 3 and 4 of Enter: check, then run; refused -> false.  A line from
// the command line `from` leaves it as soon as it is accepted, so that what
// is typed while it runs (at a More pause or a notice) starts a line of its
// own; a refused one stays there, with the cursor at the error when the
// refusal is shown.
bool check_and_run(char *buf, QLineEdit *from, bool show_refusal)
{
    if (!cmd_parse_line(buf, 1)) {
        if (show_refusal) {
            int len = int(std::strlen(buf));
            if (from && command_line.error_offset >= 0 && command_line.error_offset <= len)
                from->setCursorPosition(command_line.error_offset);
            cmd_show_parse_error(buf);
        }
        return false;
    }
    if (from) {
        from->clear();
        clear_completion();
    }
    hold_count = 1;
    gui_command_typed([buf] {
        gui_run_checked_on_devices(buf);
        return true;
    });
    return true;
}

// The prompt that follows a line empties the error line: an error of the
// line that ran is shown again under it.
void show_typed_error()
{
    if (!typed_error.empty()) fe_set_error_line(typed_error.c_str());
    typed_error.clear();
}

// Enter on a line: an empty one takes the newest history line, a line
// whose first word was not completed yet is completed, then it is checked
// and run, from the command line `e` when set (a line typed ahead has
// none), and the prompt shown again.  Returns false when the line was
// refused.
bool enter_line(char *buf, QLineEdit *e)
{
    if (!e || !completed) {
        if (!buf[0]) {
            std::snprintf(buf, LINE_BUFFER, "%s", command_history[0]);
            if (e) e->setText(QString::fromLatin1(buf));
        } else {
            const char *topic = cmd_complete_word(buf);
            if (e) completed_topic = topic ? topic : "";
        }
    }
    QPointer<kit::Form> self = command;
    if (!check_and_run(buf, e, true)) return false;
    dev_make_current_only(current_device);
    if (self && !self->closing()) {
        cmd_show_prompt();
        show_typed_error();
    }
    return true;
}

void enter()
{
    QLineEdit *e = line_edit();
    if (!e) return;
    char buf[LINE_BUFFER] = {};
    std::snprintf(buf, 255, "%s", e->text().toLatin1().constData());
    QPointer<kit::Form> self = command;
    // Lines typed ahead still wait: this one runs after them.
    if (gui_typeahead_queue(buf)) {
        e->clear();
        clear_completion();
    } else {
        enter_line(buf, e);
        refresh_session();
    }
    // The next line is typed here too, whichever window the line opened or
    // changed.
    if (self && !self->closing()) gui_command_take_keyboard();
}

void abandon()
{
    cmd_show_prompt();
    empty_line_later();
    clear_completion();
}

bool braces_unbalanced(const std::string &before)
{
    int depth = 0;
    for (char c : before) {
        if (c == '{') depth++;
        else if (c == '}' && depth > 0) depth--;
    }
    return depth != 0;
}

// The completion holds while the line still begins with the completed word
// and its blank.  An edit into the word (Backspace, a paste over it) only
// drops the completion: the text stays as the user left it, so the next
// blank completes again and Enter runs what is there.  Keys that type
// nothing (Shift, Ctrl, arrows, Home, End) change nothing at all.
void drop_stale_completion(const std::string &text)
{
    if (completed && text.compare(0, completed_text.size(), completed_text) != 0) clear_completion();
}

// A blank typed right after the first word: the word is completed in place,
// whatever follows the cursor stays behind the blank.
void complete_first_word(QLineEdit *e, const std::string &text, int cursor)
{
    std::string before = text.substr(0, size_t(cursor - 1)), after = text.substr(size_t(cursor));
    if (before.find_first_of(" \t") != std::string::npos) return;
    char buf[LINE_BUFFER] = {};
    std::snprintf(buf, 254, "%s", before.c_str());
    const char *topic = cmd_complete_word(buf);
    completed_topic = topic ? topic : "";
    std::string done = std::string(buf) + " ";
    e->setText(QString::fromStdString(done + after));
    e->setCursorPosition(int(done.size()));
    completed_text = done;
    completed = true;
}

void after_key(QChar typed)
{
    QLineEdit *e = line_edit();
    if (!e) return;
    std::string text = e->text().toStdString();
    int cursor = e->cursorPosition();
    drop_stale_completion(text);
    // Only a character the line took counts; a key the line refused (the
    // line is full) leaves it alone.
    bool took = cursor > 0 && cursor <= int(text.size()) && text[size_t(cursor - 1)] == typed;
    if (typed == '?' && took) {
        std::string before = text.substr(0, size_t(cursor - 1));
        if (braces_unbalanced(before)) return;
        input_show_help(completed ? completed_topic.c_str() : nullptr);
        text.erase(size_t(cursor - 1), 1);
        e->setText(QString::fromStdString(text));
        e->setCursorPosition(cursor - 1);
        refresh_session();
        return;
    }
    if (typed != ' ' || !took) return;
    if (text == " ") {
        e->clear();
        cmd_cycle_help_line(1);
        return;
    }
    if (!completed) {
        complete_first_word(e, text, cursor);
        return;
    }
    if (cursor >= 2 && text[size_t(cursor - 2)] == ' ') {
        text.erase(size_t(cursor - 1), 1);
        e->setText(QString::fromStdString(text));
        e->setCursorPosition(cursor - 1);
        cmd_cycle_help_line(1);
    }
}

class KeyFilter : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress) return false;
        auto *k = static_cast<QKeyEvent *>(event);
        bool ends = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter || k->key() == Qt::Key_Escape;
        if (ends && static_cast<QLineEdit *>(watched)->text().isEmpty() &&
            (k->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
            gui_typeahead_answer_notice(k->key() == Qt::Key_Escape))
            return true;
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            kit::guarded("command", enter);
            return true;
        }
        if (k->key() == Qt::Key_Escape) {
            kit::guarded("command", abandon);
            return true;
        }
        QString typed = k->text();
        // Let the line take the key, then look at what was typed.
        static_cast<QLineEdit *>(watched)->event(event);
        QChar c = typed.isEmpty() ? QChar() : typed[0];
        kit::guarded("command", [c] { after_key(c); });
        return true;
    }
};

// The history rows: at least one per history line, and as many as the pane
// shows, so that the list fills its pane down to the prompt; the lines sit
// at the bottom, the newest last, as in a terminal.
int history_rows(kit::CellTable *h)
{
    int row = std::max(1, h->verticalHeader()->defaultSectionSize());
    return std::max(int(HISTORY_SIZE), h->viewport()->height() / row);
}

// What the list was last filled from: the list, its rows and the history
// lines.  The list is filled after every command and every stop, and the
// history seldom changes in between (a command file's repeated line is
// kept once): comparing every cell's text with its line was most of the
// window's work at a step.  Only this file writes the list's cells (its
// editor never writes back).
struct history_shown {
    QPointer<kit::CellTable> list;
    int rows = -1;
    char lines[HISTORY_SIZE][HISTORY_LINE];
};
history_shown shown_history;

bool history_as_shown(kit::CellTable *h, int rows)
{
    return shown_history.list == h && shown_history.rows == rows && h->rowCount() == rows &&
           std::memcmp(shown_history.lines, command_history, sizeof command_history) == 0;
}

// The newest line is in view when the list is scrolled to its end and to
// its left edge: then scrolling to it would move nothing.
bool newest_in_view(kit::CellTable *h)
{
    QScrollBar *v = h->verticalScrollBar(), *x = h->horizontalScrollBar();
    return v->value() == v->maximum() && x->value() == x->minimum();
}

void fill_history(kit::CellTable *h)
{
    int rows = history_rows(h);
    if (!history_as_shown(h, rows)) {
        if (h->rowCount() != rows) h->setRowCount(rows);
        if (h->columnCount() != 1) h->setColumnCount(1);
        if (h->columnWidth(0) != 2000) h->setColumnWidth(0, 2000);
        for (int r = 0; r < rows; r++) {
            int i = rows - 1 - r;
            QString t = i < HISTORY_SIZE ? QString::fromLatin1(command_history[i]) : QString();
            if (h->cell(r, 0) != t || !h->item(r, 0)) h->setCell(r, 0, t);
        }
        shown_history.list = h;
        shown_history.rows = rows;
        std::memcpy(shown_history.lines, command_history, sizeof command_history);
    }
    if (!newest_in_view(h)) h->scrollToItem(h->item(rows - 1, 0));
}

void command_update(kit::Form *, int full)
{
    kit::CellTable *h = history();
    if (!h) return;
    h->endEdit();
    if (full) h->verticalHeader()->setDefaultSectionSize(kit::lineHeight(h->font()) + 2);
    // Only what changed is touched: an update follows every command and
    // every stop, and each change costs a repaint.
    fill_history(h);
    gui_command_show_prompt();
}

// A new size of the window: the rows follow the pane and the newest line is
// brought back into view at the bottom, unless a row is being edited (its
// row would move under the editor); the next update then does it.
void command_resized()
{
    kit::CellTable *h = history();
    if (h && !h->editing()) fill_history(h);
}

void command_busy(kit::Form *form, int busy)
{
    // Busy: the form first, so that it takes the keyboard off the line or
    // the list before they are disabled; not busy: the form last, so that
    // it gives it back to an enabled item.
    if (busy) form->setBusy(true);
    if (kit::CellTable *h = history()) {
        h->enableEditing(!busy);
        h->setEnabled(!busy);
    }
    if (!busy) {
        if (QLineEdit *e = line_edit()) e->setEnabled(true);
        form->setBusy(false);
    }
}

void command_close(kit::Form *form)
{
    if (command == form) {
        kit::styledClear(form->item("Error_Line"));
        kit::styledClear(form->item("Help_Line"));
        for (shown_line *l : {&help_line, &error_line, &prompt_line}) {
            l->widget = nullptr;
            l->valid = false;
        }
        command = nullptr;
    }
    clear_completion();
    window_close_common(form);
}

}  // namespace

void gui_command_history_commit(int row, const std::string &text)
{
    (void)row;
    char buf[LINE_BUFFER] = {};
    std::snprintf(buf, 255, "%s", text.c_str());
    if (kit::CellTable *h = history()) h->endEdit();
    if (check_and_run(buf, nullptr, false)) show_typed_error();
    refresh_session();
}

void gui_command_key(int key, const std::string &typed)
{
    if (key == Qt::Key_Return) enter();
    else if (key == Qt::Key_Escape) abandon();
    else after_key(typed.empty() ? QChar() : QChar(typed[0]));
}

void gui_command_take_keyboard()
{
    QLineEdit *e = line_edit();
    if (!e || command->closing() || !e->isEnabled()) return;
    // A window inside the main window: the main window is made the active
    // one first (a dialog or another program may hold the keyboard).
    if (QWidget *top = e->window(); top && !top->isActiveWindow() && !QApplication::activeModalWidget() &&
                                    !QApplication::activePopupWidget())
        top->activateWindow();
    if (QMdiArea *desk = kit::Form::desk())
        if (auto *sub = qobject_cast<QMdiSubWindow *>(command->window()); sub && desk->activeSubWindow() != sub)
            desk->setActiveSubWindow(sub);
    e->setFocus(Qt::ShortcutFocusReason);
}

void gui_command_open()
{
    if (command) {
        command->raise();
        gui_command_take_keyboard();
        return;
    }
    window_record *rec = window_load("Command", kit::Form::Role::Desk, WIN_COMMAND, -1, 0, "Command_History",
                                     command_busy, command_update, command_close);
    if (!rec) return;
    kit::Form *form = rec->dialog;
    command = form;
    form->onCloseRequest = [form] {
        command_close(form);
        return false;
    };
    form->onResize = [] { kit::later(command_resized, command); };
    // The help and error lines show a whole line of up to 99 characters in
    // one row, whatever the window's width.
    kit::styledOneRow(form->item("Error_Line"));
    kit::styledOneRow(form->item("Help_Line"));
    QLineEdit *e = line_edit();
    kit::setCapacity(e, 255);
    e->installEventFilter(new KeyFilter(e));
    kit::CellTable *h = history();
    h->horizontalHeader()->hide();
    h->verticalHeader()->hide();
    h->onCommit = [](int row, int, const QString &t) { gui_command_history_commit(row, t.toStdString()); };
    command_update(form, 1);
    cmd_show_prompt();
    e->clear();
    form->place(kit::Align::End, kit::Align::Start);
    form->open();
    gui_command_take_keyboard();
}

bool gui_command_window_open() { return command != nullptr; }

bool gui_command_run_ahead(const std::string &text)
{
    char buf[LINE_BUFFER] = {};
    std::snprintf(buf, 255, "%s", text.c_str());
    QPointer<kit::Form> self = command;
    bool ran = enter_line(buf, nullptr);
    if (!ran) {
        // Not run, and typed unseen: the session keeps the line and why,
        // and an empty command line takes it back to be mended.
        fe_sess_print_raw(text.c_str(), 0);
        std::string why = "{" + sess_markup_literal(error_message()) + "}";
        fe_sess_print(why.c_str(), 1);
        fe_scr_redraw();
        if (QLineEdit *e = line_edit(); e && e->text().isEmpty() && !gui_typeahead_waiting()) {
            e->setText(QString::fromLatin1(text.c_str()));
            if (command_line.error_offset >= 0 && command_line.error_offset <= int(text.size()))
                e->setCursorPosition(command_line.error_offset);
        }
    }
    refresh_session();
    if (self && !self->closing()) gui_command_take_keyboard();
    return ran;
}

bool gui_command_typed(const std::function<bool()> &run)
{
    struct typed_run {
        typed_run()
        {
            ++typed_running;
            typed_error.clear();
        }
        ~typed_run() { --typed_running; }
    };
    bool ran;
    {
        typed_run mark;
        ran = run();
    }
    if (!typed_error.empty() && command && !command->closing()) fe_set_error_line(typed_error.c_str());
    return ran;
}

bool gui_command_typing() { return typed_running > 0; }

void gui_command_show_typed_error()
{
    if (command && !command->closing()) show_typed_error();
}

bool gui_command_takes_error(const char *text)
{
    if (!typed_running || !command || command->closing()) return false;
    typed_error = text;
    fe_set_error_line(text);
    return true;
}
kit::Form *gui_command_form() { return command; }

void gui_command_show_help(const char *text) { show_styled(help_line, text); }
void gui_command_show_error(const char *text) { show_styled(error_line, text); }

void gui_command_show_prompt()
{
    QWidget *w = line_item(prompt_line);
    if (!w || (prompt_line.valid && prompt_line.text == prompt_text)) return;
    kit::setText(w, prompt_text);
    prompt_line.text = prompt_text;
    prompt_line.valid = true;
}
