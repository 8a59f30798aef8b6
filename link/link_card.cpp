// The adapter card of this machine's direct link: the simulated converter
// board, jumpered at the default port base.  It acts on each port write
// before the write returns, so the link's boot, reset and settling pauses
// cost it no real time.  Each port goes straight to the card's own handler.
#include "platform/port.h"
#include "sim/sim_card.h"
#include "link/link_start.h"

namespace {
uint8_t board_in(void *, int offset) { return sim_card_in(offset); }
void board_out(void *, int offset, uint8_t value) { sim_card_out(offset, value); }
}  // namespace

void link_attach_board_card() {
    if (port_card_base() >= 0) return;
    sim_card_ports ports = sim_card_port_handlers();
    port_card card = {board_in, board_out, ports.card, 1};
    static_assert(PORT_CARD_SPAN == 3, "the card has three ports");
    for (int i = 0; i < PORT_CARD_SPAN; i++) {
        card.in_at[i] = ports.in[i];
        card.out_at[i] = ports.out[i];
    }
    port_attach_card(LINK_CARD_BASE, &card);
}
