// The thirteen window commands: rows appended to the command table at
// start-up; each opens (variant 0) or closes (variant 1) windows of a kind.
// What a kind does lives in its own file behind the per-kind hook table; this
// file holds the rows, the shared open and close rules and the table itself.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/cmdline/arg_classify.h"
#include "engine/cmdline/cmd_table.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "engine/run/watch_list.h"
#include "base/fe.h"
#include "engine/session/input_line.h"
#include "engine/session/sess_devices.h"
#include "gui/gui_run.h"
#include "gui/gui_shared.h"
#include "gui/gui_windows.h"
#include "gui/kit/kit_form.h"
#include "gui/win_hooks.h"
#include "gui/win_record.h"
#include "gui/win_size.h"
#include "gui/win_watch.h"
#include "gui/wincmd_texts.h"
#include "instr/errmsg.h"
#include "link/link.h"

// Shared by every matcher and executor: the matchers reset it to {} and fill it while parsing, and
// open_kind and off_kind hand a copy of it to the kind's hook.
win_args win_cmd_args;

// Linear search of the thirteen hook sets by their kind field; an unknown kind gives nullptr.
const win_kind_hooks *win_hooks_for(int kind)
{
    static const win_kind_hooks *const table[] = {
        &win_asm_hooks,    &win_breakpoints_hooks, &win_calls_hooks,  &win_command_hooks,
        &win_input_hooks,  &win_list_hooks,        &win_memory_hooks, &win_output_hooks,
        &win_register_hooks, &win_session_hooks,   &win_source_hooks, &win_stack_hooks,
        &win_watch_hooks,
    };
    for (const win_kind_hooks *h : table)
        if (h->kind == kind) return h;
    return nullptr;
}

// ---------- matcher helpers ----------
bool win_at_end(int n) { return n > command_line.count || command_line.kinds[n] == TK_END; }

// Returns nullptr so a matcher can return the refusal directly as its "no variant". The error
// offset points at token n, or is -1 when n is past the last token.
command_variant *win_refuse(const char *text, int n)
{
    set_error_message_raw(text);
    command_line.error_offset = n <= command_line.count ? command_line.offsets[n] : -1;
    return nullptr;
}

bool win_is_off(int n) { return !win_at_end(n) && std::strcmp(cmd_token_lower(n), "off") == 0; }

// Gives 0 for "no window number". A token counts only as "win" followed by digits alone, with a
// value from 1 to 999999: "win12" gives 12, while "win", "win0", "win12a" and "win1000000" give 0.
// A very long digit string makes strtol saturate, and the range check then rejects it.
int win_number_token(int n)
{
    if (win_at_end(n)) return 0;
    const char *t = cmd_token_lower(n);
    if (std::strncmp(t, "win", 3) != 0 || !t[3]) return 0;
    for (const char *p = t + 3; *p; p++)
        if (!std::isdigit((unsigned char)*p)) return 0;
    long v = std::strtol(t + 3, nullptr, 10);
    return v >= 1 && v < 1000000 ? int(v) : 0;
}

// Raw text of the command line from token n to its end, so a hook can keep spaces and case; it is
// empty when n is past the end.
std::string win_rest_from(int n)
{
    if (win_at_end(n)) return {};
    return std::string(command_line.text + command_line.offsets[n]);
}

// The default parser, used when a kind has no parse hook, reads the tokens from index 2 on. No
// more tokens picks variant 0 (open), and "off" alone picks variant 1. "off" followed by anything
// is refused at the token after it, and any other first token is refused where it stands.
command_variant *win_match_nothing_or_off(command_variant *v)
{
    win_cmd_args = {};
    if (win_at_end(2)) return &v[0];
    if (win_is_off(2)) {
        if (!win_at_end(3)) return win_refuse("Too many parameters", 3);
        command_line.kinds[2] = TK_KEYWORD;
        return &v[1];
    }
    return win_refuse("Invalid parameter", 2);
}

