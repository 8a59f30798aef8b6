// kmrcon as a process in line mode against vexlinkd: command lines from a
// piped script, the session as plain lines on standard output.
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <memory>
#include <poll.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <cstring>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "base/reset.h"
#include "console/input_console.h"
#include "console/input_startup.h"
#include "link_fake_peer.h"
#include "engine/session/sess_devices.h"
#include "platform/clock.h"
#include "platform/term_fake.h"
#include "support/test_fe.h"

namespace {

std::string build_dir()
{
    const char *b = getenv("KMR_BUILD_DIR");
    return b ? b : ".";
}

// vexlinkd on a free loopback port, for the life of the object.  With a
// request log, finish() stops it and returns what it printed.
struct vexlinkd {
    pid_t pid = -1;
    int port = 0;
    FILE *out = nullptr;
    explicit vexlinkd(int devices, bool running = false, bool log = false, int on_port = 0)
    {
        std::string port_text = std::to_string(on_port);
        int p[2];
        if (pipe(p) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            dup2(p[1], 1);
            dup2(p[1], 2);
            close(p[0]);
            std::string exe = build_dir() + "/vexlinkd";
            std::string n = std::to_string(devices);
            std::vector<const char *> args = {"vexlinkd", "--port", port_text.c_str(), "--devices", n.c_str()};
            if (running)
                args.push_back("--running");
            if (log)
                args.push_back("--log");
            args.push_back(nullptr);
            execv(exe.c_str(), const_cast<char *const *>(args.data()));
            _exit(127);
        }
        close(p[1]);
        out = fdopen(p[0], "r");
        char line[256];
        // "vexlinkd: N DSP(s) on 127.0.0.1:PORT"
        if (out && fgets(line, sizeof line, out)) {
            const char *colon = strrchr(line, ':');
            if (colon)
                port = atoi(colon + 1);
        }
        if (out && !log) {
            fclose(out);
            out = nullptr;
        }
    }
    std::string finish()
    {
        std::string text;
        if (pid > 0) {
            kill(pid, SIGTERM);
            if (out) {
                char buf[4096];
                size_t n;
                while ((n = fread(buf, 1, sizeof buf, out)) > 0)
                    text.append(buf, n);
            }
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
        if (out) {
            fclose(out);
            out = nullptr;
        }
        return text;
    }
    ~vexlinkd() { finish(); }
    // The server goes away at once, as a crashed or unplugged adapter does.
    void vanish()
    {
        if (pid <= 0)
            return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    std::string iface() const { return "server:127.0.0.1:" + std::to_string(port); }
};

struct result {
    std::string out;
    int status;
    std::vector<std::string> lines() const
    {
        std::vector<std::string> v;
        std::stringstream s(out);
        std::string l;
        while (std::getline(s, l))
            v.push_back(l);
        return v;
    }
};

class LineMode : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        char tmpl[] = "/tmp/kmrline.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    void file(const std::string &name, const std::string &text) { std::ofstream(dir + "/" + name) << text; }
    // Runs kmrcon in dir with the script on standard input.
    // streams: where standard error (and output) go besides the pipe read
    // here (by default, the pipe reads standard output alone).
    result kmrcon(const std::vector<std::string> &args, const std::string &script,
                  const std::string &env = "", const std::string &streams = "2>/dev/null")
    {
        file("script.in", script);
        std::string cmd = "cd '" + dir + "' && env -u VLDEV -u DIZODAV ASAN_OPTIONS=detect_leaks=0 " + env +
                          " '" + build_dir() + "/kmrcon'";
        for (auto &a : args)
            cmd += " '" + a + "'";
        cmd += " < script.in " + streams;
        result r;
        FILE *p = popen(cmd.c_str(), "r");
        if (!p)
            return {"", -1};
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            r.out.append(buf, n);
        int st = pclose(p);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return r;
    }
};

TEST_F(LineMode, BannerStartupFileRefusedLineAndEndOfInput)
{
    vexlinkd server(1);
    ASSERT_GT(server.port, 0);
    file("startup.cmd", "; from the start-up file\n\n   ; second line\n");
    result r = kmrcon({"-d", server.iface()}, "; typed\nbogus 12\n;last\n");
    std::vector<std::string> want = {
        "Halvern 78400 DSP Debugger: Version 1.00",
        "startup.cmd",
        "; from the start-up file",
        "; second line",
        "; typed",
        "bogus 12",
        "Too many parameters (column 7)",
        ";last",
    };
    std::vector<std::string> got = r.lines();
    ASSERT_EQ(got.size(), want.size()) << r.out;
    for (size_t i = 0; i < want.size(); i++) {
        if (want[i] == "startup.cmd")
            EXPECT_TRUE(got[i].size() >= 11 && got[i].compare(got[i].size() - 11, 11, "startup.cmd") == 0) << got[i];
        else
            EXPECT_EQ(got[i], want[i]);
    }
    EXPECT_EQ(r.status, 0);
}

TEST_F(LineMode, CommandFileArgumentRunsInsteadOfTheStartupFile)
{
    vexlinkd server(1);
    file("startup.cmd", "; not this one\n");
    file("mine.cmd", "; mine\nother\n");
    file("other.cmd", "; other\n");
    result r = kmrcon({"-d", server.iface(), "mine"}, "");
    std::vector<std::string> want = {"Halvern 78400 DSP Debugger: Version 1.00", "mine", "; mine", "other",
                                     "; other"};
    EXPECT_EQ(r.lines(), want);
}

TEST_F(LineMode, InterfaceFromTheEnvironmentAndMissingStartupFile)
{
    vexlinkd server(1);
    result r = kmrcon({}, "; only\n", "VLDEV=" + server.iface());
    std::vector<std::string> want = {"Halvern 78400 DSP Debugger: Version 1.00", "; only"};
    EXPECT_EQ(r.lines(), want);
    r = kmrcon({}, "; only\n", "DIZODAV=" + server.iface());
    EXPECT_EQ(r.lines(), want);
}

TEST_F(LineMode, StartupPathWithABlankIsNotStarted)
{
    vexlinkd server(1);
    std::filesystem::create_directory(dir + "/my dir");
    file("my dir/startup.cmd", "; should not run\n");
    result r = kmrcon({"-d", server.iface(), "my dir/startup.cmd"}, "");
    EXPECT_EQ(r.out.find("; should not run"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 0);
}

// A script must see the failure: the message, and a failure status.
TEST_F(LineMode, NoBoardMeansAMessageAndAFailureStatus)
{
    // A port where nothing listens any more.
    int dead;
    {
        vexlinkd server(1);
        dead = server.port;
    }
    result r = kmrcon({"-d", "server:127.0.0.1:" + std::to_string(dead)}, "; never\n");
    EXPECT_EQ(r.out, "Unable to locate host interface board\n");
    EXPECT_NE(r.status, 0);
}

TEST_F(LineMode, HelpOptionPrintsTheUsage)
{
    for (const char *option : {"-h", "--help"}) {
        SCOPED_TRACE(option);
        result r = kmrcon({option}, "; never\n");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind("Usage: kmrcon [-d interface] [command_file]\n", 0), 0u) << r.out;
        for (const char *word : {"VLDEV", "DIZODAV", "server:"})
            EXPECT_NE(r.out.find(word), std::string::npos) << word;
        EXPECT_EQ(r.out.find("Error opening macro file"), std::string::npos);
        EXPECT_EQ(r.out.find("; never"), std::string::npos);
    }
}

TEST_F(LineMode, MacroErrorsInAScript)
{
    vexlinkd server(1);
    file("bad.cmd", "; fine\nbogus 1 2\n; never\n");
    result r = kmrcon({"-d", server.iface()}, "bad\n; after\n");
    std::vector<std::string> want = {"Halvern 78400 DSP Debugger: Version 1.00",
                                     "bad", "; fine", "bogus 1 2", "Too many parameters (column 7)",
                                     "Error in Macro: ./bad.cmd, line 2", "; after"};
    EXPECT_EQ(r.lines(), want);
}

// Exit-on-error mode ends a script on its first reported error as it ends a
// command file: "quit ;on error" and status 1, and nothing after the error
// runs.  Every kind of error a line can meet: a failing command, a C
// expression, a refused line, a command file that is not there.
TEST_F(LineMode, ExitOnErrorEndsAScriptAsItEndsACommandFile)
{
    const char *const errors[] = {
        "load nofile.cld",    // the command fails
        "evaluate {nosuch}",  // the expression is refused
        "brk p:$100",         // the line is refused
        "bogus 1 2",          // no such command
        "nosuchcmd",          // no such command file
    };
    const std::string after = " Hex:000031 Uns:00049";
    for (const char *error : errors) {
        for (int in_file = 0; in_file < 2; in_file++) {
            SCOPED_TRACE(std::string(error) + (in_file ? " (command file)" : " (piped)"));
            std::string lines = std::string("quit e\n") + error + "\nevaluate $31\n";
            file("lines.cmd", lines);
            result r = kmrcon({}, in_file ? "lines\nevaluate $31\n" : lines);
            EXPECT_EQ(r.status, 1) << r.out;
            std::vector<std::string> got = r.lines();
            ASSERT_FALSE(got.empty());
            EXPECT_EQ(got.back(), "quit ;on error") << r.out;
            EXPECT_EQ(r.out.find(after), std::string::npos) << r.out;
        }
        // Without the mode the script goes on past the error.
        result r = kmrcon({}, std::string("quit e\nquit d\n") + error + "\nevaluate $31\n");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find(after), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("quit ;on error"), std::string::npos) << r.out;
    }
}

// Output that could not be written is a failure, however the script ends:
// said once on standard error, status 1.  A reader that leaves (a broken
// pipe with the signal ignored) ends it quietly, as before.
TEST_F(LineMode, LostOutputFailsTheRun)
{
    const std::string full = "kmrcon: cannot write output: No space left on device\n";
    std::string many;
    for (int i = 0; i < 300; i++)
        many += "help\n";  // more than the output buffer holds
    struct {
        const char *name;
        std::vector<std::string> args;
        std::string script;
        const char *out;  // where standard output goes
        int status;
        std::string err;  // all of standard error
    } cases[] = {
        {"quit", {}, "help\nevaluate 1\nquit\n", "/dev/full", 1, full},
        {"end of input", {}, "help\nevaluate 1\n", "/dev/full", 1, full},
        {"end of input, failing all along", {}, many, "/dev/full", 1, full},
        {"quit e after an error", {}, "quit e\nbogus 1 2\nevaluate 1\n", "/dev/full", 1, full},
        {"quit e without an error", {}, "quit e\nevaluate 1\n", "/dev/full", 1, full},
        {"usage", {"-h"}, "", "/dev/full", 1, full},
        {"no board", {"-d", "server:127.0.0.1:1"}, "", "/dev/full", 1, full},
        {"written", {}, "help\nevaluate 1\nquit\n", "/dev/null", 0, ""},
        {"written, end of input", {}, many, "/dev/null", 0, ""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        result r = kmrcon(c.args, c.script, "", std::string("2>&1 >") + c.out);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.err);
    }
    // The reader takes one line and goes; the rest fails with EPIPE.
    file("script.in", many);
    std::string cmd = "cd '" + dir + "' && trap '' PIPE && (env -u VLDEV -u DIZODAV ASAN_OPTIONS=detect_leaks=0 '" +
                      build_dir() + "/kmrcon' < script.in 2>err.txt; echo $? > status.txt) | head -1 > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream status(dir + "/status.txt"), err(dir + "/err.txt");
    std::string st((std::istreambuf_iterator<char>(status)), {}), e((std::istreambuf_iterator<char>(err)), {});
    EXPECT_EQ(st, "0\n");
    EXPECT_EQ(e, "");
}

// A command file's lines follow each other at once: a step a line started
// must have stopped, and its stop been shown, before the next line, or the
// next step is refused ("Device is not in debug mode").  The file gives the
// session the same lines run piped gives, on the built-in board and on a
// server, and a long file of steps is not slowed by a wait per line.
TEST_F(LineMode, ACommandFileOfStepsRunsAsThePipedLines)
{
    vexlinkd server(1);
    ASSERT_GT(server.port, 0);
    const std::vector<std::vector<std::string>> doors = {{}, {"-d", server.iface()}};
    const std::string steps = "step\nstep\nstep\nevaluate h pc\n";
    file("three.cmd", steps);
    for (const auto &door : doors) {
        SCOPED_TRACE(door.empty() ? "built-in board" : "server");
        // The server keeps its device between sessions: each starts at 0.
        std::vector<std::string> piped = kmrcon(door, "change pc 0\n" + steps).lines();
        std::vector<std::string> filed = kmrcon(door, "change pc 0\nthree\n").lines();
        ASSERT_EQ(filed.size(), piped.size() + 1) << "file:\n" << kmrcon(door, "three\n").out;
        EXPECT_EQ(filed[2], "three");
        filed.erase(filed.begin() + 2);
        EXPECT_EQ(filed, piped);
        EXPECT_EQ(piped.back(), " Hex:000003");
    }
    // Many steps: every one runs, in about the time the piped lines take.
    std::string many;
    for (int i = 0; i < 200; i++)
        many += "step in\n";
    many += "evaluate h pc\n";
    file("many.cmd", many);
    auto timed = [&](const std::string &script, double *seconds) {
        auto t0 = std::chrono::steady_clock::now();
        result r = kmrcon({}, script);
        *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        return r;
    };
    double piped_s = 0, filed_s = 0;
    result piped = timed(many, &piped_s);
    result filed = timed("many\n", &filed_s);
    EXPECT_EQ(filed.out.find("not in debug mode"), std::string::npos) << filed.out;
    EXPECT_EQ(filed.lines().back(), " Hex:0000c8");
    EXPECT_EQ(piped.lines().back(), " Hex:0000c8");
    // A wait of the whole grace per line would take 50 s.
    EXPECT_LT(filed_s, piped_s * 3 + 5) << "piped " << piped_s << " s, file " << filed_s << " s";
}

// A question asked by a command file's line is answered by the file's next
// line, not by the script's: the script's next line runs as a command after
// the file, and the file's answer is not run as one.
TEST_F(LineMode, AQuestionInACommandFileIsAnsweredByTheFile)
{
    file("ow.lod", "_START\n");
    file("ow.cmd", "save p:0..3 ow.lod\no\nchange x:0 $111111\n");
    result r = kmrcon({}, "ow\nchange x:1 $222222\ndisplay x:0..1\n");
    std::vector<std::string> want = {"Halvern 78400 DSP Debugger: Version 1.00",
                                     "ow",
                                     "save p:0..3 ow.lod",
                                     "Output file:./ow.lod",
                                     "A file with the same name currently exists - Enter a character:",
                                     "a = append, o = overwrite, c = cancel command :",
                                     "o",
                                     "change x:0 $111111",
                                     "change x:1 $222222",
                                     "display x:0..1",
                                     "x:$000000=        $111111        $222222"};
    std::vector<std::string> got = r.lines();
    ASSERT_GE(got.size(), want.size()) << r.out;
    got.resize(want.size());
    EXPECT_EQ(got, want) << r.out;
    std::ifstream saved(dir + "/ow.lod");
    std::string first;
    std::getline(saved, first);
    EXPECT_NE(first, "_START");
}

// CPU time of kmrcon from /proc, in clock ticks.
long cpu_ticks(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::stringstream rest(stat.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; i++) {
        if (i == 14)
            utime = atol(field.c_str());
        if (i == 15)
            stime = atol(field.c_str());
    }
    return utime + stime;
}

// The target runs from power-on and nobody types: kmrcon must sleep in its
// key waits, not spin.
TEST_F(LineMode, IdleWhileTheTargetRunsCostsLittleCpu)
{
    vexlinkd server(1, true);
    ASSERT_GT(server.port, 0);
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[1]);
        close(out[0]);
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        std::string exe = build_dir() + "/kmrcon";
        std::string iface = server.iface();
        execl(exe.c_str(), "kmrcon", "-d", iface.c_str(), (char *)nullptr);
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    // Start-up is over when the banner has been printed.
    FILE *f = fdopen(out[0], "r");
    char line[256] = {};
    ASSERT_NE(fgets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "Halvern 78400 DSP Debugger: Version 1.00\n");
    long before = cpu_ticks(pid);
    sleep(3);
    long after = cpu_ticks(pid);
    close(in[1]);  // end of input: kmrcon quits
    int status = 0;
    waitpid(pid, &status, 0);
    fclose(f);
    long hz = sysconf(_SC_CLK_TCK);
    ASSERT_GE(before, 0);
    // Under 5% of one core over the three seconds.
    EXPECT_LT(after - before, 3 * hz / 20) << (after - before) << " ticks";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A line that the running device refuses is shown with its message, as
// every refused line is.
TEST_F(LineMode, LinesRefusedWhileTheDeviceRunsAreShown)
{
    vexlinkd server(1, true);
    ASSERT_GT(server.port, 0);
    const std::string refused = "Device is not in debug mode";
    result r = kmrcon({"-d", server.iface()}, "step\nsave s st\ndisplay\n");
    std::vector<std::string> l = r.lines();
    ASSERT_GE(l.size(), 7u) << r.out;
    // The start says the device runs before any line is refused for it.
    EXPECT_EQ(l[1], "Device Dv0 is still running: `force b` stops it");
    EXPECT_EQ(std::vector<std::string>(l.begin() + 2, l.begin() + 7),
              (std::vector<std::string>{"step", refused, "save s st", refused, "display"}))
        << r.out;
    EXPECT_EQ(r.status, 0);
}

// A chain of three: only device 0 is reached at start-up.
TEST_F(LineMode, OnlyDeviceZeroIsProbed)
{
    vexlinkd server(3, false, true);
    ASSERT_GT(server.port, 0);
    result r = kmrcon({"-d", server.iface()}, "");
    EXPECT_EQ(r.status, 0);
    std::string log = server.finish();
    std::stringstream s(log);
    std::string line;
    int per_position[3] = {0, 0, 0};
    int status_0 = 0;
    while (std::getline(s, line)) {
        for (int p = 0; p < 3; p++)
            if (line.find("position " + std::to_string(p) + " ") != std::string::npos)
                per_position[p]++;
        if (line.find("position 0 status") != std::string::npos)
            status_0++;
    }
    EXPECT_GE(status_0, 1) << log;
    EXPECT_GT(per_position[0], 0);
    EXPECT_EQ(per_position[1], 0) << log;
    EXPECT_EQ(per_position[2], 0) << log;
}

TEST(ConsoleArguments, PickTable)
{
    struct {
        std::vector<const char *> argv;
        const char *vldev, *dizodav;
        const char *iface;
        con_iface_source source;
        const char *file;
    } cases[] = {
        {{"kmrcon"}, nullptr, nullptr, "100", CON_IFACE_DEFAULT, ""},
        {{"kmrcon", "-d", "usb"}, "pci", nullptr, "usb", CON_IFACE_OPTION, ""},
        {{"kmrcon", "-d", "usb", "f"}, nullptr, nullptr, "usb", CON_IFACE_OPTION, "f"},
        {{"kmrcon", "-D", "usb", "f"}, "pci", nullptr, "pci", CON_IFACE_VLDEV, ""},  // case matters
        {{"kmrcon", "f"}, nullptr, "isa", "isa", CON_IFACE_DIZODAV, "f"},
        {{"kmrcon", "-d"}, nullptr, nullptr, "100", CON_IFACE_DEFAULT, "-d"},        // one argument
        {{"kmrcon", "-d", "usb", "f", "g"}, nullptr, nullptr, "usb", CON_IFACE_OPTION, ""},
        {{"kmrcon", "a", "b"}, "pci", "isa", "pci", CON_IFACE_VLDEV, ""},
        {{"kmrcon"}, "", "isa", "isa", CON_IFACE_DIZODAV, ""},                       // empty counts as unset
    };
    for (auto &c : cases) {
        static const char *vldev, *dizodav;
        vldev = c.vldev;
        dizodav = c.dizodav;
        auto env = [](const char *name) -> const char * {
            return std::string(name) == "VLDEV" ? vldev : std::string(name) == "DIZODAV" ? dizodav : nullptr;
        };
        con_arguments a = con_pick_arguments(int(c.argv.size()), c.argv.data(), env);
        std::string what = std::to_string(c.argv.size()) + " arguments";
        EXPECT_EQ(a.iface, c.iface) << what;
        EXPECT_EQ(a.source, c.source) << what;
        EXPECT_EQ(a.file, c.file) << what;
    }
}

// Start-up in process against a chain of three: every device exists.
TEST(ConsoleStart, ChainOfThreeGivesThreeDevices)
{
    vexlinkd server(3);
    ASSERT_GT(server.port, 0);
    test_fe fe(0);
    engine_reset();  // start from nothing: no ring, no devices
    engine_exit_hook = [](int status) { throw test_fe::quit_requested{status, false}; };
    term_fake_reset(24, 80);
    con_install(&term_fake);
    con_arguments a;
    a.iface = server.iface();
    ASSERT_EQ(con_start(a), 1);
    for (int d = 0; d < 3; d++)
        EXPECT_NE(device_states[d], nullptr) << d;
    EXPECT_EQ(device_states[3], nullptr);
    EXPECT_EQ(current_device, 0);
    EXPECT_EQ(device_states[0]->running, 0);
    fe_scr_redraw();
    bool banner = false;
    for (int r = 0; r < 21; r++)
        banner |= term_fake_row(r) == "Halvern 78400 DSP Debugger: Version 1.00";
    EXPECT_TRUE(banner);
    term_use(nullptr);
}

// A server that takes the connection and never answers costs the start
// one deadline, not one for the chain count and another for connecting
// again, and is said not to have answered (it never closed).
TEST(ConsoleStart, ASilentServerCostsOneDeadline)
{
    int port = 0;
    const int listen_fd = fake_listen_loopback(&port);
    ASSERT_GE(listen_fd, 0);
    std::atomic<int> taken{0};
    std::atomic<bool> stop{false};
    std::thread taker([&] {
        std::vector<int> held;
        while (!stop) {
            pollfd p{listen_fd, POLLIN, 0};
            if (poll(&p, 1, 5) == 1) {
                held.push_back(accept(listen_fd, nullptr, nullptr));
                ++taken;
            }
        }
        for (int fd : held)
            close(fd);
    });
    test_fe fe(0);
    engine_reset();
    engine_exit_hook = [](int status) { throw test_fe::quit_requested{status, false}; };
    term_fake_reset(24, 80);
    con_install(&term_fake);
    // Each empty wait step is 1 ms real and counts 1 s.
    clock_use_virtual(1, 1000);
    con_arguments a;
    a.iface = "server:127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(con_start(a), 1);
    const uint64_t waited = clock_virtual_elapsed_ms();
    clock_use_real();
    stop = true;
    taker.join();
    close(listen_fd);
    EXPECT_GE(waited, 30000u);
    EXPECT_LT(waited, 45000u);
    EXPECT_EQ(taken.load(), 1);
    fe_scr_redraw();
    bool said = false;
    for (int r = 0; r < 21; r++) {
        said |= term_fake_row(r) == "The Vexlink did not answer: connection closed";
        EXPECT_NE(term_fake_row(r), "Connection to the Vexlink closed") << r;
    }
    EXPECT_TRUE(said);
    term_use(nullptr);
}

}  // namespace

