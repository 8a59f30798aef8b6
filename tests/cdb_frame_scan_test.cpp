// The frame-table scanner on synthetic code vectors (no target): depths,
// frame sizes, return-address slots, loop starts and where a scan ends; the
// lookups built on the tables; and the hardware-stack walk on a fake stack.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cdb/cdb_frame_ops.h"
#include "fixtures/cld_gen.h"
#include "fixtures/image_fake.h"
#include "objfile/coff_load.h"
#include "objfile/coff_tables.h"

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

// ---------------------------------------------------------------- ranges from object files

// Program memory as a board answers it: a nop everywhere.  Reads are
// counted, and stop (failing the build) at a cap far below what an
// unbounded scan would read, so a wrong range fails fast.
struct board_code {
    uint32_t reads = 0;
    uint32_t cap = 0x100000;
    std::vector<int> spaces;
    int polls = 0;
    int break_at_poll = -1;     // the poll that reports the user break (-1 never)
};
board_code *current_code = nullptr;

int note_function(void *user, int space, uint32_t, uint32_t) {
    static_cast<board_code *>(user)->spaces.push_back(space);
    return 1;
}
int read_nop(void *user, uint32_t, uint32_t *word) {
    auto *c = static_cast<board_code *>(user);
    if (++c->reads > c->cap) return 0;
    *word = 0;
    return 1;
}
int poll_break() { return ++current_code->polls == current_code->break_at_poll; }

// The object file's tables, loaded into the in-memory device.
struct loaded {
    std::string dir = fixture::temp_dir("kmr_frames");
    std::string path;
    const coff_debug *d = nullptr;
    explicit loaded(const std::string &description) {
        fake::install();
        path = fixture::make_cld(dir, "prog", description);
        if (!path.empty() && coff_load(0, path.c_str()) == 0) d = coff_tables_of(0);
    }
    ~loaded() { std::filesystem::remove_all(dir); }
};

// A function symbol in the C profile's form: class 2, function returning
// int, one aux entry with its size and the index of the entry after it.
std::string function_entry(const std::string &name, uint32_t start, int section, uint32_t size,
                           const std::string &after) {
    char text[160];
    std::snprintf(text, sizeof text, "sym %s 2 0x%x 0 %d 0x24\naux 0 0x%x 0 0 %s 0 0 0\n", name.c_str(), start,
                  section, size, after.c_str());
    return text;
}

// A loadable image with no section at all and functions that claim 0xffffff
// words: the load reads no code for them.
std::string absurd_functions(int count) {
    std::string d = "optional 0 0 8 3 0 0x40 0 0x40 0 0 2 0x47 0 2 2\nnostrings\n";
    for (int k = 0; k < count; ++k) d += function_entry("Fbig" + std::to_string(k), 0x100, 0, 0xffffff, "0");
    return d;
}

