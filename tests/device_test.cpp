/*
 * Tests the device table: creating, re-creating, selecting, making current and deleting numbered
 * devices, and the globals (current_device, break_device, cur_device_record, cur_device_state,
 * cur_device_type, cur_core_record) that follow the selection. SetUp runs engine_reset and swaps
 * the probe and error-report hooks for stubs driven by the global fake_link, so each test sees a
 * scripted link and records what was called. A counting heap checks that a creation failing at any
 * single allocation frees everything it took and keeps the earlier selection. Later tests cover
 * clearing access tags, state hooks, register reads, register-name lookup and default display
 * radix.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/reset.h"
#include "target/device.h"
#include "target/dsp_alloc.h"
#include "target/reg_access.h"

namespace {

// A scripted link: whether connecting and asking the state work, and what
// the device answers.
struct fake_link {
    // connect_ok decides fake_connect's result, state_ok and in_debug decide fake_state,
    // refresh_ok decides both refresh stubs; connected and refreshes record the calls for the
    // tests to check.
    bool connect_ok = true;
    bool state_ok = true;
    int in_debug = 1;
    bool refresh_ok = true;
    std::vector<int> connected;
    int refreshes = 0;
};
// The hooks take no context argument, so the stubs read and record through this one global.
fake_link link;

int fake_connect(int dev) {
    link.connected.push_back(dev);
    return link.connect_ok ? 1 : 0;
}
// A failed state query also forces in_debug to 0, so a caller never sees debug mode from a failed
// query.
int fake_state(int, int *in_debug) {
    *in_debug = link.state_ok ? link.in_debug : 0;
    return link.state_ok ? 1 : 0;
}
// Used for both refresh slots, so refreshes counts them together; it returns 0 on success and -1
// on failure, the opposite sense of the connect and state stubs.
int fake_refresh(int, int) {
    ++link.refreshes;
    return link.refresh_ok ? 0 : -1;
}

std::vector<std::string> reports;
void capture_report(const char *text) { reports.push_back(text); }

class Devices : public ::testing::Test {
protected:
    void SetUp() override {
        engine_reset();
        // Assigning a fresh fake_link clears every script field and recorded call from the
        // previous test.
        link = fake_link();
        reports.clear();
        dev_probe = {fake_connect, fake_state, fake_refresh, fake_refresh};
        dev_report_error = capture_report;
    }
    void TearDown() override { engine_reset(); }
};

TEST_F(Devices, CreateBuildsAFreshDeviceOfTheNamedType) {
    // "78462" resolves to type index 7, and creation also makes the new device current, so every
    // cur_* global points at it and cur_core_record uses the same index as the type.
    ASSERT_EQ(dev_create(5, "78462"), 1);
    device_record *rec = device_table[5];
    device_state *st = device_states[5];
    ASSERT_NE(rec, nullptr);
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(cur_device_record, rec);
    EXPECT_EQ(cur_device_state, st);
    EXPECT_EQ(cur_device_type, device_types[7]);
    EXPECT_EQ(cur_core_record, core_records[7]);
    EXPECT_EQ(rec->type_index, 7);
    EXPECT_EQ(rec->number, 5);
    EXPECT_EQ(rec->link_clock, 10000u);
    EXPECT_EQ(rec->target_clock, 10000u);
    EXPECT_EQ(st->radix, 3);
    EXPECT_EQ(st->registers_changed, 1);
    EXPECT_EQ(st->hostio_enabled, 1);
    EXPECT_STREQ(rec->work_dir, "./");
    // Host streams: exactly the three console streams.
    ASSERT_EQ(st->hostio_stream_count, 3);
    EXPECT_EQ(st->hostio_next_free, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(st->hostio_streams[i].fd, i);
        EXPECT_EQ(st->hostio_streams[i].name, nullptr);
    }
    // Only the flags of streams 0 to 2 are set; every other flag slot starts at 0.
    for (int i = 0; i < HOSTIO_STREAM_FLAGS; ++i) EXPECT_EQ(st->hostio_unpacked[i], i < 3 ? 1 : 0);
    EXPECT_EQ(st->hostio_request.capacity, 128);
    EXPECT_EQ(st->hostio_reply.capacity, 128);
    // Ports start from the template; region arrays and cache heads exist.
    EXPECT_EQ(rec->ports[0].words[0], 0x801fu);
    EXPECT_EQ(rec->ports[0].words[37 + 3], 0x7afc0u);
    EXPECT_EQ(rec->ports[0].words[5], 0u);
    const device_type *t = device_types[7];
    // Per region index, words are allocated only when the type gives the region a non-zero size,
    // and a cache head exists only for regions flagged RF_EXTERNAL.
    for (int r = 0; r < t->region_count; ++r) {
        EXPECT_EQ(rec->regions[r].words != nullptr, t->regions[r].size != 0) << r;
        EXPECT_EQ(rec->regions[r].cache_head != nullptr, (t->regions[r].flags & RF_EXTERNAL) != 0) << r;
    }
}

TEST_F(Devices, RecreatingReplacesTheDeviceWithFreshState) {
    ASSERT_EQ(dev_create(5, "78401"), 1);
    device_states[5]->radix = 1;
    device_states[5]->running = 1;
    device_table[5]->shadows[0][CORE_SR] = 0x300;
    // cur_device_state is device 5's state here, because dev_create made it current.
    cur_device_state->group_attrs[0].registers[CORE_PC] |= ATTR_CHANGED;
    // Re-creating number 5 discards the old state: radix, running, shadow SR and the PC change tag
    // return to fresh values, and the type changes to index 7.
    ASSERT_EQ(dev_create(5, "78462"), 1);
    EXPECT_EQ(device_table[5]->type_index, 7);
    EXPECT_EQ(device_states[5]->radix, 3);
    EXPECT_EQ(device_states[5]->running, 0);
    EXPECT_EQ(device_table[5]->shadows[0][CORE_SR], 0u);
    EXPECT_EQ(cur_device_state->group_attrs[0].registers[CORE_PC] & ATTR_TAG_MASK, 0u);
}

TEST_F(Devices, RefusesBadNumbersAndUnknownTypes) {
    ASSERT_EQ(dev_create(2, "78401"), 1);
    device_record *rec = device_table[2];
    // Valid numbers are 0 to 31: create and select return 0 for 32 and -1, and delete ignores
    // them.
    EXPECT_EQ(dev_create(32, "78401"), 0);
    EXPECT_EQ(dev_create(-1, "78401"), 0);
    // An unknown type name returns 0 before the existing record in slot 2 is touched.
    EXPECT_EQ(dev_create(2, "78499"), 0);
    EXPECT_EQ(device_table[2], rec) << "an unknown type changes nothing";
    EXPECT_EQ(dev_select(32), 0);
    EXPECT_EQ(dev_select(-1), 0);
    dev_delete(32);  // ignored
    dev_delete(-5);
    EXPECT_EQ(device_table[2], rec);
}

TEST_F(Devices, TypeNamesCompareWithoutCase) {
    // "78401B" matches the "78401b" entry at index 6, which is a separate type from plain "78401"
    // at index 0.
    ASSERT_EQ(dev_create(1, "78401B"), 1);
    EXPECT_EQ(device_table[1]->type_index, 6);
}

struct select_case {
    const char *what;
    bool connect_ok, state_ok;
    int in_debug;
    bool refresh_ok;
    int running;
    std::vector<std::string> reports;
    int refreshes;
};

TEST_F(Devices, SelectingAnAbsentNumberCreatesAndProbesA78401) {
    // Traced rows: connect and state succeed with in_debug 1, so registers are read with 2
    // refreshes and running stays 0; in_debug 0 gives running 1 and no reads; a failing refresh
    // stops after 1 refresh with "Error reading registers"; a failed connect or state query gives
    // running 1 and the communication report.
    const select_case cases[] = {
        {"in debug mode", true, true, 1, true, 0, {}, 2},
        {"running", true, true, 0, true, 1, {}, 0},
        {"registers fail", true, true, 1, false, 0, {"Error reading registers"}, 1},
        {"no answer", false, true, 1, true, 1, {"Unable to communicate with device Dv7"}, 0},
        {"state fails", true, false, 1, true, 1, {"Unable to communicate with device Dv7"}, 0},
    };
    for (const select_case &c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp ran once for the whole loop, so each case resets the engine and rebuilds the hooks
        // itself.
        engine_reset();
        link = fake_link();
        link.connect_ok = c.connect_ok;
        link.state_ok = c.state_ok;
        link.in_debug = c.in_debug;
        link.refresh_ok = c.refresh_ok;
        reports.clear();
        dev_probe = {fake_connect, fake_state, fake_refresh, fake_refresh};
        dev_report_error = capture_report;

        ASSERT_NE(dev_select(7), 0);
        ASSERT_NE(device_table[7], nullptr);
        // A number created by selection always gets type index 0, the "78401" type.
        EXPECT_EQ(device_table[7]->type_index, 0);
        EXPECT_EQ(link.connected, std::vector<int>{7});
        EXPECT_EQ(device_states[7]->running, c.running);
        EXPECT_EQ(reports, c.reports);
        EXPECT_EQ(link.refreshes, c.refreshes);
        EXPECT_EQ(current_device, 7);
        EXPECT_EQ(break_device, 7);
        EXPECT_EQ(cur_device_record, device_table[7]);
        EXPECT_EQ(cur_device_state, device_states[7]);
        EXPECT_EQ(cur_device_type, device_types[0]);
        EXPECT_EQ(cur_core_record, core_records[0]);
    }
}

TEST_F(Devices, SelectingAnExistingDeviceDoesNotProbe) {
    // "78405" is type index 4, which the selection below must restore without calling the connect
    // probe.
    ASSERT_EQ(dev_create(3, "78405"), 1);
    ASSERT_EQ(dev_create(4, "78401"), 1);
    ASSERT_NE(dev_select(3), 0);
    EXPECT_TRUE(link.connected.empty());
    EXPECT_EQ(current_device, 3);
    EXPECT_EQ(cur_device_type, device_types[4]);
    EXPECT_EQ(cur_device_record, device_table[3]);
}

// dev_make_current moves current_device and the cur_* globals but leaves break_device; unlike
// dev_select it refuses, returning 0, a number with no device instead of creating one.
TEST_F(Devices, MakeCurrentLeavesTheBreakDeviceAndNeverCreates) {
    ASSERT_NE(dev_select(0), 0);
    ASSERT_EQ(dev_create(2, "78402"), 1);
    ASSERT_NE(dev_select(0), 0);
    EXPECT_EQ(dev_make_current(2), 1);
    EXPECT_EQ(current_device, 2);
    EXPECT_EQ(break_device, 0);
    EXPECT_EQ(cur_device_type, device_types[1]);
    EXPECT_EQ(cur_device_state, device_states[2]);
    EXPECT_EQ(dev_make_current(9), 0);
    EXPECT_EQ(device_table[9], nullptr);
    EXPECT_EQ(current_device, 2) << "a refused make-current leaves the selection";
    EXPECT_EQ(cur_device_state, device_states[2]);
    EXPECT_EQ(dev_make_current(40), 0);
}

TEST_F(Devices, GuardRestoresTheSelection) {
    ASSERT_NE(dev_select(0), 0);
    ASSERT_EQ(dev_create(6, "78411"), 1);
    ASSERT_NE(dev_select(0), 0);
    {
        // The guard saves the selection when built and restores it when it goes out of scope.
        dev_current_guard guard;
        ASSERT_NE(dev_select(6), 0);
        EXPECT_EQ(cur_device_type, device_types[10]);
    }
    EXPECT_EQ(current_device, 0);
    EXPECT_EQ(break_device, 0);
    EXPECT_EQ(cur_device_record, device_table[0]);
    EXPECT_EQ(cur_device_type, device_types[0]);
    // A device re-created inside the guard is current with its new record.
    {
        dev_current_guard guard;
        // Device 0 is re-created inside the guard, and after the restore cur_device_record and
        // cur_device_type are the new record and type (78464, index 9), so the guard resolves the
        // saved number again rather than keeping old pointers.
        ASSERT_EQ(dev_create(0, "78464"), 1);
        ASSERT_NE(dev_select(6), 0);
    }
    EXPECT_EQ(cur_device_record, device_table[0]);
    EXPECT_EQ(cur_device_type, device_types[9]);
    // A device deleted inside the guard leaves no dangling record.
    {
        dev_current_guard guard;
        // Deleting the saved device inside the guard leaves current_device at 0 but both record
        // and state pointers become nullptr.
        dev_delete(0);
    }
    EXPECT_EQ(current_device, 0);
    EXPECT_EQ(cur_device_record, nullptr);
    EXPECT_EQ(cur_device_state, nullptr);
}

TEST_F(Devices, DeleteFreesTheDeviceAndClearsTheCurrentRecord) {
    ASSERT_NE(dev_select(4), 0);
    dev_delete(4);
    EXPECT_EQ(device_table[4], nullptr);
    EXPECT_EQ(device_states[4], nullptr);
    EXPECT_EQ(cur_device_record, nullptr);
    EXPECT_EQ(cur_device_state, nullptr);
    // A second delete of an empty slot has no effect.
    dev_delete(4);  // nothing left to delete
    // Deleting another device keeps the current one selected.
    ASSERT_NE(dev_select(1), 0);
    ASSERT_EQ(dev_create(2, "78401"), 1);
    ASSERT_NE(dev_select(1), 0);
    dev_delete(2);
    EXPECT_EQ(current_device, 1);
    EXPECT_EQ(cur_device_record, device_table[1]);
    EXPECT_EQ(cur_device_state, device_states[1]);
}

// ------------------------------------------------------ failing allocation
int allocations_left;
int live_blocks;
void *counting_alloc(size_t size, int zero) {
    if (allocations_left == 0) return nullptr;
    if (allocations_left > 0) --allocations_left;
    ++live_blocks;
    return zero ? std::calloc(1, size) : std::malloc(size);
}
void counting_free(void *block) {
    // Freeing nullptr is allowed and leaves the count unchanged.
    if (block) --live_blocks;
    std::free(block);
}
void *counting_realloc(void *block, size_t size) {
    if (allocations_left == 0) return nullptr;
    // Only a realloc from nullptr counts as a new block; a failing realloc changes nothing.
    if (!block) ++live_blocks;
    return std::realloc(block, size);
}
std::vector<std::string> session;
void capture_session(const char *text) { session.push_back(text); }

TEST_F(Devices, AllocationFailureDuringCreationLeavesNothingBehind) {
    dsp_session_print = capture_session;
    // Count the blocks one creation takes, then fail at every one of them.
    dsp_heap = {counting_alloc, counting_free, counting_realloc};
    // A first pass with unlimited allocation measures how many blocks a 78405 creation holds and
    // checks that delete returns them all.
    allocations_left = -1;
    live_blocks = 0;
    ASSERT_EQ(dev_create(3, "78405"), 1);
    int needed = live_blocks;
    dev_delete(3);
    ASSERT_EQ(live_blocks, 0) << "delete frees every block";
    ASSERT_GT(needed, 10);

    ASSERT_NE(dev_select(0), 0);
    int before = live_blocks;
    // With allocations_left = fail_at, exactly fail_at allocations succeed, so fail_at 0 fails the
    // first one and fail_at needed-1 the last; each must return 0, leave slot 3 empty, return
    // live_blocks to its earlier value and print one memory message.
    for (int fail_at = 0; fail_at < needed; ++fail_at) {
        SCOPED_TRACE(fail_at);
        session.clear();
        allocations_left = fail_at;
        EXPECT_EQ(dev_create(3, "78405"), 0);
        EXPECT_EQ(device_table[3], nullptr);
        EXPECT_EQ(device_states[3], nullptr);
        EXPECT_EQ(live_blocks, before);
        EXPECT_EQ(session, std::vector<std::string>{"Insufficient memory: dsp_alloc"});
        // The earlier selection is intact.
        EXPECT_EQ(current_device, 0);
        EXPECT_EQ(cur_device_record, device_table[0]);
        EXPECT_EQ(cur_device_type, device_types[0]);
    }
    // Allocation is made unlimited again so later use of the counting heap is not refused.
    allocations_left = -1;
}

TEST_F(Devices, FailedCreationOnSelectRestoresTheSelection) {
    ASSERT_NE(dev_select(0), 0);
    link.connected.clear();
    dsp_session_print = capture_session;
    dsp_heap = {counting_alloc, counting_free, counting_realloc};
    // Only three allocations are allowed, so the creation inside dev_select(9) fails: the select
    // returns 0, the connect probe is never reached, and live_blocks, reset to 0 first, must come
    // back to 0.
    allocations_left = 3;
    live_blocks = 0;
    EXPECT_EQ(dev_select(9), 0);
    EXPECT_EQ(device_table[9], nullptr);
    EXPECT_EQ(current_device, 0);
    EXPECT_EQ(cur_device_record, device_table[0]);
    EXPECT_EQ(cur_device_state, device_states[0]);
    EXPECT_TRUE(link.connected.empty());
    EXPECT_EQ(live_blocks, 0);
    allocations_left = -1;
}

TEST_F(Devices, ClearAccessTags) {
    ASSERT_NE(dev_select(0), 0);
    cur_device_record->status = DEV_STATUS_OFF | DEV_STATUS_SERVICE;
    cur_device_state->display[2].access_count[0] = 5;
    cur_device_state->display[2].access_count[1] = 6;
    // Besides the two tags cleared here, SR keeps the 0x10 set by the test and the 0x4000 bit it
    // already had, giving 0x4010 after the clear.
    cur_device_state->group_attrs[0].registers[CORE_SR] |= ATTR_CHANGED | ATTR_USER_WRITTEN | 0x10;
    dev_clear_access_tags();
    EXPECT_EQ(cur_device_record->status, 0u);
    EXPECT_EQ(cur_device_state->display[2].access_count[0], 0u);
    EXPECT_EQ(cur_device_state->display[2].access_count[1], 0u);
    EXPECT_EQ(cur_device_state->group_attrs[0].registers[CORE_SR], 0x4010u) << "static bits stay";
}

// Modules that keep data in the state see each reset and delete.
int resets_seen, deletes_seen;
device_state *last_state;
void on_reset(device_state *st) {
    ++resets_seen;
    last_state = st;
}
void on_delete(device_state *st) {
    ++deletes_seen;
    // Checked when the hook runs: the state passed in must already be the current one.
    EXPECT_EQ(st, cur_device_state) << "the device being deleted is current";
}
TEST_F(Devices, StateHooksRunOnResetAndDelete) {
    // Creation runs the reset hook once; re-creating a number runs delete on the old state and
    // reset on the new one; dev_delete runs the delete hook once more.
    dev_state_add(on_reset, on_delete);
    resets_seen = deletes_seen = 0;
    ASSERT_EQ(dev_create(4, "78401"), 1);
    EXPECT_EQ(resets_seen, 1);
    EXPECT_EQ(last_state, device_states[4]);
    ASSERT_EQ(dev_create(4, "78401"), 1);
    EXPECT_EQ(resets_seen, 2);
    EXPECT_EQ(deletes_seen, 1);
    dev_delete(4);
    EXPECT_EQ(deletes_seen, 2);
}

TEST_F(Devices, ReadRegistersNeedsBothRefreshes) {
    ASSERT_NE(dev_select(0), 0);
    link.refreshes = 0;
    // dev_read_registers returns 1 only when both refresh calls succeed.
    EXPECT_EQ(dev_read_registers(0), 1);
    EXPECT_EQ(link.refreshes, 2);
    link.refresh_ok = false;
    link.refreshes = 0;
    EXPECT_EQ(dev_read_registers(0), 0);
    EXPECT_EQ(link.refreshes, 1) << "the core refresh is skipped after a failed qrix refresh";
}

// Register names resolve through the group suffixes of each type's table.
TEST_F(Devices, RegisterNamesThroughTheGroupTables) {
    struct lookup_case {
        const char *type, *name;
        const char *group;  // null: not found
        int position;
    };
    const lookup_case cases[] = {
        {"78401", "CRA1", "ssi1", 0},  {"78401", "cra0", "ssi0", 0}, {"78401", "cra", nullptr, 0},
        {"78401", "tcsr2", "timer2", 0}, {"78401", "tcpr0", "timer0", 3}, {"78401", "SR", "core", 77},
        {"78401", "qpabf11", "qrix", 32}, {"78401", "dirh", "portb", 0}, {"78402", "dirh", nullptr, 0},
        {"78402", "hpcr", "portb", 2}, {"78405", "cfftd", "ccop", 24}, {"78407", "fdch", "efcop", 9},
        {"78462", "tx5", "esai", 5},   {"78462", "xstr", "dax", 4},   {"78464", "tcsr0", nullptr, 0},
        {"78464", "pcrb", "portb", 2}, {"78411", "pdre", "porte", 2}, {"78401b", "cnt4", "count", 3},
    };
    for (const lookup_case &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.name);
        // Re-creating device 1 for each row replaces its type, so every lookup sees the row's own
        // type.
        ASSERT_EQ(dev_create(1, c.type), 1);
        int group = -1, position = -1;
        int found = reg_find(1, c.name, &group, &position);
        EXPECT_EQ(found != 0, c.group != nullptr);
        if (found && c.group) {
            // The group index is into the groups table of the device's own type.
            EXPECT_STREQ(device_types[device_table[1]->type_index]->groups[group].name, c.group);
            EXPECT_EQ(position, c.position);
        }
    }
}

}  // namespace

namespace {

// The radix a register shows in before the user picks one: addresses, control
// and debug-port registers in hexadecimal, data ALU words as fractions,
// event counters in unsigned decimal.
TEST_F(Devices, DefaultDisplayRadixOfRegisters) {
    // Within these four bits the cases expect 0x4000 for the hexadecimal registers, 0 for the data
    // ALU words and 0x8000 for the event counter cnt1.
    const uint32_t RADIX_BITS = 0x1000 | 0x2000 | 0x4000 | 0x8000;
    struct radix_case {
        const char *name;
        uint32_t radix;
    };
    const radix_case cases[] = {
        {"pc", 0x4000},   {"sr", 0x4000},  {"omr", 0x4000}, {"r3", 0x4000},  {"n0", 0x4000},
        {"m7", 0x4000},   {"sp", 0x4000},  {"la", 0x4000},  {"lc", 0x4000},  {"vba", 0x4000},
        {"bcr", 0x4000},  {"qscr", 0x4000}, {"qpabf0", 0x4000}, {"tcsr0", 0x4000},
        {"a", 0},         {"a0", 0},       {"a1", 0},       {"b", 0},        {"x0", 0},
        {"x", 0},         {"y1", 0},       {"cnt1", 0x8000},
    };
    ASSERT_EQ(dev_create(1, "78401b"), 1);
    // reg_find takes a device number, but the attributes are read through cur_device_state, so
    // device 1 must be selected first.
    ASSERT_NE(dev_select(1), 0);
    for (const radix_case &c : cases) {
        SCOPED_TRACE(c.name);
        int group = -1, position = -1;
        ASSERT_NE(reg_find(1, c.name, &group, &position), 0);
        EXPECT_EQ(cur_device_state->group_attrs[group].registers[position] & RADIX_BITS, c.radix);
    }
}

}  // namespace
