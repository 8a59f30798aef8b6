// The questions and operations that differ between the doors, answered here
// so that no layer above the link asks which door is in use.
#include "link/link.h"

#include <cstdio>

#include "link/link_start.h"
#include "link/vlp_proto.h"

static_assert(int(LINK_BLOCK_BYTES) == int(VLP_BLOCK_CHUNK), "a block request's size is the packet protocol's");

namespace {
int packet_position(int dev) {
    int converter = 0, line = 0, position = -1;
    link_get_device_position(dev, &converter, &line, &position);
    return position;
}
}  // namespace

int link_reaches_vl() { return vl_packet_mode ? 0 : 1; }

int link_regs_by_number() { return vl_packet_mode; }

int link_read_reg_number(int dev, int number, uint32_t *word) {
    int p = packet_position(dev);
    if (p < 0) return -1;
    return vlp_read_words(p, number, 1, word) == 0 ? 0 : -1;
}

int link_write_reg_number(int dev, int number, uint32_t word) {
    int p = packet_position(dev);
    if (p < 0) return -1;
    return vlp_write_words(p, number, 1, &word) == 0 ? 0 : -1;
}

void link_forget_chain() {
    if (vl_packet_mode) vlp_chain_reset();
}

void link_close() {
    if (vl_packet_mode) vlp_disconnect();
}

int link_reconnect(const char *spec) { return vlp_open(spec) == 0 ? 0 : -1; }

const char *link_connect_failure_text() { return vlp_connect_failure(); }

int link_address_text(char *text, int size) {
    if (!vl_packet_mode) {
        std::snprintf(text, size, "Host interface io address = $%x", link_get_port_base());
        return 1;
    }
    int kind = 0;
    const char *name = "", *port = "";
    if (vlp_link_info(&kind, &name, &port) != 0) return 0;
    std::snprintf(text, size, "%s Vexlink address: %s", name ? name : "", port ? port : "");
    return 1;
}
