// The main window: menu bar, palette and the "Main_View" area the debugger's
// windows live in; what is enabled while a device runs; the quit question.
#include <QAction>
#include <QMainWindow>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

#include "engine/cmdline/cmd_dispatch.h"
#include "base/fe.h"
#include "engine/session/scr_screen.h"
#include "engine/session/sess_devices.h"
#include "engine/session/sess_print.h"
#include "gui/gui_fe.h"
#include "gui/gui_focus.h"
#include "gui/gui_menu.h"
#include "gui/gui_menu_keys.h"
#include "gui/gui_run.h"
#include "gui/gui_windows.h"
#include "gui/kit/kit_app.h"
#include "gui/kit/kit_items.h"
#include "gui/win_record.h"

namespace {

QPointer<kit::Form> main_form;

QMainWindow *main_window() { return main_form ? qobject_cast<QMainWindow *>(main_form->widget()) : nullptr; }

void set_menu_entries(QMenu *menu, bool on)
{
    if (!menu) return;
    for (QAction *a : menu->actions()) a->setEnabled(on);
}

void main_close(kit::Form *form)
{
    window_close_common(form);
    main_form = nullptr;
    kit::Form::setDesk(nullptr);
}

}  // namespace

std::string gui_family_title()
{
    // Every device type of this build is of the 78400 family.
    return "KMR78400";
}

void gui_main_set_busy(kit::Form *, int busy)
{
    QMainWindow *w = main_window();
    if (!w) return;
    QMenuBar *bar = w->findChild<QMenuBar *>("Main_Menu_Bar");
    QMenu *file = kit::menuNamed(w, "FileMenu"), *exec = kit::menuNamed(w, "ExecuteMenu");
    if (bar)
        for (QAction *a : bar->actions()) a->setEnabled(!busy || a == file->menuAction() || a == exec->menuAction());
    set_menu_entries(file, !busy);
    set_menu_entries(exec, !busy);
    if (busy) {
        if (QAction *q = kit::entryNamed(w, "M_File_Quit")) q->setEnabled(true);
        if (QAction *s = kit::entryNamed(w, "M_Exec_Stop")) s->setEnabled(true);
    }
    if (QToolBar *palette = w->findChild<QToolBar *>("Win_Palette"))
        for (QAction *a : palette->actions()) {
            std::string n = a->objectName().toStdString();
            a->setEnabled(!busy || n == "Palette_Stop" || n == "Palette_Device" || n == "Palette_Reset");
        }
    if (bar) bar->update();
}

bool gui_quit_confirm()
{
    kit::NoticeSpec spec;
    spec.text = "Are you sure you want to quit?";
    spec.title = gui_family_title();
    spec.cancelLabel = "Cancel";
    gui_notices_shown.push_back(spec.text);
    std::string answer = gui_run_suspended([&] { return kit::notice(spec); });
    if (answer != "Ok") return false;
    gui_check_and_run("quit", false);
    return true;
}

void gui_main_window_open()
{
    if (main_form) return;
    window_record *rec = window_load("Main", kit::Form::Role::Main, WIN_MAIN, -1, -1, nullptr, gui_main_set_busy,
                                     nullptr, main_close);
    if (!rec) return;
    kit::Form *form = rec->dialog;
    main_form = form;
    QMainWindow *w = main_window();
    kit::Form::setDesk(form->itemAs<QMdiArea>("Main_View"));
    if (kit::App::look() != kit::Look::Windows) {
        kit::removeEntry(w, "M_Win_Tile");
        kit::removeEntry(w, "M_Win_Cascade");
    } else {
        kit::retitleEntry(w, "M_File_Quit", "Exit", 'x');
    }
    for (const char *gone : {"M_File_Log_Profile", "M_File_Input_Pin", "M_File_Input_Addr", "M_Exec_Break_Set",
                             "M_Exec_Reset_State", "M_Disp_Hist"})
        kit::removeEntry(w, gone);
    // The further operation on these two entries: each is its submenu's
    // default, the entry highlighted when the submenu opens, so that Return
    // picks it.  Drawn as its neighbours: a bold entry reads as a heading.
    for (const char *first : {"M_Exec_Break_SW", "M_Exec_Reset_System"})
        if (QAction *a = kit::entryNamed(w, first))
            for (QObject *o : a->associatedObjects())
                if (auto *sub = qobject_cast<QMenu *>(o))
                    QObject::connect(sub, &QMenu::aboutToShow, sub, [sub, a] {
                        if (a->isEnabled() && a->isVisible()) sub->setActiveAction(a);
                    });
    kit::retitleEntry(w, "M_Exec_Reset_Dev", "Device", 'D');
    gui_menu_register_commands(w);
    gui_menu_keys_apply(w);
    gui_focus_keys_install();
    // The close box asks first; the quit command closes the window itself.
    form->onCloseRequest = [] {
        gui_quit_confirm();
        return false;
    };
    form->setTitle(gui_family_title());
    // All the screen gives: the debugger's windows live inside it.
    form->fillScreen();
    form->place(kit::Align::End, kit::Align::End);
    form->open();
}

kit::Form *gui_main_form() { return main_form; }
