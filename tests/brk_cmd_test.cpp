// The break command: what each form builds, how records list, the enable
// rules and the refusals.  No target is needed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/run/brk_list.h"
#include "support/test_fe.h"
#include "target/device.h"

namespace {

// Walks the current device's breakpoint chain through next pointers into a vector, so an index
// here is the position in the chain; NumbersAreTheLowestFreeAndKeptInOrder shows the chain kept in
// ascending number order, which lets the tests read all()[0] as the lowest number.
std::vector<breakpoint *> all() {
    std::vector<breakpoint *> v;
    for (breakpoint *bp = cur_device_state->breakpoints; bp; bp = bp->next) v.push_back(bp);
    return v;
}

// Formats one record the way the break listing prints it into a 1024-byte buffer; the expected
// strings below end in a space or in "  disabled", so they must match to the last character.
std::string listing(const breakpoint *bp) {
    char line[1024];
    break_format(bp, line, sizeof line);
    return line;
}

// The rows show how kind is built: a base that differs by memory space (p:, x: or y:) with access
// shifted by 10, compare by 12, access2 by 14 and compare2 by 16; for "b w > x:$10 or < x:$20"
// that is access 1, compare 3, access2 3, compare2 2, giving 1<<10 | 3<<12 | 3<<14 | 2<<16.
TEST(BreakCommand, CreationTable) {
    struct row {
        const char *line;
        uint32_t kind, opcode;
        int access, access2, compare, compare2, combine;
        uint32_t address, end;
        int count, action;
        const char *condition;
        const char *listed;
    };
    const row rows[] = {
        {"b p:$100", 0x80100101u | 2u << 10 | 1u << 12 | 1u << 16, 0, 2, 0, 1, 1, 1, 0x100, 0, 1, 0, "",
         "Break #1 r   pa == p:$100  1 h "},
        {"b eq p:$100", 0x40100004u, 0x30a, 0, 0, 1, 1, 0, 0x100, 0, 1, 0, "", "Break #1 eq p:$100  1 h "},
        {"b al p:$40 t(r0==5) 3 n", 0x40100000u, 0x200, 0, 0, 1, 1, 0, 0x40, 0, 3, 5, "r0==5",
         "Break #1 al p:$40 t(r0==5) 3 n "},
        {"b r xa x:$10 and w x:$20",
         0x80800202u | 2u << 10 | 1u << 12 | 1u << 14 | 1u << 16, 0, 2, 1, 1, 1, 0, 0x10, 0x20, 1, 0, "",
         "Break #1 r   xa == x:$10 and w   == x:$20  1 h "},
        {"b x:$10 t(r0==5) 3 n", 0x80800202u | 3u << 10 | 1u << 12 | 1u << 16, 0, 3, 0, 1, 1, 1, 0x10, 0, 3, 5,
         "r0==5", "Break #1 rw  xa == x:$10 t(r0==5) 3 n "},
        {"b y:$7", 0x80400303u | 3u << 10 | 1u << 12 | 1u << 16, 0, 3, 0, 1, 1, 1, 7, 0, 1, 0, "",
         "Break #1 rw  ya == y:$7  1 h "},
        {"b w > x:$10 or < x:$20", 0x80800202u | 1u << 10 | 3u << 12 | 3u << 14 | 2u << 16, 0, 1, 3, 3, 2, 1,
         0x10, 0x20, 1, 0, "", "Break #1 w   xa > x:$10 or rw  < x:$20  1 h "},
        {"b eof #2 4 s", BREAK_EOF, 0, 0, 0, 1, 1, 0, 0, 0, 4, 6, "", "Break #1 eof #2  4 s "},
        {"b x:$20..$23", 0x80800202u | 3u << 10 | 1u << 12 | 3u << 14 | 1u << 16, 0, 3, 3, 1, 1, 0, 0x20, 0x23, 1, 0,
         "", "Break #1 rw  xa == x:$20 and rw  == x:$23  1 h "},
    };
    // Every row expects number 1 and a chain of one record, so each row needs its own test_fe
    // starting with no breakpoints.
    for (const row &r : rows) {
        SCOPED_TRACE(r.line);
        test_fe fe;
        // On refusal the last refusal message is printed, or nothing if none was recorded.
        ASSERT_TRUE(fe.run(r.line)) << (fe.refusals.empty() ? "" : fe.refusals.back().message);
        ASSERT_EQ(all().size(), 1u);
        const breakpoint *bp = all()[0];
        EXPECT_EQ(bp->number, 1);
        EXPECT_EQ(bp->kind, r.kind) << std::hex << bp->kind;
        EXPECT_EQ(bp->opcode, r.opcode);
        EXPECT_EQ(bp->access, r.access);
        EXPECT_EQ(bp->access2, r.access2);
        EXPECT_EQ(bp->compare, r.compare);
        EXPECT_EQ(bp->compare2, r.compare2);
        EXPECT_EQ(bp->combine, r.combine);
        EXPECT_EQ(bp->address, r.address);
        EXPECT_EQ(bp->end_address, r.end);
        EXPECT_EQ(bp->count, r.count);
        // A new record's remaining equals its count; break_act counts it down, as
        // CountActsOnEveryThirdHitAndReloads shows.
        EXPECT_EQ(bp->remaining, r.count);
        EXPECT_EQ(bp->action, r.action);
        EXPECT_STREQ(bp->condition, r.condition);
        EXPECT_EQ(bp->enabled, 1);
        EXPECT_EQ(listing(bp), r.listed);
    }
}

// Everything after the x action, inner double space included, becomes the command, and the listing
// prints it last.
TEST(BreakCommand, ActionCommandTakesTheRestOfTheLine) {
    test_fe fe;
    ASSERT_TRUE(fe.run("b al p:$10 x break  #1"));
    EXPECT_STREQ(all()[0]->command, "break  #1");
    EXPECT_EQ(all()[0]->action, BREAK_ACT_X);
    EXPECT_EQ(listing(all()[0]), "Break #1 al p:$10  1 x break  #1 ");
}

// The action's command is the text as typed, so that it runs as it would
// at the prompt: a quoted file name keeps its quotes (else "a b.cld" runs
// as two names), a ";" stays for the command to read, the end is trimmed.
TEST(BreakCommand, ActionCommandIsKeptAsTyped) {
    // The last row keeps the tab inside the command but trims the tab and spaces after it.
    const struct {
        const char *line;
        const char *command;
    } rows[] = {
        {"b al p:$10 x load \"a b.cld\"", "load \"a b.cld\""},
        {"b al p:$10 x \"load\" \"a b.cld\"", "\"load\" \"a b.cld\""},
        {"b al p:$10 x system -c echo a;echo b", "system -c echo a;echo b"},
        {"b al p:$10 x display\tx:0 \t ", "display\tx:0"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.line);
        test_fe fe;
        ASSERT_TRUE(fe.run(r.line));
        ASSERT_EQ(all().size(), 1u);
        EXPECT_STREQ(all()[0]->command, r.command);
    }
}

// Every refused line must leave the chain empty, not holding a half-built record; "#1,2" is
// refused with e but a number list is read with off, where 200 falls outside 1-99.
TEST(BreakCommand, Refusals) {
    const struct {
        const char *line;
        const char *message;
    } rows[] = {
        {"b #0 p:$10", "Range of Break Number is 1-99"},
        {"b #100 p:$10", "Range of Break Number is 1-99"},
        {"b p:$10 p:$20 p:$30", "Too many addresses for hardware breakpoint"},
        {"b #1,2 e", "Invalid parameter"},
        {"b #1,200 off", "Range of Break Number is 1-99"},
        {"b off 3", "Too many parameters"},
        {"b al p:$10 h 5", "Too many parameters"},
        {"b al p:$10 t(5)", "Invalid parameter"},
        // A second condition begun after the address must get its address.
        {"b x:$10 w", "Need more parameters"},
        {"b x:$10 ==", "Need more parameters"},
        {"b p:$10 or", "Need more parameters"},
        {"b x:$10..$13 r", "Need more parameters"},
        {"b x:$10 and w t(r0==5)", "Invalid parameter"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.line);
        test_fe fe;
        EXPECT_FALSE(fe.run(r.line));
        ASSERT_FALSE(fe.refusals.empty());
        EXPECT_EQ(fe.refusals.back().message, r.message);
        EXPECT_EQ(cur_device_state->breakpoints, nullptr);
    }
}

// A count is written in any constant form and kept whole; one that the
// record cannot hold, and a second count, are refused rather than kept wrong.
TEST(BreakCommand, CountsInEveryConstantForm) {
    // offset is the zero-based column of the refused token: "break al p:$10 " is 15 characters, so
    // the count there starts at 15, and in "break al p:$10 3 4" the second count starts at 17.
    const struct {
        const char *line;
        int count;              // 0: refused
        const char *message;    // the refusal
        int column;             // the refusal's error offset
    } rows[] = {
        {"break al p:$102 `3", 3, nullptr, 0},
        {"break al p:$103 $2 n", 2, nullptr, 0},
        {"break x:$20 `2", 2, nullptr, 0},
        {"break eof #1 %11", 3, nullptr, 0},
        {"break al p:$10 10", 16, nullptr, 0},          // the input radix: hexadecimal
        {"break al p:$10 t(r0==5) $a s", 10, nullptr, 0},
        {"break al p:$102 1000000", 0x1000000, nullptr, 0},   // beyond one word: kept whole
        {"break al p:$10 $7fffffff", 0x7fffffff, nullptr, 0},
        {"break al p:$10 $80000000", 0, "Expression result too large", 15},
        {"break al p:$10 `4294967297", 0, "Expression result too large", 15},
        {"break al p:$10 3 4", 0, "Too many parameters", 17},
        {"break x:$20 `2 $3 h", 0, "Too many parameters", 15},
        {"break al p:$10 `0", 0, "Invalid parameter", 15},
    };
    // "%11" reads as binary 3, "$a" as 10 and a bare "10" as 16 under the hexadecimal input radix;
    // $7fffffff is taken and $80000000 refused, so the count must fit a signed 32-bit int, and `0
    // is refused as invalid.
    for (const auto &r : rows) {
        SCOPED_TRACE(r.line);
        test_fe fe;
        bool accepted = fe.run(r.line);
        if (r.count) {
            ASSERT_TRUE(accepted) << (fe.refusals.empty() ? "" : fe.refusals.back().message);
            ASSERT_EQ(all().size(), 1u);
            EXPECT_EQ(all()[0]->count, r.count);
            EXPECT_EQ(all()[0]->remaining, r.count);
            continue;
        }
        EXPECT_FALSE(accepted);
        EXPECT_EQ(cur_device_state->breakpoints, nullptr);
        if (!r.message) continue;
        ASSERT_FALSE(fe.refusals.empty());
        EXPECT_EQ(fe.refusals.back().message, r.message);
        EXPECT_EQ(fe.refusals.back().offset, r.column);
    }
}

// #3 is made first, then the unnumbered ones take the lowest free numbers 1, 2 and 4, while the
// chain stays sorted, putting the $30 record at index 2; "#2..3,1 off" then removes all but #4.
TEST(BreakCommand, NumbersAreTheLowestFreeAndKeptInOrder) {
    test_fe fe;
    ASSERT_TRUE(fe.run("b #3 al p:$30"));
    ASSERT_TRUE(fe.run("b al p:$10"));
    ASSERT_TRUE(fe.run("b al p:$20"));
    ASSERT_TRUE(fe.run("b al p:$40"));
    std::vector<int> numbers;
    for (breakpoint *bp : all()) numbers.push_back(bp->number);
    EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(all()[2]->address, 0x30u);
    ASSERT_TRUE(fe.run("b #2..3,1 off"));
    ASSERT_EQ(all().size(), 1u);
    EXPECT_EQ(all()[0]->number, 4);
}

// The listing shows numbers in decimal, and the number lists of "off" read
// decimal: a single "#n" must name the same breakpoint in every radix.
TEST(BreakCommand, NumbersAreDecimalInEveryRadix) {
    // Both radixes must give the same result: "#10" and "#99" are read decimal even under radix h.
    for (const char *radix : {"radix h", "radix d"}) {
        SCOPED_TRACE(radix);
        test_fe fe;
        ASSERT_TRUE(fe.run(radix));
        ASSERT_TRUE(fe.run("b #10 al p:$10"));
        ASSERT_TRUE(fe.run("b #99 al p:$20"));
        ASSERT_EQ(all().size(), 2u);
        EXPECT_EQ(all()[0]->number, 10);
        EXPECT_EQ(all()[1]->number, 99);
        ASSERT_TRUE(fe.run("b #10"));
        EXPECT_EQ(fe.last_lines(1)[0], "Break #10 al p:$10  1 h ");
        ASSERT_TRUE(fe.run("b #10 d"));
        EXPECT_EQ(all()[0]->enabled, 0);
        ASSERT_TRUE(fe.run("b #10 off"));
        ASSERT_EQ(all().size(), 1u);
        EXPECT_EQ(all()[0]->number, 99);
        // The decimal marker may stand after the number sign, as the
        // windows and dialogs write it.
        ASSERT_TRUE(fe.run("b #`12 al p:$30"));
        EXPECT_EQ(all()[0]->number, 12);
        ASSERT_TRUE(fe.run("b #`12 d"));
        EXPECT_EQ(all()[0]->enabled, 0);
        ASSERT_TRUE(fe.run("b #`12 e"));
        EXPECT_EQ(all()[0]->enabled, 1);
        ASSERT_TRUE(fe.run("b #`12,`20..`30 off"));
        ASSERT_EQ(all().size(), 1u);
        // Range errors point at offset 3, the first character after "#", while a malformed or
        // missing number points at the "#" itself at offset 2.
        const struct {
            const char *line;
            const char *message;
            int offset;
        } refused[] = {
            {"b #100 al p:$10", "Range of Break Number is 1-99", 3},
            {"b #0 off", "Range of Break Number is 1-99", 3},
            {"b #-1 off", "Range of Break Number is 1-99", 3},
            {"b #1a off", "Invalid parameter", 2},
            {"b # off", "Invalid parameter", 2},
        };
        // Each refusal leaves the one record #99 in place, as the check after this loop confirms.
        for (const auto &r : refused) {
            SCOPED_TRACE(r.line);
            EXPECT_FALSE(fe.run(r.line));
            ASSERT_FALSE(fe.refusals.empty());
            EXPECT_EQ(fe.refusals.back().message, r.message);
            EXPECT_EQ(fe.refusals.back().offset, r.offset);
        }
        EXPECT_EQ(all().size(), 1u);
    }
}

// The unclosed t( condition is refused and #2 at $10 survives; the eq replacement then gives the
// same opcode 0x30a the creation table expects for eq.
TEST(BreakCommand, ReplacingKeepsTheOldRecordWhenTheNewOneIsRefused) {
    test_fe fe;
    ASSERT_TRUE(fe.run("b #2 al p:$10"));
    EXPECT_FALSE(fe.run("b #2 al p:$20 t(nosuchsymbol"));
    ASSERT_EQ(all().size(), 1u);
    EXPECT_EQ(all()[0]->address, 0x10u);
    ASSERT_TRUE(fe.run("b #2 eq p:$20"));
    ASSERT_EQ(all().size(), 1u);
    EXPECT_EQ(all()[0]->address, 0x20u);
    EXPECT_EQ(all()[0]->opcode, 0x30au);
}

// #1 and #3 are hardware, #2 is software; making #3 disables #1, giving "011".
TEST(BreakCommand, OnlyOneHardwareBreakpointIsEnabled) {
    test_fe fe;
    ASSERT_TRUE(fe.run("b p:$10"));
    ASSERT_TRUE(fe.run("b al p:$18"));
    ASSERT_TRUE(fe.run("b x:$20"));
    auto enabled = [] {
        std::string s;
        for (breakpoint *bp : all()) s += bp->enabled ? '1' : '0';
        return s;
    };
    EXPECT_EQ(enabled(), "011");
    ASSERT_TRUE(fe.run("b d"));
    EXPECT_EQ(enabled(), "000");
    // Enable of all: every software breakpoint, only the first hardware one.
    ASSERT_TRUE(fe.run("b e"));
    // Enabling all turns on #2 and the first hardware record #1, leaving #3 off.
    EXPECT_EQ(enabled(), "110");
    ASSERT_TRUE(fe.run("b #3 e"));
    EXPECT_EQ(enabled(), "011");
    // A number that does not exist changes nothing.
    ASSERT_TRUE(fe.run("b #9 e"));
    EXPECT_EQ(enabled(), "011");
    ASSERT_TRUE(fe.run("b #2 d"));
    EXPECT_EQ(enabled(), "001");
}

// A hardware breakpoint that takes an enabled one's place says so: else the
// program runs past the first one without a word.
TEST(BreakCommand, AHardwareBreakpointDisabledByAnotherIsNamed) {
    // Each row counts only the " disabled: " notes printed since mark, so notes from earlier rows
    // are not seen again.
    test_fe fe;
    const std::string note = " disabled: one hardware breakpoint at a time; `break al` sets a software one";
    struct row {
        const char *line;
        const char *disabled;   // the number named, "" for no note
    } rows[] = {
        {"b p:$10", ""},
        {"b al p:$18", ""},    // software: nothing to disable
        {"b x:$20", "#1"},
        {"b d", ""},
        {"b e", ""},           // #1 enabled again, #3 stays disabled
        {"b #3 e", "#1"},
        {"b #3 e", ""},        // #1 is disabled already
        {"b #1 p:$30", "#3"},  // a replaced record takes the place too
    };
    // Rows share one front end and build on each other, so their order matters: the "b #3 e" rows
    // depend on the "b e" before them.
    for (const row &r : rows) {
        size_t mark = fe.plain_lines().size();
        ASSERT_TRUE(fe.run(r.line)) << r.line;
        std::vector<std::string> notes;
        std::vector<std::string> all = fe.plain_lines();
        for (size_t i = mark; i < all.size(); ++i)
            if (all[i].find(" disabled: ") != std::string::npos) notes.push_back(all[i]);
        if (*r.disabled) {
            EXPECT_EQ(notes, std::vector<std::string>{std::string("Break ") + r.disabled + note}) << r.line;
        } else {
            EXPECT_TRUE(notes.empty()) << r.line << ": " << notes.front();
        }
    }
}

// A disabled record lists with "  disabled" in place of the trailing space; the eof row shows
// condition, count 2 and action i3 kept.
TEST(BreakCommand, ListingPrintsEveryRecordOrOne) {
    test_fe fe;
    ASSERT_TRUE(fe.run("b al p:$10"));
    ASSERT_TRUE(fe.run("b eof #1 t(r0==1) 2 i3"));
    ASSERT_TRUE(fe.run("b #2 d"));
    ASSERT_TRUE(fe.run("b"));
    auto lines = fe.last_lines(2);
    EXPECT_EQ(lines[0], "Break #1 al p:$10  1 h ");
    EXPECT_EQ(lines[1], "Break #2 eof #1 t(r0==1) 2 i3  disabled");
    ASSERT_TRUE(fe.run("b #2"));
    EXPECT_EQ(fe.last_lines(1)[0], "Break #2 eof #1 t(r0==1) 2 i3  disabled");
}

// running is set by hand; each change must add exactly one error and leave the record untouched,
// while the plain listing still works.
TEST(BreakCommand, RunningDeviceRefusesChangesButLists) {
    test_fe fe;
    ASSERT_TRUE(fe.run("b al p:$10"));
    cur_device_state->running = 1;
    for (const char *line : {"b al p:$20", "b off", "b e", "b d"}) {
        SCOPED_TRACE(line);
        size_t before = fe.errors.size();
        fe.run(line);
        ASSERT_EQ(fe.errors.size(), before + 1);
        EXPECT_EQ(fe.errors.back(), "Device is not in debug mode");
    }
    ASSERT_TRUE(fe.run("b"));
    EXPECT_EQ(fe.last_lines(1)[0], "Break #1 al p:$10  1 h ");
    cur_device_state->running = 0;
    EXPECT_EQ(all().size(), 1u);
}

// With count 3, hits 1 and 2 only count down remaining; hit 3 acts, so i2 adds one to counters[1]
// and remaining reloads to 3, and hit 6 acts again, giving 0,0,1,1,1,2,2; halt stays 0 throughout.
TEST(BreakAct, CountActsOnEveryThirdHitAndReloads) {
    test_fe fe;
    ASSERT_TRUE(fe.run("b al p:$10 3 i2"));
    breakpoint *bp = all()[0];
    std::vector<int> counter;
    for (int hit = 1; hit <= 7; ++hit) {
        int halt = 0, show = 0, note = 0;
        ASSERT_EQ(break_act(bp, &halt, &show, &note), 0);
        EXPECT_EQ(halt, 0);
        counter.push_back((int)cur_device_state->counters[1]);
    }
    EXPECT_EQ(counter, (std::vector<int>{0, 0, 1, 1, 1, 2, 2}));
}

// With until_break 5 and repeat_count 3, a hit on the other breakpoint never halts, and #5 halts
// only on its third hit, setting show and printing no line.
TEST(BreakAct, TargetBreakpointCountsAloneAndSilently) {
    test_fe fe;
    ASSERT_TRUE(fe.run("b al p:$10"));
    ASSERT_TRUE(fe.run("b #5 al p:$20"));
    cur_device_state->until_break = 5;
    cur_device_state->repeat_count = 3;
    breakpoint *other = all()[0], *five = all()[1];
    size_t lines = fe.plain_lines().size();
    int halt = 0, show = 0, note = 0;
    break_act(other, &halt, &show, &note);
    EXPECT_EQ(halt, 0);
    break_act(five, &halt, &show, &note);
    EXPECT_EQ(halt, 0);
    break_act(five, &halt, &show, &note);
    EXPECT_EQ(halt, 0);
    break_act(five, &halt, &show, &note);
    EXPECT_EQ(halt, 1);
    EXPECT_EQ(show, 1);
    EXPECT_EQ(fe.plain_lines().size(), lines);
}

// view_mode starts at 1: h keeps it, n and s set it to 0, and i1 leaves it and prints nothing;
// printed lines carry the condition, the action and ";dev:0".
TEST(BreakAct, ActionsPrintTheirLine) {
    const struct {
        const char *line;
        int halt, show, note, view;
        const char *printed;
    } rows[] = {
        {"b al p:$10 h", 1, 1, 0, 1, "Break #1  h ;dev:0"},
        {"b al p:$10 n", 0, 1, 1, 0, "Break #1  n ;dev:0"},
        {"b al p:$10 t(r0==0) s", 0, 1, 0, 0, "Break #1 r0==0 s ;dev:0"},
        {"b al p:$10 i1", 0, 0, 0, 1, nullptr},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.line);
        test_fe fe;
        ASSERT_TRUE(fe.run(r.line));
        cur_device_state->view_mode = 1;
        size_t lines = fe.plain_lines().size();
        int halt = 0, show = 0, note = 0;
        ASSERT_EQ(break_act(all()[0], &halt, &show, &note), 0);
        EXPECT_EQ(halt, r.halt);
        EXPECT_EQ(show, r.show);
        EXPECT_EQ(note, r.note);
        EXPECT_EQ(cur_device_state->view_mode, r.view);
        if (r.printed) EXPECT_EQ(fe.last_lines(1)[0], r.printed);
        else EXPECT_EQ(fe.plain_lines().size(), lines);
    }
}

