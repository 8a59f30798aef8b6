#include <gtest/gtest.h>

#include "engine/session/input_line.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/session/scr_screen.h"
#include "engine/session/sess_print.h"
#include "hostio/hostio_service.h"
#include "fixtures/cld_gen.h"
#include "fixtures/image_fake.h"
#include "mem_fake_link.h"
#include "support/special_files.h"
#include "support/test_fe.h"
#include "objfile/coff_lookup.h"
#include "objfile/coff_tables.h"
#include "target/device.h"
#include "objfile/lod_load.h"
#include "target/mem_access.h"
#include "target/path_search.h"

namespace fs = std::filesystem;

namespace {
std::string slurp(const std::string &path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A loadable object file: one code section with its label and line.
const char *const program = R"(
optional 0 0 4 0 0 0x40 0 0x40 0 0 0 0x43 0 0 0
section .txt 0 0
section .dat 1 0
section .txt 0 0x40
data 0x11 0x22 0x33 0x44
line 3 0x40 0 3
sym .file 103 0 0 -2 0
fileaux prog.asm 1
sym .scn 202 0 0 3 0
sym start 210 0x40 0 3 0
sym !later 213 0x42 0 3 0
)";

struct FileCommands : ::testing::Test {
    test_fe fe{0};
    void SetUp() override { fake::bind(); }
    uint32_t &mem(int dev, int code, uint32_t a) { return fake::st().devs[dev].mem[code][a]; }
    std::string in_dir(const char *name) { return fe.work_dir() + "/" + name; }
    // A name as the commands make it: relative to the device's directory.
    std::string local(const char *name) { return std::string(cur_device_record->work_dir) + name; }
};
}  // namespace

TEST_F(FileCommands, LoadObjectFileLoadsMemoryAndSymbols) {
    ASSERT_FALSE(fixture::make_cld(fe.work_dir(), "prog", program).empty());
    ASSERT_TRUE(fe.run("load prog.cld")) << fe.refusals.back().message;
    EXPECT_TRUE(fe.errors.empty()) << fe.errors.front();
    EXPECT_EQ(mem(0, 0, 0x43), 0x44u);
    EXPECT_EQ(fake::st().devs[0].pc, 0x40u);
    ASSERT_NE(coff_tables_of(0), nullptr);
    coff_address a;
    EXPECT_TRUE(coff_resolve_symbol("later", &a));
    EXPECT_EQ(a.address, 0x42u);

    // Memory only: the symbols go away with a fresh device, and stay away.
    coff_free(0);
    fake::bind();
    ASSERT_TRUE(fe.run("load m prog.cld"));
    EXPECT_EQ(mem(0, 0, 0x41), 0x22u);
    EXPECT_EQ(coff_tables_of(0), nullptr);

    ASSERT_TRUE(fe.run("load d prog"));  // ".cld" by default
    EXPECT_NE(coff_tables_of(0), nullptr);
}

TEST_F(FileCommands, LoadErrors) {
    std::ofstream(in_dir("junk.lod")) << "not a load file\n";
    ASSERT_TRUE(fe.run("load junk"));
    ASSERT_FALSE(fe.errors.empty());
    EXPECT_EQ(fe.errors.back(), "Error reading input file");
    std::ofstream(in_dir("ok.lod")) << "_DATA p 0 1 2\n";
    fake::st().fail_writes_after = 0;
    ASSERT_TRUE(fe.run("load ok"));
    ASSERT_GE(fe.errors.size(), 2u);
    EXPECT_EQ(fe.errors[fe.errors.size() - 2], "Error writing memory");
    EXPECT_EQ(fe.errors.back(), "Error reading input file");
    ASSERT_TRUE(fe.run("load d missing"));
    EXPECT_EQ(fe.errors.back(), "Error reading symbols");
    EXPECT_FALSE(fe.run("load x y z"));
    EXPECT_FALSE(fe.run("load"));
    ASSERT_TRUE(fe.run("load s state.ekm"));   // no such file
    EXPECT_EQ(fe.errors.back().rfind("Error reading file:", 0), 0u) << fe.errors.back();
}

// A name that fits on the line but makes no path that fits: refused by
// name, not "Loading file:" with an empty name.
TEST_F(FileCommands, NamesTooLongForAPathAreRefused) {
    std::snprintf(cur_device_record->work_dir, sizeof cur_device_record->work_dir, "%s/", fe.work_dir().c_str());
    for (const char *form : {"load ", "load m ", "load d "}) {
        // As long as the line allows: with the directory and the default
        // extension it makes no path.
        std::string line = form + std::string(255 - std::strlen(form), 'n');
        size_t printed = fe.plain_lines().size();
        ASSERT_TRUE(fe.run(line)) << form;
        ASSERT_FALSE(fe.errors.empty()) << form;
        EXPECT_EQ(fe.errors.back(), "File name too long") << form;
        std::vector<std::string> lines = fe.plain_lines();
        for (size_t i = printed; i < lines.size(); ++i)
            EXPECT_EQ(lines[i].find("Loading"), std::string::npos) << form << lines[i];
    }
}

TEST_F(FileCommands, LoadBytesWithOffset) {
    std::ofstream(in_dir("b.lod")) << "_DATA p 10 123456\n";
    ASSERT_TRUE(fe.run("load b $100 b")) << fe.refusals.back().message;
    EXPECT_EQ(mem(0, 0, 0x110), 0x56u);
    EXPECT_EQ(mem(0, 0, 0x112), 0x12u);
}

TEST_F(FileCommands, SaveLodThenLoadElsewhere) {
    for (uint32_t i = 0; i < 20; ++i) mem(0, 0, 0x100 + i) = 0x1000 + i;
    mem(0, 1, 2) = 0xabcdef;
    ASSERT_TRUE(fe.run("save p:$100..$113 x:$0#4 out.lod -o")) << fe.refusals.back().message;
    EXPECT_TRUE(fe.errors.empty());
    std::string text = slurp(in_dir("out.lod"));
    EXPECT_NE(text.find("_DATA p 100\n"), std::string::npos);
    EXPECT_NE(text.find("_END 100 \n"), std::string::npos);
    fake::st().current = 1;  // a fresh device reads it back
    fake::st().devs[1].work_dir = fe.work_dir();
    ASSERT_EQ(lod_load(1, in_dir("out.lod").c_str()), 1);
    for (uint32_t i = 0; i < 20; ++i) EXPECT_EQ(mem(1, 0, 0x100 + i), 0x1000 + i);
    EXPECT_EQ(mem(1, 1, 2), 0xabcdefu);
    fake::st().current = 0;
    // Appending keeps one end record and the earlier start.
    ASSERT_TRUE(fe.run("save x:$10 out.lod -a"));
    text = slurp(in_dir("out.lod"));
    EXPECT_EQ(text.find("_END"), text.rfind("_END"));
    EXPECT_NE(text.find("_END 100 \n"), std::string::npos);
    EXPECT_NE(text.find("_DATA x 10\n"), std::string::npos);
    // Cancel leaves the file alone.
    ASSERT_TRUE(fe.run("save p:$0 out.lod -c"));
    EXPECT_EQ(slurp(in_dir("out.lod")), text);
}

