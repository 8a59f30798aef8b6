/*
 * Checks the static table of eleven device types that the target code exports: per-type sizes, the
 * values all types share, group order, register entries, memory regions with their per-code index,
 * and the read and write handlers each group uses. Every test runs between two engine_reset calls,
 * so a test that assigns cur_device_type starts from a clean state. Expected values stand in
 * parallel tables (expected_types, reg_cases, find_cases) keyed by slot, and the helpers walk a
 * type's groups by name. mem_find_region is the only lookup here that reads the current device, so
 * its test sets cur_device_type for each case.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/reset.h"
#include "target/device.h"
#include "target/devtype.h"
#include "target/devtype_handlers.h"

namespace {

class DeviceTypes : public ::testing::Test {
protected:
    // Reset on both sides, so state left by an earlier test in the same binary cannot reach these
    // table checks, and changes made here cannot reach later tests.
    void SetUp() override { engine_reset(); }
    void TearDown() override { engine_reset(); }
};

// One row of expected per-type figures: bit is the type's single-bit mask, and the four counts are
// compared with group_count, region_count, pin_count and port_row_count.
struct type_sizes {
    const char *name;
    uint32_t bit;
    int groups, regions, pins, ports;
};
// Rows stand in slot order, so row i describes device_types[i]; no row uses 0x40, which a separate
// test checks.
const type_sizes expected_types[] = {
    {"78401", 0x1, 16, 17, 146, 9},   {"78402", 0x2, 16, 20, 105, 8},
    {"78403", 0x4, 16, 20, 105, 8},   {"78404", 0x8, 16, 26, 149, 8},
    {"78405", 0x10, 19, 27, 149, 9},  {"78407", 0x20, 17, 30, 105, 9},
    {"78401b", 0x80, 16, 24, 149, 9}, {"78462", 0x100, 15, 21, 113, 9},
    {"78409", 0x200, 16, 20, 105, 8}, {"78464", 0x400, 8, 19, 113, 9},
    {"78411", 0x800, 17, 30, 105, 9},
};

TEST_F(DeviceTypes, TableHoldsElevenTypesInOrderThenNull) {
    // Twelve slots: eleven types, then a null twelfth slot in both device_types and core_records.
    ASSERT_EQ(device_type_slots, 12);
    EXPECT_EQ(device_types[11], nullptr);
    EXPECT_EQ(core_records[11], nullptr);
    for (int slot = 0; slot < 11; ++slot) {
        const type_sizes &e = expected_types[slot];
        const device_type *t = device_types[slot];
        ASSERT_NE(t, nullptr) << slot;
        SCOPED_TRACE(e.name);
        EXPECT_STREQ(t->name, e.name);
        EXPECT_EQ(t->type_bit, e.bit);
        EXPECT_EQ(t->group_count, e.groups);
        EXPECT_EQ(t->region_count, e.regions);
        EXPECT_EQ(t->pin_count, e.pins);
        EXPECT_EQ(t->port_row_count, e.ports);
        // These values are the same for every type; only the sizes from expected_types vary per
        // slot.
        EXPECT_EQ(t->family, 712);
        EXPECT_EQ(t->caps, 0x4000200u);
        EXPECT_EQ(t->status_words, 31);
        EXPECT_EQ(t->port_count, 9);
        EXPECT_STREQ(t->swap_stem, "DSPMEM");
        ASSERT_NE(t->extra_magic, nullptr);
        EXPECT_EQ(t->extra_magic[0], 709);
        EXPECT_EQ(t->extra_magic[1], 0);
        EXPECT_EQ(t->caps_getter, &dev_mode_caps);
        ASSERT_NE(t->mem_ops, nullptr);
        EXPECT_EQ(t->mem_ops->map, &dev_map_region);
        ASSERT_NE(core_records[slot], nullptr);
        EXPECT_EQ(core_records[slot]->info_count, 8);
    }
    // The 78402 and the 78409 share one memory-operation table.
    EXPECT_EQ(device_types[1]->mem_ops, device_types[8]->mem_ops);
    // The 78401 has its own table, so the equality just above compares two distinct tables, not
    // one table shared by every type.
    EXPECT_NE(device_types[0]->mem_ops, device_types[1]->mem_ops);
}

TEST_F(DeviceTypes, TypeBitsAreDistinctAndSkip0x40) {
    // seen collects every bit met so far, so a bit already in it means two types share a mask.
    uint32_t seen = 0;
    for (int slot = 0; slot < 11; ++slot) {
        uint32_t bit = device_types[slot]->type_bit;
        // bit & (bit - 1) clears the lowest set bit, so the result is zero when only one bit is
        // set, e.g. 0x80 & 0x7f = 0.
        EXPECT_EQ(bit & (bit - 1), 0u) << "one bit per type";
        EXPECT_EQ(seen & bit, 0u);
        seen |= bit;
    }
    // The masks run 0x1 through 0x20, then jump to 0x80 for the 78401b.
    EXPECT_EQ(seen & 0x40u, 0u);
}

TEST_F(DeviceTypes, NamesCompareWithoutCase) {
    // Case folding makes 78401B match 78401b, but a name does not match a longer name it is the
    // prefix of, so 78401 differs from 78401b.
    EXPECT_EQ(name_compare_nocase("78401B", "78401b"), 0);
    EXPECT_EQ(name_compare_nocase("Core", "cORE"), 0);
    EXPECT_NE(name_compare_nocase("78401", "78401b"), 0);
    // A plain byte comparison would put 'B' (0x42) before 'a' (0x61); a negative result shows case
    // is folded before ordering.
    EXPECT_LT(name_compare_nocase("a", "B"), 0);
    // dev_find_type gives the slot index in device_types, here 6 for the 78401b, and -1 for an
    // unknown or empty name.
    EXPECT_EQ(dev_find_type("78401B"), 6);
    EXPECT_EQ(dev_find_type("78401"), 0);
    EXPECT_EQ(dev_find_type("78411"), 10);
    EXPECT_EQ(dev_find_type("78406"), -1);
    EXPECT_EQ(dev_find_type(""), -1);
}

// Group lists: the order the family's groups stand in, per type.
std::vector<std::string> group_names(const device_type *t) {
    std::vector<std::string> names;
    // Only the first group_count entries are read; copying into std::string lets whole vectors
    // compare by text.
    for (int g = 0; g < t->group_count; ++g) names.push_back(t->groups[g].name);
    return names;
}

TEST_F(DeviceTypes, GroupOrderPerType) {
    // Sixteen groups, matching group_count 16 for the slots that use this order, with count last.
    const std::vector<std::string> standard = {"core", "host", "ssi0", "ssi1", "sci", "portb",
                                               "portc", "portd", "porte", "prescaler", "timer0",
                                               "timer1", "timer2", "qrix", "jtag", "count"};
    // Slots 0, 1, 2, 3, 6 and 8 are the 78401, 78402, 78403, 78404, 78401b and 78409.
    for (int slot : {0, 1, 2, 3, 6, 8}) EXPECT_EQ(group_names(device_types[slot]), standard) << slot;
    // Drop the trailing count, append the extra groups, then put count back last: 15 + 3 + 1 = 19
    // groups, the 78405's group_count.
    std::vector<std::string> with_cop(standard.begin(), standard.end() - 1);
    with_cop.insert(with_cop.end(), {"vcop", "ccop", "fcop", "count"});
    EXPECT_EQ(group_names(device_types[4]), with_cop);
    // 15 standard groups plus efcop and count make 17, the group_count of both the 78407 and the
    // 78411.
    std::vector<std::string> with_efcop(standard.begin(), standard.end() - 1);
    with_efcop.insert(with_efcop.end(), {"efcop", "count"});
    EXPECT_EQ(group_names(device_types[5]), with_efcop);
    EXPECT_EQ(group_names(device_types[10]), with_efcop);
    // The 78462 has 15 groups, with esai, shi and dax but no ssi0, ssi1, sci or porte.
    EXPECT_EQ(group_names(device_types[7]),
              (std::vector<std::string>{"core", "esai", "shi", "host", "portb", "portc", "portd",
                                        "prescaler", "timer0", "timer1", "timer2", "qrix", "jtag",
                                        "dax", "count"}));
    // The 78464 has 8 groups, its group_count, with no host, no timers and no portd.
    EXPECT_EQ(group_names(device_types[9]),
              (std::vector<std::string>{"core", "esai", "shi", "portb", "portc", "qrix", "jtag",
                                        "count"}));
}

// Finds a register by name over every group of a type: group and position.
bool find_register(const device_type *t, const char *group, const char *name, int *pos,
                   const register_group **g_out) {
    // Group names are compared with case-sensitive strcmp, and the first matching register in the
    // first matching group wins.
    for (int g = 0; g < t->group_count; ++g) {
        if (std::strcmp(t->groups[g].name, group) != 0) continue;
        const register_group_desc *d = t->groups[g].desc;
        for (int i = 0; i < d->register_count; ++i)
            if (std::strcmp(d->registers[i].name, name) == 0) {
                *pos = i;
                *g_out = &t->groups[g];
                return true;
            }
    }
    // pos and g_out are written only on success, so callers must not read them after a false
    // result.
    return false;
}

// One expected register: slot picks the type, position is its index in the group's register list,
// and mask and writable are compared with the entry's mask and FMT_WRITE bit.
struct reg_case {
    int slot;
    const char *group, *name;
    int position;
    uint32_t address;  // absolute (base + offset) for peripherals
    uint32_t mask;
    bool writable;
};
// Peripheral rows give the address as base plus offset. The ssi0 tx0 at position 5 is expected at
// 0xFFFFB1 + 11, so an entry's address offset need not equal its position.
const reg_case reg_cases[] = {
    {0, "core", "a", CORE_A, 0, 0xffffff, true},
    {0, "core", "a2", CORE_A2, 0, 0xff, true},
    {0, "core", "sp", 76, 0, 0xffffff, true},
    {0, "core", "sr", 77, 0, 0xfbefff, true},
    {0, "core", "omr", 65, 0, 0x1f0fcf, true},
    {0, "core", "vba", 81, 0, 0xffff00, true},
    {0, "core", "dstr", 43, 0xFFFFF4, 0xf3f, false},
    {0, "core", "idr", 90, 0xFFFFF5, 0xffffff, false},
    {0, "core", "pctl", 89, 0xFFFFFD, 0xffffff, true},
    {0, "core", "iprp", 46, 0xFFFFFE, 0x3ff, true},
    {0, "core", "dco5", 19, 0xFFFFD9, 0xffffff, true},
    {0, "qrix", "qscr", 0, 0, 0xffffff, true},
    {0, "qrix", "qgdbr", 5, 0, 0xffffff, false},
    {0, "qrix", "qpabf11", 32, 0, 0x1ffffff, false},
    {0, "ssi0", "rsmb", 11, 0xFFFFB1, 0xffffff, true},
    {0, "ssi0", "tx0", 5, 0xFFFFB1 + 11, 0xffffff, true},
    {0, "ssi1", "cra", 0, 0xFFFFA1 + 4, 0xffffff, true},
    {0, "host", "dctr", 0, 0xFFFFC5, 0xffffff, true},
    {1, "host", "hcr", 0, 0xFFFFC2, 0xffffff, true},
    {9, "portb", "pcrb", 2, 0xFFFFCD + 2, 0xffffff, true},
    {4, "ccop", "cfftd", 24, 0xFFFF80 + 24, 0xffffff, true},
    {7, "dax", "xstr", 4, 0xFFFFD0 + 4, 0xffffff, true},
    {0, "timer2", "tcpr", 3, 0xFFFF84 + 3, 0xffffff, true},
};

TEST_F(DeviceTypes, RegisterEntries) {
    for (const reg_case &c : reg_cases) {
        SCOPED_TRACE(std::string(c.group) + "." + c.name);
        const device_type *t = device_types[c.slot];
        int pos = -1;
        const register_group *g = nullptr;
        ASSERT_TRUE(find_register(t, c.group, c.name, &pos, &g));
        EXPECT_EQ(pos, c.position);
        const register_entry &e = g->desc->registers[pos];
        // The group's base is added to the entry's own address, so either a wrong base or a wrong
        // offset fails here.
        EXPECT_EQ(g->base + e.address, c.address);
        EXPECT_EQ(e.mask, c.mask);
        // Read-only rows (dstr, idr, qgdbr, qpabf11) must lack FMT_WRITE, and every row must carry
        // FMT_READ.
        EXPECT_EQ((e.format & FMT_WRITE) != 0, c.writable);
        EXPECT_NE(e.format & FMT_READ, 0u);
    }
}

TEST_F(DeviceTypes, GroupDescriptorsAreConsistent) {
    for (int slot = 0; slot < 11; ++slot) {
        const device_type *t = device_types[slot];
        const core_record *core = core_records[slot];
        SCOPED_TRACE(t->name);
        // Group 0 of every type is the one shared core descriptor, so a change to it reaches all
        // eleven types.
        EXPECT_EQ(t->groups[0].desc, &core_group_desc);
        EXPECT_EQ(core_group_desc.register_count, 91);
        EXPECT_EQ(qrix_group_desc.register_count, 33);
        for (int g = 0; g < t->group_count; ++g) {
            const register_group &grp = t->groups[g];
            const register_group_desc *d = grp.desc;
            SCOPED_TRACE(grp.name);
            ASSERT_NE(d, nullptr);
            // Each descriptor holds at least as many values as registers.
            EXPECT_GE(d->value_count, d->register_count);
            // Names in a group are unique; entries of peripheral groups number themselves.
            std::set<std::string> names;
            for (int i = 0; i < d->register_count; ++i) {
                EXPECT_TRUE(names.insert(d->registers[i].name).second) << d->registers[i].name;
                // Core registers are left out because their numbers follow another scheme, which
                // the next test checks.
                if (g != 0) {
                    EXPECT_EQ(d->registers[i].number, i);
                }
            }
            // Numbered instances carry their digit as suffix, the rest an empty one.
            char last = grp.name[std::strlen(grp.name) - 1];
            // Only names starting with ssi and ending in 0 to 2, and any name starting with timer,
            // count as numbered. ssi0 expects suffix "0" and timer2 expects "2"; sci, prescaler
            // and the ports expect "".
            bool numbered = last >= '0' && last <= '2' && std::strncmp(grp.name, "ssi", 3) == 0;
            numbered = numbered || std::strncmp(grp.name, "timer", 5) == 0;
            if (numbered) {
                EXPECT_EQ(std::string(grp.suffix), std::string(1, last));
            } else {
                EXPECT_STREQ(grp.suffix, "");
            }
            // Only groups whose names contain cop (vcop, ccop, fcop, efcop) have in_y set to 1.
            bool cop = std::strstr(grp.name, "cop") != nullptr;
            EXPECT_EQ(grp.in_y, cop ? 1 : 0);
            // The register-window layout covers the group.
            const group_layout &l = core->layouts[g];
            // The core layout has one row fewer than core registers (90 for 91); every other group
            // has one row per register.
            EXPECT_EQ(l.row_count, g == 0 ? d->register_count - 1 : d->register_count);
            // The first entry of each row is a register index, so it must stay below
            // register_count.
            for (int r = 0; r < l.row_count; ++r) EXPECT_LT(l.rows[r][0], d->register_count);
        }
    }
}

TEST_F(DeviceTypes, CoreRegisterNumbersAreTheAdapterBlock) {
    const register_group_desc &d = core_group_desc;
    std::set<int> numbers;
    for (int i = 0; i < d.register_count; ++i) numbers.insert(d.registers[i].number);
    // 91 distinct numbers for 91 registers, so no two core registers share a number.
    EXPECT_EQ(numbers.size(), 91u);
    // The block of 52 read at once covers every number below 52 but 9, which
    // no register uses; 93 is the placeholder.
    for (int n = 0; n < 52; ++n) EXPECT_EQ(numbers.count(n), n == 9 ? 0u : 1u) << n;
    EXPECT_EQ(d.registers[0].number, 93);
    EXPECT_EQ(d.registers[CORE_SR].number, 39);
    EXPECT_EQ(d.registers[CORE_PC].number, 29);
    // Help shows a description under every core register but the placeholder.
    for (int i = 1; i < d.register_count; ++i) {
        ASSERT_NE(d.registers[i].help, nullptr) << d.registers[i].name;
        EXPECT_NE(d.registers[i].help[0], nullptr);
        EXPECT_EQ(d.registers[i].help[1], nullptr);
    }
    EXPECT_STREQ(d.registers[CORE_SR].help[0], "status register");
}

TEST_F(DeviceTypes, RegionsSortedAndConsistentWithCodes) {
    struct code_name {
        int code;
        const char *name;
        uint32_t space_bits;
    };
    // Each region code with its name and the space bits its attributes must include. Codes 9, 13,
    // 18 and 23 (le, pe, xe, ye) are the external ones.
    const code_name codes[] = {
        {0, "p", RA_P}, {1, "x", RA_X}, {2, "y", RA_Y}, {3, "l", RA_L}, {9, "le", RA_L},
        {10, "li", RA_L}, {11, "pa", RA_P}, {12, "pb", RA_P}, {13, "pe", RA_EXT_P},
        {14, "pi", RA_P}, {15, "pr", RA_P}, {18, "xe", RA_EXT_X}, {19, "xi", RA_X},
        {20, "xr", RA_X}, {23, "ye", RA_EXT_Y}, {24, "yi", RA_Y}, {25, "yr", RA_Y},
    };
    // These eight regions appear once on every type; the others depend on the type.
    const char *shared[] = {"p", "pe", "x", "xe", "y", "ye", "l", "le"};
    for (int slot = 0; slot < 11; ++slot) {
        const device_type *t = device_types[slot];
        SCOPED_TRACE(t->name);
        for (const char *s : shared) {
            int n = 0;
            for (int r = 0; r < t->region_count; ++r)
                if (std::strcmp(t->regions[r].name, s) == 0) ++n;
            EXPECT_EQ(n, 1) << s;
        }
        for (int r = 0; r < t->region_count; ++r) {
            const memory_region &m = t->regions[r];
            ASSERT_NE(m.name, nullptr) << "row " << r;
            const code_name *cn = nullptr;
            for (const code_name &c : codes)
                if (c.code == m.code) cn = &c;
            ASSERT_NE(cn, nullptr) << m.name;
            EXPECT_STREQ(m.name, cn->name);
            // attributes may carry more bits than the space's; only the listed ones must be
            // present.
            EXPECT_EQ(m.attributes & cn->space_bits, cn->space_bits) << m.name;
            EXPECT_LE(m.low, m.high);
            EXPECT_LE(m.high, 0xFFFFFFu);
            EXPECT_EQ(m.address_mask, 0xffffffu);
            // A size of 0 skips the check; otherwise it must equal the inclusive span, e.g. low 0
            // and high 0x1FF give 0x200.
            if (m.size) {
                EXPECT_EQ(m.size, m.high - m.low + 1) << m.name;
            }
            // RF_EXTERNAL is set exactly on the rows of the four external codes.
            EXPECT_EQ((m.flags & RF_EXTERNAL) != 0, m.code == 13 || m.code == 18 || m.code == 23 || m.code == 9);
            // Regions with RA_L in their attributes, and only those, show values in the two-word
            // format.
            EXPECT_EQ((m.value_format & FMT_TWO_WORDS) != 0, (m.attributes & RA_L) != 0);
            // Later rows of the same code follow in ascending, disjoint order;
            // the continuation flag is set exactly when such a row follows.
            int next = -1;
            for (int k = r + 1; k < t->region_count; ++k)
                if (t->regions[k].code == m.code) {
                    next = k;
                    break;
                }
            EXPECT_EQ((m.flags & RF_CONTINUES) != 0, next >= 0) << m.name << " row " << r;
            if (next >= 0) {
                // next is the nearest later row of the same code, so requiring it to be r + 1
                // makes each code's rows one contiguous run, rising by address.
                EXPECT_EQ(next, r + 1) << "rows of one code stand together";
                EXPECT_GT(t->regions[next].low, m.high) << m.name;
            }
        }
    }
}

TEST_F(DeviceTypes, RegionIndexMapsCodesToTheirFirstRow) {
    for (int slot = 0; slot < 11; ++slot) {
        const device_type *t = device_types[slot];
        // For every code below REGION_INDEX_SIZE, region_index must hold the first row with that
        // code, or -1 when the type has none.
        for (int code = 0; code < REGION_INDEX_SIZE; ++code) {
            int first = -1;
            for (int r = 0; r < t->region_count && first < 0; ++r)
                if (t->regions[r].code == code) first = r;
            EXPECT_EQ(t->region_index[code], first) << t->name << " code " << code;
        }
    }
    // The types with a pb row are exactly those the map treats as such.
    for (int slot = 0; slot < 11; ++slot) {
        bool has_pb = device_types[slot]->region_index[RC_PB] >= 0;
        // These are the bits of the 78402, 78404, 78405, 78407, 78401b, 78462 and 78411; the
        // 78401, 78403, 78409 and 78464 have no pb row.
        bool pb_type = (device_types[slot]->type_bit & (0x2 | 0x8 | 0x10 | 0x20 | 0x80 | 0x100 | 0x800)) != 0;
        EXPECT_EQ(has_pb, pb_type) << device_types[slot]->name;
    }
}

struct find_case {
    int slot;
    int code;
    uint32_t address;
    int row;  // expected row, -1 for none
};
// The cases pin down the lookup. An address inside a row of the code gives that row. An address
// outside every row of a multi-row code falls back to its first row. A single-row code gives its
// row for any address. A missing, unused, negative or too-large code gives -1.
const find_case find_cases[] = {
    {0, RC_XI, 0xFFFF90, 8},   // second xi row
    {0, RC_XI, 0x000100, 7},   // first xi row
    {0, RC_XI, 0x001000, 7},   // outside every xi row: the first one
    {0, RC_PI, 0x000C00, 3},   // the cache bank
    {0, RC_PI, 0x000BFF, 2},
    {0, RC_PR, 0x123456, 4},   // single row: returned whatever the address
    {0, RC_P, 0x000000, 0},
    {0, RC_L, 0xFFFFFF, 14},
    {0, RC_PB, 0x000000, -1},  // no pb on the 78401
    {0, RC_PA, 0x000000, -1},
    {0, 5, 0x000000, -1},      // unused code
    {0, 291, 0x000000, -1},
    {0, -1, 0x000000, -1},
    {0, 5000, 0x000000, -1},
    {1, RC_PI, 0x4C00, 3},     // 78402: second pi bank
    {1, RC_PB, 0x4C00, 4},
    {1, RC_XI, 0x1400, 9},
    {1, RC_XI, 0xFFFFFF, 10},
    {1, RC_YI, 0x1BFF, 15},
    {5, RC_XI, 0xFF0800, 14},  // 78407: internal X in the upper range
    {5, RC_PR, 0xFF2000, 9},
    {9, RC_XI, 0xFFFF80, 9},   // 78464
};

TEST_F(DeviceTypes, FindRegionPerTypeAndAddress) {
    for (const find_case &c : find_cases) {
        // mem_find_region takes the type from cur_device_type, so each case sets it first.
        cur_device_type = device_types[c.slot];
        EXPECT_EQ(mem_find_region(c.code, c.address), c.row)
            << device_types[c.slot]->name << " code " << c.code << " $" << std::hex << c.address;
    }
    // With no current type the lookup gives -1 even for RC_P, which every type has.
    cur_device_type = nullptr;
    EXPECT_EQ(mem_find_region(RC_P, 0), -1) << "no current device";
}

// Every group reaches the target through its family's handlers.
TEST_F(DeviceTypes, GroupsUseTheirFamilysHandlers) {
    // Maps each group name to the handlers its descriptor must hold; a group name absent here
    // fails the test, so a new group needs a row.
    struct family {
        const char *group;
        reg_read_fn read;
        reg_write_fn write;
    };
    const family families[] = {
        {"core", reg_read_core, reg_write_core},       {"qrix", reg_read_qrix, reg_write_qrix},
        {"jtag", reg_read_jtag, reg_write_jtag},       {"count", reg_read_count, reg_write_count},
        {"host", reg_read_plain, reg_write_plain},     {"portb", reg_read_plain, reg_write_plain},
        {"portc", reg_read_plain, reg_write_plain},    {"portd", reg_read_plain, reg_write_plain},
        {"porte", reg_read_plain, reg_write_plain},    {"shi", reg_read_tracked, reg_write_tracked},
        {"dax", reg_read_tracked, reg_write_tracked},  {"ssi0", reg_read_masked, reg_write_masked},
        {"ssi1", reg_read_masked, reg_write_masked},   {"sci", reg_read_masked, reg_write_masked},
        {"prescaler", reg_read_masked, reg_write_masked}, {"timer0", reg_read_masked, reg_write_masked},
        {"timer1", reg_read_masked, reg_write_masked}, {"timer2", reg_read_masked, reg_write_masked},
        {"esai", reg_read_masked, reg_write_masked},   {"vcop", reg_read_masked, reg_write_masked},
        {"ccop", reg_read_masked, reg_write_masked},   {"fcop", reg_read_masked, reg_write_masked},
        {"efcop", reg_read_masked, reg_write_masked},
    };
    for (int slot = 0; slot < 11; ++slot) {
        const device_type *t = device_types[slot];
        for (int g = 0; g < t->group_count; ++g) {
            const family *f = nullptr;
            for (const family &c : families)
                if (std::strcmp(c.group, t->groups[g].name) == 0) f = &c;
            ASSERT_NE(f, nullptr) << t->groups[g].name;
            EXPECT_EQ(t->groups[g].desc->read, f->read) << t->name << " " << f->group;
            EXPECT_EQ(t->groups[g].desc->write, f->write) << t->name << " " << f->group;
        }
        // Whichever table a type points at, its block, fill and byte-word entries are the same
        // functions and unused is null.
        const memory_ops *ops = t->mem_ops;
        EXPECT_EQ(ops->read_block, &mem_op_read_block);
        EXPECT_EQ(ops->write_block, &mem_op_write_block);
        EXPECT_EQ(ops->fill, &mem_op_fill);
        EXPECT_EQ(ops->unused, nullptr);
        EXPECT_EQ(ops->read_byte_word, &mem_op_read_byte_word);
        EXPECT_EQ(ops->write_byte_word, &mem_op_write_byte_word);
    }
}

}  // namespace
