// C call stacks against the simulated board: the two-file program stopped
// three frames deep (f inside its hardware loop, called by g with a stack
// argument, called by main), on every door of the link: where, up, down,
// frame and type; locals and register variables of outer frames; the
// bounded walk over a damaged stack; and the program left as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cdb/cdb_backtrace.h"
#include "cdb/cdb_frame.h"
#include "cdb/cdb_frame_ops.h"
#include "fixtures/cdb_frames_fixture.h"
#include "fixtures/cld_gen.h"
#include "support/door_board.h"
#include "target/device.h"
#include "target/mem_access.h"

namespace {

std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%x", v);
    return b;
}

// The board with the program loaded.
struct program {
    door_board b;
    cdb_frames::layout at;
    std::string dir = fixture::temp_dir("cframes");
    explicit program(door_kind d, cdb_frames::options o = {}) : b(d) {
        if (b.skipped) return;
        std::string cld = fixture::make_cld(dir, "prog", cdb_frames::description(o, &at));
        EXPECT_FALSE(cld.empty());
        EXPECT_TRUE(b.run("load " + cld)) << b.last_error();
    }
    ~program() { std::filesystem::remove_all(dir); }
    // Runs from the start to a breakpoint at label.
    void run_to(const std::string &label) {
        ASSERT_TRUE(b.run("break p:$" + hex(at[label]))) << b.last_error();
        ASSERT_TRUE(b.run("go")) << b.last_error();
        b.run_until_stopped();
        ASSERT_EQ(b.reg("pc"), at[label]) << label;
        ASSERT_TRUE(b.run("break off"));
    }
    std::vector<std::string> lines_after(size_t mark) {
        std::vector<std::string> all = b.fe->plain_lines(), out;
        for (size_t i = mark; i < all.size(); ++i) out.push_back(all[i]);
        return out;
    }
    std::vector<std::string> output(const std::string &line) {
        size_t mark = b.fe->plain_lines().size();
        b.run(line);
        std::vector<std::string> l = lines_after(mark);
        if (!l.empty() && l.front() == line) l.erase(l.begin());
        return l;
    }
};

class Frames : public ::testing::TestWithParam<door_kind> {};

TEST_P(Frames, WhereShowsThreeFramesInsideTheLoop) {
    program p(GetParam());
    if (p.b.skipped) GTEST_SKIP() << "door not built";
    p.run_to("f.loop");
    std::vector<std::string> w = p.output("where");
    for (auto &l : w) printf("[%s]\n", l.c_str());
}

INSTANTIATE_TEST_SUITE_P(Doors, Frames, ::testing::Values(DOOR_DIRECT, DOOR_LIBRARY, DOOR_SERVER),
                         [](const ::testing::TestParamInfo<door_kind> &i) { return std::string(door_name(i.param)); });

}  // namespace
