// C expressions against the simulated board: the two-file program runs to a
// breakpoint inside g's nested block, then `evaluate {...}` reads and writes
// globals, locals in a register, on the stack and in the nested block,
// bit-fields and arrays of structures, over the in-process door and over
// vexlinkd; breakpoint conditions compiled in the breakpoint's scope.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cdb/cdb_eval.h"
#include "cdb/cdb_ops.h"
#include "cdb/cdb_parse.h"
#include "cdb/cdb_value.h"
#include "engine/run/run_prep.h"
#include "instr/errmsg.h"
#include "engine/run/run_service.h"
#include "fixtures/cdb_fixture.h"
#include "fixtures/cld_gen.h"
#include "platform/clock.h"
#include "platform/port.h"
#include "sim/sim_card.h"
#include "support/door_board.h"
#include "support/test_board.h"
#include "support/test_fe.h"
#include "support/test_net.h"
#include "target/device.h"
#include "link/link.h"
#include "link/link_start.h"
#include "target/mem_access.h"
#include "link/vlp_proto.h"

namespace {

constexpr board_door DIRECT = DOOR_DIRECT, SERVER = DOOR_SERVER;

// The board with the fixture loaded, device 0 selected.
class Board : public door_board {
public:
    explicit Board(board_door d) : door_board(d) {
        if (skipped) return;
        EXPECT_TRUE(load(cdb_fixture::description())) << last_error();
    }
    // Runs from the start-up code to the breakpoint in g's nested block.
    void run_to_inner_block() {
        ASSERT_TRUE(run("b al p:$18b")) << last_error();
        ASSERT_TRUE(run("go")) << last_error();
        poll();
        ASSERT_EQ(reg("pc"), uint32_t(cdb_fixture::G_INNER));
        ASSERT_TRUE(run("b off"));
    }
    // The program's data lives in y.
    uint32_t word(uint32_t address, int code = 2) { return door_board::word(address, code); }
    // What evaluate prints for text (its last session line), or the error.
    std::string evaluate(const std::string &text) {
        size_t errors = fe->errors.size();
        if (!run("evaluate " + text)) return "refused: " + last_error();
        if (fe->errors.size() > errors) return fe->errors.back();
        std::vector<std::string> lines = fe->plain_lines();
        return lines.empty() ? "" : lines.back();
    }
};

struct case_row {
    const char *text;
    const char *printed;
};

// Reading: every kind of object the fixture has, printed with its type.
const case_row reads[] = {
    {"{gi}", "int: 42"},
    {"{gl}", "long: 4886718345"},
    {"{gu}", "unsigned int: 8388608"},
    {"{gc}", "char: 'A'"},
    {"{gq}", "frac: 0.500000000000000"},
    {"{gacc}", "accum: 1.500000000000000"},
    {"{gf}", "float: 1.500000000000000e+00"},
    {"{garr}", "array [5] of int: {1, 2, 3, 4, 5}"},
    {"{grid[1][2]}", "int: 6"},
    {"{*gp}", "char: 'h'"},
    {"{gp#2}", "array [2] of char: {'h', 'i'}"},
    {"{rp->pos.y}", "int: 2"},
    {"{r.flags}", "unsigned int: 5"},
    {"{r.mode}", "int: -3"},
    {"{n1.next->v}", "int: 2"},
    {"{ulist->next->v}", "int: 2"},
    {"{col}", "enum color: BLUE"},
    {"{(int)col}", "int: 6"},
    {"{sizeof(struct rec)}", "int: 9"},
    {"{sizeof garr}", "int: 5"},
    {"{gq*gq}", "frac: 0.250000000000000"},
    {"{gf/2}", "float: 7.500000000000000e-01"},
    {"{pt.x + pt.y}", "int: 7"},
    {"{gun.i}", "int: 5"},
    {"{gun.l}", "long: 16777221"},
    {"{gcounter_long}", "long: 100000"},
    {"{pts[1].y}", "int: 8"},
    {"{(pts + 1)->x}", "int: 7"},
    {"{pts->y}", "int: 6"},
    {"{k}", "int: 6"},          // register local
    {"{t}", "int: 5"},          // stack local
    {"{lvl}", "int: 9"},        // the nested block's own
    {"{hidden}", "int: 5"},     // util.c's static
    {"{garr[1] + garr[2] * 2}", "int: 8"},
    {"{gi > 40 && gf < 2.0}", "int: 1"},
    {"{gi < 40 || !gc}", "int: 0"},
    {"{gl >> 24}", "long: 291"},
    {"{-gu}", "unsigned int: 8388608"},
    {"{~gi}", "int: -43"},
    {"{gi ? t : k}", "int: 5"},
    {"{gl - gi * 2L}", "long: 4886718261"},
    {"{gq + gq}", "frac: -1.000000000000000"},   // 1.0 wraps in a frac
    {"{gf * 4 - 1}", "float: 5.000000000000000e+00"},
    {"{(int)gf}", "int: 1"},
    {"{(long)gu}", "long: 8388608"},
    {"{&pts[1] - &pts[0]}", "int: 1"},
    {"{*&gi}", "int: 42"},
    {"{BLUE - GREEN}", "int: 1"},
    {"{'a' + 1}", "int: 98"},
};

// Conversions: casts between the fixture's types, and the usual arithmetic
// conversions of mixed operands.
const case_row conversions[] = {
    {"{(char)gi}", "char: '*'"},
    {"{(unsigned char)gc}", "unsigned char: 'A'"},
    {"{(int)gc}", "int: 65"},
    {"{(unsigned)gi}", "unsigned int: 42"},
    {"{(int)gu}", "int: -8388608"},
    {"{(short)gu}", "short: -8388608"},         // no narrowing below a word
    {"{(long)gi}", "long: 42"},
    {"{(long)-gi}", "long: -42"},
    {"{(long)gu}", "long: 8388608"},
    {"{(unsigned long)gi}", "unsigned long: 42"},
    {"{(int)gl}", "int: 4548489"},               // the low word
    {"{(float)gi}", "float: 4.200000000000000e+01"},
    {"{(double)gu}", "double: 8.388608000000000e+06"},
    {"{(int)gf}", "int: 1"},
    {"{(int)-gf}", "int: -1"},
    {"{(long)gf}", "long: 1"},
    {"{(unsigned)gf}", "unsigned int: 1"},
    {"{(frac)(gf - 1.25)}", "frac: 0.250000000000000"},
    {"{(float)gq}", "float: 5.000000000000000e-01"},
    {"{(double)gacc}", "double: 1.500000000000000e+00"},
    {"{(accum)gq}", "accum: 0.500000000000000"},
    {"{(long frac)gq}", "long frac: 0.500000000000000"},
    {"{(int)gp}", "int: 277"},
    {"{(int *)gp}", "pointer to int: yi:0x115"},
    {"{(enum color)5}", "enum color: GREEN"},
    {"{(enum color)7}", "enum color: 7"},
    {"{gi + gl}", "long: 4886718387"},
    {"{gu + gl}", "long: 4895106953"},
    {"{gc * gu}", "unsigned int: 8388608"},
    {"{gf + gi}", "float: 4.350000000000000e+01"},
    {"{gacc + gi}", "accum: 43.500000000000000"},
    {"{gq * gacc}", "accum: 0.750000000000000"},
    {"{gq + gi - 42}", "frac: 0.500000000000000"},
    // a fixed-point value scaled by a number: the number keeps its value
    {"{gq / 2}", "frac: 0.250000000000000"},
    {"{gq / 2.0}", "frac: 0.250000000000000"},
    {"{gq * 0.5}", "frac: 0.250000000000000"},
    {"{gq / 1000}", "frac: 0.000499963760376"},   // 4194 / 2^23, truncated
    {"{gq * 2}", "frac: 0.999999880790710"},      // 1.0 has no frac form: the largest
    {"{3 * gacc}", "accum: 4.500000000000000"},
    {"{gacc / gi}", "accum: 0.035714268684387"},   // 299593 / 2^23
};

void check_reads(Board &b) {
    for (const case_row &r : conversions) EXPECT_EQ(b.evaluate(r.text), r.printed) << r.text;
    for (const case_row &r : reads) EXPECT_EQ(b.evaluate(r.text), r.printed) << r.text;
}

TEST(CdbEvalSim, ReadsThroughTheInProcessDoor) {
    Board b(DIRECT);
    ASSERT_NO_FATAL_FAILURE(b.run_to_inner_block());
    check_reads(b);
}

TEST(CdbEvalSim, ReadsThroughVexlinkd) {
    Board b(SERVER);
    if (b.skipped) GTEST_SKIP() << "vexlinkd not built";
    ASSERT_NO_FATAL_FAILURE(b.run_to_inner_block());
    check_reads(b);
}

// Writing: each expression's printed result, then the target word it changed.
struct write_row {
    const char *text;
    const char *printed;
    uint32_t address;   // y address, or a register number for r1
    uint32_t word;
};

void check_writes(Board &b) {
    const uint32_t fp = b.reg("r6");
    const write_row rows[] = {
        {"{gi = 5}", "int: 5", 0x100, 5},
        {"{gi += 1}", "int: 6", 0x100, 6},
        {"{gi *= 7}", "int: 42", 0x100, 42},
        {"{gi++}", "int: 42", 0x100, 43},
        {"{--gi}", "int: 42", 0x100, 42},
        {"{t = 11}", "int: 11", fp - 2, 11},
        {"{lvl++}", "int: 9", fp - 1, 10},
        {"{r.mode = -1}", "int: -1", 0x121, 0xfd},   // flags (5) untouched
        {"{r.flags = 2}", "unsigned int: 2", 0x121, 0xfa},
        {"{r.flags += 7}", "unsigned int: 1", 0x121, 0xf9},   // three bits wrap
        {"{garr[4] = garr[0] + 10}", "int: 11", 0x10e, 11},
        {"{pts[0].x = 9}", "int: 9", 0x130, 9},
        {"{gu = 1.5}", "unsigned int: 1", 0x103, 1},
        {"{gu = -1.5}", "unsigned int: 1", 0x103, 1},
        {"{gi = 1.5}", "int: 1", 0x100, 1},
        {"{gl = -1}", "long: -1", 0x102, 0xffffff},
        {"{gq /= 2}", "frac: 0.250000000000000", 0x105, 0x200000},
        {"{gq = 0.25}", "frac: 0.250000000000000", 0x105, 0x200000},
        {"{gf = 2}", "float: 2.000000000000000e+00", 0x109, 0x400000},
        {"{gp = &msg[1]}", "pointer to char: yi:0x116 \"i\"", 0x118, 0x116},
    };
    for (const write_row &r : rows) {
        EXPECT_EQ(b.evaluate(r.text), r.printed) << r.text;
        EXPECT_EQ(b.word(r.address), r.word) << r.text;
    }
    EXPECT_EQ(b.evaluate("{k = 7}"), "int: 7");
    EXPECT_EQ(b.reg("r1"), 7u);
    EXPECT_EQ(b.evaluate("{n1 = n2}"), "struct node: {next=yi:0x0, v=2}");
    EXPECT_EQ(b.word(0x128), 0u);
    EXPECT_EQ(b.word(0x129), 2u);
}

TEST(CdbEvalSim, WritesThroughTheInProcessDoor) {
    Board b(DIRECT);
    ASSERT_NO_FATAL_FAILURE(b.run_to_inner_block());
    check_writes(b);
}

TEST(CdbEvalSim, WritesThroughVexlinkd) {
    Board b(SERVER);
    if (b.skipped) GTEST_SKIP() << "vexlinkd not built";
    ASSERT_NO_FATAL_FAILURE(b.run_to_inner_block());
    check_writes(b);
}

TEST(CdbEvalSim, RefusalsAndTargetErrors) {
    Board b(DIRECT);
    ASSERT_NO_FATAL_FAILURE(b.run_to_inner_block());
    struct row {
        const char *line;
        const char *message;
        int offset;   // -1: not checked
    } rows[] = {
        {"evaluate {gi +}", "Premature end of C expression", -1},
        {"evaluate {gi + nosuch}", "Undeclared identifier nosuch", 15},
        {"evaluate {pt * 2}", "Operands of binary * are not both arithmetic types", -1},
        {"evaluate {i}", "Undeclared identifier i", 10},       // main's local: not in g
    };
    for (const row &r : rows) {
        EXPECT_FALSE(b.run(r.line)) << r.line;
        ASSERT_FALSE(b.fe->refusals.empty());
        EXPECT_EQ(b.fe->refusals.back().message, r.message) << r.line;
        if (r.offset >= 0) {
            EXPECT_EQ(b.fe->refusals.back().offset, r.offset) << r.line;
        }
    }
    EXPECT_EQ(b.evaluate("{gi / 0}"), "C error: attempt to divide by 0");
    EXPECT_EQ(b.evaluate("{gi % 0}"), "C error: attempt to perform modulus by 0");
    EXPECT_EQ(b.evaluate("{gf / 0.0}"), "C error: attempt to divide by 0.0");
    EXPECT_EQ(b.word(0x100), 42u);   // nothing was changed on the way
    EXPECT_EQ(b.evaluate("h {gi}"), "int: 0x2a");
    EXPECT_EQ(b.evaluate("b {gi}"), "int: 00101010");
}

// Breakpoint conditions: compiled in the scope of the breakpoint's address,
// tested at each stop there.
TEST(CdbEvalSim, ConditionsAreCompiledWhereTheBreakpointIs) {
    Board b(DIRECT);
    // The device stands in the start-up code, where neither t nor the
    // nested lvl exists: the names mean g's.
    ASSERT_TRUE(b.run("b al p:$18b t({lvl == 9 && t == 5})")) << b.last_error();
    ASSERT_TRUE(b.run("go"));
    b.poll();
    EXPECT_EQ(b.reg("pc"), uint32_t(cdb_fixture::G_INNER));
}

TEST(CdbEvalSim, AnActionsCExpressionSeesTheBreakpointsScope) {
    Board b(DIRECT);
    // $188 is the last word of g's outer block before the nested one: lvl
    // there is the parameter, one word on it is the nested block's.
    ASSERT_TRUE(b.run("b al p:$188 x evaluate {lvl * 100 + t}")) << b.last_error();
    ASSERT_TRUE(b.run("go"));
    b.poll();
    EXPECT_EQ(b.reg("pc"), 0x188u);
    std::vector<std::string> lines = b.fe->plain_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "int: 300"), lines.end());
    EXPECT_TRUE(b.fe->errors.empty()) << b.last_error();
}

