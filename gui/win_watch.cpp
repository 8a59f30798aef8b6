// Watch windows: numbered per device, each with a watch list of its own
// (registers, addresses or assembler expressions, floating constants and C
// expressions) shown one item per row: number, radix letter, expression and
// value.  The last row is always empty: typing an expression there adds a
// watch.  Edits and double clicks compose command lines ("change",
// "wwatch ... off"); only the radix column changes the window's list
// directly.
#include "gui/win_watch.h"

#include <QHeaderView>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "cdb/cdb_eval.h"
#include "cdb/cdb_frame.h"
#include "cdb/cdb_lookup.h"
#include "cdb/cdb_text.h"
#include "cdb/cdb_value.h"
#include "engine/cmdline/arg_classify.h"
#include "engine/cmdline/cmd_dispatch.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "engine/format/fmt_value.h"
#include "base/fe.h"
#include "engine/session/input_line.h"
#include "engine/format/list_num.h"
#include "engine/session/scr_screen.h"
#include "engine/run/watch_list.h"
#include "gui/kit/kit_app.h"
#include "gui/kit/kit_cell.h"
#include "gui/kit/kit_items.h"
#include "gui/gui_windows.h"
#include "gui/win_cells.h"
#include "gui/win_hooks.h"
#include "gui/win_ruler.h"
#include "instr/errmsg.h"
#include "target/devtype.h"
#include "target/mem_format.h"
#include "target/reg_access.h"

