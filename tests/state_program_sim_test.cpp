// A saved session of a loaded C program comes back whole on a fresh board:
// the call stack the program built in external memory (frames and their
// arguments) and the external words its sections cover, which the program
// wrote itself rather than the debugger.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cdb/cdb_frame.h"
#include "engine/state/state_keep.h"
#include "fixtures/cdb_frames_fixture.h"
#include "fixtures/cld_gen.h"
#include "sim/sim_board.h"
#include "sim/sim_card.h"
#include "sim/sim_core.h"
#include "support/door_board.h"
#include "target/device.h"

namespace {

std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%x", v);
    return b;
}

// The lines one command prints, without its echo.
std::vector<std::string> output(door_board &b, const std::string &line) {
    size_t mark = b.fe->plain_lines().size();
    EXPECT_TRUE(b.run(line)) << line << ": " << b.last_error();
    std::vector<std::string> all = b.fe->plain_lines();
    std::vector<std::string> out(all.begin() + long(mark), all.end());
    if (!out.empty() && out.front() == line) out.erase(out.begin());
    return out;
}

// The two-file program with a data section in external y memory.
constexpr uint32_t EXT_DATA = 0x4000;

struct session {
    std::string dir = fixture::temp_dir("stateprog");
    cdb_frames::layout at;
    std::string cld;
    session() {
        std::string d = cdb_frames::description({}, &at);
        d.insert(d.find("\nline ") + 1, "section .dat 2 0x" + hex(EXT_DATA) + "\ndata 0x111 0x222 0x333\n");
        cld = fixture::make_cld(dir, "prog", d);
    }
    ~session() { std::filesystem::remove_all(dir); }
};

TEST(StateProgram, ASavedCallStackAndTheProgramsOwnWordsComeBackOnAFreshBoard) {
    session s;
    ASSERT_FALSE(s.cld.empty());
    const std::string file = s.dir + "/sess";
    std::vector<std::string> where, frame1;
    {
        door_board b(DOOR_DIRECT);
        ASSERT_TRUE(b.run("more off"));
        ASSERT_TRUE(b.run("load " + s.cld)) << b.last_error();
        // The device made anew knows nothing it wrote: its program is on the
        // board, its symbols loaded again.
        ASSERT_TRUE(b.run("device dv0 78401")) << b.last_error();
        ASSERT_TRUE(b.run("load d " + s.cld)) << b.last_error();
        // A word the program writes into its own data section.
        sim_core_mem_write(sim_board_core(sim_card_board(), 0, 0, 0), SIM_SPACE_Y, EXT_DATA + 1, 0x654321);
        // Stopped three frames deep: f in its loop, called by g, called by main.
        ASSERT_TRUE(b.run("break p:$" + hex(s.at["f.loop"])));
        ASSERT_TRUE(b.run("go")) << b.last_error();
        b.poll();
        ASSERT_EQ(b.reg("pc"), s.at["f.loop"]);
        ASSERT_TRUE(b.run("break off"));
        where = output(b, "where");
        ASSERT_EQ(where.size(), 3u);
        ASSERT_NE(where[1].find("in g (lvl=3)"), std::string::npos) << where[1];
        frame1 = output(b, "frame #1");
        ASSERT_TRUE(b.run("frame #0"));
        ASSERT_TRUE(b.run("save s " + file)) << b.last_error();
    }
    // A fresh engine on a fresh board: nothing of the program is there.
    door_board b(DOOR_DIRECT);
    ASSERT_TRUE(b.run("more off"));
    ASSERT_EQ(b.word(EXT_DATA + 1, 2), 0u);
    ASSERT_TRUE(b.run("load s " + file)) << b.last_error();
    EXPECT_TRUE(b.fe->errors.empty()) << b.last_error();
    EXPECT_EQ(output(b, "where"), where);
    EXPECT_EQ(output(b, "frame #1"), frame1);
    EXPECT_EQ(b.words(EXT_DATA, 3, 2), (std::vector<uint32_t>{0x111, 0x654321, 0x333}));
}

// The stack kept runs from where the outermost frame was entered (main's
// entry r6, as the start-up code set it) up to r6 and the room a target
// call takes above it.
TEST(StateProgram, TheStackKeptRunsFromItsBaseToTheCallRoom) {
    session s;
    door_board b(DOOR_DIRECT);
    ASSERT_TRUE(b.run("more off"));
    ASSERT_TRUE(b.run("load " + s.cld)) << b.last_error();
    uint32_t low = 0, high = 0;
    int space = -1;
    for (const char *label : {"main.call_g", "g.call", "f.loop"}) {
        ASSERT_TRUE(b.run("break p:$" + hex(s.at[label])));
        ASSERT_TRUE(b.run("go")) << b.last_error();
        b.poll();
        ASSERT_EQ(b.reg("pc"), s.at[label]);
        ASSERT_TRUE(b.run("break off"));
        ASSERT_EQ(state_stack_range(&low, &high, &space), 1) << label;
        EXPECT_EQ(low, 0x800u) << label;
        EXPECT_EQ(high, b.reg("r6") + STATE_CALL_ROOM - 1) << label;
        EXPECT_EQ(space, 2) << label;
        // No backtrace is left behind by the walk.
        EXPECT_EQ(cdb_first_frame(), nullptr) << label;
    }
}

}  // namespace