namespace {

// Line mode is a script, and no line of it is dropped unseen: each is run as
// a command or shown as the answer to a printed question.  Sub-prompt loops
// are skipped with a message (a script cannot answer them); the wait takes
// the next line as its key; the output-file question takes the next line as
// its answer.
TEST_F(LineMode, NoInputLineIsSwallowed)
{
    vexlinkd server(1);
    ASSERT_GT(server.port, 0);
    const std::string banner = "Halvern 78400 DSP Debugger: Version 1.00";
    const std::string skipped =
        "Interactive command skipped: line mode has no sub-prompt (give the values on the line)";
    const std::string e31 = " Hex:000031 Uns:00049 Fract:5.841255e-06 Bin:000000000000000000110001";
    struct {
        const char *script;
        std::vector<std::string> want;  // after the banner
    } cases[] = {
        {"asm p:$100\nevaluate $31\n", {"asm p:$100", skipped, "evaluate $31", e31}},
        {"change x:$10\nevaluate $31\n", {"change x:$10", skipped, "evaluate $31", e31}},
        {"change pc\nevaluate $31\n", {"change pc", skipped, "evaluate $31", e31}},
        {"wait\nany key\nevaluate $31\n",
         {"wait", "Wait command: Type any Key to continue.", "any key", "evaluate $31", e31}},
        {"save p:0..1 old.lod\no\nevaluate $31\n",
         {"save p:0..1 old.lod", "Output file:./old.lod",
          "A file with the same name currently exists - Enter a character:",
          "a = append, o = overwrite, c = cancel command :", "o", "evaluate $31", e31}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.script);
        file("old.lod", "_START\n");
        result r = kmrcon({"-d", server.iface()}, c.script);
        std::vector<std::string> want = {banner};
        want.insert(want.end(), c.want.begin(), c.want.end());
        EXPECT_EQ(r.lines(), want) << r.out;
        EXPECT_EQ(r.status, 0);
    }
}

// A line longer than the line allows is refused, not run cut: a cut file
// name would open another file and the options after it would be lost.  A
// comment is only cut.
TEST_F(LineMode, OverLongLinesAreRefusedNotCut)
{
    vexlinkd server(1);
    ASSERT_GT(server.port, 0);
    std::string name(400, 'n');
    std::string comment = "; " + std::string(300, 'c');
    result r = kmrcon({"-d", server.iface()}, "log s " + name + " -o\n" + comment + "\n; after\n");
    std::vector<std::string> got = r.lines();
    ASSERT_EQ(got.size(), 5u) << r.out;
    EXPECT_EQ(got[1], "log s " + name.substr(0, 255 - 6));
    EXPECT_EQ(got[2], "Line too long: at most 255 characters (column 256)");
    EXPECT_EQ(got[3], comment.substr(0, 255));
    EXPECT_EQ(got[4], "; after");
    for (auto &entry : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().find("nnn"), std::string::npos) << entry.path();
}

// A refused line and its reason are session lines like the others: the
// session log holds them as the output shows them.
TEST_F(LineMode, RefusedLinesAreInTheSessionLog)
{
    vexlinkd server(1);
    ASSERT_GT(server.port, 0);
    const std::string script = "log s s.log\nevaluate {nosuch}\nbrk p:$100\nevaluate 5\nwhere 0\n"
                               "log " + std::string(300, 'n') + "\nlog off\n";
    result r = kmrcon({"-d", server.iface()}, script);
    std::vector<std::string> got = r.lines();
    ASSERT_GE(got.size(), 5u) << r.out;
    // The output after the log's opening, the log's own lines, and the log.
    std::vector<std::string> shown(got.begin() + 3, got.end());
    std::ifstream in(dir + "/s.log");
    std::vector<std::string> logged;
    for (std::string l; std::getline(in, l);)
        logged.push_back(l);
    EXPECT_EQ(logged, shown) << r.out;
    for (const char *refusal : {"Undeclared identifier nosuch (column 11)", "Too many parameters (column 5)",
                                "Line too long: at most 255 characters (column 256)"})
        EXPECT_NE(std::find(logged.begin(), logged.end(), refusal), logged.end()) << refusal;
}

}  // namespace

