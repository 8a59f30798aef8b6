// Command input shared by both programs.
#include "engine/session/input_line.h"
#include "engine/session/engine_install.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "engine/cmdline/cmd_table.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "engine/commands/helpcmd_help.h"
#include "base/reset.h"
#include "base/fe.h"
#include "engine/session/fe_engine.h"
#include "engine/session/line_edit.h"
#include "engine/session/macro_file.h"
#include "engine/session/scr_screen.h"
#include "engine/session/sess_devices.h"
#include "engine/session/sess_print.h"
#include "instr/errmsg.h"

// The location display of the assembly and source views: view_show_location
// moves the page by lines.
#include "engine/session/view_loc.h"
#define INPUT_DEFAULT_LOCATION_SCROLL view_show_location

char command_history[HISTORY_SIZE][HISTORY_LINE];
char prompt_text[16] = "0>";
char edit_line_buffer[256];
int input_line_mode = 0;
// Shared by the sub-prompt editor here and the console's line editor.
int overwrite_mode = 0;

const char *const key_help_lines[] = {
    "{^U}=ln-up    {^N}=ln-dn    {^T}=pg-up    {^V}=pg-dn    {^R}=right    {^L}=left",
    "{^H}=del-lft    {^K}=del-rt    {^O}=overwrite/insert    {Esc}=clear command line",
    "{^I}=tab-rt    {^E}=eol    {^Z}=del-eol    {CR}=execute    {?}=more help",
    "{^B}=back in command stack   {^F}=forward in command stack {^W}=toggle window",
    nullptr,
};
const char *const gui_key_help_lines[] = {"{^A}=sel-ln", nullptr};
const char *const subprompt_help_lines[] = {
    "{?}=help {^T}=pg-up    {^V}=pg-dn    {^R}=right    {^L}=left",
    "{ESC}=terminate  {^H}=del-lft    {^K}=del-rt    {^O}=overwrite/insert  ",
    "{^I}=tab-rt    {^E}=eol    {^Z}=del-eol  ",
    nullptr,
};

namespace {
const char *const comments_lines[] = {"{;}comment string entry", nullptr};
const char *const macros_lines[] = {"{Macro filename}", nullptr};
}  // namespace

const completion_entry comments_entry = {"comments", comments_lines};
const completion_entry macros_entry = {"macros", macros_lines};


namespace {

// What the help row cycles through: a command's syntax lines (or the
// summary, or a completion entry's lines), then the key-help list.
struct help_cycle_state {
    const char *const *lines = nullptr;
    const char *const *keys = nullptr;
    int showing_keys = 0;
    int index = 0;
};
help_cycle_state help_cycle;

char error_line_text[ERROR_MESSAGE_MAX + 1];
char help_line_text[HELP_LINE_COPY + 1];

int list_has(const char *const *list, int i)
{
    if (!list)
        return 0;
    for (int k = 0; k <= i; k++)
        if (!list[k])
            return 0;
    return 1;
}

void input_reset()
{
    memset(command_history, 0, sizeof command_history);
    strcpy(prompt_text, "0>");
    edit_line_buffer[0] = 0;
    overwrite_mode = 0;
    input_line_mode = 0;
    help_cycle = help_cycle_state{};
    error_line_text[0] = 0;
    help_line_text[0] = 0;
    input_location_scroll = INPUT_DEFAULT_LOCATION_SCROLL;
}

// The prompt, error and help rows and the sub-prompt editor are the
// engine's screen rows unless the front end has its own (the windowed
// program's command line and status rows): each is asked of its table.
bool front_end_has_prompt() { return fe_installed()->show_prompt != nullptr; }

int columns_after_prompt()
{
    int n = screen_columns - cmd_prompt_length();
    return n < 0 ? 0 : n;
}

}  // namespace

int cmd_prompt_length()
{
    return int(strlen(prompt_text));
}