TEST_F(FileCommands, SaveCldWritesAnImage) {
    mem(0, 0, 0x20) = 7;
    ASSERT_TRUE(fe.run("save p:$20..$21 img.cld -o"));
    auto b = fixture::read_bytes(in_dir("img.cld"));
    ASSERT_GT(b.size(), 88u);
    EXPECT_EQ(fixture::get_word(b, 20), 60u);
    fake::st().devs[0].mem[0][0x20] = 0;
    ASSERT_TRUE(fe.run("load m img.cld"));
    EXPECT_EQ(mem(0, 0, 0x20), 7u);
}

TEST_F(FileCommands, SaveMatRadixOptions) {
    mem(0, 1, 0) = 0x10;
    mem(0, 1, 1) = 0xffffff;
    struct row {
        const char *option;
        const char *want;
    } rows[] = {{"", "000010\nffffff\n"}, {" -rh", "000010\nffffff\n"}, {" -rd", "0000016\n-000001\n"}, {" -ru", "0000016\n16777215\n"}};
    for (const row &r : rows) {
        std::string line = std::string("save m x:$0..$1 v.mat") + r.option + " -o";
        ASSERT_TRUE(fe.run(line)) << line << ": " << fe.refusals.back().message;
        EXPECT_EQ(slurp(in_dir("v.mat")), r.want) << line;
    }
    EXPECT_FALSE(fe.run("save x:$0 v.mat -rd"));  // radix only with m
    EXPECT_FALSE(fe.run("save v.mat"));
}

TEST_F(FileCommands, SaveMatFailureLeavesTheOldFile) {
    // The read fails past the fake's memory: neither overwriting nor
    // appending may leave a truncated or half-written file behind.
    mem(0, 1, 0) = 0x10;
    for (const char *mode : {" -o", " -a"}) {
        std::ofstream(in_dir("keep.mat")) << "old\n";
        std::string line = std::string("save m x:$fff0..$10010 keep.mat") + mode;
        ASSERT_TRUE(fe.run(line)) << line;
        ASSERT_FALSE(fe.errors.empty()) << line;
        EXPECT_EQ(fe.errors.back(), "Error reading memory") << line;
        EXPECT_EQ(slurp(in_dir("keep.mat")), "old\n") << line;
        EXPECT_EQ(folder_entries(fe.work_dir()), std::vector<std::string>{"keep.mat"}) << line;
    }
    // A good append still adds to the old text.
    ASSERT_TRUE(fe.run("save m x:$0 keep.mat -a"));
    EXPECT_EQ(slurp(in_dir("keep.mat")), "old\n000010\n");
}

TEST_F(FileCommands, SavesKeepTheLinkAndModeOfTheFileTheyReplace) {
    // Overwriting an existing output writes the file a link names and keeps
    // its permission bits, as writing it in place would.
    mem(0, 1, 0) = 0x10;
    for (const char *name : {"o.lod", "o.cld", "o.mat"}) {
        const std::string real = in_dir("real"), link = in_dir(name);
        std::ofstream(real) << "old\n";
        fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
        fs::create_symlink(real, link);
        std::string line = std::string(name[2] == 'm' ? "save m" : "save") + " x:$0 " + name + " -o";
        ASSERT_TRUE(fe.run(line)) << line;
        EXPECT_TRUE(fe.errors.empty()) << line;
        EXPECT_TRUE(fs::is_symlink(link)) << line;
        EXPECT_NE(slurp(real), "old\n") << line;
        EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
            << line;
        fs::remove(link);
        fs::remove(real);
    }
}

// In a folder everyone may write and only owners delete from (the shared
// temporary folder, say), a link planted at the name a save is given is
// not followed: the save is refused with its open error and the file the
// link names, or the one a dangling link names, is left as it was or not
// made.  A link of the user's own there is followed as anywhere else.
TEST_F(FileCommands, SavesInASharedStickyFolderFollowOnlyTheirOwnLinks) {
    mem(0, 1, 0) = 0x10;
    const struct {
        const char *line;  // NAME stands for the link
        const char *ext;
    } saves[] = {
        {"save x:$0 NAME -o", ".lod"}, {"save x:$0 NAME -a", ".lod"}, {"save x:$0 NAME -o", ".cld"},
        {"save m x:$0 NAME -o", ".mat"}, {"save m x:$0 NAME -a", ".mat"},
    };
    const struct {
        const char *what;
        bool anothers;  // the link is another user's
        bool dangling;
        bool followed;
    } links[] = {
        {"another's link", true, false, false},
        {"another's dangling link", true, true, false},
        {"the user's link", false, false, true},
        {"the user's dangling link", false, true, true},
    };
    // Only root may give a link to another user.
    const uid_t another = geteuid() == 65534 ? 65533 : 65534;
    const std::string dir = fe.work_dir();
    for (const auto &l : links) {
        if (l.anothers && geteuid() != 0) {
            std::printf("  (skipped as an ordinary user: %s)\n", l.what);
            continue;
        }
        for (const auto &sv : saves) {
            std::string line = sv.line;
            const std::string link = std::string("link") + sv.ext, end = std::string("mine/real") + sv.ext;
            line.replace(line.find("NAME"), 4, link);
            SCOPED_TRACE(std::string(l.what) + ": " + line);
            for (const auto &e : fs::directory_iterator(dir)) fs::remove_all(e.path());
            fs::create_directories(in_dir("mine"));
            if (!l.dangling) std::ofstream(in_dir(end.c_str())) << "old\n";
            fs::create_symlink(in_dir(end.c_str()), in_dir(link.c_str()));
            ASSERT_EQ(lchown(in_dir(link.c_str()).c_str(), l.anothers ? another : geteuid(), (gid_t)-1), 0);
            ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
            fe.errors.clear();
            ASSERT_TRUE(fe.run(line));
            ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
            if (l.followed) {
                EXPECT_TRUE(fe.errors.empty()) << fe.errors.front();
                EXPECT_TRUE(fs::exists(in_dir(end.c_str())));
                EXPECT_NE(slurp(in_dir(end.c_str())), "old\n");
            } else {
                EXPECT_EQ(fe.errors, std::vector<std::string>{"Error opening file."});
                if (l.dangling) EXPECT_FALSE(fs::exists(in_dir(end.c_str())));
                else EXPECT_EQ(slurp(in_dir(end.c_str())), "old\n");
            }
            EXPECT_TRUE(fs::is_symlink(in_dir(link.c_str())));
            EXPECT_EQ(folder_entries(in_dir("mine")).size(), l.dangling && !l.followed ? 0u : 1u);
        }
    }
}

