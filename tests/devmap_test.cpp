/*
 * Tests how the current device maps a memory space and address to a region code, plus the
 * stack-extension listing and the info and disassembly tables of each core record. DeviceMap
 * resets the engine with a probe that connects and reports the device as not in debug mode; use()
 * re-creates and selects device 0 with a chosen SR, whose cache-enable bit steers the
 * program-space mapping. StackExt copies the 78401 type and its memory ops, swaps read_block for a
 * fake backed by a map, and points cur_device_type at the copy, so dev_info_stack_ext reads
 * controlled memory and the test sees which region codes each read used.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/reset.h"
#include "instr/asm_line.h"
#include "instr/dasm_disasm.h"
#include "target/device.h"
#include "target/devtype.h"

namespace {

class DeviceMap : public ::testing::Test {
protected:
    void SetUp() override {
        engine_reset();
        // Connect succeeds and the state query reports the device as not in debug mode; the
        // refresh slots are left null.
        dev_probe = {[](int) { return 1; },
                     [](int, int *in_debug) {
                         *in_debug = 0;
                         return 1;
                     },
                     nullptr, nullptr};
    }
    void TearDown() override { engine_reset(); }

    // Makes a fresh device of the type current with the given "sr".
    void use(const char *type, uint32_t sr) {
        // Device 0 is re-created on each call, so rows disabled during an earlier use() do not
        // carry over.
        ASSERT_EQ(dev_create(0, type), 1);
        ASSERT_NE(dev_select(0), 0);
        // SR is written after the select, and the mapping of the current device reads it from this
        // shadow, which is how SR_CACHE_ENABLE changes the results.
        cur_device_record->shadows[0][CORE_SR] = sr;
    }
    // Marks the row of code that holds address disabled.
    void disable(int code, uint32_t address) {
        // mem_find_region gives the row index of code that holds address, negative when none does.
        int row = mem_find_region(code, address);
        ASSERT_GE(row, 0);
        cur_device_record->regions[row].disabled = 1;
    }
};

struct map_case {
    const char *type;
    uint32_t sr;
    int space;
    uint32_t address;
    int code;
};
const uint32_t CE = SR_CACHE_ENABLE;
// Each row gives type, SR, space and address, then the expected code. On 78401, P 0xC00 is RC_PI
// with the cache off but RC_PE with SR_CACHE_ENABLE, while 0x100 stays RC_PI, so only the cache
// bank leaves the map. SPACE_L gives RC_L, and space 7, which has no name, comes back unchanged as
// code 7.
const map_case map_cases[] = {
    // 78401: no pb; the cache bank is internal only while the cache is off.
    {"78401", 0, SPACE_P, 0x000000, RC_PI},
    {"78401", 0, SPACE_P, 0x000BFF, RC_PI},
    {"78401", 0, SPACE_P, 0x000C00, RC_PI},
    {"78401", CE, SPACE_P, 0x000C00, RC_PE},
    {"78401", CE, SPACE_P, 0x000100, RC_PI},
    {"78401", 0, SPACE_P, 0x001000, RC_PE},
    {"78401", 0, SPACE_P_FETCH, 0xFF0002, RC_PR},
    {"78401", 0, SPACE_P, 0xFF0004, RC_PE},
    {"78401", 0, SPACE_X, 0x0007FF, RC_XI},
    {"78401", 0, SPACE_X, 0x000800, RC_XE},
    {"78401", 0, SPACE_X, 0xFFFF90, RC_XI},
    {"78401", 0, SPACE_X, 0xFF05FF, RC_XR},
    {"78401", 0, SPACE_Y, 0x000000, RC_YI},
    {"78401", 0, SPACE_Y, 0xFF0000, RC_YR},
    {"78401", 0, SPACE_Y, 0x400000, RC_YE},
    {"78401", 0, SPACE_L, 0x000010, RC_L},
    {"78401", 0, 7, 0x000010, 7},
    // 78402: pb over the top program bank.
    {"78402", 0, SPACE_P, 0x4C00, RC_PI},
    {"78402", CE, SPACE_P, 0x4C00, RC_PE},
    {"78402", CE, SPACE_P, 0x4BFF, RC_PI},
    {"78402", 0, SPACE_P, 0x5000, RC_PE},
    {"78402", 0, SPACE_P, 0xFF0000, RC_PR},
    {"78402", 0, SPACE_X, 0x1BFF, RC_XI},
    {"78402", 0, SPACE_X, 0x1C00, RC_XE},
    {"78402", 0, SPACE_Y, 0x1400, RC_YI},
    // 78403 and 78409: no pb, cache bank at the top of pi.
    {"78403", CE, SPACE_P, 0x2C00, RC_PE},
    {"78403", 0, SPACE_P, 0x2C00, RC_PI},
    {"78403", 0, SPACE_P, 0xFF1800, RC_PR},
    {"78409", CE, SPACE_P, 0x0C00, RC_PE},
    {"78409", 0, SPACE_X, 0x1FFF, RC_XI},
    // 78404 and 78405.
    {"78404", CE, SPACE_P, 0x7C00, RC_PE},
    {"78404", 0, SPACE_P, 0x7C00, RC_PI},
    {"78404", 0, SPACE_X, 0xFF1000, RC_XR},
    {"78404", 0, SPACE_X, 0xFF0800, RC_XE},
    {"78405", 0, SPACE_Y, 0xFFFFA0, RC_YI},
    {"78405", 0, SPACE_Y, 0xFF17FF, RC_YR},
    // 78407 and 78411: the data ROMs never come out of the map.
    {"78407", 0, SPACE_X, 0xFF0800, RC_XI},
    {"78407", 0, SPACE_X, 0xFF1000, RC_XE},
    {"78407", 0, SPACE_Y, 0xFF1000, RC_YE},
    {"78407", 0, SPACE_Y, 0x5FFF, RC_YI},
    {"78411", 0, SPACE_X, 0xFF2000, RC_XE},
    {"78411", 0, SPACE_Y, 0xFF1000, RC_YE},
    {"78411", CE, SPACE_P, 0x8C00, RC_PE},
    // 78401b, 78462, 78464.
    {"78401b", 0, SPACE_Y, 0xFFFF80, RC_YI},
    {"78401b", CE, SPACE_P, 0x1800, RC_PE},
    {"78462", 0, SPACE_X, 0x1000, RC_XI},
    {"78462", 0, SPACE_Y, 0x1800, RC_YE},
    {"78464", 0, SPACE_X, 0xFF0000, RC_XR},
    {"78464", CE, SPACE_P, 0x0C00, RC_PE},
    {"78464", 0, SPACE_P, 0x0BFF, RC_PI},
};

TEST_F(DeviceMap, MapsSpaceAndAddressToRegionCode) {
    for (const map_case &c : map_cases) {
        SCOPED_TRACE(std::string(c.type) + " space " + std::to_string(c.space) + " addr " +
                     std::to_string(c.address) + (c.sr ? " cache on" : ""));
        use(c.type, c.sr);
        // The device-level call and the type's own mem_ops->map must give the same code.
        EXPECT_EQ(dev_map_region(c.space, c.address), c.code);
        EXPECT_EQ(cur_device_type->mem_ops->map(c.space, c.address), c.code);
    }
}

TEST_F(DeviceMap, DisabledRowsAreSkipped) {
    use("78401", 0);
    // Disabling the PI row that holds 0x100 makes 0x100 fall through to external memory while
    // 0xC00, in another PI row, stays internal.
    disable(RC_PI, 0x100);
    EXPECT_EQ(dev_map_region(SPACE_P, 0x100), RC_PE);
    EXPECT_EQ(dev_map_region(SPACE_P, 0xC00), RC_PI) << "only the disabled bank";
    disable(RC_XI, 0x0);
    EXPECT_EQ(dev_map_region(SPACE_X, 0x10), RC_XE);
    disable(RC_YI, 0x0);
    EXPECT_EQ(dev_map_region(SPACE_Y, 0x10), RC_YE);

    use("78402", 0);
    // On 78402, disabling PB exposes the PI bank below it, and disabling that too falls through to
    // RC_PE.
    disable(RC_PB, 0x4C00);
    EXPECT_EQ(dev_map_region(SPACE_P, 0x4C00), RC_PI) << "the pi bank under it";
    disable(RC_PI, 0x4C00);
    EXPECT_EQ(dev_map_region(SPACE_P, 0x4C00), RC_PE);
}

TEST_F(DeviceMap, ModeCapsFollowSixteenBitMode) {
    // With no device the base value is returned; SR_SIXTEEN_MODE adds 0x1000, giving 0x4001200,
    // and setting every other SR bit leaves the base value.
    EXPECT_EQ(dev_mode_caps(), 0x4000200u) << "no device";
    use("78401", 0);
    EXPECT_EQ(dev_mode_caps(), 0x4000200u);
    EXPECT_EQ(dev_caps(), 0x4000200u);
    cur_device_record->shadows[0][CORE_SR] = SR_SIXTEEN_MODE;
    EXPECT_EQ(dev_mode_caps(), 0x4001200u);
    EXPECT_EQ(dev_caps(), 0x4001200u);
    cur_device_record->shadows[0][CORE_SR] = 0xffffff & ~SR_SIXTEEN_MODE;
    EXPECT_EQ(dev_mode_caps(), 0x4000200u);
}

// ------------------------------------------------------------ stack_ext
std::map<uint32_t, uint32_t> fake_memory;
std::vector<int> read_codes;
bool fail_reads;
int fake_read(int code, uint32_t address, int count, uint32_t *words) {
    // A failing read returns 0 before recording, so read_codes lists only successful reads.
    if (fail_reads) return 0;
    read_codes.push_back(code);
    for (int i = 0; i < count; ++i) words[i] = fake_memory[address + i];
    return 1;
}

std::vector<std::string> lines_of(const char *const *lines) {
    std::vector<std::string> out;
    // A null list counts as empty; otherwise entries are copied up to the first null pointer.
    for (; lines && *lines; ++lines) out.push_back(*lines);
    return out;
}

class StackExt : public DeviceMap {
protected:
    void SetUp() override {
        DeviceMap::SetUp();
        use("78401", 0);
        fake_memory.clear();
        read_codes.clear();
        fail_reads = false;
        // The device's type with memory that the test controls.
        ops = *device_types[0]->mem_ops;
        ops.read_block = fake_read;
        type = *device_types[0];
        type.mem_ops = &ops;
        cur_device_type = &type;
    }
    // Writes the shadow core registers the listing reads: the SR flags, sp, sz, sc and ep.
    void regs(uint32_t sr, uint32_t sp, uint32_t sz, uint32_t sc, uint32_t ep) {
        uint32_t *core = cur_device_record->shadows[0];
        core[CORE_SR] = sr;
        core[CORE_SP] = sp;
        core[CORE_SZ] = sz;
        core[CORE_SC] = sc;
        core[CORE_EP] = ep;
    }
    memory_ops ops;
    device_type type;
};

TEST_F(StackExt, DisabledGivesOneLine) {
    // Without SR_STACK_EXT the listing is a single line whatever other flags are set, and nothing
    // is read.
    regs(SR_CACHE_ENABLE | SR_STACK_OVERFLOW, 3, 9, 10, 0x100);
    EXPECT_EQ(lines_of(dev_info_stack_ext()), std::vector<std::string>{"Stack extension is disabled."});
    EXPECT_TRUE(read_codes.empty());
}

TEST_F(StackExt, ListsTheUsedExtensionPairs) {
    // Traced: Hardware = sp = 2, Extension = sz - sp = 2, Vacant = sc - sz = 6; pairs start at ep
    // - 2 * 2 = 0x100, so the pairs are 0x100/0x101 and 0x102/0x103, read one pair per call.
    regs(SR_STACK_EXT, 2, 4, 10, 0x000104);
    fake_memory = {{0x100, 0x111111}, {0x101, 0x222222}, {0x102, 0x333333}, {0x103, 0x444444}};
    EXPECT_EQ(lines_of(dev_info_stack_ext()),
              (std::vector<std::string>{
                  "Extension is located in x: memory.",
                  "Occupancy: Hardware = 2 Extension = 2 Vacant ext. entries = 6",
                  "S:ADDR          LOW        HIGH",
                  "---------     -------     ------",
                  "x:$000100 =   $111111     $222222",
                  "x:$000102 =   $333333     $444444",
              }));
    // Read where the map puts the address: internal X memory.
    EXPECT_EQ(read_codes, (std::vector<int>{RC_XI, RC_XI}));
}

TEST_F(StackExt, YSpaceAndWrapAroundTheAddressRange) {
    // Extension 1 starts at ep - 2 = 1 - 2, which wraps to 0xFFFFFF; fake_read adds address + i
    // without masking, so the high word comes from key 0x1000000.
    regs(SR_STACK_EXT | SR_STACK_Y, 0, 1, 1, 0x000001);
    fake_memory = {{0xFFFFFF, 0xabcdef}, {0x1000000, 0x123456}};
    auto lines = lines_of(dev_info_stack_ext());
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Extension is located in y: memory.");
    EXPECT_EQ(lines[4], "y:$ffffff =   $abcdef     $123456");
    EXPECT_EQ(read_codes, std::vector<int>{RC_YE});
}

TEST_F(StackExt, CountsClampAtZeroAndFlagsFollow) {
    struct flag_case {
        uint32_t sr;
        std::vector<std::string> tail;
    };
    const flag_case cases[] = {
        {SR_STACK_EXT, {}},
        {SR_STACK_EXT | SR_STACK_WRAP, {"{OMR indicates stack wrap}"}},
        {SR_STACK_EXT | SR_STACK_UNDERFLOW, {"{OMR indicates stack underflow error}"}},
        {SR_STACK_EXT | SR_STACK_OVERFLOW | SR_STACK_WRAP,
         {"{OMR indicates stack wrap}", "{OMR indicates stack overflow error}"}},
    };
    for (const flag_case &c : cases) {
        // sz below sp and sc below sz: both counts clamp at 0.
        regs(c.sr, 7, 5, 3, 0x200);
        std::vector<std::string> want = {
            "Extension is located in x: memory.",
            "Occupancy: Hardware = 7 Extension = 0 Vacant ext. entries = 0"};
        want.insert(want.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(lines_of(dev_info_stack_ext()), want);
    }
    EXPECT_TRUE(read_codes.empty());
}

TEST_F(StackExt, AtMost134Lines) {
    // sz - sp is 0x10000 entries, yet only 128 pair lines follow the 4 header lines, plus 2 flag
    // lines, 134 in all; ep - 2 * 0x10000 = 0, so pair 127 sits at 0xfe. Underflow is listed
    // before overflow.
    regs(SR_STACK_EXT | SR_STACK_UNDERFLOW | SR_STACK_OVERFLOW, 0, 0x10000, 0x10000, 0x20000);
    auto lines = lines_of(dev_info_stack_ext());
    ASSERT_EQ(lines.size(), 134u);
    EXPECT_EQ(lines[4], "x:$000000 =   $000000     $000000") << "first pair at ep - 2 * extension";
    EXPECT_EQ(lines[131], "x:$0000fe =   $000000     $000000");
    EXPECT_EQ(lines[132], "{OMR indicates stack underflow error}");
    EXPECT_EQ(lines[133], "{OMR indicates stack overflow error}");
    for (const std::string &l : lines) EXPECT_LE(l.size(), 80u);
}

TEST_F(StackExt, ReadFailureEndsTheListing) {
    // A failed first read keeps the 4 header lines and ends the listing with the error line
    // instead of any pair.
    regs(SR_STACK_EXT, 0, 3, 3, 0x300);
    fail_reads = true;
    auto lines = lines_of(dev_info_stack_ext());
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[4], "Error reading memory");
}

TEST_F(StackExt, InfoItemsOfEveryType) {
    // All 11 core records must have these 8 items in this order, each with either fixed lines or a
    // handler, never both and never neither.
    const char *names[] = {"stack_ext", "port", "int", "mode", "mod", "icache", "icache_dasm", "rev"};
    for (int slot = 0; slot < 11; ++slot) {
        const core_record *core = core_records[slot];
        ASSERT_EQ(core->info_count, 8);
        for (int i = 0; i < 8; ++i) {
            const info_item &item = core->info[i];
            EXPECT_STREQ(item.name, names[i]);
            EXPECT_NE(item.description, nullptr);
            EXPECT_NE(item.lines != nullptr, item.handler != nullptr) << item.name;
        }
        EXPECT_EQ(core->info[0].handler, &dev_info_stack_ext);
        EXPECT_EQ(core->disassemble_instruction, &dasm_disassemble_instruction);
        EXPECT_EQ(core->assemble_line, &asm_encode_line);
        EXPECT_EQ(core->region_width_table[3], 19);
        EXPECT_EQ(core->region_width_table[10], 19);
        EXPECT_EQ(core->region_width_table[2], 15);
        EXPECT_EQ(core->region_width_table[11], 15);
        EXPECT_STREQ(core->region_help_table[19], "on-chip x data ram");
        EXPECT_EQ(core->region_help_table[4], nullptr);
    }
    // Every type disassembles through its core record.
    for (int slot = 0; slot < 11; ++slot) {
        // The same two words must disassemble to "bra >*" and report 2 words used on every core
        // record.
        const uint32_t words[2] = {0x0d10c0, 0x000000};
        char text[100] = "";
        EXPECT_EQ(core_records[slot]->disassemble_instruction(words, text, 0, 0, nullptr), 2);
        EXPECT_STREQ(text, "bra >*");
    }
    // The cache items have no text of their own: after the stack extension
    // filled the shared line list they still show nothing of it.
    regs(0, 0, 0, 0, 0);
    EXPECT_EQ(lines_of(dev_info_stack_ext()), std::vector<std::string>{"Stack extension is disabled."});
    for (int item : {5, 6}) {
        SCOPED_TRACE(core_records[0]->info[item].name);
        // lines_of treats a null result as empty, so the handler may return either null or an
        // empty list.
        EXPECT_TRUE(lines_of(core_records[0]->info[item].handler()).empty());
    }
}

}  // namespace
