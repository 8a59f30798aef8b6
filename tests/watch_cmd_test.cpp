// The watch list and the watch command on the simulated board: numbering
// (add, replace in place, off), the value texts by kind and radix, the
// line layout, C watches in and out of scope, and the list shown after a
// stop; and what a load of another program's symbols does to the compiled
// C expressions of watches and breakpoint conditions.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cdb/cdb_value.h"
#include "engine/format/fmt_display.h"
#include "engine/run/brk_list.h"
#include "engine/run/run_service.h"
#include "engine/session/sess_print.h"
#include "engine/run/watch_list.h"
#include "fixtures/cdb_fixture.h"
#include "fixtures/cdb_frames_fixture.h"
#include "fixtures/cld_gen.h"
#include "support/test_board.h"
#include "support/test_fe.h"
#include "target/device.h"
#include "target/mem_access.h"
#include "target/reg_access.h"

namespace {

class Watch : public ::testing::Test {
protected:
    std::unique_ptr<test_fe> fe = std::make_unique<test_fe>(0);

    void SetUp() override { test_board_start(); }
    void TearDown() override {
        fe.reset();
        test_board_stop();
    }

    bool run(const std::string &line) { return fe->run(line); }
    std::string refusal() const { return fe->refusals.empty() ? "" : fe->refusals.back().message; }
    void set_reg(const char *name, uint32_t w0, uint32_t w1 = 0, uint32_t w2 = 0) {
        int g, p;
        ASSERT_EQ(reg_find(0, name, &g, &p), 1) << name;
        const uint32_t v[3] = {w0, w1, w2};
        ASSERT_EQ(reg_write(0, g, p, v), 1) << name;
    }
    void set_word(int code, uint32_t address, uint32_t value) {
        uint32_t w[2] = {value, 0};
        ASSERT_EQ(mem_write(0, code, address, w), 1);
    }
    // Lines printed by one command, without its echo.
    std::vector<std::string> output_of(const std::string &line) {
        long before = sess_lines_appended;
        EXPECT_TRUE(run(line)) << line << ": " << refusal();
        size_t added = (size_t)(sess_lines_appended - before);
        std::vector<std::string> all = fe->plain_lines();
        if (added > all.size()) added = all.size();
        std::vector<std::string> out(all.end() - (long)added, all.end());
        if (!out.empty()) out.erase(out.begin());
        return out;
    }
    // "number kind radix text" of every entry of the current device.
    std::vector<std::string> entries() {
        std::vector<std::string> out;
        for (watch_entry *e = watch_current_list(); e; e = watch_next(e))
            out.push_back(std::to_string(e->number) + " " + std::to_string(e->kind) + " " +
                          std::to_string(e->radix) + " " + e->text);
        return out;
    }
};

// ---- numbering -------------------------------------------------------------------

TEST_F(Watch, AddReplaceAndRemoveKeepNumbersInOrder) {
    struct step {
        const char *line;
        std::vector<std::string> after;
    } steps[] = {
        {"watch r1", {"1 1 -1 r1"}},
        {"watch d x:$10", {"1 1 -1 r1", "2 2 1 x:$10"}},
        {"watch 0.25", {"1 1 -1 r1", "2 2 1 x:$10", "3 3 -1 0.25"}},
        {"watch #7 h $12+3", {"1 1 -1 r1", "2 2 1 x:$10", "3 3 -1 0.25", "7 2 3 $12+3"}},
        // An existing number is replaced in place: text, kind and radix.
        {"watch #3 u R2", {"1 1 -1 r1", "2 2 1 x:$10", "3 1 4 R2", "7 2 3 $12+3"}},
        {"watch #2 off", {"1 1 -1 r1", "3 1 4 R2", "7 2 3 $12+3"}},
        // The lowest free number is taken.
        {"watch b", {"1 1 -1 r1", "2 1 -1 b", "3 1 4 R2", "7 2 3 $12+3"}},
        {"watch #5 f a", {"1 1 -1 r1", "2 1 -1 b", "3 1 4 R2", "5 1 2 a", "7 2 3 $12+3"}},
        // Watch numbers are read in the input radix (hexadecimal here).
        {"wat #ff x0", {"1 1 -1 r1", "2 1 -1 b", "3 1 4 R2", "5 1 2 a", "7 2 3 $12+3", "255 1 -1 x0"}},
        {"watch #9 off", {"1 1 -1 r1", "2 1 -1 b", "3 1 4 R2", "5 1 2 a", "7 2 3 $12+3", "255 1 -1 x0"}},
        {"watch off", {}},
    };
    for (const step &s : steps) {
        EXPECT_TRUE(run(s.line)) << s.line << ": " << refusal();
        EXPECT_EQ(entries(), s.after) << s.line;
    }
}

// The list holds numbers 1 to 255: once they are all taken a new entry is
// refused with the list's range message and nothing changes; a numbered
// entry is still replaced, and a freed number is taken again.
TEST_F(Watch, AFullListTakesNoNewEntry) {
    for (int i = 1; i <= WATCH_NUMBER_MAX; ++i) ASSERT_TRUE(run("watch r1")) << i;
    ASSERT_EQ(entries().size(), 255u);
    ASSERT_TRUE(fe->errors.empty());
    for (const char *line : {"watch r2", "watch x:$10", "watch 0.5"}) {
        EXPECT_TRUE(run(line)) << line;
        ASSERT_FALSE(fe->errors.empty()) << line;
        EXPECT_EQ(fe->errors.back(), "Range of Watch Number is 1-255") << line;
        EXPECT_EQ(entries().size(), 255u) << line;
        EXPECT_EQ(entries().back(), "255 1 -1 r1") << line;
    }
    size_t errors = fe->errors.size();
    EXPECT_TRUE(run("watch #ff r2"));   // numbers in the input radix
    EXPECT_TRUE(run("watch #7 off"));
    EXPECT_TRUE(run("watch x0"));
    EXPECT_EQ(fe->errors.size(), errors);
    std::vector<std::string> now = entries();
    ASSERT_EQ(now.size(), 255u);
    EXPECT_EQ(now[6], "7 1 -1 x0");
    EXPECT_EQ(now.back(), "255 1 -1 r2");
}

TEST_F(Watch, RefusedLines) {
    struct row {
        const char *line, *message;
    } rows[] = {
        // Numbers past either end of 1-255 get the list's range message,
        // whatever radix they are written in (the input radix is hex).
        {"watch #0 r1", "Range of Watch Number is 1-255"},
        {"watch #100 r1", "Range of Watch Number is 1-255"},
        {"watch #300 r1", "Range of Watch Number is 1-255"},
        {"watch #$100 r1", "Range of Watch Number is 1-255"},
        {"watch #`256 r1", "Range of Watch Number is 1-255"},
        {"watch #ffffff off", "Range of Watch Number is 1-255"},
        {"watch #-1 r1", "Range of Watch Number is 1-255"},
        {"watch #1x r1", "Extra characters beyond expression"},
        {"watch r1 r2", "Too many parameters"},
        {"watch #3 off r1", "Too many parameters"},
        {"watch x:", ""},
        {"watch d )", ""},
        {"watch {nosuch}", ""},             // no symbols: the C text does not compile
    };
    for (const row &r : rows) {
        EXPECT_FALSE(run(r.line)) << r.line;
        if (r.message[0]) {
            EXPECT_EQ(refusal(), r.message) << r.line;
        }
        EXPECT_TRUE(entries().empty()) << r.line;
    }
}

// ---- values ------------------------------------------------------------------------

TEST_F(Watch, FormatValueByRadixAndWidth) {
    set_word(1, 0x10, 0x800001);    // x:$10, one word
    set_word(1, 0x11, 0x000002);    // l:$11 = y:$11 x:$11, two words
    set_word(2, 0x11, 0x000003);
    struct row {
        const char *text;
        int kind, radix;
        const char *value;
    } rows[] = {
        {"x:$10", WATCH_EXPRESSION, -1, "$800001"},
        {"x:$10", WATCH_EXPRESSION, 3, "$800001"},
        {"x:$10", WATCH_EXPRESSION, 1, "-8388607"},
        {"x:$10", WATCH_EXPRESSION, 4, "8388609"},
        {"x:$10", WATCH_EXPRESSION, 2, "-0.9999999"},
        {"x:$10", WATCH_EXPRESSION, 0, "100000000000000000000001"},
        {"$12", WATCH_EXPRESSION, 1, "00018"},
        // l: the x word high, the y word low.
        {"l:$11", WATCH_EXPRESSION, -1, "$000002000003"},
        {"l:$11", WATCH_EXPRESSION, 1, "000000033554435"},
        {"l:$11", WATCH_EXPRESSION, 0, "000000000000000000000010000000000000000000000011"},
        // A floating constant takes the accumulator's three words, as
        // evaluate shows it.
        {"0.5", WATCH_FLOAT, -1, "$00400000000000"},
        {"0.5", WATCH_FLOAT, 2, "          0.5"},
        {"-0.25", WATCH_FLOAT, 3, "$ffe00000000000"},
        {"-0.25", WATCH_FLOAT, 4, "72022409665839104"},
        {"x:$10+", WATCH_EXPRESSION, -1, "Invalid Expression"},
        {"nosuch", WATCH_EXPRESSION, 3, "Invalid Expression"},
    };
    for (const row &r : rows) {
        watch_entry e{};
        std::snprintf(e.text, sizeof e.text, "%s", r.text);
        e.kind = r.kind;
        e.radix = r.radix;
        std::string out;
        int ok = watch_format_value(&e, out);
        EXPECT_EQ(out, r.value) << r.text << " radix " << r.radix;
        EXPECT_EQ(ok, std::string(r.value) != "Invalid Expression") << r.text;
    }
}

TEST_F(Watch, ShowLinesPadToColumnFortyAndWrapLongHeads) {
    set_reg("r1", 0x1234);
    set_reg("x0", 0x400000);
    set_word(1, 0x10, 0x000005);
    ASSERT_TRUE(run("watch r1"));
    ASSERT_TRUE(run("watch d x:$10"));
    ASSERT_TRUE(run("watch #4 f x0"));
    // A head over 40 characters: the value goes to the next line, at column 40.
    ASSERT_TRUE(run("watch x:($10+$10+$10+$10+$10+$10+$10+$10-$70)"));
    std::vector<std::string> out = output_of("watch");
    std::string pad40(40, ' ');
    ASSERT_EQ(out.size(), 5u) << ::testing::PrintToString(out);
    EXPECT_EQ(out[0], "#1   r1" + std::string(33, ' ') + "$001234");
    EXPECT_EQ(out[1], "#2 d x:$10" + std::string(30, ' ') + "00005");
    EXPECT_EQ(out[2], "#3   x:($10+$10+$10+$10+$10+$10+$10+$10-$70)");
    EXPECT_EQ(out[3], pad40 + "$000005");
    EXPECT_EQ(out[4], "#4 f x0" + std::string(33, ' ') + "0.5000000");
    // One entry by number.
    out = output_of("watch #2");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].substr(0, 10), "#2 d x:$10");
    EXPECT_TRUE(output_of("watch #9").empty());
}

