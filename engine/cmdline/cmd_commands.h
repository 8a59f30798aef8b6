// The matcher and the variant array of every engine command, as the command
// table refers to them.  See "HOW A COMMAND MODULE PLUGS IN" in cmd_table.h.
// X(name, variant count) -- the list in table order.
#pragma once
#include "engine/cmdline/cmd_table.h"

#define CMD_COMMAND_LIST(X)                                                                 \
    X(asm, 2) X(break, 6) X(vchange, 3) X(vdisplay, 1) X(vforce, 1) X(vgo, 1) X(vload, 1)     \
    X(vsave, 1) X(vstep, 1) X(vtrace, 1) X(change, 3) X(copy, 1) X(device, 7)               \
    X(disassemble, 1) X(display, 8) X(down, 1) X(evaluate, 1) X(finish, 1) X(force, 1)      \
    X(frame, 2) X(go, 1) X(help, 5) X(host, 10) X(input, 4) X(list, 5) X(load, 5) X(log, 5) \
    X(more, 2) X(next, 6) X(output, 4) X(path, 4) X(quit, 3) X(radix, 2) X(redirect, 3)     \
    X(save, 3) X(step, 8) X(streams, 3) X(system, 3) X(trace, 8) X(type, 1) X(until, 2)     \
    X(up, 1) X(view, 1) X(wait, 2) X(watch, 3) X(where, 2)

#define CMD_DECLARE(name, n)              \
    command_variant *cmd_match_##name();  \
    extern command_variant cmd_##name##_variants[n];
CMD_COMMAND_LIST(CMD_DECLARE)
#undef CMD_DECLARE

// Executor of the one-word line that names no command: runs that command file.
void macro_start(char *line);