// Line mode has no screen for the assembly and source views: "view" and
// "list" print the page (status line, then the rows) among the session
// lines, and a step in a view prints the page at its stop.
TEST_F(LineMode, ViewPagesArePrinted)
{
    vexlinkd server(1);
    ASSERT_GT(server.port, 0);
    result r = kmrcon({"-d", server.iface()}, "view a\nstep\nview r\nevaluate $31\n");
    std::vector<std::string> l = r.lines();
    auto at = [&](const std::string &text) { return std::find(l.begin(), l.end(), text) - l.begin(); };
    long view_a = at("view a"), step = at("step"), view_r = at("view r");
    ASSERT_LT(view_r, (long)l.size()) << r.out;
    ASSERT_LT(view_a + 1, step) << r.out;
    auto page = [&](long from, long to, const char *pc) {
        SCOPED_TRACE(pc);
        ASSERT_LT(from, to);
        EXPECT_EQ(l[from].rfind("asm:", 0), 0u) << l[from];
        EXPECT_NE(l[from].find(std::string("pc=")), std::string::npos) << l[from];
        int marked = 0;
        for (long i = from + 1; i < to; i++) {
            EXPECT_FALSE(l[i].empty()) << "blank row " << i;
            EXPECT_EQ(l[i].find_last_not_of(' ') + 1, l[i].size()) << "trailing blanks: " << l[i];
            if (l[i].rfind("=>", 0) == 0) {
                marked++;
                EXPECT_EQ(l[i].substr(2, 6), pc) << l[i];
            }
            EXPECT_NE(l[i].rfind(" >", 0), 0u) << "a page of a running device: " << l[i];
        }
        EXPECT_EQ(marked, 1);
    };
    page(view_a + 1, step, "000000");
    // After the step: the stop's line, then its page; nothing after "view r".
    long stop_page = std::find_if(l.begin() + step, l.end(), [](const std::string &s) {
                         return s.rfind("asm:", 0) == 0;
                     }) - l.begin();
    page(stop_page, view_r, "000001");
    std::vector<std::string> tail(l.begin() + view_r, l.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"view r", "evaluate $31",
                                              " Hex:000031 Uns:00049 Fract:5.841255e-06 Bin:000000000000000000110001"}));
}

