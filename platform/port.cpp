#include "platform/port.h"

#include "platform/clock.h"

port_card port_attached{};
int port_attached_base = -1;

void port_attach_card(int base, const port_card *card) {
    if (!card) {
        port_detach_card();
        return;
    }
    port_attached = *card;
    port_attached_base = base;
}

void port_detach_card() {
    port_attached = port_card{};
    port_attached_base = -1;
}

int port_card_base() { return port_attached_base; }

void port_pause_ms(uint32_t ms) {
    if (port_attached_base >= 0 && port_attached.answers_at_once && !clock_is_virtual()) return;
    clock_sleep_ms(ms);
}
