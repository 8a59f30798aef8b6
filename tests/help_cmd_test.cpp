// The help command: summary, topic routing, generated texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/cmdline/cmd_table.h"
#include "engine/session/scr_screen.h"
#include "engine/session/sess_print.h"
#include <algorithm>
#include <cstdio>
#include "support/test_fe.h"
#include "target/device.h"
#include "target/reg_access.h"

namespace {

// Counts the session lines appended while the line runs; the first of them is the echo, so only
// the added-1 newest lines are returned, and none when one line or fewer was added.
std::vector<std::string> lines_of(test_fe &fe, const std::string &line) {
    long before = sess_lines_appended;
    EXPECT_TRUE(fe.run(line)) << line;
    long added = sess_lines_appended - before;
    // Drop the echo of the typed line.
    return added > 1 ? fe.last_lines(size_t(added - 1)) : std::vector<std::string>{};
}

// Turns help markup into printed text: a bare brace is dropped, while "${" or "$}" gives the brace
// alone and drops the dollar, so "a{b}$}" becomes "ab}"; any other dollar is kept.
std::string plain(const char *text) {
    std::string out;
    for (const char *p = text; *p; ++p) {
        if (*p == '$' && (p[1] == '{' || p[1] == '}')) out += *++p;
        else if (*p != '{' && *p != '}') out += *p;
    }
    return out;
}

}  // namespace

TEST(HelpCommand, SummaryListsEverySyntaxLineThenTheOtherTopics) {
    test_fe fe;
    // Paging is switched off so one run prints the whole summary.
    more_paging = 0;
    std::vector<std::string> lines = lines_of(fe, "help");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "     ----------------- DSP KMR COMMANDS -----------------");
    // After the banner, each command's syntax lines follow in table order, each array ended by a
    // null entry, compared with their markup stripped.
    size_t at = 1;
    for (int c = 0; c < command_count; ++c) {
        for (int i = 0; command_table[c]->syntax_lines[i]; ++i, ++at) {
            ASSERT_LT(at, lines.size());
            EXPECT_EQ(lines[at], plain(command_table[c]->syntax_lines[i]));
        }
    }
    // This holds at+11 below the size, so lines[at+11] can be read; the other topics follow the
    // syntax lines, comments first, periph seventh after and sym eleventh after.
    ASSERT_LT(at + 12, lines.size() + 1);
    EXPECT_EQ(lines[at], " ;comment string entry");
    EXPECT_EQ(lines[at + 7], " periph: list of peripheral names with index");
    EXPECT_EQ(lines[at + 11], " sym   : display of debug symbol information");
}

TEST(HelpCommand, BreakStopsTheSummary) {
    test_fe fe;
    // With the break already requested, at most the banner may be printed; the flag is cleared
    // afterwards so later runs are not stopped.
    user_break_request = 1;
    std::vector<std::string> lines = lines_of(fe, "help");
    user_break_request = 0;
    EXPECT_LE(lines.size(), 1u);
}

TEST(HelpCommand, TopicRouting) {
    test_fe fe;
    more_paging = 0;
    // Expected first lines come from each record's own help text, so "help asm" and "help
    // ASSEMBLE" must both reach the assembler record.
    const command_record *assemble = console_command_table[cmd_table_find("asm")];
    const command_record *quit = console_command_table[cmd_table_find("quit")];
    struct {
        const char *line;
        std::string first;  // first line printed
    } cases[] = {
        {"help asm", plain(assemble->help_lines[0])},
        {"help ASSEMBLE", plain(assemble->help_lines[0])},
        {"help quit", plain(quit->help_lines[0])},
        {"help nosuchthing", "Help topic not found"},
        {"help tio", "----------- Terminal Input Examples ----------"},
        {"help macros", "  ----------- Macro Commands -----------"},
        {"help comments", "  ----------- User Comments -----------"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> lines = lines_of(fe, c.line);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], c.first);
    }
    EXPECT_EQ(lines_of(fe, "help tio2").back(), "  Pin data input expects 1, 0, or x for each pin.  No imbedded blanks.");
    // Two topic words are refused, and the refusal's message is recorded.
    EXPECT_FALSE(fe.run("help a b"));
    EXPECT_EQ(fe.refusals.back().message, "Too many parameters");
}

