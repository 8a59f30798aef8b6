// Which door is in use has one answer, the door row: every question that
// differs between the doors follows the row chosen, about the adapter and
// about the registers the doors reach differently.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "base/reset.h"
#include "link/link.h"
#include "link/link_door.h"

namespace {

// What each door answers with no adapter behind it: the packet door reads
// its pc and id code as registers (and fails here, nothing is connected),
// the direct door has neither (1); the packet door's core block has no slot
// for some registers and leaves the mapped ones to memory reads.
struct door_answers {
    const link_door *door;
    int reaches_vl;
    int read_pc, write_pc, read_idcode;
    int holds_r0, holds_slotless, holds_mapped;
    const char *address_text;  // the start of its session line, or "" when it cannot tell
};

const door_answers doors[] = {
    {&link_direct_door, 1, 1, 1, 1, 1, 1, 1, "Host interface io address = $"},
    {&link_packet_door, 0, -1, -1, -1, 1, 0, 0, ""},
};

TEST(LinkDoor, EveryQuestionFollowsTheDoorRow) {
    for (const door_answers &d : doors) {
        SCOPED_TRACE(d.door->name);
        engine_reset();
        link_door_choose(d.door);
        EXPECT_EQ(link_reaches_vl(), d.reaches_vl);
        uint32_t word = 0;
        EXPECT_EQ(link_read_pc(0, &word), d.read_pc);
        EXPECT_EQ(link_write_pc(0, 0x100), d.write_pc);
        EXPECT_EQ(link_read_idcode(0, &word), d.read_idcode);
        EXPECT_EQ(link_core_block_holds(30, 0), d.holds_r0);      // r0
        EXPECT_EQ(link_core_block_holds(29, 0), d.holds_slotless);  // the pc's slot in the block
        EXPECT_EQ(link_core_block_holds(30, 1), d.holds_mapped);
        char text[160] = "";
        const int told = link_address_text(text, int(sizeof text));
        EXPECT_EQ(told, d.address_text[0] != 0);
        if (told) {
            EXPECT_EQ(std::strncmp(text, d.address_text, std::strlen(d.address_text)), 0) << text;
        }
        link_forget_chain();  // neither fails without an adapter
        link_close();
    }
    engine_reset();
    EXPECT_EQ(link_door_used, &link_direct_door);
}

}  // namespace
