// Session commands: system, quit and more (sesscmd_session.cpp) and
// streams (sesscmd_streams.cpp).
#pragma once

struct command_variant;

// The one-keyword-or-nothing grammar of streams, quit and more: no token 2
// picks variants[0]; token 2 as the short or long form of words[i] picks
// variants[i + 1]; anything else, or a token after the keyword, is refused
// (the error message set, null returned).
command_variant *sesscmd_match_keyword(command_variant *variants, const char *const (*words)[2], int count);

// Runs the shell: with a command, "shell -c command"; without, the shell
// alone.  Returns the exit status, or -1 with errno set when the shell
// could not be started.  Tests replace it; engine_reset puts it back.
extern int (*sesscmd_system_runner)(const char *shell, const char *command);

// At quit, called for each running device (current, stopped) to take the
// run's debug instructions out before it is let run on alone.
extern int (*sesscmd_quit_remove_plants)(int dev);

// Lets a running device run on alone, unwatched: stops it, takes out what
// its run planted, and starts it again.  Used at quit and when a running
// device is deleted.  Returns 1, or 0 when the device could not be stopped
// (then nothing was changed).
int sesscmd_release_device(int dev);
