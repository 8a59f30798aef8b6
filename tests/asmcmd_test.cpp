// The asm and disassemble commands through the headless front end against a
// device on the simulated board.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/commands/datacmd_shared.h"
#include "base/fe.h"
#include "engine/format/fmt_value.h"
#include "engine/session/scr_screen.h"
#include "fixtures/cld_gen.h"
#include "instr/asm_line.h"
#include "instr/dasm_disasm.h"
#include "platform/clock.h"
#include "platform/port.h"
#include "sim/sim_board.h"
#include "sim/sim_card.h"
#include "support/test_board.h"
#include "support/test_fe.h"
#include "target/device.h"
#include "link/link.h"
#include "objfile/coff_load.h"
#include "link/link_start.h"
#include "target/mem_access.h"
#include "target/mem_link.h"
#include "target/reg_access.h"

namespace {

class AsmCmd : public ::testing::Test {
protected:
    test_fe fe;

    void SetUp() override {
        test_board_start();
    }
    void TearDown() override { test_board_stop(); }
    uint32_t p(uint32_t address) {
        uint32_t w[2] = {0, 0};
        EXPECT_EQ(mem_read(0, 0, address, w), 1);
        return w[0];
    }
    void put(uint32_t address, std::vector<uint32_t> words) {
        ASSERT_EQ(mem_write_block(0, 0, address, (int)words.size(), words.data()), 1);
    }
    // The words the assembler gives for a text.
    std::vector<uint32_t> words_of(const char *text, uint32_t pc) {
        asm_encode_line(text, pc);
        std::vector<uint32_t> w;
        for (int i = 0; i < asm_output.word_count; ++i) w.push_back(asm_output.words[i]);
        return w;
    }
    std::string text_at(uint32_t address) {
        return dasm_disassemble(p(address), p(address + 1)).text;
    }
    // Session lines that begin with the listing prefix of program memory.
    std::vector<std::string> listing() {
        std::vector<std::string> out;
        for (const std::string &l : fe.plain_lines())
            if (l.rfind("p:$", 0) == 0) out.push_back(l);
        return out;
    }
    // What the one-instruction formatter shows for `count` instructions from
    // address, each read on its own: the listing must show the same lines.
    std::vector<std::string> single_lines(uint32_t address, int count, uint32_t mask) {
        std::vector<std::string> out;
        for (int i = 0; i < count; ++i) {
            std::string line;
            int n = format_dasm_line(0, address, line, 0);
            EXPECT_GT(n, 0);
            if (n <= 0) break;
            out.push_back(line);
            address = (address + (uint32_t)n) & mask;
        }
        return out;
    }
    // Words of every kind: pseudo-random words among nops, two-word jumps and
    // moves with effective addresses.
    std::vector<uint32_t> mixed_words(size_t n) {
        std::vector<uint32_t> w;
        uint32_t x = 0x2545f491;
        const std::vector<uint32_t> jmp = words_of("jmp $1234", 0), move = words_of("move x:$20,a", 0);
        while (w.size() < n) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            switch (x % 4) {
            case 0: w.push_back(x & 0xffffff); break;
            case 1: w.insert(w.end(), jmp.begin(), jmp.end()); break;
            case 2: w.insert(w.end(), move.begin(), move.end()); break;
            default: w.push_back(0); break;
            }
        }
        w.resize(n);
        return w;
    }
    uint32_t p_mask() { return datacmd_region_mask(cur_device_type->region_index[0]); }
    // Every session line a command prints, however many (the ring keeps
    // only the last hundred): the device's session log gets them all.
    std::vector<std::string> all_lines_of(const std::string &command) {
        FILE *log = std::tmpfile();
        EXPECT_NE(log, nullptr);
        if (!log) return {};
        cur_device_state->log.file = log;
        EXPECT_TRUE(fe.run(command)) << command;
        cur_device_state->log.file = nullptr;
        std::rewind(log);
        std::vector<std::string> out;
        char text[512];
        while (std::fgets(text, sizeof text, log)) {
            std::string l = text;
            if (!l.empty() && l.back() == '\n') l.pop_back();
            if (l.rfind("p:$", 0) == 0) out.push_back(l);
        }
        std::fclose(log);
        return out;
    }
};

