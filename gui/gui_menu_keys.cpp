// Keyboard access to the main window: an Alt+letter mnemonic on every menu
// and entry, "..." after the entries that open a dialog or a file chooser,
// and function keys for the palette's run commands.  The Execute menu lists
// those palette commands at its top, so their keys are shown where a user
// looks for them; the entries below keep opening their dialogs.
#include "gui/gui_menu_keys.h"

#include <QAction>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>

#include "gui/gui_menu.h"
#include "gui/gui_menu_dispatch.h"
#include "gui/kit/kit_items.h"

namespace {

// Entry or menu name -> its mnemonic: the letter as it stands in the title
// (the first such letter is marked).  Within a menu the letters differ where
// the titles allow; the Display menu has more entries than letters, so a few
// share the letter of their first word (pressing it again moves on, Return
// picks).
struct entry_key {
    const char *name;
    char letter;
};

const entry_key entry_keys[] = {
    {"FileMenu", 'F'}, {"DisplayMenu", 'D'}, {"ModifyMenu", 'M'}, {"ExecuteMenu", 'E'},
    {"VexlinkMenu", 'V'}, {"WinMenu", 'W'}, {"HelpMenu", 'H'},
    // File
    {"M_File_Path_Set", 't'}, {"M_File_Path_Add", 'h'}, {"M_File_Path_Clear", 'P'}, {"M_File_Load_COFF", 'L'},
    {"M_File_Load_OMF", 'O'}, {"M_File_Load_State", 'e'}, {"M_File_Save_COFF", 'F'}, {"M_File_Save_OMF", 'S'},
    {"M_File_Save_State", 'v'}, {"M_File_Input", 'n'}, {"M_File_Output_Open", 'u'}, {"M_File_Output_Close", 'C'},
    {"M_File_Streams_Enable", 'b'}, {"M_File_Streams_Disable", 'D'}, {"M_File_Redir_Stream", 'i'},
    {"M_File_Redir_Off", 'R'}, {"M_File_Log", 'g'}, {"M_File_Macro", 'M'}, {"M_File_About", 'A'},
    {"M_File_Pref", 'f'}, {"M_File_Quit", 'Q'},
    {"M_File_Input_Open", 'O'}, {"M_File_Input_Close", 'C'},
    {"M_File_Log_Cmd", 'C'}, {"M_File_Log_Session", 'S'}, {"M_File_Log_Header", 'H'}, {"M_File_Log_Close", 'l'},
    // Display
    {"M_Disp_Active", 'c'}, {"M_Disp_Mem", 'M'}, {"M_Disp_Reg", 'g'}, {"M_Disp_Stack", 'k'},
    {"M_Disp_Version", 'V'}, {"M_Disp_Off", 'f'}, {"M_Disp_Disasm_PC", 'P'}, {"M_Disp_Disasm_Mem", 'D'},
    {"M_Disp_List", 'L'}, {"M_Disp_Eval", 'E'}, {"M_Disp_Where", 'h'}, {"M_Disp_Radix", 'x'},
    {"M_Disp_Device", 'i'}, {"M_Disp_Path", 'a'}, {"M_Disp_Input", 'n'}, {"M_Disp_Output", 'u'},
    {"M_Disp_Redir", 'R'}, {"M_Disp_Streams", 't'}, {"M_Disp_Log", 'o'}, {"M_Disp_Break", 'B'},
    {"M_Disp_Watch_Show", 'S'}, {"M_Disp_Watch_Add", 'W'}, {"M_Disp_Watch_Off", 'W'}, {"M_Disp_Type", 'y'},
    {"M_Disp_More_On", 'M'}, {"M_Disp_More_Off", 'M'}, {"M_Disp_View_Reg", 'V'}, {"M_Disp_View_Asm", 'V'},
    {"M_Disp_View_Src", 'V'},
    // Modify
    {"M_Mod_Register", 'R'}, {"M_Mod_Memory", 'M'}, {"M_Mod_Copy", 'o'}, {"M_Mod_Radix_Def", 'a'},
    {"M_Mod_Radix_Disp", 'i'}, {"M_Mod_Dev_Def", 'e'}, {"M_Mod_Dev_Conf", 'C'}, {"M_Mod_Up", 'U'},
    {"M_Mod_Down", 'D'},
    // Execute: the palette's commands first, then the dialogs
    {"Palette_Go", 'G'}, {"Palette_Step", 'S'}, {"Palette_Next", 'N'}, {"Palette_Finish", 'F'},
    {"Palette_Repeat", 'R'}, {"M_Exec_Go", 'o'}, {"M_Exec_Step", 'p'}, {"M_Exec_Trace", 'a'},
    {"M_Exec_Next", 'x'}, {"M_Exec_Finish", 'i'}, {"M_Exec_Until", 'U'}, {"M_Exec_Break", 'B'},
    {"M_Exec_Wait", 'W'}, {"M_Exec_Stop", 't'}, {"M_Exec_Reset", 'e'},
    {"M_Exec_Break_SW", 'S'}, {"M_Exec_Break_HW", 'H'}, {"M_Exec_Break_Clear", 'C'},
    {"M_Exec_Break_Enable", 'E'}, {"M_Exec_Break_Disable", 'D'},
    {"M_Exec_Reset_System", 'S'}, {"M_Exec_Reset_Dev", 'D'}, {"M_Exec_Reset_VL", 'V'},
    // Vexlink
    {"M_VL_VChange", 'C'}, {"M_VL_VDisplay", 'D'}, {"M_VL_VLoad", 'L'}, {"M_VL_VSave", 'a'},
    {"M_VL_VGo", 'G'}, {"M_VL_VStep", 'S'}, {"M_VL_VTrace", 'T'}, {"M_VL_VForce", 'V'},
    // Window
    {"M_Win_Asm", 'A'}, {"M_Win_Source", 'o'}, {"M_Win_Reg", 'R'}, {"M_Win_Mem", 'e'}, {"M_Win_Stack", 'k'},
    {"M_Win_Calls", 'l'}, {"M_Win_List", 'i'}, {"M_Win_Watch", 'W'}, {"M_Win_Input", 'n'},
    {"M_Win_Output", 'u'}, {"M_Win_Breakpoints", 'B'}, {"M_Win_Cmd", 'm'}, {"M_Win_Session", 'S'},
    {"M_Win_Tile", 'T'}, {"M_Win_Cascade", 'C'},
    // Help
    {"M_Help_Help", 'H'},
};

// The palette's run commands and their keys.  None is a key the command
// line or the history list uses (Return, Escape, Space, the editing keys,
// F2 for editing a history row); Stop keeps working while a device runs,
// as it sits on the Execute menu's Stop entry, the one entry enabled then.
struct entry_shortcut {
    const char *name;
    const char *keys;
};

const entry_shortcut entry_shortcuts[] = {
    {"Palette_Go", "F5"},          {"M_Exec_Stop", "Shift+F5"}, {"Palette_Step", "F11"},
    {"Palette_Next", "F10"},       {"Palette_Finish", "Shift+F11"}, {"Palette_Repeat", "F3"},
};

// Listed at the top of the Execute menu, in palette order.
const char *const palette_in_execute[] = {"Palette_Go", "Palette_Step", "Palette_Next", "Palette_Finish",
                                          "Palette_Repeat"};

void mark_mnemonic(QAction *a, char letter)
{
    QString t = a->text();
    if (t.contains('&')) return;  // retitled with its own mnemonic
    int at = t.indexOf(QChar(letter));
    if (at < 0) at = t.indexOf(QChar(letter), 0, Qt::CaseInsensitive);
    if (at < 0) return;
    t.insert(at, '&');
    a->setText(t);
}

bool in_a_menu(QAction *a)
{
    for (QObject *o : a->associatedObjects())
        if (qobject_cast<QMenu *>(o)) return true;
    return false;
}

}  // namespace

void gui_menu_keys_apply(QMainWindow *main)
{
    if (!main) return;
    if (QMenu *exec = kit::menuNamed(main, "ExecuteMenu")) {
        QList<QAction *> entries = exec->actions();
        QAction *first = entries.isEmpty() ? nullptr : entries.first();
        for (const char *name : palette_in_execute)
            if (QAction *a = kit::entryNamed(main, name)) exec->insertAction(first, a);
        if (first) exec->insertSeparator(first);
    }
    for (int s = 0; s < MENU_SELECTOR_COUNT; s++) {
        const char *name = gui_menu_selector_name(s);
        QAction *a = *name ? kit::entryNamed(main, name) : nullptr;
        if (a && in_a_menu(a) && gui_menu_opens_dialog(s) && !a->text().endsWith("...")) a->setText(a->text() + "...");
    }
    for (const entry_key &k : entry_keys)
        if (QAction *a = kit::entryNamed(main, k.name)) mark_mnemonic(a, k.letter);
    for (const entry_shortcut &k : entry_shortcuts)
        if (QAction *a = kit::entryNamed(main, k.name)) a->setShortcut(QKeySequence(QString::fromLatin1(k.keys)));
}
