// The frame-table scanner on synthetic code vectors (no target): depths,
// frame sizes, return-address slots, loop starts and where a scan ends; the
// lookups built on the tables; and the hardware-stack walk on a fake stack.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "cdb/cdb_frame_ops.h"

namespace {

constexpr uint32_t START = 0x100, PROLOG = 0x30, EPILOG = 0x38, NONE = ~0u;

struct code {
    std::vector<uint32_t> words;
    int reads = 0;
};

int read_word(void *user, uint32_t address, uint32_t *word) {
    auto *c = static_cast<code *>(user);
    ++c->reads;
    uint32_t k = address - START;
    if (k >= c->words.size()) return 0;
    *word = c->words[k];
    return 1;
}

// lua (r6+d),r6: the displacement's high bits at 11-13, low at 4-7.
uint32_t r6_displace(int d) {
    uint32_t u = uint32_t(d) & 0x7f;
    return 0x040606 | (u >> 4) << 11 | (u & 0xf) << 4;
}

struct depth { uint32_t offset; int32_t depth; };
struct event { uint32_t offset; int32_t kind, value; };

struct vector_case {
    const char *name;
    std::vector<uint32_t> words;
    uint32_t prologue_words;          // the prologue ends at START + this
    std::vector<depth> depths;        // rows after the entry row
    int32_t frame_size;
    std::vector<event> events;        // beyond the entry and frame-size events
};

const vector_case cases[] = {
    {"run-time prologue with n6 = 3, scan ends at jmp epilog",
     {0x3e0300, 0x0bf080, PROLOG, 0x200040, 0x0af080, EPILOG, 0x695e00},
     3, {{3, 12}}, 12, {{3, FRAME_EV_RETURN_SLOT, 3}}},
    {"return address and r1 pushed, locals reserved, scan ends at rts",
     {0x055e3c, 0x695e00, 0x3e0200, 0x22d000, 0x204e00, 0x200040, 0x00000c, 0x695e00},
     5, {{1, 1}, {2, 2}, {5, 4}}, 4, {{1, FRAME_EV_RETURN_SLOT, 0}}},
    {"the y-space form of the return-address push",
     {0x055e7c, 0x00000c}, 1, {{1, 1}}, 1, {{1, FRAME_EV_RETURN_SLOT, 0}}},
    {"hardware loop: its start is the word after the two-word do",
     {0x060280, 0x000105, 0x200040, 0x200040, 0x000004}, 0, {}, 0, {{2, FRAME_EV_DO, 0}}},
    {"r6 moved by a seven-bit displacement both ways",
     {r6_displace(5), r6_displace(-3), 0x00000c}, 2, {{1, 5}, {2, 2}}, 2, {}},
    {"long count in n6",
     {0x76f400, 0x000010, 0x204e00, 0x204600, 0x00000c}, 3, {{3, 16}, {4, 0}}, 16, {}},
    {"pops after the prologue leave the frame size alone",
     {0x205e00, 0x205e00, 0x205600, 0x69d600, 0x05d63c, 0x00000c}, 2, {{1, 1}, {2, 2}, {3, 1}, {4, 0}, {5, -1}},
     2, {}},
    {"a push in the second word of a one-word instruction is counted once",
     {0x22d000, 0x695e00, 0x4c5e00, 0x00000c}, 3, {{2, 1}, {3, 2}}, 2, {}},
    {"register pushes in both spaces, and a count without its reservation",
     {0x445e00, 0x6f5e00, 0x3e0700, 0x200040, 0x00000c}, 2, {{1, 1}, {2, 2}}, 2, {}},
};

TEST(FrameScan, SyntheticVectors) {
    for (const vector_case &c : cases) {
        SCOPED_TRACE(c.name);
        frame_tables t;
        code words{c.words};
        uint32_t end = START + uint32_t(c.words.size());
        ASSERT_EQ(core784_scan_function(t, START, end, START + c.prologue_words, PROLOG, EPILOG, read_word, &words), 1);
        core784_sort_tables(t);
        std::vector<depth> got;
        for (const frame_depth_row &r : t.depth) got.push_back({r.address - START, r.depth});
        ASSERT_GE(got.size(), 1u);
        EXPECT_EQ(got[0].offset, 0u);
        EXPECT_EQ(got[0].depth, 0);
        ASSERT_EQ(got.size(), c.depths.size() + 1);
        for (size_t k = 0; k < c.depths.size(); ++k) {
            EXPECT_EQ(got[k + 1].offset, c.depths[k].offset) << k;
            EXPECT_EQ(got[k + 1].depth, c.depths[k].depth) << k;
        }
        ASSERT_EQ(t.events.size(), c.events.size() + 2);
        EXPECT_EQ(t.events[0].kind, FRAME_EV_ENTRY);
        EXPECT_EQ(t.events[1].kind, FRAME_EV_SIZE);
        EXPECT_EQ(t.events[1].value, c.frame_size);
        for (size_t k = 0; k < c.events.size(); ++k) {
            EXPECT_EQ(t.events[k + 2].address - START, c.events[k].offset) << k;
            EXPECT_EQ(t.events[k + 2].kind, c.events[k].kind) << k;
            EXPECT_EQ(t.events[k + 2].value, c.events[k].value) << k;
        }
    }
}

TEST(FrameScan, AnUnreadableWordFailsTheScan) {
    frame_tables t;
    code words{{0x695e00, 0x200040}};
    EXPECT_EQ(core784_scan_function(t, START, START + 5, START, NONE, NONE, read_word, &words), 0);
}

TEST(FrameScan, ScanStopsAtTheFunctionsEnd) {
    frame_tables t;
    code words{{0x695e00, 0x695e00, 0x695e00, 0x695e00}};
    ASSERT_EQ(core784_scan_function(t, START, START + 2, START + 2, NONE, NONE, read_word, &words), 1);
    EXPECT_EQ(t.depth.back().depth, 2);
    EXPECT_LE(words.reads, 2);
}

// Two functions: lookups answer for the function holding the pc.
TEST(FrameScan, EntryStackPointerAndFramePointerByAddress) {
    frame_tables t;
    code f{{0x055e3c, 0x3e0200, 0x22d000, 0x204e00, 0x200040, 0x200040, 0x00000c}};
    ASSERT_EQ(core784_scan_function(t, START, START + 7, START + 4, NONE, NONE, read_word, &f), 1);
    code g{{0x695e00, 0x200040, 0x00000c}};
    std::vector<uint32_t> shifted(0x10, 0);
    shifted.insert(shifted.end(), g.words.begin(), g.words.end());
    code g_at{shifted};
    ASSERT_EQ(core784_scan_function(t, START + 0x10, START + 0x13, START + 0x11, NONE, NONE, read_word, &g_at), 1);
    core784_sort_tables(t);
    EXPECT_EQ(frame_entry_sp(t, START, 0x900), 0x900u);             // at entry
    EXPECT_EQ(frame_entry_sp(t, START + 1, 0x901), 0x900u);         // after the return-address push
    EXPECT_EQ(frame_entry_sp(t, START + 5, 0x903), 0x900u);         // in the body
    EXPECT_EQ(frame_at(t, START + 5, 0x903), 0x903u);               // fp = entry + frame size
    EXPECT_EQ(frame_at(t, START, 0x900), 0x903u);                   // the frame it will have
    EXPECT_EQ(frame_entry_sp(t, START + 0x11, 0x905), 0x904u);
    EXPECT_EQ(frame_at(t, START + 0x11, 0x905), 0x905u);
    EXPECT_EQ(frame_entry_sp(t, START - 1, 0x905), 0x905u);         // below every row
}

// ---------------------------------------------------------------- hardware stack

struct fake_stack {
    std::map<uint32_t, uint32_t> ssh;   // by level
    uint32_t level = 0;
    int fail_read_at = -1;              // a read of ssh at this level fails
    int writes = 0, reads = 0;
};

int read_level(void *u, uint32_t *v) {
    *v = static_cast<fake_stack *>(u)->level;
    return 1;
}
int write_level(void *u, uint32_t v) {
    auto *s = static_cast<fake_stack *>(u);
    ++s->writes;
    s->level = v;
    return 1;
}
int read_top(void *u, uint32_t *v) {
    auto *s = static_cast<fake_stack *>(u);
    ++s->reads;
    if (int(s->level) == s->fail_read_at) return 0;
    *v = s->ssh[s->level];
    return 1;
}

// A table with one loop starting at 0x205.
frame_tables loop_tables() {
    frame_tables t;
    t.events = {{0x200, FRAME_EV_ENTRY, 0}, {0x200, FRAME_EV_SIZE, 0}, {0x205, FRAME_EV_DO, 0}};
    return t;
}

TEST(FrameScan, HardwareStackWalkSkipsActiveLoops) {
    frame_tables t = loop_tables();
    fake_stack s;
    s.level = 4;
    s.ssh = {{1, 0x42}, {2, 0x180}, {3, 0x777}, {4, 0x205}};
    frame_hw_stack hs{&s, read_level, write_level, read_top};
    uint32_t hw = 4;
    EXPECT_EQ(frame_hw_return_address(t, hs, &hw), 0x180u);
    EXPECT_EQ(hw, 1u);
    EXPECT_EQ(s.level, 4u);                        // restored
    EXPECT_EQ(frame_hw_return_address(t, hs, &hw), 0x42u);
    EXPECT_EQ(hw, 0u);
    EXPECT_EQ(frame_hw_return_address(t, hs, &hw), 0u);   // nothing left
    EXPECT_EQ(s.level, 4u);
}

TEST(FrameScan, HardwareStackWalkEndsOnAnOddLevel) {
    frame_tables t = loop_tables();
    fake_stack s;
    s.level = 7;
    s.ssh = {{1, 0x205}, {3, 0x205}, {5, 0x205}, {7, 0x205}};   // loops all the way down
    frame_hw_stack hs{&s, read_level, write_level, read_top};
    uint32_t hw = 7;
    EXPECT_EQ(frame_hw_return_address(t, hs, &hw), 0u);
    EXPECT_EQ(hw, 0u);
    EXPECT_EQ(s.level, 7u);
    EXPECT_LE(s.reads, 4);
}

TEST(FrameScan, HardwareStackLevelRestoredAfterAFailedRead) {
    frame_tables t = loop_tables();
    fake_stack s;
    s.level = 4;
    s.ssh = {{4, 0x205}};
    s.fail_read_at = 2;
    frame_hw_stack hs{&s, read_level, write_level, read_top};
    uint32_t hw = 4;
    EXPECT_EQ(frame_hw_return_address(t, hs, &hw), 0u);
    EXPECT_EQ(hw, 0u);
    EXPECT_EQ(s.level, 4u);
}

}  // namespace