namespace {

enum { COL_NUMBER, COL_RADIX, COL_TEXT, COL_VALUE, COLUMNS };
// Editor capacities: values as the other windows take them; expressions
// short enough that "wwatch winN #n <text>" always fits a command line, so a
// typed text is never cut.
enum { VALUE_CAPACITY = 30, TEXT_CAPACITY = 200 };

const char *const OUT_OF_SCOPE = "Expression out of scope";
const char *const C_FAILED = "Error evaluating C expression";
const char *const INVALID = "Invalid Expression";

// What a row's cells were last written with: an update rewrites only the
// cells whose text changed (every watch is still evaluated at every update).
// It describes the cells, not the target, and follows the list's rows: rows
// the list drops go with it, rows it adds are unknown until written, and an
// update that finds the list emptied (no item in its first cell) or is a
// full one forgets it all.  Nothing but this window writes the list's cells.
struct shown_row {
    bool known[COLUMNS] = {};
    std::string text[COLUMNS];
};

struct watchwin_state {
    watch_entry head{};  // numbered 0; the window's entries follow in number order
    QPointer<QHeaderView> ruler;
    bool removing = false;  // a double click's "off" is running
    std::vector<shown_row> shown;
    // The expression column's width as opened or as the user set it; a
    // list too narrow for all four columns gives it less (see fit_columns).
    int text_width = 150, value_width = 230;
    bool fitting = false;      // the ruler is being set by fit_columns
    // The fitting to a new size, once the resize is laid out (the list's
    // viewport has its new width then); one for the sizes a drag passes
    // through.
    std::unique_ptr<kit::Timer> fit_later;
};

// Boxed so a state's address (and its head) stays put while others come and go.
std::unordered_map<kit::Form *, std::unique_ptr<watchwin_state>> states;

watchwin_state *state_of(kit::Form *form)
{
    auto it = states.find(form);
    return it == states.end() ? nullptr : it->second.get();
}

kit::CellTable *list_of(kit::Form *form) { return win_main_item<kit::CellTable>(form); }

watch_entry *first_entry(watchwin_state *s) { return watch_next(&s->head); }

std::string number_text(uint32_t number) { return "#" + std::to_string(number); }

const char *radix_text(int radix)
{
    static const char letters[5][2] = {{watch_radix_letters[0], 0}, {watch_radix_letters[1], 0},
                                       {watch_radix_letters[2], 0}, {watch_radix_letters[3], 0},
                                       {watch_radix_letters[4], 0}};
    return radix >= 0 && radix <= 4 ? letters[radix] : " ";
}

// The list's rows become `rows`, what is shown of them following.
void set_row_count(kit::CellTable *list, watchwin_state *s, int rows)
{
    if (list->rowCount() != rows) list->setRowCount(rows);
    if (s->shown.size() != size_t(list->rowCount())) s->shown.resize(size_t(list->rowCount()));
}

void forget_shown(kit::CellTable *list, watchwin_state *s) { s->shown.assign(size_t(list->rowCount()), shown_row{}); }

// Every row is written, so the first cell has an item unless the list was
// emptied.
void forget_if_emptied(kit::CellTable *list, watchwin_state *s)
{
    if (!list->item(0, COL_NUMBER)) forget_shown(list, s);
}

// The cells of a row whose text differs from what they show, written in one
// batch; column 0 is never selected (the list's selection leaves it out).
void set_row(kit::CellTable *list, watchwin_state *s, int row, const char *number, const char *radix,
             const char *text, const std::string &value)
{
    set_row_count(list, s, std::max(row + 1, list->rowCount()));
    shown_row &was = s->shown[size_t(row)];
    const char *const texts[COLUMNS] = {number, radix, text, value.c_str()};
    bool same[COLUMNS];
    bool all_same = true;
    for (int c = 0; c < COLUMNS; c++) {
        same[c] = was.known[c] && was.text[c] == texts[c];
        all_same = all_same && same[c];
    }
    if (all_same) return;
    kit::CellWrites batch(list);
    for (int c = 0; c < COLUMNS; c++) {
        if (same[c]) continue;
        list->setCell(row, c, QString::fromUtf8(texts[c]));
        was.text[c] = texts[c];
        was.known[c] = true;
        if (c == COL_NUMBER)
            // Setting flags repaints the cell even when they stay the same.
            if (QTableWidgetItem *it = list->item(row, c); it && it->flags() != Qt::ItemIsEnabled)
                it->setFlags(Qt::ItemIsEnabled);
    }
}

// Rows after `rows` written ones go; one empty row follows them.
void end_rows(kit::CellTable *list, watchwin_state *s, int rows)
{
    set_row_count(list, s, rows + 1);
    set_row(list, s, rows, "", "", "", std::string());
}


// ---------------------------------------------------------------- values
// A register in binary: "%" and its bits, every word of it (an extension
// word of eight bits first on three-word registers).
bool register_binary(int device, int group, int position, std::string &out)
{
    uint32_t w[3] = {0, 0, 0};
    if (!reg_read(device, group, position, w)) {
        set_error_message_raw("Error reading register");
        fe_report_error("Error reading register");
        return false;
    }
    uint32_t format = cur_device_type->groups[group].desc->registers[position].format;
    int bits = mem_word_width(format);
    if (bits > 32) bits = 32;
    struct part {
        uint32_t word;
        int bits;
    } parts[3];
    int count = 0;
    if (format & FMT_THREE_WORDS) parts[count++] = {w[2], 8};
    if (format & (FMT_THREE_WORDS | FMT_TWO_WORDS)) parts[count++] = {w[1], bits};
    parts[count++] = {w[0], bits};
    out = "%";
    for (int i = 0; i < count; i++)
        for (int b = parts[i].bits - 1; b >= 0; b--) out += (parts[i].word >> b) & 1 ? '1' : '0';
    return true;
}

// The register's value text -> true; false when it could not be read (the
// error was reported).
bool register_value(int device, watch_entry *e, std::string &out)
{
    const char *name = e->text;
    if (text_nicmp(name, "reg:", 4) == 0) name += 4;
    int group, position;
    if (!reg_find(device, name, &group, &position)) {
        out = INVALID;
        return true;
    }
    if (e->radix == 0) return register_binary(device, group, position, out);
    if (!format_register_value(group, position, e->radix < 0 ? FMT_RADIX_HEX : e->radix, out)) return false;
    if (!out.empty() && out[0] == ' ') out.erase(0, 1);
    return true;
}

// The C value's rows; none when the evaluation gives no value.
std::vector<std::string> c_value_rows(watch_entry *e)
{
    if (!cdb_scope_active(e->scope[0], e->scope[1])) return {OUT_OF_SCOPE};
    if (!e->tree) return {C_FAILED};
    if (cdb_eval_start(watch_tree(e)) != CDB_EVAL_DONE) return {};
    cdb_node *root = cdb_stack_pop();
    if (!root || !root->value) return {};
    return win_watch_layout(cdb_value_text(root->value, e->radix), screen_columns > 0 ? screen_columns : 80);
}

// ---------------------------------------------------------------- update
// Rows without values (after the list changed while the values cannot be
// read; the update that follows the command fills them).
void redraw(kit::Form *form)
{
    watchwin_state *s = state_of(form);
    kit::CellTable *list = list_of(form);
    if (!s || !list) return;
    list->endEdit();
    forget_if_emptied(list, s);
    int row = 0;
    for (watch_entry *e = first_entry(s); e; e = watch_next(e), row++)
        set_row(list, s, row, number_text(e->number).c_str(), radix_text(e->radix), e->text, std::string());
    end_rows(list, s, row);
}

void update(kit::Form *form, int full)
{
    watchwin_state *s = state_of(form);
    kit::CellTable *list = list_of(form);
    window_record *rec = window_of(form);
    if (!s || !list || !rec || win_device_quiet(rec->device)) return;
    win_device_scope scope(rec->device);
    if (!scope.ok) return;
    if (full) list->verticalHeader()->setDefaultSectionSize(kit::lineHeight(list->font()) + 2);
    if (full) forget_shown(list, s);
    else forget_if_emptied(list, s);
    QPointer<kit::Form> alive(form);
    int quiet = cdb_set_quiet(1);
    cdb_first_frame();
    cdb_selected_frame();
    int row = 0;
    std::string value;
    for (watch_entry *e = first_entry(s); e; e = watch_next(e)) {
        std::vector<std::string> more;  // a C value's further rows
        value.clear();
        if (e->kind == WATCH_C) {
            more = c_value_rows(e);
            if (more.empty()) continue;
            value.swap(more[0]);
        } else if (e->kind == WATCH_REGISTER) {
            bool ok = register_value(rec->device, e, value);
            // The report may have run anything, this window's close included.
            if (!alive || !state_of(alive)) {
                cdb_set_quiet(quiet);
                return;
            }
            if (!ok) {
                set_row(list, s, row, number_text(e->number).c_str(), radix_text(e->radix), e->text, std::string());
                row++;
                break;
            }
        } else if (e->kind == WATCH_EXPRESSION || e->kind == WATCH_FLOAT) {
            e->kind = WATCH_EXPRESSION;
            watch_format_value(e, value);
        } else {
            continue;
        }
        set_row(list, s, row++, number_text(e->number).c_str(), radix_text(e->radix), e->text, value);
        for (size_t i = 1; i < more.size(); i++) set_row(list, s, row++, " ", " ", " ", more[i]);
    }
    cdb_set_quiet(quiet);
    end_rows(list, s, row);
}

// ---------------------------------------------------------------- editing
bool editable(kit::Form *form, int row, int column)
{
    window_record *rec = window_of(form);
    kit::CellTable *list = list_of(form);
    if (!rec || !list || row < 0 || row >= list->rowCount()) return false;
    bool ok;
    if (row == list->rowCount() - 1) {
        ok = column == COL_TEXT;
    } else if (column == COL_VALUE) {
        std::string text =
            "change " + list->cell(row, COL_TEXT).toStdString() + " " + list->cell(row, COL_VALUE).toStdString();
        char line[LINE_BUFFER];
        win_device_scope scope(rec->device);
        ok = scope.ok && text.size() < sizeof line;
        if (ok) {
            std::snprintf(line, sizeof line, "%s", text.c_str());
            ok = cmd_parse_line(line, 1) != nullptr;
        }
    } else {
        ok = (column == COL_RADIX || column == COL_TEXT) && list->cell(row, COL_NUMBER) != " ";
    }
    if (ok) kit::setCapacity(list->editor(), column == COL_TEXT ? TEXT_CAPACITY : VALUE_CAPACITY);
    return ok;
}

// After a line ran from an edit: the edit ends, the cell of `column` in the
// next row (the same row when it is the last) is selected and shown.
void move_on(kit::Form *form, int row, int column)
{
    kit::CellTable *list = list_of(form);
    if (!list) return;
    int next = std::min(row + 1, list->rowCount() - 1);
    list->setCurrentCell(next, column);
    list->scrollToItem(list->item(next, column));
    win_cells_give_back(list);
}

void commit(QPointer<kit::Form> form, int row, int column, const QString &text)
{
    window_record *rec = window_of(form);
    kit::CellTable *list = list_of(form);
    watchwin_state *s = state_of(form);
    if (!rec || !list || !s || row < 0 || row >= list->rowCount()) return;
    std::string typed = text.toStdString();
    if (column == COL_VALUE) {
        std::string line = "change " + list->cell(row, COL_TEXT).toStdString() + " " + typed;
        if (!win_cells_commit_line(rec->device, line)) return;
        // The line may have closed this window (or the whole program).
        if (form && window_of(form)) move_on(form, row, column);
        else gui_command_take_keyboard();
    } else if (column == COL_TEXT) {
        std::string line = "wwatch win" + std::to_string(rec->number) + " " +
                           list->cell(row, COL_NUMBER).toStdString() + " " + typed;
        if (!win_cells_commit_line(rec->device, line)) return;
        if (form && window_of(form)) move_on(form, row, column);
        else gui_command_take_keyboard();
    } else if (column == COL_RADIX) {
        int radix = win_watch_radix_of(typed);
        std::string number = list->cell(row, COL_NUMBER).toStdString();
        watch_entry *e = first_entry(s);
        while (e && number_text(e->number) != number) e = watch_next(e);
        if (radix >= -1 && e) {
            e->radix = radix;
            update(form, 0);
        }
        cmd_show_prompt();
        win_cells_give_back(form && window_of(form) ? list : nullptr);
    }
}

void double_clicked(QPointer<kit::Form> form, int row)
{
    window_record *rec = window_of(form);
    kit::CellTable *list = list_of(form);
    watchwin_state *s = state_of(form);
    if (!rec || !list || !s || s->removing || row < 0 || row >= list->rowCount()) return;
    int number;
    if (std::sscanf(list->cell(row, COL_NUMBER).toStdString().c_str(), "#%d", &number) != 1) return;
    list->endEdit();
    char line[64];
    std::snprintf(line, sizeof line, "wwatch win%d #`%d off", rec->number, number);
    s->removing = true;
    win_run_for_device(rec->device, line, false);
    if (form && (s = state_of(form))) s->removing = false;
}

// ---------------------------------------------------------------- operations
void set_busy(kit::Form *form, int busy)
{
    form->setBusy(busy != 0);
    if (kit::CellTable *list = list_of(form)) {
        list->enableEditing(!busy);
        if (busy) list->clearSelection();
    }
}

void close(kit::Form *form)
{
    if (watchwin_state *s = state_of(form)) numlist_clear(&s->head);
    states.erase(form);
    window_close_common(form);
}

void apply_ruler_widths(kit::Form *form)
{
    watchwin_state *s = state_of(form);
    kit::CellTable *list = list_of(form);
    if (!s || !list || !s->ruler) return;
    for (int c = 0; c < COLUMNS; c++) list->setColumnWidth(c, win_ruler_width(s->ruler, c) + RULER_MARGIN);
}

// The value is what a watch is for: a list too narrow for its four
// columns gives the expression column less (its text then elided), down to
// a few characters, before the value column gives up any of its width.
// Grown again, both take back the widths they had.
constexpr int LEAST_TEXT_WIDTH = 40, LEAST_VALUE_WIDTH = 60;
void fit_columns(kit::Form *form)
{
    watchwin_state *s = state_of(form);
    kit::CellTable *list = list_of(form);
    if (!s || !list || !s->ruler) return;
    int room = list->viewport()->width() - 3 * RULER_MARGIN;
    for (int c : {COL_NUMBER, COL_RADIX}) room -= win_ruler_width(s->ruler, c) + RULER_MARGIN;
    int value = std::clamp(room - LEAST_TEXT_WIDTH, LEAST_VALUE_WIDTH, std::max(LEAST_VALUE_WIDTH, s->value_width));
    int text = std::clamp(room - value, LEAST_TEXT_WIDTH, std::max(LEAST_TEXT_WIDTH, s->text_width));
    if (text == win_ruler_width(s->ruler, COL_TEXT) && value == win_ruler_width(s->ruler, COL_VALUE)) return;
    s->fitting = true;
    win_ruler_set_width(s->ruler, COL_TEXT, text);
    win_ruler_set_width(s->ruler, COL_VALUE, value);
    s->fitting = false;
    apply_ruler_widths(form);
}

void post_fit(QPointer<kit::Form> form)
{
    if (watchwin_state *s = form ? state_of(form) : nullptr) s->fit_later->post(0);
}

bool fill(window_record *rec, const win_args &)
{
    auto *list = qobject_cast<kit::CellTable *>(rec->main_item);
    if (!list) return false;
    kit::Form *form = rec->dialog;
    states[form] = std::make_unique<watchwin_state>();
    states[form]->fit_later = std::make_unique<kit::Timer>([form = QPointer<kit::Form>(form)](kit::Timer &) {
        if (form) fit_columns(form);
    });
    list->setColumnCount(COLUMNS);
    list->setRowCount(1);
    win_cells_setup(list, form, VALUE_CAPACITY, editable, commit);
    list->verticalHeader()->setDefaultSectionSize(kit::lineHeight(list->font()) + 2);
    QPointer<kit::Form> alive(form);
    states[form]->ruler = win_ruler_make(form->item("Ruler"),
                                         {{"#", 35}, {"radix", 40}, {"expression", states[form]->text_width},
                                          {"value", states[form]->value_width}},
                                         [alive](int column, int width) {
                                             watchwin_state *st = alive ? state_of(alive) : nullptr;
                                             if (!st) return;
                                             if (!st->fitting && column == COL_TEXT) st->text_width = width;
                                             if (!st->fitting && column == COL_VALUE) st->value_width = width;
                                             apply_ruler_widths(alive);
                                         });
    apply_ruler_widths(form);
    form->onResize = [alive] { post_fit(alive); };
    post_fit(alive);
    end_rows(list, states[form].get(), 0);
    QObject::connect(list, &QTableWidget::cellDoubleClicked, list,
                     [alive](int row, int) { double_clicked(alive, row); });
    // No edit outlives the window losing the focus; the editor taking the
    // focus (which activates its own window) keeps it.
    form->onActivate = [alive] {
        QTimer::singleShot(0, [alive] {
            kit::CellTable *l = alive ? list_of(alive) : nullptr;
            if (l && l->editing() && !l->editor()->hasFocus()) l->endEdit();
        });
    };
    return true;
}

// ---------------------------------------------------------------- the command
void watch_open(const win_args &a)
{
    // What the line adds, read before any window is made.
    std::string text;
    int kind = WATCH_EXPRESSION, radix = WATCH_RADIX_DEFAULT;
    bool adds = a.rest_token != 0;
    if (adds) {
        int n = a.rest_token;
        if (command_line.kinds[n] == TK_RADIX && !win_at_end(n + 1)) radix = int(command_line.values[n++].lo);
        text = cmd_token_text(n);
        kind = watch_kind_of_token(command_line.kinds[n]);
    }
    window_record *rec = window_find(WIN_WATCH, current_device, a.number ? a.number : -1);
    if (!rec) {
        int n = a.number ? a.number : window_lowest_number(WIN_WATCH, current_device);
        rec = win_create(WIN_WATCH, current_device, n, a, "");
    }
    watchwin_state *s = rec ? state_of(rec->dialog) : nullptr;
    if (!s || !adds) return;
    watch_entry *e = a.watch ? static_cast<watch_entry *>(numlist_find(&s->head, uint32_t(a.watch))) : nullptr;
    const bool fresh = e == nullptr;
    if (fresh) {
        if (!(e = watch_entry_new())) return;  // the allocator reported it
        e->number = a.watch ? uint32_t(a.watch) : numlist_lowest_free(&s->head);
    }
    // A C text that stops compiling leaves the entry without a tree: it then
    // shows as an evaluation error.
    watch_entry_set(e, text.c_str(), kind, radix);
    if (fresh) numlist_insert(&s->head, e);
    redraw(rec->dialog);
}

void watch_off(const win_args &a)
{
    for (auto &[rec, form] : window_snapshot()) {
        if (!form || rec->kind != WIN_WATCH || rec->device != current_device) continue;
        if (a.number && rec->number != a.number) continue;
        if (a.watch) {
            // The first matching window loses that watch and stays open.
            if (watchwin_state *s = state_of(form)) {
                numlist_remove(&s->head, uint32_t(a.watch));
                redraw(form);
            }
            return;
        }
        win_close(rec);
        if (a.number) return;
    }
}

// [winN] [#wn] [radix] item | [winN] [#wn] off
command_variant *watch_parse(command_variant *v)
{
    win_cmd_args = {};
    int n = 2;
    if ((win_cmd_args.number = win_number_token(n))) n++;
    if (!win_at_end(n) && cmd_token_text(n)[0] == '#') {
        if (!arg_watch_number(n)) return nullptr;
        win_cmd_args.watch = int(command_line.values[n].lo);
        n++;
        if (win_at_end(n)) return win_refuse("Need more parameters", n);
    }
    if (win_is_off(n)) {
        if (!win_at_end(n + 1)) return win_refuse("Too many parameters", n + 1);
        return &v[1];
    }
    if (!win_at_end(n)) {
        // The item alone, after a radix letter when one more token follows
        // ("wwatch b" watches accumulator b).
        int item = n;
        if (!win_at_end(n + 1) && std::strlen(cmd_token_lower(n)) == 1 && arg_radix(n)) item = n + 1;
        if (!watch_check_item(item)) return nullptr;
        if (!win_at_end(item + 1)) return win_refuse("Too many parameters", item + 1);
    }
    win_cmd_args.rest = win_rest_from(n);
    win_cmd_args.rest_token = win_at_end(n) ? 0 : n;
    return &v[0];
}

}  // namespace

