// The simulated core: stop causes as the debugger sees them, the trace and
// REP counting rules, the hardware breakpoint comparators, the hardware
// stack, the address modifiers and a set of hand-encoded instructions.
#include "sim/sim_core.h"
#include "support/sim_core_ptr.h"
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <string>

namespace {

// Each test builds a fresh core of type SIM_TYPE_78401 whose reset vector is `reset`. As the first
// test shows, the new core waits in debug mode with its pc at that vector, so a test must resume
// it before anything runs.
core_ptr make_core(uint32_t reset = 0) {
    return core_ptr(sim_core_new(SIM_TYPE_78401, reset));
}

// Writes the words to consecutive P-space addresses from `at`, so load(c, 5, {a, b}) puts a at p:5
// and b at p:6. Later tests rely on these words surviving a reset.
void load(sim_core *c, uint32_t at, std::initializer_list<uint32_t> words) {
    for (uint32_t w : words)
        sim_core_mem_write(c, SIM_SPACE_P, at++, w);
}

uint32_t q(sim_core *c, int pos) {
    return sim_core_qrix_read(c, pos);
}

// The debugger's view of a stop: status bits and the pipeline addresses.
void expect_stop(sim_core *c, uint32_t status, uint32_t next) {
    // Every stop the debugger sees leaves the core in debug mode, whatever caused it.
    EXPECT_EQ(sim_core_mode(c), SIM_MODE_DEBUG);
    // Only the status field is compared, so control bits such as the trace enable may stay set in
    // QSCR.
    EXPECT_EQ(q(c, SIM_Q_QSCR) & SIM_QSCR_STATUS, status);
    // All pipeline addresses equal the next address to run except the decode stage, which is one
    // ahead. A stop with next 3 shows QPABEX 3, QPABDR 4, QPABFR 3 and QPDBR 3.
    EXPECT_EQ(q(c, SIM_Q_QPABEX), next);
    EXPECT_EQ(q(c, SIM_Q_QPABDR), next + 1);
    EXPECT_EQ(q(c, SIM_Q_QPABFR), next);
    // The instruction latch holds the same word for every stop; the hand-encoded table below runs
    // that word as jmp >abs.
    EXPECT_EQ(q(c, SIM_Q_QPILR), 0x0AF080u);
    EXPECT_EQ(q(c, SIM_Q_QPDBR), next);
    EXPECT_EQ(sim_core_pc(c), next);
}

// A core made with vector 0x40 starts stopped with no status bits, everything pointing at 0x40, M3
// at 0xffffff (linear, as the modifier test shows) and SP 0. Resetting with second argument 0 then
// enters user mode at that same vector.
TEST(SimCore, ResetIntoDebugPublishesTheResetVector) {
    core_ptr c = make_core(0x40);
    expect_stop(c.get(), 0, 0x40);
    EXPECT_EQ(core_reg(c.get(), SIM_R_M0 + 3), 0xffffffu);
    EXPECT_EQ(core_reg(c.get(), SIM_R_SP), 0u);
    sim_core_reset(c.get(), 0);
    EXPECT_EQ(sim_core_mode(c.get()), SIM_MODE_USER);
    EXPECT_EQ(sim_core_pc(c.get()), 0x40u);
}

TEST(SimCore, EachStopCauseLooksAsTheDebuggerExpects) {
    // Each row gives the program from p:0, the breakpoint control word, and a compare value
    // written to both QMLR0 and QMLR1. It also gives the trace enable and count, whether a forced
    // stop follows the first three steps, and the status and next address expected.
    struct row {
        const char *what;
        std::initializer_list<uint32_t> program;
        uint32_t qbcr, qmlr0;
        int trace;
        uint32_t qtc;
        int force;
        uint32_t status, next;
    };
    // A debug word at 2 stops after running, at 3; trace count 2 runs three words. The fetch
    // breakpoint at 3 stops before p:3 runs, but the x write at p:1 stops after it, at 2. Debug
    // with trace count left shows only the debug bit; debug as the last traced word shows both.
    const row rows[] = {
        {"debug instruction at 2", {0, 0, 0x000200, 0}, 0, 0, 0, 0, 0, SIM_QSCR_DEBUG_INSN, 3},
        {"trace count 2 runs 3", {0, 0, 0, 0, 0}, 0, 0, 1, 2, 0, SIM_QSCR_TRACE_END, 3},
        // p fetch, read, == $3 (space 1, access 2, compare 1)
        {"p fetch breakpoint", {0, 0, 0, 0, 0, 0}, 1 | 2 << 2 | 1 << 4 | 1 << 10, 3, 0, 0, 0, SIM_QSCR_HWBP, 3},
        // move x0,x:(r0)+ at 1 writes x:0: x write == 0 (space 2, access 1)
        {"x write breakpoint", {0, 0x445800, 0, 0}, 2 | 1 << 2 | 1 << 4 | 1 << 10, 0, 0, 0, 0, SIM_QSCR_HWBP, 2},
        {"forced stop", {0x0c0000}, 0, 0, 0, 0, 1, 0, 0},
        {"debug met while tracing with count left", {0x000200}, 0, 0, 1, 5, 0, SIM_QSCR_DEBUG_INSN, 1},
        {"debug at the last traced instruction", {0, 0x000200}, 0, 0, 1, 1, 0,
         SIM_QSCR_DEBUG_INSN | SIM_QSCR_TRACE_END, 2},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        core_ptr c = make_core();
        load(c.get(), 0, r.program);
        sim_core_qrix_write(c.get(), SIM_Q_QBCR, r.qbcr);
        sim_core_qrix_write(c.get(), SIM_Q_QMLR0, r.qmlr0);
        sim_core_qrix_write(c.get(), SIM_Q_QMLR1, r.qmlr0);
        // The trace enable lives in QSCR itself while QTC holds the count, and a count of n runs
        // n+1 instructions.
        sim_core_qrix_write(c.get(), SIM_Q_QSCR, r.trace ? SIM_QSCR_TRACE : 0);
        sim_core_qrix_write(c.get(), SIM_Q_QTC, r.qtc);
        sim_core_resume(c.get(), SIM_GO_PLAIN, 0);
        // The run is split so that the forced stop arrives while the jmp 0 loop at p:0 is still
        // executing. Rows that stop within the first three steps must keep that stop through the
        // second run.
        sim_core_run(c.get(), 3);
        if (r.force)
            sim_core_force_stop(c.get());
        sim_core_run(c.get(), 100);
        expect_stop(c.get(), r.status, r.next);
    }
}

TEST(SimCore, StatusBitsAreReadOnlyAndClearedByTheNextGo) {
    core_ptr c = make_core();
    // p:0 and p:2 hold debug words, so the first resume stops at next 1 with only the debug bit.
    // Writing zero or other status bits afterwards leaves that reading unchanged.
    load(c.get(), 0, {0x000200, 0, 0x000200});
    sim_core_resume(c.get(), SIM_GO_PLAIN, 0);
    sim_core_run(c.get(), 10);
    ASSERT_EQ(q(c.get(), SIM_Q_QSCR), (uint32_t)SIM_QSCR_DEBUG_INSN);
    sim_core_qrix_write(c.get(), SIM_Q_QSCR, 0);
    EXPECT_EQ(q(c.get(), SIM_Q_QSCR), (uint32_t)SIM_QSCR_DEBUG_INSN);
    sim_core_qrix_write(c.get(), SIM_Q_QSCR, SIM_QSCR_HWBP | SIM_QSCR_TRACE_END);
    EXPECT_EQ(q(c.get(), SIM_Q_QSCR), (uint32_t)SIM_QSCR_DEBUG_INSN);
    // trace one instruction: the stop reports the trace end only
    sim_core_qrix_write(c.get(), SIM_Q_QSCR, SIM_QSCR_TRACE);
    // QTC 0 traces exactly one instruction, the nop at p:1. The new go clears the old debug bit,
    // so the stop at 2 shows TRACE_END alone.
    sim_core_qrix_write(c.get(), SIM_Q_QTC, 0);
    sim_core_resume(c.get(), SIM_GO_PLAIN, 0);
    sim_core_run(c.get(), 10);
    expect_stop(c.get(), SIM_QSCR_TRACE_END, 2);
}

// All rows start at pc 1 with QTC 1. A plain resume runs p:1 and p:2 and stops at 3, while a free
// jump to 8 runs p:8 and p:9 and stops at 10. A counted jump counts itself as one of the two, so
// it stops at 9, and with count 0 it stops at 8 before anything runs.
TEST(SimCore, GoWordsDecideWhereExecutionContinuesAndWhatItCosts) {
    struct row {
        const char *what;
        int how;
        uint32_t target, qtc;
        uint32_t next; // after the trace stop
    };
    // program: nops from 0; pc stands at 1 after reset-vector 1
    const row rows[] = {
        {"plain resume runs qtc+1 from the pc", SIM_GO_PLAIN, 0, 1, 3},
        {"free jump runs qtc+1 at the target", SIM_GO_JUMP_FREE, 8, 1, 10},
        {"counted jump consumes one count", SIM_GO_JUMP_COUNTED, 8, 1, 9},
        {"counted jump with count 0 stops at the target", SIM_GO_JUMP_COUNTED, 8, 0, 8},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        core_ptr c = make_core(1);
        sim_core_qrix_write(c.get(), SIM_Q_QSCR, SIM_QSCR_TRACE);
        sim_core_qrix_write(c.get(), SIM_Q_QTC, r.qtc);
        // The plain resume rows pass target 0 and still continue from the pc, so the target only
        // matters for the jump go words.
        sim_core_resume(c.get(), r.how, r.target);
        sim_core_run(c.get(), 100);
        expect_stop(c.get(), SIM_QSCR_TRACE_END, r.next);
    }
}

TEST(SimCore, RepAndEachRepetitionCountAsOneTracedInstruction) {
    core_ptr c = make_core();
    // rep #3 ; inc a ; nop
    load(c.get(), 0, {0x0600a0 | 3 << 8, 0x000008, 0});
    for (uint32_t steps = 1; steps <= 5; steps++) {
        SCOPED_TRACE(steps);
        // Reset with 1 returns the core to debug mode at pc 0 while program memory keeps the three
        // words, so every pass starts the same run.
        sim_core_reset(c.get(), 1);
        sim_core_qrix_write(c.get(), SIM_Q_QSCR, SIM_QSCR_TRACE);
        sim_core_qrix_write(c.get(), SIM_Q_QTC, steps - 1);
        sim_core_resume(c.get(), SIM_GO_PLAIN, 0);
        sim_core_run(c.get(), 100);
        // The rep counts as one instruction and each repetition as one more, so the incs number
        // steps-1 capped at 3. Steps 1 gives 0, steps 2 gives 1, and steps 4 and 5 give 3.
        uint32_t incs = steps > 1 ? (steps - 1 < 3 ? steps - 1 : 3) : 0;
        EXPECT_EQ(core_reg(c.get(), SIM_R_A0), incs);
        // The pc stays on the repeated word while repetitions remain: it is 1 after steps 1 to 3,
        // 2 after the third inc, and 3 after the nop.
        EXPECT_EQ(sim_core_pc(c.get()), steps <= 3 ? 1u : steps == 4 ? 2u : 3u);
    }
}

TEST(SimCore, PacketStepCountsLikeTheTraceCounter) {
    core_ptr c = make_core();
    load(c.get(), 0, {0x0600a0 | 0x10 << 8, 0x000008, 0, 0});
    // A step of 17 covers the rep and its sixteen incs, so the stop lands at 2 with TRACE_END and
    // a0 16, just as the trace counter would count.
    sim_core_step(c.get(), 0x10 + 1);
    sim_core_run(c.get(), 1000);
    expect_stop(c.get(), SIM_QSCR_TRACE_END, 2);
    EXPECT_EQ(core_reg(c.get(), SIM_R_A0), 0x10u);
    // a step arriving while one runs extends it
    sim_core_reset(c.get(), 1);
    sim_core_step(c.get(), 3);
    sim_core_step(c.get(), 2);
    sim_core_run(c.get(), 1000);
    // The second step adds its 2 to the pending 3, giving 5 instructions. Reset does not clear the
    // executed counter, so the 17 from the first part still count.
    EXPECT_EQ(sim_core_executed(c.get()), 5u + 17u);
}

TEST(SimCore, HardwareBreakpointComparatorsCombineLiterally) {
    // program: each instruction reads x:(r0)+, r0 from 0: the n-th read is x:n-1
    const uint32_t read_x = 0x44d800; // move x:(r0)+,x0
    struct row {
        const char *what;
        uint32_t qbcr, mlr0, mlr1, mbc;
        int fires;      // 1 when it stops
        uint32_t reads; // reads done before the stop (r0 afterwards)
    };
    // Packs the control word: space in bits 0-1, first access in 2-3, first compare in 4-5, second
    // access in 6-7, second compare in 8-9, and the combination from bit 10. The rows use space 1
    // p, 2 x, 3 y; access 1 write, 2 read; compare 0 !=, 1 ==, 2 <, 3 >.
    auto bcr = [](int space, int acc1, int cmp1, int acc2, int cmp2, int comb) {
        return (uint32_t)(space | acc1 << 2 | cmp1 << 4 | acc2 << 6 | cmp2 << 8 | comb << 10);
    };
    // The comparators match the accessed address, so == 4 fires on the fifth read, x:4, leaving r0
    // and next at 5. The block >5 and <9 first matches x:6, the seventh read, and QMBC 2 with >2
    // skips x:3 and x:4 to fire at x:5. A "then" pair fires only when its second comparator
    // matches after its first.
    const row rows[] = {
        {"x read == 4", bcr(2, 2, 1, 0, 0, 1), 4, 4, 0, 1, 5},
        {"x write never matches reads", bcr(2, 1, 1, 0, 0, 1), 4, 4, 0, 0, 0},
        {"y space never matches x reads", bcr(3, 3, 1, 0, 0, 1), 4, 4, 0, 0, 0},
        {"block 6..8 by > 5 and < 9", bcr(2, 2, 3, 2, 2, 0), 5, 9, 0, 1, 7},
        {"block with == and == never fires", bcr(2, 2, 1, 2, 1, 0), 6, 8, 0, 0, 0},
        {"counter 2 skips two matches", bcr(2, 2, 3, 0, 0, 1), 2, 2, 2, 1, 6},
        {"then: == 3 arms, == 1 fires later never", bcr(2, 2, 1, 2, 1, 2), 3, 1, 0, 0, 0},
        {"then: == 1 arms, == 3 fires", bcr(2, 2, 1, 2, 1, 2), 1, 3, 0, 1, 4},
        {"!= 0 fires at the second read", bcr(2, 2, 0, 0, 0, 1), 0, 0, 0, 1, 2},
        {"< 0 never fires", bcr(2, 2, 2, 0, 0, 1), 0, 0, 0, 0, 0},
        {"dma select never fires", bcr(0, 3, 1, 3, 1, 1), 2, 2, 0, 0, 0},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        core_ptr c = make_core();
        // p:0 to p:15 all read x:(r0)+ and p:16 holds a debug word, so a row that never fires ends
        // with the debug stop at 17.
        for (uint32_t a = 0; a < 16; a++)
            sim_core_mem_write(c.get(), SIM_SPACE_P, a, read_x);
        sim_core_mem_write(c.get(), SIM_SPACE_P, 16, 0x000200);
        sim_core_qrix_write(c.get(), SIM_Q_QBCR, r.qbcr);
        sim_core_qrix_write(c.get(), SIM_Q_QMLR0, r.mlr0);
        sim_core_qrix_write(c.get(), SIM_Q_QMLR1, r.mlr1);
        sim_core_qrix_write(c.get(), SIM_Q_QMBC, r.mbc);
        sim_core_resume(c.get(), SIM_GO_PLAIN, 0);
        sim_core_run(c.get(), 100);
        // Each instruction is one word and does one read, so after a firing row r0 equals both the
        // reads done and the next address.
        if (r.fires) {
            expect_stop(c.get(), SIM_QSCR_HWBP, r.reads);
            EXPECT_EQ(core_reg(c.get(), SIM_R_R0), r.reads);
        } else {
            expect_stop(c.get(), SIM_QSCR_DEBUG_INSN, 17);
        }
    }
}

TEST(SimCore, FetchBreakpointLetsTheFirstInstructionAfterAGoPass) {
    core_ptr c = make_core();
    // This breakpoint is on a fetch from p:2: the nops at 0 and 1 run, and the stop comes before
    // p:2 with next 2.
    sim_core_qrix_write(c.get(), SIM_Q_QBCR, 1 | 2 << 2 | 1 << 4 | 1 << 10);
    sim_core_qrix_write(c.get(), SIM_Q_QMLR0, 2);
    sim_core_resume(c.get(), SIM_GO_PLAIN, 0);
    sim_core_run(c.get(), 100);
    expect_stop(c.get(), SIM_QSCR_HWBP, 2);
    // resuming at the breakpoint address executes it; the loop (jmp 0 at 3) comes back
    sim_core_mem_write(c.get(), SIM_SPACE_P, 3, 0x0c0000);
    // A free jump to 2 runs p:2 despite the breakpoint, then p:3 (now jmp 0), p:0 and p:1. The
    // next fetch of p:2 stops again, four instructions in all, as run returns.
    sim_core_resume(c.get(), SIM_GO_JUMP_FREE, 2);
    EXPECT_EQ(sim_core_run(c.get(), 100), 4u);
    expect_stop(c.get(), SIM_QSCR_HWBP, 2);
}

TEST(SimCore, HardwareStackIsDestructiveOnlyWhenAsked) {
    core_ptr c = make_core();
    sim_core *k = c.get();
    // The third argument picks a push: with 1, an SSH write pushes, while SSL writes the top
    // entry's low half without moving SP. With 0 the top entry is overwritten in place. Here 0x111
    // and 0x222 share entry 1 and 0x333 takes entry 2.
    ASSERT_EQ(sim_core_reg_write(k, SIM_R_SSH, 1, 0x111), 0);
    ASSERT_EQ(sim_core_reg_write(k, SIM_R_SSL, 1, 0x222), 0);
    ASSERT_EQ(sim_core_reg_write(k, SIM_R_SSH, 1, 0x333), 0);
    EXPECT_EQ(core_reg(k, SIM_R_SP), 2u);
    EXPECT_EQ(core_reg(k, SIM_R_SC), 2u);
    // peek: no movement
    EXPECT_EQ(core_reg(k, SIM_R_SSH), 0x333u);
    EXPECT_EQ(core_reg(k, SIM_R_SP), 2u);
    // With flag 0 the write replaces 0x333 in entry 2 and SP stays at 2.
    sim_core_reg_write(k, SIM_R_SSH, 0, 0x444);
    EXPECT_EQ(core_reg(k, SIM_R_SP), 2u);
    // pop
    uint32_t v;
    // Reading with flag 1 pops: it returns the top high word, lowers SP and SC to 1, and exposes
    // entry 1 holding 0x111 and 0x222.
    sim_core_reg_read(k, SIM_R_SSH, 1, &v);
    EXPECT_EQ(v, 0x444u);
    EXPECT_EQ(core_reg(k, SIM_R_SP), 1u);
    EXPECT_EQ(core_reg(k, SIM_R_SC), 1u);
    EXPECT_EQ(core_reg(k, SIM_R_SSH), 0x111u);
    EXPECT_EQ(core_reg(k, SIM_R_SSL), 0x222u);
}

TEST(SimCore, CallsReturnsAndDoLoopsUseTheHardwareStack) {
    core_ptr c = make_core();
    sim_core *k = c.get();
    // 0: jsr 5 ; 1: debug ; 5: do #3,7 (w2 = 7) ; 7: inc a ; 8: debug? no: rts
    load(k, 0, {0x0d0005, 0x000200});
    // p:5 holds do #3, p:6 the loop end 7, and p:7 inc a; p:8 holds rts until the next write
    // replaces it, so the stop falls right after the loop.
    load(k, 5, {0x060080 | 3 << 8, 7, 0x000008, 0x00000c});
    // stop inside the loop body to look at the stack
    sim_core_mem_write(k, SIM_SPACE_P, 8, 0x000200);
    sim_core_resume(k, SIM_GO_PLAIN, 0);
    sim_core_run(k, 100);
    // The body at p:7 runs three times, then the debug at p:8 stops with next 9. The do entries
    // are popped, leaving only the return address 1 pushed by jsr.
    expect_stop(k, SIM_QSCR_DEBUG_INSN, 9);
    EXPECT_EQ(core_reg(k, SIM_R_A0), 3u);
    EXPECT_EQ(core_reg(k, SIM_R_SP), 1u); // loop entries gone, the call remains
    EXPECT_EQ(core_reg(k, SIM_R_SSH), 1u);
    // now trace into the loop: after jsr and do the top entry is the loop body
    sim_core_reset(k, 1);
    sim_core_qrix_write(k, SIM_Q_QSCR, SIM_QSCR_TRACE);
    sim_core_qrix_write(k, SIM_Q_QTC, 1);
    sim_core_resume(k, SIM_GO_PLAIN, 0);
    sim_core_run(k, 100);
    expect_stop(k, SIM_QSCR_TRACE_END, 7);
    // Entry 1 holds the return address and the do adds two entries, the top one's high word being
    // the body address 7. LA and LC hold the loop end 7 and the count 3.
    EXPECT_EQ(core_reg(k, SIM_R_SP), 3u);
    EXPECT_EQ(sim_core_stack_ssh(k, 3), 7u);
    EXPECT_EQ(sim_core_stack_ssh(k, 1), 1u);
    EXPECT_EQ(core_reg(k, SIM_R_LA), 7u);
    EXPECT_EQ(core_reg(k, SIM_R_LC), 3u);
}

TEST(SimCore, ConditionCodesComeInComplementaryPairs) {
    core_ptr c = make_core();
    sim_core *k = c.get();
    // Every 7-bit flag value is tried with each of the eight pairs; cc and cc|8 are complements,
    // so exactly one of the two must hold.
    for (uint32_t ccr = 0; ccr < 128; ccr++) {
        for (uint32_t cc = 0; cc < 8; cc++) {
            int held = 0;
            for (uint32_t code : {cc, cc | 8}) {
                sim_core_reset(k, 1);
                // SR keeps the 0x300 bits that the instruction table shows beside the flags after
                // each instruction.
                sim_core_reg_write(k, SIM_R_SR, 0, 0x300 | ccr);
                // When its condition holds, the word at p:0 stops the core itself with pc 1.
                // Otherwise the debug word at p:1 stops it with pc 2, so pc 1 means the condition
                // held.
                sim_core_mem_write(k, SIM_SPACE_P, 0, 0x000300 | code);
                sim_core_mem_write(k, SIM_SPACE_P, 1, 0x000200);
                sim_core_resume(k, SIM_GO_PLAIN, 0);
                sim_core_run(k, 10);
                held += sim_core_pc(k) == 1;
            }
            ASSERT_EQ(held, 1) << "ccr " << ccr << " cc " << cc;
        }
    }
}

TEST(SimCore, ConditionCodeMeaningsOnKnownFlags) {
    struct row {
        uint32_t ccr;
        uint32_t cc;
        int holds;
    };
    // The rows use flags C 0x1, V 0x2, Z 0x4, N 0x8, U 0x10, E 0x20, L 0x40. For nn, ccr 0x10 sets
    // U, so with Z clear the sum is 0 and the condition holds; with ccr 0 the term is 1 and it
    // fails.
    const row rows[] = {
        {0x0, 0, 1},  {0x1, 0, 0},  {0x1, 8, 1},  // cc / cs on C
        {0x8, 1, 0},  {0xa, 1, 1},                // ge: N xor V clear
        {0x4, 2, 0},  {0x4, 10, 1},               // ne / eq on Z
        {0x8, 3, 0},  {0x0, 3, 1},                // pl on N
        {0x20, 5, 0}, {0x40, 6, 0}, {0x0, 7, 1},  // ec on E, lc on L, gt
        {0x4, 7, 0},  {0x8, 15, 1},               // gt fails on Z, le holds on N
        {0x10, 4, 1}, {0x0, 4, 0},                // nn: Z + (not U and not E) = 0
    };
    for (const row &r : rows) {
        core_ptr c = make_core();
        sim_core_reg_write(c.get(), SIM_R_SR, 0, r.ccr);
        sim_core_mem_write(c.get(), SIM_SPACE_P, 0, 0x000300 | r.cc);
        sim_core_mem_write(c.get(), SIM_SPACE_P, 1, 0x000200);
        sim_core_resume(c.get(), SIM_GO_PLAIN, 0);
        sim_core_run(c.get(), 10);
        EXPECT_EQ(sim_core_pc(c.get()) == 1, r.holds == 1) << "ccr " << r.ccr << " cc " << r.cc;
    }
}

TEST(SimCore, HandEncodedInstructionsHaveTheirEffect) {
    // Each row runs exactly `steps` instructions from p:0 and then checks one register against
    // `value`.
    struct row {
        const char *what;
        std::initializer_list<uint32_t> program;
        uint32_t steps;
        int reg;
        uint32_t value;
    };
    // 0.5 is 0x400000, so mpy gives 0.25, which is 0x200000. btst #2 on 5 finds bit 2 set and
    // gives 0x301, and bchg #0 turns 5 into 4. brclr at p:2 finds bit 1 of 5 clear and branches to
    // 2+$10, which is $12. cmp of 0 with 1 sets C, N and U, giving 0x319.
    const row rows[] = {
        {"move #>v,x0", {0x44f400, 0x123456}, 1, SIM_R_X0, 0x123456},
        {"move #>v,n6", {0x76f400, 0xabcdef}, 1, SIM_R_N0 + 6, 0xabcdef},
        {"move #$12,n6 is right-aligned", {0x3e1200}, 1, SIM_R_N0 + 6, 0x12},
        {"move #>1,x0 then add x0,a", {0x44f400, 0x000001, 0x200040}, 2, SIM_R_A1, 1},
        {"sub x0,a borrows into a2", {0x44f400, 0x000001, 0x200044}, 2, SIM_R_A2, 0xff},
        {"inc a twice", {0x000008, 0x000008}, 2, SIM_R_A0, 2},
        {"dec b", {0x00000b}, 1, SIM_R_B0, 0xffffff},
        {"clr a after inc", {0x000008, 0x200013}, 2, SIM_R_A0, 0},
        {"mpy x0,x0,a: 0.5*0.5", {0x44f400, 0x400000, 0x200080}, 2, SIM_R_A1, 0x200000},
        {"move x0,x:(r0)+ advances r0", {0x445800}, 1, SIM_R_R0, 1},
        {"lua (r6+2),r6", {0x040626}, 1, SIM_R_R0 + 6, 2},
        {"rep #$123 reads the long count", {0x0623a1, 0x000008}, 1 + 0x123, SIM_R_A0, 0x123},
        {"jmp >abs", {0x0af080, 0x000010}, 1, SIM_R_PC, 0x10},
        {"jsr aa pushes the return address", {0x0d0010}, 1, SIM_R_SSH, 1},
        {"bra >*+4", {0x0d10c0, 4}, 1, SIM_R_PC, 4},
        {"bra <*-1 from 1", {0, 0x05ffdf}, 2, SIM_R_PC, 0},
        {"tst a sets Z and U", {0x200003}, 1, SIM_R_SR, 0x300 | 0x4 | 0x10},
        {"move #>5,a ; move a,x:(r0) ; move x:(r0),n2", {0x56f400, 5, 0x566000, 0x72e000}, 3, SIM_R_N0 + 2, 5},
        {"movec ssh,x:(r6)+ pops into memory", {0x0d0002, 0, 0x055e3c}, 2, SIM_R_R0 + 6, 1},
        {"movec ssh pop leaves the stack empty", {0x0d0002, 0, 0x055e3c}, 2, SIM_R_SP, 0},
        {"ori #4,ccr", {0x0004f9}, 1, SIM_R_SR, 0x304},
        {"andi #$fe,ccr after ori", {0x0005f9, 0x00feb9}, 2, SIM_R_SR, 0x304},
        {"x and y reads with post-increment", {0xf09800}, 1, SIM_R_R0 + 4, 1},
        {"bsr <*+2", {0x050802}, 1, SIM_R_PC, 2},
        {"do forever, brkcc leaves after the first pass", {0x000203, 3, 0x000008, 0x000210}, 3, SIM_R_PC, 4},
        // bit operations: x:$10 holds 5 after the first instruction of each program
        {"bset #3,x:<$10", {0x44f400, 5, 0x441000, 0x0a1023}, 3, SIM_R_SR, 0x300},
        {"bclr #0,x:<$10 sets C from the old bit", {0x44f400, 5, 0x441000, 0x0a1000}, 3, SIM_R_SR, 0x301},
        {"btst #2,x0", {0x44f400, 5, 0x0bc462}, 2, SIM_R_SR, 0x301},
        {"bchg #0,x0", {0x44f400, 5, 0x0bc440}, 2, SIM_R_X0, 4},
        {"jclr #1,x0,$20 jumps", {0x44f400, 5, 0x0ac401, 0x20}, 2, SIM_R_PC, 0x20},
        {"jset #1,x0,$20 falls through", {0x44f400, 5, 0x0ac421, 0x20}, 2, SIM_R_PC, 4},
        {"jsset #0,x0,$20 calls", {0x44f400, 5, 0x0bc420, 0x20}, 2, SIM_R_SSH, 4},
        {"brclr #1,x0,*+$10", {0x44f400, 5, 0x0cc481, 0x10}, 2, SIM_R_PC, 0x12},
        {"bra r1 with r1 = 5", {0x61f400, 5, 0x0d19c0}, 2, SIM_R_PC, 7},
        {"tcc x0,a with C clear", {0x44f400, 5, 0x020040}, 2, SIM_R_A1, 5},
        {"add #<$3,a", {0x014380}, 1, SIM_R_A1, 3},
        {"24 division steps: 0.25 / 0.5", {0x44f400, 0x400000, 0x56f400, 0x200000, 0x00feb9, 0x0618a0, 0x018040},
         4 + 24, SIM_R_A0, 0x400000},
        {"move x:(r1+$2),x0", {0x61f400, 0x10, 0x44f400, 0x77, 0x441200, 0x020994}, 4, SIM_R_X0, 0x77},
        {"move x:(r0)-n0,x0 a,y0", {0x56f400, 0x123456, 0x108000}, 2, SIM_R_Y0, 0x123456},
        {"movep x0 out to x:<<$ffffc5 and back", {0x44f400, 0x55, 0x08c405, 0x44f400, 0, 0x084405}, 4, SIM_R_X0,
         0x55},
        {"move p:<$4,x1", {0x078405, 0, 0, 0, 0xabcdef}, 1, SIM_R_X1, 0xabcdef},
        {"move a,x:(r0)-n0 x0,a", {0x44f400, 9, 0x56f400, 3, 0x080000, 0x44f400, 0, 0x448000},
         5, SIM_R_X0, 3},
        {"add x0,a ifge executes and keeps the flags", {0x44f400, 1, 0x202140, 0x202140}, 3, SIM_R_A1, 2},
        {"add x0,a ifcs does not execute", {0x44f400, 1, 0x202840}, 2, SIM_R_A1, 0},
        {"asl #4,a,b", {0x56f400, 1, 0x0c1d09}, 2, SIM_R_B1, 0x10},
        {"lsr #1,a", {0x56f400, 6, 0x0c1ec2}, 2, SIM_R_A1, 3},
        {"a past 48 bits moves limited to $7fffff", {0x56f400, 0x7fffff, 0x200032, 0x21c400}, 3, SIM_R_X0, 0x7fffff},
        {"limiting sets L beside E and U", {0x56f400, 0x7fffff, 0x200032, 0x21c400}, 3, SIM_R_SR, 0x370},
        {"rnd: a tie rounds to the even a1 (2 stays)", {0x56f400, 2, 0x50f400, 0x800000, 0x200011}, 3, SIM_R_A1, 2},
        {"rnd: a tie rounds to the even a1 (3 goes up)", {0x56f400, 3, 0x50f400, 0x800000, 0x200011}, 3, SIM_R_A1, 4},
        {"rnd clears a0", {0x56f400, 3, 0x50f400, 0x7fffff, 0x200011}, 3, SIM_R_A0, 0},
        {"cmp x0,a with a below x0: C N U", {0x44f400, 1, 0x200045}, 2, SIM_R_SR, 0x319},
        {"macr x0,x0,a adds and rounds", {0x44f400, 0x400000, 0x50f400, 0x900000, 0x200083}, 3, SIM_R_A1, 0x200001},
        {"asr a1,a,a: a shifted by its own a1 (2)", {0x56f400, 2, 0x0c1e64}, 2, SIM_R_A1, 0},
        {"asr x0,b,a: b1 8 >> 3", {0x44f400, 3, 0x57f400, 8, 0x0c1e78}, 3, SIM_R_A1, 1},
        {"lsl x0,a: a1 1 << 4", {0x44f400, 4, 0x56f400, 1, 0x0c1e18}, 3, SIM_R_A1, 0x10},
        {"enddo then falls through", {0x060080 | 5 << 8, 3, 0x00008c, 0}, 2, SIM_R_SP, 0},
    };
    // Rounding: a1 2 with a0 0x800000 is an exact half and stays 2, while a1 3 goes up to 4. macr
    // adds 0.25 to a0 0x900000, which is above half, giving 0x200001. The division row runs four
    // setup instructions, the rep among them, plus 24 repetitions.
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        core_ptr c = make_core();
        load(c.get(), 0, r.program);
        sim_core_resume(c.get(), SIM_GO_PLAIN, 0);
        // run returns the number of instructions executed, so a row that stops early fails here;
        // no row may leave a stop cause behind.
        EXPECT_EQ(sim_core_run(c.get(), r.steps), r.steps);
        EXPECT_EQ(core_reg(c.get(), r.reg), r.value);
        EXPECT_EQ(sim_core_stop_cause(c.get()), SIM_STOP_NONE);
    }
}