TEST_F(Watch, ListIsShownAtTheEndOfTheDisplaySet) {
    set_reg("r2", 0x42);
    ASSERT_TRUE(run("watch r2"));
    long before = sess_lines_appended;
    display_refresh(1);
    std::vector<std::string> lines = fe->plain_lines();
    size_t added = (size_t)(sess_lines_appended - before);
    ASSERT_GE(added, 2u);
    // The watch line, then the disassembly line at the pc closes the set.
    EXPECT_EQ(lines[lines.size() - 2], "#1   r2" + std::string(33, ' ') + "$000042");
    EXPECT_EQ(lines.back().substr(0, 3), "p:$");
    // Without watches requested (the display command) there is none.
    before = sess_lines_appended;
    display_refresh(0);
    for (const std::string &l : fe->last_lines(size_t(sess_lines_appended - before)))
        EXPECT_EQ(l.find("#1 "), std::string::npos) << l;
}

TEST_F(Watch, EntriesAreFreedWithTheirDevice) {
    ASSERT_TRUE(run("watch r1"));
    ASSERT_TRUE(run("watch x0"));
    EXPECT_EQ(watch_list_count(cur_device_state->watches), 2);
    dev_delete(0);   // the sanitizer build shows any entry left behind
    EXPECT_EQ(device_states[0], nullptr);
}

