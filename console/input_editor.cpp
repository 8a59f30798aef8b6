// The console program's command-line editor.
#include "console/input_editor.h"

#include <cstring>

#include "engine/session/line_edit.h"

namespace {

struct editor {
    const con_edit_env &env;
    char buf[CON_EDIT_LINE] = {};
    line_edit ln{buf, 0, 0, 0};
    int history_pos = 0;
    int completed = 0;
    int completed_len = 0;
    const char *topic = nullptr;
    char replay[CON_EDIT_LINE] = {};
    const char *replay_at = nullptr;  // non-null while a history line feeds keys

    explicit editor(const con_edit_env &e) : env(e) {}

    // The line may be as long as the buffer: the row after the prompt shows
    // the part of it around the cursor (from column `first` of the line), so
    // that keys typed past the row's end are kept rather than written over
    // the last character.
    int first = 0;

    // The cells after the prompt.
    int width() const
    {
        int w = env.columns() - env.prompt_length();
        return w < 1 ? 1 : w;
    }
    // The furthest cursor place: on a full buffer's last character.
    int limit() const { return CON_EDIT_LINE - 2; }
    // The most characters the line may hold.
    int room() const { return CON_EDIT_LINE - 1; }

    void show_row() { rewrite_from(first); }

    // Scrolls the row so that the cursor is on it.
    void follow_cursor()
    {
        int was = first;
        if (ln.cursor < first)
            first = ln.cursor;
        else if (ln.cursor - first > width() - 1)
            first = ln.cursor - (width() - 1);
        if (first > ln.len)
            first = ln.len;
        if (first < 0)
            first = 0;
        if (first != was)
            show_row();
    }

    // Writes the line from column col (of the line) to the row's end.
    void rewrite_from(int col)
    {
        if (col < first)
            col = first;
        int n = ln.len - col;
        if (n > width() - (col - first))
            n = width() - (col - first);
        if (n < 0)
            n = 0;
        char row[CON_EDIT_LINE];
        memcpy(row, buf + col, size_t(n));
        row[n] = 0;
        env.put_line(col - first, row);
    }

    void clear_line()
    {
        env.show_prompt();
        buf[0] = 0;
        ln.len = 0;
        ln.cursor = 0;
        first = 0;
        completed = 0;
    }

    void complete()
    {
        topic = env.complete_word(buf);
        ln.len = int(strlen(buf));
        if (first > 0)
            show_row();
        completed_len = ln.len;
        ln.cursor = ln.len < limit() ? ln.len : limit();
        completed = 1;
    }

    void insert(char c)
    {
        int col = ledit_type(ln, c, room(), limit());
        if (col >= 0)
            rewrite_from(col);
    }

    // The editing keys the sub-prompt editor has too; false for others.
    bool edit_key(int key)
    {
        int col = ledit_key(ln, key);
        if (col == LEDIT_OTHER_KEY)
            return false;
        if (col >= 0)
            rewrite_from(col);
        return true;
    }

    bool in_brace_group() const
    {
        int open = 0;
        for (int i = 0; i < ln.cursor && i < ln.len; i++) {
            if (buf[i] == '{')
                open++;
            else if (buf[i] == '}')
                open--;
        }
        return open > 0;
    }

    void start_replay(const char *entry)
    {
        strncpy(replay, entry, CON_EDIT_LINE - 1);
        replay[CON_EDIT_LINE - 1] = 0;
        replay_at = replay;
        if (ln.len > 0)
            clear_line();
    }

    void history_back()
    {
        int i = history_pos;
        while (i < env.history_size && env.history_entry(i)[0] == 0)
            i++;
        if (i >= env.history_size)
            i = 0;
        history_pos = i + 1;
        start_replay(env.history_entry(i));
    }

    void history_forward()
    {
        history_pos = history_pos == 0 ? env.history_size - 1 : history_pos - 1;
        while (history_pos > 0 && env.history_entry(history_pos)[0] == 0)
            history_pos--;
        start_replay(env.history_entry(history_pos));
    }

    // Returns 1 when the line was accepted and copied out.
    int enter(char *out)
    {
        if (!completed) {
            if (ln.len > 0) {
                complete();
            } else {
                strncpy(buf, env.history_entry(0), CON_EDIT_LINE - 1);
                buf[CON_EDIT_LINE - 1] = 0;
                ln.len = int(strlen(buf));
                ln.cursor = ln.len < limit() ? ln.len : limit();
                rewrite_from(0);
            }
        }
        // The check removes the device argument in place; a refused line
        // stays on the prompt row as typed.
        char checked[CON_EDIT_LINE];
        memcpy(checked, buf, sizeof checked);
        if (!env.check_line(checked)) {
            ln.cursor = env.show_parse_error(buf);
            ln.len = int(strlen(buf));
            if (ln.cursor > ln.len)
                ln.cursor = ln.len;
            return 0;
        }
        env.history_push();
        env.clear_break();
        memcpy(out, checked, CON_EDIT_LINE);
        return 1;
    }

    void space()
    {
        if (ln.cursor == 0) {
            env.cycle_help(1);
            return;
        }
        if (!completed) {
            // The blank belongs to the completed word: backspace or left
            // from just after it clears the whole line.
            complete();
            insert(' ');
            completed_len = ln.len;
            return;
        }
        if (ln.cursor > 0 && buf[ln.cursor - 1] == ' ') {
            env.cycle_help(1);
            return;
        }
        insert(' ');
    }

    void run(int device, char *out)
    {
        env.make_current(device);
        clear_line();
        history_pos = 0;
        replay_at = nullptr;
        for (;;) {
            if (ln.cursor > limit())
                ln.cursor = limit();
            int key;
            bool replaying = replay_at != nullptr;
            if (replaying) {
                key = (unsigned char)*replay_at;
                if (key == 0)
                    replay_at = nullptr;
                else
                    replay_at++;
            }
            follow_cursor();
            env.place_cursor(ln.cursor - first, !replaying);
            if (!replaying)
                key = env.read_key();
            switch (key) {
            case 21: env.scroll(-1); break;
            case 14: env.scroll(1); break;
            case 20: env.scroll(-2); break;
            case 22: env.scroll(2); break;
            case 23: env.toggle_view(); break;
            case 8:
            case 127:
                if (completed && ln.cursor <= completed_len)
                    clear_line();
                else if (ln.cursor > ln.len)
                    ln.cursor--;  // past the end: nothing to delete
                else
                    edit_key(key);
                break;
            case 12:
                if (completed && ln.cursor <= completed_len)
                    clear_line();
                else
                    edit_key(key);
                break;
            case 2: history_back(); break;
            case 6: history_forward(); break;
            case 27:
                if (ln.len > 0)
                    clear_line();
                break;
            case '?':
                if (in_brace_group())
                    insert('?');
                else
                    env.help(completed ? topic : nullptr);
                break;
            case 13:
                if (enter(out))
                    return;
                break;
            case 32: space(); break;
            default:
                if (edit_key(key))
                    break;
                if (key > 32 && key < 127)
                    insert(char(key));
                else if (key >= 0 && key < 32)
                    env.clear_break();
                break;
            }
        }
    }
};

}  // namespace

void con_edit_command_line(const con_edit_env &env, int device, char *out)
{
    editor e(env);
    e.run(device, out);
}
