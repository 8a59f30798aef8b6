// Functions of the target program called from C expressions, on the
// simulated board over every door: the result, and the program's own
// registers, stack and memory exactly as before the call.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cdb/cdb_call.h"
#include "engine/run/run_prep.h"
#include "fixtures/cdb_fixture.h"
#include "sim/sim_board.h"
#include "sim/sim_card.h"
#include "support/door_board.h"
#include "target/device.h"
#include "target/reg_access.h"

namespace {

// Every core register the program can see, as three words each.
std::map<std::string, std::vector<uint32_t>> core_registers() {
    static const char *const names[] = {"a",  "b",  "x",  "y",  "r0", "r1", "r2", "r3", "r4", "r5", "r6",
                                        "r7", "n0", "n1", "n2", "n3", "n4", "n5", "n6", "n7", "m0", "m1",
                                        "m2", "m3", "m4", "m5", "m6", "m7", "sr", "omr", "la", "lc", "sp", "pc"};
    std::map<std::string, std::vector<uint32_t>> out;
    for (const char *name : names) {
        int g, p;
        uint32_t w[3] = {0, 0, 0};
        EXPECT_EQ(reg_find(current_device, name, &g, &p), 1) << name;
        EXPECT_EQ(reg_read(current_device, g, p, w), 1) << name;
        out[name] = {w[0], w[1], w[2]};
    }
    return out;
}

// The two-file program stopped on main's call of g (line 19).
class Calls : public ::testing::TestWithParam<board_door> {
protected:
    void SetUp() override {
        b = std::make_unique<door_board>(GetParam());
        if (b->skipped) GTEST_SKIP() << "door not built";
        ASSERT_TRUE(b->load(cdb_fixture::description())) << b->last_error();
        ASSERT_TRUE(b->run("b al p:$107"));
        ASSERT_TRUE(b->run("go"));
        b->poll();
        ASSERT_EQ(b->reg("pc"), uint32_t(cdb_fixture::MAIN_CALL));
        ASSERT_TRUE(b->run("b off"));
    }
    void TearDown() override { b.reset(); }
    // Everything of the program's state a call could disturb.
    struct snapshot {
        std::map<std::string, std::vector<uint32_t>> registers;
        std::vector<uint32_t> stack, data, code;
        bool operator==(const snapshot &o) const {
            return registers == o.registers && stack == o.stack && data == o.data && code == o.code;
        }
    };
    snapshot take() {
        snapshot s;
        s.registers = core_registers();
        s.stack = b->words(cdb_fixture::STACK, 0x20, 2);
        s.data = b->words(0x100, 0x30, 2);
        s.code = b->words(0x40, 0x10, 0);
        return s;
    }
    // The evaluate line's output once the call is back.
    std::string evaluate(const std::string &text) {
        size_t errors = b->fe->errors.size();
        if (!b->run("evaluate " + text)) return "refused: " + b->fe->refusals.back().message;
        if (cdb_call_running(current_device)) b->poll();
        if (b->fe->errors.size() > errors) return b->fe->errors.back();
        std::vector<std::string> lines = b->fe->plain_lines();
        return lines.empty() ? "" : lines.back();
    }
    std::unique_ptr<door_board> b;
};

// main() calls g(3) and returns 20; afterwards the program runs on to the
// same result as without the call.
TEST_P(Calls, ACallLeavesTheProgramAsItWas) {
    const snapshot before = take();
    EXPECT_EQ(evaluate("{main()}"), "int: 20");
    EXPECT_EQ(cur_device_state->running, 0);
    EXPECT_FALSE(cdb_call_running(current_device));
    const snapshot after = take();
    EXPECT_EQ(after.registers, before.registers);
    EXPECT_EQ(after.stack, before.stack);
    EXPECT_EQ(after.data, before.data);
    EXPECT_EQ(after.code, before.code);   // dummy_call's patched words are back
    EXPECT_EQ(run_planted_count(), 0);
    // Two calls in one expression, one after the other.
    EXPECT_EQ(evaluate("{main() + main()}"), "int: 40");
    EXPECT_TRUE(take() == before);
    ASSERT_TRUE(b->run("next li"));
    b->poll();
    EXPECT_EQ(b->reg("pc"), 0x10fu);
    EXPECT_EQ(b->reg("a1"), 20u);
    EXPECT_TRUE(b->fe->errors.empty()) << b->last_error();
}

INSTANTIATE_TEST_SUITE_P(Doors, Calls, ::testing::Values(DOOR_DIRECT, DOOR_LIBRARY, DOOR_SERVER),
                         [](const ::testing::TestParamInfo<board_door> &i) { return board_door_name(i.param); });

class CallFailures : public Calls {};

// The called function stops at a debug instruction of the program: the run
// ends with both messages and the program's state is as before.
TEST_P(CallFailures, AStopInsideTheCallRestoresTheProgram) {
    const snapshot before = take();
    const uint32_t kept = b->word(0x189);
    b->put(0x189, {0x000200});   // a debug instruction inside g
    ASSERT_TRUE(b->run("evaluate {main()}"));
    b->poll();
    b->put(0x189, {kept});
    EXPECT_EQ(cur_device_state->running, 0);
    ASSERT_GE(b->fe->errors.size(), 2u);
    EXPECT_EQ(b->fe->errors[b->fe->errors.size() - 2], "Stopped at debug instruction in user program");
    EXPECT_EQ(b->fe->errors.back(), std::string("C error: ") + CDB_CALL_LOST);
    EXPECT_FALSE(cdb_call_running(current_device));
    EXPECT_TRUE(take() == before);
    // force b during a call: the same.
    b->put(0x189, {0x0c0189});   // jmp *: g never returns
    ASSERT_TRUE(b->run("evaluate {main()}"));
    b->poll(50);
    EXPECT_EQ(cur_device_state->running, 1);
    ASSERT_TRUE(b->run("force b"));
    b->put(0x189, {kept});
    EXPECT_EQ(b->fe->errors.back(), std::string("C error: ") + CDB_CALL_STOPPED);
    EXPECT_TRUE(take() == before);
    EXPECT_EQ(evaluate("{main()}"), "int: 20");
}

// A set-up that fails half way (the last patch of dummy_call cannot be
// written) takes back what it wrote: the saved pc on the stack, the first
// two patches, and no register changed.
TEST_P(CallFailures, AFailedSetUpUndoesEverything) {
    const snapshot before = take();
    sim_board *board = sim_card_board();
    board->faults.mem_fail = -1;
    board->faults.mem_space = SIM_SPACE_P;
    board->faults.mem_addr = 0x45 + 6;
    EXPECT_EQ(evaluate("{main()}"), "C error: unable to write memory");
    board->faults = sim_faults{};
    EXPECT_EQ(cur_device_state->running, 0);
    EXPECT_FALSE(cdb_call_running(current_device));
    EXPECT_TRUE(take() == before);
    EXPECT_EQ(evaluate("{main()}"), "int: 20");
}

// The result is read from the accumulator by the function's return type;
// types whose result register is not known are refused before anything
// runs.  main() leaves a = 0:20:0.
TEST_P(CallFailures, ResultsByReturnType) {
    const struct {
        uint32_t type;   // main's type word: function returning ...
        const char *printed;
    } rows[] = {
        {0x24, "int: 20"},
        {0x2e, "unsigned int: 20"},
        {0x25, "long: 335544320"},   // lo = a0, hi = a1
        {0x10020, "frac: 0.000002384185791"},
        {0x10024, "refused: Functions returning accum or long accum cannot be called: where they leave "
                  "their result is not known"},
        {0x10025, "refused: Functions returning accum or long accum cannot be called: where they leave "
                  "their result is not known"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.printed);
        std::string typed = cdb_fixture::description();
        char sym[64];
        std::snprintf(sym, sizeof sym, "sym fmain:Fmain 2 0x100 0 3 0x%x", r.type);
        typed.replace(typed.find("sym fmain:Fmain 2 0x100 0 3 0x24"), 32, sym);
        ASSERT_TRUE(b->load(typed)) << b->last_error();
        b->set("pc", cdb_fixture::MAIN_CALL);
        b->set("r6", cdb_fixture::STACK + 2);
        const snapshot before = take();
        EXPECT_EQ(evaluate("{main()}"), r.printed);
        EXPECT_TRUE(take() == before);
    }
}

// A running device is refused by the dispatcher; a program without
// "dummy_call" at parse time.
TEST_P(CallFailures, Refusals) {
    ASSERT_TRUE(b->run("go"));
    EXPECT_EQ(evaluate("{main()}"), "Device is not in debug mode");
    ASSERT_TRUE(b->run("force b"));
    b->poll();
    std::string without = cdb_fixture::description();
    without.replace(without.find("sym dummy_call"), 14, "sym other_call");
    ASSERT_TRUE(b->load(without)) << b->last_error();
    EXPECT_EQ(evaluate("{main()}"), "refused: Command-line function calls aren't supported in your crt0 file");
}

INSTANTIATE_TEST_SUITE_P(Direct, CallFailures, ::testing::Values(DOOR_DIRECT),
                         [](const ::testing::TestParamInfo<board_door> &i) { return board_door_name(i.param); });

}  // namespace