// ---- C watches -----------------------------------------------------------------------

class WatchC : public Watch {
protected:
    std::string dir = fixture::temp_dir("watchc");

    void SetUp() override {
        Watch::SetUp();
        std::string cld = fixture::make_cld(dir, "prog", cdb_fixture::description());
        ASSERT_FALSE(cld.empty());
        ASSERT_TRUE(run("load " + cld)) << refusal();
    }
    void TearDown() override {
        Watch::TearDown();
        std::filesystem::remove_all(dir);
    }
    void poll() {
        for (int i = 0; i < 4000 && cur_device_state->running; ++i)
            if (run_service_device(current_device) < 0) cur_device_state->running = 0;
    }
    void run_to(uint32_t address) {
        ASSERT_TRUE(run("b al p:$" + hex(address))) << refusal();
        ASSERT_TRUE(run("go")) << refusal();
        poll();
        ASSERT_TRUE(run("b off"));
    }
    static std::string hex(uint32_t v) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%x", v);
        return buf;
    }
    std::string value_of(int number) {
        watch_entry *e = watch_list_find(cur_device_state->watches, (uint32_t)number);
        return e ? watch_value_text(e) : "(none)";
    }
};

TEST_F(WatchC, ValuesInScopeAndOutOfScope) {
    run_to(cdb_fixture::G_INNER);
    ASSERT_TRUE(run("watch {t + lvl}")) << refusal();   // g's locals: 5 + 9
    ASSERT_TRUE(run("watch h {gi}")) << refusal();
    ASSERT_TRUE(run("watch {k}")) << refusal();
    ASSERT_TRUE(run("watch {r}")) << refusal();
    EXPECT_EQ(value_of(1), "14");
    EXPECT_EQ(value_of(2), "0x2a");
    EXPECT_EQ(value_of(3), "6");
    EXPECT_EQ(value_of(4).substr(0, 7), "{id=7, ");
    // Back in main after g returned: g's names are gone, the global stays.
    // The stop itself shows the list.
    long before = sess_lines_appended;
    run_to(0x10f);
    std::vector<std::string> shown = fe->last_lines(size_t(sess_lines_appended - before));
    EXPECT_NE(std::find(shown.begin(), shown.end(),
                        "#2 h {gi}" + std::string(31, ' ') + "0x2a"), shown.end())
        << ::testing::PrintToString(shown);
    EXPECT_EQ(value_of(1), "Expression out of scope");
    EXPECT_EQ(value_of(2), "0x2a");
    std::vector<std::string> out = output_of("watch #1");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], "#1   {t + lvl}" + std::string(26, ' ') + "Expression out of scope");
}

