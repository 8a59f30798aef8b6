// Command input shared by both programs: the prompt, error and help rows
// under the session, help cycling, completion of the command word, the
// command history, the column of a refused line, the sub-prompt editor of
// interactive commands, and the question what to do with an existing output
// file.  In the console program the engine draws these rows itself; the
// windowed program gets them through the front-end services.
#pragma once
#include <string>

enum { HISTORY_SIZE = 10, HISTORY_LINE = 256, HELP_LINE_COPY = 99 };

// Newest first; an empty text is a free entry.
extern char command_history[HISTORY_SIZE][HISTORY_LINE];
// The prompt of the current device ("%d>"), rebuilt at every prompt.
extern char prompt_text[16];
// The sub-prompt editor's working line.
extern char edit_line_buffer[256];
// Insert (0) or overwrite (1); Ctrl-O toggles it in both editors.
extern int overwrite_mode;
// Set by the console program in line mode (no screen: a script on standard
// input).  Questions then print their prompt as a session line and take the
// next input line as the answer, which is shown too (input_line_answer).
extern int input_line_mode;

// Key-help lists: the engine's line editor (4 lines), the windowed
// program's command line (1, its table's key_help), sub-prompt (3);
// null-ended.
extern const char *const key_help_lines[];
extern const char *const gui_key_help_lines[];
extern const char *const subprompt_help_lines[];

// Completion entries of lines that complete to no command.
struct completion_entry {
    const char *help_topic;
    const char *const *lines;
};
extern const completion_entry comments_entry;
extern const completion_entry macros_entry;

void cmd_show_prompt();
int cmd_prompt_length();
// Error row (null empties it) and help row (also progress texts).
void show_error_line(const char *text);
void show_help_line(const char *text);
// The help row's current text (its 99-character copy).
const char *help_line_copy();
// -1 restart with the first line, 0 show the current line, 1 the next.
void cmd_cycle_help_line(int step);
// Completes the command word of the typed line (the line may be replaced by
// the full keyword); returns the help topic of what was found.
const char *cmd_complete_word(char *line);
// Pushes the parsed line's saved_line (a repeat of the newest is skipped).
void cmd_history_push();
// The same for a given text.
void cmd_history_push_text(const char *line);
// Shows the error of a refused line; returns the cursor column.  A blank may
// be appended to the line so that the cursor can stand after its end.
int cmd_show_parse_error(char *line);
// The sub-prompt editor: line holds protected_len characters of prompt then
// an editable default; returns 13, 14, 21 or 27.
int edit_line(char *line, int cursor_start, int protected_len, const char *help_topic);
// A sub-prompt that edits one item after another (registers, addresses,
// instructions): each item starts from a fresh default line, except after a
// refusal, when the refused text comes back as typed to be mended; the
// refusal's message stays on the error row only while that text is edited.
struct subprompt_item {
    char line[256];
    bool again = false;
    bool error_shown = false;
    // Edits `fresh` (or the refused text) with the cursor after the prompt;
    // returns the editor's key.
    int edit(const char *fresh, int protected_len, const char *help_topic);
    // The text just edited was refused: show why, and edit it again next.
    void refuse(const char *message);
};
// Line mode: prints the prompt (markup allowed; none when empty) and reads
// the next input line as the answer, which goes to the session as typed.
// 13 with the line in answer; 27 when the input ended or a break came first.
int input_line_answer(const char *prompt, std::string &answer);
// 1 append, 0 overwrite or create, -1 cancel.  mode: 0 ask, 1 append (-a),
// 2 cancel (-c), 3 overwrite (-o).
int ask_output_file_mode(const char *path, int mode);
// A question that only "y" answers yes (1); anything else, the end of the
// input or a break is no (0).  The question may span lines (the windowed
// program shows them in one notice; the others print all but the last as
// session lines), and is answered as the existing-file question is.
int ask_yes_or_no(const char *question);
// Help text of a topic (null: the command summary) to the session, which a
// device in a view shows first: the text "help topic" prints.
void input_show_help(const char *topic);
// Scrolls the location display of an assembly or source view by lines; set
// by the view module (null: the editors scroll the session).
extern void (*input_location_scroll)(int lines);