// The core keeps what it decoded of each word it ran; a word changed after
// it ran, by any writer, runs as changed.
TEST(SimCore, RewrittenProgramWordsRunAsRewritten) {
    const uint32_t INC_A = 0x000008, DEC_A = 0x00000a, DEBUG = 0x000200;
    // Clears a, jumps freely to `at` and runs until the debug word at p:5 stops the core, then
    // returns a0. Starting from zero, one dec gives 0xffffff and one inc gives 1.
    auto a0_after_run_from = [](sim_core *c, uint32_t at) {
        sim_core_reg_write(c, SIM_R_A0, 0, 0);
        sim_core_reg_write(c, SIM_R_A1, 0, 0);
        sim_core_reg_write(c, SIM_R_A2, 0, 0);
        sim_core_resume(c, SIM_GO_JUMP_FREE, at);
        sim_core_run(c, 100);
        EXPECT_EQ(sim_core_stop_cause(c), SIM_STOP_DEBUG_INSN);
        return core_reg(c, SIM_R_A0);
    };
    core_ptr c = make_core();
    // p:4 dec a, then debug; from p:0 the program first puts inc a at p:4
    // (move #>$8,x1 ; move x1,p:<$4 ; nop).
    load(c.get(), 0, {0x45f400, INC_A, 0x070405, 0, DEC_A, DEBUG});
    EXPECT_EQ(a0_after_run_from(c.get(), 4), 0xffffffu);
    // From p:0 the program stores inc a into p:4 before reaching it, so the new word runs instead
    // of the decoded dec a.
    EXPECT_EQ(a0_after_run_from(c.get(), 0), 1u) << "rewritten by the program itself";
    sim_core_mem_write(c.get(), SIM_SPACE_P, 4, DEC_A);
    // The host write puts dec a back, and the next run from 4 must decrement again.
    EXPECT_EQ(a0_after_run_from(c.get(), 4), 0xffffffu) << "rewritten through the door";
    // p:$1004 shares its place in the decoded words with p:4: each runs as
    // itself however the two take turns.
    load(c.get(), 0x1004, {INC_A, 0x0c0004}); // inc a ; jmp $4
    // From p:$1004, inc a runs and jmp $4 leads into dec a, so a0 ends at 0. The run from 4 must
    // then still decrement, not run the inc a taken from p:$1004.
    EXPECT_EQ(a0_after_run_from(c.get(), 0x1004), 0u);
    EXPECT_EQ(a0_after_run_from(c.get(), 4), 0xffffffu);
    // A word rewritten while the core runs through it again and again.
    load(c.get(), 0x20, {INC_A, 0x0c0020}); // inc a ; jmp $20
    sim_core_reg_write(c.get(), SIM_R_A0, 0, 0);
    sim_core_resume(c.get(), SIM_GO_JUMP_FREE, 0x20);
    sim_core_run(c.get(), 10);
    // Ten instructions from p:$20 are five passes of inc a and jmp, ending with pc back at p:$20.
    // After the rewrite, the next ten are five decs, bringing a0 back to 0.
    EXPECT_EQ(core_reg(c.get(), SIM_R_A0), 5u);
    sim_core_mem_write(c.get(), SIM_SPACE_P, 0x20, DEC_A);
    sim_core_run(c.get(), 10);
    EXPECT_EQ(core_reg(c.get(), SIM_R_A0), 0u);
}

