// kmrcon as a process in line mode on the simulated board, driven the way a
// DSP engineer drives it: a script on standard input, the session on
// standard output, and the sanitizers' reports (when built with them) on
// standard error, which must stay clean through to the end of input.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string build_dir()
{
    const char *b = getenv("KMR_BUILD_DIR");
    return b ? b : ".";
}

struct run_result {
    std::vector<std::string> lines;   // standard output
    std::string err;                  // standard error
};

class Console : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        char tmpl[] = "/tmp/kmre2e.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string slurp(const std::string &name)
    {
        std::ifstream f(dir + "/" + name);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    // Leak checking stays on: what the engine allocates must be given back
    // by the time the quit path ends the process.
    run_result kmrcon(const std::string &script) { return kmrcons(script, {""})[0]; }
    // The same script in several kmrcon processes at once, each with its
    // own more NAME=VALUE words in the environment.
    std::vector<run_result> kmrcons(const std::string &script, const std::vector<std::string> &envs)
    {
        std::ofstream(dir + "/script.in") << script;
        std::string cmd = "cd '" + dir + "'";
        for (size_t i = 0; i < envs.size(); i++)
            cmd += " && { env -u VLDEV -u DIZODAV ASAN_OPTIONS=detect_leaks=1 " + envs[i] + " '" + build_dir() +
                   "/kmrcon' < script.in > out" + std::to_string(i) + ".txt 2> err" + std::to_string(i) + ".txt & }";
        cmd += " && wait";
        int rc = system(cmd.c_str());
        (void)rc;
        std::vector<run_result> out;
        for (size_t i = 0; i < envs.size(); i++) {
            run_result r;
            std::stringstream s(slurp("out" + std::to_string(i) + ".txt"));
            std::string l;
            while (std::getline(s, l))
                r.lines.push_back(l);
            r.err = slurp("err" + std::to_string(i) + ".txt");
            out.push_back(r);
        }
        return out;
    }
};

// The text after "name=" on the first output line that shows the register.
std::string shown(const std::vector<std::string> &lines, const std::string &name)
{
    std::string key = " " + name + "=";
    for (const std::string &l : lines) {
        std::string padded = " " + l;
        size_t at = padded.find(key);
        if (at == std::string::npos)
            continue;
        size_t v = padded.find_first_not_of(' ', at + key.size());
        size_t e = padded.find(' ', v);
        return padded.substr(v, e == std::string::npos ? std::string::npos : e - v);
    }
    return "(not shown)";
}

// Address, loop, stack, control and peripheral registers hold addresses,
// counts and bit fields: they show in hexadecimal unless a radix is set.
// The data registers hold fractions and show as such.
TEST_F(Console, RegistersShowInTheRadixOfWhatTheyHold)
{
    struct {
        const char *reg;
        const char *value;   // written with "change"
        const char *text;    // shown by "display"
    } cases[] = {
        {"r0", "$123", "$000123"},   {"n3", "$10", "$000010"},    {"m0", "$ffffff", "$ffffff"},
        {"pc", "$40", "$000040"},    {"sr", "$300", "$000300"},   {"omr", "$6", "$000006"},
        {"lc", "$20", "$000020"},    {"la", "$77", "$000077"},    {"vba", "$100", "$000100"},
        {"sp", "$3", "$000003"},     {"ssh", "$45", "$000045"},   {"ep", "$8", "$000008"},
        {"cra0", "$1234", "$001234"}, {"tcsr0", "$1", "$000001"}, {"dctr", "$2", "$000002"},
        {"x0", "$400000", "0.5000000"}, {"y1", "$c00000", "-0.5000000"}, {"a1", "$400000", "0.5000000"},
    };
    std::string script;
    for (auto &c : cases)
        script += std::string("change ") + c.reg + " " + c.value + "\n";
    for (auto &c : cases)
        script += std::string("display ") + c.reg + "\n";
    run_result r = kmrcon(script);
    for (auto &c : cases)
        EXPECT_EQ(shown(r.lines, c.reg), c.text) << c.reg;
    // "radix" still overrides the default either way.
    run_result o = kmrcon("change r1 $400000\nchange x1 $10\nradix f r1\nradix h x1\ndisplay r1 x1\n");
    EXPECT_EQ(shown(o.lines, "r1"), "0.5000000");
    EXPECT_EQ(shown(o.lines, "x1"), "$000010");
}

// The built-in card runs a started program on its own, as hardware does;
// with KMR_CARD_SLICE its cores advance by that many instructions per
// adapter command only, so a script's run does not depend on how long it
// waits.
TEST_F(Console, TheCardRunsOnItsOwnUnlessASliceIsSet)
{
    const std::string script = "change p:0 $000008\nchange p:1 $0c0000\nchange pc 0\ngo\nwait 1\nforce b\n"
                               "radix h a0 a1\ndisplay a0 a1\n";  // inc a ; jmp 0
    std::vector<run_result> runs = kmrcons(script, {"KMR_CARD_SLICE=1000", ""});
    const run_result &first = runs[0], &free = runs[1];
    // A few dozen commands of 1000 instructions each, a second or two of
    // waiting or not.
    EXPECT_EQ(shown(first.lines, "a1"), "$000000");
    EXPECT_LT(std::stoul(shown(first.lines, "a0").substr(1), nullptr, 16), 0x100000u);
    // On its own for that time, the loop counts far past that.
    unsigned long a1 = std::stoul(shown(free.lines, "a1").substr(1), nullptr, 16),
                  a0 = std::stoul(shown(free.lines, "a0").substr(1), nullptr, 16);
    EXPECT_TRUE(a1 > 0 || a0 >= 0x100000u) << a1 << " " << a0;
    EXPECT_EQ(first.err + free.err, "");
}

// Every command that keeps per-device state, then the end of input: the
// quit path must leave no sanitizer report behind.
TEST_F(Console, SessionEndsWithoutSanitizerReports)
{
    const char *scripts[] = {
        "display x:0..10\n",
        "display on\ndisplay\ndisplay off\n",
        "display on x:0..$20\nradix d x:0..4\ndisplay\n",
        "radix u y:$10..$20\ndisplay y:$10\n",
        "change x:0..3 $10\ncopy x:0..3 y:2\ndisplay y:0..7\n",
    };
    for (const char *s : scripts) {
        run_result r = kmrcon(s);
        EXPECT_GT(r.lines.size(), 1u) << s;
        EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << s << r.err;
        EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << s << r.err;
    }
}

}  // namespace