void cmd_show_prompt()
{
    help_cycle.lines = help_summary;
    help_cycle.keys = fe_installed()->key_help ? fe_installed()->key_help : key_help_lines;
    help_cycle.showing_keys = 0;
    help_cycle.index = 0;
    if (!cur_device_record)
        dev_make_current_only(current_device);
    snprintf(prompt_text, sizeof prompt_text, "%d>", current_device);
    scr_hold();
    show_help_line(list_has(help_cycle.lines, 0) ? help_cycle.lines[0] : "");
    show_error_line(nullptr);
    edit_line_buffer[0] = 0;
    if (front_end_has_prompt())
        fe_show_prompt();
    else
        scr_put_text_at(prompt_row, 0, prompt_text, MARKUP_HIGHLIGHT);
    scr_release();
}

void show_error_line(const char *text)
{
    if (fe_installed()->set_error_line) {
        fe_set_error_line(text);
        return;
    }
    snprintf(error_line_text, sizeof error_line_text, "%s", text ? text : "");
    scr_put_text_at(prompt_row + 1, 0, error_line_text, MARKUP_BRACES);
}

void show_help_line(const char *text)
{
    if (fe_installed()->set_help_line) {
        fe_set_help_line(text);
        return;
    }
    snprintf(help_line_text, sizeof help_line_text, "%s", text ? text : "");
    scr_put_text_at(prompt_row + 2, 0, text ? text : "", MARKUP_BRACES);
}

const char *help_line_copy()
{
    return help_line_text;
}

void cmd_cycle_help_line(int step)
{
    if (step < 0) {
        help_cycle.showing_keys = 0;
        help_cycle.index = 0;
    } else if (step > 0) {
        help_cycle.index++;
    }
    const char *const *showing = help_cycle.showing_keys ? help_cycle.keys : help_cycle.lines;
    if (!list_has(showing, help_cycle.index)) {
        help_cycle.showing_keys = !help_cycle.showing_keys;
        help_cycle.index = 0;
        showing = help_cycle.showing_keys ? help_cycle.keys : help_cycle.lines;
        if (!list_has(showing, 0)) {
            // Nothing to cycle in the other list either: stay on this one.
            help_cycle.showing_keys = !help_cycle.showing_keys;
            showing = help_cycle.showing_keys ? help_cycle.keys : help_cycle.lines;
            if (!list_has(showing, 0))
                return;
        }
    }
    show_help_line(showing[help_cycle.index]);
}

const char *cmd_complete_word(char *line)
{
    char low[LINE_BUFFER];
    snprintf(low, sizeof low, "%s", line);
    for (char *p = low; *p; p++)
        if (*p >= 'A' && *p <= 'Z')
            *p = char(*p - 'A' + 'a');

    const command_record *found = nullptr;
    if (low[0]) {
        for (int i = 0; i < command_count && !found; i++)
            if (strcmp(command_table[i]->abbreviation, low) == 0)
                found = command_table[i];
        size_t n = strlen(low);
        for (int i = 0; i < command_count && !found; i++)
            if (strncmp(command_table[i]->name, low, n) == 0)
                found = command_table[i];
    }
    const char *topic;
    if (found) {
        snprintf(line, LINE_BUFFER, "%s", found->name);
        help_cycle.lines = found->syntax_lines;
        topic = found->help_topic;
    } else {
        const char *p = line;
        while (*p == ' ' || *p == '\t')
            p++;
        const completion_entry &e = *p == ';' ? comments_entry : macros_entry;
        help_cycle.lines = e.lines;
        topic = e.help_topic;
    }
    cmd_cycle_help_line(-1);
    if (!front_end_has_prompt())
        scr_put_text_at(prompt_row, cmd_prompt_length(), line, MARKUP_PLAIN);
    return topic;
}

void cmd_history_push_text(const char *line)
{
    if (strncmp(command_history[0], line, HISTORY_LINE - 1) == 0)
        return;
    memmove(command_history[1], command_history[0], (HISTORY_SIZE - 1) * HISTORY_LINE);
    snprintf(command_history[0], HISTORY_LINE, "%s", line);
}