// In a view, a line that changes nothing on the page (a breakpoint, a
// radix, the log settings) prints no page again: only the view command and
// the stop do.
TEST_F(LineMode, ViewPageIsNotPrintedAgainAfterLinesThatLeaveItAsItWas)
{
    vexlinkd server(1);
    ASSERT_GT(server.port, 0);
    result r = kmrcon({"-d", server.iface()}, "view a\nbreak p:$10\nradix h a\nlog\nstep\nview r\n");
    std::vector<std::string> l = r.lines();
    std::vector<std::string> heads;
    for (const std::string &s : l)
        if (s.rfind("asm:", 0) == 0 || s == "break p:$10" || s == "radix h a" || s == "log" || s == "step")
            heads.push_back(s.substr(0, s.find(" pc=")));
    EXPECT_EQ(heads, (std::vector<std::string>{"asm:pi:$0", "break p:$10", "radix h a", "log", "step", "asm:pi:$0"}))
        << r.out;
}

namespace {

uint64_t wall_ms()
{
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// kmrcon as a live process on a door, fed line by line, its output watched
// as it comes: for what only timing shows (a Ctrl-C while lines wait).
struct live_kmrcon {
    pid_t pid = -1;
    int in = -1, out = -1;
    std::string seen;
    live_kmrcon(const std::vector<std::string> &args, const std::string &library_dir = "")
    {
        int i[2], o[2];
        if (pipe(i) != 0 || pipe(o) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            dup2(i[0], 0);
            dup2(o[1], 1);
            close(i[1]);
            close(o[0]);
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            unsetenv("VLDEV");
            unsetenv("DIZODAV");
            if (!library_dir.empty())
                setenv("LD_LIBRARY_PATH", library_dir.c_str(), 1);
            std::string exe = build_dir() + "/kmrcon";
            std::vector<const char *> argv = {"kmrcon"};
            for (auto &a : args)
                argv.push_back(a.c_str());
            argv.push_back(nullptr);
            execv(exe.c_str(), const_cast<char *const *>(argv.data()));
            _exit(127);
        }
        close(i[0]);
        close(o[1]);
        in = i[1];
        out = o[0];
    }
    void send(const std::string &lines) { ASSERT_EQ(write(in, lines.data(), lines.size()), (ssize_t)lines.size()); }
    // Reads until text has appeared `count` times in all; false after ms.
    bool wait_for(const std::string &text, int ms, int count = 1)
    {
        auto have = [&] {
            int n = 0;
            for (size_t at = seen.find(text); at != std::string::npos; at = seen.find(text, at + 1))
                n++;
            return n >= count;
        };
        uint64_t end = wall_ms() + uint64_t(ms);
        while (!have()) {
            uint64_t now = wall_ms();
            if (now >= end)
                return false;
            struct pollfd p = {out, POLLIN, 0};
            if (poll(&p, 1, int(end - now)) <= 0)
                continue;
            char buf[4096];
            ssize_t n = read(out, buf, sizeof buf);
            if (n <= 0)
                return have();
            seen.append(buf, size_t(n));
        }
        return true;
    }
    ~live_kmrcon()
    {
        if (pid <= 0)
            return;
        close(in);  // end of input: kmrcon quits, unless it hangs
        int status = 0;
        uint64_t end = wall_ms() + 3000;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (wall_ms() >= end) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            wait_for("\x01never", 20);  // keeps the pipe from filling
        }
        close(out);
    }
};

// The three doors to a simulated board, as a user picks them.
struct door_case {
    const char *name;
    bool tcp;           // vexlinkd, started with its target running
    const char *iface;  // else: this interface string (null: the built-in card)
};
const door_case doors[] = {
    {"built-in card", false, nullptr},
    {"vexlinkd over TCP", true, nullptr},
    {"interface library", false, "usb"},
};

struct door_run {
    std::unique_ptr<vexlinkd> server;
    std::unique_ptr<live_kmrcon> con;
    explicit door_run(const door_case &d, bool running = false)
    {
        std::vector<std::string> args;
        std::string library;
        if (d.tcp) {
            server = std::make_unique<vexlinkd>(1, running);
            args = {"-d", server->iface()};
        } else if (d.iface) {
            args = {"-d", d.iface};
            library = build_dir();
        }
        con = std::make_unique<live_kmrcon>(args, library);
    }
};

const char *const endless_loop = "asm p:0 inc a\nasm p:1 jmp 0\nchange pc 0\ngo\n";

// A Ctrl-C that comes while lines sent ahead are still being worked
// through (each refused because the device runs) ends the "wait b" sent
// with them; so does one for a program that an earlier session left
// running on the server.
TEST(LineModeBreak, CtrlCEndsWaitBWhateverCameBefore)
{
    const std::string refused = "Device is not in debug mode";
    struct {
        door_case door;
        bool left_running;
        std::string lines;
    } cases[] = {
        {doors[0], false, std::string(endless_loop) + endless_loop},
        {doors[1], false, std::string(endless_loop) + endless_loop},
        {doors[2], false, std::string(endless_loop) + endless_loop},
        {doors[1], true, "display pc\ndisplay pc\ndisplay pc\ndisplay pc\n"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.door.name) + (c.left_running ? ", program left running" : ""));
        door_run run(c.door, c.left_running);
        live_kmrcon &con = *run.con;
        ASSERT_GT(con.pid, 0);
        ASSERT_TRUE(con.wait_for("Version 1.00\n", 20000)) << con.seen;
        con.send(c.lines + "wait b\n; after the wait\nquit\n");
        // The first refusal is out; the other lines are still waiting.
        ASSERT_TRUE(con.wait_for(refused, 20000)) << con.seen;
        kill(con.pid, SIGINT);
        EXPECT_TRUE(con.wait_for("; after the wait\n", 10000)) << con.seen;
    }
}

