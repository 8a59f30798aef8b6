// Byte-wide I/O ports of an adapter card.
//
// A card occupies a few consecutive port addresses starting at the base it
// is jumpered to.  This machine has no port instructions, so a card is a
// pair of functions that the owner attaches at a base address; a port with
// no card behind it reads as 0xFF (a floating bus) and ignores writes.
#pragma once
#include <cstdint>

enum { PORT_CARD_SPAN = 3 };

struct port_card {
    // offset is the port address minus the card's base (0, 1, 2 ...).
    uint8_t (*in)(void *ctx, int offset);
    void (*out)(void *ctx, int offset, uint8_t value);
    void *ctx;
    // 1 for a card that has done whatever it was asked by the time the port
    // write returns (a simulated one): the pauses that give real hardware
    // time to boot, reset or settle are not needed for it.
    int answers_at_once = 0;
    // Optional: one handler per port, called with ctx and no offset to
    // dispatch on (every byte of a link transfer takes several accesses).
    // A port whose handler is null goes through in/out.
    uint8_t (*in_at[PORT_CARD_SPAN])(void *ctx) = {};
    void (*out_at[PORT_CARD_SPAN])(void *ctx, uint8_t value) = {};
};

// Attaches card at base (replacing any card); a null card detaches.
// A card's handlers must not attach or detach cards.
void port_attach_card(int base, const port_card *card);
void port_detach_card();
// The base of the attached card, or -1.
int port_card_base();

// One port of the attached card, as the accesses below reach it: a handler
// and its context each way.  Ports without a card behind them (all of them
// when none is attached) have the floating bus's handlers.
struct port_slot {
    uint8_t (*in)(void *ctx);
    void *in_ctx;
    void (*out)(void *ctx, uint8_t value);
    void *out_ctx;
};

extern port_slot port_slots[PORT_CARD_SPAN];
extern const port_slot port_floating;
extern int port_attached_base;

// The slot that port reaches.  It stays valid while the card stays
// attached, so that a transfer can look its ports up once.
inline const port_slot &port_slot_of(int port) {
    unsigned offset = unsigned(port - port_attached_base);
    return offset < PORT_CARD_SPAN ? port_slots[offset] : port_floating;
}

inline uint8_t port_in(int port) {
    const port_slot &s = port_slot_of(port);
    return s.in(s.in_ctx);
}

inline void port_out(int port, uint8_t value) {
    const port_slot &s = port_slot_of(port);
    s.out(s.out_ctx, value);
}

// A pause that lets the card behind the ports act: clock_sleep_ms(ms), but
// without waiting in real time when the attached card answers at once (on
// the virtual clock the time still moves, so timed behaviour stays testable).
void port_pause_ms(uint32_t ms);
