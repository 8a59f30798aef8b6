// The long (l) space gives two words an address, Y then X: every buffer a
// block of it is read into or written from holds two words an address, on
// the simulated board, whatever names the space (an object file's function
// record, a list command, a device-state file).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cdb/cdb_frame_ops.h"
#include "engine/session/view_loc.h"
#include "fixtures/cld_gen.h"
#include "support/door_board.h"
#include "target/device.h"
#include "target/devtype.h"
#include "target/mem_access.h"

namespace {

// The depth rows the frame tables hold from address to address + span.
size_t depth_rows(uint32_t address, uint32_t span) {
    const frame_tables *t = cdb_frame_tables();
    size_t n = 0;
    if (t)
        for (const frame_depth_row &r : t->depth) n += r.address >= address && r.address < address + span;
    return n;
}

}  // namespace

// Only program memory holds code: the frame scan reads a function whose
// record names a data or the long space not at all (it keeps its entry
// rows); a program function beside it is scanned.  Each space at $100 holds
// two pushes and a return, so a scan there would record two rows more.
TEST(LongSpace, TheFrameScanReadsCodeOnlyFromProgramMemory) {
    const struct {
        const char *name;
        int space, section;
        size_t rows;   // depth rows of the function
    } cases[] = {
        {"p", 0, 3, 3},
        {"x", 1, 4, 1},
        {"l (two words an address)", 3, 5, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        door_board b;
        std::ostringstream d;
        d << "optional 0 0 20 4 0 0x100 0 0x100 0 0x10 2 0x10f 0 0x13 2\n"
             "section .txt 0 0\ndata 0x0c0100 0\n"
             "section .dat 1 0\n"
             "section .txt 0 0x100\ndata 0x205e00 0x205e00 0x00000c 0\n"
             "section .dat 1 0x100\ndata 0x205e00 0x205e00 0x00000c 0\n"
             "section .lng 3 0x100\ndata 0x205e00 0x205e00 0x205e00 0x205e00 0x00000c 0x00000c 0 0\n"
             "sym f:.file 103 0 0 -2 0\nfileaux f.c 1\n"
          << "sym Ff 2 0x100 " << c.space << " " << c.section << " 0x24\naux 0 4 0 0 0 0 0 0\n";
        const std::string cld = fixture::make_cld(b.fe->work_dir(), "prog", d.str());
        ASSERT_FALSE(cld.empty());
        // The whole file (its sections into memory), then its symbols alone.
        for (const char *how : {"load ", "load d "}) {
            SCOPED_TRACE(how);
            ASSERT_TRUE(b.run(how + cld));
            EXPECT_TRUE(b.fe->errors.empty()) << b.last_error();
            EXPECT_EQ(depth_rows(0x100, 4), c.rows);
        }
    }
}

// The assembly page of l shows each address's Y word: the X word beside it
// is no instruction of the next address.
TEST(LongSpace, TheAssemblyPageOfTheLongSpaceShowsItsYWords) {
    door_board b;
    b.put(0x100, {0x0c0000, 0, 0, 0}, RC_Y);
    b.put(0x100, {0x0c0000, 0, 0, 0}, RC_X);
    ASSERT_TRUE(b.run("list l:$100"));
    EXPECT_TRUE(b.fe->errors.empty()) << b.last_error();
    EXPECT_EQ(view_row(0).rfind("asm:l:$100 ", 0), 0u) << view_row(0);
    EXPECT_EQ(view_row(1).substr(2, 7), "000100 ") << view_row(1);
    EXPECT_NE(view_row(1).find("jmp"), std::string::npos) << view_row(1);
    EXPECT_EQ(view_row(2).substr(2, 7), "000101 ") << view_row(2);
    EXPECT_NE(view_row(2).find("nop"), std::string::npos) << view_row(2);
}

// A device-state file's block for the l row holds its words one a line:
// two lines make an address (Y, then X), and a line left over is no
// address of its own.
TEST(LongSpace, AStateFileBlockOfTheLongRowFillsTwoWordsAnAddress) {
    door_board b;
    ASSERT_TRUE(b.run("save s kept -o"));
    const std::string path = b.fe->work_dir() + "/kept.ekm";
    std::ifstream in(path);
    ASSERT_TRUE(in.good()) << path;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    in.close();
    int row = -1;
    for (int r = 0; r < cur_device_type->region_count; ++r)
        if (cur_device_type->regions[r].code == RC_L) row = r;
    ASSERT_GE(row, 0);
    int seen = -1;
    bool edited = false;
    for (size_t k = 0; k + 1 < lines.size() && !edited; ++k)
        if (lines[k] == "[memval]" && ++seen == row) {
            ASSERT_EQ(lines[k + 1], "0");
            lines.erase(lines.begin() + long(k) + 1);
            lines.insert(lines.begin() + long(k) + 1, {"1", "10 5", "111111", "222222", "333333", "444444", "555555"});
            edited = true;
        }
    ASSERT_TRUE(edited);
    std::ofstream out(path);
    for (const std::string &line : lines) out << line << "\n";
    out.close();
    b.put(0x10, {0, 0, 0}, RC_Y);
    b.put(0x10, {0, 0, 0}, RC_X);
    ASSERT_TRUE(b.run("load s kept"));
    EXPECT_TRUE(b.fe->errors.empty()) << b.last_error();
    EXPECT_EQ(b.words(0x10, 3, RC_Y), (std::vector<uint32_t>{0x111111, 0x333333, 0}));
    EXPECT_EQ(b.words(0x10, 3, RC_X), (std::vector<uint32_t>{0x222222, 0x444444, 0}));
}
