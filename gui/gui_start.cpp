#include "gui/gui_start.h"

#include <QAbstractButton>
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/cmdline/cmd_dispatch.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "engine/commands/waitcmd_wait.h"
#include "base/fe.h"
#include "engine/session/scr_screen.h"
#include "engine/session/sess_devices.h"
#include "engine/session/sess_print.h"
#include "engine/session/version.h"
#include "gui/gui_fe.h"
#include "gui/gui_layout.h"
#include "gui/gui_run.h"
#include "gui/gui_typeahead.h"
#include "gui/gui_windows.h"
#include "gui/kit/kit_app.h"
#include "gui/kit/kit_form.h"
#include "gui/kit/kit_store.h"
#include "gui/win_record.h"
#include "target/device.h"
#include "target/devtype.h"
#include "link/link.h"
#include "link/link_start.h"
#include "target/path_search.h"

int gui_start_stage = 0;

namespace {
std::unique_ptr<kit::Timer> chain;
QPointer<kit::Form> splash;
std::string start_file;

// Keys typed while the About box is up at start.  No window of the
// debugger's exists yet to take them, so they wait here, in order, and go
// to the command line once it opens, as keys typed behind a notice do.
std::vector<kit::TypedKey> splash_keys;

void splash_close_early();

// What was typed at the splash, now that the command line takes keys:
// characters edit it, a Return that ends a line leaves it waiting to run,
// a function key of the palette waits as well.
void splash_keys_replay()
{
    std::vector<kit::TypedKey> keys;
    keys.swap(splash_keys);
    for (const kit::TypedKey &k : keys) gui_typeahead_notice_key(k);
}

void run_text(const std::string &text)
{
    char line[LINE_BUFFER] = {};
    if (text.size() >= sizeof line) {
        fe_report_error("Command line too long");
        return;
    }
    std::snprintf(line, sizeof line, "%s", text.c_str());
    cmd_parse_line(line, 1);
    gui_run_command_line(line);
}

void step_file(kit::Timer &)
{
    gui_start_stage = 3;
    if (!start_file.empty()) {
        run_text(start_file);
        return;
    }
    std::string path;
    if (path_find_file("startup", ".cmd", path)) run_text(path);
}

// The base record: kind 12 on the application's root (a window that is never
// shown), no device, no dialog and no operations; the walks pass over it.
void attach_base_record()
{
    if (window_find(WIN_BASE, -1, 0)) return;
    kit::Form *root = kit::Form::adopt("Root", kit::Form::Role::Dialog, new QWidget);
    if (window_record *rec = window_attach_record(root, WIN_BASE, -1, 0, nullptr)) rec->dialog = nullptr;
    else root->destroyLater();
}

// A store that cannot be read counts as empty: the user is told which file
// it was and where it went, as the layout and the preferences in it are not
// used.  One that cannot be written is said in the session: the program
// works, but keeps nothing for the next start.
void report_store(const kit::Store &store)
{
    const std::string path = kit::Store::path();
    if (store.damaged()) {
        std::string text = "Error reading window positions: " + path + " is damaged (" + store.damage() + "); ";
        if (!store.setAside().empty()) text += "it is kept as " + store.setAside();
        else text += "it could not be set aside (" + store.setAsideFailure() + ") and is left as it is";
        text += "; the program starts with its defaults";
        fe_report_error(text.c_str());
    }
    std::string why;
    if (!store.writable(&why)) {
        std::string text = "{" + sess_markup_literal(("Window positions and preferences cannot be kept: " + path + ": " + why).c_str()) + "}";
        fe_sess_print(text.c_str(), 1);
    }
}

// A window of the debugger's own (not the main window, not the base record).
bool any_window_open()
{
    for (auto &[rec, form] : window_snapshot())
        if (rec->kind != WIN_MAIN && rec->kind != WIN_BASE) return true;
    return false;
}

void step_windows(kit::Timer &t)
{
    gui_start_stage = 2;
    // A notice of the restore (entries skipped) comes once the windows are
    // open, over them, and the command line takes what is typed meanwhile.
    gui_notices_hold(true);
    kit::guarded("start", [] {
        attach_base_record();
        gui_main_window_open();
        kit::Store &store = kit::Store::app();
        if (store.has("SavePos")) layout_restore(store);
        // Nothing saved (the switch stored off before any layout was, or
        // every entry skipped): the first windows, as on a first start, for
        // an empty main window leaves nowhere to type.
        if (!any_window_open()) {
            run_text("wsession");
            run_text("wcommand");
            if (kit::App::look() == kit::Look::Windows) window_first_layout();
        }
        report_store(store);
        // The keyboard starts on the command line, whatever opened last.
        gui_command_take_keyboard();
        splash_keys_replay();
    });
    gui_notices_hold(false);
    t.setHandler(step_file);
    t.post(2.0);
}

void step_splash(kit::Timer &t)
{
    gui_start_stage = 1;
    if (splash) splash->destroyLater();
    t.setHandler(step_windows);
    t.post(1.0);
}

// Escape or the Close button: the box goes now, and the windows follow it
// one second later, as they do when it goes by itself.
void splash_close_early()
{
    if (!chain || gui_start_stage != 0 || !chain->pending()) return;
    chain->cancel();
    step_splash(*chain);
}
}  // namespace

