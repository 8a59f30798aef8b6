/*
 * Opens, fills and runs the command dialogs listed in the tables of group_tables, keeping one
 * dlg_state per resource name. open_desc loads the form, applies capacities, binds triggers, the
 * file chooser and the Ok, Apply and Cancel buttons, then calls the table's fill. Ok and Apply go
 * through confirm to the table's confirm, which composes a dlg_line whose spans remember the item
 * each piece of text came from. dlg_run checks that text with cmd_parse_line and marks the item
 * under the error offset, or runs the line and records it in dlg_checked_lines. The busy flag, set
 * while a line runs, makes close requests refuse.
 */
#include "gui/dlg_core.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <QStringListModel>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "engine/run/brk_list.h"
#include "engine/cmdline/cmd_dispatch.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "base/fe.h"
#include "engine/session/input_line.h"
#include "engine/run/stream_io.h"
#include "engine/run/watch_list.h"
#include "gui/dlg.h"
#include "gui/gui_menu_dispatch.h"
#include "gui/gui_run.h"
#include "gui/gui_shared.h"
#include "gui/gui_windows.h"
#include "gui/kit/kit_app.h"
#include "instr/errmsg.h"
#include "target/device.h"
#include "target/devtype.h"

// Appended by dlg_run before each check; tests read it and dlg_reset empties it.
std::vector<dlg_checked_line> dlg_checked_lines;