// Returns false, with *n on the first token after an optional "winN", when "off" does not follow;
// the caller can then go on parsing from *n. For "win3 off", number is 3, *n is 3 and variant 1 is
// picked. For "win3 off x" the pick is a refusal at x.
bool win_match_win_then_off(command_variant *v, int *n, command_variant **picked)
{
    win_cmd_args = {};
    *n = 2;
    if ((win_cmd_args.number = win_number_token(*n))) ++*n;
    if (!win_is_off(*n)) return false;
    *picked = win_at_end(*n + 1) ? &v[1] : win_refuse("Too many parameters", *n + 1);
    return true;
}

// ---------- shared open and close ----------
std::string win_title(int kind, int device, int number, const std::string &text)
{
    // With no hook or no format, the caller's text is the whole title. With the format "Dv%02d
    // Win%d", device 3 and number 2, the title is "Dv03 Win2". Any other character, including a
    // lone '%', is copied as it stands.
    const win_kind_hooks *h = win_hooks_for(kind);
    if (!h || !h->title) return text;
    // The formats hold "Dv%02d" (device), "Win%d" (number) and "%s" (text) in
    // that order when present; each is filled from its own field.
    std::string out;
    const char *f = h->title;
    while (*f) {
        if (std::strncmp(f, "Dv%02d", 6) == 0) {
            char b[16];
            std::snprintf(b, sizeof b, "Dv%02d", device);
            out += b;
            f += 6;
        } else if (std::strncmp(f, "Win%d", 5) == 0) {
            out += "Win" + std::to_string(number);
            f += 5;
        } else if (std::strncmp(f, "%s", 2) == 0) {
            out += text;
            f += 2;
        } else {
            out += *f++;
        }
    }
    return out;
}

// A null record is ignored. The record's own close callback wins over the common close.
void win_close(window_record *rec)
{
    if (!rec) return;
    if (rec->close) rec->close(rec->dialog);
    else window_close_common(rec->dialog);
}

// Steps in order: load the form with the kind's callbacks (simple busy and common close stand in
// for missing ones), route close requests, set the title, fill, size, attach, open, and optionally
// run a first update. A failed fill closes the half-built window and gives nullptr.
window_record *win_create(int kind, int device, int number, const win_args &a, const std::string &title_text)
{
    const win_kind_hooks *h = win_hooks_for(kind);
    if (!h) return nullptr;
    window_record *rec =
        window_load(h->resource, kit::Form::Role::Desk, kind, device, number, h->main_item,
                    h->set_busy ? h->set_busy : window_simple_busy, h->update, h->close ? h->close : window_close_common);
    if (!rec) return nullptr;
    kit::Form *form = rec->dialog;
    // The record is looked up again when the request comes, so a form whose record is already gone
    // is left alone.
    form->onCloseRequest = [form] {
        if (window_record *r = window_of(form)) win_close(r);
        return false;
    };
    form->setTitle(win_title(kind, device, number, title_text));
    if (h->fill && !h->fill(rec, a)) {
        win_close(rec);
        return nullptr;
    }
    if (!window_restoring) window_size_to_content(rec);
    window_attach_to_main(rec);
    form->open();
    if (h->update_at_open && rec->update) {
        // The update may close the window. alive turns null once the form is deleted, and
        // window_of fails once it is detached; either way the caller gets nullptr rather than a
        // dead record.
        QPointer<kit::Form> alive(form);
        rec->update(form, 1);
        if (!alive || !window_of(alive)) return nullptr;
        // Filled now, the content may need more room than the empty window
        // had; lists that lay out as many rows and columns as they have
        // room for are filled again at the new size.
        if (!window_restoring && window_size_to_content(rec)) {
            window_place(rec);
            rec->update(form, 1);
            if (!alive || !window_of(alive)) return nullptr;
        }
    }
    window_say_if_over_others(rec);
    return rec;
}

window_record *win_open_single(int kind, const win_args &a)
{
    // One window of the kind per current device: an existing one is raised and returned, and no
    // second window is made.
    if (window_record *r = window_find(kind, current_device, -1)) {
        r->dialog->raise();
        return r;
    }
    return win_create(kind, current_device, 0, a, "");
}

void win_close_single(int kind, bool silent)
{
    // Without silent, a missing window is reported as "Window not found".
    window_record *r = window_find(kind, current_device, -1);
    if (!r) {
        if (!silent) fe_report_error("Window not found");
        return;
    }
    win_close(r);
}

