// Link start-up: the back-end chosen for the run and its settings.
#pragma once

// Which door link_start chose is the door row's to say (link_door.h):
// nothing above the link asks it.
extern int port_base;  // the direct adapter's I/O base, 0x100 until set

int link_start(const char *spec);

// The direct link's card: the simulated converter board at its base.
enum { LINK_CARD_BASE = 0x100 };
void link_attach_board_card();
