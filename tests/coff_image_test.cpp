/*
 * Tests saving device memory to a COFF-style image file and loading it back. fake::install
 * supplies per-device memory indexed by device, memory code and address, along with a pc, a list
 * of load records and break polling. coff_image_save takes an append flag and a list of {code,
 * first, last} ranges and writes one section per range. coff_image_load fills a device and returns
 * 1 on success, 0 for a file it does not take as an image, and -1 on errors, with error_message
 * set. The tests cover the byte layout, round trips, appending, header checks, break aborts,
 * malformed input and range limits.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/cld_gen.h"
#include "fixtures/image_fake.h"
#include "support/special_files.h"
#include "instr/errmsg.h"
#include "objfile/coff_image.h"
#include "objfile/coff_write.h"
#include "objfile/lod_load.h"

namespace fs = std::filesystem;

namespace {
// Each test gets a fresh fake state and its own temporary folder, and the folder is removed
// afterwards.
class Image : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        fake::install();
        dir = fixture::temp_dir("kmr_img");
    }
    void TearDown() override { fs::remove_all(dir); }
    // Returns a reference into the fake memory, so tests can both fill it before a save and check
    // it after a load.
    uint32_t &mem(int dev, int code, uint32_t a) { return fake::st().devs[dev].mem[code][a]; }
    std::string path(const char *name) { return dir + "/" + name; }
};
}  // namespace

// Sections appear in the order of the ranges, so the data range given first becomes section 1.
TEST_F(Image, NewFileHeaderAndSections) {
    for (uint32_t i = 0; i < 256; ++i) mem(0, 0, 0x100 + i) = 0x10000 + i;
    for (uint32_t i = 0; i < 16; ++i) mem(0, 1, i) = 0x20000 + i;
    std::string p = path("i.cld");
    ASSERT_EQ(coff_image_save(p.c_str(), 0, {{1, 0, 0xf}, {0, 0x100, 0x1ff}}), 1);
    auto b = fixture::read_bytes(p);
    // The headers are a 28-byte file header, a 60-byte optional header and 52 bytes per section.
    // After them come 16 + 256 = 272 four-byte words of raw data and a 4-byte string table.
    const uint32_t headers = 28 + 60 + 2 * 52;
    ASSERT_EQ(b.size(), headers + 4 * 272 + 4);
    struct field {
        size_t at;
        uint32_t want;
        const char *what;
    } fields[] = {
        {0, 712, "magic"}, {4, 2, "sections"}, {12, headers + 4 * 272, "symbol offset"}, {16, 0, "symbols"},
        {20, 60, "optional size"}, {24, 15, "flags"},
        {28 + 8, 256, "program words"}, {28 + 12, 16, "data words"}, {28 + 20, 0x100, "entry"}, {28 + 24, 0, "entry code"},
        {28 + 28, 0x100, "lowest p"}, {28 + 36, 0, "lowest data"}, {28 + 40, 1, "its code"},
        {28 + 44, 0x1ff, "highest p"}, {28 + 52, 0xf, "highest data"}, {28 + 56, 1, "its code"},
        {88 + 8, 0, "sec 1 address"}, {88 + 12, 1, "sec 1 space"}, {88 + 24, 16, "sec 1 size"},
        {88 + 28, headers, "sec 1 raw"}, {88 + 48, 0x40, "sec 1 flags"},
        {140 + 8, 0x100, "sec 2 address"}, {140 + 24, 256, "sec 2 size"}, {140 + 28, headers + 64, "sec 2 raw"},
        {140 + 48, 0x20, "sec 2 flags"}, {headers, 0x20000, "first data word"}, {headers + 64, 0x10000, "first program word"},
        {b.size() - 4, 0, "empty string table"},
    };
    // The entry point and the lowest p address are both 0x100, the start of the program range.
    // Section 2's raw data begins 64 bytes, 16 data words, after section 1's.
    for (const field &f : fields) EXPECT_EQ(fixture::get_word(b, f.at), f.want) << f.what;
    EXPECT_EQ(std::string(b.begin() + 88, b.begin() + 92), ".dat");
    EXPECT_EQ(std::string(b.begin() + 140, b.begin() + 144), ".txt");
}

// Code 3 saves both the X and Y words of each address, so its 4 addresses become an 8-word section
// with the Y word first.
TEST_F(Image, RoundTripOnPXAndL) {
    for (uint32_t i = 0; i < 300; ++i) mem(0, 0, 0x40 + i) = 0xa00000 + i;
    for (uint32_t i = 0; i < 4; ++i) {
        mem(0, 1, 0x10 + i) = 0x100 + i;  // l: X
        mem(0, 2, 0x10 + i) = 0x200 + i;  // l: Y
    }
    std::string p = path("r.cld");
    ASSERT_EQ(coff_image_save(p.c_str(), 0, {{0, 0x40, 0x40 + 299}, {3, 0x10, 0x13}}), 1);
    auto b = fixture::read_bytes(p);
    EXPECT_EQ(fixture::get_word(b, 140 + 24), 8u);  // 4 l addresses are 8 words
    const uint32_t l_raw = fixture::get_word(b, 140 + 28);
    EXPECT_EQ(fixture::get_word(b, l_raw), 0x200u);  // Y first
    EXPECT_EQ(fixture::get_word(b, l_raw + 4), 0x100u);
    EXPECT_EQ(coff_image_load(1, p.c_str()), 1);
    for (uint32_t i = 0; i < 300; ++i) ASSERT_EQ(mem(1, 0, 0x40 + i), 0xa00000 + i);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(mem(1, 1, 0x10 + i), 0x100 + i);
        EXPECT_EQ(mem(1, 2, 0x10 + i), 0x200 + i);
    }
    EXPECT_EQ(fake::st().devs[1].pc, 0x40u);
    // The 300 program words reach the device as a record of 256 at 0x40 (64) and a record of 44 at
    // 0x140 (320). The l words come as a single record of 4 at code 3.
    std::vector<std::string> records = {"0:64:256:0", "0:320:44:0", "3:16:4:0"};
    EXPECT_EQ(fake::st().records, records);
    // lod_load takes the image too.
    fake::install();
    EXPECT_EQ(lod_load(2, p.c_str()), 1);
    EXPECT_EQ(mem(2, 0, 0x40), 0xa00000u);
}

// The second save appends two sections, giving 3 in total. Program word counts add up to 1 + 1,
// and the entry point drops from 0x200 to 0x100. The symbol offset is 3 section headers plus 3
// data words (12 bytes) past the optional header.
TEST_F(Image, AppendKeepsOldSections) {
    mem(0, 0, 0x200) = 7;
    mem(0, 1, 0x5) = 9;
    std::string p = path("a.cld");
    ASSERT_EQ(coff_image_save(p.c_str(), 0, {{0, 0x200, 0x200}}), 1);
    ASSERT_EQ(coff_image_save(p.c_str(), 1, {{1, 0x5, 0x5}, {0, 0x100, 0x100}}), 1);
    auto b = fixture::read_bytes(p);
    EXPECT_EQ(fixture::get_word(b, 4), 3u);
    EXPECT_EQ(fixture::get_word(b, 28 + 8), 2u);      // program words add up
    EXPECT_EQ(fixture::get_word(b, 28 + 20), 0x100u); // entry lowered
    EXPECT_EQ(fixture::get_word(b, 12), 28 + 60 + 3 * 52 + 12u);
    // The first section's raw data moves up by one 52-byte header to make room for the added
    // section header.
    EXPECT_EQ(fixture::get_word(b, 88 + 28), 28 + 60 + 3 * 52u);  // old raw data moved
    fake::install();
    ASSERT_EQ(coff_image_load(0, p.c_str()), 1);
    EXPECT_EQ(mem(0, 0, 0x200), 7u);
    EXPECT_EQ(mem(0, 1, 0x5), 9u);
    EXPECT_EQ(fake::st().devs[0].pc, 0x100u);
    // Appending to something that is no image fails and leaves it alone.
    std::string q = path("q.cld");
    fixture::write_bytes(q, {1, 2, 3});
    EXPECT_EQ(coff_image_save(q.c_str(), 1, {{0, 0, 0}}), 0);
    EXPECT_EQ(fixture::read_bytes(q).size(), 3u);
}

// build writes, with the given magic and optional-header word count, a plain .txt section, a fill
// section (flags 0x400) that repeats 5 for 300 words, and a .cfg section. Optional word 5 becomes
// the pc.
TEST_F(Image, MagicAndOptionalHeaderDecide) {
    auto build = [&](uint32_t magic, size_t opt_words, const char *name) {
        coff_out f;
        f.magic = magic;
        f.optional.assign(opt_words, 0);
        if (opt_words > 5) f.optional[5] = 0x33;
        coff_out_section s;
        s.name = ".txt";
        s.address = 0x10;
        s.data = {0x111, 0x222};
        f.sections.push_back(s);
        coff_out_section fill;
        fill.name = ".dat";
        fill.space = 1;
        fill.address = 0x20;
        fill.flags = 0x400;
        fill.fill_count = 300;
        fill.data = {0x5};
        f.sections.push_back(fill);
        coff_out_section other;
        other.name = ".cfg";
        other.data = {0x999};
        f.sections.push_back(other);
        std::string p = path(name);
        coff_write_file(f, p.c_str());
        return p;
    };
    struct row {
        uint32_t magic;
        size_t opt;
        int result;
    } rows[] = {{712, 15, 1}, {709, 15, 1}, {0x2c9, 15, 0}, {712, 14, 0}, {712, 16, 0}};
    for (const row &r : rows) {
        fake::install();
        std::string p = build(r.magic, r.opt, "m.cld");
        EXPECT_EQ(coff_image_load(0, p.c_str()), r.result) << r.magic << "/" << r.opt;
        EXPECT_EQ(mem(0, 0, 0x11), r.result ? 0x222u : 0u);
        EXPECT_EQ(mem(0, 1, 0x20 + 299), r.result ? 5u : 0u);  // fill section
        EXPECT_EQ(mem(0, 0, 0), 0u);                          // other names are not loaded
        if (r.result) {
            EXPECT_EQ(fake::st().devs[0].pc, 0x33u);
        } else {
            EXPECT_EQ(lod_load(0, p.c_str()), 0);  // then read as text, and refused
        }
    }
}

// With break_after_polls at 0 the first poll reports a break. Only one load record reaches the
// device before the load returns -1, and the pc is never written.
TEST_F(Image, BreakAbortsTheLoad) {
    std::string p = path("b.cld");
    ASSERT_EQ(coff_image_save(p.c_str(), 0, {{0, 0, 599}, {1, 0, 9}}), 1);
    fake::install();
    fake::st().break_after_polls = 0;
    EXPECT_EQ(coff_image_load(0, p.c_str()), -1);
    EXPECT_FALSE(fake::st().devs[0].pc_written);
    EXPECT_EQ(fake::st().records.size(), 1u);
}

// The 40-word p section sits at 88 and the 4-address l section at 140.
TEST_F(Image, MalformedImagesFailCleanly) {
    for (uint32_t i = 0; i < 40; ++i) mem(0, 0, i) = i;
    std::string p = path("g.cld");
    ASSERT_EQ(coff_image_save(p.c_str(), 0, {{0, 0, 39}, {3, 0, 3}}), 1);
    const auto good = fixture::read_bytes(p);
    std::string bad = path("bad.cld");
    // Everything up to the trailing (empty) string table is needed.
    for (size_t n = 0; n + 4 < good.size(); ++n) {
        fixture::write_bytes(bad, std::vector<uint8_t>(good.begin(), good.begin() + long(n)));
        int r = coff_image_load(1, bad.c_str());
        EXPECT_LE(r, 0) << n;
    }
    struct row {
        size_t at;
        uint32_t word;
        const char *message;
    } rows[] = {
        {4, 0x01000000, "cannot read section headers"},
        {88 + 24, 0x40000000, "section data outside the file"},
        {88 + 28, 0xfffffff0, "section data outside the file"},
        {140 + 24, 7, "section size does not fit its region"},
    };
    for (const row &r : rows) {
        auto b = good;
        fixture::put_word(b, r.at, r.word);
        fixture::write_bytes(bad, b);
        EXPECT_EQ(coff_image_load(1, bad.c_str()), -1) << r.message;
        EXPECT_STREQ(error_message(), r.message);
    }
}

// A section's count comes from the file: it must stay inside the memory
// space it lands in (the fake's spaces end at $FFFF), or a fill of 2^32
// words would run for minutes.
TEST_F(Image, SectionsStayInsideTheirSpace) {
    // The section header fields patched below sit at offsets 8 (address), 16 (fill count) and 48
    // (flags). With 0x420 the fill count decides the length: 0x10000 words from 0 fill the space
    // exactly, and 0x10001 run one past it. Sixteen data words at 0xfff0 end on 0xffff, but at
    // 0xfff1 they would need 0x10000.
    for (uint32_t i = 0; i < 16; ++i) mem(0, 0, i) = i + 1;
    std::string p = path("s.cld");
    ASSERT_EQ(coff_image_save(p.c_str(), 0, {{0, 0, 15}}), 1);
    const auto good = fixture::read_bytes(p);
    const size_t sec = 28 + 60;
    struct row {
        const char *what;
        uint32_t flags, fill_count, address;
        int result;
    } rows[] = {
        {"fill of 2^32 - 1 words", 0x420, 0xffffffff, 0, -1},
        {"fill past the top", 0x420, 0x10001, 0, -1},
        {"fill of the whole space", 0x420, 0x10000, 0, 1},
        {"data reaching the top", 0x20, 0, 0xfff0, 1},
        {"data past the top", 0x20, 0, 0xfff1, -1},
        {"data starting beyond the space", 0x20, 0, 0x10000, -1},
    };
    for (const row &r : rows) {
        fake::install();
        auto b = good;
        fixture::put_word(b, sec + 48, r.flags);
        fixture::put_word(b, sec + 16, r.fill_count);
        fixture::put_word(b, sec + 8, r.address);
        std::string bad = path("bad.cld");
        fixture::write_bytes(bad, b);
        EXPECT_EQ(coff_image_load(1, bad.c_str()), r.result) << r.what;
        if (r.result < 0) {
            EXPECT_STREQ(error_message(), "section outside its memory space") << r.what;
        } else if (r.flags == 0x20) {
            EXPECT_EQ(fake::st().devs[1].mem[0][r.address + 15], 16u) << r.what;  // the last word lands
        }
    }
}

// The range runs past the fake memory's top at 0xffff, so reading fails. The save returns 0, the
// old 3-byte file stays as it was, and the folder holds no other file afterwards.
TEST_F(Image, SaveReadFailureLeavesTheFileAlone) {
    std::string p = path("keep.cld");
    fixture::write_bytes(p, {9, 9, 9});
    EXPECT_EQ(coff_image_save(p.c_str(), 0, {{0, 0xfff0, 0x10010}}), 0);
    EXPECT_STREQ(error_message(), "Error reading memory");
    EXPECT_EQ(fixture::read_bytes(p).size(), 3u);
    EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"keep.cld"});
}

// A range over a whole region saves every address of it (its count is one
// more than the region's address mask) and loads back whole.
TEST_F(Image, AWholeRegionIsSavedWhole) {
    // Each word is a ^ 0x5a5a, so a word that lands at the wrong address, or a lost last word,
    // would show up.
    for (uint32_t a = 0; a < 0x10000; ++a) fake::st().devs[0].mem[1][a] = a ^ 0x5a5a;
    std::string p = path("whole.cld");
    ASSERT_EQ(coff_image_save(p.c_str(), 0, {{1, 0, 0xffff}}), 1);
    auto b = fixture::read_bytes(p);
    ASSERT_EQ(fixture::get_word(b, 4), 1u);                          // one section
    EXPECT_EQ(fixture::get_word(b, 28 + 60 + 24), 0x10000u);         // of every address
    ASSERT_EQ(coff_image_load(1, p.c_str()), 1);
    EXPECT_EQ(fake::st().devs[1].mem[1][0xffff], 0xffffu ^ 0x5a5au);
}
