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
// (the first such letter is marked).  Within a menu every entry has its own
// letter, so that Alt, the menu's letter and the entry's letter always pick
// that entry.  The File and Display menus have more entries than their
// titles have letters: some of their entries that share their first word are
// gathered under it (see entry_groups).
struct entry_key {
    const char *name;
    char letter;
};

const entry_key entry_keys[] = {
    {"FileMenu", 'F'}, {"DisplayMenu", 'D'}, {"ModifyMenu", 'M'}, {"ExecuteMenu", 'E'},
    {"VexlinkMenu", 'V'}, {"WinMenu", 'W'}, {"HelpMenu", 'H'},
    // File
    {"M_File_Path_Set", 't'}, {"M_File_Path_Add", 'h'}, {"M_File_Path_Clear", 'P'}, {"FileMenu_Load", 'L'},
    {"FileMenu_Save", 'S'}, {"M_File_Load_COFF", 'C'}, {"M_File_Load_OMF", 'O'}, {"M_File_Load_State", 'S'},
    {"M_File_Save_COFF", 'C'}, {"M_File_Save_OMF", 'O'}, {"M_File_Save_State", 'S'}, {"M_File_Input", 'n'}, {"M_File_Output_Open", 'u'}, {"M_File_Output_Close", 'C'},
    {"M_File_Streams_Enable", 'b'}, {"M_File_Streams_Disable", 'D'}, {"M_File_Redir_Stream", 'i'},
    {"M_File_Redir_Off", 'R'}, {"M_File_Log", 'g'}, {"M_File_Macro", 'M'}, {"M_File_About", 'A'},
    {"M_File_Pref", 'f'}, {"M_File_Quit", 'Q'},
    {"M_File_Input_Open", 'O'}, {"M_File_Input_Close", 'C'},
    {"M_File_Log_Cmd", 'C'}, {"M_File_Log_Session", 'S'}, {"M_File_Log_Header", 'H'}, {"M_File_Log_Close", 'l'},
    // Display
    {"M_Disp_Active", 'c'}, {"M_Disp_Mem", 'M'}, {"M_Disp_Reg", 'g'}, {"M_Disp_Stack", 'k'},
    {"M_Disp_Version", 'n'}, {"M_Disp_Off", 'f'}, {"DisplayMenu_Disasm", 's'}, {"M_Disp_List", 'L'},
    {"M_Disp_Eval", 'E'}, {"M_Disp_Where", 'h'}, {"M_Disp_Radix", 'x'}, {"M_Disp_Device", 'i'},
    {"M_Disp_Path", 'a'}, {"M_Disp_Input", 'p'}, {"M_Disp_Output", 'u'}, {"M_Disp_Redir", 'd'},
    {"M_Disp_Streams", 't'}, {"M_Disp_Log", 'o'}, {"M_Disp_Break", 'B'}, {"DisplayMenu_Watch", 'W'},
    {"M_Disp_Type", 'y'}, {"DisplayMenu_More", 'r'}, {"DisplayMenu_View", 'V'},
    {"M_Disp_Disasm_PC", 'P'}, {"M_Disp_Disasm_Mem", 'M'},
    {"M_Disp_Watch_Show", 'S'}, {"M_Disp_Watch_Add", 'A'}, {"M_Disp_Watch_Off", 'O'},
    {"M_Disp_More_On", 'n'}, {"M_Disp_More_Off", 'f'},
    {"M_Disp_View_Reg", 'R'}, {"M_Disp_View_Asm", 'A'}, {"M_Disp_View_Src", 'S'},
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

// Entries of a menu that share their first word, gathered in a submenu of
// that title at the place of the first; inside it each is titled by the
// rest of its title ("Watch Add" becomes Watch > Add).
struct entry_group {
    const char *in, *menu, *title;
    const char *entries[3];
};

const entry_group entry_groups[] = {
    {"FileMenu", "FileMenu_Load", "Load", {"M_File_Load_COFF", "M_File_Load_OMF", "M_File_Load_State"}},
    {"FileMenu", "FileMenu_Save", "Save", {"M_File_Save_COFF", "M_File_Save_OMF", "M_File_Save_State"}},
    {"DisplayMenu", "DisplayMenu_Disasm", "Disasm", {"M_Disp_Disasm_PC", "M_Disp_Disasm_Mem", nullptr}},
    {"DisplayMenu", "DisplayMenu_Watch", "Watch", {"M_Disp_Watch_Show", "M_Disp_Watch_Add", "M_Disp_Watch_Off"}},
    {"DisplayMenu", "DisplayMenu_More", "More", {"M_Disp_More_On", "M_Disp_More_Off", nullptr}},
    {"DisplayMenu", "DisplayMenu_View", "View", {"M_Disp_View_Reg", "M_Disp_View_Asm", "M_Disp_View_Src"}},
};

void gather(QMainWindow *main, const entry_group &g)
{
    QMenu *in = kit::menuNamed(main, g.in);
    if (!in) return;
    QMenu *sub = nullptr;
    for (const char *name : g.entries) {
        QAction *a = name ? main->findChild<QAction *>(QString::fromLatin1(name)) : nullptr;
        if (!a || !in->actions().contains(a)) continue;
        if (!sub) {
            sub = new QMenu(QString::fromLatin1(g.title), in);
            sub->setObjectName(QString::fromLatin1(g.menu));
            in->insertMenu(a, sub);
        }
        in->removeAction(a);
        sub->addAction(a);
        QString t = a->text();
        if (int blank = t.indexOf(' '); blank > 0) a->setText(t.mid(blank + 1));
    }
}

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
    for (const entry_group &g : entry_groups) gather(main, g);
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
