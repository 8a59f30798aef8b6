// The room of the object-file tables: blocks of every size hold all their
// bytes and give back exactly their own pages, large ones start on a
// large-page boundary; a load large enough to take that path finds every
// label and line at both ends of its tables, and of each file's lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "bench/bench_object.h"
#include "fixtures/cld_gen.h"
#include "fixtures/image_fake.h"
#include "instr/errmsg.h"
#include "objfile/coff_load.h"
#include "objfile/coff_lookup.h"
#include "objfile/coff_reserve.h"
#include "objfile/coff_tables.h"

namespace {
constexpr uintptr_t LARGE_PAGE = uintptr_t(2) << 20;

bool on_large_page(const void *p) { return reinterpret_cast<uintptr_t>(p) % LARGE_PAGE == 0; }

// The process's mapped bytes, from /proc.
long mapped_kib() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = -1;
    while (status >> key) {
        if (key == "VmSize:") {
            status >> value;
            break;
        }
        std::getline(status, key);
    }
    return value;
}

TEST(CoffRoom, BlocksOfEverySizeHoldTheirBytesAndKeepTheirNeighbours) {
    const size_t sizes[] = {1, 4095, (1u << 20) - 1, 1u << 20, (1u << 20) + 1, 2u << 20, (2u << 20) + 1, (5u << 20) + 12345};
    std::vector<unsigned char *> blocks;
    for (size_t k = 0; k < std::size(sizes); ++k) {
        auto *b = static_cast<unsigned char *>(coff_room_alloc(sizes[k]));
        ASSERT_NE(b, nullptr);
        if (sizes[k] >= (1u << 20)) {
            EXPECT_TRUE(on_large_page(b)) << sizes[k] << " bytes";
        }
        std::memset(b, int(k + 1), sizes[k]);
        blocks.push_back(b);
    }
    // Freeing a block must leave every other block's bytes in place (a
    // block that gave back too much would take its neighbour's pages).
    for (size_t k = 0; k < blocks.size(); k += 2) coff_room_free(blocks[k], sizes[k]);
    for (size_t k = 1; k < blocks.size(); k += 2) {
        const unsigned char *b = blocks[k];
        EXPECT_EQ(b[0], k + 1) << sizes[k] << " bytes";
        EXPECT_EQ(b[sizes[k] - 1], k + 1) << sizes[k] << " bytes";
        coff_room_free(blocks[k], sizes[k]);
    }
}

TEST(CoffRoom, LargeBlocksGiveBackAllTheyMapped) {
    // Aligning a block maps more than it keeps; what it does not keep goes
    // back at once, and the rest when the block is freed.
    const size_t bytes = (3u << 20) + 100;
    coff_room_free(coff_room_alloc(bytes), bytes);
    const long before = mapped_kib();
    for (int round = 0; round < 40; ++round) coff_room_free(coff_room_alloc(bytes), bytes);
    EXPECT_LE(mapped_kib() - before, 2048) << "kiB still mapped after 40 blocks came and went";
}

TEST(CoffRoom, ImpossibleSizesThrow) {
    for (size_t bytes : {SIZE_MAX, SIZE_MAX - LARGE_PAGE / 2, SIZE_MAX / 2 + 1})
        EXPECT_THROW(coff_room_alloc(bytes), std::bad_alloc) << bytes;
}

class CoffLarge : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        fake::install();
        dir = fixture::temp_dir("kmr_coff_room");
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(CoffLarge, EveryTableOfALargeLoadIsFoundAtBothEnds) {
    // 100 modules of 1,000 labels, two line records each: the symbols, the
    // names and the line records each take a megabyte or more (the indexes
    // less).
    const long n = 100000, per = n / 100;
    const std::string path = dir + "/large.cld";
    ASSERT_EQ(coff_write_file(bench_object(n), path.c_str()), 1);
    for (int load = 0; load < 2; ++load) {
        ASSERT_EQ(coff_load(0, path.c_str()), 0) << error_message();
        const coff_debug *d = coff_tables_of(0);
        ASSERT_NE(d, nullptr);
        struct table {
            const char *what;
            const void *data;
        } tables[] = {{"symbols", d->symbols.data()},
                      {"strings", d->strings.data()},
                      {"lines", d->lines.data()}};
        for (const table &t : tables) EXPECT_TRUE(on_large_page(t.data)) << t.what;
        ASSERT_EQ(d->by_name.size(), size_t(n));
        for (long k : {0L, 1L, per - 1, per, n / 2 + 7, n - 2, n - 1}) {
            const std::string name = "label_" + std::to_string(k);
            coff_address a;
            ASSERT_TRUE(coff_resolve_symbol(name.c_str(), &a)) << name;
            EXPECT_EQ(a.address, uint32_t(k * 4)) << name;
            int local = 0;
            coff_found at = coff_label_at(uint32_t(k * 4), 0, &local);
            ASSERT_TRUE(at) << name;
            EXPECT_EQ(std::string(coff_symbol_name(at.index)), name);
            // Two records a label: line 2j + 1 of its module at its address.
            const uint32_t line = uint32_t(2 * (k % per) + 1);
            EXPECT_EQ(coff_line_at(uint32_t(k * 4), 0), line) << name;
            EXPECT_EQ(coff_line_to_address(int(k / per), line, &a), line) << name;
            EXPECT_EQ(a.address, uint32_t(k * 4)) << name;
        }
    }
}
}  // namespace
