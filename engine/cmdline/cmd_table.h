// The command table: the one description of the command language.
//
// Every command has a static command_record (keyword, abbreviation, help
// topic, syntax and help lines, matcher, device-argument kind, whether it may
// run on a running device) and an array of command_variants (executor and
// flags).  The matcher reads command_line, classifies its tokens and returns
// one of its own variants, or null after setting the error message and
// command_line.error_offset.
//
// HOW A COMMAND MODULE PLUGS IN
//   engine/cmdline/cmd_commands.h declares, for every engine command NAME, the
//   matcher `cmd_match_NAME()` and the variant array `cmd_NAME_variants[N]`
//   (N = the command's variant count).  The table points at those symbols.
//   A command module includes "engine/cmdline/cmd_commands.h" and defines, in its
//   own file,
//       command_variant cmd_NAME_variants[N] = {{executor, flags}, ...};
//       command_variant *cmd_match_NAME() { ... }
//   Nothing else changes: the record, its texts and its position stay here.
//
//   The windowed program appends its window commands at start-up with
//   cmd_table_add_rows(); engine_reset() puts the console table back.
#pragma once
#include <cstdint>

enum { VARIANT_INTERACTIVE = 0x1 };  // a command file skips lines that select it

struct command_variant {
    void (*executor)(char *line);
    uint32_t flags;
};

struct command_record {
    const char *name;
    const char *abbreviation;
    const char *help_topic;
    const char *const *syntax_lines;   // brace markup, null-terminated
    const char *const *help_lines;     // brace markup, null-terminated
    command_variant *(*matcher)();
    int32_t device_arg_kind;           // 0 none, 1 one "dvN", 2 a device list
    int32_t allowed_while_running;
    command_variant *variants;         // the record's own variants ...
    int32_t variant_count;             // ... and how many (only its matcher picks)
};

enum { CONSOLE_COMMAND_COUNT = 46, COMMAND_TABLE_MAX = 64 };

// The table in use: the count first, then the array (the order is the
// lookup order).
extern int command_count;
extern const command_record *const *command_table;

// The engine's 46 records in stored order.
extern const command_record *const console_command_table[CONSOLE_COMMAND_COUNT];

// Help summaries, null-terminated: console (7 lines), windowed (9 lines).
extern const char *const console_help_summary[];
extern const char *const gui_help_summary[];
// The summary of the table in use.
extern const char *const *help_summary;

// Windowed-program start-up: the engine's records followed by the given
// window-command rows, with the windowed summary.  Returns 0 when the rows do
// not fit.
int cmd_table_add_rows(const command_record *const *rows, int count,
                       const char *const *summary);

// Index of the record with exactly this keyword, or -1.
int cmd_table_find(const char *name);
