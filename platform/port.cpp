#include "platform/port.h"

#include "platform/clock.h"

namespace {
port_card attached{};

uint8_t floating_in(void *) { return 0xFF; }
void floating_out(void *, uint8_t) {}

// A card without a handler for a port is reached through its in/out with
// the port's offset.
template <int OFFSET> uint8_t card_in(void *card) {
    const port_card *c = (const port_card *)card;
    return c->in(c->ctx, OFFSET);
}
template <int OFFSET> void card_out(void *card, uint8_t value) {
    const port_card *c = (const port_card *)card;
    c->out(c->ctx, OFFSET, value);
}
static_assert(PORT_CARD_SPAN == 3, "one handler pair per port");
uint8_t (*const card_ins[PORT_CARD_SPAN])(void *) = {card_in<0>, card_in<1>, card_in<2>};
void (*const card_outs[PORT_CARD_SPAN])(void *, uint8_t) = {card_out<0>, card_out<1>, card_out<2>};
}  // namespace

const port_slot port_floating = {floating_in, nullptr, floating_out, nullptr};
port_slot port_slots[PORT_CARD_SPAN] = {{floating_in, nullptr, floating_out, nullptr},
                                         {floating_in, nullptr, floating_out, nullptr},
                                         {floating_in, nullptr, floating_out, nullptr}};
// Far from every port address while no card is attached, so that every
// port falls outside the slots without a separate test.
enum { NO_BASE = -0x40000000 };
int port_attached_base = NO_BASE;

void port_attach_card(int base, const port_card *card) {
    if (!card) {
        port_detach_card();
        return;
    }
    attached = *card;
    port_attached_base = base;
    // A port's own handler takes the card's context; the offset adapters
    // take the card.
    for (int i = 0; i < PORT_CARD_SPAN; i++) {
        port_slot &s = port_slots[i];
        s = port_floating;
        if (attached.in_at[i]) s.in = attached.in_at[i], s.in_ctx = attached.ctx;
        else if (attached.in) s.in = card_ins[i], s.in_ctx = &attached;
        if (attached.out_at[i]) s.out = attached.out_at[i], s.out_ctx = attached.ctx;
        else if (attached.out) s.out = card_outs[i], s.out_ctx = &attached;
    }
}

void port_detach_card() {
    attached = port_card{};
    port_attached_base = NO_BASE;
    for (port_slot &s : port_slots) s = port_floating;
}

int port_card_base() { return port_attached_base == NO_BASE ? -1 : port_attached_base; }

void port_pause_ms(uint32_t ms) {
    if (port_attached_base != NO_BASE && attached.answers_at_once && !clock_is_virtual()) return;
    clock_sleep_ms(ms);
}