// Walks a snapshot taken before any close. Pairs whose form is gone, or whose form no longer
// points at the record, are skipped. A device of -2 matches every device, and a number of 0
// matches every number. Returns how many windows were closed.
int win_close_numbered(int kind, int device, int number)
{
    int closed = 0;
    for (auto &[rec, form] : window_snapshot()) {
        if (!form || form->clientData != rec || rec->kind != kind || (device != -2 && rec->device != device)) continue;
        if (number && rec->number != number) continue;
        win_close(rec);
        closed++;
    }
    return closed;
}

// True unless the link is up and the device is known, not switched off, within the slots, has a
// state and is not running.
bool win_device_quiet(int device)
{
    if (link_lost()) return true;
    device_record *r = dev_record(device);
    if (!r || (r->status & DEV_STATUS_OFF)) return true;
    return device < 0 || device >= DEVICE_SLOTS || !device_states[device] || device_states[device]->running;
}

// Makes the device current for the scope's life, and ok records whether that worked. The
// destructor goes back to the earlier device only if that device still exists.
win_device_scope::win_device_scope(int device) : previous(current_device), ok(dev_make_current(device) != 0) {}

win_device_scope::~win_device_scope()
{
    if (dev_record(previous)) dev_make_current(previous);
}

// Returns 0 without running anything when the device is unknown or cannot be selected. Otherwise
// the command runs on that device, and then, unless the program is quitting, the earlier device
// and the prompt come back.
int win_run_for_device(int device, const char *text, bool report)
{
    int previous = current_device;
    if (!dev_record(device) || !dev_select(device)) return 0;
    int ran = gui_check_and_run(text, report);
    if (!gui_quitting) {
        if (dev_record(previous)) dev_select(previous);
        cmd_show_prompt();
    }
    return ran;
}