void cmd_history_push()
{
    cmd_history_push_text(command_line.saved_line);
}

int cmd_show_parse_error(char *line)
{
    int room = columns_after_prompt();
    int col = command_line.error_offset;
    if (col > room)
        col = room;
    if (col < 0)
        col = 0;
    int len = int(strlen(line));
    // An error at or past the end: one blank lets the cursor stand after
    // the line, where the missing word goes.
    if (len <= col && len < screen_columns - 1 && len < LINE_BUFFER - 1) {
        line[len] = ' ';
        line[len + 1] = 0;
        col = len + 1;
        if (col > room)
            col = room;
    }
    show_error_line(error_message());
    return col;
}

void input_show_help(const char *topic)
{
    // Help goes to the session, as the help command puts it: a device shown
    // in an assembly or source view shows its session first, or the text
    // would scroll by unseen behind the page.
    if (cur_device_state && cur_device_state->view_mode != 0) {
        cur_device_state->view_mode = 0;
        fe_sess_select_device(current_device);
    }
    // A page of help before the first More stop, as the help command
    // gives; Ctrl-C (also at a More stop) ends a long text.
    more_count = 0;
    // A topic's text is the help command's: a command's help lines, or the
    // text of a topic that is no command ("tio2" of terminal input, and
    // "comments" and "macros" of lines that complete to no command).
    if (topic) {
        help_print_topic(topic);
        return;
    }
    for (const char *const *s = help_summary; s && *s && !poll_user_break(); s++)
        fe_sess_print(*s, 1);
}

void (*input_location_scroll)(int lines) = INPUT_DEFAULT_LOCATION_SCROLL;

namespace {

// Paging of the sub-prompt editor: the location display in an assembly or
// source view, else the session.
void subprompt_page(int direction)
{
    if (cur_device_state && cur_device_state->view_mode != 0 && input_location_scroll)
        input_location_scroll(direction * (prompt_row - 1));
    else
        scr_scroll_session(direction * prompt_row);
}

}  // namespace

int input_line_answer(const char *prompt, std::string &answer)
{
    if (prompt && *prompt)
        fe_sess_print(prompt, 1);
    answer.clear();
    int key;
    for (;;) {
        key = fe_read_key();
        if (key == 13 || key == 27 || key == 3)
            break;
        if (key == 9)
            key = ' ';
        if (key >= 32 && key < 127 && answer.size() < LINE_BUFFER - 1)
            answer += char(key);
    }
    // What was read is shown, even when the input ended before its newline.
    if (key == 13 || !answer.empty())
        fe_sess_print_raw(answer.c_str(), 1);
    return key == 13 ? 13 : 27;
}

int subprompt_item::edit(const char *fresh, int protected_len, const char *help_topic)
{
    if (!again)
        snprintf(line, sizeof line, "%s", fresh);
    again = false;
    int key = edit_line(line, protected_len, protected_len, help_topic);
    // The message was for the text just edited: it goes once that is settled.
    if (error_shown)
        show_error_line("");
    error_shown = false;
    return key;
}

void subprompt_item::refuse(const char *message)
{
    show_error_line(message);
    again = true;
    error_shown = true;
}