// Where a function's scan ends: at the successor function's start; when
// its successor entry is no function (the last function of a source file),
// at its start plus its recorded size; never past the end of its section.
// A function without a section, or with neither bound, is not scanned.
// Every function keeps its entry rows.
TEST(FrameTablesFromObjectFiles, TheScanStaysInsideTheFunctionsRange) {
    const std::string code = "section .txt 0 0x100\ndata 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";   // 16 words
    const std::string next_file = "sym next:.file 103 0 0 -2 0\nfileaux b.c 1\n";
    struct range_case {
        const char *name;
        std::string description;
        size_t bytes;                 // the file's size, when it matters
        uint32_t reads;               // words the build read
        size_t functions;
    } cases[] = {
        {"one function of 0xffffff words without a section (152 bytes)", absurd_functions(1), 152, 0, 1},
        {"fifty of them", absurd_functions(50), 0, 0, 50},
        {"a size of 0xffffff; the successor 8 words on ends the scan (and its size it)",
         code + function_entry("f1:Ff1", 0x100, 1, 0xffffff, "#f2") + function_entry("f2:Ff2", 0x108, 1, 8, "0"), 0,
         8 + 8, 2},
        {"a successor beyond the end of the section", code + function_entry("f1:Ff1", 0x100, 1, 4, "#f2") +
         "section .txt 0 0x400\ndata 0\n" + function_entry("f2:Ff2", 0x400, 2, 1, "0"), 0, 16 + 1, 2},
        {"the last function of a file: its size bounds it", code + function_entry("Ff", 0x100, 1, 12, "#next") +
         next_file, 0, 12, 1},
        {"the last function of a file, its size past the section's end",
         code + function_entry("Ff", 0x104, 1, 0xffffff, "#next") + next_file, 0, 12, 1},
        {"the last function of a file without a size", code + function_entry("Ff", 0x100, 1, 0, "#next") + next_file,
         0, 0, 1},
        {"the last function of a file without a section",
         code + function_entry("Ff", 0x100, 0, 16, "#next") + next_file, 0, 0, 1},
        {"a successor that names the function itself: its size bounds it",
         code + function_entry("f1:Ff1", 0x100, 1, 16, "0"), 0, 16, 1},
        {"a successor function that lies before it", code + function_entry("f1:Ff1", 0x108, 1, 8, "#f2") +
         "sym f2:Ff2 2 0x100 0 1 0x24\n", 0, 0, 2},
        {"a section number past the file's sections",
         code + function_entry("f1:Ff1", 0x100, 9, 16, "#f2") + function_entry("f2:Ff2", 0x108, 1, 8, "0"), 0, 8,
         2},
    };
    for (const range_case &c : cases) {
        SCOPED_TRACE(c.name);
        loaded l(c.description);
        ASSERT_NE(l.d, nullptr);
        if (c.bytes) {
            EXPECT_EQ(fixture::read_bytes(l.path).size(), c.bytes);
        }
        board_code words;
        current_code = &words;
        frame_tables t;
        ASSERT_EQ(core784_build_tables(*l.d, NONE, NONE, {&words, note_function, read_nop, poll_break}, t), 1);
        EXPECT_EQ(words.reads, c.reads);
        EXPECT_EQ(t.events.size(), 2 * c.functions);   // entry and frame size of each, nothing else
        EXPECT_EQ(t.depth.size(), c.functions);   // nops move no stack
    }
}

// A user break ends the build at the next poll, inside a long function as
// well as between functions; what is not scanned gets only its entry rows.
TEST(FrameTablesFromObjectFiles, AUserBreakEndsTheScan) {
    std::string d = "section .txt 0 0x100 flags=0x400 fill=0x8000\ndata 0\n";
    d += function_entry("f1:Ff1", 0x100, 1, 0x4000, "#f2") + function_entry("f2:Ff2", 0x4100, 1, 0x100, "#f3") +
         function_entry("f3:Ff3", 0x4200, 1, 0x100, "0");
    loaded l(d);
    ASSERT_NE(l.d, nullptr);
    ASSERT_EQ(l.d->sections.size(), 2u);
    ASSERT_EQ(l.d->sections[1].size, 0x8000u);
    struct break_case {
        int break_at_poll;
        uint32_t max_reads;
    } cases[] = {
        {1, 0},                          // before the first function
        {3, 3 * FRAME_POLL_WORDS},       // inside f1: polled while it reads
        {-1, 0x4300 - 0x100},            // no break: all three whole (f3 by its size)
    };
    for (const break_case &c : cases) {
        SCOPED_TRACE(c.break_at_poll);
        board_code words;
        words.break_at_poll = c.break_at_poll;
        current_code = &words;
        frame_tables t;
        ASSERT_EQ(core784_build_tables(*l.d, NONE, NONE, {&words, note_function, read_nop, poll_break}, t), 1);
        if (c.break_at_poll < 0) {
            EXPECT_EQ(words.reads, c.max_reads);
        } else {
            EXPECT_LE(words.reads, c.max_reads);
        }
        EXPECT_EQ(words.spaces.size(), c.break_at_poll < 0 ? 3u : c.break_at_poll == 1 ? 0u : 1u);
        EXPECT_EQ(t.events.size(), 6u);   // every function keeps its entry rows
        EXPECT_EQ(frame_last_event(t, 0x4100), 3);
    }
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
