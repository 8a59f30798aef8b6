// The help command.
#pragma once

// The paging state of a help loop: -1 once the user break request is set,
// else state unchanged.  Every help loop stops at -1.
int help_pause(int state);