TEST_F(WatchC, FunctionCallsAreRefusedAndBadTreesShowAsErrors) {
    run_to(cdb_fixture::G_INNER);
    EXPECT_FALSE(run("watch {g(1)}"));
    EXPECT_EQ(refusal(), "Watch expressions cannot contain function calls");
    // A division by zero fails when evaluated: a text, not an error report.
    ASSERT_TRUE(run("watch {gi / (gi - 42)}")) << refusal();
    size_t errors = fe->errors.size();
    EXPECT_EQ(value_of(1), "Error evaluating C expression");
    EXPECT_EQ(fe->errors.size(), errors);
    // An entry whose tree is gone shows the evaluation error.
    watch_entry *e = watch_list_find(cur_device_state->watches, 1);
    ASSERT_NE(e, nullptr);
    cdb_free_tree(watch_tree(e));
    e->tree = nullptr;
    EXPECT_EQ(value_of(1), "Error evaluating C expression");
}

TEST_F(WatchC, ReplacingACWatchFreesTheOldTree) {
    run_to(cdb_fixture::G_INNER);
    ASSERT_TRUE(run("watch {t}"));
    ASSERT_TRUE(run("watch #1 {k * 2}"));
    EXPECT_EQ(value_of(1), "12");
    ASSERT_TRUE(run("watch #1 r1"));   // and a C watch becomes a register watch
    watch_entry *e = watch_list_find(cur_device_state->watches, 1);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->tree, nullptr);
    EXPECT_EQ(e->kind, WATCH_REGISTER);
}