void gui_start_splash()
{
    splash_keys.clear();
    splash = gui_about_show(true);
    if (!splash) return;
    // Every key sent to the box is kept for the command line: the box takes
    // none itself (its Close button would take Return and Space); Escape
    // closes it, as its Close button does.
    kit::takeKeys(
        splash->widget(),
        [](const kit::TypedKey &k) -> std::string {
            if (k.key == Qt::Key_Escape && (k.modifiers & ~Qt::KeypadModifier) == Qt::NoModifier) return "Close";
            splash_keys.push_back(k);
            return "";
        },
        [](const std::string &) { kit::later(splash_close_early); });
    if (auto *close = qobject_cast<QAbstractButton *>(splash->item("Close")))
        QObject::connect(close, &QAbstractButton::clicked, splash, [] { kit::later(splash_close_early); });
    // Closed from its frame (the window manager's close box) it is simply
    // gone: the windows follow it as they follow Escape, not 5 s later.
    QObject::connect(splash, &QObject::destroyed, qApp, [] { kit::later(splash_close_early); });
    // It takes the keyboard also where no window manager gives it one, so
    // that what is typed at start reaches it and is kept.
    splash->raise();
}

gui_arguments gui_pick_arguments(int argc, const char *const *argv, const char *(*get_env)(const char *))
{
    gui_arguments a;
    if (argc >= 3 && std::strcmp(argv[1], "-d") == 0) {
        a.iface = argv[2];
        if (argc == 4) a.file = argv[3];
        return a;
    }
    const char *v = get_env("VLDEV");
    if (!v) v = get_env("DIZODAV");
    a.iface = v ? v : "100";
    if (argc == 2) a.file = argv[1];
    return a;
}

std::string gui_task_title(int argc, const char *const *argv)
{
    if (argc < 1 || !argv[0] || !*argv[0]) return "kmrgui";
    std::string p = argv[0];
    size_t slash = p.find_last_of("/\\");
    if (slash != std::string::npos) p = p.substr(slash + 1);
    size_t dot = p.find('.');
    if (dot != std::string::npos) p = p.substr(0, dot);
    return p.empty() ? "kmrgui" : p;
}

void gui_start_chain(const std::string &file)
{
    start_file = file;
    gui_start_stage = 0;
    chain = std::make_unique<kit::Timer>(step_splash);
    chain->post(5.0);
}

void gui_start_device()
{
    if (!session_line_ring) scr_ring_open();
    dev_init_types();
    dev_create(0, "78401");
    dev_select(0);
    device_state *s = device_states[0];
    if (s) s->running = 0;
    // A Vexlink that took the connection and did not answer the link's
    // start has had its deadline: connecting again would wait another.
    int in_debug = 0;
    if (link_lost_unanswered() || !link_connect_device(0) || !link_get_debug_state(0, &in_debug)) {
        fe_report_error("Unable to communicate with default device");
    } else if (in_debug) {
        if (!dev_read_registers(0)) fe_report_error("Error reading registers");
    } else if (s) {
        s->running = 1;
    }
    fe_sess_print(version_banner, 1);
    // A program an earlier session left running goes on: said before the
    // first command is refused for it, as the console says it.
    if (s && s->running) wait_say_still_running(0);
}

int gui_startup(int argc, char **argv)
{
    kit::App::start(argc, argv);
    QApplication::setApplicationDisplayName(QString::fromStdString(gui_task_title(argc, argv)));
    gui_arguments args = gui_pick_arguments(argc, argv, [](const char *n) -> const char * { return std::getenv(n); });
    gui_wait_flag = 0;
    gui_install_front_end();
    if (!link_start(args.iface.c_str())) {
        // The transport's own words on the standard output, as they stand.
        std::fputs(link_connect_failure_text(), stdout);
        std::fflush(stdout);
        // A failed start is a failure for scripts too.
        kit::App::fatal("Unable to connect to the host interface board\n");
        return 1;
    }
    gui_start_device();
    gui_window_commands_install();
    gui_start_splash();
    gui_start_chain(args.file);
    kit::App::run();
    return quit_on_error ? exit_status : 0;
}
