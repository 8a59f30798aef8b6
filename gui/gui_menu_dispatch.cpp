/*
 * Turns a menu or palette selector into its action: a named dialog, a file chooser whose chosen
 * path completes a command line, or one of a few special actions. gui_menu_run in gui_menu.cpp
 * calls gui_menu_dispatch for the selectors with no fixed line. The `actions` table drives both
 * the dispatch and gui_menu_opens_dialog. The file chooser and its path checks are shared with the
 * dialogs. The chooser checks each confirmed path by composing and parsing the same line that
 * run_chooser will run afterwards.
 */
#include "gui/gui_menu_dispatch.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QJsonObject>
#include <QMdiArea>
#include <QUrl>
#include <cstdio>
#include <cstring>

#include "engine/cmdline/cmd_dispatch.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "base/fe.h"
#include "engine/session/input_line.h"
#include "engine/session/scr_screen.h"
#include "engine/session/sess_devices.h"
#include "gui/dlg.h"
#include "gui/gui_menu.h"
#include "gui/gui_run.h"
#include "gui/gui_windows.h"
#include "gui/kit/kit_app.h"
#include "gui/kit/kit_form.h"
#include "gui/kit/kit_store.h"
#include "instr/errmsg.h"
#include "target/device.h"

namespace {

// Each kind reads only the menu_action fields marked for it; the others stay zero or null.
enum action_kind {
    ACT_DIALOG, ACT_SAVE_MEM, ACT_CHOOSER, ACT_ABOUT, ACT_PREFS, ACT_QUIT, ACT_STOP, ACT_RESET,
    ACT_REPEAT, ACT_HELP, ACT_TILE, ACT_CASCADE, ACT_NOT_BUILT,
};
// What a chooser's path must name on disk before its line is even parsed; NEED_NOTHING suits save
// choosers, whose file may not exist yet.
enum { NEED_NOTHING, NEED_DIRECTORY, NEED_FILE };

struct menu_action {
    int selector;
    action_kind kind;
    const char *dialog;  // ACT_DIALOG
    int file_kind;       // ACT_SAVE_MEM, ACT_CHOOSER
    int open;            // ACT_CHOOSER
    const char *words;   // ACT_CHOOSER: the words before the quoted path
    int need;            // ACT_CHOOSER
};

// The macros fill the unused fields with zeros, so each table row stays a single short call.
#define DIALOG(sel, name) {sel, ACT_DIALOG, name, 0, 0, nullptr, 0}
#define CHOOSER(sel, kind, open, words, need) {sel, ACT_CHOOSER, nullptr, kind, open, words, need}
#define SPECIAL(sel, kind) {sel, kind, nullptr, 0, 0, nullptr, 0}

// The selectors without a fixed line (those stand in the menu's table).
const menu_action actions[] = {
    CHOOSER(0, 9, 1, "path", NEED_DIRECTORY), CHOOSER(1, 9, 1, "path +", NEED_DIRECTORY),
    DIALOG(3, "Load_COFF"), CHOOSER(4, 5, 1, "load", NEED_FILE), CHOOSER(5, 0, 1, "load s", NEED_FILE),
    {6, ACT_SAVE_MEM, nullptr, 1, 0, nullptr, 0}, {7, ACT_SAVE_MEM, nullptr, 5, 0, nullptr, 0},
    CHOOSER(8, 0, 0, "save s", NEED_NOTHING), DIALOG(9, "Input_Open_KMR"), DIALOG(10, "Input_Close"),
    DIALOG(11, "Output_Open_KMR"), DIALOG(12, "Output_Close"), DIALOG(15, "Redir_Stream"), DIALOG(16, "Redir_Off"),
    CHOOSER(17, 4, 0, "log c", NEED_NOTHING), CHOOSER(18, 3, 0, "log s", NEED_NOTHING), DIALOG(20, "Log_Close"),
    CHOOSER(21, 4, 1, "", NEED_FILE), SPECIAL(22, ACT_ABOUT), SPECIAL(23, ACT_PREFS), SPECIAL(24, ACT_QUIT),
    DIALOG(26, "Disp_Mem"), DIALOG(27, "Disp_Reg"), DIALOG(32, "Disassemble"), DIALOG(33, "List_File"),
    DIALOG(34, "Evaluate"), DIALOG(35, "Where"), DIALOG(46, "Add_Watch"), DIALOG(47, "Watch_Off"),
    DIALOG(48, "Type"), DIALOG(54, "Change_Reg"), DIALOG(55, "Change_Mem"), DIALOG(56, "Copy_Mem"),
    DIALOG(57, "Set_Def_Radix"), DIALOG(58, "Set_Radix"), DIALOG(59, "Set_Device"), DIALOG(60, "Device_JTAG"),
    DIALOG(62, "Up"), DIALOG(63, "Down"), DIALOG(64, "Go_KMR"), DIALOG(65, "Step_KMR"), DIALOG(66, "Trace_KMR"),
    DIALOG(67, "Next_KMR"), DIALOG(68, "Finish_KMR"), DIALOG(69, "Until_KMR"), DIALOG(70, "Set_SW_Break"),
    DIALOG(71, "Set_HW_Break_784"), DIALOG(72, "Clear_Break"), DIALOG(73, "Enable_Break"),
    DIALOG(74, "Disable_Break"), DIALOG(75, "Wait"), SPECIAL(76, ACT_STOP), SPECIAL(80, ACT_NOT_BUILT),
    SPECIAL(81, ACT_NOT_BUILT), CHOOSER(82, 5, 1, "vload", NEED_FILE), SPECIAL(83, ACT_NOT_BUILT),
    SPECIAL(84, ACT_NOT_BUILT), SPECIAL(85, ACT_NOT_BUILT), SPECIAL(86, ACT_NOT_BUILT), SPECIAL(87, ACT_NOT_BUILT),
    DIALOG(90, "Register_Win"), DIALOG(91, "Memory_Win"), CHOOSER(94, 7, 1, "wlist", NEED_FILE),
    DIALOG(95, "Watch_Win"), SPECIAL(101, ACT_TILE), SPECIAL(102, ACT_CASCADE), SPECIAL(103, ACT_HELP),
    SPECIAL(105, ACT_STOP), DIALOG(109, "Set_Device"), SPECIAL(110, ACT_REPEAT), SPECIAL(111, ACT_RESET),
};

#undef DIALOG
#undef CHOOSER
#undef SPECIAL

// Indexed by file kind 0..9, which is the `file_kind` of `actions` and the `kind` of
// gui_file_chooser; kinds 7 and 8 share the "Default" filter.
struct chooser_kind {
    const char *filter;
    const char *save_title;
    const char *open_title;
};
const chooser_kind chooser_kinds[10] = {
    {"KMRState", "Save State", "Load State"},
    {"COFF", "Save Memory COFF", "Load Memory COFF"},
    {"IO", "Open IO File", "Open IO File"},
    {"Log", "Open Log File", "Open Log File"},
    {"Macro", "Open Log File", "Execute Macro File"},
    {"OMF", "Save Memory OMF", "Load Memory OMF"},
    {"TIO", "Open Timed IO File", "Open Timed IO File"},
    {"Default", "Open List File", "Open List File"},
    {"Default", "Open Stream File", "Open Stream File"},
    {"Dir", "Select Directory", "Select Directory"},
};

// The patterns the filters stand for unless the store's "Filter Types"
// dictionary names others.
struct filter_pattern {
    const char *name;
    const char *pattern;
};
// Looked up by name, so the order of the rows does not matter.
const filter_pattern default_patterns[] = {
    {"KMRState", "*.ekm"}, {"COFF", "*.cld"}, {"IO", "*.io"},   {"Log", "*.log"}, {"Macro", "*.cmd"},
    {"OMF", "*.lod"},      {"TIO", "*.tio"},  {"Default", "*"}, {"Dir", "*"},
};

// A string entry of that name in the store's "Filter Types" object wins over the built-in table; a
// name in neither gives "*".
std::string filter_pattern_of(const std::string &name)
{
    QJsonValue dict = kit::Store::app().get("Filter Types");
    if (dict.isObject()) {
        QJsonValue v = dict.toObject().value(QString::fromStdString(name));
        if (v.isString()) return v.toString().toStdString();
    }
    for (const filter_pattern &p : default_patterns)
        if (name == p.name) return p.pattern;
    return "*";
}

// A linear search. A selector with a fixed line, such as 2, has no row and gives nullptr.
const menu_action *action_of(int selector)
{
    for (const menu_action &a : actions)
        if (a.selector == selector) return &a;
    return nullptr;
}

// For example, words "path +" and path /w gives `path + "/w"`; the empty words of selector 21 give
// just `"/w"`.
std::string chooser_line(const menu_action &a, const std::string &path)
{
    std::string line = a.words;
    if (!line.empty()) line += ' ';
    return line + '"' + path + '"';
}

// The menu choosers' callback: the path must exist as asked, and the line
// it composes must pass the engine's check; else the chooser stays open.
bool chooser_accepts(const menu_action &a, const std::string &path)
{
    if (!gui_chooser_path_ok(path)) return false;
    QFileInfo info(QString::fromStdString(path));
    if (a.need == NEED_DIRECTORY && !info.isDir()) {
        fe_report_error(("Not a directory: " + path).c_str());
        return false;
    }
    if (a.need == NEED_FILE && !info.isFile()) {
        fe_report_error(("Not a file: " + path).c_str());
        return false;
    }
    std::string line = chooser_line(a, path);
    // The parser takes a char buffer of LINE_BUFFER bytes, so the line must leave room for its
    // terminator; a longer line is refused here rather than cut short.
    char text[LINE_BUFFER];
    if (line.size() >= sizeof text) {
        fe_report_error("Command line too long");
        return false;
    }
    std::snprintf(text, sizeof text, "%s", line.c_str());
    // Parsing with the same line that run_chooser will run means that a path the parser would
    // reject keeps the chooser open instead of failing after it closes.
    if (!cmd_parse_line(text, 1)) {
        fe_report_error(error_message());
        return false;
    }
    return true;
}

void run_chooser(const menu_action &a)
{
    // An empty result means the user cancelled; every path that reaches this point has already
    // passed chooser_accepts.
    std::string path = gui_file_chooser(a.file_kind, a.open, [&a](const std::string &p) { return chooser_accepts(a, p); });
    if (!path.empty()) gui_check_and_run(chooser_line(a, path).c_str(), true);
}

void stop_action()
{
    // "force b" is sent only while the current device runs. The break flag is set in every case,
    // so a wait that is still pending also ends.
    if (cur_device_state && cur_device_state->running) gui_check_and_run("force b", true);
    user_break_request = 1;
}

void repeat_action()
{
    // snprintf cuts a history line that is too long to fit rather than overrunning the buffer.
    char line[LINE_BUFFER];
    std::snprintf(line, sizeof line, "%s", command_history[0]);
    if (!line[0]) return;
    // A line that no longer parses is dropped here without any report.
    if (!cmd_parse_line(line, 1)) return;
    gui_run_checked_on_devices(line);
}

// Whether or not the viewer starts, the session window is raised and the engine's own help command
// runs, so some help always appears.
void help_action()
{
    // The help file lies beside the program; the desktop's viewer shows it.
    std::string path = (QCoreApplication::applicationDirPath() + "/vudarez.uva").toStdString();
    if (!QFileInfo(QString::fromStdString(path)).isFile())
        fe_report_error(("Help file not found: " + path).c_str());
    else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path))))
        fe_report_error(("Unable to start the help viewer for " + path).c_str());
    gui_check_and_run("wsession", true);
    gui_check_and_run("help", true);
}

}  // namespace