// A break that ends "wait b" ends the wait, not the program: one line says
// the device still runs and how to stop it; so does a start that finds the
// device running (left so by an earlier session).  A device that stopped
// gets no such line.
TEST(LineModeBreak, ADeviceLeftRunningIsSaidToRun)
{
    const std::string still = "Device Dv0 is still running: `force b` stops it\n";
    for (const door_case &d : doors) {
        SCOPED_TRACE(d.name);
        door_run run(d);
        live_kmrcon &con = *run.con;
        ASSERT_GT(con.pid, 0);
        ASSERT_TRUE(con.wait_for("Version 1.00\n", 20000)) << con.seen;
        con.send(std::string(endless_loop) + "wait b\n");
        ASSERT_TRUE(con.wait_for("wait b\n", 20000)) << con.seen;
        usleep(50 * 1000);
        kill(con.pid, SIGINT);
        con.send("; after the wait\nforce b\nasm p:2 debug\nchange pc 2\ngo\nwait b\n; stopped\nquit\n");
        ASSERT_TRUE(con.wait_for("; stopped\n", 10000)) << con.seen;
        const size_t wait_at = con.seen.find("wait b\n");
        const size_t after = con.seen.find("; after the wait\n");
        ASSERT_NE(after, std::string::npos) << con.seen;
        EXPECT_NE(con.seen.substr(wait_at, after - wait_at).find(still), std::string::npos) << con.seen;
        EXPECT_EQ(con.seen.find(still, after), std::string::npos) << con.seen;
        EXPECT_EQ(con.seen.substr(0, wait_at).find(still), std::string::npos) << con.seen;
    }
    {
        SCOPED_TRACE("vexlinkd with its program left running");
        door_run run(doors[1], true);
        live_kmrcon &con = *run.con;
        ASSERT_GT(con.pid, 0);
        ASSERT_TRUE(con.wait_for("Version 1.00\n" + still, 20000)) << con.seen;
        con.send("quit\n");
    }
}