int edit_line(char *line, int cursor_start, int protected_len, const char *help_topic)
{
    if (fe_installed()->edit_line) {
        char copy[256];
        snprintf(copy, sizeof copy, "%s", line);
        int key = fe_edit_line(copy, protected_len);
        strcpy(line, copy);
        return key;
    }
    if (input_line_mode) {
        // No screen to edit on: the shown line is the question and the next
        // input line its answer; an empty answer keeps the shown text, as
        // Enter does on the screen.
        std::string answer;
        int key = input_line_answer(line, answer);
        int keep = int(strlen(line));
        if (protected_len < keep)
            keep = protected_len;
        if (key == 13 && !answer.empty())
            snprintf(line + keep, size_t(256 - keep), "%s", answer.c_str());
        return key;
    }
    char *buf = edit_line_buffer;
    snprintf(buf, sizeof edit_line_buffer, "%s", line);
    line_edit e{buf, int(strlen(buf)), cursor_start, protected_len};
    int plen = cmd_prompt_length();
    int room = screen_columns - plen;
    if (room > int(sizeof edit_line_buffer) - 1)
        room = int(sizeof edit_line_buffer) - 1;
    if (room < 1)
        room = 1;
    if (e.protected_len > e.len)
        e.protected_len = e.len;
    // The shown text is a default: the first printable key replaces it, as
    // in a form; an editing key first makes it the text being edited.
    bool fresh = true;

    scr_hold();
    scr_put_text_at(prompt_row, plen, buf, MARKUP_PLAIN);
    help_cycle.keys = subprompt_help_lines;
    fe_scr_redraw();

    auto redraw_from = [&](int col) { scr_put_text_at(prompt_row, plen + col, buf + col, MARKUP_PLAIN); };
    int key;
    for (;;) {
        int limit = screen_columns - plen - 1;
        if (e.cursor > limit)
            e.cursor = limit;
        if (e.cursor < 0)
            e.cursor = 0;
        hold_count = 0;
        fe_scr_set_cursor(prompt_row, plen + e.cursor);
        key = fe_read_key();
        if (key == 13 || key == 14 || key == 21)
            break;
        if (key == 27) {
            strcpy(line, buf);  // the fresh prompt empties the working line
            cmd_show_prompt();
            return key;
        }
        // Keys that move in the text, delete from it or choose overwrite
        // start editing it; paging and help leave it a default.
        int col = ledit_key(e, key);
        if (col != LEDIT_OTHER_KEY) {
            fresh = false;
            if (col >= 0)
                redraw_from(col);
            continue;
        }
        switch (key) {
        case 20: subprompt_page(-1); break;
        case 22: subprompt_page(1); break;
        case '?':
            // Help for the caller's topic; without one '?' is just typed.
            if (help_topic) {
                input_show_help(help_topic);
                break;
            }
            [[fallthrough]];
        default:
            if (key == ' ' && e.cursor > 0 && buf[e.cursor - 1] == ' ') {
                cmd_cycle_help_line(1);
                break;
            }
            if (key < 32 || key > 126 || e.cursor < e.protected_len)
                break;
            if (fresh) {
                // The shown text goes; a comment after it (the change
                // prompts' ";Hex:..." of the old value) stays.
                int end = e.protected_len;
                while (end < e.len && buf[end] != ';')
                    end++;
                while (end > e.protected_len && buf[end - 1] == ' ')
                    end--;
                memmove(buf + e.protected_len, buf + end, e.len - end + 1);
                e.len -= end - e.protected_len;
                e.cursor = e.protected_len;
                redraw_from(e.cursor);
                fresh = false;
            }
            const char *comment = strchr(buf + e.cursor, ';');
            if (e.len >= room && !overwrite_mode && comment) {
                // A prompt as wide as the screen (an accumulator's, long
                // memory's) would have the key overwrite the text in front
                // of its comment: the comment's end gives way instead.
                const int keep = std::max(room - 1, int(comment - buf));
                if (keep < e.len) {
                    e.len = keep;
                    buf[keep] = 0;
                }
            }
            int typed = ledit_type(e, char(key), room, limit);
            if (typed >= 0)
                redraw_from(typed);
            break;
        }
    }
    strcpy(line, buf);
    return key;
}