const char *gui_chooser_title(int kind, int open)
{
    // Kinds outside 0..9 give "" instead of indexing past the table.
    if (kind < 0 || kind > 9) return "";
    return open ? chooser_kinds[kind].open_title : chooser_kinds[kind].save_title;
}

const char *gui_chooser_filter(int kind) { return kind >= 0 && kind <= 9 ? chooser_kinds[kind].filter : ""; }

bool gui_chooser_path_ok(const std::string &path)
{
    // 255 bytes is the limit the header states for a quoted argument.
    if (path.size() > 255) {
        fe_report_error("File name too long");
        return false;
    }
    if (path.find('"') != std::string::npos) {
        // The command language has no escape for a quote inside quotes.
        fe_report_error("A file name in double quotes cannot hold a double quote");
        return false;
    }
    return true;
}

std::string gui_file_chooser(int kind, int open, const std::function<bool(const std::string &)> &accept)
{
    if (kind < 0 || kind > 9) return {};
    // Makes a device record current first, so that the start directory can come from it.
    if (!cur_device_record) dev_make_current_only(current_device);
    kit::ChooserSpec spec;
    // Kind 9 always chooses a directory, whatever `open` says.
    spec.mode = kind == 9 ? kit::ChooseMode::Directory : open ? kit::ChooseMode::Open : kit::ChooseMode::Save;
    spec.title = gui_chooser_title(kind, kind == 9 ? 1 : open);
    spec.startDir = cur_device_record ? cur_device_record->work_dir : "";
    // "Default" always comes first. The kind's own filter is added second and preselected, except
    // for kinds 7 and 8, whose filter is "Default" itself; for example, kind 5 gives Default "*"
    // and OMF "*.lod", with OMF selected.
    spec.filters.push_back({"Default", filter_pattern_of("Default")});
    std::string filter = chooser_kinds[kind].filter;
    if (kind != 7 && filter != "Default") {
        spec.filters.push_back({filter, filter_pattern_of(filter)});
        spec.selectedFilter = 1;
    }
    std::string chosen;
    // The chooser runs inside gui_run_suspended and kit::guarded; the empty string only satisfies
    // the wrapper's return type and is never used.
    gui_run_suspended([&] {
        kit::guarded("chooser", [&] { chosen = kit::chooseFile(spec, accept); });
        return std::string();
    });
    return chosen;
}

