// Session commands: streams, system, quit, more.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/cmdline/engine_line.h"
#include "engine/session/macro_file.h"
#include "engine/session/sess_print.h"
#include "engine/commands/sesscmd_session.h"
#include "support/test_fe.h"
#include "target/device.h"

namespace {

// One record per call to the shell runner. has_command separates a null command (a bare "system")
// from an empty one.
struct runner_call {
    std::string shell;
    std::string command;
    bool has_command;
};
std::vector<runner_call> runner_calls;
int runner_result = 0;
int runner_errno = 0;

// Records the call and sets errno to runner_errno before returning runner_result. The code under
// test then sees a failure as it would see one from a real runner, with its errno set.
int fake_runner(const char *shell, const char *command) {
    runner_calls.push_back({shell, command ? command : "", command != nullptr});
    errno = runner_errno;
    return runner_result;
}

// Clears the recorded calls, sets what the next call returns, and installs fake_runner through the
// sesscmd_system_runner hook. Each case calls it before its fe.run.
void use_fake_runner(int result, int err) {
    runner_calls.clear();
    runner_result = result;
    runner_errno = err;
    sesscmd_system_runner = fake_runner;
}

// Runs a typed line and then the command files it started, as the console
// main loop does.
void run_with_files(test_fe &fe, const std::string &line) {
    fe.run(line);
    // The guard stops after 1000 lines, so a command file that never ends cannot hang the test.
    for (int guard = 0; macro_active && guard < 1000; ++guard) {
        char buf[256] = {};
        // Reading the next line may end the file and clear macro_active, so the line is executed
        // only while the file is still active.
        macro_next_line(current_device, buf);
        if (macro_active) engine_execute_checked_line(buf);
    }
}

}  // namespace

TEST(SessStreams, ShowEnableDisable) {
    test_fe fe;
    struct {
        const char *line;
        // A value of -1 marks a refused line. After a refusal the flag must keep the value it had
        // before.
        int enabled;  // afterwards, or -1 refused
    } cases[] = {
        {"streams d", 0}, {"streams", 0}, {"streams enable", 1}, {"str disable", 0},
        {"streams e", 1}, {"streams x", -1}, {"streams e d", -1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.line);
        // "streams" with no argument only shows the state. One enable or disable word sets it, and
        // an unknown word or two words are refused.
        int before = device_states[0]->hostio_enabled;
        bool ok = fe.run(c.line);
        EXPECT_EQ(ok, c.enabled >= 0);
        EXPECT_EQ(device_states[0]->hostio_enabled, c.enabled >= 0 ? c.enabled : before);
    }
    // Showing the stream state switches the device back to view 0 so the answer is seen.
    device_states[0]->view_mode = 2;
    fe.run("streams");
    EXPECT_EQ(fe.last_lines(1)[0], "streams enabled");
    EXPECT_EQ(device_states[0]->view_mode, 0);
    fe.run("streams d");
    fe.run("streams");
    EXPECT_EQ(fe.last_lines(1)[0], "streams disabled");
}

TEST(SessMore, SetsPaging) {
    test_fe fe;
    // A bare "m" leaves paging at 1 here. "more on" is refused with "Invalid parameter" and leaves
    // paging as it was.
    EXPECT_TRUE(fe.run("more off"));
    EXPECT_EQ(more_paging, 0);
    EXPECT_TRUE(fe.run("m"));
    EXPECT_EQ(more_paging, 1);
    EXPECT_FALSE(fe.run("more on"));
    EXPECT_EQ(fe.refusals.back().message, "Invalid parameter");
    EXPECT_EQ(more_paging, 1);
}

TEST(SessSystem, FormsReachTheShell) {
    test_fe fe(0);
    ::setenv("SHELL", "/bin/sh", 1);
    struct {
        const char *line;
        bool has_command;
        const char *command;
        // Only a command given without -c waits for a key at the return prompt, so those cases
        // queue Return (13) first. A bare "system" and the -c forms wait for nothing.
        int waits;  // key waits for the return prompt
    } cases[] = {
        {"system", false, "", 0},
        {"system ls -l  \"a b\"", true, "ls -l  \"a b\"", 1},
        {"sy -c make all", true, "make all", 0},
        {"system echo A;B", true, "echo A;B", 1},
        {"system -c echo  \"a \" \t ", true, "echo  \"a \"", 0},
        {"system \"/opt/my tools/run\" -v", true, "\"/opt/my tools/run\" -v", 1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.line);
        use_fake_runner(0, 0);
        int restores = fe.restores, inits = fe.screen_inits;
        // An empty queue afterwards shows that the command took exactly the key waits expected of
        // it.
        if (c.waits) fe.keys.push_back(13);
        ASSERT_TRUE(fe.run(c.line));
        ASSERT_EQ(runner_calls.size(), 1u);
        EXPECT_EQ(runner_calls[0].shell, "/bin/sh");
        EXPECT_EQ(runner_calls[0].has_command, c.has_command);
        // The command reaches the runner as typed after "system" or "-c", with inner spacing and
        // quotes kept and trailing blanks and tabs dropped.
        EXPECT_EQ(runner_calls[0].command, c.command);
        // Each run restores the screen once before the shell and initialises it once after.
        EXPECT_EQ(fe.restores, restores + 1);
        EXPECT_EQ(fe.screen_inits, inits + 1);
        EXPECT_TRUE(fe.keys.empty());
    }
    // "-c" with nothing after it is refused and reaches no runner.
    EXPECT_FALSE(fe.run("system -c"));
    EXPECT_EQ(fe.refusals.back().message, "Need more parameters");
}