// A save that cannot make its temporary beside the file (a folder the
// user may not write, holding a file they may) says so and why, after its
// own open error, and leaves the file as it was.
TEST_F(FileCommands, ASaveThatCannotMakeItsTemporarySaysWhy) {
    mem(0, 1, 0) = 0x10;
    const struct {
        const char *line;
        const char *file;
        const char *error;
    } rows[] = {
        {"save x:$0 sub/w.lod -o", "w.lod", "Error opening file."},
        {"save x:$0 sub/w.lod -a", "w.lod", "Error opening file."},
        {"save x:$0 sub/w.cld -o", "w.cld", "Error saving file."},
        {"save m x:$0 sub/w.mat -o", "w.mat", "Error opening file."},
    };
    const std::string dir = fe.work_dir();
    for (const auto &r : rows) {
        SCOPED_TRACE(r.line);
        for (const auto &e : fs::directory_iterator(dir)) fs::remove_all(e.path());
        fs::create_directories(in_dir("sub"));
        const std::string target = in_dir(("sub/" + std::string(r.file)).c_str());
        std::ofstream(target) << "old\n";
        ASSERT_EQ(chmod(target.c_str(), 0666), 0);
        ASSERT_EQ(chmod(in_dir("sub").c_str(), 0555), 0);
        const std::string want = std::string(r.error) + " No temporary file can be made beside " +
                                 local(("sub/" + std::string(r.file)).c_str()) + ": " + std::strerror(EACCES);
        test_fe &f = fe;
        std::string got;
        EXPECT_TRUE(as_ordinary_user(dir, [&] {
            f.errors.clear();
            bool held = f.run(r.line) && f.errors.size() == 1 && f.errors[0] == want && slurp(target) == "old\n" &&
                        folder_entries(in_dir("sub")) == std::vector<std::string>{r.file};
            if (!held && !f.errors.empty()) std::fprintf(stderr, "said: %s\n", f.errors[0].c_str());
            return held;
        })) << want;
        ASSERT_EQ(chmod(in_dir("sub").c_str(), 0755), 0);
    }
}

// A save puts a new file at its name: other hard links of the file it
// replaces keep the old contents, and the save says so.  A file without
// other links gets no such line.
TEST_F(FileCommands, ASaveOverAFileWithOtherHardLinksSaysTheyKeepTheOldContents) {
    mem(0, 1, 0) = 0x10;
    const struct {
        const char *line;
        const char *file;
        int twins;  // other hard links made before the save
    } rows[] = {
        {"save x:$0 h.lod -o", "h.lod", 1}, {"save x:$0 h.lod -a", "h.lod", 2}, {"save x:$0 h.cld -o", "h.cld", 1},
        {"save m x:$0 h.mat -o", "h.mat", 1}, {"save m x:$0 h.mat -a", "h.mat", 2}, {"save x:$0 h.lod -o", "h.lod", 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string(r.line) + " with " + std::to_string(r.twins) + " other link(s)");
        for (const auto &e : fs::directory_iterator(fe.work_dir())) fs::remove_all(e.path());
        std::ofstream(in_dir(r.file)) << "old\n";
        for (int k = 0; k < r.twins; ++k)
            fs::create_hard_link(in_dir(r.file), in_dir(("twin" + std::to_string(k)).c_str()));
        fe.errors.clear();
        ASSERT_TRUE(fe.run(r.line));
        EXPECT_TRUE(fe.errors.empty()) << fe.errors.front();
        EXPECT_NE(slurp(in_dir(r.file)), "old\n");
        for (int k = 0; k < r.twins; ++k) EXPECT_EQ(slurp(in_dir(("twin" + std::to_string(k)).c_str())), "old\n");
        const std::string note = "Note: " + local(r.file) + " is a new file; " +
                                 (r.twins == 1 ? std::string("its other hard link keeps") :
                                                 "its " + std::to_string(r.twins) + " other hard links keep") +
                                 " the old contents";
        if (r.twins) EXPECT_EQ(fe.last_lines(1)[0], note);
        else EXPECT_EQ(fe.last_lines(1)[0].rfind("Note:", 0), std::string::npos) << fe.last_lines(1)[0];
    }
}

// Every writer, on a name whose neighbours are the user's own files: the
// save writes the file it names and nothing else (a file at the names older
// versions used for their temporaries, hard-linked to another file, stays
// as it was), leaves no temporary, and keeps the mode of the file it
// replaces.
TEST_F(FileCommands, SavesWriteOnlyTheFileTheyNameAndKeepItsMode) {
    mem(0, 1, 0) = 0x10;
    const struct {
        const char *line;
        const char *file;
    } rows[] = {
        {"save x:$0..$3 w.lod -o", "w.lod"}, {"save x:$0..$3 w.lod -a", "w.lod"},
        {"save x:$0..$3 w.cld -o", "w.cld"}, {"save m x:$0..$3 w.mat -o", "w.mat"},
        {"save m x:$0..$3 w.mat -a", "w.mat"},
    };
    for (unsigned mode : {0600u, 0640u, 0604u}) {
        for (const auto &r : rows) {
            SCOPED_TRACE(std::string(r.line) + " over mode " + std::to_string(mode));
            for (const auto &e : fs::directory_iterator(fe.work_dir())) fs::remove_all(e.path());
            const std::string target = in_dir(r.file), notes = in_dir("notes.txt");
            std::ofstream(target) << "old\n";
            ASSERT_EQ(chmod(target.c_str(), mode), 0);
            std::ofstream(notes) << "my notes\n";
            const std::vector<std::string> planted = {r.file + std::string(".kmrtmp"), r.file + std::string(".tmp")};
            for (const std::string &name : planted) fs::create_hard_link(notes, in_dir(name.c_str()));
            const std::vector<std::string> before = folder_entries(fe.work_dir());
            fe.errors.clear();
            ASSERT_TRUE(fe.run(r.line));
            EXPECT_TRUE(fe.errors.empty()) << fe.errors.front();
            EXPECT_NE(slurp(target), "old\n");
            EXPECT_EQ(slurp(notes), "my notes\n");
            EXPECT_EQ(folder_entries(fe.work_dir()), before);
            struct stat sb;
            ASSERT_EQ(stat(target.c_str(), &sb), 0);
            EXPECT_EQ(sb.st_mode & 07777, mode);
        }
    }
}

// A name as long as the command line takes, with its extension: the
// temporary beside it fits too.
TEST_F(FileCommands, SavesTakeNamesAsLongAsTheLineAllows) {
    for (const char *form : {"save x:$0 ", "save m x:$0 "}) {
        SCOPED_TRACE(form);
        const char *ext = form[5] == 'x' ? ".lod" : ".mat";
        const std::string name(255 - std::strlen(form), 'n');
        fe.errors.clear();
        ASSERT_TRUE(fe.run(form + name));
        EXPECT_TRUE(fe.errors.empty()) << fe.errors.front();
        EXPECT_EQ(folder_entries(fe.work_dir()), std::vector<std::string>{name + ext});
        fs::remove(in_dir((name + ext).c_str()));
    }
}

