// engine_reset() puts every engine global back to its start state, so that
// tests (and a future "restart") never see state left by an earlier run.
//
// A module that keeps globals declares one file-scope reset_hook in the file
// that owns them.  The hook only exists when that file is linked in, which is
// exactly when its state can be in use.
#pragma once

enum reset_order {
    RESET_ORDER_EARLY = 0,   // devices, links: things that own other state
    RESET_ORDER_NORMAL = 50,
    RESET_ORDER_LATE = 100,  // plain values: error text, counters
};

struct reset_hook {
    reset_hook(void (*fn)(), int order = RESET_ORDER_NORMAL);
};

void engine_reset();
