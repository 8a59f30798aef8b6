// The core's registers the two doors reach differently.  The packet
// protocol numbers the pc and the id code as registers of their own and
// has no slot for some core registers; the direct adapter reaches the pc
// only through the debug port (found from its registers at a stop, carried
// by the start's words when written), and there a write of ssh pushes.
#include <cstdint>

#include "link/link.h"
#include "link/link_door.h"
#include "link/vlp_proto.h"

namespace {
int packet_position(int dev) {
    int converter = -1, line = -1, position = -1;
    link_get_device_position(dev, &converter, &line, &position);
    return position;
}

int packet_read_number(int dev, int number, uint32_t *word) {
    int p = packet_position(dev);
    if (p < 0) return -1;
    return vlp_read_words(p, number, 1, word) == 0 ? 0 : -1;
}

int packet_read_pc(int dev, uint32_t *pc) { return packet_read_number(dev, VLP_REG_PC, pc); }

int packet_write_pc(int dev, uint32_t pc) {
    int p = packet_position(dev);
    if (p < 0) return -1;
    return vlp_write_words(p, VLP_REG_PC, 1, &pc) == 0 ? 0 : -1;
}

// The id code is the packet door's debug-port register past the Qrix
// block's own: read as one of them.
int packet_read_idcode(int dev, uint32_t *word) {
    return vl_read_qrix_regs(dev, VLP_REG_IDCODE - VLP_REG_QRIX_FIRST, 1, word);
}

int packet_ssh_room(int) { return 0; }

// The block carries what the protocol has a slot for; the memory-mapped
// registers' slots are not read from the core (memory reads show them).
int packet_block_holds(int number, int mapped) { return !mapped && link_packet_register(number) >= 0; }

int direct_none_read(int, uint32_t *) { return 1; }
int direct_none_write(int, uint32_t) { return 1; }

int direct_ssh_room(int dev) {
    uint32_t sp = 0;
    if (vl_read_core_regs(dev, VLR_SP, 1, &sp) != 0) return -1;
    if (sp == 0) return 1;
    uint32_t below = sp - 1;
    return vl_write_core_regs(dev, VLR_SP, 1, &below) == 0 ? 0 : -1;
}

int direct_block_holds(int, int) { return 1; }
}  // namespace

const link_door_regs link_direct_door_regs = {direct_none_read, direct_none_write, direct_none_read, direct_ssh_room,
                                              direct_block_holds};
const link_door_regs link_packet_door_regs = {packet_read_pc, packet_write_pc, packet_read_idcode, packet_ssh_room,
                                              packet_block_holds};

int link_read_pc(int dev, uint32_t *pc) { return link_door_used->regs->read_pc(dev, pc); }
int link_write_pc(int dev, uint32_t pc) { return link_door_used->regs->write_pc(dev, pc); }
int link_read_idcode(int dev, uint32_t *word) { return link_door_used->regs->read_idcode(dev, word); }
int link_ssh_room(int dev) { return link_door_used->regs->ssh_room(dev); }
int link_core_block_holds(int number, int mapped) { return link_door_used->regs->core_block_holds(number, mapped); }
