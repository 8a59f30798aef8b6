/*
 * Drives lod_load, lod_load_bytes, lod_load_vl_memory and lod_save against a fake installed by
 * fake::install, whose state fake::st() holds each device's memory, progress help lines, break
 * polls, pc writes, adapter writes and injected failures. Each test writes a text file into a
 * temporary directory, runs one entry point and checks the return value, memory, printed lines and
 * error_message(). The loaders return 1 on success and 0 for a missing file, unknown device or
 * format error; a write failure or user break gives -1. lod_save returns 1 or 0, and its append
 * mode rewrites an existing file's end record.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fixtures/cld_gen.h"
#include "fixtures/image_fake.h"
#include "instr/errmsg.h"
#include "objfile/lod_load.h"
#include "objfile/lod_write.h"

namespace fs = std::filesystem;

namespace {
// SetUp reinstalls the fake before each test, so memory and counters start empty; TearDown deletes
// the whole directory.
class Lod : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        fake::install();
        dir = fixture::temp_dir("kmr_lod");
    }
    void TearDown() override { fs::remove_all(dir); }
    // Writes the text under the given name, replacing any earlier file of that name, and returns
    // the path for the call under test.
    std::string file(const std::string &text, const char *name = "t.lod") {
        std::string path = dir + "/" + name;
        std::ofstream(path) << text;
        return path;
    }
    std::string slurp(const std::string &path) {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Returns a reference so tests can seed memory before a save; space code 0 is p, 1 is x and 2
    // is y, as the l rows below show.
    uint32_t &mem(int dev, int code, uint32_t a) { return fake::st().devs[dev].mem[code][a]; }
};
}  // namespace

TEST_F(Lod, DataInBlocksOf256WithProgress) {
    std::string text = "_DATA p 100\n";
    // The numbers are written in decimal but read as hex, so the 300th value is 0x300; 300 words
    // from 0x100 reach 0x22B, giving two 256-word pieces with one help line each.
    for (int i = 0; i < 300; ++i) text += " " + std::to_string(i + 1);  // hex digits only
    text += "\n_END 100\n";
    EXPECT_EQ(lod_load(0, file(text).c_str()), 1);
    ASSERT_EQ(fake::st().help_lines.size(), 2u);
    EXPECT_EQ(fake::st().help_lines[0], "Loading Dv#0 at p:$0100\t");
    EXPECT_EQ(fake::st().help_lines[1], "Loading Dv#0 at p:$0200\t");
    EXPECT_EQ(mem(0, 0, 0x100), 0x1u);
    EXPECT_EQ(mem(0, 0, 0x100 + 299), 0x300u);
    // The pc comes from the _END record's address.
    EXPECT_EQ(fake::st().devs[0].pc, 0x100u);
}

TEST_F(Lod, RecordsAndFormatErrors) {
    struct row {
        const char *what, *text;
        int result;
        int code;
        uint32_t address, value;
    } rows[] = {
        {"l reads two tokens a word, X first", "_DATA l 10 aa bb cc dd", 1, 2, 0x11, 0xdd},
        {"l X word", "_DATA l 10 aa bb cc dd", 1, 1, 0x10, 0xaa},
        {"keywords in any case", "_data x 5 77 _end 0", 1, 1, 0x5, 0x77},
        {"comment, start and symbol skipped", "_COMMENT a b _START q _SYMBOL p x 1 _DATA y 3 9", 1, 2, 3, 9},
        {"block data", "_BLOCKDATA x 0 102 5", 1, 1, 0x101, 5},
        {"block data l", "_BLOCKDATA l 0 2 1 2", 1, 2, 1, 2},
        {"block data up to the top of the space", "_BLOCKDATA x FF00 100 5", 1, 1, 0xFFFF, 5},
        {"block data past the top of the space", "_BLOCKDATA x FF00 101 5", 0, 1, 0xFF00, 0},
        {"block data count beyond the space", "_BLOCKDATA x 0 FFFFFFFF 5", 0, 1, 0, 0},
        {"block data starting beyond the space", "_BLOCKDATA x 10000 1 5", 0, 1, 0, 0},
        {"first token not a record", "DATA p 0 1", 0, 0, 0, 0},
        {"unknown keyword", "_DATA p 0 1 _FOO", 0, 0, 0, 1},
        {"unknown space", "_DATA q 0 1", 0, 0, 0, 0},
        {"bad number keeps earlier writes", "_DATA p 0 1 2 _DATA p 10 3 zz", 0, 0, 1, 2},
        {"odd l value count", "_DATA l 0 1", 0, 2, 0, 0},
        {"empty file", "", 0, 0, 0, 0},
    };
    // In the block data rows the count is hex: FF00 plus 0x100 words ends exactly at 0xFFFF, while
    // 0x101 words would pass it and nothing is written. In the error rows, the values checked are
    // those written before the bad token.
    for (const row &r : rows) {
        fake::install();
        EXPECT_EQ(lod_load(0, file(r.text).c_str()), r.result) << r.what;
        EXPECT_EQ(mem(0, r.code, r.address), r.value) << r.what;
    }
}

TEST_F(Lod, OverlongTokenIsAFormatError) {
    std::string text = "_DATA p 0 1 _DATA p 5 2 " + std::string(100, '1');
    EXPECT_EQ(lod_load(0, file(text).c_str()), 0);
    EXPECT_EQ(mem(0, 0, 0), 1u);  // the finished record stays
    EXPECT_EQ(mem(0, 0, 5), 0u);  // the broken one is not written
}

TEST_F(Lod, LongWordsInSkippedFieldsLoad) {
    // Tools put source paths into start and comment records; a long one is
    // skipped like any other field.
    const std::string path = "/home/" + std::string(120, 'x') + "/prog.asm";
    std::string text = "_START prog 0000 0000 0000 " + path + "\n_DATA p 5 2\n_COMMENT from " + path + "\n_END 5\n";
    EXPECT_EQ(lod_load(0, file(text).c_str()), 1);
    EXPECT_EQ(mem(0, 0, 5), 2u);
    EXPECT_EQ(fake::st().devs[0].pc, 5u);
    // Where a field is needed a long token is still a format error.
    fake::install();
    EXPECT_EQ(lod_load(0, file("_DATA " + std::string(100, 'p') + " 0 1").c_str()), 0);
    // A 95-zero address with a trailing 1 is still refused for its length, even though its value
    // is small.
    EXPECT_EQ(lod_load(0, file("_DATA p " + std::string(95, '0') + "1 7").c_str()), 0);
    EXPECT_EQ(mem(0, 0, 1), 0u);
}

TEST_F(Lod, FailuresAndBreaks) {
    std::string big = "_DATA p 0";
    // 600 values span three 256-word pieces, so the break poll and the injected failures happen
    // part way through the load.
    for (int i = 0; i < 600; ++i) big += " 1";
    big += " _END 40";
    struct row {
        const char *what;
        int fail_writes_after, break_after, fail_pc;
        int result;
        const char *message;
        bool pc;
    } rows[] = {
        {"write failure", 1, -1, 0, -1, "Error writing memory", false},
        {"user break", -1, 0, 0, -1, "", false},
        {"pc failure is a failure", -1, -1, 1, -1, "Error writing register", false},
        {"all fine", -1, -1, 0, 1, "", true},
    };
    for (const row &r : rows) {
        fake::install();
        set_error_message_raw("");
        fake::st().fail_writes_after = r.fail_writes_after;
        fake::st().break_after_polls = r.break_after;
        fake::st().fail_pc = r.fail_pc;
        EXPECT_EQ(lod_load(0, file(big).c_str()), r.result) << r.what;
        EXPECT_STREQ(error_message(), r.message) << r.what;
        EXPECT_EQ(fake::st().devs[0].pc_written, r.pc) << r.what;
    }
}

TEST_F(Lod, MissingFileOrDevice) {
    EXPECT_EQ(lod_load(0, (dir + "/none.lod").c_str()), 0);
    // Device 7 is not in the fake, so the load is refused before any record is read.
    EXPECT_EQ(lod_load(7, file("_DATA p 0 1").c_str()), 0);
}

TEST_F(Lod, BytesLeastSignificantFirstAtOffset) {
    // Each word is split into three bytes, least significant first, starting at the offset plus
    // the record address: p 10 with offset 0x100 starts at 0x110, and block data repeats a0b0c0
    // for its two words.
    EXPECT_EQ(lod_load_bytes(0, 0x100, file("_DATA p 10 123456 abcdef _BLOCKDATA x 0 2 a0b0c0").c_str()), 1);
    const uint32_t want[] = {0x56, 0x34, 0x12, 0xef, 0xcd, 0xab};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(mem(0, 0, 0x110 + uint32_t(i)), want[i]) << i;
    const uint32_t fillw[] = {0xc0, 0xb0, 0xa0, 0xc0, 0xb0, 0xa0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(mem(0, 1, 0x100 + uint32_t(i)), fillw[i]) << i;
    EXPECT_EQ(fake::st().help_lines[0], "Byte Loading Dv#0 at p:$0110\t");
}

TEST_F(Lod, AdapterMemory) {
    // Adapter writes are logged as space:address=value with decimal addresses and spaces y 0, x 1,
    // p 2; _END sets no pc, and l records are refused with 0.
    EXPECT_EQ(lod_load_vl_memory(0, file("_DATA y 10 1 2 _BLOCKDATA p 0 2 9 _END 40").c_str()), 1);
    std::vector<std::string> want = {"0:16=1", "0:17=2", "2:0=9", "2:1=9"};
    EXPECT_EQ(fake::st().vl, want);
    EXPECT_FALSE(fake::st().devs[0].pc_written);
    EXPECT_EQ(lod_load_vl_memory(0, file("_DATA l 0 1").c_str()), 0);
    fake::st().fail_vl = true;
    EXPECT_EQ(lod_load_vl_memory(0, file("_DATA x 0 1").c_str()), -1);
    EXPECT_STREQ(error_message(), "Error writing vexlink memory");
}

// Space letters are names like the record keywords: a file that names its
// spaces in capitals, as load files of the toolchain do, loads into the
// adapter as it loads into a device.
TEST_F(Lod, AdapterSpaceLettersInEitherCase) {
    const struct {
        const char *space;
        const char *written;
    } rows[] = {{"y", "0:5=7"}, {"Y", "0:5=7"}, {"x", "1:5=7"}, {"X", "1:5=7"}, {"p", "2:5=7"}, {"P", "2:5=7"}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.space);
        fake::st().vl.clear();
        EXPECT_EQ(lod_load_vl_memory(0, file(std::string("_DATA ") + r.space + " 5 7 _END 0").c_str()), 1);
        EXPECT_EQ(fake::st().vl, std::vector<std::string>{r.written});
    }
}

TEST_F(Lod, SaveWritesTheFormat) {
    for (uint32_t i = 0; i < 10; ++i) mem(0, 0, 0x100 + i) = i + 1;
    mem(0, 2, 0) = 0x123;  // l:0 is y 0x123, x 0x456
    mem(0, 1, 0) = 0x456;
    std::string path = dir + "/s.lod";
    // Ranges are space code, first and last address; code 3 saves l, which is written x first.
    // Data lines hold eight lowercase hex words each, and _END takes the p block's start.
    ASSERT_EQ(lod_save(path.c_str(), 0, {{0, 0x100, 0x109}, {3, 0, 0}}), 1);
    EXPECT_EQ(slurp(path), "\n_DATA p 100\n 1 2 3 4 5 6 7 8\n 9 a\n_DATA l 0\n 456 123\n_END 100 \n");
    ASSERT_EQ(fake::st().help_lines.size(), 2u);
    EXPECT_EQ(fake::st().help_lines[0], "Saving Dv#0 at p:$0100\t");
    // Back into another device.
    EXPECT_EQ(lod_load(1, path.c_str()), 1);
    EXPECT_EQ(mem(1, 0, 0x109), 10u);
    EXPECT_EQ(mem(1, 2, 0), 0x123u);
    EXPECT_EQ(mem(1, 1, 0), 0x456u);
    EXPECT_EQ(fake::st().devs[1].pc, 0x100u);
}

TEST_F(Lod, SaveWithoutProgramBlockHasABareEnd) {
    std::string path = dir + "/d.lod";
    ASSERT_EQ(lod_save(path.c_str(), 0, {{1, 0, 1}}), 1);
    // With no p range the end record carries no address.
    EXPECT_EQ(slurp(path), "\n_DATA x 0\n 0 0\n_END \n");
}

TEST_F(Lod, AppendReplacesTheEndRecordOnly) {
    struct row {
        const char *what, *old_text, *want;
    } rows[] = {
        {"end record kept with its start", "\n_DATA p 40\n 1\n_END 40 \n", "\n_DATA p 40\n 1\n\n_DATA x 0\n 0\n_END 40 \n"},
        {"lower-case end found", "_data p 40 1 _end 40\n", "_data p 40 1 \n_DATA x 0\n 0\n_END 40 \n"},
        {"no end record: nothing overwritten", "_DATA p 40 1 2 3", "_DATA p 40 1 2 3\n_DATA x 0\n 0\n_END \n"},
        {"_endx is no end record", "_DATA p 1 1 _endx", "_DATA p 1 1 _endx\n_DATA x 0\n 0\n_END \n"},
    };
    for (const row &r : rows) {
        std::string path = file(r.old_text, "a.lod");
        // The second argument 1 appends: an _END found in any case is replaced by the new blocks
        // and the end record, keeping its start address. Without one the blocks go at the end
        // followed by a bare _END; _endx does not count.
        ASSERT_EQ(lod_save(path.c_str(), 1, {{1, 0, 0}}), 1) << r.what;
        EXPECT_EQ(slurp(path), r.want) << r.what;
    }
    // A program block below the kept start lowers it; one end record stays.
    std::string path = file("\n_DATA p 40\n 1\n_END 40 \n", "b.lod");
    ASSERT_EQ(lod_save(path.c_str(), 1, {{0, 0x10, 0x10}}), 1);
    std::string text = slurp(path);
    // find equals rfind only if _END occurs once or not at all; the next check shows it occurs
    // with the lowered start 10.
    EXPECT_EQ(text.find("_END"), text.rfind("_END"));
    EXPECT_NE(text.find("_END 10 \n"), std::string::npos);
}

TEST_F(Lod, SaveReadFailureLeavesTheFileAlone) {
    std::string path = file("keep me", "k.lod");
    // The range runs past 0xFFFF, so reading fails and the call returns 0.
    ASSERT_EQ(lod_save(path.c_str(), 0, {{0, 0xfff0, 0x10010}}), 0);
    EXPECT_STREQ(error_message(), "Error reading memory");
    EXPECT_EQ(slurp(path), "keep me");
}

TEST_F(Lod, BlockDataIsFilledInPieces) {
    EXPECT_EQ(lod_load(0, file("_BLOCKDATA x 0 201 5").c_str()), 1);  // 513 words
    // 0x201 is 513 words, filled as 256, 256 and 1 with a poll after each, so the last word
    // written is 0x200.
    EXPECT_EQ(fake::st().polls, 3);  // 256 + 256 + 1, a break poll after each
    EXPECT_EQ(mem(0, 1, 0x200), 5u);
    EXPECT_EQ(mem(0, 1, 0x201), 0u);
}

TEST_F(Lod, AdapterBlockDataGoesInPiecesAndStops) {
    // A user break between pieces ends the load after what was written.
    fake::st().break_after_polls = 1;
    // The first poll passes and the second breaks, so two 256-word pieces reach the adapter; 0x10
    // plus 511 gives address 527.
    EXPECT_EQ(lod_load_vl_memory(0, file("_BLOCKDATA x 10 300 7").c_str()), -1);
    EXPECT_EQ(fake::st().vl.size(), 512u);
    EXPECT_EQ(fake::st().vl.back(), "1:527=7");
    // A failing piece ends the load.
    fake::install();
    fake::st().fail_vl = true;
    EXPECT_EQ(lod_load_vl_memory(0, file("_BLOCKDATA p 0 300 1").c_str()), -1);
    EXPECT_STREQ(error_message(), "Error writing vexlink memory");
    // A count beyond the space is refused before anything is written.
    fake::install();
    // FFFFFFFF words cannot fit, so the load returns 0 rather than -1.
    EXPECT_EQ(lod_load_vl_memory(0, file("_BLOCKDATA p 0 FFFFFFFF 1").c_str()), 0);
    EXPECT_TRUE(fake::st().vl.empty());
}

TEST_F(Lod, AppendToAnUnreadableFileFails) {
    // Appending must not quietly replace a file it cannot read with the new
    // blocks alone.
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    // The directory gets full permissions so the file can be created; the file is then made
    // write-only so the existing text cannot be read.
    fs::permissions(dir, fs::perms::all);
    std::string path = file("_DATA p 0 1 _END 0\n", "w.lod");
    fs::permissions(path, fs::perms::owner_write);
    EXPECT_EQ(lod_save(path.c_str(), 1, {{1, 0, 0}}), 0);
    EXPECT_STREQ(error_message(), "Error opening file.");
    // Read permission is restored so slurp can check the untouched text.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(slurp(path), "_DATA p 0 1 _END 0\n");
}

// A whole region takes a while to save: a user break ends the save where it
// came (the ranges after it are not read), says where, and the new file
// stays loadable.
TEST_F(Lod, UserBreakEndsTheRangeBeingSaved) {
    for (uint32_t i = 0; i < 0x400; ++i) mem(0, 0, i) = i;
    mem(0, 1, 7) = 0x77;
    fake::st().break_after_polls = 0;  // break at the first poll
    std::string path = dir + "/b.lod";
    image_save_break brk;
    // The break comes at the first poll, after the first 256 words of p: brk reports cut 1, kept
    // 0, code 0 and last 0xff, and the x range at 7 is never read.
    ASSERT_EQ(lod_save(path.c_str(), 0, {{0, 0, 0x3ff}, {1, 7, 7}}, &brk), 1);
    EXPECT_EQ(fake::st().help_lines.size(), 1u);  // one piece of p
    EXPECT_EQ(brk.cut, 1);
    EXPECT_EQ(brk.kept, 0);
    EXPECT_EQ(brk.code, 0);
    EXPECT_EQ(brk.last, 0xffu);
    fake::st().break_after_polls = -1;
    // Device 1's p memory is zeroed so the reload shows only what the file holds.
    for (uint32_t i = 0; i < 0x400; ++i) mem(1, 0, i) = 0;
    ASSERT_EQ(lod_load(1, path.c_str()), 1);
    EXPECT_EQ(mem(1, 0, 0xff), 0xffu);
    EXPECT_EQ(mem(1, 0, 0x100), 0u);  // past the break: not saved
    EXPECT_EQ(mem(1, 1, 7), 0u);
}