// Ctrl-C ends "wait b" within moments on every door: the next line is
// echoed at once, not after a pause given to the running device.  The best
// of a few tries counts, so a busy machine does not decide it.
TEST(LineModeBreak, CtrlCEndsWaitBAtOnceOnEveryDoor)
{
    for (const door_case &d : doors) {
        SCOPED_TRACE(d.name);
        door_run run(d);
        live_kmrcon &con = *run.con;
        ASSERT_GT(con.pid, 0);
        ASSERT_TRUE(con.wait_for("Version 1.00\n", 20000)) << con.seen;
        con.send(endless_loop);
        uint64_t best = ~0ull;
        std::string times;
        for (int i = 1; i <= 4; i++) {
            con.send("wait b\n");
            ASSERT_TRUE(con.wait_for("wait b\n", 20000, i)) << con.seen;
            usleep(50 * 1000);  // in the wait's polling, past its first eager polls
            uint64_t t0 = wall_ms();
            kill(con.pid, SIGINT);
            con.send("; after " + std::to_string(i) + "\n");
            ASSERT_TRUE(con.wait_for("; after " + std::to_string(i) + "\n", 10000)) << con.seen;
            uint64_t took = wall_ms() - t0;
            best = std::min(best, took);
            times += " " + std::to_string(took);
        }
        EXPECT_LT(best, 50u) << "ms from SIGINT to the next line's echo:" << times;
        con.send("quit\n");
    }
}

// Ctrl-C while an over-long line is being dropped: the whole line is still
// refused once (its rest is no line of its own), and the break is spent on
// it, so the command after it prints all it has to print.
TEST(LineModeBreak, CtrlCWhileAnOverLongLineIsDroppedIsSpentOnIt)
{
    live_kmrcon con({});
    ASSERT_GT(con.pid, 0);
    ASSERT_TRUE(con.wait_for("Version 1.00\n", 20000)) << con.seen;
    con.send("change x:$10 $123456\n; set\n");
    ASSERT_TRUE(con.wait_for("; set\n", 10000)) << con.seen;
    const size_t from = con.seen.size();
    // More than the input buffer holds: kmrcon is dropping the rest when
    // the break comes.
    con.send(std::string(10000, 'a'));
    usleep(300 * 1000);
    kill(con.pid, SIGINT);
    usleep(200 * 1000);
    con.send(std::string(10000, 'a') + "\ndisplay x:$10\n; after\n");
    ASSERT_TRUE(con.wait_for("; after\n", 10000)) << con.seen;
    const std::string after = con.seen.substr(from);
    size_t refusals = 0;
    for (size_t at = after.find("Line too long"); at != std::string::npos; at = after.find("Line too long", at + 1))
        refusals++;
    EXPECT_EQ(refusals, 1u) << after;
    EXPECT_NE(after.find("123456"), std::string::npos) << "the display after the line was cut:\n" << after;
    con.send("quit\n");
}

// A TCP proxy in front of a server that can be told to stop passing the
// server's replies on: a peer that keeps the connection open and stops
// answering.  Each connection made to it gets its own to the server.
struct stalling_proxy {
    int listen_fd = -1, port = 0, target = 0;
    std::atomic<bool> stalled{false}, stop{false};
    std::thread worker;
    explicit stalling_proxy(int target_port) : target(target_port)
    {
        listen_fd = fake_listen_loopback(&port);
        worker = std::thread([this] { run(); });
    }
    ~stalling_proxy()
    {
        stop = true;
        worker.join();
        close(listen_fd);
    }
    std::string iface() const { return "server:127.0.0.1:" + std::to_string(port); }

  private:
    void run()
    {
        std::vector<std::pair<int, int>> pairs;  // client, server
        while (!stop) {
            std::vector<pollfd> p = {{listen_fd, POLLIN, 0}};
            for (auto &pr : pairs) {
                p.push_back({pr.first, POLLIN, 0});
                p.push_back({pr.second, short(stalled ? 0 : POLLIN), 0});
            }
            if (poll(p.data(), p.size(), 20) <= 0)
                continue;
            for (size_t i = 0; i < pairs.size(); i++) {
                bool gone = false;
                for (int side = 0; side < 2 && !gone; side++) {
                    if (!(p[1 + 2 * i + side].revents & (POLLIN | POLLHUP | POLLERR)))
                        continue;
                    int from = side ? pairs[i].second : pairs[i].first, to = side ? pairs[i].first : pairs[i].second;
                    char buf[65536];
                    ssize_t n = recv(from, buf, sizeof buf, 0);
                    gone = n <= 0 || send(to, buf, size_t(n), MSG_NOSIGNAL) != n;
                }
                if (gone) {
                    close(pairs[i].first);
                    close(pairs[i].second);
                    pairs[i] = {-1, -1};
                }
            }
            pairs.erase(std::remove(pairs.begin(), pairs.end(), std::pair<int, int>(-1, -1)), pairs.end());
            if (p[0].revents & POLLIN) {
                int c = accept(listen_fd, nullptr, nullptr);
                int s = socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_port = htons(uint16_t(target));
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                if (c >= 0 && connect(s, (sockaddr *)&a, sizeof a) == 0) {
                    pairs.push_back({c, s});
                } else {
                    close(c);
                    close(s);
                }
            }
        }
        for (auto &pr : pairs) {
            close(pr.first);
            close(pr.second);
        }
    }
};

