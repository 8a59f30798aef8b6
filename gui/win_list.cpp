// List windows: numbered over all devices, each shows a text file found on
// the search path (typically an assembler listing).
#include <QPlainTextEdit>

#include "engine/cmdline/arg_classify.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "base/fe.h"
#include "engine/session/sess_print.h"
#include "gui/gui_shared.h"
#include "gui/kit/kit_items.h"
#include "gui/win_hooks.h"
#include "target/path_search.h"

namespace {

const char *const list_font_spec = "family:fixedsys-size:6";

void report_unreadable(const std::string &path)
{
    std::string text = "Error reading file:" + path;
    sess_print_common(text.c_str(), 0, 0);
    fe_report_error(text.c_str());
}

// The file as found on the search path; false (reported) when there is none.
bool find(const std::string &name, std::string &path)
{
    if (name.empty()) return true;
    if (path_find_file(name.c_str(), "", path)) return true;
    report_unreadable(name);
    return false;
}

void load(window_record *rec, const std::string &path)
{
    auto *view = qobject_cast<QPlainTextEdit *>(rec->main_item);
    if (!view) return;
    view->clear();
    if (!path.empty() && !gui_load_text_file(view, path)) report_unreadable(path);
}

void list_open(const win_args &a)
{
    std::string path;
    // A named file that is nowhere on the path opens nothing and changes
    // nothing: an empty window titled with the name would look like an
    // empty file.
    if (!find(a.rest, path)) return;
    window_record *rec = a.number ? window_find(WIN_LIST, -2, a.number) : nullptr;
    if (rec) {
        rec->dialog->setTitle(win_title(WIN_LIST, -1, rec->number, a.rest));
    } else {
        int n = a.number ? a.number : window_lowest_number(WIN_LIST, -1);
        rec = win_create(WIN_LIST, -1, n, a, a.rest);
    }
    if (rec) load(rec, path);
}

void list_off(const win_args &a)
{
    if (!win_close_numbered(WIN_LIST, -2, a.number)) fe_report_error("Window not found");
}

bool fill(window_record *rec, const win_args &)
{
    auto *view = qobject_cast<QPlainTextEdit *>(rec->main_item);
    if (!view) return false;
    view->setReadOnly(true);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Listings align their columns with blanks: the fixed-pitch font of the
    // session and source windows, unless a font was chosen for the kind.
    if (!window_font_table[WIN_LIST] && !window_font_table[WIN_ALL]) view->setFont(kit::fontFromSpec(list_font_spec));
    return true;
}

// [winN] [off/file]
command_variant *list_parse(command_variant *v)
{
    int n;
    command_variant *off;
    if (win_match_win_then_off(v, &n, &off)) return off;
    if (win_at_end(n)) return &v[0];
    if (!arg_word(n)) return win_refuse("Invalid parameter", n);
    if (!win_at_end(n + 1)) return win_refuse("Too many parameters", n + 1);
    win_cmd_args.rest = cmd_token_text(n);
    win_cmd_args.rest_token = n;
    return &v[0];
}

}  // namespace

const win_kind_hooks win_list_hooks = {WIN_LIST, "List", "List_Text", "List Win%d %s", list_parse, list_open,
                                       list_off, fill, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr};
