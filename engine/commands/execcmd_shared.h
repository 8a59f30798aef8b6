// What the run commands (go, step, trace, next, until, finish) share.
#pragma once

enum { MODE_DEFAULT, MODE_IN, MODE_LI };

struct step_args {
    int count = 1;
    int mode = MODE_DEFAULT;   // MODE_IN instructions, MODE_LI lines
    int halt = 0;              // the h option
};

// 1 when the current device must not start now: a breakpoint action is
// running, or the device is switched off (said so).
int exec_run_refused();
// The common start of a run after its settings are stored: backtraces of
// every device in use dropped, access tags cleared, running := 1, the
// location view redrawn.
void exec_start_run();
// [count] [li or in] [h] from token 2 of the parsed line -> the variant
// index mode * 2 + halt, or -1 when refused.
int exec_match_steps(step_args *a);