namespace {

// The engine reads no more of a line than this.
constexpr size_t LINE_MAX_TEXT = LINE_BUFFER - 1;

// Searched in this order by dlg_find, so the first table holding a name wins, and dlg_resources
// lists names in the same order.
const dlg_desc *const group_tables[] = {dlg_file_table,  dlg_show_table,  dlg_data_table,  dlg_device_table,
                                        dlg_exec_table,  dlg_break_table, dlg_window_table};

// One entry per resource, created on first use by operator[] and kept after its form closes, so
// reopening reuses the entry and open_desc resets its fields.
std::map<std::string, dlg_state> states;

// Undoes dlg_report's outline, tooltip and message, so a new confirm starts with no old error
// shown.
void clear_mark(dlg_state &st)
{
    if (st.marked) {
        st.marked->setStyleSheet(QString());
        st.marked->setToolTip(QString());
    }
    st.marked = nullptr;
    if (st.form)
        if (QWidget *m = st.form->item("Message")) kit::setText(m, "");
}

// Views still showing the model are detached before it is deleted, so none is left holding a freed
// model.
void drop_model(dlg_state &st)
{
    if (!st.model) return;
    if (st.form && st.form->widget())
        for (QListView *v : st.form->widget()->findChildren<QListView *>())
            if (v->model() == st.model) v->setModel(nullptr);
    delete st.model;
    st.model = nullptr;
}

// The close hook: 1 refuses (a confirm of this dialog is running).
int close_hook(dlg_state &st)
{
    // 0 allows the close; closing an open dialog frees its model and marks it closed, and the form
    // pointer is left for close_now to destroy.
    if (st.busy) return 1;
    if (st.open) {
        drop_model(st);
        st.open = 0;
    }
    return 0;
}

void close_now(dlg_state &st)
{
    // A refused close leaves the form as it is; otherwise its deletion is deferred through
    // destroyLater.
    if (close_hook(st)) return;
    if (st.form) st.form->destroyLater();
}

// Returns 0 without calling the table when the form is gone, closed or already running, so a
// second click during a run does nothing.
int confirm(const dlg_desc *d)
{
    dlg_state &st = states[d->resource];
    kit::Form *f = st.form;
    if (!f || !st.open || st.busy) return 0;
    clear_mark(st);
    int result = 0;
    // The table's confirm runs inside kit::guarded with the "dialog" label.
    kit::guarded("dialog", [&] { result = d->confirm(f, st); });
    // busy is cleared here as well, so a confirm that never reaches dlg_run's own clearing still
    // leaves the dialog closable.
    st.busy = 0;
    return result;
}

// Items named in the table that are not buttons are skipped; the QPointer keeps a destroyed form
// from being touched.
void bind_triggers(kit::Form *f, const dlg_trigger *t)
{
    for (; t && t->button; t++) {
        auto *b = qobject_cast<QAbstractButton *>(f->item(t->button));
        if (!b) continue;
        QPointer<kit::Form> self(f);
        // The row is copied so the lambda does not depend on the table's storage.
        const dlg_trigger row = *t;
        bool radio = qobject_cast<QRadioButton *>(b) != nullptr;
        // clicked comes from the user only: fills and presets never run it.
        QObject::connect(b, &QAbstractButton::clicked, f, [self, row, radio](bool on) {
            // A radio button acts only when it becomes checked; a check box enables its target on
            // and reverses on off, as row.enable says.
            if (!self || (radio && !on)) return;
            dlg_set_enabled(self, row.target, on ? row.enable : !row.enable);
        });
    }
}

void bind_chooser(const dlg_desc *d, kit::Form *f)
{
    const dlg_chooser *c = d->chooser;
    if (!c) return;
    auto *b = qobject_cast<QAbstractButton *>(f->item(c->button));
    if (!b) return;
    QPointer<kit::Form> self(f);
    const char *resource = d->resource;
    QObject::connect(b, &QAbstractButton::clicked, f, [self, c, resource] {
        if (!self) return;
        // A negative kind in the table defers to the kind open_desc stored, which is how
        // Save_Mem's chooser follows the menu entry that opened it.
        int kind = c->kind >= 0 ? c->kind : states[resource].file_kind;
        auto *field = qobject_cast<QLineEdit *>(self->item(c->field));
        // The path must fit the field's own maxLength, or 255 when the field is not a line edit.
        int room = field ? field->maxLength() : 255;
        std::string path = gui_file_chooser(kind, c->open, [room](const std::string &p) {
            // The path goes into a quoted argument, and whole into its field.
            if (!gui_chooser_path_ok(p)) return false;
            if (int(p.size()) > room) {
                fe_report_error("File name too long");
                return false;
            }
            return true;
        });
        if (!path.empty() && self) kit::setText(self->item(c->field), path);
    });
}

// Returns 0 when the dialog is already open or its form fails to load; otherwise it opens it
// fresh, centred and application-modal.
int open_desc(const dlg_desc *d, int file_kind)
{
    dlg_state &st = states[d->resource];
    if (st.open) return 0;
    kit::Form *main = gui_main_form();
    kit::Form *f = kit::Form::load(d->resource, kit::Form::Role::Dialog, main ? main->widget() : nullptr);
    if (!f) return 0;
    // A model left from an earlier opening is freed before the new form takes the state.
    drop_model(st);
    st.form = f;
    st.open = 1;
    st.busy = 0;
    st.file_kind = file_kind;
    st.marked = nullptr;
    // No window record: the walks over the windows pass the dialogs by.
    f->clientData = nullptr;
    // Each capacity row sets its item's limit through kit::setCapacity; a null table is skipped.
    for (const dlg_capacity *c = d->capacities; c && c->item; c++) kit::setCapacity(f->item(c->item), c->bytes);
    bind_triggers(f, d->triggers);
    bind_chooser(d, f);
    QPointer<kit::Form> self(f);
    if (auto *ok = qobject_cast<QAbstractButton *>(f->item("Ok")))
        QObject::connect(ok, &QAbstractButton::clicked, f, [d, self] {
            // self is tested again after confirm because the line it ran may have destroyed the
            // form; only a successful confirm closes the dialog.
            if (self && confirm(d) && self) {
                close_now(states[d->resource]);
                // The dialog's line has run: the next one is typed on the
                // command line, not in a window the line opened.
                kit::later(gui_command_take_keyboard);
            }
        });
    if (auto *apply = qobject_cast<QAbstractButton *>(f->item("Apply")))
        QObject::connect(apply, &QAbstractButton::clicked, f, [d, self] {
            if (self) confirm(d);
        });
    if (auto *cancel = qobject_cast<QAbstractButton *>(f->item("Cancel")))
        QObject::connect(cancel, &QAbstractButton::clicked, f, [d, self] {
            if (self) close_now(states[d->resource]);
        });
    // The window's own close request goes through the same busy test as Cancel and Ok.
    f->onCloseRequest = [d] { return close_hook(states[d->resource]) == 0; };
    if (QWidget *w = f->widget()) w->setWindowModality(Qt::ApplicationModal);
    // fill runs after the bindings and before the form is shown, inside kit::guarded.
    if (d->fill) kit::guarded("dialog fill", [&] { d->fill(f, st); });
    f->centreOnScreen();
    f->open();
    return 1;
}

const char *item_at(const dlg_line &line, int offset, size_t *from)
{
    // A negative error offset matches no item.
    if (offset < 0) return nullptr;
    // Spans are inclusive at the end, so an error just past an item's last character still marks
    // it, and the first matching span wins. Empty spans never match: with "12" at [8,10), offset
    // 10 still gives that item.
    for (const dlg_line::span &s : line.spans)
        if (size_t(offset) >= s.from && size_t(offset) <= s.to && s.to > s.from) {
            *from = s.from;
            return s.item;
        }
    return nullptr;
}

}  // namespace