// Counts the memory reads that reach the link.
int link_reads = 0;
int (*real_read_memory)(int, int, uint32_t, int, uint32_t *) = nullptr;
int counting_read_memory(int dev, int space, uint32_t address, int count, uint32_t *words) {
    ++link_reads;
    return real_read_memory(dev, space, address, count, words);
}
struct count_link_reads {
    count_link_reads() {
        link_reads = 0;
        real_read_memory = mem_link.read_memory;
        mem_link.read_memory = counting_read_memory;
    }
    ~count_link_reads() { mem_link.read_memory = real_read_memory; }
};

TEST_F(AsmCmd, OneLineWritesTheWordsWithoutPrompting) {
    put(0x50, {0, 0, 0});
    ASSERT_TRUE(fe.run("asm p:$50 move r0,x0")) << (fe.refusals.empty() ? "" : fe.refusals.back().message);
    std::vector<uint32_t> w = words_of("move r0,x0", 0x50);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(p(0x50), w[0]);
    EXPECT_EQ(p(0x51), 0u);
    EXPECT_EQ(cur_device_state->current_address, 0x50u);

    ASSERT_TRUE(fe.run("asm p:$60 jmp $1000"));
    EXPECT_EQ(p(0x60), 0x0af080u);
    EXPECT_EQ(p(0x61), 0x001000u);
    EXPECT_EQ(text_at(0x60), "jmp >$1000");
}

TEST_F(AsmCmd, RefusedTextWritesNothing) {
    put(0x70, {0x123456, 0x654321});
    struct Row {
        const char *line, *msg;
    } rows[] = {{"asm p:$70 nopx", "Unrecognized mnemonic"},
                {"asm p:$70 move x:(r0)+,x0 y:(r1)+,y0", "Invalid XY address register specification"},
                {"asm p:$70 do ssh,$100", "Illegal use of SSH as loop count operand"},
                // asm takes one device: a list is refused as such, not read
                // as the instruction's mnemonic.
                {"asm dv0,1 p:$70 debug", "Command accepts one device only"},
                {"asm dv0..1 p:$70 debug", "Command accepts one device only"}};
    for (const Row &r : rows) {
        EXPECT_FALSE(fe.run(r.line)) << r.line;
        ASSERT_FALSE(fe.refusals.empty());
        EXPECT_EQ(fe.refusals.back().message, r.msg) << r.line;
        EXPECT_EQ(p(0x70), 0x123456u);
        EXPECT_EQ(p(0x71), 0x654321u);
    }
}

TEST_F(AsmCmd, AtThePcWithoutAnAddress) {
    int g, pp;
    ASSERT_EQ(reg_find(0, "pc", &g, &pp), 1);
    const uint32_t pc[3] = {0x90, 0, 0};
    ASSERT_EQ(reg_write(0, g, pp, pc), 1);
    put(0x90, {0x123456});
    ASSERT_TRUE(fe.run("asm nop"));
    EXPECT_EQ(p(0x90), 0u);
    ASSERT_TRUE(fe.run("asm rts"));
    EXPECT_EQ(p(0x90), 0x00000cu);
}

TEST_F(AsmCmd, DisassemblePagesCountsAndRanges) {
    std::vector<uint32_t> mem;
    for (int i = 0; i < 64; ++i) mem.push_back(0x000000);   // nop
    put(0x200, mem);
    put(0x204, words_of("jmp $1000", 0x204));                // two words at $204-$205
    ASSERT_TRUE(fe.run("disassemble p:$200#3"));
    std::vector<std::string> l = listing();
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0].substr(0, 9), "p:$000200");
    EXPECT_EQ(l[2].substr(0, 9), "p:$000202");

    // A range ending inside the two-word instruction prints it and stops.
    size_t before = listing().size();
    ASSERT_TRUE(fe.run("disassemble p:$203..$204"));
    l = listing();
    ASSERT_EQ(l.size() - before, 2u);
    EXPECT_NE(l.back().find("jmp >$1000"), std::string::npos) << l.back();

    // Two bare listings continue one another, a page each.
    before = listing().size();
    ASSERT_TRUE(fe.run("disassemble p:$206#1"));
    ASSERT_TRUE(fe.run("disassemble"));
    ASSERT_TRUE(fe.run("disassemble"));
    l = listing();
    size_t page = (size_t)(prompt_row - 1);
    ASSERT_EQ(l.size() - before, 1 + 2 * page);
    char want[16];
    std::snprintf(want, sizeof want, "p:$%06x", 0x207u + (unsigned)page);
    EXPECT_EQ(l[before + 1 + page].substr(0, 9), want);
    EXPECT_EQ(cur_device_state->dasm_continue, 1);
}

