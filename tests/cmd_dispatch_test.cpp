/*
 * Exercises the command-line layer: lookup of command words by prefix, the device-argument
 * classifiers, and the parse, check, echo, log and per-device run of typed lines. The fixture
 * copies every real command record but swaps in fake_match and fake_execute, which record each
 * call with the current device number and line in the shared vectors matched and executed. The
 * installed table and three added devices leave the real names and kinds in force while the
 * outcome of each command is under test control. during_execute lets a test run another line from
 * inside an executor to check that nested runs restore the outer tokens, saved line and current
 * device.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/cmdline/cmd_commands.h"
#include "engine/cmdline/cmd_devarg.h"
#include "engine/cmdline/cmd_dispatch.h"
#include "engine/cmdline/cmd_table.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "engine/cmdline/engine_line.h"
#include "engine/session/sess_print.h"
#include "engine/session/sess_devices.h"
#include "instr/errmsg.h"
#include "support/test_fe.h"

namespace {

// ------------------------------------------------------------------ fakes
// Stand-in matchers and executors on copies of real records, so the
// dispatcher is tested independently of when each command gets built.
struct call {
    // The device is the current record's number, or -1 when no device record is current.
    int device;
    std::string line;
    bool operator==(const call &o) const { return device == o.device && line == o.line; }
};
// Lets gtest print a call readably when a vector comparison fails.
void PrintTo(const call &c, std::ostream *os) { *os << "{dv" << c.device << " \"" << c.line << "\"}"; }
std::vector<call> matched, executed;
void (*during_execute)(char *line) = nullptr;

void fake_execute(char *line) {
    executed.push_back({cur_device_record ? cur_device_record->number : -1, line});
    if (during_execute) during_execute(line);
}
command_variant fake_variants[1] = {{fake_execute, 0}};

// Refuses any argument token "bogus", setting the error offset to that token's start. Refuses a
// trailing "missing" with the offset one past the last token, which is the line's end. Anything
// else matches the single fake variant.
command_variant *fake_match() {
    matched.push_back({cur_device_record ? cur_device_record->number : -1, command_line.line});
    for (int n = 2; n <= command_line.count; ++n) {
        if (std::strcmp(cmd_token_lower(n), "bogus") == 0) {
            set_error_message_raw("Invalid parameter");
            command_line.error_offset = command_line.offsets[n];
            return nullptr;
        }
    }
    if (command_line.count >= 2 && std::strcmp(cmd_token_lower(command_line.count), "missing") == 0) {
        set_error_message_raw("Need more parameters");
        command_line.error_offset = command_line.offsets[command_line.count + 1];
        return nullptr;
    }
    return fake_variants;
}

class CmdDispatch : public ::testing::Test {
protected:
    test_fe fe;
    command_record fakes[CONSOLE_COMMAND_COUNT];
    const command_record *table[CONSOLE_COMMAND_COUNT];

    // The recorded calls and the hook are globals shared by every test, so they are reset here.
    // Each record is copied so that the name and device kind stay real while only the matcher and
    // variants are replaced.
    void SetUp() override {
        matched.clear();
        executed.clear();
        during_execute = nullptr;
        for (int i = 0; i < CONSOLE_COMMAND_COUNT; ++i) {
            fakes[i] = *console_command_table[i];
            fakes[i].matcher = fake_match;
            fakes[i].variants = fake_variants;
            fakes[i].variant_count = 1;
            table[i] = &fakes[i];
        }
        command_table = table;
        command_count = CONSOLE_COMMAND_COUNT;
        fe.add_device(1);
        fe.add_device(2);
        fe.add_device(3);
    }
    void TearDown() override { during_execute = nullptr; }

    // Counts output lines equal to the text, used to check how often a line was echoed.
    int count_lines(const std::string &text) {
        auto lines = fe.plain_lines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), text));
    }
};

// ------------------------------------------------------------------ lookup
TEST(CmdLookup, TableOfWords) {
    test_fe fe;
    struct lookup_case {
        const char *word;
        const char *command;  // null: not found
    };
    // Prefixes resolve in table order and without regard to case: "d" finds display and "w" finds
    // wait. Words such as "re" or "displayx" are left as unknown tokens.
    const lookup_case cases[] = {
        {"dis", "disassemble"}, {"disp", "display"}, {"d", "display"},   {"de", "device"},
        {"wat", "watch"},       {"wa", "wait"},      {"w", "wait"},      {"DIS", "disassemble"},
        {"Disp", "display"},    {"up", "up"},        {"u", "until"},     {"st", "step"},
        {"s", "save"},          {"str", "streams"},  {"stre", "streams"}, {"v", "view"},
        {"vs", "vsave"},        {"vst", "vstep"},    {"h", "help"},      {"ho", "host"},
        {"l", "load"},          {"lo", "log"},       {"li", "list"},     {"dow", "down"},
        {"go", "go"},           {"g", "go"},         {"asm", "asm"},     {"a", "asm"},
        {"re", nullptr},        {"x", nullptr},      {"waz", nullptr},   {"displayx", nullptr},
        {"", nullptr},
    };
    for (const lookup_case &c : cases) {
        SCOPED_TRACE(c.word);
        std::string line = std::string(c.word) + " 1";
        // An empty word is given as a quoted empty string so that token 1 still exists.
        if (!*c.word) line = "\"\" 1";
        cmd_tokenize(line.c_str());
        int found = cmd_lookup(1);
        if (!c.command) {
            EXPECT_EQ(found, 0);
            EXPECT_EQ(command_line.kinds[1], TK_UNKNOWN);
            continue;
        }
        ASSERT_EQ(found, 1);
        EXPECT_EQ(command_line.kinds[1], TK_COMMAND);
        // A matched command token stores its table index in values[1].lo.
        EXPECT_STREQ(command_table[command_line.values[1].lo]->name, c.command);
    }
}

// ------------------------------------------------------------------ device classifiers
TEST(CmdDevArg, DeviceListsAndSingleDevices) {
    test_fe fe;
    struct devarg_case {
        const char *token;
        bool single;              // arg_device accepts
        std::vector<int> list;    // arg_device_list result; empty = refused
    };
    // Only a plain single number up to 31 is accepted as one device. Lists keep their order and
    // duplicates, and ranges expand ascending in either direction. A repeated "dv", a stray
    // separator, a number above 31 or an oversized number makes the whole token fail.
    const devarg_case cases[] = {
        {"dv1", true, {1}},
        {"DV31", true, {31}},
        {"dv01", true, {1}},
        {"dv1,2,3", false, {1, 2, 3}},
        {"dv3..1", false, {1, 2, 3}},
        {"dv1..3", false, {1, 2, 3}},
        {"dv0..31", false, {}},   // filled below: 0..31
        {"dv5,1,5", false, {5, 1, 5}},
        {"dv1,dv2", false, {}},
        {"dv32", false, {}},
        {"dv1,32", false, {}},
        {"dv", false, {}},
        {"dv1..", false, {}},
        {"dv..2", false, {}},
        {"dv1,,2", false, {}},
        {"dv-1", false, {}},
        {"dvx", false, {}},
        {"dv1.2", false, {}},
        {"de1", false, {}},
        {"dv99999999999", false, {}},
    };
    for (const devarg_case &c : cases) {
        SCOPED_TRACE(c.token);
        std::vector<int> want = c.list;
        if (std::strcmp(c.token, "dv0..31") == 0)
            for (int d = 0; d < 32; ++d) want.push_back(d);
        std::string line = std::string("go ") + c.token;

        cmd_tokenize(line.c_str());
        // The count is zeroed before each call so that a refused token can be shown to leave the
        // list unchanged.
        command_line.device_count = 0;
        EXPECT_EQ(arg_device(2), c.single ? 1 : 0);
        if (c.single) {
            EXPECT_EQ(command_line.kinds[2], TK_DEVICE);
            EXPECT_EQ(static_cast<int>(command_line.values[2].lo), want[0]);
        }

        cmd_tokenize(line.c_str());
        command_line.device_count = 0;
        int ok = arg_device_list(2);
        EXPECT_EQ(ok, want.empty() ? 0 : 1);
        if (ok) {
            EXPECT_EQ(command_line.kinds[2], TK_DEVICE_LIST);
            EXPECT_EQ(std::vector<int>(command_line.devices, command_line.devices + command_line.device_count), want);
        } else {
            EXPECT_EQ(command_line.device_count, 0) << "a refused token leaves the list alone";
        }
    }
    // No token at all.
    cmd_tokenize("go");
    EXPECT_EQ(arg_device(2), 0);
    EXPECT_EQ(arg_device_list(2), 0);
}

// ------------------------------------------------------------------ parse and run
TEST_F(CmdDispatch, DeviceListCheckedAndRunPerDevice) {
    // The line is matched four times: once per listed device during the check, then again as each
    // device runs. Both times the device token has been taken out of the line.
    ASSERT_TRUE(fe.run("step dv1,2"));
    // Checked on 1 and 2 with the device argument gone (the blank before it
    // stays), then matched again by each run.
    ASSERT_EQ(matched.size(), 4u);
    EXPECT_EQ(std::vector<call>(matched.begin(), matched.begin() + 2),
              (std::vector<call>{{1, "step "}, {2, "step "}}));
    EXPECT_EQ(executed, (std::vector<call>{{1, "step "}, {2, "step "}}));
    EXPECT_EQ(count_lines("step dv1,2"), 1) << "echoed for the first device only";
    // The device heading is printed once, in whichever of the two forms the output uses.
    EXPECT_EQ(count_lines("{EKM #1}") + count_lines("EKM #1"), 1);
    // After running on the listed devices, the originally selected device is current again.
    EXPECT_EQ(current_device, 0);
    EXPECT_EQ(cur_device_record, device_table[0]);
}

// A front end may run a copy of the checked buffer (the console does): the
// session and the command log still get the line as typed, device list and
// all, so that a replayed log runs each line on its devices again.
TEST_F(CmdDispatch, CopyOfTheCheckedLineIsEchoedAndLoggedAsTyped) {
    const struct {
        const char *typed;
        const char *run;   // what the executor sees
    } rows[] = {
        {"evaluate dv2 $20", "evaluate $20"},
        {"step dv1,2", "step "},
        {"display dv1..2 pc", "display pc"},
        {"go dv3 x", "go x"},
        {"step", "step"},
    };
    FILE *log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    command_log = log;
    for (const auto &r : rows) {
        SCOPED_TRACE(r.typed);
        executed.clear();
        char checked[LINE_BUFFER] = {};
        std::strncpy(checked, r.typed, LINE_MAX_CHARS);
        ASSERT_NE(cmd_parse_line(checked, 1), nullptr);
        // The run gets a copy and the checked buffer is wiped. Echo and logging must therefore
        // come from state saved by cmd_parse_line, not from the buffer that is executed.
        char copy[LINE_BUFFER];
        std::memcpy(copy, checked, sizeof copy);
        std::memset(checked, 0, sizeof checked);
        engine_execute_checked_line(copy);
        ASSERT_FALSE(executed.empty());
        EXPECT_EQ(executed[0].line, r.run);
        EXPECT_EQ(count_lines(r.typed), 1);
        if (std::strcmp(r.typed, r.run) != 0) {
            EXPECT_EQ(count_lines(r.run), 0);
        }
    }
    command_log = nullptr;
    std::rewind(log);
    std::vector<std::string> logged;
    char text[LINE_BUFFER];
    while (std::fgets(text, sizeof text, log)) logged.push_back(std::string(text, std::strcspn(text, "\n")));
    std::fclose(log);
    std::vector<std::string> typed;
    for (const auto &r : rows) typed.push_back(r.typed);
    EXPECT_EQ(logged, typed);
}

// A breakpoint's command is checked on its own: its run echoes itself even
// when its text is that of the line checked last.
TEST_F(CmdDispatch, LineCheckedAloneEchoesItself) {
    ASSERT_TRUE(fe.run("step dv1"));
    char command[LINE_BUFFER] = "step ";
    ASSERT_NE(cmd_parse_line(command, 0), nullptr);
    // The saved line of the earlier "step dv1" must not be reused. This run echoes its own text,
    // and the first line is still echoed only once.
    cmd_run_line(1, command);
    EXPECT_EQ(count_lines("step dv1"), 1);
    EXPECT_EQ(count_lines("step "), 1);
}

TEST_F(CmdDispatch, RangeRunsInAscendingOrder) {
    // A descending range still runs devices 1, 2 and 3 in ascending order, and the line is echoed
    // once.
    ASSERT_TRUE(fe.run("go dv3..1 x"));
    EXPECT_EQ(executed, (std::vector<call>{{1, "go x"}, {2, "go x"}, {3, "go x"}}));
    EXPECT_EQ(count_lines("go dv3..1 x"), 1);
}

TEST_F(CmdDispatch, ListedDeviceThatDoesNotExistIsCreated) {
    ASSERT_EQ(device_states[5], nullptr);
    // Naming a device that does not exist creates it with type index 0 for the run, without
    // selecting it or changing the break device.
    ASSERT_TRUE(fe.run("go dv5"));
    ASSERT_NE(device_states[5], nullptr);
    EXPECT_EQ(device_table[5]->type_index, 0) << "created with the first device type";
    EXPECT_EQ(executed, (std::vector<call>{{5, "go "}}));
    EXPECT_EQ(current_device, 0);
    EXPECT_EQ(break_device, 0);
}

TEST_F(CmdDispatch, KindZeroRunsOnceOnTheCurrentDevice) {
    // "device" reads its own device arguments: the line keeps them.
    ASSERT_TRUE(fe.run("device dv1,2 off"));
    EXPECT_EQ(executed, (std::vector<call>{{0, "device dv1,2 off"}}));
}

TEST_F(CmdDispatch, KindOneTakesOneDeviceOnly) {
    // A kind-1 command takes one device token out of the line and runs on that device. A list is
    // not removed and runs on the current device.
    ASSERT_TRUE(fe.run("copy dv2 x:0 y:0"));
    EXPECT_EQ(executed, (std::vector<call>{{2, "copy x:0 y:0"}}));
    executed.clear();
    // A list is no single device: it stays an argument for the matcher.
    ASSERT_TRUE(fe.run("copy dv1,2 x:0"));
    EXPECT_EQ(executed, (std::vector<call>{{0, "copy dv1,2 x:0"}}));
}

TEST_F(CmdDispatch, ErrorOffsetsIndexTheLineAsTyped) {
    struct offset_case {
        const char *line;
        int offset;
    };
    // Offsets count in the line as typed, including removed device tokens, runs of spaces and
    // tabs. "go dv1 bogus" points at "bogus" at 7, and "go dv2 missing" at the line's length, 14.
    const offset_case cases[] = {
        {"go dv1 bogus", 7},
        {"go   dv1   bogus", 11},
        {"go bogus", 3},
        {"step dv1,2 3 bogus", 13},
        {"go dv2 missing", 14},
        {"copy dv1 bogus", 9},
        {"  go\tdv1\tbogus", 9},
    };
    for (const offset_case &c : cases) {
        SCOPED_TRACE(c.line);
        executed.clear();
        EXPECT_FALSE(fe.run(c.line));
        EXPECT_EQ(command_line.error_offset, c.offset);
        EXPECT_TRUE(executed.empty());
        EXPECT_EQ(current_device, 0);
    }
}

TEST_F(CmdDispatch, FirstRefusingDeviceStopsTheCheck) {
    // A matcher that refuses device 2 only: nothing runs anywhere.
    static const auto refuse_two = []() -> command_variant * {
        matched.push_back({cur_device_record->number, command_line.line});
        if (cur_device_record->number == 2) {
            set_error_message_raw("Invalid parameter");
            command_line.error_offset = command_line.offsets[command_line.count + 1];
            return nullptr;
        }
        return fake_variants;
    };
    fakes[cmd_table_find("step")].matcher = refuse_two;
    EXPECT_FALSE(fe.run("step dv1..3"));
    // Device 1 passes and device 2 refuses. Device 3 is never checked, and nothing runs because
    // the check precedes every run.
    EXPECT_EQ(matched.size(), 2u);
    EXPECT_TRUE(executed.empty());
    EXPECT_EQ(command_line.error_offset, 11) << "the end of the line as typed";
    EXPECT_EQ(current_device, 0);
}

TEST_F(CmdDispatch, RunningDeviceIsRefusedOthersStillRun) {
    device_states[2]->running = 1;
    // A device that is running gets its own error while the others still run. A command allowed
    // while running ("display") reaches all three. On a running current device, "view" is refused
    // and "wait" runs.
    ASSERT_TRUE(fe.run("step dv1..3"));
    EXPECT_EQ(executed, (std::vector<call>{{1, "step "}, {3, "step "}}));
    ASSERT_EQ(fe.errors.size(), 1u);
    EXPECT_EQ(fe.errors[0], "Device is not in debug mode");
    EXPECT_EQ(current_device, 0);

    // A command allowed while running runs everywhere.
    executed.clear();
    ASSERT_TRUE(fe.run("display dv1..3"));
    EXPECT_EQ(executed.size(), 3u);

    // Kind 0 on a running current device.
    executed.clear();
    device_states[0]->running = 1;
    ASSERT_TRUE(fe.run("view"));
    EXPECT_TRUE(executed.empty());
    EXPECT_EQ(fe.errors.back(), "Device is not in debug mode");
    ASSERT_TRUE(fe.run("wait"));
    EXPECT_EQ(executed.size(), 1u);
}

TEST_F(CmdDispatch, WordsThatNameNoCommand) {
    struct word_case {
        const char *line;
        const command_variant *variant;
        const char *message;
        int offset;
    };
    // A lone unknown word is a macro call, and a first token starting with ';' is a comment. Both
    // clear line and keep saved_line. An unknown word followed by an argument is refused at that
    // argument's start. An empty or blank line is refused at its end.
    const word_case cases[] = {
        {"foo", &macro_variant, nullptr, 0},
        {"  setup  ", &macro_variant, nullptr, 0},
        {";note", &comment_variant, nullptr, 0},
        {"   ; go dv1", &comment_variant, nullptr, 0},
        {"foo 3", nullptr, "Too many parameters", 4},
        {"", nullptr, "Need more parameters", 0},
        {"   ", nullptr, "Need more parameters", 3},
    };
    for (const word_case &c : cases) {
        SCOPED_TRACE(c.line);
        char buffer[LINE_BUFFER] = {};
        std::strcpy(buffer, c.line);
        command_variant *v = cmd_parse_line(buffer, 1);
        EXPECT_EQ(v, c.variant);
        if (v) {
            EXPECT_EQ(command_line.line, nullptr);
            EXPECT_STREQ(command_line.saved_line, c.line);
        } else {
            EXPECT_STREQ(error_message(), c.message);
            EXPECT_EQ(command_line.error_offset, c.offset);
        }
    }
}

TEST_F(CmdDispatch, CommentLineIsEchoedAndDoesNothing) {
    // The comment is echoed exactly as typed, leading blanks included, with no run and no error.
    ASSERT_TRUE(fe.run("  ; a note"));
    EXPECT_EQ(fe.last_lines(1)[0], "  ; a note");
    EXPECT_TRUE(executed.empty());
    EXPECT_TRUE(fe.errors.empty());
}

TEST_F(CmdDispatch, OverlongTokenListIsRefused) {
    std::string line = "go";
    // "go" plus 126 tokens of " 1" gives 254 characters. The last token, starting at 2 + 2*125 + 1
    // = 253, is where the refusal points, and it happens before any matching.
    for (int i = 0; i < 126; ++i) line += " 1";
    ASSERT_EQ(line.size(), 254u);
    EXPECT_FALSE(fe.run(line));
    EXPECT_STREQ(error_message(), "Too many parameters");
    EXPECT_EQ(command_line.error_offset, 2 + 2 * 125 + 1);
    EXPECT_TRUE(matched.empty());
    EXPECT_TRUE(executed.empty());
}

TEST_F(CmdDispatch, NestedRunKeepsTheOuterTokens) {
    static std::string seen_after;
    seen_after.clear();
    // Runs an inner line from inside the outer executor. The hook is static because a captureless
    // lambda must convert to a plain function pointer.
    during_execute = [](char *line) {
        if (std::strncmp(line, "go", 2) != 0) return;
        char inner[LINE_BUFFER] = "step 9 9 9";
        cmd_run_line(current_device, inner);
        seen_after = std::to_string(command_line.count) + ":" + cmd_token_text(2);
    };
    ASSERT_TRUE(fe.run("go outer"));
    // After the inner run the token state is the outer line's again: two tokens, the second
    // "outer".
    EXPECT_EQ(seen_after, "2:outer");
    EXPECT_EQ(executed.size(), 2u);
    EXPECT_EQ(executed[1].line, "step 9 9 9");
    // The nested line echoes itself, not the outer line again.
    EXPECT_EQ(fe.last_lines(2), (std::vector<std::string>{"go outer", "step 9 9 9"}));
}

TEST_F(CmdDispatch, NestedCheckedLineKeepsTheOuterTokens) {
    static std::string seen_after;
    static int inner_accepted;
    during_execute = [](char *line) {
        if (std::strncmp(line, "go", 2) != 0) return;
        // A full inner check and run with its own device list must return to the outer tokens and
        // to device 0.
        inner_accepted = engine_execute_line("step dv1 5");
        seen_after = std::to_string(command_line.count) + ":" + cmd_token_text(2);
    };
    ASSERT_TRUE(fe.run("go outer"));
    EXPECT_EQ(inner_accepted, 1);
    EXPECT_EQ(seen_after, "2:outer");
    EXPECT_EQ(executed, (std::vector<call>{{0, "go outer"}, {1, "step 5"}}));
    EXPECT_EQ(current_device, 0);
}

TEST_F(CmdDispatch, NestedCheckLeavesTheOuterLineAsTyped) {
    during_execute = [](char *line) {
        // Only the run on device 1 starts an inner line. The outer saved line must survive it, so
        // device 2 still runs "go outer" and the typed line is echoed once.
        if (std::strncmp(line, "go", 2) == 0 && cur_device_record->number == 1) engine_execute_line("step 5");
    };
    ASSERT_TRUE(fe.run("go dv1,2 outer"));
    EXPECT_EQ(executed, (std::vector<call>{{1, "go outer"}, {1, "step 5"}, {2, "go outer"}}));
    EXPECT_STREQ(command_line.saved_line, "go dv1,2 outer");
    EXPECT_EQ(count_lines("go dv1,2 outer"), 1);
    EXPECT_EQ(count_lines("go outer"), 0);
}

TEST_F(CmdDispatch, RunMakesCurrentWithoutSelecting) {
    char line[LINE_BUFFER] = "go";
    ASSERT_NE(cmd_parse_line(line, 1), nullptr);
    // A poll failure is flagged on device 3. The run makes device 3 current only for its duration,
    // leaves the selection at 0, and clears the flag.
    device_poll_failed[3] = 1;
    cmd_run_line(3, line);
    EXPECT_EQ(executed, (std::vector<call>{{3, "go"}}));
    EXPECT_EQ(current_device, 0) << "the selected device stays";
    EXPECT_EQ(break_device, 0);
    EXPECT_EQ(device_poll_failed[3], 0);
}

TEST_F(CmdDispatch, RunTimeRefusalIsReported) {
    // The line passed its check but the matcher refuses it on the run.
    char line[LINE_BUFFER] = "go";
    ASSERT_NE(cmd_parse_line(line, 1), nullptr);
    // The buffer is changed after its check, so the matcher refuses at run time and the error is
    // printed instead of returned.
    std::strcpy(line, "go bogus");
    cmd_run_line(0, line);
    EXPECT_TRUE(executed.empty());
    ASSERT_EQ(fe.errors.size(), 1u);
    EXPECT_EQ(fe.errors[0], "Invalid parameter");
}

TEST_F(CmdDispatch, UnreachableNewDeviceIsReportedAndCountsAsRunning) {
    // A probe that never connects makes the new device report two errors. The device is then
    // treated as running, so only commands allowed while running reach it.
    dev_probe.connect_device = [](int) { return 0; };
    ASSERT_TRUE(fe.run("go dv7"));
    EXPECT_EQ(fe.errors, (std::vector<std::string>{"Unable to communicate with device Dv7",
                                                   "Device is not in debug mode"}));
    EXPECT_TRUE(executed.empty());
    // A command allowed while running still reaches it.
    ASSERT_TRUE(fe.run("display dv7"));
    EXPECT_EQ(executed, (std::vector<call>{{7, "display "}}));
    EXPECT_EQ(current_device, 0);
}

}  // namespace