TEST(SimCore, UnimplementedWordsStopWithoutEffect) {
    // Each word sits at p:1 after a nop, so the run executes only the nop and returns 1. It then
    // stops in debug with status 0 at the word's own address and reports both the word and that
    // address.
    for (uint32_t w : {0x000100u, 0x0c1a00u, 0x0124cdu, 0x0c1ff2u, 0xffffffu}) {
        SCOPED_TRACE(w);
        core_ptr c = make_core();
        sim_core_mem_write(c.get(), SIM_SPACE_P, 0, 0);
        sim_core_mem_write(c.get(), SIM_SPACE_P, 1, w);
        sim_core_resume(c.get(), SIM_GO_PLAIN, 0);
        EXPECT_EQ(sim_core_run(c.get(), 10), 1u);
        expect_stop(c.get(), 0, 1);
        EXPECT_EQ(sim_core_stop_cause(c.get()), SIM_STOP_UNIMPLEMENTED);
        EXPECT_EQ(sim_core_unimplemented_word(c.get()), w);
        EXPECT_EQ(sim_core_unimplemented_pc(c.get()), 1u);
    }
}

TEST(SimCore, StopAndWaitReportWorkingMode1) {
    core_ptr c = make_core();
    // The word at p:1 leaves the core in stop/wait mode, not debug. A forced stop then enters
    // debug with next 2, the address after that word.
    load(c.get(), 0, {0, 0x000087});
    sim_core_resume(c.get(), SIM_GO_PLAIN, 0);
    sim_core_run(c.get(), 10);
    EXPECT_EQ(sim_core_mode(c.get()), SIM_MODE_STOPWAIT);
    sim_core_force_stop(c.get());
    expect_stop(c.get(), 0, 2);
}