TEST(CdbEvalSim, AFalseConditionLetsTheProgramRunOn) {
    Board b(DIRECT);
    ASSERT_TRUE(b.run("b al p:$18b t({k == 7})"));        // k is 6 there
    ASSERT_TRUE(b.run("b al p:$191"));
    ASSERT_TRUE(b.run("go"));
    b.poll();
    EXPECT_EQ(b.reg("pc"), uint32_t(cdb_fixture::G_RETURN));
    EXPECT_EQ(b.evaluate("{t}"), "int: 20");               // line 8 ran
}

// $18c is line 8's second instruction, $42 start-up code without lines: a
// condition there is tested as at a line's first instruction, in the scope
// of the function that holds the address (globals only outside functions).
TEST(CdbEvalSim, AConditionInsideALineOrOutsideFunctionsIsTested) {
    struct row {
        const char *line;
        uint32_t stop;
    } rows[] = {
        {"b al p:$18c t({1})", 0x18c},
        {"b al p:$18c t({lvl == 9 && t == 5})", 0x18c},
        {"b al p:$18c t({lvl == 8})", cdb_fixture::G_RETURN},
        {"b al p:$188 t({lvl == 3})", 0x188},        // g's parameter, outer block
        {"b al p:$42 t({gi == 42})", 0x42},
        {"b al p:$42 t({gi == 41})", cdb_fixture::G_RETURN},
    };
    for (const row &r : rows) {
        Board b(DIRECT);
        ASSERT_TRUE(b.run(r.line)) << b.last_error();
        ASSERT_TRUE(b.run("b al p:$191"));
        ASSERT_TRUE(b.run("go"));
        b.poll();
        EXPECT_EQ(b.reg("pc"), r.stop) << r.line;
    }
}

