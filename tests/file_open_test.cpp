// The one way files are opened: regular files only, never a wait in open(),
// through symbolic links to the file they name.
#include <gtest/gtest.h>

#include "platform/file_open.h"
#include "platform/file_stage.h"

#include <fcntl.h>
#include <signal.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

namespace {
// Who owns a link or a folder in the cases below.
enum owner { ME, OTHER, THIRD };
uid_t uid_of(owner o) { return o == ME ? geteuid() : o == OTHER ? 65534 : 65533; }
}  // namespace

// In a folder that everyone may write and that is sticky (the shared
// temporary folder), a link at the name a user saves to is followed only
// when it is the user's or the folder owner's, dangling or not, at every
// hop of a chain; elsewhere links are followed as always.  A refused link
// leaves the file it names as it was, creates nothing and stages nothing.
TEST_F(FileOpen, LinksInASharedStickyFolderAreFollowedOnlyFromTheirOwners) {
    const struct {
        const char *what;
        unsigned folder_mode;
        owner folder, link;
        bool dangling;
        bool via_hop;  // reached through a link of the user's in a plain folder
        bool followed;
    } rows[] = {
        {"the user's link", 01777, ME, ME, false, false, true},
        {"the user's dangling link", 01777, ME, ME, true, false, true},
        {"another's link", 01777, ME, OTHER, false, false, false},
        {"another's dangling link", 01777, ME, OTHER, true, false, false},
        {"another's link at the end of a chain", 01777, ME, OTHER, false, true, false},
        {"the folder owner's link", 01777, OTHER, OTHER, false, false, true},
        {"the folder owner's dangling link", 01777, OTHER, OTHER, true, false, true},
        {"the user's link in another's folder", 01777, OTHER, ME, false, false, true},
        {"a third one's link in another's folder", 01777, OTHER, THIRD, false, false, false},
        {"another's link, folder not sticky", 00777, ME, OTHER, false, false, true},
        {"another's link, folder not writable by all", 01775, ME, OTHER, false, false, true},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        if (geteuid() != 0 && (r.folder != ME || r.link != ME)) {
            std::printf("  (skipped as an ordinary user: %s)\n", r.what);
            continue;
        }
        fs::remove_all(at("shared"));
        fs::remove_all(at("home"));
        fs::remove_all(at("hop"));
        fs::create_directories(at("shared"));
        fs::create_directories(at("home"));
        std::ofstream(at("home/real")) << "mine\n";
        fs::create_symlink(at(r.dangling ? "home/none" : "home/real"), at("shared/link"));
        if (r.via_hop) fs::create_symlink(at("shared/link"), at("hop"));
        ASSERT_EQ(lchown(at("shared/link").c_str(), uid_of(r.link), (gid_t)-1), 0);
        ASSERT_EQ(chown(at("shared").c_str(), uid_of(r.folder), (gid_t)-1), 0);
        ASSERT_EQ(chmod(at("shared").c_str(), r.folder_mode), 0);
        const std::string name = at(r.via_hop ? "hop" : "shared/link");
        const std::string end = at(r.dangling ? "home/none" : "home/real");

        std::string target;
        errno = 0;
        EXPECT_EQ(file_replace_target(name.c_str(), target), r.followed ? 1 : 0);
        if (r.followed) EXPECT_EQ(target, end);
        else EXPECT_EQ(errno, EACCES);
        {
            file_stage s;
            ASSERT_EQ(file_stage_open(s, name.c_str()), r.followed ? 1 : 0);
            if (r.followed) {
                std::fputs("new\n", s.fp);
                ASSERT_EQ(file_stage_commit(s), 1);
            } else {
                EXPECT_EQ(file_stage_open_failure(s), "");  // the target's refusal, no temporary's
            }
        }
        if (r.followed) EXPECT_EQ(slurp(end), "new\n");
        else if (r.dangling) EXPECT_FALSE(fs::exists(end));
        else EXPECT_EQ(slurp(end), "mine\n");
        EXPECT_TRUE(fs::is_symlink(at("shared/link")));
        size_t entries = 0;
        for (const auto &e : fs::directory_iterator(at("home"))) entries += e.path().filename().string()[0] == '.';
        EXPECT_EQ(entries, 0u);  // no temporary left
    }
    chmod(at("shared").c_str(), 0700);
}