// A server that keeps the connection open and stops answering: Ctrl-C ends
// the command that waits for it within moments (not after the link's 30 s),
// the loss is named once (as a peer that did not answer: it never closed),
// later commands say the link is down, and "force s" connects again once
// the server answers.
TEST(LineModeLink, CtrlCEndsAWaitForAServerThatStoppedAnswering)
{
    vexlinkd server(1);
    ASSERT_GT(server.port, 0);
    stalling_proxy proxy(server.port);
    live_kmrcon con({"-d", proxy.iface()});
    ASSERT_GT(con.pid, 0);
    ASSERT_TRUE(con.wait_for("Version 1.00\n", 20000)) << con.seen;
    con.send("display pc\n; before\n");
    ASSERT_TRUE(con.wait_for("; before\n", 10000)) << con.seen;
    const std::string pc_line = con.seen.substr(con.seen.find("display pc\n") + 11,
                                                con.seen.find("; before\n") - con.seen.find("display pc\n") - 11);
    ASSERT_FALSE(pc_line.empty()) << con.seen;
    proxy.stalled = true;
    const size_t from = con.seen.size();
    // Its output is held while it waits: nothing shows that it does.
    con.send("display pc\n");
    usleep(500 * 1000);
    const uint64_t t0 = wall_ms();
    kill(con.pid, SIGINT);
    const std::string unanswered = "The Vexlink did not answer: connection closed";
    ASSERT_TRUE(con.wait_for(unanswered + "\n", 10000)) << con.seen;
    EXPECT_LT(wall_ms() - t0, 2000u);
    con.send("display pc\n; lost\n");
    ASSERT_TRUE(con.wait_for("; lost\n", 10000)) << con.seen;
    const std::string lost = con.seen.substr(from);
    EXPECT_EQ(lost.find(unanswered), lost.rfind(unanswered)) << lost;
    EXPECT_EQ(lost.find("Connection to the Vexlink closed"), std::string::npos) << lost;
    EXPECT_NE(lost.find("display pc\nLink to the Vexlink is down\n"), std::string::npos) << lost;
    proxy.stalled = false;
    const size_t again_from = con.seen.size();
    con.send("force s\ndisplay pc\n; again\n");
    ASSERT_TRUE(con.wait_for("; again\n", 10000)) << con.seen;
    const std::string again = con.seen.substr(again_from);
    EXPECT_EQ(again.find("down"), std::string::npos) << again;
    EXPECT_NE(again.find("display pc\n" + pc_line), std::string::npos) << again;
    con.send("quit\n");
}

// A Ctrl-C that ended a wait for a silent server is spent there: the next
// command does not meet it.  With the server answering again, "force s"
// connects and the display after it prints its value line; with the server
// still silent, "force s" waits for it (until another Ctrl-C) instead of
// giving up at once.
TEST(LineModeLink, ABreakThatEndedAWaitIsSpentThere)
{
    vexlinkd server(1);
    ASSERT_GT(server.port, 0);
    stalling_proxy proxy(server.port);
    live_kmrcon con({"-d", proxy.iface()});
    ASSERT_GT(con.pid, 0);
    ASSERT_TRUE(con.wait_for("Version 1.00\n", 20000)) << con.seen;
    const std::string unanswered = "The Vexlink did not answer: connection closed\n";
    // The server stops answering while display waits; Ctrl-C ends the wait.
    auto broken_display = [&](int count) {
        proxy.stalled = true;
        con.send("display x:0\n");
        usleep(500 * 1000);
        kill(con.pid, SIGINT);
        return con.wait_for(unanswered, 10000, count);
    };
    ASSERT_TRUE(broken_display(1)) << con.seen;
    proxy.stalled = false;
    size_t from = con.seen.size();
    con.send("force s\ndisplay x:0\n; again\n");
    ASSERT_TRUE(con.wait_for("; again\n", 10000)) << con.seen;
    std::string again = con.seen.substr(from);
    EXPECT_NE(again.find("display x:0\nx:$000000="), std::string::npos) << again;

    ASSERT_TRUE(broken_display(2)) << con.seen;
    from = con.seen.size();
    const uint64_t t0 = wall_ms();
    con.send("force s\n; forced\n");
    EXPECT_FALSE(con.wait_for("; forced\n", 1500)) << con.seen.substr(from);
    kill(con.pid, SIGINT);
    ASSERT_TRUE(con.wait_for("; forced\n", 10000)) << con.seen;
    EXPECT_GE(wall_ms() - t0, 1500u);
    proxy.stalled = false;
    con.send("quit\n");
}

// The server goes away while kmrcon waits for its device (in "wait b", or
// between lines while the device runs): the command that meets the loss
// says the connection closed, later commands say the link is down rather
// than blaming the target or its run, "device" shows the device as not
// reachable, and a reconnection of the Vexlink ("force s") to a server
// back at the same place brings it all back.
TEST(LineModeLink, ALostConnectionIsNamedAndCanBeMadeAgain)
{
    for (const char *waiting : {"wait b\n", ""}) {
        SCOPED_TRACE(*waiting ? "in wait b" : "between lines");
        auto server = std::make_unique<vexlinkd>(1);
        ASSERT_GT(server->port, 0);
        const int port = server->port;
        live_kmrcon con({"-d", server->iface()});
        ASSERT_GT(con.pid, 0);
        ASSERT_TRUE(con.wait_for("Version 1.00\n", 20000)) << con.seen;
        con.send(std::string(endless_loop) + waiting + "; running\n");
        if (*waiting)
            ASSERT_TRUE(con.wait_for("wait b\n", 20000)) << con.seen;
        else
            ASSERT_TRUE(con.wait_for("; running\n", 20000)) << con.seen;
        const size_t from_loss = con.seen.size();
        server->vanish();
        ASSERT_TRUE(con.wait_for("Connection to the Vexlink closed\n", 10000)) << con.seen;
        const std::string down = "Link to the Vexlink is down";
        const std::string row = "dv00   on     78401     vl00   tms0   pos0";
        con.send("display pc\ndevice\ngo\n; lost\n");
        ASSERT_TRUE(con.wait_for("; lost\n", 10000)) << con.seen;
        std::string lost = con.seen.substr(from_loss);
        EXPECT_EQ(lost.find("Error"), std::string::npos) << lost;
        EXPECT_EQ(lost.find("not in debug mode"), std::string::npos) << lost;
        EXPECT_NE(lost.find("display pc\n" + down + "\n"), std::string::npos) << lost;
        EXPECT_NE(lost.find("go\n" + down + "\n"), std::string::npos) << lost;
        EXPECT_NE(lost.find(row + "   not reachable\n"), std::string::npos) << lost;

        server = std::make_unique<vexlinkd>(1, false, false, port);
        ASSERT_EQ(server->port, port);
        const size_t from = con.seen.size();
        con.send("force s\ndevice\ndisplay pc\n; again\n");
        ASSERT_TRUE(con.wait_for("; again\n", 10000)) << con.seen;
        std::string again = con.seen.substr(from);
        EXPECT_EQ(again.find(down), std::string::npos) << again;
        EXPECT_EQ(again.find("Unable"), std::string::npos) << again;
        EXPECT_NE(again.find(row + "\n"), std::string::npos) << again;
        con.send("quit\n");
    }
}

