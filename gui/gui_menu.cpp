#include "gui/gui_menu.h"

#include <QAction>
#include <QMainWindow>
#include <QMdiArea>
#include <cstring>

#include "base/fe.h"
#include "engine/session/scr_screen.h"
#include "gui/gui_menu_dispatch.h"
#include "gui/gui_run.h"
#include "gui/gui_windows.h"
#include "gui/kit/kit_app.h"
#include "gui/kit/kit_form.h"

namespace {

// Selector -> entry name and, for the entries that run a fixed line, that line.
struct menu_selector {
    const char *name;
    const char *line;
};

const menu_selector selectors[MENU_SELECTOR_COUNT] = {
    {"M_File_Path_Set", nullptr}, {"M_File_Path_Add", nullptr}, {"M_File_Path_Clear", "path -"},
    {"M_File_Load_COFF", nullptr}, {"M_File_Load_OMF", nullptr}, {"M_File_Load_State", nullptr},
    {"M_File_Save_COFF", nullptr}, {"M_File_Save_OMF", nullptr}, {"M_File_Save_State", nullptr},
    {"M_File_Input_Open", nullptr}, {"M_File_Input_Close", nullptr}, {"M_File_Output_Open", nullptr},
    {"M_File_Output_Close", nullptr}, {"M_File_Streams_Enable", "streams e"}, {"M_File_Streams_Disable", "streams d"},
    {"M_File_Redir_Stream", nullptr}, {"M_File_Redir_Off", nullptr}, {"M_File_Log_Cmd", nullptr},
    {"M_File_Log_Session", nullptr}, {"M_File_Log_Header", "log v"}, {"M_File_Log_Close", nullptr},
    {"M_File_Macro", nullptr}, {"M_File_About", nullptr}, {"M_File_Pref", nullptr}, {"M_File_Quit", nullptr},
    {"M_Disp_Active", "display"}, {"M_Disp_Mem", nullptr}, {"M_Disp_Reg", nullptr}, {"M_Disp_Stack", "help stack"},
    {"M_Disp_Version", "display v"}, {"M_Disp_Off", "display off"}, {"M_Disp_Disasm_PC", "disassemble"},
    {"M_Disp_Disasm_Mem", nullptr}, {"M_Disp_List", nullptr}, {"M_Disp_Eval", nullptr}, {"M_Disp_Where", nullptr},
    {"M_Disp_Radix", "radix"}, {"M_Disp_Device", "device"}, {"M_Disp_Path", "path"}, {"M_Disp_Input", "input"},
    {"M_Disp_Output", "output"}, {"M_Disp_Redir", "redirect"}, {"M_Disp_Streams", "streams"}, {"M_Disp_Log", "log"},
    {"M_Disp_Break", "break"}, {"M_Disp_Watch_Show", "watch"}, {"M_Disp_Watch_Add", nullptr},
    {"M_Disp_Watch_Off", nullptr}, {"M_Disp_Type", nullptr}, {"M_Disp_More_On", "more"},
    {"M_Disp_More_Off", "more off"}, {"M_Disp_View_Reg", "view r"}, {"M_Disp_View_Asm", "view a"},
    {"M_Disp_View_Src", "view s"}, {"M_Mod_Register", nullptr}, {"M_Mod_Memory", nullptr}, {"M_Mod_Copy", nullptr},
    {"M_Mod_Radix_Def", nullptr}, {"M_Mod_Radix_Disp", nullptr}, {"M_Mod_Dev_Def", nullptr},
    {"M_Mod_Dev_Conf", nullptr}, {"", nullptr}, {"M_Mod_Up", nullptr}, {"M_Mod_Down", nullptr},
    {"M_Exec_Go", nullptr}, {"M_Exec_Step", nullptr}, {"M_Exec_Trace", nullptr}, {"M_Exec_Next", nullptr},
    {"M_Exec_Finish", nullptr}, {"M_Exec_Until", nullptr}, {"M_Exec_Break_SW", nullptr}, {"M_Exec_Break_HW", nullptr},
    {"M_Exec_Break_Clear", nullptr}, {"M_Exec_Break_Enable", nullptr}, {"M_Exec_Break_Disable", nullptr},
    {"M_Exec_Wait", nullptr}, {"M_Exec_Stop", nullptr}, {"M_Exec_Reset_System", "force s"},
    {"M_Exec_Reset_Dev", "force r"}, {"M_Exec_Reset_VL", "vforce r"}, {"M_VL_VChange", nullptr},
    {"M_VL_VDisplay", nullptr}, {"M_VL_VLoad", nullptr}, {"M_VL_VSave", nullptr}, {"M_VL_VGo", nullptr},
    {"M_VL_VStep", nullptr}, {"M_VL_VTrace", nullptr}, {"M_VL_VForce", nullptr}, {"M_Win_Asm", "wasm"},
    {"M_Win_Source", "wsource"}, {"M_Win_Reg", nullptr}, {"M_Win_Mem", nullptr}, {"M_Win_Stack", "wstack"},
    {"M_Win_Calls", "wcalls"}, {"M_Win_List", nullptr}, {"M_Win_Watch", nullptr}, {"M_Win_Input", "winput"},
    {"M_Win_Output", "woutput"}, {"M_Win_Breakpoints", "wbreakpoint"}, {"M_Win_Cmd", "wcommand"},
    {"M_Win_Session", "wsession"}, {"M_Win_Tile", nullptr}, {"M_Win_Cascade", nullptr}, {"M_Help_Help", nullptr},
    {"Palette_Go", "go"}, {"Palette_Stop", nullptr}, {"Palette_Step", "step"}, {"Palette_Next", "next"},
    {"Palette_Finish", "finish"}, {"Palette_Device", nullptr}, {"Palette_Repeat", nullptr}, {"Palette_Reset", nullptr},
};

// Entries whose fixed line throws away what the user set up, and cannot be
// taken back from the menus: they ask first, so that a letter pressed
// by mistake loses nothing.
struct asks_first {
    const char *name;
    const char *question;
};

const asks_first questions[] = {
    {"M_File_Path_Clear", "Clear the search path? Every directory in it is forgotten."},
};

const char *question_of(int selector)
{
    for (const asks_first &q : questions)
        if (std::strcmp(q.name, selectors[selector].name) == 0) return q.question;
    return nullptr;
}

}  // namespace

