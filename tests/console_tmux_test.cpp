// kmrcon on a real terminal: tmux runs it in a pane of a known size, keys
// are sent with send-keys and the screen is read with capture-pane.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine/cmdline/cmd_table.h"

namespace {

std::string run(const std::string &cmd)
{
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

std::string slurp(const std::string &path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class Tmux : public ::testing::Test {
protected:
    std::string dir, sock, kmrcon;

    void SetUp() override
    {
        if (system("command -v tmux >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "tmux is not installed";
        const char *build = getenv("KMR_BUILD_DIR");
        ASSERT_NE(build, nullptr);
        kmrcon = std::string(build) + "/kmrcon";
        ASSERT_TRUE(std::filesystem::exists(kmrcon));
        char tmpl[] = "/tmp/kmrtmux.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        sock = "kmrtest" + std::to_string(getpid());
    }
    void TearDown() override
    {
        if (sock.empty() || dir.empty())
            return;
        tmux("kill-server");
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string tmux(const std::string &args)
    {
        return run("tmux -L " + sock + " -f /dev/null " + args + " 2>/dev/null");
    }
    // Starts kmrcon in a pane of rows x cols; the pane's shell records the
    // terminal modes before and after, kmrcon's pid and its exit status.
    void start(int cols, int rows, const std::string &args = "")
    {
        std::ofstream(dir + "/startup.cmd") << "; started from the start-up file\n";
        // kmrcon runs under a shell of its own that records its pid and
        // replaces itself with it.
        std::ofstream(dir + "/run.sh") << "cd " << dir << "\n"
                                       << "stty -g > before\n"
                                       << "sh -c 'echo $$ > pid; exec env ASAN_OPTIONS=detect_leaks=0 "
                                       << kmrcon << " " << args << "'\n"
                                       << "echo $? > rc\n"
                                       << "stty -g > after\n"
                                       << "sleep 30\n";
        tmux("new-session -d -s t -x " + std::to_string(cols) + " -y " + std::to_string(rows) +
             " 'sh " + dir + "/run.sh'");
        tmux("set-option -t t remain-on-exit on");
    }
    std::vector<std::string> screen()
    {
        std::vector<std::string> rows;
        std::stringstream s(tmux("capture-pane -p -t t"));
        std::string line;
        while (std::getline(s, line))
            rows.push_back(line);
        return rows;
    }
    std::string row(int r)
    {
        auto rows = screen();
        if (r < 0 || r >= int(rows.size()))
            return "";
        std::string s = rows[r];
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        return s;
    }
    std::string fmt(const std::string &f) { return tmux("display-message -p -t t '" + f + "'"); }
    // Polls until pred holds, at most 5 seconds.
    template <class F> bool wait_for(F pred)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            if (pred())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return pred();
    }
    bool wait_row(int r, const std::string &text)
    {
        return wait_for([&] { return row(r) == text; });
    }
    void keys(const std::string &literal) { tmux("send-keys -t t -l '" + literal + "'"); }
    void key(const std::string &name) { tmux("send-keys -t t " + name); }
    int pid() { return atoi(slurp(dir + "/pid").c_str()); }
    bool ended() { return std::filesystem::exists(dir + "/after") && !slurp(dir + "/after").empty(); }
};

TEST_F(Tmux, LayoutEditingAndResize)
{
    start(80, 24);
    ASSERT_TRUE(wait_row(21, "0>")) << row(21);
    // The banner and the start-up file's echo in the session rows.
    bool banner = false, startup = false;
    for (auto &l : screen()) {
        banner |= l.find("Halvern 78400 DSP Debugger") != std::string::npos;
        startup |= l.find("; started from the start-up file") != std::string::npos;
    }
    EXPECT_TRUE(banner);
    EXPECT_TRUE(startup);
    EXPECT_FALSE(row(23).empty());  // the command summary on the help row
    EXPECT_EQ(fmt("#{alternate_on}"), "1\n");
    EXPECT_EQ(fmt("#{pane_title}"), "Halvern DSP\n");
    // The prompt is highlighted.
    std::string attrs = tmux("capture-pane -e -p -t t -S 21 -E 21");
    EXPECT_NE(attrs.find("\033[7m0>"), std::string::npos) << attrs;

    keys("d ");
    ASSERT_TRUE(wait_row(21, "0>display")) << row(21);
    EXPECT_EQ(fmt("#{cursor_x},#{cursor_y}"), "10,21\n");
    key("BSpace");
    ASSERT_TRUE(wait_row(21, "0>")) << row(21);

    // A refused line stays, the cursor at the error column.
    keys("abc def");
    key("Enter");
    ASSERT_TRUE(wait_row(22, "Too many parameters")) << row(22);
    EXPECT_EQ(row(21), "0>abc def");
    EXPECT_EQ(fmt("#{cursor_x},#{cursor_y}"), "6,21\n");
    key("Escape");
    ASSERT_TRUE(wait_row(21, "0>"));

    // History: Ctrl-B replays a comment line.
    keys("; first");
    key("Enter");
    ASSERT_TRUE(wait_row(20, "; first"));
    key("C-b");
    ASSERT_TRUE(wait_row(21, "0>; first"));
    key("Escape");

    tmux("resize-window -t t -x 100 -y 30");
    ASSERT_TRUE(wait_row(27, "0>")) << row(27);
    EXPECT_EQ(row(26), "; first");
    tmux("resize-window -t t -x 300 -y 120");
    ASSERT_TRUE(wait_row(96, "0>")) << row(96);
    tmux("resize-window -t t -x 10 -y 3");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    tmux("resize-window -t t -x 80 -y 24");
    ASSERT_TRUE(wait_row(21, "0>")) << "still running after a tiny window";
    EXPECT_FALSE(ended());
}

std::string plain(const char *markup)
{
    std::string s;
    for (const char *p = markup; *p; p++) {
        if (*p == '$' && (p[1] == '{' || p[1] == '}'))
            s += *++p;
        else if (*p != '{' && *p != '}')
            s += *p;
    }
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// "?" after a completed word prints the command's help; the display help is
// longer than a page, so More stops it, and Ctrl-C there ends it.
TEST_F(Tmux, MoreStopAndCtrlC)
{
    int display = cmd_table_find("display");
    ASSERT_GE(display, 0);
    const char *const *help = command_table[display]->help_lines;
    int n = 0;
    while (help[n])
        n++;
    ASSERT_GT(n, 22);
    start(80, 24);
    ASSERT_TRUE(wait_row(21, "0>"));
    keys("d ?");
    ASSERT_TRUE(wait_row(23, "More: Type any key to continue.")) << row(23);
    EXPECT_EQ(row(20), plain(help[20]));
    key("C-c");
    ASSERT_TRUE(wait_row(23, "")) << row(23);
    // Nothing after the page was printed.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(row(20), plain(help[20]));
    EXPECT_EQ(row(21), "0>display");
}

// On the screen too a command file's step has stopped, and its stop is in
// the session, before the file's next line runs: every step of the file
// runs, and the pc the file shows at its end is the third step's.
TEST_F(Tmux, ACommandFileOfStepsRunsEveryStep)
{
    std::ofstream(dir + "/three.cmd") << "step\nstep\nstep\nevaluate h pc\n";
    start(80, 24);
    ASSERT_TRUE(wait_row(21, "0>")) << row(21);
    keys("three");
    key("Enter");
    ASSERT_TRUE(wait_row(20, " Hex:000003")) << tmux("capture-pane -p -t t");
    std::vector<std::string> rows = screen();
    std::vector<std::string> want = {"step", "p:$000001 000000        = nop", "step", "p:$000002 000000        = nop",
                                     "step", "p:$000003 000000        = nop", "evaluate h pc", " Hex:000003"};
    for (size_t i = 0; i < want.size(); i++) {
        std::string got = row(int(20 - want.size() + 1 + i));
        EXPECT_EQ(got, want[i]) << tmux("capture-pane -p -t t");
    }
}

// SIGTERM and SIGHUP end the program and give the terminal back: modes as
// they were, cursor visible, main screen.
TEST_F(Tmux, TerminalIsGivenBackAtTermAndHup)
{
    std::string base = sock;
    for (int sig : {SIGTERM, SIGHUP}) {
        sock = base + "_" + std::to_string(sig);  // a fresh server for each run
        start(80, 24);
        ASSERT_TRUE(wait_row(21, "0>")) << tmux("capture-pane -p -t t");
        ASSERT_GT(pid(), 0);
        kill(pid(), sig);
        ASSERT_TRUE(wait_for([&] { return ended(); }))
            << "signal " << sig << " pid " << pid() << "\n" << tmux("capture-pane -p -t t");
        EXPECT_EQ(slurp(dir + "/before"), slurp(dir + "/after")) << "signal " << sig;
        EXPECT_EQ(fmt("#{alternate_on}"), "0\n");
        EXPECT_EQ(fmt("#{cursor_flag}"), "1\n");
        EXPECT_EQ(atoi(slurp(dir + "/rc").c_str()), 128 + sig);
        tmux("kill-server");
        std::filesystem::remove(dir + "/after");
    }
}

}  // namespace