// A file the user may not write is refused with the save's own open error,
// as a log refuses it, and left as it was.  Permission bits bind an
// ordinary user only: as root the check runs in a child as nobody.
TEST_F(FileCommands, SavesRefuseAFileTheUserMayNotWrite) {
    mem(0, 1, 0) = 0x10;
    const char *const lines[] = {"save x:$0 ro.lod -o", "save x:$0 ro.lod -a", "save x:$0 ro.cld -o",
                                 "save m x:$0 ro.mat -o", "log s ro.log -a"};
    for (const char *line : lines) {
        SCOPED_TRACE(line);
        std::string file = std::string("ro") + std::strrchr(std::strchr(line, ' ') + 1, '.');
        file = file.substr(0, file.find(' '));
        for (const auto &e : fs::directory_iterator(fe.work_dir())) fs::remove_all(e.path());
        const std::string target = in_dir(file.c_str());
        std::ofstream(target) << "old\n";
        ASSERT_EQ(chmod(target.c_str(), 0444), 0);
        if (geteuid() == 0) {
            ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
        }
        test_fe &f = fe;
        const std::string dir = fe.work_dir();
        EXPECT_TRUE(as_ordinary_user(dir, [&] {
            f.errors.clear();
            return f.run(line) && f.errors.size() == 1 && f.errors[0] == "Error opening file." &&
                   slurp(target) == "old\n" && folder_entries(dir) == std::vector<std::string>{file};
        }));
    }
}

// Every line that names a file names it as it is: braces in a name are
// shown, not read as highlighting.
TEST_F(FileCommands, NamesWithBracesAreShownAsTheyAre) {
    const struct {
        const char *line;
        const char *said;  // the line that names the file, up to the name
        const char *file;
    } rows[] = {
        {"save x:$0 {br} -o", "Output file:", "{br}.lod"},
        {"save x:$0 {br}.cld -o", "Output file:", "{br}.cld"},
        {"save m x:$0 {br} -o", "Output file:", "{br}.mat"},
        {"log s {x}.log -o\nlog s", "Logging session to:", "{x}.log"},
        {"log c {x}.cmd -o\nlog c", "Logging commands to:", "{x}.cmd"},
        {"redirect stdout {r} -o\nredirect stdout", "stdout to ", "{r}.cio"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.line);
        std::stringstream lines(r.line);
        std::string line;
        while (std::getline(lines, line)) ASSERT_TRUE(fe.run(line));
        EXPECT_TRUE(fs::exists(local(r.file)));
        EXPECT_EQ(fe.last_lines(1)[0], r.said + local(r.file));
    }
    fe.run("log off");
    fe.run("redirect off");
}

// A name given with "./" in front is shown once as it was given, not
// with the working folder's own "./" before it again.
TEST_F(FileCommands, NamesAreShownOnceAsGiven) {
    mem(0, 1, 0) = 0x10;
    fs::create_directories(in_dir("sub"));
    const struct {
        const char *line;
        const char *said;
    } rows[] = {
        {"save x:$0 ./sub/../d.lod -o", "Output file:./sub/../d.lod"},
        {"save m x:$0 ./d -o", "Output file:./d.mat"},
        {"log s ./sub/../x.log -o", "Output log file:./sub/../x.log"},
        {"save x:$0 sub/d.lod -o", "Output file:./sub/d.lod"},
    };
    ASSERT_STREQ(cur_device_record->work_dir, "./");
    for (const auto &r : rows) {
        SCOPED_TRACE(r.line);
        fe.errors.clear();
        ASSERT_TRUE(fe.run(r.line));
        EXPECT_TRUE(fe.errors.empty()) << fe.errors.front();
        bool said = false;
        for (const std::string &l : fe.last_lines(4)) said = said || l == r.said;
        EXPECT_TRUE(said) << fe.last_lines(4)[0] << " | " << fe.last_lines(4)[1] << " | " << fe.last_lines(4)[2] << " | "
                          << fe.last_lines(4)[3];
    }
    ASSERT_TRUE(fe.run("log off"));
}

// The session log holds the session as the screen shows it: no
// highlighting braces, no escapes, names exactly as they are.
TEST_F(FileCommands, TheSessionLogHoldsTheTextAsShown) {
    mem(0, 1, 0) = 0x10;
    ASSERT_TRUE(fe.run("log s sess -o"));
    const struct {
        const char *line;
        const char *logged;  // a line the log must hold whole
    } rows[] = {
        {"save m x:$0 {br} -o", "Output file:./{br}.mat"},
        {"log", "Logging session to:./sess.log"},
        {"load nofile.lod", "Error reading input file"},
        {"save x:$0 {a}b}.lod -o", "Output file:./{a}b}.lod"},
        {"load s {x}.ekm", "Error reading file:./{x}.ekm"},
    };
    for (const auto &r : rows) ASSERT_TRUE(fe.run(r.line)) << r.line;
    ASSERT_TRUE(fe.run("log off"));
    const std::string log = slurp(in_dir("sess.log"));
    for (const auto &r : rows) {
        SCOPED_TRACE(r.line);
        EXPECT_NE(log.find("\n" + std::string(r.logged) + "\n"), std::string::npos) << log;
        // The screen shows the same text.
        bool shown = false;
        for (const std::string &l : fe.last_lines(40)) shown = shown || l == r.logged;
        EXPECT_TRUE(shown);
    }
    EXPECT_EQ(log.find("${"), std::string::npos) << log;
    EXPECT_EQ(log.find("$}"), std::string::npos) << log;
}

// A break that ends a save is said, with the last address saved.  A file
// that was there is replaced only by a whole save: a cut one leaves it as it
// was (overwriting or appending); a new file holds what was read up to the
// break.  Either way the break is spent with the save.
TEST_F(FileCommands, ABreakEndsASaveAndKeepsTheFileThatWasThere) {
    for (uint32_t i = 0; i < 0x400; ++i) mem(0, 1, i) = 0x100000 + i;
    const struct {
        const char *line;
        const char *file;
        bool existing;
        const char *last;  // the last address saved, as the fake writes it
    } rows[] = {
        {"save x:$0..$3ff c.lod -o", "c.lod", true, "01FF"},
        {"save x:$0..$3ff c.lod -a", "c.lod", true, "01FF"},
        {"save x:$0..$3ff c.cld -o", "c.cld", true, "01FF"},
        {"save m x:$0..$3ff c.mat -o", "c.mat", true, "01FF"},
        {"save m x:$0..$3ff c.mat -a", "c.mat", true, "01FF"},
        {"save x:$0..$3ff c.lod -o", "c.lod", false, "01FF"},
        {"save x:$0..$3ff c.cld -o", "c.cld", false, "01FF"},
        {"save m x:$0..$3ff c.mat -o", "c.mat", false, "01FF"},
        // The break ends the save, not only its range.
        {"save x:$0..$ff x:$200..$3ff c.lod -o", "c.lod", true, "02FF"},
        {"save x:$0..$ff x:$200..$3ff c.lod -o", "c.lod", false, "02FF"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string(r.line) + (r.existing ? " over a file" : " to a new file"));
        for (const auto &e : fs::directory_iterator(fe.work_dir())) fs::remove_all(e.path());
        if (r.existing) std::ofstream(local(r.file)) << "_DATA x 0\n 1\n_END 0 \n";
        const std::string old = r.existing ? slurp(local(r.file)) : "";
        fe.errors.clear();
        fake::st().break_after_polls = 1;  // after the second piece of 256
        ASSERT_TRUE(fe.run(r.line));
        fake::st().break_after_polls = -1;
        ASSERT_EQ(fe.errors.size(), 1u);
        EXPECT_EQ(fe.errors[0], "Save stopped by a break after x:$" + std::string(r.last) + ": " + local(r.file) +
                                    (r.existing ? " left as it was" : " holds the memory up to there"));
        EXPECT_EQ(folder_entries(fe.work_dir()), std::vector<std::string>{r.file});
        if (r.existing) {
            EXPECT_EQ(slurp(local(r.file)), old);
        } else if (r.file[2] == 'm') {
            const std::string text = slurp(local(r.file));
            EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 0x200);
        } else {
            // What was read up to the break loads again, and nothing after it.
            uint32_t last = uint32_t(std::stoul(r.last, nullptr, 16));
            fake::st().devs[1].work_dir = fe.work_dir();
            fake::st().current = 1;
            ASSERT_EQ(lod_load(1, local(r.file).c_str()), 1);
            fake::st().current = 0;
            EXPECT_EQ(mem(1, 1, last), 0x100000 + last);
            EXPECT_EQ(mem(1, 1, last + 1), 0u);
            mem(1, 1, last) = 0;
        }
        EXPECT_EQ(user_break_request.load(), 0);
    }
}

