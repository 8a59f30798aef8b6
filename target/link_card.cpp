// The adapter card of this machine's direct link: the simulated converter
// board, jumpered at the default port base.  It acts on each port write
// before the write returns, so the link's boot, reset and settling pauses
// cost it no real time.
#include "platform/port.h"
#include "sim/sim_card.h"
#include "target/link_start.h"

namespace {
uint8_t board_in(void *, int offset) { return sim_card_in(offset); }
void board_out(void *, int offset, uint8_t value) { sim_card_out(offset, value); }
const port_card board_card = {board_in, board_out, nullptr, 1};
}  // namespace

void link_attach_board_card() {
    if (port_card_base() < 0) port_attach_card(LINK_CARD_BASE, &board_card);
}