TEST(SimCore, RomRowsAndReadOnlyPeripheralsKeepTheirContents) {
    core_ptr c = make_core();
    struct row {
        int space;
        uint32_t addr;
        int keeps;
    };
    const row rows[] = {
        {SIM_SPACE_P, 0xff0000, 1}, {SIM_SPACE_P, 0xff0003, 1}, {SIM_SPACE_P, 0xff0004, 0},
        {SIM_SPACE_X, 0xff05ff, 1}, {SIM_SPACE_Y, 0xff0000, 1}, {SIM_SPACE_X, 0xff0600, 0},
        {SIM_SPACE_X, 0xfffff5, 1}, {SIM_SPACE_X, 0xfffffd, 0}, {SIM_SPACE_Y, 0x000123, 0},
    };
    for (const row &r : rows) {
        // The written value is wider than 24 bits, so a writable location reads back 0xabcdef; a
        // kept location reads what it held before.
        uint32_t before = sim_core_mem_read(c.get(), r.space, r.addr);
        sim_core_mem_write(c.get(), r.space, r.addr, 0x1abcdef);
        uint32_t after = sim_core_mem_read(c.get(), r.space, r.addr);
        EXPECT_EQ(after, r.keeps ? before : 0xabcdefu) << r.space << ":" << std::hex << r.addr;
    }
    // Keeping must not simply mean reading zero, so x:$fffff5 is checked for a nonzero value.
    EXPECT_NE(sim_core_mem_read(c.get(), SIM_SPACE_X, 0xfffff5), 0u);
}

