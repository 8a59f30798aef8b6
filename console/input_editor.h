// The console program's command-line editor.
//
// It edits one line after the prompt, completes the command word, cycles the
// help line, replays earlier lines from the command history, scrolls the
// session or the location display while the user types, and returns only a
// line that the engine's check accepted (device argument removed).
//
// The editor reaches the engine and the screen through con_edit_env, so
// that the key logic can be driven on its own; con_edit_engine_env() binds it
// to the engine.
#pragma once

struct con_edit_env {
    // Make the device's record current without selecting it.
    void (*make_current)(int device);
    // New prompt: prompt row, help line, empty error line.
    void (*show_prompt)();
    int (*prompt_length)();
    int (*columns)();
    // Rewrite the line from column (after the prompt) col: the text, then the
    // rest of the row cleared.
    void (*put_line)(int col, const char *text);
    // Put the terminal cursor at column col after the prompt; redraw first
    // unless a replay is feeding keys.  Output is held again afterwards.
    void (*place_cursor)(int col, int redraw);
    int (*read_key)();
    // Completion: the line may be replaced by the full keyword; returns the
    // help topic of what was completed.
    const char *(*complete_word)(char *line);
    void (*cycle_help)(int step);
    // The engine's check of a line (device argument removed in place):
    // 1 accepted.
    int (*check_line)(char *line);
    // Shows the error of the refused line; returns the cursor column (a blank
    // may be appended to the line).
    int (*show_parse_error)(char *line);
    void (*history_push)();
    // History entry i (0 newest); an empty text is a free entry.
    const char *(*history_entry)(int i);
    int history_size;
    // Scrolling keys: lines (±1) or pages (±2) in the session or the location
    // display, whichever the current device shows.
    void (*scroll)(int step);
    void (*toggle_view)();
    // Help of a topic, or (null) the command summary.
    void (*help)(const char *topic);
    // Clears the break request and the current device's abort flag.
    void (*clear_break)();
};

enum { CON_EDIT_LINE = 256 };

// Edits one line; copies the accepted line into out (256 characters).
void con_edit_command_line(const con_edit_env &env, int device, char *out);

// Insert/overwrite, shared with the sub-prompt editor (Ctrl-O toggles it).
extern int overwrite_mode;