std::vector<std::string> win_watch_layout(const std::string &text, int width)
{
    if (width < 2) width = 2;
    std::vector<std::string> rows;
    size_t start = 0;
    for (;;) {
        size_t end = text.find('\n', start);
        std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        std::string row;
        char quote = 0;       // the open quote character, or 0
        int last_blank = -1;  // position in row of its last blank outside quotes
        bool skip_blanks = false;
        for (size_t i = 0; i < part.size(); i++) {
            char c = part[i];
            if (skip_blanks && c == ' ') continue;
            skip_blanks = false;
            row += c;
            if (quote) {
                if (c == '\\' && i + 1 < part.size()) row += part[++i];
                else if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == ' ') {
                last_blank = int(row.size()) - 1;
            }
            if (!quote && c == ',' && row.size() > 1) {
                rows.push_back(row);
                row.clear();
                last_blank = -1;
            } else if (int(row.size()) >= width) {
                if (last_blank > 0) {
                    // The rest after the blank starts outside quotes; it may
                    // open one, which stays open in the next row.
                    std::string rest = row.substr(size_t(last_blank) + 1);
                    rows.push_back(row.substr(0, size_t(last_blank)));
                    size_t skip = rest.find_first_not_of(' ');
                    row = skip == std::string::npos ? std::string() : rest.substr(skip);
                    last_blank = -1;
                    char q = 0;
                    for (size_t k = 0; k < row.size(); k++) {
                        if (q) {
                            if (row[k] == '\\') k++;
                            else if (row[k] == q) q = 0;
                        } else if (row[k] == '"' || row[k] == '\'') {
                            q = row[k];
                        } else if (row[k] == ' ') {
                            last_blank = int(k);
                        }
                    }
                    if (row.empty()) skip_blanks = true;
                } else {
                    rows.push_back(row);
                    row.clear();
                    skip_blanks = true;
                }
            }
        }
        if (!row.empty() || rows.empty()) rows.push_back(row);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return rows;
}

void win_watch_lists(int device, std::vector<watch_entry *> &out)
{
    for (auto &[form, s] : states) {
        window_record *rec = window_of(form);
        if (rec && rec->device == device) out.push_back(&s->head);
    }
}

int win_watch_radix_of(const std::string &text)
{
    static const struct {
        const char *text;
        int radix;
    } table[] = {{"b", 0}, {"d", 1}, {"f", 2}, {"u", 4}, {"h", 3}, {" ", 3}};
    for (const auto &t : table)
        if (text == t.text) return t.radix;
    return -2;
}

const win_kind_hooks win_watch_hooks = {WIN_WATCH, "Watch", "Watch_List", "Dv%02d Watch Win%d", watch_parse,
                                        watch_open, watch_off, fill, set_busy, update, close, 0, 0,
                                        nullptr, nullptr};