TEST_F(AsmCmd, LongListingsReadWholeBlocksAndShowWhatSingleLinesShow) {
    // 6000 words from $1000: across two block boundaries (2560 words each),
    // with two-word instructions wherever the mix puts them; one straddles
    // the first boundary for certain.
    std::vector<uint32_t> w = mixed_words(6000);
    const std::vector<uint32_t> jmp = words_of("jmp $1234", 0);
    w[2559] = jmp[0];
    w[2560] = jmp[1];
    put(0x1000, w);
    const uint32_t mask = p_mask();
    std::vector<std::string> want = single_lines(0x1000, 6000, mask);
    std::vector<std::string> l;
    {
        count_link_reads counter;
        l = all_lines_of("disassemble p:$1000..$276f");
        // A probe read, then the words in whole blocks: not one read per line.
        EXPECT_LE(link_reads, 1 + (6000 + 2559) / 2560 + 1);
    }
    ASSERT_GT(l.size(), 3000u);
    want.resize(l.size());
    EXPECT_EQ(l, want);
    EXPECT_LE(l.back().substr(0, 9), std::string("p:$00276f"));
    // The next bare listing goes on right after the range's last instruction.
    uint32_t next = cur_device_state->dasm_address;
    EXPECT_GE(next, 0x2770u);
    EXPECT_LE(next, 0x2771u);

    // Counted listings and pages read the same words.
    for (const char *line : {"disassemble p:$19fb#12", "disassemble p:$19fd"}) {
        l = all_lines_of(line);
        ASSERT_FALSE(l.empty()) << line;
        uint32_t first = (uint32_t)std::stoul(l[0].substr(3, 6), nullptr, 16);
        EXPECT_EQ(l, single_lines(first, (int)l.size(), mask)) << line;
    }
}

TEST_F(AsmCmd, ListingWrapsAtTheTopOfTheRegion) {
    const uint32_t mask = p_mask();
    const std::vector<uint32_t> jmp = words_of("jmp $1234", 0);
    put(mask - 2, {0x00000c, jmp[0]});     // rts, then a jump whose second word is past the top
    put(0, {jmp[0], jmp[1], 0x00000c, 0});
    std::vector<std::string> want;
    for (uint32_t a : {mask - 2, mask - 1, mask}) {
        std::string line;
        ASSERT_GT(format_dasm_line(0, a, line, 0), 0);
        want.push_back(line);
    }
    std::vector<std::string> low = single_lines(0, 3, mask);
    want.insert(want.end(), low.begin(), low.end());
    // $top-1 holds a jump: it takes the word past the top, and the listing
    // then wraps to 0 (one word of the jump is past the end).
    char cmd[64];
    std::snprintf(cmd, sizeof cmd, "disassemble p:$%x#5", mask - 2);
    std::vector<std::string> l = all_lines_of(cmd);
    ASSERT_EQ(l.size(), 5u);
    EXPECT_EQ(l[0], want[0]);
    EXPECT_EQ(l[1], want[1]);
    EXPECT_EQ(l[2].substr(0, 9), "p:$000000") << "the jump's second word is past the top";
    EXPECT_EQ(l[2], want[3]);
    EXPECT_EQ(l[3], want[4]);
    EXPECT_EQ(l[4], want[5]);
    // A range that wraps lists the same lines.
    std::snprintf(cmd, sizeof cmd, "disassemble p:$%x..$3", mask - 2);
    l = all_lines_of(cmd);
    ASSERT_EQ(l.size(), 5u);
    EXPECT_EQ(l[4], want[5]);
}

TEST_F(AsmCmd, ListingShowsTheLabelsOfEffectiveAddresses) {
    const std::string dir = fe.work_dir();
    const std::string cld = fixture::make_cld(dir, "labels", R"(
section .txt 0 0
section .dat 1 0
section .txt 0 0x400
data 0 0 0 0 0 0 0 0
section .dat 1 0x20
data 0 0
sym start 210 0x400 0 3 0
sym target 213 0x406 0 3 0
sym counter 210 0x20 1 4 0
)");
    ASSERT_FALSE(cld.empty());
    ASSERT_EQ(coff_load(0, cld.c_str()), 0);
    std::vector<uint32_t> w = words_of("jmp $406", 0x400);
    const std::vector<uint32_t> mv = words_of("move x:$21,a", 0x401);
    w.insert(w.end(), mv.begin(), mv.end());
    w.push_back(0);
    put(0x400, w);
    std::vector<std::string> l = all_lines_of("disassemble p:$400#3");
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0], "p:$000400 0c0406        = jmp <$406 ; p:target");
    EXPECT_NE(l[1].find(" ; x:(counter+1)"), std::string::npos) << l[1];
    EXPECT_EQ(l, single_lines(0x400, 3, p_mask()));
}

