// Syntax and help texts of the window commands.
#pragma once

// Each array is one command's help text; the ROW macro in gui/wincmd.cpp puts NAME##_help_lines
// into that command's record, so each name must match its command.
extern const char *const wasm_help_lines[];
extern const char *const wbreakpoint_help_lines[];
extern const char *const wcalls_help_lines[];
extern const char *const wcommand_help_lines[];
extern const char *const winput_help_lines[];
extern const char *const wlist_help_lines[];
extern const char *const wmemory_help_lines[];
extern const char *const woutput_help_lines[];
extern const char *const wregister_help_lines[];
extern const char *const wsession_help_lines[];
extern const char *const wsource_help_lines[];
extern const char *const wstack_help_lines[];
extern const char *const wwatch_help_lines[];
