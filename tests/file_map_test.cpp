// Guarded mappings: a file cut short while it is mapped reads as zeros past
// its new end and says so, instead of ending the reader with SIGBUS.
#include <gtest/gtest.h>

#include "platform/file_map.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct temp_file {
    std::string path;
    int fd = -1;
    explicit temp_file(size_t size) {
        char tmpl[] = "/tmp/kmr_fmapXXXXXX";
        fd = mkstemp(tmpl);
        path = tmpl;
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + 1);
        EXPECT_EQ(write(fd, bytes.data(), size), ssize_t(size));
    }
    ~temp_file() {
        close(fd);
        unlink(path.c_str());
    }
};

// Cut to each length (a page boundary, inside a page, nothing at all), the
// whole mapping is still read; every byte the file kept reads as it was,
// the rest as zeros or as it was (the page that holds the new end keeps its
// bytes in memory), and the mapping says it was cut.  Two mappings at once:
// the fault of one touches only that one.
TEST(FileMap, AFileCutShortWhileMappedReadsOnAndSaysSo) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE)), size = 6 * page;
    for (size_t keep : {2 * page, 2 * page + 100, size_t(0)}) {
        SCOPED_TRACE(keep);
        temp_file cut_one(size), other(size);
        file_map *m = file_map_open(cut_one.fd, size);
        file_map *n = file_map_open(other.fd, size);
        ASSERT_NE(m, nullptr);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(file_map_cut(m), 0);
        ASSERT_EQ(ftruncate(cut_one.fd, off_t(keep)), 0);
        const uint8_t *d = file_map_data(m);
        unsigned long wrong = 0;
        for (size_t i = 0; i < size; ++i) {
            const uint8_t want = uint8_t(i * 7 + 1);
            if (i < keep ? d[i] != want : d[i] != 0 && d[i] != want) ++wrong;
        }
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(file_map_cut(m), 1);
        const uint8_t *e = file_map_data(n);
        for (size_t i = 0; i < size; i += 97) ASSERT_EQ(e[i], uint8_t(i * 7 + 1)) << i;
        EXPECT_EQ(file_map_cut(n), 0);
        file_map_close(m);
        file_map_close(n);
    }
}

// A SIGBUS that is not in a guarded mapping is left to the action that was
// there before (the default, or the sanitizer's report): the process ends.
TEST(FileMapDeathTest, OtherFaultsAreNotSwallowed) {
    temp_file guarded(8192);
    file_map *m = file_map_open(guarded.fd, 8192);
    ASSERT_NE(m, nullptr);
    EXPECT_DEATH(raise(SIGBUS), "");
    file_map_close(m);
}

}  // namespace
