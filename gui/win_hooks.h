// The per-kind hook table of the debugger windows.  Every window kind lives in
// a file of its own (gui/win_<kind>.cpp) that defines one `win_kind_hooks`;
// the window commands (gui/wincmd.cpp) only look the kind up here and call its
// hooks, so a window's behaviour never needs an edit in a shared switch.
#pragma once
#include <string>

#include "engine/cmdline/cmd_table.h"
#include "gui/kit/kit_form.h"
#include "gui/win_record.h"
#include "target/device.h"
#include "target/mem_history.h"

// What a window command's matcher took from the line, for its executor (the
// executor runs right after its own check).
struct win_args {
    int number = 0;    // "winN": N, 0 none
    int watch = 0;     // "#wn": wn, 0 none
    std::string rest;  // group, space, file or expression as typed
    int rest_token = 0;  // token index where rest starts, 0 none
};
extern win_args win_cmd_args;

struct win_kind_hooks {
    int kind;
    const char *resource;   // form name
    const char *main_item;  // item that shows the content and takes the font
    const char *title;      // title format (see win_title)
    // Matcher: picks variants[0] (open) or variants[1] (off) and fills
    // win_cmd_args; null: nothing, or "off" alone.
    command_variant *(*parse)(command_variant *variants);
    // Executors of variant 0 and 1; null: the single-instance rules (raise
    // the device's window or create one; close it or "Window not found").
    void (*open)(const win_args &a);
    void (*off)(const win_args &a);
    // Kind-specific set-up of a newly created window, before it is placed
    // and shown; false: the window is not opened (it is closed again).
    bool (*fill)(window_record *rec, const win_args &a);
    // The record's three operations (null set_busy: block/unblock only;
    // null close: the shared close).
    void (*set_busy)(kit::Form *dialog, int busy);
    void (*update)(kit::Form *dialog, int full);
    void (*close)(kit::Form *dialog);
    // 1: the window fills itself right after it opens (update with full 1);
    // the others wait for the update that follows every command line.
    int update_at_open;
    // "off" of a single-instance kind with no window says nothing.
    int off_silent;
    // Saved-layout values of a window ("MemNum", "PeriphNum", "rulerSize1",
    // "rulerSize2"): get returns 1 when the kind has the key; set applies
    // one after the window was re-created.  Null: no such values.
    int (*layout_get)(kit::Form *dialog, const char *key, long *value);
    void (*layout_set)(kit::Form *dialog, const char *key, long value);
};

// The window's main item as its kind's item class; null when the form has no
// window record or the item is of another class.
template <class Item>
Item *win_main_item(kit::Form *form)
{
    window_record *rec = window_of(form);
    return rec ? qobject_cast<Item *>(rec->main_item) : nullptr;
}

// The kinds' hooks, each defined in its kind's file.
extern const win_kind_hooks win_asm_hooks, win_breakpoints_hooks, win_calls_hooks, win_command_hooks,
    win_input_hooks, win_list_hooks, win_memory_hooks, win_output_hooks, win_register_hooks, win_session_hooks,
    win_source_hooks, win_stack_hooks, win_watch_hooks;

// The hooks of a kind (null for kinds that are never opened by a command).
const win_kind_hooks *win_hooks_for(int kind);

// ---------- shared pieces for the kinds' files ----------
// Creates a window of the kind: loads its form, record with the kind's
// operations, font, close box, title, the kind's fill, placement, shown;
// update with full 1 when the kind asks for it.  Null on failure.
window_record *win_create(int kind, int device, int number, const win_args &a, const std::string &title_text);
// The title from the kind's format: "Dv%02d" the device, "Win%d" the number,
// a trailing "%s" the text.
std::string win_title(int kind, int device, int number, const std::string &text);
// Single-instance rules for the current device.
window_record *win_open_single(int kind, const win_args &a);
void win_close_single(int kind, bool silent);
// Closes one numbered window (number != 0) or all of the kind for the device
// (-2: any device); returns how many closed.
int win_close_numbered(int kind, int device, int number);
// The record's close operation, or the shared close.
void win_close(window_record *rec);

// Matcher helpers over command_line (token 1 is the keyword).
bool win_at_end(int n);
command_variant *win_refuse(const char *text, int n);
bool win_is_off(int n);
int win_number_token(int n);  // "winN" -> N, else 0
std::string win_rest_from(int n);
// Nothing -> variants[0]; "off" alone -> variants[1]; else refused.
command_variant *win_match_nothing_or_off(command_variant *v);
// "[winN]" then "off" alone -> variants[1]: true with *picked set (null when
// refused); false to go on with the token at *n.
bool win_match_win_then_off(command_variant *v, int *n, command_variant **picked);

// Composed commands of the windows: checked with cmd_parse_line(text, 1) and
// run with gui_run_command_line while the window's device is selected; the
// previous device is selected again and the prompt shown.  report: a refusal
// shows the current error message.  Returns 1 when the line ran.
int win_run_for_device(int device, const char *text, bool report);

// The device's running or switched-off state, or the link to it lost:
// windows that read the target leave their content as it is then.
bool win_device_quiet(int device);

// Selects a device for the length of a scope and the previous one after.
// What a window reads there is the display's own reading, not an access the
// user made: the memory access histories do not record it.
struct win_device_scope {
    explicit win_device_scope(int device);
    ~win_device_scope();
    win_device_scope(const win_device_scope &) = delete;
    win_device_scope &operator=(const win_device_scope &) = delete;
    int previous;
    bool ok;
    mem_history_pause not_an_access;
};