// Modifier 0xffffff is linear and wraps at 24 bits. A small m gives an m+1 word buffer based at a
// with its low bits cleared, so 0x106+3 modulo 8 gives 0x101 and 0x14+1 with m 4 wraps to 0x10.
TEST(SimCore, AddressModifiersFollowTheFourArithmetics) {
    struct row {
        uint32_t a, s;
        int dir;
        uint32_t m, want;
    };
    const row rows[] = {
        {0x100, 3, 1, 0xffffff, 0x103},    // linear
        {0xffffff, 1, 1, 0xffffff, 0},     // linear wraps at 24 bits
        {0x106, 3, 1, 7, 0x101},           // modulo 8 forwards
        {0x100, 1, -1, 7, 0x107},          // modulo 8 backwards
        {0x103, 1, 1, 7, 0x104},           // inside the buffer
        {0x10, 1, 1, 4, 0x11},             // modulo 5
        {0x14, 1, 1, 4, 0x10},             // modulo 5 wraps
        {0, 0x400000, 1, 0, 0x400000},     // reverse carry
        {0x400000, 0x400000, 1, 0, 0x200000},
        {0x1234, 0x10, 1, 0x800f, 0x1234}, // multiple wrap-around, 16-word blocks
        {0x123e, 0x3, 1, 0x800f, 0x1231},
        {0x100, 0x10, 1, 0xc000, 0x110},   // bit 15 set: linear
    };
    // With m 0, adding 0x400000 to 0x400000 carries from bit 22 down into bit 21, giving 0x200000.
    // With 0x800f the address wraps within 16-word blocks, so 0x123e+3 gives 0x1231 and a step of
    // 16 returns 0x1234 to itself.
    for (const row &r : rows)
        EXPECT_EQ(sim_core_modify_address(r.a, r.s, r.dir, r.m), r.want)
            << std::hex << r.a << " " << r.s << " " << r.dir << " " << r.m;
}

} // namespace