namespace {

// A question asked while a command file runs is answered by the file's next
// line, not by the user's input, which is for after the file (in line mode
// the script's next lines, which would run as commands later).  The session
// shows the prompt and the answer taken.  False when no file runs.
bool answer_from_file(const char *prompt, std::string &answer)
{
    if (!macro_active || !macro_file)
        return false;
    fe_sess_print(prompt, 1);
    if (macro_take_answer(answer))
        fe_sess_print_raw(answer.c_str(), 1);
    return true;
}

// The one printable character an answer line holds, or 0.
int answer_character(const std::string &line)
{
    size_t first = line.find_first_not_of(" \t"), last = line.find_last_not_of(" \t");
    return first != std::string::npos && first == last ? line[first] : 0;
}

}  // namespace

int ask_output_file_mode(const char *path, int mode)
{
    fe_scr_redraw();
    struct stat sb;
    if (!path || stat(path, &sb) != 0)
        return 0;  // no file there: it is created
    // A FIFO, a device or a folder of that name is no file to append to or
    // overwrite: the command's own open refuses it at once, unasked.
    if (mode == 0 && !S_ISREG(sb.st_mode))
        return 0;
    switch (mode) {
    case 0: break;
    case 1: return 1;
    case 2: return -1;
    default: return 0;
    }
    int answer;
    std::string line;
    if (macro_active && macro_file) {
        // Anything but "a" or "o" (the file's end too) cancels, so that a
        // file that did not expect the question changes no file.
        fe_sess_print("A file with the same name currently exists - Enter a character:", 1);
        answer_from_file("{a = append, o = overwrite, c = cancel command :}", line);
        answer = answer_character(line);
        if (answer != 'a' && answer != 'o') answer = 'c';
    } else if (fe_installed()->ask_file_exists) {
        answer = fe_ask_file_exists();
    } else if (input_line_mode) {
        // A script has no screen rows: the question goes to the session and
        // the answer is the script's next line.  A line that is no answer
        // (or the end of the script) cancels, so a script that did not
        // expect the question changes no file.
        fe_sess_print("A file with the same name currently exists - Enter a character:", 1);
        input_line_answer("{a = append, o = overwrite, c = cancel command :}", line);
        answer = answer_character(line);
        if (answer != 'a' && answer != 'o') answer = 'c';
    } else {
        show_error_line("A file with the same name currently exists - Enter a character:");
        show_help_line("{a = append, o = overwrite, c = cancel command :}");
        for (;;) {
            answer = fe_read_key();
            if (answer == 'a' || answer == 'o' || answer == 'c')
                break;
            // A script that ends (or a break) cannot answer: cancel.
            if (input_line_mode && (answer == 27 || answer == 3)) {
                answer = 'c';
                break;
            }
        }
        scr_put_char(char(answer));
        show_error_line(nullptr);
        show_help_line("");
    }
    return answer == 'a' ? 1 : answer == 'o' ? 0 : -1;
}

int ask_yes_or_no(const char *question)
{
    fe_scr_redraw();
    const bool in_file = macro_active && macro_file;
    if (fe_installed()->ask_yes_no && !in_file)
        return fe_ask_yes_no(question) == 'y' ? 1 : 0;
    std::string text = question ? question : "";
    size_t cut = text.rfind('\n');
    std::string last = cut == std::string::npos ? text : text.substr(cut + 1);
    for (size_t at = 0; cut != std::string::npos && at <= cut;) {
        size_t end = text.find('\n', at);
        fe_sess_print_raw(text.substr(at, end - at).c_str(), 1);
        at = end + 1;
    }
    int answer;
    if (in_file || input_line_mode) {
        std::string line;
        fe_sess_print_raw(last.c_str(), 1);
        if (!answer_from_file("{y = yes, anything else = no :}", line))
            input_line_answer("{y = yes, anything else = no :}", line);
        answer = answer_character(line);
    } else {
        show_error_line(last.c_str());
        show_help_line("{y = yes, anything else = no :}");
        answer = fe_read_key();
        if (answer >= 32 && answer < 127)
            scr_put_char(char(answer));
        show_error_line(nullptr);
        show_help_line("");
    }
    return answer == 'y' ? 1 : 0;
}

// For engine_install (engine/session/engine_install.h).
void input_line_reset() { input_reset(); }
