// Byte-wide I/O ports of an adapter card.
//
// A card occupies a few consecutive port addresses starting at the base it
// is jumpered to.  This machine has no port instructions, so a card is a
// pair of functions that the owner attaches at a base address; a port with
// no card behind it reads as 0xFF (a floating bus) and ignores writes.
#pragma once
#include <cstdint>

struct port_card {
    // offset is the port address minus the card's base (0, 1, 2 ...).
    uint8_t (*in)(void *ctx, int offset);
    void (*out)(void *ctx, int offset, uint8_t value);
    void *ctx;
    // 1 for a card that has done whatever it was asked by the time the port
    // write returns (a simulated one): the pauses that give real hardware
    // time to boot, reset or settle are not needed for it.
    int answers_at_once = 0;
};

enum { PORT_CARD_SPAN = 3 };

// Attaches card at base (replacing any card); a null card detaches.
void port_attach_card(int base, const port_card *card);
void port_detach_card();
// The base of the attached card, or -1.
int port_card_base();

// The attached card and its base (-1: none).  The accesses below are
// inline: every byte of a link transfer takes several of them.
extern port_card port_attached;
extern int port_attached_base;

inline uint8_t port_in(int port) {
    unsigned offset = unsigned(port - port_attached_base);
    if (port_attached_base < 0 || offset >= PORT_CARD_SPAN || !port_attached.in) return 0xFF;
    return port_attached.in(port_attached.ctx, int(offset));
}

inline void port_out(int port, uint8_t value) {
    unsigned offset = unsigned(port - port_attached_base);
    if (port_attached_base < 0 || offset >= PORT_CARD_SPAN || !port_attached.out) return;
    port_attached.out(port_attached.ctx, int(offset), value);
}

// A pause that lets the card behind the ports act: clock_sleep_ms(ms), but
// without waiting in real time when the attached card answers at once (on
// the virtual clock the time still moves, so timed behaviour stays testable).
void port_pause_ms(uint32_t ms);
