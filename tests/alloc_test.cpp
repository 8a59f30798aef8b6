/*
 * Tests the DSP allocator through a heap hook that fails a chosen number of requests. The cases
 * cover zeroed and plain blocks, a single report on failure with no retry, and routing through the
 * front-end services. They also cover paging cached pe-region blocks out to a swap file in the
 * device's work directory before retrying. A last group covers how the image list merges records,
 * finds words, scales to many pieces and behaves when memory runs out. Each test starts and ends
 * with engine_reset, and the fixture installs the hooks again each time.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/reset.h"
#include "target/device.h"
#include "target/dsp_alloc.h"
#include "objfile/imagelist.h"

namespace {

// Collects every text the allocator prints through dsp_session_print, so a test can compare the
// exact reports and their count.
std::vector<std::string> session;
void capture_session(const char *text) { session.push_back(text); }

// A heap that fails the next `failures` requests.
int failures;
// Counts every alloc and realloc request, failed ones included, so a test can prove that no retry
// took place.
int heap_calls;
// A nonzero zero argument selects calloc, so the block comes back cleared.
void *flaky_alloc(size_t size, int zero) {
    ++heap_calls;
    if (failures > 0) {
        --failures;
        return nullptr;
    }
    return zero ? std::calloc(1, size) : std::malloc(size);
}
void *flaky_realloc(void *block, size_t size) {
    ++heap_calls;
    if (failures > 0) {
        --failures;
        return nullptr;
    }
    return std::realloc(block, size);
}
void plain_free(void *block) { std::free(block); }

class Allocator : public ::testing::Test {
protected:
    // The counters and hooks are set after engine_reset, so each test begins with no failures
    // pending and an empty session.
    void SetUp() override {
        engine_reset();
        session.clear();
        failures = 0;
        heap_calls = 0;
        dsp_session_print = capture_session;
        dsp_heap = {flaky_alloc, plain_free, flaky_realloc};
    }
    void TearDown() override {
        engine_reset();
    }
};

TEST_F(Allocator, ZeroedAndPlainBlocks) {
    // The second argument 1 asks for a zeroed block, which the loop below checks byte by byte.
    auto *p = static_cast<unsigned char *>(dsp_alloc(64, 1));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(p[i], 0);
    p = static_cast<unsigned char *>(dsp_realloc(p, 4096));
    ASSERT_NE(p, nullptr);
    dsp_free(p);
    // Freeing null is accepted without a report, as the empty session then shows.
    dsp_free(nullptr);
    EXPECT_TRUE(session.empty());
}

TEST_F(Allocator, FailureWithNothingCachedReportsOnceAndReturnsNull) {
    // Only the first request fails. With no cached block to page out, the allocator reports once
    // and returns null after a single heap call.
    failures = 1;
    EXPECT_EQ(dsp_alloc(100, 0), nullptr);
    EXPECT_EQ(session, std::vector<std::string>{"Insufficient memory: dsp_alloc"});
    EXPECT_EQ(heap_calls, 1) << "no retry without a block to page out";

    session.clear();
    void *p = dsp_alloc(16, 0);
    ASSERT_NE(p, nullptr);
    failures = 1;
    // A failed realloc returns null but leaves p allocated, which is why it is still freed
    // afterwards.
    EXPECT_EQ(dsp_realloc(p, 1 << 20), nullptr);
    EXPECT_EQ(session, std::vector<std::string>{"Insufficient memory: dsp_realloc"});
    dsp_free(p);  // the old block is still valid
}

// Services of the windowed program, which report their own failures.
int gui_allocs, gui_frees, gui_reallocs;
void *gui_alloc(size_t size, int zero) {
    ++gui_allocs;
    return zero ? std::calloc(1, size) : std::malloc(size);
}
void gui_free(void *block) {
    ++gui_frees;
    std::free(block);
}
void *gui_realloc(void *block, size_t size) {
    ++gui_reallocs;
    return std::realloc(block, size);
}

TEST_F(Allocator, WindowedProgramUsesTheFrontEndServices) {
    gui_allocs = gui_frees = gui_reallocs = 0;
    // Once these services are set, allocation, realloc and free all go to them and the test heap
    // is never called, as the zero heap_calls shows.
    dsp_gui_alloc = {gui_alloc, gui_free, gui_realloc};
    void *p = dsp_alloc(10, 1);
    p = dsp_realloc(p, 20);
    dsp_free(p);
    EXPECT_EQ(gui_allocs, 1);
    EXPECT_EQ(gui_reallocs, 1);
    EXPECT_EQ(gui_frees, 1);
    EXPECT_EQ(heap_calls, 0);
}

// ------------------------------------------------------------ page-out
class PageOut : public Allocator {
protected:
    void SetUp() override {
        Allocator::SetUp();
        // The directory name carries the process id and the test name, so runs in parallel never
        // share a swap file.
        dir = std::filesystem::temp_directory_path() /
              ("kmr_swap_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        // Both probe callbacks report success, and the second one writes 0 through its out
        // parameter, which lets dev_select(2) succeed and make device 2 current.
        dev_probe = {[](int) { return 1; },
                     [](int, int *d) {
                         *d = 0;
                         return 1;
                     },
                     nullptr, nullptr};
        ASSERT_NE(dev_select(2), 0);
        // The swap file for device 2 is written in this work directory, under the name swap_file
        // gives.
        std::snprintf(cur_device_record->work_dir, DEV_WORK_DIR_SIZE, "%s", dir.c_str());
    }
    void TearDown() override {
        Allocator::TearDown();
        std::filesystem::remove_all(dir);
    }
    // Puts an in-memory block filled with `byte` into the pe region's list.
    cache_block *cache(unsigned char byte, bool make_current = false) {
        // The new block is linked just before cache_head, at the tail of the circular list, since
        // cache_head->prev is the last block.
        int row = mem_find_region(RC_PE, 0);
        region_state &rs = cur_device_record->regions[row];
        auto *b = static_cast<cache_block *>(dsp_alloc(sizeof(cache_block), 1));
        b->data = dsp_alloc(CACHE_BLOCK_BYTES, 0);
        std::memset(b->data, byte, CACHE_BLOCK_BYTES);
        b->state = CACHE_IN_MEMORY;
        b->prev = rs.cache_head->prev;
        b->next = rs.cache_head;
        rs.cache_head->prev->next = b;
        rs.cache_head->prev = b;
        if (make_current) rs.cache_current = b;
        return b;
    }
    std::filesystem::path swap_file() const { return dir / "DSPMEM2.MEM"; }
    std::filesystem::path dir;
};

TEST_F(PageOut, FailingAllocationPagesABlockOutAndRetries) {
    cache_block *current = cache(0xAA, true);
    cache_block *other = cache(0xBB);
    // The first request fails, so the allocator pages a block out and retries. The retry succeeds,
    // and nothing is reported.
    failures = 1;
    void *p = dsp_alloc(32, 0);
    ASSERT_NE(p, nullptr);
    dsp_free(p);
    EXPECT_TRUE(session.empty());
    // The block that is not current goes first.
    EXPECT_EQ(other->state, CACHE_ON_DISK);
    EXPECT_EQ(other->data, nullptr);
    EXPECT_EQ(other->file_position, 0);
    EXPECT_EQ(current->state, CACHE_IN_MEMORY);
    ASSERT_TRUE(std::filesystem::exists(swap_file()));
    EXPECT_EQ(std::filesystem::file_size(swap_file()), size_t(CACHE_BLOCK_BYTES));

    // Then the current block, appended behind it.
    failures = 1;
    p = dsp_alloc(32, 0);
    ASSERT_NE(p, nullptr);
    dsp_free(p);
    EXPECT_EQ(current->state, CACHE_ON_DISK);
    EXPECT_EQ(current->file_position, CACHE_BLOCK_BYTES);
    EXPECT_EQ(std::filesystem::file_size(swap_file()), size_t(2 * CACHE_BLOCK_BYTES));
    // Reading the file back shows the blocks in page-out order: 0xBB at offset 0, then 0xAA at
    // offset CACHE_BLOCK_BYTES.
    std::FILE *f = std::fopen(swap_file().c_str(), "rb");
    ASSERT_NE(f, nullptr);
    unsigned char buf[2 * CACHE_BLOCK_BYTES];
    ASSERT_EQ(std::fread(buf, 1, sizeof buf, f), sizeof buf);
    std::fclose(f);
    EXPECT_EQ(buf[0], 0xBB);
    EXPECT_EQ(buf[CACHE_BLOCK_BYTES], 0xAA);

    // Nothing left: the next failure is reported.
    failures = 1;
    EXPECT_EQ(dsp_alloc(32, 0), nullptr);
    EXPECT_EQ(session, std::vector<std::string>{"Insufficient memory: dsp_alloc"});
    // Paging out scans devices, and this checks that the current device record is put back
    // afterwards.
    EXPECT_EQ(cur_device_record, device_table[2]) << "the current device survives the scan";
}

TEST_F(PageOut, FreeSlotIsReused) {
    cache(0x11);
    cache_block *second = cache(0x22);
    // With neither block current, this first page-out writes one block at offset 0.
    ASSERT_EQ(cache_page_out_any(), 1);
    // A free slot at position 0 is put on the device's list, so the next page-out writes there
    // instead of appending.
    auto *slot = static_cast<swap_slot *>(dsp_alloc(sizeof(swap_slot), 1));
    slot->position = 0;
    cur_device_record->free_slots = slot;
    ASSERT_EQ(cache_page_out_any(), 1);
    EXPECT_EQ(second->file_position, 0);
    EXPECT_EQ(cur_device_record->free_slots, nullptr);
    // The second block overwrote the slot, which is taken off the list, so the file stays one
    // block long.
    EXPECT_EQ(std::filesystem::file_size(swap_file()), size_t(CACHE_BLOCK_BYTES));
}

TEST_F(PageOut, UnwritableSwapFileFailsWithoutEndingTheProgram) {
    // This directory does not exist, so the swap file cannot be opened.
    std::snprintf(cur_device_record->work_dir, DEV_WORK_DIR_SIZE, "%s", (dir / "missing").c_str());
    cache_block *b = cache(0x33);
    failures = 1;
    // dsp_alloc still returns null with a report rather than ending the program, and the block
    // keeps its data in memory.
    EXPECT_EQ(dsp_alloc(32, 0), nullptr);
    EXPECT_EQ(session, (std::vector<std::string>{"Error opening in m_pdisk",
                                                 "Error opening in m_pdisk",
                                                 "Insufficient memory: dsp_alloc"}));
    EXPECT_EQ(b->state, CACHE_IN_MEMORY) << "a block that was not written stays";
    EXPECT_NE(b->data, nullptr);
}

// ------------------------------------------------------------ image list
class ImageList : public Allocator {};

std::vector<uint32_t> words_of(const image_record *r) {
    // A fill record holds one word that stands for all count words, so only that word is compared.
    return std::vector<uint32_t>(r->data, r->data + (r->fill ? 1 : r->count));
}
int records() {
    int n = 0;
    for (image_record *r = image_list; r; r = r->next) ++n;
    return n;
}

// 0x100 plus 3 is 0x103, so the second add continues the first record, which grows to 5 words.
TEST_F(ImageList, ContiguousAddsOfOneDeviceAndCodeCoalesce) {
    const uint32_t a[] = {1, 2, 3}, b[] = {4, 5}, c[] = {6};
    ASSERT_EQ(image_list_add(0, RC_P, 0x100, 3, 0, a), 1);
    ASSERT_EQ(image_list_add(0, RC_P, 0x103, 2, 0, b), 1);
    ASSERT_EQ(records(), 1);
    EXPECT_EQ(image_list->count, 5u);
    EXPECT_EQ(words_of(image_list), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
    // Another device, another code, or a gap each start a record.
    ASSERT_EQ(image_list_add(1, RC_P, 0x105, 1, 0, c), 1);
    ASSERT_EQ(image_list_add(0, RC_X, 0x105, 1, 0, c), 1);
    ASSERT_EQ(image_list_add(0, RC_P, 0x107, 1, 0, c), 1);
    EXPECT_EQ(records(), 4);
    // A later contiguous add finds the first record again.
    ASSERT_EQ(image_list_add(0, RC_P, 0x105, 1, 0, c), 1);
    EXPECT_EQ(records(), 4);
    EXPECT_EQ(image_list->count, 6u);
}

TEST_F(ImageList, OneWordFillRecordIsExtendedButLongFillsNever) {
    const uint32_t fill[] = {0x55}, more[] = {7, 8};
    // A one-word fill at 0x10 followed by two plain words at 0x11 turns into a single plain record
    // of 3 words, with fill cleared.
    ASSERT_EQ(image_list_add(0, RC_Y, 0x10, 1, 1, fill), 1);
    ASSERT_EQ(image_list_add(0, RC_Y, 0x11, 2, 0, more), 1);
    ASSERT_EQ(records(), 1);
    EXPECT_EQ(image_list->fill, 0);
    EXPECT_EQ(words_of(image_list), (std::vector<uint32_t>{0x55, 7, 8}));

    // A fill of several words is a record of its own and is never extended.
    ASSERT_EQ(image_list_add(0, RC_Y, 0x13, 4, 1, fill), 1);
    EXPECT_EQ(records(), 2);
    ASSERT_EQ(image_list_add(0, RC_Y, 0x17, 2, 0, more), 1);
    EXPECT_EQ(records(), 3);
    // A one-word fill that continues a record extends it with its word.
    ASSERT_EQ(image_list_add(0, RC_Y, 0x19, 1, 1, fill), 1);
    EXPECT_EQ(records(), 3);
    EXPECT_EQ(image_list->next->next->count, 3u);
}

TEST_F(ImageList, LookupInsideRecords) {
    const uint32_t fill[] = {0xABCDEF}, words[] = {10, 20, 30};
    ASSERT_EQ(image_list_add(3, RC_P, 0x200, 0x100, 1, fill), 1);
    ASSERT_EQ(image_list_add(3, RC_X, 0x10, 3, 0, words), 1);
    struct lookup_case {
        int dev, code;
        uint32_t address;
        int found;
        uint32_t word;
    };
    // The fill record covers 0x200 to 0x2FF, so any address in it gives the fill word, while 0x1FF
    // and 0x300 miss. X address 0x12 is index 2 of the words, giving 30. Another region code or
    // device never matches.
    const lookup_case cases[] = {
        {3, RC_P, 0x200, 1, 0xABCDEF}, {3, RC_P, 0x2FF, 1, 0xABCDEF}, {3, RC_P, 0x300, 0, 0},
        {3, RC_P, 0x1FF, 0, 0},        {3, RC_X, 0x12, 1, 30},        {3, RC_X, 0x10, 1, 10},
        {3, RC_Y, 0x10, 0, 0},         {2, RC_X, 0x10, 0, 0},
    };
    for (const lookup_case &c : cases) {
        uint32_t w = 0x999;
        EXPECT_EQ(image_list_lookup(c.dev, c.code, c.address, &w), c.found) << std::hex << c.address;
        if (c.found) {
            EXPECT_EQ(w, c.word);
        }
    }
    // After image_list_free the list is empty and every lookup fails.
    image_list_free();
    EXPECT_EQ(image_list, nullptr);
    uint32_t w;
    EXPECT_EQ(image_list_lookup(3, RC_X, 0x10, &w), 0);
}

// A load records piece after piece: a 16 M-word image is 65,536 pieces, and
// adding one must not walk or copy what is already recorded.
TEST_F(ImageList, ManyPiecesCostNoMoreThanTheirWords) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<uint32_t> piece(256);
    const uint32_t pieces = 65536;
    for (uint32_t k = 0; k < pieces; ++k) {
        piece[0] = k;
        // The P pieces are contiguous, 256 words each, and merge into one record. Each X piece is
        // a 256-word fill, which is never extended, so it stays a record of its own. piece[0] is k
        // for both adds.
        ASSERT_EQ(image_list_add(0, RC_P, k * 256, 256, 0, piece.data()), 1);
        ASSERT_EQ(image_list_add(0, RC_X, k * 256, 256, 1, piece.data()), 1);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 20.0);
    // One record for the contiguous words, one per fill piece.
    EXPECT_EQ(records(), 1 + int(pieces));
    EXPECT_EQ(image_list->count, pieces * 256);
    uint32_t w = 0;
    // Address 0x123400 falls in piece 0x1234 at offset 0, which holds k, so the word is 0x1234. X
    // address 0xfffffe lies in the last piece, 0xffff, whose fill word is 65535.
    EXPECT_EQ(image_list_lookup(0, RC_P, 0x123400, &w), 1);
    EXPECT_EQ(w, 0x1234u);
    EXPECT_EQ(image_list_lookup(0, RC_X, 0xfffffe, &w), 1);
    EXPECT_EQ(w, pieces - 1);
}

TEST_F(ImageList, OutOfMemoryLeavesTheWordsUnrecorded) {
    const uint32_t a[] = {1, 2}, b[] = {3};
    ASSERT_EQ(image_list_add(0, RC_P, 0, 2, 0, a), 1);
    failures = 1;
    // The failed extension leaves the record at its 2 words, and the failed new record below adds
    // nothing to the list.
    EXPECT_EQ(image_list_add(0, RC_P, 2, 1, 0, b), 0);
    EXPECT_EQ(image_list->count, 2u);
    EXPECT_EQ(words_of(image_list), (std::vector<uint32_t>{1, 2}));
    failures = 1;
    EXPECT_EQ(image_list_add(0, RC_X, 9, 1, 0, b), 0);
    EXPECT_EQ(records(), 1);
}

}  // namespace