// The server goes away and comes back at the same place while kmrcon stands
// idle, so that no command met the loss: the first command that connects
// the Vexlink again connects at once, without naming a loss it has mended.
TEST(LineModeLink, AServerRestartedUnnoticedIsReachedByTheFirstReconnection)
{
    const char *const lines[] = {"force s", "device dv0 78401"};
    for (const char *line : lines) {
        SCOPED_TRACE(line);
        auto server = std::make_unique<vexlinkd>(1);
        ASSERT_GT(server->port, 0);
        const int port = server->port;
        live_kmrcon con({"-d", server->iface()});
        ASSERT_GT(con.pid, 0);
        ASSERT_TRUE(con.wait_for("Version 1.00\n", 20000)) << con.seen;
        con.send("display pc\n; ready\n");
        ASSERT_TRUE(con.wait_for("; ready\n", 20000)) << con.seen;
        server->vanish();
        server = std::make_unique<vexlinkd>(1, false, false, port);
        ASSERT_EQ(server->port, port);
        const size_t from = con.seen.size();
        con.send(std::string(line) + "\ndisplay pc\n; again\n");
        ASSERT_TRUE(con.wait_for("; again\n", 10000)) << con.seen;
        const std::string again = con.seen.substr(from);
        EXPECT_EQ(again.find("Vexlink"), std::string::npos) << again;
        EXPECT_EQ(again.find("Unable"), std::string::npos) << again;
        EXPECT_NE(again.find("display pc\n  "), std::string::npos) << again;
        con.send("quit\n");
    }
}


// The server goes away while the device is stopped: the command that meets
// the loss names it, whichever of its requests met it (the writes of a data
// breakpoint's registers are checked only after they went out), and the
// commands after it say the link is down.
TEST(LineModeLink, TheCommandThatMeetsTheLossNamesIt)
{
    struct row {
        const char *setup;
        const char *line;
    };
    const row rows[] = {
        {"break x:$20\n", "go"},
        {"break al p:1\n", "go"},
        {"", "go"},
        {"", "step"},
        {"", "change p:5 $12"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.setup) + r.line);
        vexlinkd server(1);
        ASSERT_GT(server.port, 0);
        live_kmrcon con({"-d", server.iface()});
        ASSERT_GT(con.pid, 0);
        ASSERT_TRUE(con.wait_for("Version 1.00\n", 20000)) << con.seen;
        con.send(std::string("asm p:0 nop\nasm p:1 nop\nasm p:2 jmp 0\nchange pc 0\n") + r.setup + "; ready\n");
        ASSERT_TRUE(con.wait_for("; ready\n", 20000)) << con.seen;
        server.vanish();
        const size_t from = con.seen.size();
        const std::string line = std::string(r.line) + "\n";
        con.send(line + "display pc\n" + line + "; lost\n");
        ASSERT_TRUE(con.wait_for("; lost\n", 10000)) << con.seen;
        const std::string down = "Link to the Vexlink is down\n";
        EXPECT_EQ(con.seen.substr(from),
                  line + "Connection to the Vexlink closed\ndisplay pc\n" + down + line + down + "; lost\n");
        con.send("quit\n");
    }
}

// After the loss of the server nothing is shown as the device's current
// state: the frames, registers and values of the last stop are gone with
// the link, so the commands that need the device say the link is down and
// print nothing else, until a reconnection.
TEST(LineModeLink, NothingOfTheLastStopShowsAfterTheLoss)
{
    auto server = std::make_unique<vexlinkd>(1);
    ASSERT_GT(server->port, 0);
    const int port = server->port;
    live_kmrcon con({"-d", server->iface()});
    ASSERT_GT(con.pid, 0);
    ASSERT_TRUE(con.wait_for("Version 1.00\n", 20000)) << con.seen;
    // A stop with its frames built and its registers read, then the run.
    con.send("asm p:0 inc a\nasm p:1 jmp 0\nchange pc 1\nwhere\nevaluate h pc\ngo\nwait b\n");
    ASSERT_TRUE(con.wait_for("wait b\n", 20000)) << con.seen;
    const size_t from_loss = con.seen.size();
    server->vanish();
    ASSERT_TRUE(con.wait_for("Connection to the Vexlink closed\n", 10000)) << con.seen;
    const std::string down = "Link to the Vexlink is down\n";
    con.send("where\nwhere 1\nevaluate h pc\ndisplay pc\nframe\n; lost\n");
    ASSERT_TRUE(con.wait_for("; lost\n", 10000)) << con.seen;
    std::string lost = con.seen.substr(con.seen.find("Connection to the Vexlink closed\n", from_loss));
    EXPECT_EQ(lost, "Connection to the Vexlink closed\nwhere\n" + down + "where 1\n" + down + "evaluate h pc\n" +
                        down + "display pc\n" + down + "frame\n" + down + "; lost\n");

    server = std::make_unique<vexlinkd>(1, false, false, port);
    ASSERT_EQ(server->port, port);
    const size_t from = con.seen.size();
    con.send("force s\nchange pc 1\nwhere\n; again\n");
    ASSERT_TRUE(con.wait_for("; again\n", 10000)) << con.seen;
    std::string again = con.seen.substr(from);
    EXPECT_EQ(again.find(down), std::string::npos) << again;
    EXPECT_NE(again.find("==> #0  p:0x1 in ??? ()\n"), std::string::npos) << again;
    con.send("quit\n");
}

// SIGTERM or SIGHUP while a long save writes its hidden temporary: the
// program ends by the signal, the temporary is gone and the file that was
// there is as it was.
TEST(LineModeSignal, AnEndingSignalDuringASaveLeavesNoTemporary)
{
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        char tmpl[] = "/tmp/kmrsig.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        const std::string dir = tmpl;
        std::ofstream(dir + "/big.mat") << "old\n";
        live_kmrcon con({});
        ASSERT_GT(con.pid, 0);
        ASSERT_TRUE(con.wait_for("Version 1.00\n", 20000)) << con.seen;
        con.send("path " + dir + "\nsave m p:0..$ffffff big.mat -o\n");
        auto temporaries = [&] {
            int n = 0;
            for (const auto &e : std::filesystem::directory_iterator(dir))
                n += e.path().filename().string().rfind(".big.mat.kmr", 0) == 0;
            return n;
        };
        uint64_t end = wall_ms() + 20000;
        while (temporaries() == 0 && wall_ms() < end)
            usleep(10000);
        ASSERT_EQ(temporaries(), 1) << con.seen;
        usleep(200000);  // well into the writing
        kill(con.pid, sig);
        int status = 0;
        ASSERT_EQ(waitpid(con.pid, &status, 0), con.pid);
        con.pid = -1;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_EQ(temporaries(), 0);
        std::ifstream in(dir + "/big.mat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, "old\n");
        std::filesystem::remove_all(dir);
    }
}

}  // namespace
