/*
 * Tests three things. path_build joins a directory and a name and adds an extension, with an exact
 * length limit. path_find_file searches the current device's working directory and then the
 * comma-separated source_path_list. The case-insensitive compare helpers are checked last. The
 * PathFind fixture builds a temporary tree with two devices, placing the same file in two list
 * directories so that the search order is visible.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/reset.h"
#include "target/device.h"
#include "target/path_search.h"

namespace fs = std::filesystem;

// The rows show the rules. A "/" is inserted only when the directory is non-empty and doesn't
// already end in one. A name starting with "/" drops the directory. The extension is added only
// when the name's last component has no "." after its first character, so "b." counts as having
// one and is left as typed.
TEST(PathBuild, JoinsAndAddsExtension) {
    struct row {
        const char *dir, *name, *ext, *want;
    } rows[] = {
        {".", "prog", ".cld", "./prog.cld"},
        {"./", "prog", ".cld", "./prog.cld"},          // dir ending in "/" gets no extra one
        {"work", "prog.cld", ".cld", "work/prog.cld"},  // own extension kept
        {"work", "/abs/prog", ".cld", "/abs/prog.cld"}, // leading "/" is absolute
        {"", "prog", ".lod", "prog.lod"},
        {"w", "a/b", ".cmd", "w/a/b.cmd"},
        {"w", "a.d/b", ".cmd", "w/a.d/b.cmd"},          // "." in a directory is no extension
        {"w", ".x", ".cmd", "w/.x.cmd"},                // the first character is not scanned
        {"w", "b.", ".cmd", "w/b."},
        {"w", "name", "", "w/name"},
    };
    for (const row &r : rows) {
        std::string out;
        EXPECT_EQ(path_build(r.dir, r.name, r.ext, out), 1) << r.name;
        EXPECT_EQ(out, r.want) << r.dir << " + " << r.name;
    }
}

// Here 200 + "/" + 50 gives 251 characters, and the ".cld" extension brings it to 255, which still
// fits. A 51-character name makes 256, and the call returns 0 instead of truncating.
TEST(PathBuild, TooLongFailsInsteadOfCutting) {
    std::string dir(200, 'd'), name(50, 'n'), out;
    EXPECT_EQ(path_build(dir.c_str(), name.c_str(), "", out), 1);  // 251 characters fit
    EXPECT_EQ(out.size(), 251u);
    EXPECT_EQ(path_build(dir.c_str(), name.c_str(), ".cld", out), 1);  // 255 still fits
    std::string longer(51, 'n');
    EXPECT_EQ(path_build(dir.c_str(), longer.c_str(), ".cld", out), 0);
}

// 255 characters is the exact limit. The failed 256-character call empties out even though the
// previous call had filled it. Adding ".cld" to a 252-character name gives 256, so it fails too.
TEST(PathBuild, LimitIsExact) {
    std::string out;
    std::string name255(255, 'a'), name256(256, 'a');
    EXPECT_EQ(path_build("", name255.c_str(), "", out), 1);
    EXPECT_EQ(path_build("", name256.c_str(), "", out), 0);
    EXPECT_TRUE(out.empty());
    std::string name252(252, 'a');
    EXPECT_EQ(path_build("", name252.c_str(), ".cld", out), 0);  // the extension pushes it over
}

// Device 0 is current and has the tree's work directory. Device 1 has an empty one, so
// WorkingDirectoryOfTheCurrentDevice can switch between them.
class PathFind : public ::testing::Test {
  protected:
    fs::path root;
    void SetUp() override {
        engine_reset();
        ASSERT_EQ(dev_create(0, "78401"), 1);
        ASSERT_EQ(dev_create(1, "78401"), 1);
        ASSERT_EQ(dev_make_current(0), 1);
        // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array, not a
        // literal.
        char tmpl[] = "/tmp/kmr_pathXXXXXX";
        root = mkdtemp(tmpl);
        for (const char *d : {"work", "inc1", "inc2", "work/src"}) fs::create_directories(root / d);
        touch("work/here.cmd");
        touch("inc1/both.cmd");
        touch("inc2/both.cmd");
        touch("inc2/only2.cmd");
        touch("inc2/main.c");
        touch("work/main.c");
        set_work_dir(0, (root / "work").string());
        set_work_dir(1, "");
    }
    void TearDown() override {
        fs::remove_all(root);
        engine_reset();
    }
    static void set_work_dir(int dev, const std::string &dir) {
        // snprintf bounds the copy to the fixed work_dir array and always terminates it.
        std::snprintf(device_table[dev]->work_dir, sizeof device_table[dev]->work_dir, "%s", dir.c_str());
    }
    void touch(const char *rel) { std::ofstream(root / rel) << rel << "\n"; }
    std::string p(const char *rel) { return (root / rel).string(); }
};

TEST_F(PathFind, SearchOrder) {
    source_path_list = p("inc1") + "," + p("inc2");
    struct row {
        const char *name;
        int found;
        const char *want;
    } rows[] = {
        {"here", 1, "work/here.cmd"},        // working directory first
        {"both", 1, "inc1/both.cmd"},        // then the path list in order
        {"only2", 1, "inc2/only2.cmd"},
        {"src/main.c", 1, "work/main.c"},    // base name after the list
        {"zz/only2", 1, "inc2/only2.cmd"},   // base name searched along the list too
        {"missing", 0, "work/missing.cmd"},  // the name as typed
        {"zz/missing", 0, "work/zz/missing.cmd"},
    };
    for (const row &r : rows) {
        std::string out;
        // When nothing is found, the call returns 0 but still writes out: the name as typed, in
        // the working directory, with the extension added.
        EXPECT_EQ(path_find_file(r.name, ".cmd", out), r.found) << r.name;
        EXPECT_EQ(out, p(r.want)) << r.name;
    }
}

TEST_F(PathFind, WorkingDirectoryOfTheCurrentDevice) {
    std::string out;
    ASSERT_EQ(dev_make_current(1), 1);  // device 1 has no working directory: relative to the process
    EXPECT_EQ(path_find_file("here", ".cmd", out), 0);
    set_work_dir(1, p("work"));
    EXPECT_EQ(path_find_file("here", ".cmd", out), 1);
}

// The leading empty entry and the 300-character entry, which is too long to build a path from, are
// both passed over, and the search still reaches inc2.
TEST_F(PathFind, EmptyAndOversizedEntriesAreSkipped) {
    std::string huge(300, 'x');
    source_path_list = "," + huge + "," + p("inc2");
    std::string out;
    EXPECT_EQ(path_find_file("only2", ".cmd", out), 1);
    EXPECT_EQ(out, p("inc2/only2.cmd"));
}

// The nocase compares return a sign as strcmp does. The _n form looks only at the first n
// characters, so "GOx" and "goY" match on 2 but differ on 3. text_lower lowercases in place,
// leaves digits and spaces alone, and returns 1.
TEST(TextCompare, IgnoresCase) {
    EXPECT_EQ(text_compare_nocase("Loop", "LOOP"), 0);
    EXPECT_LT(text_compare_nocase("abc", "abd"), 0);
    EXPECT_GT(text_compare_nocase("abc", "ab"), 0);
    EXPECT_EQ(name_compare_nocase("X", "x"), 0);
    EXPECT_EQ(text_compare_nocase_n("GOx", "goY", 2), 0);
    EXPECT_NE(text_compare_nocase_n("GOx", "goY", 3), 0);
    char t[] = "MiXeD 1";
    EXPECT_EQ(text_lower(t), 1);
    EXPECT_STREQ(t, "mixed 1");
}