// A stage works in the folder it was opened in, whatever becomes of that
// folder's name: moved during the write, the commit lands in it (beside
// the file it replaces, which moved with it) and an abandon removes the
// temporary from it; nothing is left under either name.
TEST_F(FileOpen, AStageStaysInItsFolderWhenTheFolderIsMoved) {
    for (bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "committed" : "abandoned");
        fs::remove_all(at("before"));
        fs::remove_all(at("after"));
        fs::create_directories(at("before"));
        std::ofstream(at("before/out")) << "old\n";
        {
            file_stage s;
            ASSERT_EQ(file_stage_open(s, at("before/out").c_str()), 1);
            std::fputs("new\n", s.fp);
            fs::rename(at("before"), at("after"));
            if (commit) EXPECT_EQ(file_stage_commit(s), 1) << std::strerror(errno);
            else file_stage_abandon(s);
        }
        EXPECT_FALSE(fs::exists(at("before")));
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(at("after"))) names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"out"});
        EXPECT_EQ(slurp(at("after/out")), commit ? "new\n" : "old\n");
    }
}

namespace {
int marker_fd = -1;
// A handler of the program's own (as the terminal's restore is): it leaves
// a mark, then ends the program with the signal.
void own_handler(int sig) {
    char b = 'h';
    (void)!write(marker_fd, &b, 1);
    signal(sig, SIG_DFL);
    raise(sig);
}
}  // namespace

// SIGTERM and SIGHUP during a stage remove its temporary before the
// program ends, and the program still ends as it would have (by the
// signal, its own handler run first); an ignored signal is left ignored.
// Once the stage is over the signals are as they were.
TEST_F(FileOpen, TerminatingSignalsRemoveAnOpenTemporary) {
    enum before_kind { DEFAULT, OWN_HANDLER, IGNORED };
    const struct {
        int sig;
        before_kind before;
    } rows[] = {
        {SIGTERM, DEFAULT}, {SIGHUP, DEFAULT}, {SIGTERM, OWN_HANDLER}, {SIGHUP, OWN_HANDLER}, {SIGHUP, IGNORED},
    };
    for (const auto &r : rows) {
        static const char *const befores[] = {"", ", own handler", ", ignored"};
        SCOPED_TRACE(std::string(strsignal(r.sig)) + befores[r.before]);
        fs::remove_all(at("f"));
        fs::create_directories(at("f"));
        std::ofstream(at("f/out")) << "old\n";
        int marks[2];
        ASSERT_EQ(pipe(marks), 0);
        pid_t pid = fork();
        if (pid == 0) {
            marker_fd = marks[1];
            if (r.before == OWN_HANDLER) signal(r.sig, own_handler);
            if (r.before == IGNORED) signal(r.sig, SIG_IGN);
            struct sigaction was, now;
            sigaction(r.sig, nullptr, &was);
            {
                file_stage s;
                if (!file_stage_open(s, at("f/out").c_str())) _exit(2);
                std::fputs("new\n", s.fp);
                std::fflush(s.fp);
                raise(r.sig);
                if (!file_stage_commit(s)) _exit(3);
            }
            sigaction(r.sig, nullptr, &now);
            _exit(now.sa_handler == was.sa_handler ? 0 : 4);
        }
        close(marks[1]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        char mark = 0;
        const bool marked = read(marks[0], &mark, 1) == 1;
        close(marks[0]);
        if (r.before == IGNORED) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            EXPECT_EQ(slurp(at("f/out")), "new\n");
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == r.sig) << status;
            EXPECT_EQ(marked, r.before == OWN_HANDLER);
            EXPECT_EQ(slurp(at("f/out")), "old\n");
        }
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(at("f"))) names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"out"});
    }
}

// Out of a stage, the signals are the program's own again.
TEST_F(FileOpen, AStageGivesTheSignalsBackWhenItEnds) {
    for (int sig : {SIGTERM, SIGHUP}) {
        struct sigaction was, during, after;
        sigaction(sig, nullptr, &was);
        {
            file_stage s;
            ASSERT_EQ(file_stage_open(s, at("out").c_str()), 1);
            sigaction(sig, nullptr, &during);
            ASSERT_EQ(file_stage_commit(s), 1);
        }
        sigaction(sig, nullptr, &after);
        EXPECT_NE((void *)during.sa_handler, (void *)was.sa_handler) << strsignal(sig);
        EXPECT_EQ((void *)after.sa_handler, (void *)was.sa_handler) << strsignal(sig);
    }
}