TEST_F(FileCommands, Logs) {
    ASSERT_TRUE(fe.run("log c cmds -o"));
    ASSERT_TRUE(fe.run("log s sess -o"));
    ASSERT_TRUE(fe.run("path"));
    ASSERT_TRUE(fe.run("log"));
    EXPECT_EQ(fe.last_lines(2)[0], "Logging commands to:" + local("cmds.cmd"));
    EXPECT_EQ(fe.last_lines(2)[1], "Logging session to:" + local("sess.log"));
    ASSERT_TRUE(fe.run("log off s other.log"));  // another name: stays open
    ASSERT_NE(cur_device_state->log.file, nullptr);
    ASSERT_TRUE(fe.run("log off"));
    EXPECT_EQ(command_log, nullptr);
    EXPECT_EQ(cur_device_state->log.file, nullptr);
    std::string cmds = slurp(local("cmds.cmd")), sess = slurp(local("sess.log"));
    EXPECT_NE(cmds.find("path\n"), std::string::npos);
    EXPECT_EQ(cmds.find("Device Working Directory"), std::string::npos);  // output is no command
    // The session log holds the lines as the screen shows them: no markup.
    EXPECT_NE(sess.find("Device Working Directory: " + std::string(cur_device_record->work_dir) + "\n"), std::string::npos)
        << sess;
    EXPECT_EQ(sess.find_first_of("{}"), std::string::npos) << sess;
    EXPECT_NE(sess.find("path\n"), std::string::npos) << sess;
    // Appending keeps what was there.
    ASSERT_TRUE(fe.run("log c cmds -a"));
    ASSERT_TRUE(fe.run("log v"));
    EXPECT_EQ(cur_device_state->log_status_line, 1);
    ASSERT_TRUE(fe.run("log off c"));
    EXPECT_EQ(slurp(local("cmds.cmd")).rfind(cmds, 0), 0u);
    ASSERT_TRUE(fe.run("log off v"));
    EXPECT_EQ(cur_device_state->log_status_line, 0);
    EXPECT_FALSE(fe.run("log q"));
}

// A log is never opened on a file another log writes, whatever the name
// it is given: the two would write over each other's lines.
TEST_F(FileCommands, TwoLogsOnOneFileAreRefused) {
    fe.add_device(1);
    const struct {
        const char *first;    // opens the file
        const char *second;   // aims at the same file: refused
        const char *holder;
        const char *probe;    // a line the first log records
        const char *named;    // the file as the second line names it
    } rows[] = {
        {"log c both.log -o", "log s both -o", "the command log", "path", "both.log"},
        {"log s both -o", "log c ./both.log -o", "the session log of Dv0", "path", "both.log"},
        {"log dv1 s both -o", "log s both.log -o", "the session log of Dv1", "path dv1", "both.log"},
        {"log dv1 s both -o", "log c both.log -o", "the session log of Dv1", "path dv1", "both.log"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.second);
        ASSERT_TRUE(fe.run(r.first));
        ASSERT_TRUE(fe.run(r.probe));
        const std::string before = slurp(local("both.log"));
        ASSERT_NE(before.find(std::string(r.probe) + "\n"), std::string::npos);
        fe.errors.clear();
        ASSERT_TRUE(fe.run(r.second));
        ASSERT_EQ(fe.errors.size(), 1u);
        EXPECT_EQ(fe.errors[0], std::string("File already in use by ") + r.holder + ": " + local(r.named));
        // Nothing was cut, and the first log goes on writing.
        EXPECT_EQ(slurp(local("both.log")).rfind(before, 0), 0u);
        ASSERT_TRUE(fe.run("log off"));
        ASSERT_TRUE(fe.run("log dv1 off"));
        EXPECT_EQ(command_log, nullptr);
        std::remove(local("both.log").c_str());
    }
    // The same log opened again on its own file replaces itself.
    fe.errors.clear();
    ASSERT_TRUE(fe.run("log c again -o"));
    ASSERT_TRUE(fe.run("log c again -o"));
    EXPECT_NE(command_log, nullptr);
    EXPECT_TRUE(fe.errors.empty()) << fe.errors.front();
    ASSERT_TRUE(fe.run("log off"));
}