// A C watch's tree names symbols by their place in the table it was
// compiled with.  Loading another program's symbols compiles each C watch
// again where it was made: a name the new program has shows its value there,
// a name it lacks shows the evaluation error (not whatever the old address
// holds now), and loading the first program again brings its names back.
TEST_F(WatchC, ALoadOfOtherSymbolsCompilesTheWatchesAgain) {
    const std::string prog = dir + "/prog.cld";
    const std::string other = fixture::make_cld(dir, "other", cdb_frames::description());
    ASSERT_FALSE(other.empty());
    run_to(cdb_fixture::G_INNER);
    for (const char *line : {"watch {col}", "watch {lvl}", "watch h {gi}", "watch {t + lvl}", "watch {gc}"})
        ASSERT_TRUE(run(line)) << line << ": " << refusal();
    const std::string failed = "Error evaluating C expression", gone = "Expression out of scope";
    const struct {
        std::string line;
        std::vector<std::string> values;   // of #1 up; "" not checked
    } steps[] = {
        {"", {"BLUE", "9", "0x2a", "14", "'A'"}},
        // The other program has gi and a global lvl, but no col, gc or g
        // (the inner lvl of g is not the global lvl).
        {"load " + other, {failed, gone, "0x2a", gone, failed}},
        {"evaluate {gi = 7}", {failed, gone, "0x7", gone, failed}},
        {"watch {rdepth}", {failed, gone, "0x7", gone, failed, "200"}},
        // The first program again: its globals are back; g's watches lost
        // their place with the other program's symbols.
        {"load " + prog, {"BLUE", gone, "0x2a", gone, "'A'", failed}},
        // Symbols alone: the names are looked up in them, the memory stays.
        {"load d " + other, {failed, gone, "0x2a", gone, failed, ""}},
    };
    for (const auto &s : steps) {
        if (!s.line.empty()) {
            ASSERT_TRUE(run(s.line)) << s.line << ": " << refusal();
        }
        std::vector<std::string> values;
        for (int n = 1; n <= int(s.values.size()); ++n) values.push_back(s.values[size_t(n - 1)].empty() ? "" : value_of(n));
        EXPECT_EQ(values, s.values) << s.line;
    }
}

// The same for breakpoint conditions, compiled again at their address: one
// that no longer compiles says so and halts at every pass (it was tested
// against whatever the old address held), and compiles again with its own
// program's symbols.
TEST_F(WatchC, ALoadOfOtherSymbolsCompilesBreakpointConditionsAgain) {
    const std::string prog = dir + "/prog.cld";
    const std::string other = fixture::make_cld(dir, "other", cdb_frames::description());
    ASSERT_FALSE(other.empty());
    ASSERT_TRUE(run("break al p:$40 t({col == RED})")) << refusal();
    ASSERT_TRUE(run("break al p:$40 t({gi == 42})")) << refusal();
    const struct {
        std::string line;
        int holds[2];        // break_check_c of #1 and #2
        const char *report;  // the load's report, or null
    } steps[] = {
        {"", {0, 1}, nullptr},
        {"load " + other, {1, 1},
         "Break #1: condition {col == RED} no longer compiles (Undeclared identifier col); it halts at every pass"},
        {"evaluate {gi = 7}", {1, 0}, nullptr},
        {"load " + prog, {0, 1}, nullptr},
    };
    for (const auto &s : steps) {
        size_t errors = fe->errors.size();
        if (!s.line.empty()) {
            ASSERT_TRUE(run(s.line)) << s.line << ": " << refusal();
        }
        std::vector<std::string> reports(fe->errors.begin() + long(errors), fe->errors.end());
        EXPECT_EQ(reports, s.report ? std::vector<std::string>{s.report} : std::vector<std::string>{}) << s.line;
        for (int n = 1; n <= 2; ++n) {
            breakpoint *bp = break_find(n);
            ASSERT_NE(bp, nullptr);
            EXPECT_EQ(break_check_c(bp), s.holds[n - 1]) << s.line << " #" << n;
        }
    }
}

}  // namespace
