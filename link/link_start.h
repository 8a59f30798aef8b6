// Link start-up: the back-end chosen for the run and its settings.
#pragma once

extern int vl_packet_mode;  // 1 packet back-end, 0 direct
extern int port_base;       // the direct adapter's I/O base, 0x100 until set

int link_start(const char *spec);

// The direct link's card: the simulated converter board at its base.
enum { LINK_CARD_BASE = 0x100 };
void link_attach_board_card();