// ---------- the public side ----------
const dlg_desc *dlg_find(const char *resource)
{
    // Linear search with strcmp; a null return lets callers open nothing for an unknown name.
    for (const dlg_desc *table : group_tables)
        for (const dlg_desc *d = table; d->resource; d++)
            if (std::strcmp(d->resource, resource) == 0) return d;
    return nullptr;
}

int dlg_open(const char *resource)
{
    const dlg_desc *d = dlg_find(resource);
    return d ? open_desc(d, 0) : 0;
}

int dlg_open_save_mem(int file_kind)
{
    const dlg_desc *d = dlg_find("Save_Mem");
    return d ? open_desc(d, file_kind) : 0;
}

kit::Form *dlg_form(const char *resource)
{
    auto it = states.find(resource);
    // A closed dialog has no form here even while its map entry remains.
    return it != states.end() && it->second.open ? it->second.form.data() : nullptr;
}

std::vector<std::string> dlg_resources()
{
    std::vector<std::string> out;
    for (const dlg_desc *table : group_tables)
        for (const dlg_desc *d = table; d->resource; d++) out.push_back(d->resource);
    return out;
}

// Forms are deleted at once rather than through destroyLater, and their models are detached first.
void dlg_reset()
{
    for (auto &[name, st] : states) {
        drop_model(st);
        if (st.form) delete st.form.data();
    }
    states.clear();
    dlg_checked_lines.clear();
}

// ---------- composing ----------
dlg_line &dlg_line::lit(const std::string &s)
{
    text += s;
    return *this;
}

dlg_line &dlg_line::num(long v)
{
    text += std::to_string(v);
    return *this;
}

dlg_line &dlg_line::item(const char *path, const std::string &value)
{
    // The span covers [start, end) of value within text, so a parse error offset can be traced
    // back to this item.
    spans.push_back({text.size(), text.size() + value.size(), path});
    text += value;
    return *this;
}

dlg_line &dlg_line::quoted(const char *path, const std::string &value)
{
    // Only the first offending item is recorded; the line is still composed, and dlg_run refuses
    // it before any check.
    if (value.find('"') != std::string::npos && !bad_item) {
        bad_item = path;
        bad_message = "A file name or argument in double quotes cannot hold a double quote";
    }
    text += '"';
    item(path, value);
    text += '"';
    return *this;
}

// Gives "start" alone, or "start..end" when the end item has text, e.g. "100..1ff".
void dlg_add_range(dlg_line &line, kit::Form *f, const char *start, const char *end)
{
    line.item(start, dlg_text(f, start));
    std::string last = dlg_text(f, end);
    if (!last.empty()) line.lit("..").item(end, last);
}

// ---------- reading ----------
std::string dlg_text(kit::Form *f, const char *path) { return kit::text(f->item(path)); }

// 0 when the item is missing or is not a spin box.
int dlg_value(kit::Form *f, const char *path)
{
    auto *s = qobject_cast<QSpinBox *>(f->item(path));
    return s ? s->value() : 0;
}

int dlg_radio(kit::Form *f, const char *path) { return kit::radioPosition(f->item(path)); }