TEST_F(AsmCmd, ABreakEndsAListingAtAPageAndTheNextListingGoesOn) {
    put(0x2000, mixed_words(4096));
    fe.set_session_rows(10);
    fe.more_answers = {true, false};
    std::vector<std::string> l = all_lines_of("disassemble p:$2000..$2fff");
    device_table[0]->abort = 0;
    EXPECT_GE(l.size(), (size_t)prompt_row);
    EXPECT_LE(l.size(), (size_t)(2 * prompt_row + 1));
    EXPECT_EQ(l, single_lines(0x2000, (int)l.size(), p_mask()));
    // The next bare listing starts right after the last line shown.
    std::string last = l.back();
    uint32_t last_address = (uint32_t)std::stoul(last.substr(3, 6), nullptr, 16);
    std::string line;
    int n = format_dasm_line(0, last_address, line, 0);
    ASSERT_GT(n, 0);
    l = all_lines_of("disassemble");
    ASSERT_FALSE(l.empty());
    char want[16];
    std::snprintf(want, sizeof want, "p:$%06x", last_address + (uint32_t)n);
    EXPECT_EQ(l[0].substr(0, 9), want);
}

TEST_F(AsmCmd, AListingStopsWhereTheInstructionsOwnWordsCannotBeRead) {
    // A failing word ends the listing at the first instruction whose four
    // words reach it, however far ahead the listing reads.
    put(0x3000, std::vector<uint32_t>(64, 0));
    sim_board *b = sim_card_board();
    for (const char *cmd : {"disassemble p:$3000..$303f", "disassemble p:$3000#40", "disassemble p:$3000"}) {
        b->faults.mem_fail = -1;
        b->faults.mem_space = SIM_SPACE_P;
        b->faults.mem_addr = 0x3010;
        size_t errors = fe.errors.size();
        std::vector<std::string> l = all_lines_of(cmd);
        b->faults = sim_faults{};
        EXPECT_EQ(l.size(), std::min<size_t>(0x0d, (size_t)(prompt_row - 1))) << cmd;
        ASSERT_GT(fe.errors.size(), errors) << cmd;
        EXPECT_EQ(fe.errors.back(), "Error reading memory") << cmd;
    }
}

TEST_F(AsmCmd, InteractiveAssembler) {
    put(0x300, {0x000000, 0x00000c, 0x000000, 0x000000});
    std::string nop = "Change: nop", rts = "Change: rts";
    fe.edits = {
        {nop, 13},                       // $300 unchanged: next
        {rts, 13},                       // $301 unchanged: next
        {"Change: move x:(r0)+,x0 y:(r1)+,y0", 13},   // an error: the line again
        {"Change: jmp $1234", 13},       // $302 written, two words
        {"Change: nop", 21},             // Ctrl-U: back to $303
        {"Change: nop", 21},             // back to $302
        {"Change: jmp >$1234", 14},      // Ctrl-N over the two words
        {"Change: nop", 27},             // $304: leave
    };
    ASSERT_TRUE(fe.run("asm p:$300"));
    EXPECT_TRUE(fe.edits.empty());
    EXPECT_EQ(p(0x300), 0u);
    EXPECT_EQ(p(0x301), 0x00000cu);
    EXPECT_EQ(p(0x302), 0x0af080u);
    EXPECT_EQ(p(0x303), 0x001234u);
    ASSERT_FALSE(fe.error_lines.empty());
    bool shown = false;
    for (const std::string &e : fe.error_lines)
        if (e.find("Invalid XY address register specification") != std::string::npos) shown = true;
    EXPECT_TRUE(shown);
    bool logged = false;
    for (const std::string &l : fe.plain_lines())
        if (l == "asm p:$000302 jmp $1234") logged = true;
    EXPECT_TRUE(logged);
    // Unchanged lines are not written again.
    for (const std::string &l : fe.plain_lines()) {
        EXPECT_EQ(l.find("asm p:$000300"), std::string::npos) << l;
        EXPECT_EQ(l.find("asm p:$000301"), std::string::npos) << l;
    }
    EXPECT_EQ(cur_device_state->current_address, 0x304u);
}

}  // namespace
