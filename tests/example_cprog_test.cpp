// The example C program in examples/cprog and the README's sessions: the
// sources beside the example are the program its object file holds, the
// listing beside them is what that object file disassembles to, and the
// sessions the README shows run as written through kmrcon in line mode,
// printing what the README says they print.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/cdb_frames_fixture.h"
#include "support/source_path.h"

namespace {

namespace fs = std::filesystem;

std::string build_dir()
{
    const char *b = std::getenv("KMR_BUILD_DIR");
    return fs::absolute(b ? b : ".").string();
}

std::string source_dir()
{
    std::string here = fixture::source_file(__FILE__).string();
    return here.substr(0, here.rfind("/tests/"));
}

std::string slurp(const std::string &path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string l; std::getline(s, l);) {
        while (!l.empty() && l.back() == ' ') l.pop_back();
        out.push_back(l);
    }
    return out;
}

// The indented code blocks of the README section under heading (up to the
// next heading), each without its four leading spaces.
std::vector<std::vector<std::string>> readme_blocks(const std::string &heading)
{
    std::vector<std::vector<std::string>> blocks;
    bool inside = false, in_block = false;
    for (const std::string &l : lines_of(slurp(source_dir() + "/README.md"))) {
        if (l.rfind("#", 0) == 0) {
            if (inside) break;
            inside = l == heading;
            continue;
        }
        bool code = l.rfind("    ", 0) == 0;
        if (inside && code) {
            if (!in_block) blocks.emplace_back();
            blocks.back().push_back(l.substr(4));
        }
        in_block = code;
    }
    return blocks;
}

// kmrcon and kmrgui run where the README's user stands: the source tree's
// examples/ and the build's output under build/.
struct Programs : ::testing::Test {
    std::string dir;
    void SetUp() override
    {
        char tmpl[] = "/tmp/kmrexample.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        fs::create_directory_symlink(build_dir(), dir + "/build");
        fs::create_directory_symlink(source_dir() + "/examples", dir + "/examples");
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir, ec);   // removes the links, not what they point at
    }
    void write(const std::string &name, const std::vector<std::string> &lines)
    {
        std::ofstream out(dir + "/" + name);
        for (const std::string &l : lines) out << l << "\n";
    }
    // Both programs log their session: an error of a command that ran shows
    // there in braces, which the printed session does not mark.
    static std::vector<std::string> logged(const std::vector<std::string> &script)
    {
        std::vector<std::string> lines = {"log s session.log -o"};
        lines.insert(lines.end(), script.begin(), script.end());
        return lines;
    }
    // kmrcon in line mode: the script on its input, the session on its output.
    struct run { std::vector<std::string> out, log; std::string err; };
    run kmrcon(const std::vector<std::string> &script)
    {
        write("script.in", logged(script));
        std::string cmd = "cd '" + dir + "' && env -u VLDEV -u DIZODAV '" + build_dir() +
                          "/kmrcon' < script.in > out.txt 2> err.txt";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return {lines_of(slurp(dir + "/out.txt")), lines_of(slurp(dir + "/session.log")),
                slurp(dir + "/err.txt")};
    }
    // kmrgui, headless, running the lines as its start-up command file.  Its
    // leaks are the windowed tests' business (the font library's own need a
    // suppression), not the README's.
    std::vector<std::string> kmrgui(const std::vector<std::string> &script)
    {
        write("first.cmd", logged(script));
        // A laptop's screen: the offscreen platform's own 800x600 is smaller
        // than any the program is made for, and its main window fits the
        // screen, so the session's lines would wrap narrower than a user's.
        write("screen.json", {"{\"screens\": [{\"name\": \"laptop\", \"x\": 0, \"y\": 0, \"width\": 1366, "
                             "\"height\": 768, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}"});
        std::string cmd = "cd '" + dir + "' && env -u VLDEV -u DIZODAV QT_QPA_PLATFORM=offscreen:configfile=screen.json "
                          "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 KMR_TIME_SCALE=0.01 KMR_STORE=store.json "
                          "timeout 120 '" + build_dir() + "/kmrgui' first > out.txt 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << slurp(dir + "/out.txt");
        return lines_of(slurp(dir + "/session.log"));
    }
};

std::string joined(const std::vector<std::string> &lines)
{
    std::string s;
    for (const std::string &l : lines) s += l + "\n";
    return s;
}

// Every expected line shows, in the order given (other lines between them).
void expect_in_order(const std::vector<std::string> &out, const std::vector<std::string> &expected)
{
    size_t at = 0;
    for (const std::string &e : expected) {
        while (at < out.size() && out[at] != e) ++at;
        ASSERT_LT(at, out.size()) << "not printed (or not in this order): \"" << e << "\"\n" << joined(out);
        ++at;
    }
}