// A file that one writer has open is refused by every other writer,
// whatever name or link reaches it: nothing of it is cut or replaced (its
// inode stays), and the message names the writer that has it.
TEST_F(FileCommands, AFileOneWriterHasOpenIsRefusedByTheOthers) {
    fe.add_device(1);
    const struct {
        const char *first;    // opens the file `held`, appending to what is there
        const char *held;
        const char *link;     // made to point at held before the second ("" none)
        const char *second;   // aims at it: refused
        const char *named;    // the file as the second line names it
        const char *holder;
    } rows[] = {
        {"log s same.io -a", "same.io", "", "output #2 p:$105 same.io -o", "same.io", "the session log of Dv0"},
        {"log s x.lod -a", "x.lod", "", "save x:$0..3 x.lod -o", "x.lod", "the session log of Dv0"},
        {"log s x.mat -a", "x.mat", "", "save m x:$0 x.mat -o", "x.mat", "the session log of Dv0"},
        {"log c st.ekm -a", "st.ekm", "", "save s st -o", "st.ekm", "the command log"},
        {"output #2 p:$105 o.cmd -a", "o.cmd", "", "log c o -o", "o.cmd", "output stream #2 of Dv0"},
        {"output #2 p:$105 o.io -a", "o.io", "", "output #3 p:$106 o -o", "o.io", "output stream #2 of Dv0"},
        {"redirect stdout r.log -a", "r.log", "", "log s r -o", "r.log", "the stdout redirection of Dv0"},
        {"redirect stdout r.cio -a", "r.cio", "", "redirect stderr r -a", "r.cio", "the stdout redirection of Dv0"},
        {"log dv1 s r.cio -a", "r.cio", "", "redirect stdout r -o", "r.cio", "the session log of Dv1"},
        {"log s real.log -a", "real.log", "alias.io", "output #1 p:$105 alias -o", "alias.io", "the session log of Dv0"},
        {"redirect stderr real.cio -a", "real.cio", "alias.lod", "save x:$0 alias -o", "alias.lod",
         "the stderr redirection of Dv0"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.second);
        const std::string held = local(r.held);
        std::ofstream(held) << "what the file held\n";
        ASSERT_TRUE(fe.run(r.first)) << r.first;
        if (*r.link) fs::create_symlink(held, local(r.link));
        const std::string before = slurp(held);
        struct stat was {};
        ASSERT_EQ(stat(held.c_str(), &was), 0);
        fe.errors.clear();
        ASSERT_TRUE(fe.run(r.second));
        ASSERT_EQ(fe.errors.size(), 1u);
        EXPECT_EQ(fe.errors[0], std::string("File already in use by ") + r.holder + ": " + local(r.named));
        struct stat now {};
        ASSERT_EQ(stat(held.c_str(), &now), 0);
        EXPECT_EQ(now.st_ino, was.st_ino);
        EXPECT_EQ(slurp(held).rfind(before, 0), 0u);  // nothing cut (a log goes on writing)
        for (const char *off : {"log off", "log dv1 off", "output off", "redirect off"}) ASSERT_TRUE(fe.run(off));
        fs::remove(held);
        if (*r.link) fs::remove(local(r.link));
    }
    // A writer opened again under its own place replaces itself.
    fe.errors.clear();
    for (const char *line : {"output #2 p:$105 again -o", "output #2 p:$106 again -o", "redirect stdout again -o",
                             "redirect stdout again -a"})
        ASSERT_TRUE(fe.run(line)) << line;
    EXPECT_TRUE(fe.errors.empty()) << fe.errors.front();
    for (const char *off : {"output off", "redirect off"}) ASSERT_TRUE(fe.run(off));
}

// The target program does not open for writing a file a writer of the
// session has open (a truncating open would empty it first); reading it is
// fine, and a file the program writes is refused to the session's writers.
TEST_F(FileCommands, HostFilesAndTheSessionsWritersStayApart) {
    const std::string held = local("held.log");
    std::ofstream(held) << "what the file held\n";
    ASSERT_TRUE(fe.run("log s held -a"));
    const std::string before = slurp(held);
    fe.errors.clear();
    errno = 0;
    EXPECT_EQ(hostio_open(held.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666), -1);
    EXPECT_EQ(errno, EBUSY);
    ASSERT_EQ(fe.errors.size(), 1u);
    EXPECT_EQ(fe.errors[0], "File already in use by the session log of Dv0: " + held);
    EXPECT_EQ(slurp(held).rfind(before, 0), 0u);
    int reader = hostio_open(held.c_str(), O_RDONLY, 0);
    EXPECT_GE(reader, 3);
    hostio_close(reader);
    ASSERT_TRUE(fe.run("log off"));

    const std::string host = local("host.io");
    int writer = hostio_open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ASSERT_GE(writer, 3);
    ASSERT_EQ(::write(cur_device_state->hostio_streams[writer].fd, "abc", 3), 3);
    fe.errors.clear();
    ASSERT_TRUE(fe.run("output #1 p:$105 host -o"));
    ASSERT_EQ(fe.errors.size(), 1u);
    EXPECT_EQ(fe.errors[0], "File already in use by host stream " + std::to_string(writer) + " of Dv0: " + host);
    EXPECT_EQ(slurp(host), "abc");
    // The program's own second stream on its file is its own affair.
    int again = hostio_open(host.c_str(), O_WRONLY | O_APPEND, 0666);
    EXPECT_GE(again, 3);
    hostio_close(again);
    hostio_close(writer);
}

TEST_F(FileCommands, ExistingLogAsksFirst) {
    std::ofstream(in_dir("ask.cmd")) << "old\n";
    fe.keys.push_back('c');
    ASSERT_TRUE(fe.run("log c ask"));
    EXPECT_EQ(command_log, nullptr);
    fe.keys.push_back('a');
    ASSERT_TRUE(fe.run("log c ask"));
    ASSERT_NE(command_log, nullptr);
    ASSERT_TRUE(fe.run("log off c ask"));  // the open log's own name closes it
    EXPECT_EQ(command_log, nullptr);
    std::string text = slurp(in_dir("ask.cmd"));
    EXPECT_EQ(text.rfind("old\n", 0), 0u);
    EXPECT_NE(text.find("log off c ask\n"), std::string::npos);
}

TEST_F(FileCommands, Redirect) {
    std::ofstream(in_dir("in1.cio")) << "a";
    std::ofstream(local("in2.cio")) << "b";
    ASSERT_TRUE(fe.run("redirect stdin in1"));
    FILE *first = cur_device_state->redirections[0].file;
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(fe.run("redirect stdin in2"));
    EXPECT_NE(cur_device_state->redirections[0].file, nullptr);
    EXPECT_EQ(std::string(cur_device_state->redirections[0].name), local("in2.cio"));
    ASSERT_TRUE(fe.run("redirect stdout out -o"));
    ASSERT_TRUE(fe.run("redirect"));
    auto lines = fe.last_lines(3);
    EXPECT_EQ(lines[0], "stdin from " + local("in2.cio"));
    EXPECT_EQ(lines[1], "stdout to " + local("out.cio"));
    EXPECT_EQ(lines[2], "stderr off");
    ASSERT_TRUE(fe.run("redirect stdin missing"));
    EXPECT_EQ(fe.errors.back(), "Error opening:" + local("missing.cio"));
    EXPECT_EQ(cur_device_state->redirections[0].active, 1);  // the old one stays
    ASSERT_TRUE(fe.run("redirect off"));
    for (const redirection &r : cur_device_state->redirections) EXPECT_EQ(r.active, 0);
    EXPECT_FALSE(fe.run("redirect stdin x -o"));  // no mode for stdin
}

TEST_F(FileCommands, Path) {
    fs::create_directories(in_dir("sub"));
    fs::create_directories(in_dir("lib"));
    std::ofstream(in_dir("afile")) << "x";
    std::string old = cur_device_record->work_dir;
    ASSERT_TRUE(fe.run("path " + in_dir("afile")));
    EXPECT_EQ(fe.errors.back(), "Error in Path Sp" "ecification.");
    EXPECT_EQ(cur_device_record->work_dir, old);
    ASSERT_TRUE(fe.run("path \"" + in_dir("sub") + "\""));
    EXPECT_EQ(cur_device_record->work_dir, in_dir("sub"));
    ASSERT_TRUE(fe.run("path + " + in_dir("lib")));
    ASSERT_TRUE(fe.run("path + " + in_dir("sub") + "," + in_dir("lib")));
    EXPECT_EQ(source_path_list, in_dir("lib") + "," + in_dir("sub") + "," + in_dir("lib"));
    size_t errors = fe.errors.size();
    ASSERT_TRUE(fe.run("path + " + in_dir("lib") + "," + in_dir("nope")));
    EXPECT_EQ(fe.errors.size(), errors + 1);
    ASSERT_TRUE(fe.run("path"));
    auto lines = fe.last_lines(5);
    EXPECT_EQ(lines[0], "Device Working Directory: " + in_dir("sub"));
    EXPECT_EQ(lines[1], "Alternate Source Paths:");
    EXPECT_EQ(lines[2], in_dir("lib"));
    ASSERT_TRUE(fe.run("path -"));
    EXPECT_TRUE(source_path_list.empty());
    ASSERT_TRUE(fe.run("path"));
    EXPECT_EQ(fe.last_lines(1)[0], "No Alternate Source Paths:");
}

