// Curses key codes to the line editors' key codes.
#include "platform/term.h"

#include <curses.h>

namespace {

struct key_row {
    int curses_key;
    int code;
};

// The cursor and editing keys.  Up and Down page the session (the editors
// keep line-by-line scrolling on Page Up and Page Down).
const key_row term_key_rows[] = {
    {KEY_LEFT, 12},      {KEY_RIGHT, 18},     {KEY_UP, 20},    {KEY_DOWN, 22},
    {KEY_PPAGE, 21},     {KEY_NPAGE, 14},     {KEY_IC, 15},    {KEY_DC, 11},
    {KEY_BACKSPACE, 8},  {KEY_B2, 1},         {KEY_ENTER, 13},
};

}  // namespace

int term_map_key(int ch)
{
    for (const key_row &r : term_key_rows)
        if (r.curses_key == ch)
            return r.code;
    if (ch == '\n')
        return 13;  // Enter arrives as LF where the terminal maps CR
    // Control characters (Ctrl-letters 1..26, Esc, Tab, Backspace 127) and
    // printable ASCII come through as themselves.
    if (ch >= 0 && ch <= 127)
        return ch;
    // Function keys and bytes of 128 and above have no code.
    return 0;
}