TEST(HelpCommand, PortsFollowThePortTopic) {
    test_fe fe;
    more_paging = 0;
    std::vector<std::string> lines = lines_of(fe, "help port");
    int ports = 0;
    for (auto &l : lines)
        if (l.rfind("port:", 0) == 0) ++ports;
    // One "port:" line is expected for each port row of the current device type.
    EXPECT_EQ(ports, cur_device_type->port_row_count);
    ASSERT_GT(cur_device_type->port_row_count, 0);
    // Builds the first port's line in the same format; the mask is cast so it matches %lx.
    char first[128];
    std::snprintf(first, sizeof first, "port:%s, index:%d ,mask:0x%lx", cur_device_type->ports[0].name,
                  cur_device_type->ports[0].port, (unsigned long)cur_device_type->ports[0].mask);
    EXPECT_NE(std::find(lines.begin(), lines.end(), std::string(first)), lines.end());
}

TEST(HelpCommand, GroupsAndRegions) {
    test_fe fe;
    more_paging = 0;
    std::vector<std::string> periph = lines_of(fe, "help periph");
    // periph gives exactly one line per group, mem exactly one per region.
    ASSERT_EQ(int(periph.size()), cur_device_type->group_count);
    EXPECT_EQ(periph[0].rfind("peripheral index:0, name:", 0), 0u);
    std::vector<std::string> mem = lines_of(fe, "help mem");
    ASSERT_EQ(int(mem.size()), cur_device_type->region_count);
    EXPECT_EQ(mem[0].rfind(std::string(cur_device_type->regions[0].name) + ":", 0), 0u);
    std::vector<std::string> reg = lines_of(fe, "help reg");
    int headers = 0;
    for (auto &l : reg)
        if (l.rfind("peripheral index:", 0) == 0) ++headers;
    EXPECT_EQ(headers, cur_device_type->group_count);
    EXPECT_TRUE(fe.errors.empty());
    // On a running device the listing is still printed after the report.
    device_states[0]->running = 1;
    reg = lines_of(fe, "help reg");
    // The flag is cleared before the assertions, so a failing ASSERT cannot leave the device
    // marked running.
    device_states[0]->running = 0;
    ASSERT_FALSE(fe.errors.empty());
    EXPECT_EQ(fe.errors.back(), "Device is not in debug mode");
}

TEST(HelpCommand, TargetTopicsRefuseARunningDevice) {
    test_fe fe;
    device_states[0]->running = 1;
    for (const char *line : {"help stack", "help sr"}) {
        SCOPED_TRACE(line);
        // Each refused topic must add exactly one error.
        size_t errors = fe.errors.size();
        fe.run(line);
        ASSERT_EQ(fe.errors.size(), errors + 1);
        EXPECT_EQ(fe.errors.back(), "Device is not in debug mode");
    }
    device_states[0]->running = 0;
}