// A directory is the rest of the line: blanks inside it stay, blanks after
// it and a closing quote go.
TEST_F(FileCommands, PathNameIsTheRestOfTheLine) {
    fs::create_directories(in_dir("my dir"));
    fs::create_directories(in_dir("lib"));
    const std::string dir = in_dir("my dir");
    const struct {
        std::string line;
        bool work_dir;  // else added to the search path
    } rows[] = {
        {"path " + dir, true},
        {"path \"" + dir + "\"  \t", true},
        {"path + " + dir + "  ", false},
        {"path + \"" + dir + "\"", false},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.line);
        std::strcpy(cur_device_record->work_dir, "/");
        source_path_list.clear();
        size_t errors = fe.errors.size();
        ASSERT_TRUE(fe.run(r.line));
        EXPECT_EQ(fe.errors.size(), errors);
        if (r.work_dir) EXPECT_EQ(cur_device_record->work_dir, dir);
        else EXPECT_EQ(source_path_list, dir);
    }
}

// Every command that reads, writes or logs a file, on a name that is no
// regular file: refused at once with the command's own error (a FIFO never
// holds the program in open(), and no question asks whether to append to it
// or overwrite it), and the thing left as it was.
TEST_F(FileCommands, NamesThatAreNoRegularFileAreRefusedAndLeftAsTheyAre) {
    no_hang guard(60);
    std::ofstream(in_dir("old.lod")) << "_DATA p 0\n 1\n_END 0 \n";
    const struct {
        const char *line;      // NAME stands for the file
        const char *file;      // the name on the disk
        const char *expect;    // the report (a leading "=" takes the path after it)
        bool in_session;       // printed as a session line, not reported
    } rows[] = {
        // saves, overwriting and appending
        {"save p:$0..$3 NAME -o", "s.lod", "Error opening file.", false},
        {"save p:$0..$3 NAME -a", "s.lod", "Error opening file.", false},
        {"save x:$0..$3 NAME -o", "s.cld", "Error opening file.", false},
        {"save x:$0..$3 NAME -a", "s.cld", "Error opening file.", false},
        {"save m x:$0 NAME -o", "s.mat", "Error opening file.", false},
        {"save m x:$0 NAME -a", "s.mat", "Error opening file.", false},
        // logs and output streams
        {"log c NAME -o", "s.cmd", "Error opening file.", false},
        {"log s NAME -a", "s.log", "Error opening file.", false},
        {"redirect stdout NAME -o", "s.cio", "=Error opening:", false},
        {"redirect stderr NAME -a", "s.cio", "=Error opening:", false},
        {"output p:5 NAME -o", "s.io", "=Error opening:", true},
        // without -a or -o: no question about appending to or overwriting it
        {"save p:$0..$3 NAME", "s.lod", "Error opening file.", false},
        {"save m x:$0 NAME", "s.mat", "Error opening file.", false},
        {"log s NAME", "s.log", "Error opening file.", false},
        {"redirect stdout NAME", "s.cio", "=Error opening:", false},
        {"output p:5 NAME", "s.io", "=Error opening:", true},
        // reads
        {"load NAME", "s.lod", "Error reading input file", false},
        {"load m NAME", "s.lod", "Error reading input file", false},
        {"load b $0 NAME", "s.lod", "Error reading input file", false},
        {"load d NAME", "s.cld", "Error reading symbols", false},
        {"load s NAME", "s.ekm", "=Error reading file:", false},
        {"input p:5 NAME", "s.io", "=Error opening:", true},
        {"redirect stdin NAME", "s.cio", "=Error opening:", false},
        // The reason follows the name and differs with the kind of file.
        {"NAME", "s.cmd", "^Error opening macro file: ", false},
    };
    for (special_kind k : {SPECIAL_FIFO, SPECIAL_DEVICE, SPECIAL_DIR, SPECIAL_SOCKET}) {
        for (const auto &r : rows) {
            std::string line = r.line;
            line.replace(line.find("NAME"), 4, r.file);
            SCOPED_TRACE(std::string(special_name(k)) + ": " + line);
            const std::string path = in_dir(r.file);
            ASSERT_TRUE(make_special(path, k));
            fe.errors.clear();
            ASSERT_TRUE(fe.run(line));
            std::string want = r.expect[0] == '=' || r.expect[0] == '^' ? std::string(r.expect + 1) + local(r.file) : r.expect;
            if (r.in_session) {
                EXPECT_EQ(fe.last_lines(1)[0], want);
            } else {
                ASSERT_FALSE(fe.errors.empty());
                if (r.expect[0] == '^')
                    EXPECT_EQ(fe.errors.back().substr(0, want.size()), want);
                else
                    EXPECT_EQ(fe.errors.back(), want);
            }
            EXPECT_TRUE(still_special(path, k));
            EXPECT_EQ(folder_entries(fe.work_dir()), (std::vector<std::string>{"old.lod", r.file}));
            EXPECT_EQ(command_log, nullptr);
            EXPECT_EQ(cur_device_state->log.file, nullptr);
            EXPECT_EQ(cur_device_state->redirections[0].file, nullptr);
            EXPECT_EQ(cur_device_state->redirections[1].file, nullptr);
            EXPECT_EQ(cur_device_state->redirections[2].file, nullptr);
            fe.run("output off");
            fe.run("input off");
            fs::remove(path);
        }
    }
}

// A name that is not found is named as typed, in the working directory with
// the default extension: not the last place the search looked.
TEST_F(FileCommands, FilesNotFoundAreNamedAsTyped) {
    fs::create_directories(in_dir("elsewhere"));
    source_path_list = in_dir("elsewhere");
    const struct {
        const char *line;
        const char *said;    // the first line printed after the echo
        const char *report;
    } rows[] = {
        {"load s sub/nofile", "Loading State file:", "Error reading file:"},
        {"load sub/nofile", "Loading file:", nullptr},
        {"load d sub/nofile", "Loading Debug info from file:", nullptr},
    };
    const char *const ext[] = {".ekm", ".lod", ".cld"};
    for (size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        SCOPED_TRACE(rows[i].line);
        const std::string want = local((std::string("sub/nofile") + ext[i]).c_str());
        size_t printed = fe.plain_lines().size();
        ASSERT_TRUE(fe.run(rows[i].line));
        std::vector<std::string> lines = fe.plain_lines();
        ASSERT_GT(lines.size(), printed + 1);
        EXPECT_EQ(lines[printed + 1], rows[i].said + want);
        if (rows[i].report) {
            EXPECT_EQ(fe.errors.back(), rows[i].report + want);
        }
    }
    source_path_list.clear();
}