bool dlg_checked(kit::Form *f, const char *path) { return kit::checked(f->item(path)); }

bool dlg_is_set(kit::Form *f, const char *path)
{
    auto *b = qobject_cast<QAbstractButton *>(f->item(path));
    return b && b->isChecked();
}

bool dlg_enabled(kit::Form *f, const char *path)
{
    QWidget *w = f->item(path);
    return w && w->isEnabled();
}

// Text of the first selected row of a QListWidget, or an empty string when nothing is selected or
// the item is missing.
std::string dlg_row(kit::Form *f, const char *path)
{
    auto *l = qobject_cast<QListWidget *>(f->item(path));
    if (!l) return {};
    auto sel = l->selectedItems();
    return sel.isEmpty() ? std::string() : sel.first()->text().toStdString();
}

// Sorted so rows are run in list order, whatever order they were selected in.
std::vector<int> dlg_row_numbers(kit::Form *f, const char *path)
{
    std::vector<int> out;
    auto *v = qobject_cast<QListView *>(f->item(path));
    if (!v || !v->selectionModel()) return out;
    for (const QModelIndex &i : v->selectionModel()->selectedRows()) out.push_back(i.row());
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> dlg_rows(kit::Form *f, const char *path)
{
    std::vector<std::string> out;
    auto *v = qobject_cast<QListView *>(f->item(path));
    if (!v || !v->model()) return out;
    for (int r : dlg_row_numbers(f, path))
        out.push_back(v->model()->data(v->model()->index(r, 0)).toString().toStdString());
    return out;
}

// ---------- filling ----------
void dlg_fill_list(kit::Form *f, const char *path, const std::vector<std::string> &rows)
{
    // Rows are cleared first and given the font's height; the first row is selected so a confirm
    // without a choice still reads a row.
    auto *l = qobject_cast<QListWidget *>(f->item(path));
    if (!l) return;
    l->clear();
    int height = l->fontMetrics().height();
    for (const std::string &r : rows) {
        auto *it = new QListWidgetItem(QString::fromStdString(r), l);
        it->setSizeHint(QSize(it->sizeHint().width(), height));
    }
    if (l->count() > 0) l->setCurrentRow(0);
}

bool dlg_select_text(kit::Form *f, const char *path, const std::string &text)
{
    auto *l = qobject_cast<QListWidget *>(f->item(path));
    if (!l) return false;
    for (int i = 0; i < l->count(); i++)
        if (l->item(i)->text().toStdString() == text) {
            l->setCurrentRow(i);
            return true;
        }
    return false;
}

// The new model is installed before the old one is deleted, so the view never shows a freed model;
// st.model owns the current one until drop_model.
void dlg_set_model(kit::Form *f, dlg_state &st, const char *path, const std::vector<std::string> &rows)
{
    auto *v = qobject_cast<QListView *>(f->item(path));
    if (!v) return;
    QStringList list;
    for (const std::string &r : rows) list << QString::fromStdString(r);
    auto *model = new QStringListModel(list);
    QStringListModel *old = st.model;
    v->setModel(model);
    st.model = model;
    delete old;
}

void dlg_set_value(kit::Form *f, const char *path, int value)
{
    if (auto *s = qobject_cast<QSpinBox *>(f->item(path))) {
        // Signals are blocked so the preset triggers no value-change handlers.
        QSignalBlocker block(s);
        s->setValue(value);
    }
}

void dlg_set_enabled(kit::Form *f, const char *path, bool on)
{
    if (QWidget *w = f->item(path)) w->setEnabled(on);
}

void dlg_set_radio_named(kit::Form *f, const char *group, const char *button)
{
    std::string path = std::string(group) + "/" + button;
    kit::setChecked(f->item(path), true);
}

// ---------- rows from engine state ----------
std::vector<std::string> dlg_device_rows()
{
    std::vector<std::string> rows;
    // One row per device slot: "Dv0", "Dv1" and so on up to DEVICE_SLOTS - 1.
    for (int d = 0; d < DEVICE_SLOTS; d++) rows.push_back("Dv" + std::to_string(d));
    return rows;
}

std::vector<std::string> dlg_region_rows()
{
    std::vector<std::string> rows;
    // No device type yields an empty list.
    if (!cur_device_type) return rows;
    // A space split into several regions (two "pi" banks) is one name to the
    // commands these rows compose: it is offered once, where it first stands.
    for (int i = 0; i < cur_device_type->region_count; i++) {
        const char *name = cur_device_type->regions[i].name;
        if (std::find(rows.begin(), rows.end(), name) == rows.end()) rows.push_back(name);
    }
    return rows;
}

std::vector<std::string> dlg_register_rows()
{
    std::vector<std::string> rows;
    if (!cur_device_type) return rows;
    for (int g = 0; g < cur_device_type->group_count; g++) {
        const register_group &group = cur_device_type->groups[g];
        if (!group.desc) continue;
        std::vector<std::string> names;
        for (int r = 0; r < group.desc->register_count; r++) {
            const register_entry &e = group.desc->registers[r];
            // Entries flagged 0x10, and the nameless one the core group
            // starts with, are placeholders nobody can name.
            if ((e.format & 0x10u) || !e.name || !*e.name) continue;
            names.push_back(e.name);
        }
        // Names come out in the order gui_next_name walks them, each with its group's suffix
        // appended, if the group has one.
        for (int i = gui_next_name(names, -1); i >= 0; i = gui_next_name(names, i))
            rows.push_back(names[i] + (group.suffix ? group.suffix : ""));
    }
    return rows;
}

std::vector<std::string> dlg_number_rows(const std::vector<int> &numbers)
{
    std::vector<std::string> rows;
    // "#`" prefixes each number, e.g. 7 gives "#`7", the same form the break dialogs write.
    for (int n : numbers) rows.push_back("#`" + std::to_string(n));
    return rows;
}

std::vector<int> dlg_breakpoint_numbers(int enabled)
{
    std::vector<int> out;
    if (!cur_device_state) return out;
    // -1 takes all breakpoints; otherwise only those whose enabled flag matches in truth value.
    for (const breakpoint *b = cur_device_state->breakpoints; b; b = b->next)
        if (enabled < 0 || (b->enabled != 0) == (enabled != 0)) out.push_back(b->number);
    return out;
}

std::vector<int> dlg_stream_numbers(int output)
{
    std::vector<int> out;
    if (!cur_device_state) return out;
    // Only streams numbered above 0 are offered.
    for (const io_stream *s = output ? cur_device_state->output_streams : cur_device_state->input_streams; s;
         s = s->next)
        if (s->number > 0) out.push_back(s->number);
    return out;
}

int dlg_next_free_breakpoint() { return gui_next_free_number(dlg_breakpoint_numbers(-1)); }

int dlg_next_free_stream(int output)
{
    std::vector<int> numbers = dlg_stream_numbers(output);
    std::sort(numbers.begin(), numbers.end());
    return gui_next_free_number(numbers);
}

const char *dlg_watch_letter(kit::Form *f)
{
    // Indexed by the Radix position; positions 1 and 2 both give "f", and an unknown position
    // gives "".
    static const char *const letters[] = {"d", "f", "f", "h", "u"};
    int position = dlg_radio(f, "Radix");
    return position >= 0 && position < 5 ? letters[position] : "";
}

void dlg_radix_buttons(kit::Form *f)
{
    // Fixed whatever the current device, so only the fractional button can be chosen.
    dlg_set_enabled(f, "Radix/Fractional", true);
    dlg_set_enabled(f, "Radix/Floating_Point", false);
}

// ---------- checking and running ----------
void dlg_report(kit::Form *f, dlg_state &st, const char *item, const char *message)
{
    {
        gui_counting answering(gui_dialog_answering);  // its reports answer the button
        fe_report_error(message);
    }
    // The form is marked only when it is still this dialog's current form.
    if (!f || st.form != f) return;
    if (QWidget *m = f->item("Message")) kit::setText(m, message);
    QWidget *w = item ? f->item(item) : nullptr;
    if (!w) return;
    // The refused item is outlined and holds the reason; its text stays.
    w->setStyleSheet(QString("%1 { border: 1px solid red; }").arg(w->metaObject()->className()));
    // The outline uses the widget's class name, e.g. "QLineEdit { border: 1px solid red; }";
    // clear_mark removes it at the next confirm.
    w->setToolTip(QString::fromStdString(message));
    w->setFocus();
    st.marked = w;
}

// Refuses a bad quoted item, then a line too long for the engine, and only then parses and runs.
// The text is copied into a buffer because cmd_parse_line takes a modifiable one.
int dlg_run(kit::Form *f, dlg_state &st, const dlg_line &line)
{
    if (line.bad_item) {
        dlg_report(f, st, line.bad_item, line.bad_message.c_str());
        return 0;
    }
    // The limit leaves one byte of LINE_BUFFER for the terminator that snprintf writes.
    if (line.text.size() > LINE_MAX_TEXT) {
        // Cutting would run a different command.
        dlg_report(f, st, nullptr, "Command line too long");
        return 0;
    }
    char text[LINE_BUFFER];
    std::snprintf(text, sizeof text, "%s", line.text.c_str());
    // busy is set before the check so the dialog cannot be closed while its line is checked or
    // run.
    st.busy = 1;
    // Recorded before the check as not run, and marked as run only once the parse succeeds.
    dlg_checked_lines.push_back({line.text, false});
    if (!cmd_parse_line(text, 1)) {
        std::string message = error_message();
        size_t from = 0;
        // Maps the error offset back to an item: for "break #`12 x" with "12" spanning [8,10),
        // offset 9 marks Number and puts the cursor at 1.
        const char *item = item_at(line, command_line.error_offset, &from);
        int offset = command_line.error_offset;
        dlg_report(f, st, item, message.c_str());
        // The cursor is placed only when the item is a line edit and the form is still current.
        if (item && f && st.form == f)
            if (auto *e = qobject_cast<QLineEdit *>(f->item(item))) e->setCursorPosition(int(offset - from));
        st.busy = 0;
        return 0;
    }
    dlg_checked_lines.back().ran = true;
    // What the command reports as it runs answers the button too; a run it
    // starts reports its stop later, as any run does.
    {
        gui_counting answering(gui_dialog_answering);
        gui_run_command_line(text);
    }
    st.busy = 0;
    return 1;
}

int dlg_run_on_devices(kit::Form *f, dlg_state &st, const dlg_line &line)
{
    // Selected device rows, sorted; with none selected the line runs once on the current device.
    std::vector<int> devices = dlg_row_numbers(f, "Device/Devices");
    int keep = current_device;
    int ran = 0;
    // Devices are taken in ascending order, and the loop stops at the first refused line.
    if (devices.empty()) {
        ran = dlg_run(f, st, line);
    } else {
        for (int d : devices) {
            dev_select(d);
            ran = dlg_run(f, st, line);
            if (!ran) break;
        }
    }
    // The device that was current is restored only when dev_record still finds it; the prompt is
    // shown in either case.
    if (dev_record(keep)) dev_select(keep);
    cmd_show_prompt();
    return ran;
}

// Runs one composed line per selected row and returns 0 when nothing is selected or at the first
// refusal. The refill runs only after every row succeeds.
int dlg_run_rows(kit::Form *f, dlg_state &st, const char *list,
                 const std::function<dlg_line(const std::string &row)> &compose, bool refill)
{
    std::vector<std::string> rows = dlg_rows(f, list);
    if (rows.empty()) return 0;
    for (const std::string &row : rows)
        if (!dlg_run(f, st, compose(row))) return 0;
    const dlg_desc *d = dlg_find(f->name().c_str());
    // The dialog is found again by its form's name, and refilled only while that form is still
    // current.
    if (refill && d && d->fill && st.form == f) d->fill(f, st);
    return 1;
}

// Only watches numbered above 0 are listed.
std::vector<int> dlg_watch_numbers()
{
    std::vector<int> out;
    if (!cur_device_state) return out;
    for (const watch_entry *w = cur_device_state->watches; w; w = watch_next(w))
        if (w->number > 0) out.push_back(int(w->number));
    return out;
}
