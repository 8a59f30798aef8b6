// What every command dialog shares: its descriptor row, its static state,
// reading and filling items by name, composing a line that remembers which
// item each part came from, and the check-then-run sequences (one line, one
// line per selected device, one line per selected row).
#pragma once
#include <QPointer>
#include <functional>
#include <string>
#include <vector>

#include "gui/kit/kit_form.h"

class QStringListModel;

// One dialog's state; there is never more than one instance of a dialog.
struct dlg_state {
    QPointer<kit::Form> form;
    int open = 0;
    int busy = 0;                       // a confirm is checking or running a command
    QStringListModel *model = nullptr;  // the multiple-selection list's rows (owned)
    int file_kind = 0;                  // Save_Mem: 1 COFF image, 5 ASCII load file
    QPointer<QWidget> marked;           // the item a refusal was shown beside
};

// An item handler row: when the user sets `button` (a check box or radio
// button), `target` is enabled (enable 1) or disabled (enable 0); a check box
// being cleared does the reverse.  A radio button becoming unselected
// changes nothing.
struct dlg_trigger {
    const char *button;
    const char *target;
    int enable;
};

// A text field and its capacity in bytes: at most capacity - 1 characters
// can be typed, so nothing is cut after typing.
struct dlg_capacity {
    const char *item;
    int bytes;
};

// A button that opens the file chooser and the field the path goes into;
// kind -1: the file kind the dialog was opened with.
struct dlg_chooser {
    const char *button;
    const char *field;
    int kind;
    int open;
};

struct dlg_desc {
    const char *resource;
    const dlg_capacity *capacities;  // ended by a null item; may be null
    const dlg_trigger *triggers;     // ended by a null button; may be null
    const dlg_chooser *chooser;      // may be null
    void (*fill)(kit::Form *form, dlg_state &st);  // may be null
    int (*confirm)(kit::Form *form, dlg_state &st);
};

// The dialog groups' tables, each ended by a row with a null resource.
extern const dlg_desc dlg_device_table[];
extern const dlg_desc dlg_exec_table[];
extern const dlg_desc dlg_break_table[];
extern const dlg_desc dlg_data_table[];
extern const dlg_desc dlg_show_table[];
extern const dlg_desc dlg_window_table[];
extern const dlg_desc dlg_file_table[];

// ---------- a composed line ----------
struct dlg_line {
    std::string text;
    struct span {
        size_t from, to;
        const char *item;
    };
    std::vector<span> spans;
    // A dialog-side refusal found while composing (shown beside the item).
    const char *bad_item = nullptr;
    std::string bad_message;

    dlg_line &lit(const std::string &s);
    dlg_line &num(long v);
    dlg_line &item(const char *path, const std::string &value);
    // '"' value '"': a value holding a double quote cannot be quoted, so
    // the line is refused.
    dlg_line &quoted(const char *path, const std::string &value);
};

// Appends "start" or "start..end" from two text fields.
void dlg_add_range(dlg_line &line, kit::Form *f, const char *start, const char *end);

// ---------- reading items ----------
std::string dlg_text(kit::Form *f, const char *path);
int dlg_value(kit::Form *f, const char *path);
int dlg_radio(kit::Form *f, const char *path);
// Set and enabled (a disabled check box counts as clear).
bool dlg_checked(kit::Form *f, const char *path);
bool dlg_is_set(kit::Form *f, const char *path);
bool dlg_enabled(kit::Form *f, const char *path);
// Single-selection list: the selected row's text ("" when none).
std::string dlg_row(kit::Form *f, const char *path);
// Multiple-selection list: the selected rows' texts (or numbers), list order.
std::vector<std::string> dlg_rows(kit::Form *f, const char *path);
std::vector<int> dlg_row_numbers(kit::Form *f, const char *path);

// ---------- filling items ----------
// A single-selection list filled row by row and prepared: rows as high as
// the font, the first row selected.
void dlg_fill_list(kit::Form *f, const char *path, const std::vector<std::string> &rows);
// Selects the row with that text; false when there is none.
bool dlg_select_text(kit::Form *f, const char *path, const std::string &text);
// A multiple-selection list on a new model owned by the dialog (the old
// one destroyed first); nothing selected.
void dlg_set_model(kit::Form *f, dlg_state &st, const char *path, const std::vector<std::string> &rows);
void dlg_set_value(kit::Form *f, const char *path, int value);
void dlg_set_enabled(kit::Form *f, const char *path, bool on);
void dlg_set_radio_named(kit::Form *f, const char *group, const char *button);

// ---------- rows from engine state (current device) ----------
std::vector<std::string> dlg_device_rows();         // "Dv0".."Dv31"
std::vector<std::string> dlg_region_rows();         // region names, table order, each once
std::vector<std::string> dlg_register_rows();       // group order, names alphabetical, + suffix
std::vector<std::string> dlg_number_rows(const std::vector<int> &numbers);  // "#`%d"
std::vector<int> dlg_breakpoint_numbers(int enabled);  // -1 all, 0 disabled, 1 enabled
std::vector<int> dlg_stream_numbers(int output);
std::vector<int> dlg_watch_numbers();
int dlg_next_free_breakpoint();
int dlg_next_free_stream(int output);
// The watch radix letter of the six-button "Radix" group ("" default).
const char *dlg_watch_letter(kit::Form *f);
// Fractional enabled, Floating_Point disabled (every type of the family).
void dlg_radix_buttons(kit::Form *f);

// ---------- checking and running ----------
// Steps 3 to 5 of a confirm: busy, check, run or report beside its item.
int dlg_run(kit::Form *f, dlg_state &st, const dlg_line &line);
// The run dialogs: once per selected "Device/Devices" row on that device,
// stopping at the first refusal, then the current device again; once on the
// current device when none is selected.
int dlg_run_on_devices(kit::Form *f, dlg_state &st, const dlg_line &line);
// One line per selected row of a multiple-selection list, stopping at the
// first refusal; nothing selected: 0 without a message.  `refill`: the
// dialog's fill runs again after a loop that ran and was not refused.
int dlg_run_rows(kit::Form *f, dlg_state &st, const char *list,
                 const std::function<dlg_line(const std::string &row)> &compose, bool refill);
// Reports a refusal through the error report and beside the item (null:
// the dialog's message line only).
void dlg_report(kit::Form *f, dlg_state &st, const char *item, const char *message);
// The descriptor of a resource, or null.
const dlg_desc *dlg_find(const char *resource);
