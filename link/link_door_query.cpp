// The questions and operations that differ between the doors, answered here
// so that no layer above the link asks which door is in use.
#include "link/link.h"

#include <cstdio>

#include "link/link_door.h"
#include "link/vlp_proto.h"

static_assert(int(LINK_BLOCK_BYTES) == int(VLP_BLOCK_CHUNK), "a block request's size is the packet protocol's");

namespace {
void nothing() {}
void packet_forget_chain() { vlp_chain_reset(); }
void packet_close() { vlp_disconnect(); }

int direct_address_text(char *text, int size) {
    std::snprintf(text, size, "Host interface io address = $%x", link_get_port_base());
    return 1;
}

int packet_address_text(char *text, int size) {
    int kind = 0;
    const char *name = "", *port = "";
    if (vlp_link_info(&kind, &name, &port) != 0) return 0;
    std::snprintf(text, size, "%s Vexlink address: %s", name ? name : "", port ? port : "");
    return 1;
}
}  // namespace

// The packet protocol reaches neither the Vexlink's memory nor its
// sequencer; only it keeps chain places sent and a connection to end.
const link_door_answers link_direct_answers = {1, nothing, nothing, direct_address_text};
const link_door_answers link_packet_answers = {0, packet_forget_chain, packet_close, packet_address_text};

int link_reaches_vl() { return link_door_used->answers->reaches_vl; }

void link_forget_chain() { link_door_used->answers->forget_chain(); }

void link_close() { link_door_used->answers->close(); }

int link_reconnect(const char *spec) { return vlp_open(spec) == 0 ? 0 : -1; }

const char *link_connect_failure_text() { return vlp_connect_failure(); }

int link_address_text(char *text, int size) { return link_door_used->answers->address_text(text, size); }