// The first action removes its own record and the second replaces #1 with one at $30 counting 4;
// break_act must return 1 and halt without reading the freed record, and the running flag is left
// as set.
TEST(BreakAct, ActionThatDeletesItsBreakpointIsSafe) {
    const char *lines[] = {"b al p:$10 x break off", "b al p:$10 x b #1 al p:$30 4"};
    for (const char *line : lines) {
        SCOPED_TRACE(line);
        test_fe fe;
        ASSERT_TRUE(fe.run(line));
        cur_device_state->running = 1;
        int halt = 0, show = 0, note = 0;
        EXPECT_EQ(break_act(all()[0], &halt, &show, &note), 1);
        EXPECT_EQ(halt, 1);
        EXPECT_EQ(cur_device_state->running, 1);
        // Only the replacing action leaves a record to check.
        if (!all().empty()) {
            EXPECT_EQ(all()[0]->address, 0x30u);
            EXPECT_EQ(all()[0]->remaining, 4);
        }
    }
}

// Each run command is refused inside an action with that exact error; break_act returns 0 and the
// device stays marked running.
TEST(BreakAct, RunCommandsAreRefusedInsideAnAction) {
    for (const char *cmd : {"go", "step", "trace", "force b"}) {
        SCOPED_TRACE(cmd);
        test_fe fe;
        ASSERT_TRUE(fe.run(std::string("b al p:$10 x ") + cmd));
        cur_device_state->running = 1;
        int halt = 0, show = 0, note = 0;
        EXPECT_EQ(break_act(all()[0], &halt, &show, &note), 0);
        ASSERT_FALSE(fe.errors.empty());
        EXPECT_EQ(fe.errors.back(), "Command not allowed in a breakpoint action");
        EXPECT_EQ(cur_device_state->running, 1);
    }
}

// break_check_expr treats an empty condition as true and any nonzero value, 0.5 included, as true;
// break_check_c returns 1 for every one of these rows.
TEST(BreakCheck, AssemblerConditions) {
    test_fe fe;
    const struct {
        const char *condition;
        int expected;
    } rows[] = {{"", 1}, {"1", 1}, {"0", 0}, {"3==3", 1}, {"3==4", 0}, {"0.5", 1}, {"0.0", 0}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.condition);
        // Zero-initialized so every field but the condition is zero; snprintf bounds the copy to
        // the condition array.
        breakpoint bp{};
        std::snprintf(bp.condition, sizeof bp.condition, "%s", r.condition);
        EXPECT_EQ(break_check_expr(&bp), r.expected);
        EXPECT_EQ(break_check_c(&bp), 1);
    }
}

}  // namespace
