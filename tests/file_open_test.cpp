// The one way files are opened: regular files only, never a wait in open(),
// through symbolic links to the file they name.
#include <gtest/gtest.h>

#include "platform/file_open.h"
#include "platform/file_stage.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/special_files.h"

namespace fs = std::filesystem;

namespace {
struct FileOpen : ::testing::Test {
    std::string dir;
    void SetUp() override {
        char tmpl[] = "/tmp/kmr_fopenXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string at(const char *name) const { return dir + "/" + name; }
    static std::string slurp(const std::string &path) {
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};
}  // namespace

// Every way in refuses every kind of name that is not a regular file, at
// once (a FIFO without a peer would otherwise hold open() for ever), and
// leaves it as it was.
TEST_F(FileOpen, NamesThatAreNoRegularFileAreRefusedAtOnce) {
    no_hang guard(20);
    const char *const modes[] = {"r", "rb", "w", "a", "r+", "w+b"};
    for (special_kind k : {SPECIAL_FIFO, SPECIAL_DEVICE, SPECIAL_DIR, SPECIAL_SOCKET}) {
        SCOPED_TRACE(special_name(k));
        const std::string path = at("thing");
        ASSERT_TRUE(make_special(path, k));
        for (const char *mode : modes) {
            errno = 0;
            FILE *fp = file_open(path.c_str(), mode);
            EXPECT_EQ(fp, nullptr) << mode;
            if (fp) std::fclose(fp);
            EXPECT_NE(errno, 0) << mode;
        }
        EXPECT_EQ(file_open_fd(path.c_str(), O_RDONLY), -1);
        EXPECT_EQ(file_open_fd(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC), -1);
        EXPECT_EQ(file_readable(path.c_str()), 0);
        std::string target;
        EXPECT_EQ(file_replace_target(path.c_str(), target), 0);
        EXPECT_TRUE(still_special(path, k));
        fs::remove(path);
    }
}

TEST_F(FileOpen, RegularFilesOpenAsFopenWouldAndBlock) {
    const std::string path = at("plain.txt");
    std::ofstream(path) << "old text\n";
    FILE *fp = file_open(path.c_str(), "a");
    ASSERT_NE(fp, nullptr);
    // The descriptor is an ordinary blocking one again.
    EXPECT_EQ(fcntl(fileno(fp), F_GETFL) & O_NONBLOCK, 0);
    std::fputs("more\n", fp);
    std::fclose(fp);
    EXPECT_EQ(slurp(path), "old text\nmore\n");
    fp = file_open(path.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    std::fclose(fp);
    EXPECT_EQ(slurp(path), "");
    EXPECT_EQ(file_open(at("missing").c_str(), "r+"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(file_readable(at("missing").c_str()), 0);
    EXPECT_EQ(file_readable(path.c_str()), 1);
}

// Through a chain of links (also one whose end does not exist yet) the file
// at its end is what a finished output replaces: the links stay.
TEST_F(FileOpen, ReplaceTargetFollowsLinksToTheirFile) {
    fs::create_directories(at("sub"));
    std::ofstream(at("sub/real")) << "x";
    fs::create_symlink("sub/real", at("one"));
    fs::create_symlink("one", at("two"));
    fs::create_symlink("sub/none", at("dangling"));
    fs::create_symlink("loop", at("loop"));
    const struct {
        const char *name;
        int ok;
        const char *want;
    } rows[] = {
        {"two", 1, "sub/real"},
        {"one", 1, "sub/real"},
        {"sub/real", 1, "sub/real"},
        {"dangling", 1, "sub/none"},
        {"new", 1, "new"},
        {"loop", 0, ""},
    };
    for (const auto &r : rows) {
        std::string target;
        EXPECT_EQ(file_replace_target(at(r.name).c_str(), target), r.ok) << r.name;
        if (r.ok) {
            EXPECT_EQ(fs::weakly_canonical(target), fs::weakly_canonical(at(r.want))) << r.name;
        }
    }
}

// A replacing output's temporary is a file of its own: created new beside
// the target, never through a link or over a file that is there (whatever
// its name), hidden, short enough wherever the target's name fits; it is
// gone after a commit and after an abandon, and the file it replaces keeps
// its mode.
TEST_F(FileOpen, TemporariesAreNewFilesOfTheirOwn) {
    std::ofstream(at("victim")) << "keep\n";
    for (const char *name : {"out.tmp", "out.kmrtmp", ".out.kmr"}) fs::create_symlink("victim", at(name));
    fs::create_hard_link(at("victim"), at("out.ekm.tmp"));
    std::ofstream(at("out")) << "old\n";
    ASSERT_EQ(chmod(at("out").c_str(), 0640), 0);
    std::vector<std::string> before;
    for (const auto &e : fs::directory_iterator(dir)) before.push_back(e.path().filename().string());
    std::sort(before.begin(), before.end());
    {
        file_stage s;
        ASSERT_EQ(file_stage_open(s, at("out").c_str()), 1);
        EXPECT_EQ(fs::path(s.temp).parent_path(), fs::path(dir));
        EXPECT_EQ(fs::path(s.temp).filename().string().rfind(".out.kmr", 0), 0u) << s.temp;
        EXPECT_EQ(std::find(before.begin(), before.end(), fs::path(s.temp).filename().string()), before.end());
        std::fputs("new\n", s.fp);
        ASSERT_EQ(file_stage_commit(s), 1);
    }
    EXPECT_EQ(slurp(at("out")), "new\n");
    EXPECT_EQ(fs::status(at("out")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(slurp(at("victim")), "keep\n");
    {
        file_stage s;
        ASSERT_EQ(file_stage_open(s, at("out").c_str()), 1);
        ASSERT_EQ(file_stage_copy_target(s), 1);
        std::fputs("more\n", s.fp);
        file_stage_abandon(s);
    }
    {
        file_stage s;  // dropped unfinished
        ASSERT_EQ(file_stage_open(s, at("out").c_str()), 1);
    }
    EXPECT_EQ(slurp(at("out")), "new\n");
    std::vector<std::string> after;
    for (const auto &e : fs::directory_iterator(dir)) after.push_back(e.path().filename().string());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before);
    // A name as long as a folder entry may be has a temporary that fits.
    const std::string longest = at(std::string(NAME_MAX, 'n').c_str());
    file_stage s;
    ASSERT_EQ(file_stage_open(s, longest.c_str()), 1) << std::strerror(errno);
    EXPECT_LE(fs::path(s.temp).filename().string().size(), size_t(NAME_MAX));
    ASSERT_EQ(file_stage_commit(s), 1);
    EXPECT_TRUE(fs::exists(longest));
}
