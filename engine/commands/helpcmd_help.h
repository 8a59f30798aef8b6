// The help command.
#pragma once

// The paging state of a help loop: -1 once the user break request is set,
// else state unchanged.  Every help loop stops at -1.
int help_pause(int state);

// The help command's text of one topic word (a command's help-topic word, an
// information item of the core, or one of the topics "tio", "tio2",
// "comments", "macros"), as "help word" prints it.
void help_print_topic(const char *word);