// A line refused before it runs is printed with the column where the check
// stopped; an error of a command that ran is logged in braces.
void expect_nothing_refused(const std::vector<std::string> &out, const std::vector<std::string> &log)
{
    for (const std::string &l : out) EXPECT_EQ(l.find("(column "), std::string::npos) << l;
    for (const std::string &l : log) EXPECT_NE(l.rfind("{", 0), 0u) << l;
}

TEST_F(Programs, TheReadmesFirstCSessionRunsAsWritten)
{
    auto blocks = readme_blocks("### A first C session");
    ASSERT_EQ(blocks.size(), 2u) << "the session, then what it prints";
    run r = kmrcon(blocks[0]);
    EXPECT_EQ(r.err, "");
    expect_nothing_refused(r.out, r.log);
    expect_in_order(r.out, blocks[1]);
}

TEST_F(Programs, TheReadmesFirstCSessionRunsAsWrittenInKmrgui)
{
    if (!fs::exists(build_dir() + "/kmrgui")) GTEST_SKIP() << "built without the windowed program";
    auto blocks = readme_blocks("### A first C session");
    ASSERT_EQ(blocks.size(), 2u);
    std::vector<std::string> log = kmrgui(blocks[0]);
    expect_nothing_refused({}, log);
    expect_in_order(log, blocks[1]);
}

TEST_F(Programs, TheReadmesFirstSessionRunsAsWritten)
{
    auto blocks = readme_blocks("## A first session in kmrcon");
    ASSERT_EQ(blocks.size(), 1u);
    run r = kmrcon(blocks[0]);
    EXPECT_EQ(r.err, "");
    expect_nothing_refused(r.out, r.log);
    expect_in_order(r.out, {"Break #1  h ;dev:0", "p:$000101 014180        = add #<$1,a",
                            "p:$000102 000200        = debug", "  ----------- GO: Execute Program -----------"});
}

// At the program's end the pc is in start-up code, which has no source
// line: the status line gives no source position for it, only the address.
TEST_F(Programs, AStopInStartUpCodeShowsNoSourcePosition)
{
    run r = kmrcon({"path + examples/cprog", "load build/examples/cprog.cld", "go", "wait b", "view a", "view s",
                    "; end"});
    EXPECT_EQ(r.err, "");
    expect_in_order(r.out, {"Stopped at debug instruction in user program", "view a",
                            "asm:pi:$45 pc=no_source pi:$45 <start+5> section:.txt", "view s",
                            "no_source_file pc=no_source pi:$45 <start+5> section:.txt"});
}

// Stopped in f called from g, the views follow the selected frame: after
// "up" the page shows g's line of the call marked and the status line names
// it; "down" and "frame #0" come back to f.  Each command prints its page
// once (the device loop's redraw of the same page is not printed again).
TEST_F(Programs, TheViewsFollowTheSelectedFrame)
{
    const struct {
        const char *line;
        const char *status;   // the page's first line
        const char *marked;   // its one line marked with the pc
    } steps[] = {
        {"list .", "src:util.c@14 pc=util.c@17 pi:$240 <Ff+11> section:.txt", "=>    17     for (j = 0; j < 2; j++)"},
        {"up", "src:util.c@10 pc=util.c@13 pi:$22d <Fg+23> section:.txt", "=>    13     return f(k, 2, 3) + k;"},
        {"down", "src:util.c@10 pc=util.c@17 pi:$240 <Ff+11> section:.txt", "=>    17     for (j = 0; j < 2; j++)"},
        {"view a", "asm:pi:$240 pc=util.c@17 pi:$240 <Ff+11> section:.txt", "=>000240       Ff+0011 move #$0,x0"},
        {"up", "asm:pi:$22d pc=util.c@13 pi:$22d <Fg+23> section:.txt", "=>00022d       Fg+0023 move (r6)-"},
        // f's pc is on the page shown: the page stays, the mark moves.
        {"frame #0", "asm:pi:$22d pc=util.c@17 pi:$240 <Ff+11> section:.txt", "=>000240       Ff+0011 move #$0,x0"},
    };
    std::vector<std::string> script = {"path + examples/cprog", "load build/examples/cprog.cld", "break util.c@17",
                                       "go", "wait b"};
    for (const auto &s : steps) script.push_back(s.line);
    script.push_back("; end");
    run r = kmrcon(script);
    EXPECT_EQ(r.err, "");
    expect_nothing_refused(r.out, r.log);
    size_t at = std::find(r.out.begin(), r.out.end(), "wait b") - r.out.begin();
    for (size_t k = 0; k < std::size(steps); ++k) {
        SCOPED_TRACE(std::to_string(k) + ": " + steps[k].line);
        const std::string next = k + 1 < std::size(steps) ? steps[k + 1].line : "; end";
        at = std::find(r.out.begin() + long(std::min(at, r.out.size())), r.out.end(), steps[k].line) - r.out.begin();
        const size_t end = std::find(r.out.begin() + long(std::min(at, r.out.size())), r.out.end(), next) - r.out.begin();
        ASSERT_LT(end, r.out.size()) << joined(r.out);
        std::vector<std::string> page(r.out.begin() + long(at) + 1, r.out.begin() + long(end));
        ASSERT_FALSE(page.empty()) << joined(r.out);
        EXPECT_EQ(page[0], steps[k].status) << joined(page);
        std::vector<std::string> marked;
        for (const std::string &l : page)
            if (l.rfind("=>", 0) == 0) marked.push_back(l);
        EXPECT_EQ(marked, std::vector<std::string>{steps[k].marked}) << joined(page);
        EXPECT_EQ(std::count_if(page.begin(), page.end(),
                                [](const std::string &l) { return l.rfind("src:", 0) == 0 || l.rfind("asm:", 0) == 0; }),
                  1)
            << joined(page);
        at = end;
    }
}