// gui_menu_run uses this to decide whether to give the keyboard back to the command window, and
// gui_menu_keys_apply uses it to add "..." to the titles.
bool gui_menu_opens_dialog(int selector)
{
    const menu_action *a = action_of(selector);
    if (!a) return false;
    switch (a->kind) {
    case ACT_DIALOG: case ACT_SAVE_MEM: case ACT_CHOOSER: case ACT_ABOUT: case ACT_PREFS: return true;
    default: return false;
    }
}

int gui_menu_dispatch(int selector)
{
    // Only a selector outside the table returns 0; a valid selector with no row in `actions`
    // returns 1 without doing anything.
    if (selector < 0 || selector >= MENU_SELECTOR_COUNT) return 0;
    const menu_action *a = action_of(selector);
    if (!a) return 1;
    switch (a->kind) {
    case ACT_DIALOG: dlg_open(a->dialog); break;
    case ACT_SAVE_MEM: dlg_open_save_mem(a->file_kind); break;
    case ACT_CHOOSER: run_chooser(*a); break;
    case ACT_ABOUT: gui_about_show(false); break;
    case ACT_PREFS: gui_prefs_open(); break;
    case ACT_QUIT: gui_quit_confirm(); break;
    case ACT_STOP: stop_action(); break;
    case ACT_RESET:
        // The same as the fixed "force s" line of M_Exec_Reset_System, plus the break flag that
        // stop_action also sets.
        gui_check_and_run("force s", true);
        user_break_request = 1;
        break;
    case ACT_REPEAT: repeat_action(); break;
    case ACT_HELP: help_action(); break;
    case ACT_TILE:
        // The desk is null once the main window has closed, and then tiling and cascading do
        // nothing.
        if (QMdiArea *area = kit::Form::desk()) area->tileSubWindows();
        break;
    case ACT_CASCADE:
        if (QMdiArea *area = kit::Form::desk()) area->cascadeSubWindows();
        break;
    case ACT_NOT_BUILT: fe_report_error("Dialog not implemented in alpha version"); break;
    }
    return 1;
}