namespace {

// ---------- the rows: each executor goes to its kind's hooks ----------
void open_kind(int kind)
{
    const win_kind_hooks *h = win_hooks_for(kind);
    // The hook works on its own copy, so a later reset of win_cmd_args cannot change what it sees.
    win_args a = win_cmd_args;
    if (h->open) h->open(a);
    else win_open_single(kind, a);
}

void off_kind(int kind)
{
    const win_kind_hooks *h = win_hooks_for(kind);
    win_args a = win_cmd_args;
    if (h->off) h->off(a);
    else win_close_single(kind, h->off_silent != 0);
}

command_variant *parse_kind(int kind, command_variant *v)
{
    const win_kind_hooks *h = win_hooks_for(kind);
    return h->parse ? h->parse(v) : win_match_nothing_or_off(v);
}

// Variant 0 is open and variant 1 is off, the indices the matchers return. The executors ignore
// their text argument and read win_cmd_args instead.
#define WINDOW_COMMAND(NAME, KIND)                                                                \
    void cmd_##NAME##_open(char *) { open_kind(KIND); }                                           \
    void cmd_##NAME##_off(char *) { off_kind(KIND); }                                             \
    command_variant cmd_##NAME##_variants[2] = {{cmd_##NAME##_open, 0}, {cmd_##NAME##_off, 0}};   \
    command_variant *cmd_##NAME##_parse() { return parse_kind(KIND, cmd_##NAME##_variants); }

WINDOW_COMMAND(wasm, WIN_ASM)
WINDOW_COMMAND(wbreakpoint, WIN_BREAKPOINTS)
WINDOW_COMMAND(wcalls, WIN_CALLS)
WINDOW_COMMAND(wcommand, WIN_COMMAND)
WINDOW_COMMAND(winput, WIN_INPUT)
WINDOW_COMMAND(wlist, WIN_LIST)
WINDOW_COMMAND(wmemory, WIN_MEMORY)
WINDOW_COMMAND(woutput, WIN_OUTPUT)
WINDOW_COMMAND(wregister, WIN_REGISTER)
WINDOW_COMMAND(wsession, WIN_SESSION)
WINDOW_COMMAND(wsource, WIN_SOURCE)
WINDOW_COMMAND(wstack, WIN_STACK)
WINDOW_COMMAND(wwatch, WIN_WATCH)

const char *const wasm_syntax[] = {"{WA}SM [dev_list] [{OFF}]", nullptr};
const char *const wbreakpoint_syntax[] = {"{WB}REAKPOINT [dev_list] [{OFF}]", nullptr};
const char *const wcalls_syntax[] = {"{WC}ALLS [dev_list] [{OFF}]", nullptr};
const char *const wcommand_syntax[] = {"{WCO}MMAND [{OFF}]", nullptr};
const char *const winput_syntax[] = {"{WI}NPUT [dev_list] [OFF]", nullptr};
const char *const wlist_syntax[] = {"{WL}IST [win_num] [{OFF}/file]", nullptr};
// Lists with two lines give one line per form of the command; each list ends with nullptr.
const char *const wmemory_syntax[] = {"{WM}EMORY [dev_list] [win_num] space [addr]",
                                      "{WM}EMORY [dev_list] [win_num] {OFF}", nullptr};
const char *const woutput_syntax[] = {"{WO}UTPUT [dev_list] [{OFF}]", nullptr};
const char *const wregister_syntax[] = {"{WR}EGISTER [dev_list] [win_num] [periph/{OFF}]", nullptr};
const char *const wsession_syntax[] = {"{WSE}SSION [{OFF}]", nullptr};
const char *const wsource_syntax[] = {"{WS}OURCE [dev_list] [{OFF}]", nullptr};
const char *const wstack_syntax[] = {"{WST}ACK [dev_list] [{OFF}]", nullptr};
const char *const wwatch_syntax[] = {"{WW}ATCH [dev_list] [win_num] [{#}wn] [radix] reg/addr/expression",
                                     "{WW}ATCH [dev_list] [win_num] [{#}wn] [{OFF}]", nullptr};

// The abbreviation is the braced prefix of the syntax, lowercased. DEVARG is 0 only for wcommand,
// wlist and wsession, whose syntaxes take no dev_list.
#define ROW(NAME, ABBREV, DEVARG) \
    const command_record NAME##_record = {#NAME, ABBREV, #NAME, NAME##_syntax, NAME##_help_lines, \
                                          cmd_##NAME##_parse, DEVARG, 1, cmd_##NAME##_variants, 2};

ROW(wasm, "wa", 2)
ROW(wbreakpoint, "wb", 2)
ROW(wcalls, "wc", 2)
ROW(wcommand, "wco", 0)
ROW(winput, "wi", 2)
ROW(wlist, "wl", 0)
ROW(wmemory, "wm", 2)
ROW(woutput, "wo", 2)
ROW(wregister, "wr", 2)
ROW(wsession, "wse", 0)
ROW(wsource, "ws", 2)
ROW(wstack, "wst", 2)
ROW(wwatch, "ww", 2)

const command_record *const window_rows[] = {
    &wasm_record,     &wbreakpoint_record, &wcalls_record,  &wcommand_record, &winput_record,
    &wlist_record,    &wmemory_record,     &woutput_record, &wregister_record, &wsession_record,
    &wsource_record,  &wstack_record,      &wwatch_record,
};

// ---------- the session and command windows (their files open them) ----------
void session_open(const win_args &) { gui_session_open(); }
// Unlike command_off, this reports an absent session window; command_off passes a possible null to
// win_close, which ignores it quietly.
void session_off(const win_args &)
{
    window_record *r = window_of(gui_session_form());
    if (!r) {
        fe_report_error("Window not found");
        return;
    }
    win_close(r);
}
void command_open(const win_args &) { gui_command_open(); }
void command_off(const win_args &) { win_close(window_of(gui_command_form())); }

}  // namespace

// These kinds open and close through their own forms in session_open and command_open, not through
// win_create.
const win_kind_hooks win_session_hooks = {WIN_SESSION, "Session", "Session_Text", nullptr, nullptr, session_open,
                                          session_off, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr};
const win_kind_hooks win_command_hooks = {WIN_COMMAND, "Command", "Command_History", nullptr, nullptr, command_open,
                                          command_off, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr};

void gui_window_commands_install()
{
    // The sizeof division counts the thirteen rows, so adding a row to window_rows is enough.
    cmd_table_add_rows(window_rows, int(sizeof window_rows / sizeof window_rows[0]), gui_help_summary);
    watch_lists_elsewhere = win_watch_lists;
}