// Stopped 300 levels deep in the example's recursion (n == 1 at util.c@5,
// p:$209; each caller returns to p:$20d), past the walk's 256 frames: each
// where prints its line, then the frames it lists, then the note that the
// list was cut, in both programs.
TEST_F(Programs, AWhereCutAtTheFrameLimitSaysSoAfterItsLastFrame)
{
    const std::string note = "C error: backtrace stopped after 256 frames";
    const auto frame = [](int level) {
        char text[64];
        std::snprintf(text, sizeof text, "%s#%-2d p:0x%s in rec (n=%d)", level ? "    " : "==> ", level,
                      level ? "20d" : "209", level + 1);
        return std::string(text);
    };
    std::vector<std::string> expected = {"where 3", frame(0), frame(1), frame(2), note,
                                         "where -2", frame(255), frame(254), note, "where"};
    for (int level = 0; level < 256; ++level) expected.push_back(frame(level));
    expected.insert(expected.end(), {note, "; end"});
    const std::vector<std::string> script = {"path + examples/cprog", "load build/examples/cprog.cld",
                                             "evaluate {rdepth = 300}", "break al util.c@5 t({n == 1})",
                                             "go", "wait b", "; stopped", "where 3", "where -2", "where", "; end", "quit"};
    // After the stop, nothing but what the where lines print.
    const auto listed = [](const std::vector<std::string> &out) {
        auto from = std::find(out.begin(), out.end(), "; stopped");
        auto to = std::find(from, out.end(), "; end");
        return std::vector<std::string>(from == out.end() ? from : from + 1, to == out.end() ? to : to + 1);
    };
    run r = kmrcon(script);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(joined(listed(r.out)), joined(expected));
    if (!fs::exists(build_dir() + "/kmrgui")) GTEST_SKIP() << "built without the windowed program";
    EXPECT_EQ(joined(listed(kmrgui(script))), joined(expected));
}

TEST(ExampleProgram, SourcesAreTheProgramItsObjectFileHolds)
{
    EXPECT_EQ(slurp(source_dir() + "/examples/cprog/main.c"), cdb_frames::main_c_source());
    EXPECT_EQ(slurp(source_dir() + "/examples/cprog/util.c"), cdb_frames::util_c_source());
}

// --- the listing: each function's code under its C lines ---

struct code_section {
    std::string file;   // "" for the start-up code
    uint32_t space = 0, start = 0, words = 0;   // space 0: program memory
};

struct program_map {
    std::map<int, code_section> sections;              // by section number
    std::map<uint32_t, std::string> labels;            // address -> label
    std::map<uint32_t, std::pair<std::string, int>> heads, lines;   // address -> (file, line)
};