// A full disk: the first failed write of a log names the file and closes the
// log, which then claims nothing; later lines report nothing more.
TEST_F(FileCommands, ALogThatCannotBeWrittenIsNamedAndClosed) {
    const struct {
        const char *open;
        const char *file;
        bool commands;
    } rows[] = {{"log c full -o", "full.cmd", true}, {"log s full -o", "full.log", false}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.open);
        ASSERT_TRUE(fe.run(r.open));
        ASSERT_TRUE(r.commands ? command_log != nullptr : cur_device_state->log.file != nullptr);
        fe.errors.clear();
        {
            full_disk full(64);
            for (int i = 0; i < 20; ++i) ASSERT_TRUE(fe.run("path"));
        }
        ASSERT_EQ(fe.errors.size(), 1u);
        EXPECT_EQ(fe.errors[0], "Error writing file:" + local(r.file));
        EXPECT_EQ(command_log, nullptr);
        EXPECT_EQ(cur_device_state->log.file, nullptr);
        EXPECT_STREQ(cur_device_state->log.name, "");
        long printed = sess_lines_appended;
        ASSERT_TRUE(fe.run("log"));
        EXPECT_EQ(sess_lines_appended, printed + 1);  // the echo alone
        EXPECT_EQ(fe.errors.size(), 1u);
        fs::remove(local(r.file));
    }
}

// A memory save whose write fails says so, and leaves the old file and no
// temporary behind.
TEST_F(FileCommands, AMemorySaveThatCannotBeWrittenSaysSo) {
    for (uint32_t i = 0; i < 0x100; ++i) mem(0, 1, i) = 0x100000 + i;
    const struct {
        const char *line;
        const char *file;
        const char *expect;   // "=" + text: the text and the path
    } rows[] = {
        {"save x:$0..$ff big.lod -o", "big.lod", "=Error writing file:"},
        {"save x:$0..$ff big.lod -a", "big.lod", "=Error writing file:"},
        {"save m x:$0..$ff big.mat -o", "big.mat", "=Error writing file:"},
        {"save x:$0..$ff big.cld -o", "big.cld", "Error saving file."},
        {"save m x:$0..$ff big.mat -a", "big.mat", "=Error writing file:"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.line);
        for (const auto &e : fs::directory_iterator(fe.work_dir())) fs::remove_all(e.path());
        std::ofstream(local(r.file)) << "_DATA x 0\n 1\n_END 0 \n";
        const std::string old = slurp(local(r.file));
        fe.errors.clear();
        {
            full_disk full(256);
            ASSERT_TRUE(fe.run(r.line));
        }
        ASSERT_FALSE(fe.errors.empty());
        EXPECT_EQ(fe.errors.back(), r.expect[0] == '=' ? std::string(r.expect + 1) + local(r.file) : r.expect);
        EXPECT_EQ(slurp(local(r.file)), old);
        EXPECT_EQ(folder_entries(fe.work_dir()), std::vector<std::string>{r.file});
        EXPECT_EQ(fe.errors.size(), 1u);
    }
}

// The commands on the engine's own device and memory layers.
// The engine's own image operations, taken before any test binds the fake.
const image_target_ops engine_image_ops = image_target;

TEST(FileCommandsOnDevice, LoadAndSaveThroughTheMemoryLayer) {
    image_target = engine_image_ops;  // earlier tests in this process bound the fake
    test_fe fe{0};
    fake_target::install();  // memory and registers answered by a recording target
    std::string desc = program;
    desc.replace(desc.find("fileaux prog.asm 1"), 18, "fileaux prog.asm 2");
    ASSERT_FALSE(fixture::make_cld(fe.work_dir(), "prog", desc).empty());
    ASSERT_TRUE(fe.run("load prog.cld"));
    ASSERT_TRUE(fe.errors.empty()) << fe.errors.front();
    uint32_t w[2] = {0, 0};
    ASSERT_EQ(mem_read(0, 0, 0x42, w), 1);
    EXPECT_EQ(w[0], 0x33u);
    EXPECT_EQ(cur_device_state->default_space, 1);  // model 2: x
    // The console shows the load's progress on its own help row.
    EXPECT_NE(std::string(help_line_copy()).find("Loading Dv#0 at "), std::string::npos) << help_line_copy();
    ASSERT_TRUE(fe.run("save p:$40..$43 back.lod -o"));
    std::string text = slurp(fe.work_dir() + "/back.lod");
    EXPECT_NE(text.find(" 11 22 33 44\n_END 40 \n"), std::string::npos) << text;
}

// A block whose end lies below its start wraps round the region's addresses
// in every save, as display shows it: from the start to the top, then from
// 0 to the end.
TEST(FileCommandsOnDevice, ReversedBlocksWrapRoundTheRegion) {
    image_target = engine_image_ops;
    test_fe fe{0};
    fake_target::install();
    const uint32_t values[4] = {0x11, 0x22, 0x33, 0x44};
    const uint32_t addresses[4] = {0xfffffe, 0xffffff, 0, 1};
    for (int i = 0; i < 4; ++i) {
        uint32_t w[2] = {values[i], 0};
        ASSERT_EQ(mem_write(0, 1, addresses[i], w), 1);
    }
    ASSERT_TRUE(fe.run("display x:$fffffe..$1"));
    std::string shown;
    for (const std::string &l : fe.plain_lines()) shown += l + "\n";
    EXPECT_NE(shown.find("x:$000000=        $000033        $000044"), std::string::npos) << shown;
    EXPECT_NE(shown.find("x:$fffffe=        $000011        $000022"), std::string::npos) << shown;

    ASSERT_TRUE(fe.run("save x:$fffffe..$1 w.lod -o"));
    ASSERT_TRUE(fe.run("save m x:$fffffe..$1 w.mat -o"));
    ASSERT_TRUE(fe.run("save x:$fffffe..$1 w.cld -o"));
    EXPECT_TRUE(fe.errors.empty()) << fe.errors.front();
    std::string lod = slurp(fe.work_dir() + "/w.lod");
    EXPECT_NE(lod.find("_DATA x fffffe\n 11 22\n_DATA x 0\n 33 44\n"), std::string::npos) << lod;
    EXPECT_EQ(slurp(fe.work_dir() + "/w.mat"), "000011\n000022\n000033\n000044\n");
    // The image and the load file bring the four words back.
    for (const char *file : {"w.cld", "w.lod"}) {
        SCOPED_TRACE(file);
        for (uint32_t a : addresses) {
            uint32_t zero[2] = {0, 0};
            ASSERT_EQ(mem_write(0, 1, a, zero), 1);
        }
        ASSERT_TRUE(fe.run(std::string("load m ") + file));
        EXPECT_TRUE(fe.errors.empty()) << fe.errors.front();
        for (int i = 0; i < 4; ++i) {
            uint32_t w[2] = {0, 0};
            ASSERT_EQ(mem_read(0, 1, addresses[i], w), 1);
            EXPECT_EQ(w[0], values[i]) << std::hex << addresses[i];
        }
    }
}