const char *gui_menu_selector_name(int selector)
{
    return selector >= 0 && selector < MENU_SELECTOR_COUNT ? selectors[selector].name : "";
}

int gui_menu_selector(const std::string &name)
{
    for (int i = 0; i < MENU_SELECTOR_COUNT; i++)
        if (*selectors[i].name && name == selectors[i].name) return i;
    return -1;
}

void gui_menu_run(int selector)
{
    if (selector < 0 || selector >= MENU_SELECTOR_COUNT) return;
    gui_counting answering(gui_menu_answering);
    if (const char *line = selectors[selector].line) {
        const char *question = question_of(selector);
        // A refused fixed text is reported, never run half-checked.
        if (!question || fe_ask_yes_no(question) == 'y') gui_check_and_run(line, true);
        // The next line is typed at once, as after a line typed into the
        // command window: a window the entry opened does not keep the keys.
        // After the menu has closed, which gives the keys back on its way.
        kit::later(gui_command_take_keyboard);
        return;
    }
    gui_menu_dispatch(selector);
    // So do the entries that run their lines without a dialog of their own
    // (Help raises the session; a notice on the way, such as More, may
    // leave no window with the keys).
    if (!gui_menu_opens_dialog(selector)) kit::later(gui_command_take_keyboard);
}

void gui_menu_register_commands(QMainWindow *main)
{
    for (int i = 0; i < MENU_SELECTOR_COUNT; i++) {
        if (!*selectors[i].name) continue;
        QAction *a = main->findChild<QAction *>(selectors[i].name);
        if (!a) continue;
        QObject::connect(a, &QAction::triggered, a, [i] { kit::guarded("menu", [i] { gui_menu_run(i); }); });
    }
}