TEST(SimCore, RepeatedLastInstructionOfADoLoopRunsEveryTurn) {
    const uint32_t INC_A = 0x000008, DEBUG = 0x000200, NOP = 0;
    // The count's low byte goes in bits 8-15 and its next four bits in 0-3. rep_imm(0x123) is
    // 0x0623a1, the word the instruction table uses for rep #$123, and do_imm packs the same way.
    auto rep_imm = [](uint32_t n) { return 0x0600a0 | (n & 0xff) << 8 | (n >> 8 & 0xf); };
    auto do_imm = [](uint32_t n) { return 0x060080 | (n & 0xff) << 8 | (n >> 8 & 0xf); };
    struct row {
        const char *what;
        std::initializer_list<uint32_t> program; // from p:0
        uint32_t incs;                           // inc a executed in all
        uint32_t stop_at;                        // the debug word's address + 1
    };
    // do #3 around rep #4 gives 12 incs, the one-turn loop 4, and rep #1 over five turns 5. rep #2
    // over three turns gives 6, and the nested loops give 2 x 3 x 2 = 12. stop_at is one past the
    // debug word, so debug at p:4 gives 5.
    const row rows[] = {
        // do #3,$3 ; rep #4 ; inc a ; debug
        {"rep first, repeated word last", {do_imm(3), 3, rep_imm(4), INC_A, DEBUG}, 12, 5},
        {"one-turn loop", {do_imm(1), 3, rep_imm(4), INC_A, DEBUG}, 4, 5},
        {"rep #1", {do_imm(5), 3, rep_imm(1), INC_A, DEBUG}, 5, 5},
        // do #3,$4 ; nop ; rep #2 ; inc a ; debug
        {"rep in the middle", {do_imm(3), 4, NOP, rep_imm(2), INC_A, DEBUG}, 6, 6},
        // do #3,$4 ; rep #2 ; inc a ; nop ; debug
        {"repeated word not last", {do_imm(3), 4, rep_imm(2), INC_A, NOP, DEBUG}, 6, 6},
        // nested: do #2,$6 ; do #3,$5 ; rep #2 ; inc a ; nop ; debug
        {"inner loop of two", {do_imm(2), 6, do_imm(3), 5, rep_imm(2), INC_A, NOP, DEBUG}, 12, 8},
        // do #3,$2 ; rep #4 ; inc a ; debug: the loop ends at the REP itself
        // (the second word is the loop's last address), so the loop turns
        // over the REP alone and the repetition reaches inc a once, after
        // the last turn
        {"rep as the loop's last word", {do_imm(3), 2, rep_imm(4), INC_A, DEBUG}, 4, 5},
    };
    // The same program on the plain path, under trace (each instruction
    // watched) and with a hardware breakpoint armed that never fires; and
    // in slices of a few instructions, so that a slice ends inside a REP,
    // between a REP and its word, and at the loop's end.
    enum { PLAIN, TRACED, WATCHED };
    const char *const how_names[] = {" plain", " traced", " watched"};
    // Slices of 1, 2, 3 and 5 instructions end runs at many different boundaries, while 1000 runs
    // each program in a single slice.
    for (uint64_t budget : {1, 2, 3, 5, 1000}) {
        for (const row &r : rows) {
            for (int how : {PLAIN, TRACED, WATCHED}) {
                SCOPED_TRACE(std::string(r.what) + how_names[how] + " slice " + std::to_string(budget));
                core_ptr c = make_core();
                load(c.get(), 0, r.program);
                if (how == TRACED) {
                    sim_core_qrix_write(c.get(), SIM_Q_QSCR, SIM_QSCR_TRACE);
                    // The largest count keeps the trace from ending before the debug word is
                    // reached.
                    sim_core_qrix_write(c.get(), SIM_Q_QTC, 0xffffff);
                } else if (how == WATCHED) {
                    // The program never fetches from 0xfff000, so the comparator stays armed
                    // without firing.
                    sim_core_qrix_write(c.get(), SIM_Q_QMLR0, 0xfff000);
                    sim_core_qrix_write(c.get(), SIM_Q_QBCR, 1 | 2 << 2 | 1 << 4 | 1 << 10); // p fetch == qmlr0
                }
                sim_core_resume(c.get(), SIM_GO_PLAIN, 0);
                // Runs slice after slice until the core leaves user mode, capped at 1000 slices so
                // that a program that never stops still lets the test end.
                for (int i = 0; i < 1000 && sim_core_mode(c.get()) == SIM_MODE_USER; i++)
                    sim_core_run(c.get(), budget);
                EXPECT_EQ(sim_core_stop_cause(c.get()), SIM_STOP_DEBUG_INSN);
                EXPECT_EQ(sim_core_pc(c.get()), r.stop_at);
                EXPECT_EQ(core_reg(c.get(), SIM_R_A0), r.incs);
                // SP 0 shows that every do entry was popped by the time the debug word ran.
                EXPECT_EQ(core_reg(c.get(), SIM_R_SP), 0u);
            }
        }
    }
}
