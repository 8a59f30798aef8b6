#include "platform/port.h"

#include "platform/clock.h"

namespace {
port_card attached{};
int attached_base = -1;
}  // namespace

void port_attach_card(int base, const port_card *card) {
    if (!card) {
        port_detach_card();
        return;
    }
    attached = *card;
    attached_base = base;
}

void port_detach_card() {
    attached = port_card{};
    attached_base = -1;
}

int port_card_base() { return attached_base; }

uint8_t port_in(int port) {
    int offset = port - attached_base;
    if (attached_base < 0 || offset < 0 || offset >= PORT_CARD_SPAN || !attached.in) return 0xFF;
    return attached.in(attached.ctx, offset);
}

void port_out(int port, uint8_t value) {
    int offset = port - attached_base;
    if (attached_base < 0 || offset < 0 || offset >= PORT_CARD_SPAN || !attached.out) return;
    attached.out(attached.ctx, offset, value);
}

void port_pause_ms(uint32_t ms) {
    if (attached_base >= 0 && attached.answers_at_once && !clock_is_virtual()) return;
    clock_sleep_ms(ms);
}
