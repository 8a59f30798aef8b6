// The thirteen window commands: rows appended to the command table at
// start-up; each opens (variant 0) or closes (variant 1) windows of a kind.
#include <QPlainTextEdit>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/arg_classify.h"
#include "engine/cmd_table.h"
#include "engine/cmd_tokenize.h"
#include "engine/fe.h"
#include "engine/sess_devices.h"
#include "gui/gui_shared.h"
#include "gui/gui_windows.h"
#include "gui/kit/kit_form.h"
#include "gui/win_record.h"
#include "gui/wincmd_texts.h"
#include "instr/errmsg.h"
#include "target/path_search.h"

namespace {

bool at_end(int n) { return n > command_line.count || command_line.kinds[n] == TK_END; }

command_variant *refuse(const char *text, int n)
{
    set_error_message_raw(text);
    command_line.error_offset = n <= command_line.count ? command_line.offsets[n] : -1;
    return nullptr;
}

bool is_off(int n) { return !at_end(n) && std::strcmp(cmd_token_lower(n), "off") == 0; }

// "winN", N >= 1 -> N, else 0.
int win_number(int n)
{
    if (at_end(n)) return 0;
    const char *t = cmd_token_lower(n);
    if (std::strncmp(t, "win", 3) != 0 || !t[3]) return 0;
    for (const char *p = t + 3; *p; p++)
        if (!std::isdigit((unsigned char)*p)) return 0;
    long v = std::strtol(t + 3, nullptr, 10);
    return v >= 1 && v < 1000000 ? int(v) : 0;
}

// The matchers' results for the executors (the executor runs right after
// its own check).
struct parsed_window_args {
    int number;        // win_num, 0 none
    std::string rest;  // group, space, file or expression as typed
    int watch;         // #wn, 0 none
} args;

command_variant *nothing_or_off(command_variant *v)
{
    args = {};
    if (at_end(2)) return &v[0];
    if (is_off(2)) {
        if (!at_end(3)) return refuse("Too many parameters", 3);
        command_line.kinds[2] = TK_KEYWORD;
        return &v[1];
    }
    return refuse("Invalid parameter", 2);
}

// "[winN]" then "off" alone selects v[1]: true with *picked set (null when
// refused); false to go on with the token at *n.
bool win_then_off(command_variant *v, int *n, command_variant **picked)
{
    args = {};
    *n = 2;
    if ((args.number = win_number(*n))) ++*n;
    if (!is_off(*n)) return false;
    *picked = at_end(*n + 1) ? &v[1] : refuse("Too many parameters", *n + 1);
    return true;
}

std::string rest_from(int n)
{
    if (at_end(n)) return {};
    return std::string(command_line.text + command_line.offsets[n]);
}

// ---------- generic open and close ----------
struct kind_info {
    int kind;
    const char *resource;
    const char *main_item;
    const char *title;  // before the kind's own additions
};

const kind_info kinds[] = {
    {WIN_ASM, "Assembly", "Asm_List", "Dv%02d Assembly"},
    {WIN_BREAKPOINTS, "Breakpoints", "Breakpoint_List", "Dv%02d Breakpoints"},
    {WIN_CALLS, "Calls", "Calls_List", "Dv%02d Calls"},
    {WIN_INPUT, "Input", "Input_List", "Dv%02d Input"},
    {WIN_LIST, "List", "List_Text", "List Win%d %s"},
    {WIN_MEMORY, "Memory", "Memory_List", "Dv%02d Memory Win%d %s"},
    {WIN_OUTPUT, "Output", "Output_List", "Dv%02d Output"},
    {WIN_REGISTER, "Register", "Register_List", "Dv%02d Register Win%d %s"},
    {WIN_SOURCE, "Source", "Source_Text", "Dv%02d Source"},
    {WIN_STACK, "Stack", "Stack_List", "Dv%02d Stack"},
    {WIN_WATCH, "Watch", "Watch_List", "Dv%02d Watch Win%d"},
};

const kind_info *info(int kind)
{
    for (const kind_info &k : kinds)
        if (k.kind == kind) return &k;
    return nullptr;
}

std::string title_for(const kind_info &k, int device, int number, const std::string &text)
{
    char t[512];
    switch (k.kind) {
    case WIN_LIST: std::snprintf(t, sizeof t, k.title, number, text.c_str()); break;
    case WIN_MEMORY:
    case WIN_REGISTER: std::snprintf(t, sizeof t, k.title, device, number, text.c_str()); break;
    case WIN_WATCH: std::snprintf(t, sizeof t, k.title, device, number); break;
    default: std::snprintf(t, sizeof t, k.title, device); break;
    }
    return t;
}

void fill_list(window_record *rec, const std::string &file)
{
    auto *view = qobject_cast<QPlainTextEdit *>(rec->main_item);
    if (!view) return;
    view->clear();
    if (file.empty()) return;
    std::string path;
    if (!path_find_file(file.c_str(), "", path)) path = file;
    if (!gui_load_text_file(view, path)) fe_report_error(("Error reading file:" + file).c_str());
}

void generic_close(kit::Form *form) { window_close_common(form); }

window_record *create(int kind, int device, int number, const std::string &text)
{
    const kind_info *k = info(kind);
    window_record *rec = window_load(k->resource, kit::Form::Role::Desk, kind, device, number, k->main_item,
                                     window_simple_busy, nullptr, generic_close);
    if (!rec) return nullptr;
    kit::Form *form = rec->dialog;
    form->onCloseRequest = [form] {
        if (window_record *r = window_of(form); r && r->close) r->close(form);
        return false;
    };
    form->setTitle(title_for(*k, device, number, text));
    window_attach_to_main(rec);
    form->open();
    return rec;
}

int closing_device() { return current_device; }

// Single-instance kinds bound to a device.
void open_single(int kind)
{
    if (window_record *r = window_find(kind, current_device, -1)) {
        r->dialog->raise();
        return;
    }
    create(kind, current_device, 0, "");
}

void close_single(int kind, bool silent)
{
    window_record *r = window_find(kind, closing_device(), -1);
    if (!r) {
        if (!silent) fe_report_error("Window not found");
        return;
    }
    if (r->close) r->close(r->dialog);
}

// Numbered kinds: one window or all of the device's; returns how many closed.
int close_numbered(int kind, int device, int number)
{
    int closed = 0;
    for (auto &[rec, form] : window_snapshot()) {
        if (!form || rec->kind != kind || (device != -2 && rec->device != device)) continue;
        if (number && rec->number != number) continue;
        if (rec->close) rec->close(form);
        closed++;
    }
    return closed;
}

#define SINGLE_COMMAND(NAME, KIND, SILENT)                                        \
    void cmd_##NAME##_open(char *) { open_single(KIND); }                         \
    void cmd_##NAME##_off(char *) { close_single(KIND, SILENT); }                 \
    command_variant cmd_##NAME##_variants[2] = {{cmd_##NAME##_open, 0}, {cmd_##NAME##_off, 0}}; \
    command_variant *cmd_##NAME##_parse() { return nothing_or_off(cmd_##NAME##_variants); }

SINGLE_COMMAND(wasm, WIN_ASM, false)
SINGLE_COMMAND(wbreakpoint, WIN_BREAKPOINTS, false)
SINGLE_COMMAND(wcalls, WIN_CALLS, false)
SINGLE_COMMAND(winput, WIN_INPUT, false)
SINGLE_COMMAND(woutput, WIN_OUTPUT, false)
SINGLE_COMMAND(wsource, WIN_SOURCE, false)
SINGLE_COMMAND(wstack, WIN_STACK, true)

// Session and command windows: one each, for no device.
void cmd_wsession_open(char *) { gui_session_open(); }
void cmd_wsession_off(char *)
{
    kit::Form *f = gui_session_form();
    window_record *r = window_of(f);
    if (!r) {
        fe_report_error("Window not found");
        return;
    }
    r->close(f);
}
command_variant cmd_wsession_variants[2] = {{cmd_wsession_open, 0}, {cmd_wsession_off, 0}};
command_variant *cmd_wsession_parse() { return nothing_or_off(cmd_wsession_variants); }

void cmd_wcommand_open(char *) { gui_command_open(); }
void cmd_wcommand_off(char *)
{
    kit::Form *f = gui_command_form();
    if (window_record *r = window_of(f)) r->close(f);
}
command_variant cmd_wcommand_variants[2] = {{cmd_wcommand_open, 0}, {cmd_wcommand_off, 0}};
command_variant *cmd_wcommand_parse() { return nothing_or_off(cmd_wcommand_variants); }

// wlist [winN] [off/file]
void cmd_wlist_open(char *)
{
    window_record *rec = args.number ? window_find(WIN_LIST, -2, args.number) : nullptr;
    if (rec) {
        rec->dialog->setTitle(title_for(*info(WIN_LIST), -1, rec->number, args.rest));
    } else {
        int n = args.number ? args.number : window_lowest_number(WIN_LIST, -1);
        rec = create(WIN_LIST, -1, n, args.rest);
    }
    if (rec) fill_list(rec, args.rest);
}
void cmd_wlist_off(char *)
{
    if (!close_numbered(WIN_LIST, -2, args.number)) fe_report_error("Window not found");
}
command_variant cmd_wlist_variants[2] = {{cmd_wlist_open, 0}, {cmd_wlist_off, 0}};
command_variant *cmd_wlist_parse()
{
    int n;
    command_variant *off;
    if (win_then_off(cmd_wlist_variants, &n, &off)) return off;
    if (at_end(n)) return &cmd_wlist_variants[0];
    if (!arg_word(n)) return refuse("Invalid parameter", n);
    if (!at_end(n + 1)) return refuse("Too many parameters", n + 1);
    args.rest = cmd_token_text(n);
    return &cmd_wlist_variants[0];
}

// wmemory [winN] space [addr] | [winN] off
void cmd_wmemory_open(char *)
{
    if (args.number) close_numbered(WIN_MEMORY, current_device, args.number);
    int n = args.number ? args.number : window_lowest_number(WIN_MEMORY, current_device);
    create(WIN_MEMORY, current_device, n, args.rest);
}
void cmd_wmemory_off(char *) { close_numbered(WIN_MEMORY, current_device, args.number); }
command_variant cmd_wmemory_variants[2] = {{cmd_wmemory_open, 0}, {cmd_wmemory_off, 0}};
command_variant *cmd_wmemory_parse()
{
    int n;
    command_variant *off;
    if (win_then_off(cmd_wmemory_variants, &n, &off)) return off;
    if (at_end(n)) return refuse("Need more parameters", n);
    if (!arg_memory_space(n)) return nullptr;
    args.rest = cmd_token_text(n);
    if (!at_end(n + 1) && !arg_address_value(n + 1)) return nullptr;
    return &cmd_wmemory_variants[0];
}

// wregister [winN] [group] | [winN] off
void cmd_wregister_open(char *)
{
    std::string group = args.rest.empty() ? "core" : args.rest;
    if (args.number)
        if (window_record *r = window_find(WIN_REGISTER, current_device, args.number)) {
            r->dialog->setTitle(title_for(*info(WIN_REGISTER), current_device, r->number, group));
            r->dialog->raise();
            return;
        }
    int n = args.number ? args.number : window_lowest_number(WIN_REGISTER, current_device);
    create(WIN_REGISTER, current_device, n, group);
}
void cmd_wregister_off(char *) { close_numbered(WIN_REGISTER, current_device, args.number); }
command_variant cmd_wregister_variants[2] = {{cmd_wregister_open, 0}, {cmd_wregister_off, 0}};
command_variant *cmd_wregister_parse()
{
    int n;
    command_variant *off;
    if (win_then_off(cmd_wregister_variants, &n, &off)) return off;
    if (at_end(n)) return &cmd_wregister_variants[0];
    if (!arg_peripheral(n)) return refuse("Invalid parameter", n);
    if (!at_end(n + 1)) return refuse("Too many parameters", n + 1);
    args.rest = cmd_token_text(n);
    return &cmd_wregister_variants[0];
}

// wwatch [winN] [#wn] [radix] item | [winN] [#wn] off
void cmd_wwatch_open(char *)
{
    window_record *rec = args.number ? window_find(WIN_WATCH, current_device, args.number)
                                     : window_find(WIN_WATCH, current_device, -1);
    if (!rec) {
        int n = args.number ? args.number : window_lowest_number(WIN_WATCH, current_device);
        create(WIN_WATCH, current_device, n, "");
    }
}
void cmd_wwatch_off(char *)
{
    // With a watch number only that watch goes (the watch list is the
    // window's own); without, the windows close.
    if (args.watch) return;
    close_numbered(WIN_WATCH, current_device, args.number);
}
command_variant cmd_wwatch_variants[2] = {{cmd_wwatch_open, 0}, {cmd_wwatch_off, 0}};
command_variant *cmd_wwatch_parse()
{
    args = {};
    int n = 2;
    if ((args.number = win_number(n))) n++;
    if (!at_end(n) && cmd_token_text(n)[0] == '#') {
        if (!arg_watch_number(n)) return nullptr;
        args.watch = int(command_line.values[n].lo);
        n++;
        if (at_end(n)) return refuse("Need more parameters", n);
    }
    if (is_off(n)) {
        if (!at_end(n + 1)) return refuse("Too many parameters", n + 1);
        return &cmd_wwatch_variants[1];
    }
    args.rest = rest_from(n);
    return &cmd_wwatch_variants[0];
}

const char *const wasm_syntax[] = {"{WA}SM [dev_list] [{OFF}]", nullptr};
const char *const wbreakpoint_syntax[] = {"{WB}REAKPOINT [dev_list] [{OFF}]", nullptr};
const char *const wcalls_syntax[] = {"{WC}ALLS [dev_list] [{OFF}]", nullptr};
const char *const wcommand_syntax[] = {"{WCO}MMAND [{OFF}]", nullptr};
const char *const winput_syntax[] = {"{WI}NPUT [dev_list] [OFF]", nullptr};
const char *const wlist_syntax[] = {"{WL}IST [win_num] [{OFF}/file]", nullptr};
const char *const wmemory_syntax[] = {"{WM}EMORY [dev_list] [win_num] space [addr]",
                                      "{WM}EMORY [dev_list] [win_num] {OFF}", nullptr};
const char *const woutput_syntax[] = {"{WO}UTPUT [dev_list] [{OFF}]", nullptr};
const char *const wregister_syntax[] = {"{WR}EGISTER [dev_list] [win_num] [periph/{OFF}]", nullptr};
const char *const wsession_syntax[] = {"{WSE}SSION [{OFF}]", nullptr};
const char *const wsource_syntax[] = {"{WS}OURCE [dev_list] [{OFF}]", nullptr};
const char *const wstack_syntax[] = {"{WST}ACK [dev_list] [{OFF}]", nullptr};
const char *const wwatch_syntax[] = {"{WW}ATCH [dev_list] [win_num] [{#}wn] [radix] reg/addr/expression",
                                     "{WW}ATCH [dev_list] [win_num] [{#}wn] [{OFF}]", nullptr};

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

}  // namespace

void gui_window_commands_install()
{
    cmd_table_add_rows(window_rows, int(sizeof window_rows / sizeof window_rows[0]), gui_help_summary);
}
