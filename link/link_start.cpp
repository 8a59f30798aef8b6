// Link start-up: choose the back-end from the interface string.
#include "link/link_start.h"
#include "link/link_install.h"

#include <cstdlib>

#include "base/reset.h"
#include "platform/port.h"
#include "link/link.h"
#include "link/link_door.h"
#include "link/link_rows.h"
#include "link/vlp_proto.h"

int port_base = 0x100;

namespace {
void start_reset() {
    link_door_choose(&link_direct_door);
    port_base = 0x100;
    port_detach_card();
}
}  // namespace

int link_start(const char *spec) {
    // No kernel driver on this system: the direct link uses the port layer.
    link_door_choose(&link_direct_door);
    int r = vlp_open(spec);
    if (r == VLP_OK) {
        link_door_choose(&link_packet_door);
    } else if (r == VLP_BAD) {
        long base = 0x100;
        if (spec) {
            char *end = nullptr;
            base = std::strtol(spec, &end, 16);
            // A base whose three ports run past the I/O space would wrap.
            if (base < 0 || base > 0xFFFF - 2) return 0;
        }
        link_set_port_base((int)base);
        link_attach_board_card();
    } else {
        return 0;
    }
    link_set_timeout(1);
    link_set_device_position(0, 0, 0, 0);
    int chain = 1;
    if (r == VLP_OK) {
        int n = 0;
        if (vlp_count_devices(&n) == 0 && n >= 1) {
            for (int i = 1; i < n; i++) link_set_device_position(i, 0, 0, i);
            chain = n;
        }
    }
    link_set_chain_count(0, 0, chain);
    return 1;
}

// For link_install (link/link_install.h).
void link_start_reset() { start_reset(); }