// What the description given to the fixture writer says: sections, functions
// with their opening lines, line records, start-up labels.
program_map read_description(const std::string &text)
{
    program_map m;
    std::map<std::string, std::pair<uint32_t, int>> functions;   // name -> (start, section)
    std::map<std::string, int> opening;                         // function -> opening line
    std::vector<std::string> rows = lines_of(text);
    int section = 0;
    std::string file, function, last_function;
    for (size_t i = 0; i < rows.size(); ++i) {
        std::stringstream s(rows[i]);
        std::string word, a, b, c, d, e;
        s >> word;
        if (word == "section") {
            s >> a >> b >> c;
            m.sections[++section] = {"", uint32_t(std::stoul(b)), uint32_t(std::stoul(c, nullptr, 0)), 0};
        } else if (word == "data") {
            while (s >> a) ++m.sections[section].words;
        } else if (word == "fileaux") {
            s >> file;
        } else if (word == "sym") {
            s >> a >> b >> c >> d >> e;
            size_t colon = a.find(':');
            if (b == "202") {
                m.sections[std::stoi(e)].file = file;
            } else if (b == "2" && colon != std::string::npos && a[colon + 1] == 'F') {
                last_function = a.substr(colon + 2);
                functions[last_function] = {uint32_t(std::stoul(c, nullptr, 0)), std::stoi(e)};
            } else if (a == ".bf" && i + 1 < rows.size()) {
                std::stringstream aux(rows[i + 1]);
                int line = 0;
                aux >> word >> b >> c >> line;
                opening[last_function] = line;
            } else if (b == "210") {
                m.labels[uint32_t(std::stoul(c, nullptr, 0))] = a.substr(0, colon) + ":";
            }
        }
    }
    for (auto &[name, at] : functions) {
        m.labels[at.first] = "F" + name + ":";
        m.heads[at.first] = {m.sections[at.second].file, opening[name]};
    }
    for (const std::string &row : rows) {   // line records: the function's first, then relative lines
        std::stringstream s(row);
        std::string word, sec, address, space, line;
        if (!(s >> word >> sec >> address >> space >> line) || word != "line") continue;
        if (address[0] == '#') {
            function = address.substr(2);
            continue;
        }
        m.lines[uint32_t(std::stoul(address, nullptr, 0))] = {m.sections[std::stoi(sec)].file,
                                                              opening[function] + std::stoi(line) - 1};
    }
    return m;
}

std::string hex(uint32_t v)
{
    char b[16];
    std::snprintf(b, sizeof b, "$%x", v);
    return b;
}

TEST_F(Programs, TheListingIsWhatTheObjectFileDisassemblesTo)
{
    program_map m = read_description(cdb_frames::description());
    std::map<std::string, std::vector<std::string>> source = {
        {"main.c", lines_of(cdb_frames::main_c_source())}, {"util.c", lines_of(cdb_frames::util_c_source())}};
    std::vector<std::string> script = {"load build/examples/cprog.cld"};
    std::vector<const code_section *> code;
    for (auto &[n, s] : m.sections)
        if (s.space == 0 && s.words && n > 1) code.push_back(&s);   // section 1 is the reset vector
    std::sort(code.begin(), code.end(), [](auto *a, auto *b) { return a->start < b->start; });
    for (const code_section *s : code)
        script.push_back("disassemble p:" + hex(s->start) + ".." + hex(s->start + s->words - 1));
    run r = kmrcon(script);
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> &out = r.out;

    auto c_line = [&](const std::pair<std::string, int> &at) {
        const std::vector<std::string> &text = source[at.first];
        std::string l = at.second >= 1 && size_t(at.second) <= text.size() ? text[at.second - 1] : "?";
        return "; " + at.first + "@" + std::to_string(at.second) + "  " + l;
    };
    std::string listing =
        "; examples/cprog: the program in cprog.cld, function by function, each C\n"
        "; line (file@line) above the instructions it became, as kmrcon disassembles\n"
        "; them (load build/examples/cprog.cld, then disassemble p:START..END).\n"
        "; tests/example_cprog_test.cpp writes it afresh and fails when this copy\n"
        "; no longer matches.\n";
    std::vector<std::vector<std::string>> listed;   // kmrcon's lines, one group per section
    for (const std::string &l : out) {
        if (l.rfind("disassemble ", 0) == 0) listed.emplace_back();
        else if (!listed.empty() && l.rfind("p:$", 0) == 0) listed.back().push_back(l);
    }
    ASSERT_EQ(listed.size(), code.size()) << joined(out);
    for (size_t k = 0; k < code.size(); ++k) {
        const code_section *s = code[k];
        listing += "\n; ---- " + (s->file.empty() ? std::string("start-up code") : s->file) + ", p:" +
                   hex(s->start) + ".." + hex(s->start + s->words - 1) + "\n";
        for (const std::string &l : listed[k]) {
            uint32_t address = uint32_t(std::stoul(l.substr(3, 6), nullptr, 16));
            if (m.labels.count(address)) listing += "\n" + m.labels[address] + "\n";
            // A prologue's record carries the function's opening line: shown once.
            if (m.heads.count(address)) listing += c_line(m.heads[address]) + "\n";
            if (m.lines.count(address) && !(m.heads.count(address) && m.heads[address] == m.lines[address]))
                listing += c_line(m.lines[address]) + "\n";
            listing += "    " + l + "\n";
        }
    }
    std::string kept = source_dir() + "/examples/cprog/cprog.lst";
    if (slurp(kept) != listing) {
        std::string fresh = build_dir() + "/examples/cprog.lst";
        std::ofstream(fresh) << listing;
        ADD_FAILURE() << kept << " is not what the object file holds; the fresh listing is in " << fresh;
    }
}

}  // namespace
