// engine_reset() puts every engine global back to its start state, so that
// tests (and a future "restart") never see state left by an earlier run.
//
// A module that keeps globals offers a reset function; its layer's install
// function (LAYER_install.h) adds it here with reset_add.  The program's
// start-up installs every layer before anything runs.
#pragma once

enum reset_order {
    RESET_ORDER_EARLY = 0,   // devices, links: things that own other state
    RESET_ORDER_NORMAL = 50,
    RESET_ORDER_LATE = 100,  // plain values: error text, counters
};

// Adds fn to what engine_reset calls, by order, then in the order added.
// Adding a function that is already there changes nothing.
void reset_add(void (*fn)(), int order = RESET_ORDER_NORMAL);

void engine_reset();