TEST(CdbEvalSim, ConditionRefusals) {
    Board b(DIRECT);
    struct row {
        const char *line;
        const char *message;
        int offset;
    } rows[] = {
        {"b al p:$18b t({g(1)})", "Breakpoint expressions cannot contain function calls", -1},
        {"b al p:$18b t({lvl ==})", "Premature end of C expression", -1},
        {"b al p:$18b t({i > 2})", "Undeclared identifier i", 15},   // i is main's
        {"b al p:$107 t({i > 2})", "", 0},                             // and known in main
    };
    for (const row &r : rows) {
        bool ok = b.run(r.line);
        EXPECT_EQ(ok, !*r.message) << r.line;
        if (!*r.message) continue;
        EXPECT_EQ(b.fe->refusals.back().message, r.message) << r.line;
        if (r.offset >= 0) {
            EXPECT_EQ(b.fe->refusals.back().offset, r.offset) << r.line;
        }
    }
    ASSERT_TRUE(b.run("b"));
    EXPECT_EQ(b.fe->plain_lines().back(), "Break #1 al p:$107 t({i > 2}) 1 h ");
}

}  // namespace

namespace {

// A stand-in for the target call: records the callee and answers at once
// with the callee's address as the result.
std::vector<uint32_t> called;
int record_call(cdb_node *callee, cdb_node *call) {
    called.push_back(callee->value->address);
    call->value->lo = callee->value->address;
    return 1;
}

// Evaluates a kept tree to the end, finishing each suspended call the way
// the stop servicing does -> the answers seen.
std::vector<int> run_tree(cdb_node *tree) {
    std::vector<int> answers{cdb_eval_start(tree)};
    while (answers.back() == CDB_EVAL_SUSPENDED && answers.size() < 10) {
        cdb_node *call = cdb_stack_pop();
        call->done = 1;
        cdb_stack_push(call);
        answers.push_back(cdb_eval_resume());
    }
    return answers;
}

TEST(CdbEvalSim, OperandsThatShortCircuitAreNeverEvaluated) {
    Board b(DIRECT);
    ASSERT_NO_FATAL_FAILURE(b.run_to_inner_block());
    struct row {
        const char *text;
        const char *printed;
        uint32_t gi;   // gi afterwards: changed only by an evaluated operand
    } rows[] = {
        {"{0 && (gi = 7)}", "int: 0", 42},
        {"{1 || (gi = 7)}", "int: 1", 42},
        {"{gi ? gi : (gi = 7)}", "int: 42", 42},
        {"{!gi ? (gi = 7) : gi}", "int: 42", 42},
        {"{sizeof(gi = 9)}", "int: 1", 42},
        {"{sizeof garr[gi++]}", "int: 1", 42},
        {"{1 && (gi = 7)}", "int: 1", 7},
        {"{0 || (gi = 8)}", "int: 1", 8},
        {"{(gi = 1, gi + 1)}", "int: 2", 1},
    };
    for (const row &r : rows) {
        EXPECT_EQ(b.evaluate(r.text), r.printed) << r.text;
        EXPECT_EQ(b.word(0x100), r.gi) << r.text;
    }
}

TEST(CdbEvalSim, CallsRunArgumentsFirstAndSuspendForEach) {
    Board b(DIRECT);
    ASSERT_NO_FATAL_FAILURE(b.run_to_inner_block());
    auto *const target_calls = cdb_target_call_hook;
    cdb_target_call_hook = record_call;
    called.clear();
    cdb_node *tree = cdb_parse_expression("{g(g(1) + main()) + 1}");
    ASSERT_NE(tree, nullptr) << error_message();
    EXPECT_EQ(run_tree(tree), (std::vector<int>{2, 2, 2, 1}));
    EXPECT_EQ(called, (std::vector<uint32_t>{0x180, 0x100, 0x180}));
    EXPECT_EQ(cdb_stack_pop(), tree);
    EXPECT_EQ(tree->value->lo, 0x181u);
    called.clear();
    cdb_free_tree(tree);
    tree = cdb_parse_expression("{0 && g(1)}");
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(run_tree(tree), (std::vector<int>{1}));
    EXPECT_TRUE(called.empty());
    cdb_free_tree(tree);
    cdb_target_call_hook = target_calls;
}

TEST(CdbEvalSim, AKeptTreeIsRecomputedEachTime) {
    Board b(DIRECT);
    ASSERT_NO_FATAL_FAILURE(b.run_to_inner_block());
    cdb_node *tree = cdb_parse_expression("{gi++}");
    ASSERT_NE(tree, nullptr);
    for (uint32_t want : {42u, 43u, 44u}) {
        ASSERT_EQ(cdb_eval_start(tree), CDB_EVAL_DONE);
        EXPECT_EQ(cdb_stack_pop()->value->lo, want);
    }
    EXPECT_EQ(b.word(0x100), 45u);
    cdb_free_tree(tree);
    cdb_node *leaf = cdb_parse_expression("{3}");
    EXPECT_EQ(cdb_eval_start(leaf), CDB_EVAL_DONE);   // a leaf answers without a walk
    EXPECT_EQ(cdb_stack_pop(), leaf);
    cdb_free_tree(leaf);
}

}  // namespace