TEST(HelpCommand, RegisterBitTables) {
    test_fe fe;
    more_paging = 0;
    // No link: reads come from the register shadows.
    auto set = [](const char *name, uint32_t word) {
        // reg_find gives the group and position used to index the shadow words.
        int g = 0, p = 0;
        ASSERT_TRUE(reg_find(0, name, &g, &p)) << name;
        device_table[0]->shadows[g][p] = word;
    };
    set("sr", 0x800301);
    set("a0", 0x000001);
    set("a1", 0x800000);
    set("a2", 0x12);
    std::vector<std::string> sr = lines_of(fe, "help sr");
    ASSERT_EQ(sr.size(), 7u);
    EXPECT_EQ(sr[0], "Read-Write core register. X:0000");
    EXPECT_EQ(sr[2], "--------.-------.-------.-------.-------.-------");
    EXPECT_EQ(sr[3], " 1 0 0 0 0 0 0 0 0 0 0 0 0 0 1 1 0 0 0 0 0 0 0 1 < Bit States");
    EXPECT_EQ(sr[5], " 2 2 2 2 1 1 1 1 1 1 1 1 1 1 0 0 0 0 0 0 0 0 0 0 < Bit Number");
    EXPECT_EQ(sr[6], " 3 2 1 0 9 8 7 6 5 4 3 2 1 0 9 8 7 6 5 4 3 2 1 0");
    // The a register joins a2 (8 bits), a1 and a0 (24 bits each) into 56 bits: 0x12 gives
    // 00010010, 0x800000 its top bit, 1 the last bit; the bit number is written as a tens row
    // above a units row.
    std::vector<std::string> a = lines_of(fe, "help a");
    ASSERT_EQ(a.size(), 7u);
    EXPECT_EQ(a[3], "00010010" "100000000000000000000000" "000000000000000000000001" " < Bit States");
    EXPECT_EQ(a[5], "55555544444444443333333333222222222211111111110000000000 < Bit Number");
    EXPECT_EQ(a[6], "54321098765432109876543210987654321098765432109876543210");
    EXPECT_TRUE(fe.errors.empty());
}

TEST(HelpCommand, IoListsTheOnChipRegistersByAddress) {
    test_fe fe;
    more_paging = 0;
    std::vector<std::string> lines = lines_of(fe, "help io");
    ASSERT_FALSE(lines.empty());
    std::vector<std::string> cells;
    for (const std::string &l : lines) {
        int in_line = 0;
        // Each line is cut into 24-character cells with trailing blanks trimmed; at most three
        // cells fit on a line.
        for (size_t at = 0; at < l.size(); at += 24, ++in_line) {
            std::string cell = l.substr(at, 24);
            while (!cell.empty() && cell.back() == ' ') cell.pop_back();
            cells.push_back(cell);
        }
        EXPECT_LE(in_line, 3) << l;
    }
    auto has = [&](const char *cell) { return std::find(cells.begin(), cells.end(), cell) != cells.end(); };
    EXPECT_TRUE(has("$ffff8c timer0 tcsr0"));
    EXPECT_TRUE(has("$ffffb5 ssi0 cra0"));
    EXPECT_TRUE(has("$fffff9 core aar0"));
    // In address order, each register once.
    for (size_t i = 1; i < cells.size(); ++i) {
        // Characters 1 to 6 are the hexadecimal address after '$'; addresses must never fall and
        // no cell may repeat.
        EXPECT_LE(std::stoul(cells[i - 1].substr(1, 6), nullptr, 16), std::stoul(cells[i].substr(1, 6), nullptr, 16));
        EXPECT_EQ(std::count(cells.begin(), cells.end(), cells[i]), 1) << cells[i];
    }
}

TEST(HelpCommand, RegisterListHoldsOnlyNamedRegisters) {
    test_fe fe;
    more_paging = 0;
    std::vector<std::string> reg = lines_of(fe, "help reg");
    int cells = 0;
    for (const std::string &l : reg) {
        // Cells are 20 characters wide; a cell starting with a comma would be a register with no
        // name, and the cell count must equal the registers whose name is not empty.
        if (l.empty() || l.rfind("peripheral index:", 0) == 0) continue;
        for (size_t at = 0; at < l.size(); at += 20, ++cells) EXPECT_NE(l[at], ',') << l;
    }
    int named = 0;
    for (int g = 0; g < cur_device_type->group_count; ++g)
        for (int r = 0; r < cur_device_type->groups[g].desc->register_count; ++r)
            if (*cur_device_type->groups[g].desc->registers[r].name) ++named;
    EXPECT_EQ(cells, named);
}