// ComSpec names the shell when set; the user's SHELL stands in for it, and
// the POSIX shell when neither is set.
TEST(SessSystem, ShellIsComSpecThenShellThenSh) {
    test_fe fe(0);
    const struct {
        // An empty value counts as unset: ComSpec "" falls through to SHELL, and both empty fall
        // through to /bin/sh.
        const char *comspec;   // null: unset
        const char *shell;
        const char *used;
    } rows[] = {
        {"/opt/comspec-shell", "/bin/bash", "/opt/comspec-shell"},
        {"/opt/comspec-shell", nullptr, "/opt/comspec-shell"},
        {nullptr, "/bin/bash", "/bin/bash"},
        {"", "/bin/bash", "/bin/bash"},
        {nullptr, nullptr, "/bin/sh"},
        {"", "", "/bin/sh"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(std::string(r.comspec ? r.comspec : "(unset)") + " / " + (r.shell ? r.shell : "(unset)"));
        if (r.comspec) ::setenv("ComSpec", r.comspec, 1);
        else ::unsetenv("ComSpec");
        if (r.shell) ::setenv("SHELL", r.shell, 1);
        else ::unsetenv("SHELL");
        // The bare form and the -c form must pick the same shell.
        for (const char *line : {"system", "system -c true"}) {
            use_fake_runner(0, 0);
            ASSERT_TRUE(fe.run(line));
            ASSERT_EQ(runner_calls.size(), 1u);
            EXPECT_EQ(runner_calls[0].shell, r.used) << line;
        }
    }
    ::unsetenv("ComSpec");
    ::setenv("SHELL", "/bin/sh", 1);
}

TEST(SessSystem, ShellThatCannotStartPrintsTheLibraryText) {
    test_fe fe(0);
    // A runner that returns -1 with ENOENT makes the command print the library's text for ENOENT
    // as an ordinary line, not report an error.
    use_fake_runner(-1, ENOENT);
    ASSERT_TRUE(fe.run("system -c nosuchcmd"));
    EXPECT_EQ(fe.last_lines(1)[0], std::strerror(ENOENT));
    EXPECT_TRUE(fe.errors.empty());
    // An ordinary failing command is not an error and prints nothing extra.
    use_fake_runner(3, 0);
    ASSERT_TRUE(fe.run("system -c false"));
    EXPECT_EQ(fe.last_lines(1)[0], "system -c false");
    EXPECT_TRUE(fe.errors.empty());
    // The session goes on.
    EXPECT_TRUE(fe.run("streams"));
}

TEST(SessSystem, RealShellRunsTheCommandAsOneArgument) {
    test_fe fe(0);
    ::setenv("SHELL", "/bin/sh", 1);
    // The whole text after -c goes to the shell as one command, so the shell's own quoting keeps
    // the two spaces and performs the redirection. The file appears in fe.work_dir(), and exit 3
    // is not an error.
    ASSERT_TRUE(fe.run("system -c echo 'a  b' > out.txt; exit 3"));
    std::ifstream in(fe.work_dir() + "/out.txt");
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "a  b");
    EXPECT_TRUE(fe.errors.empty());
    // A shell that does not exist: the library's text.
    ::setenv("SHELL", "/nonexistent/shell", 1);
    // A shell that cannot be started prints the library's ENOENT text, and the command still
    // succeeds.
    ASSERT_TRUE(fe.run("system -c true"));
    EXPECT_EQ(fe.last_lines(1)[0], std::strerror(ENOENT));
    ::setenv("SHELL", "/bin/sh", 1);
}

TEST(SessQuit, ExitStatusFollowsExitOnError) {
    // With a typed quit the status is 0. From a command file, "quit e" makes a later failing line
    // end the program with status 1. "quit d" turns that off again, and a file without a failure
    // ends through its own quit with 0.
    struct {
        const char *file;      // command file run before, or null
        int expected_status;
    } cases[] = {
        {nullptr, 0},
        {"quit e\npath /no/such/dir/at/all\nstreams\n", 1},
        {"quit e\nquit d\npath /no/such/dir/at/all\nquit\n", 0},
        {"quit e\nstreams\nquit\n", 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.file ? c.file : "typed");
        test_fe fe(0);
        if (!c.file) {
            try {
                fe.run("quit");
                ADD_FAILURE() << "quit returned";
            } catch (const test_fe::quit_requested &q) {
                EXPECT_EQ(q.status, c.expected_status);
                EXPECT_FALSE(q.via_fe_quit);
            }
            continue;
        }
        // Writes the command file into the front end's work directory, and the typed "batch" line
        // starts it.
        std::ofstream(fe.work_dir() + "/batch.cmd") << c.file;
        try {
            run_with_files(fe, "batch");
            ADD_FAILURE() << "the file did not end the program";
        } catch (const test_fe::quit_requested &q) {
            EXPECT_EQ(q.status, c.expected_status);
        }
        // When the program ends from a file, the file is no longer active and the screen has been
        // restored at least once.
        EXPECT_EQ(macro_active, 0);
        EXPECT_GE(fe.restores, 1);
    }
}

TEST(SessQuit, WindowedProgramUsesItsQuitService) {
    test_fe fe(1);
    // The windowed front end ends through its own quit service, marked by via_fe_quit, where the
    // typed console quit is not.
    EXPECT_THROW(fe.run("quit"), test_fe::quit_requested);
    EXPECT_TRUE(fe.last_quit.via_fe_quit);
    // "quit e" and "q d" only set or clear quit_on_error and return normally. An unknown argument
    // is refused.
    EXPECT_TRUE(fe.run("quit e"));
    EXPECT_EQ(quit_on_error, 1);
    EXPECT_TRUE(fe.run("q d"));
    EXPECT_EQ(quit_on_error, 0);
    EXPECT_FALSE(fe.run("quit now"));
}
