// Peripheral streams: the input-file reader on its own, then the input and
// output commands against a small program on the simulated board that asks
// for words and hands words over through debug instructions.
#include <gtest/gtest.h>

#include <filesystem>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/cmdline/cmd_tokenize.h"
#include "engine/cmdline/engine_line.h"
#include "engine/session/macro_file.h"
#include "engine/run/run_service.h"
#include "engine/session/scr_screen.h"
#include "engine/session/sess_print.h"
#include "engine/run/stream_io.h"
#include "instr/asm_line.h"
#include "platform/clock.h"
#include "platform/port.h"
#include "sim/sim_board.h"
#include "sim/sim_card.h"
#include "support/special_files.h"
#include "support/test_board.h"
#include "support/test_fe.h"
#include "target/device.h"
#include "target/devtype.h"
#include "link/link.h"
#include "link/link_start.h"
#include "target/mem_access.h"
#include "target/reg_access.h"

namespace {

void write_file(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Value format of the x region of the current device's type.
uint32_t x_format() {
    for (int i = 0; i < cur_device_type->region_count; ++i)
        if (!std::strcmp(cur_device_type->regions[i].name, "x"))
            return cur_device_type->regions[i].value_format;
    ADD_FAILURE() << "no x region";
    return 0;
}

struct reader_case {
    const char *text;
    int radix;
    int request;
    std::vector<uint32_t> words;
    bool eof;
};

TEST(StreamReader, FileTextToDeliveredWords) {
    test_fe fe;
    const reader_case cases[] = {
        {"1 2 (3 4)#2 5", STREAM_RADIX_HEX, 10, {1, 2, 3, 4, 3, 4, 5}, true},
        {"7 # 3", STREAM_RADIX_HEX, 10, {7, 7, 7}, true},
        {"7#3 8", STREAM_RADIX_HEX, 10, {7, 7, 7, 8}, true},
        {"1 ; 2 3 are a comment\n4 ;\n;(5)\n6", STREAM_RADIX_HEX, 10, {1, 4, 6}, true},
        {"$ff %101 `10 -5 10", STREAM_RADIX_HEX, 10, {0xff, 5, 10, 0xfffffb, 0x10}, true},
        {"$ff %101 `10 -5 10", STREAM_RADIX_DECIMAL, 10, {0xff, 5, 10, 0xfffffb, 10}, true},
        {"$ff %101 `10 -5 10", STREAM_RADIX_UNSIGNED, 10, {0xff, 5, 10, 0xfffffb, 10}, true},
        {"$ff %101 `10 10", STREAM_RADIX_BINARY, 10, {0xff, 5, 10, 2}, true},
        {"$-10 %-1", STREAM_RADIX_HEX, 10, {0xfffff0, 0xffffff}, true},
        // A number stopping at "." is a fraction, in any radix but with a prefix.
        {"0.5 -0.25", STREAM_RADIX_HEX, 10, {0x400000, 0xe00000}, true},
        {"0.5 -0.25", STREAM_RADIX_FLOAT, 10, {0x400000, 0xe00000}, true},
        {"0.5", STREAM_RADIX_DECIMAL, 10, {0x400000}, true},
        {"((1)#2 2)#2 9", STREAM_RADIX_HEX, 10, {1, 1, 2, 1, 1, 2, 9}, true},
        {"(1 (2 3)#2)#2", STREAM_RADIX_HEX, 20, {1, 2, 3, 2, 3, 1, 2, 3, 2, 3}, true},
        {"(1 2)#1 3", STREAM_RADIX_HEX, 10, {1, 2, 3}, true},
        // Without end: "))" or no count at all.
        {"(1 2))", STREAM_RADIX_HEX, 5, {1, 2, 1, 2, 1}, false},
        {"(4 5)", STREAM_RADIX_HEX, 5, {4, 5, 4, 5, 4}, false},
        {"(1)#2 7 # 2", STREAM_RADIX_HEX, 3, {1, 1, 7}, false},
        // Values as wide as the word, either signed or unsigned.
        {"$7fffff $-800000 $ffffff", STREAM_RADIX_HEX, 5, {0x7fffff, 0x800000, 0xffffff}, true},
        {"", STREAM_RADIX_HEX, 3, {}, true},
        {") 1", STREAM_RADIX_HEX, 3, {1}, true},
    };
    const std::string path = fe.work_dir() + "/reader.io";
    for (const reader_case &c : cases) {
        write_file(path, c.text);
        io_stream s{};
        s.radix = c.radix;
        s.file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(s.file, nullptr);
        std::vector<uint32_t> words(2 * (size_t)c.request);
        int eof = 0;
        int n = io_stream_take(&s, x_format(), c.request, words.data(), &eof);
        std::vector<uint32_t> got;
        for (int i = 0; i < n; ++i) got.push_back(words[2 * (size_t)i]);
        EXPECT_EQ(got, c.words) << c.text << " radix " << c.radix;
        EXPECT_EQ(eof != 0, c.eof) << c.text;
        if (c.eof) {
            EXPECT_EQ(s.repeat, -1) << c.text;
        }
        io_stream *head = static_cast<io_stream *>(std::calloc(1, sizeof(io_stream)));
        io_stream *copy = static_cast<io_stream *>(std::malloc(sizeof(io_stream)));
        *copy = s;
        copy->number = 1;
        head->next = copy;
        io_stream_remove(&head, 1);   // closes the file and frees the groups
        EXPECT_EQ(head, nullptr);
    }
}

// A malformed file stops the read at the fault with the words before it;
// none of these may loop, however many words the target asks for.
TEST(StreamReader, MalformedFilesStopAtTheFault) {
    test_fe fe;
    struct bad_case {
        const char *text;
        std::vector<uint32_t> words;
        long at;
    };
    const bad_case cases[] = {
        // Repeat groups that give no value on a pass.
        {"(#))", {}, 2},
        {"(#)", {}, 2},
        {"( ## )", {}, 5},
        {"3 #(#)", {3}, 5},
        {"())", {}, 1},
        {"1 (2 ())#3", {1, 2}, 6},
        // Values wider than the 24-bit word.
        {"$-8000000000000000", {}, 0},
        {"1 $1000000", {1}, 2},
        {"$-800001", {}, 0},
        {"99999999999999999999999", {}, 0},
    };
    const std::string path = fe.work_dir() + "/bad.io";
    for (const bad_case &c : cases) {
        write_file(path, c.text);
        io_stream s{};
        s.radix = STREAM_RADIX_HEX;
        s.file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(s.file, nullptr);
        std::vector<uint32_t> words(2 * 1000);
        int eof = 0;
        int n = io_stream_take(&s, x_format(), 1000, words.data(), &eof);
        std::vector<uint32_t> got;
        for (int i = 0; i < n; ++i) got.push_back(words[2 * (size_t)i]);
        EXPECT_EQ(got, c.words) << c.text;
        EXPECT_NE(s.failure, nullptr) << c.text;
        EXPECT_EQ(s.failure_at, c.at) << c.text;
        EXPECT_EQ(eof, 0) << c.text;
        // The stream is spent: the next request meets end of file.
        EXPECT_EQ(io_stream_take(&s, x_format(), 1, words.data(), &eof), 0) << c.text;
        EXPECT_EQ(eof, 1) << c.text;
        EXPECT_EQ(s.failure, nullptr) << c.text;
        std::fclose(s.file);
    }
}

// A user break stops a read between values; the stream keeps its place.
TEST(StreamReader, UserBreakStopsTheReadAndKeepsThePlace) {
    test_fe fe;
    const std::string path = fe.work_dir() + "/break.io";
    write_file(path, "1 (2 3)#2 4");
    io_stream s{};
    s.radix = STREAM_RADIX_HEX;
    s.file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(s.file, nullptr);
    uint32_t words[2 * 8];
    int eof = 0;
    ASSERT_EQ(io_stream_take(&s, x_format(), 2, words, &eof), 2);
    user_break_request = 1;
    EXPECT_EQ(io_stream_take(&s, x_format(), 4, words, &eof), 0);
    ASSERT_NE(s.failure, nullptr);
    EXPECT_STREQ(s.failure, "stopped by the user");
    EXPECT_EQ(eof, 0);
    cur_device_record->abort = 0;
    ASSERT_EQ(io_stream_take(&s, x_format(), 4, words, &eof), 4);
    EXPECT_EQ(words[0], 3u);
    EXPECT_EQ(words[2], 2u);
    EXPECT_EQ(words[4], 3u);
    EXPECT_EQ(words[6], 4u);
    std::fclose(s.file);
}

TEST(StreamReader, ValuesAskedFromTheUser) {
    test_fe fe;
    const std::string path = fe.work_dir() + "/ask.io";
    write_file(path, "1 t 3 t 9");
    static std::vector<std::string> answers;
    static std::vector<std::string> prompts;
    answers = {"$20"};
    prompts.clear();
    auto keep = io_ask_value;
    io_ask_value = [](io_stream *s, char *text, int size) {
        prompts.push_back(s->name);
        if (answers.empty()) return 27;
        std::snprintf(text, (size_t)size, "%s", answers.front().c_str());
        answers.erase(answers.begin());
        return 13;
    };
    io_stream s{};
    s.radix = STREAM_RADIX_HEX;
    std::snprintf(s.name, sizeof s.name, "ask");
    s.file = std::fopen(path.c_str(), "rb");
    uint32_t words[20];
    int eof = 0;
    int n = io_stream_take(&s, x_format(), 10, words, &eof);
    io_ask_value = keep;
    std::fclose(s.file);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(words[0], 1u);
    EXPECT_EQ(words[2], 0x20u);
    EXPECT_EQ(words[4], 3u);
    EXPECT_EQ(eof, 1);   // escape at the second question ends the stream
    EXPECT_EQ(prompts.size(), 2u);
}

TEST(StreamReader, ValuePromptThroughTheLineEditor) {
    test_fe fe;
    const std::string path = fe.work_dir() + "/ask2.io";
    write_file(path, "t1 t2");
    // The editor returns the whole line: the prompt, then the typed value.
    fe.edits = {{"Enter decimal value for data:12", 13}, {"Enter decimal value for data:", 27}};
    io_stream s{};
    s.radix = STREAM_RADIX_DECIMAL;
    std::snprintf(s.name, sizeof s.name, "data");
    s.file = std::fopen(path.c_str(), "rb");
    uint32_t words[8];
    int eof = 0;
    EXPECT_EQ(io_stream_take(&s, x_format(), 4, words, &eof), 1);
    std::fclose(s.file);
    EXPECT_EQ(words[0], 12u);
    EXPECT_EQ(eof, 1);
    EXPECT_TRUE(fe.edits.empty());
}

// ------------------------------------------------------- against the board

// Program: r0 := buffer, r1 := space, x0 := request, then the stream's debug
// instruction at STREAM_AT and an unbound debug instruction after it, which
// ends the run.
const uint32_t STREAM_AT = 5;

class StreamSim : public ::testing::Test {
protected:
    test_fe fe{1};

    void SetUp() override {
        test_board_start();
    }
    void TearDown() override { test_board_stop(); }

    void assemble(uint32_t &pc, const std::string &text) {
        asm_encode_line(text.c_str(), pc);
        ASSERT_GT(asm_output.word_count, 0) << text;
        for (int i = 0; i < asm_output.word_count; ++i) {
            uint32_t w[2] = {asm_output.words[i], 0};
            ASSERT_EQ(mem_write(0, 0, pc++, w), 1);
        }
    }
    void program(int stream, int count, uint32_t buffer, int space) {
        char x0[64];
        std::snprintf(x0, sizeof x0, "move #$%06x,x0", (unsigned)((stream << 16) | count));
        uint32_t pc = 0;
        assemble(pc, "move #$" + hex(buffer) + ",r0");
        assemble(pc, "move #" + std::to_string(space) + ",r1");
        assemble(pc, x0);
        while (pc < STREAM_AT) assemble(pc, "nop");
        ASSERT_EQ(pc, STREAM_AT);
        assemble(pc, "debug");
        assemble(pc, "debug");
        set_reg("pc", 0);
    }
    static std::string hex(uint32_t v) {
        char b[16];
        std::snprintf(b, sizeof b, "%x", (unsigned)v);
        return b;
    }
    void set_reg(const char *name, uint32_t value) {
        int g, p;
        ASSERT_EQ(reg_find(0, name, &g, &p), 1) << name;
        const uint32_t v[3] = {value, 0, 0};
        ASSERT_EQ(reg_write(0, g, p, v), 1) << name;
    }
    uint32_t reg(const char *name) { return test_board_reg(name); }
    std::vector<uint32_t> words(int code, uint32_t at, int n) {
        std::vector<uint32_t> out;
        for (int i = 0; i < n; ++i) {
            uint32_t w[2] = {0, 0};
            EXPECT_EQ(mem_read(0, code, at + (uint32_t)i, w), 1);
            out.push_back(w[0]);
        }
        return out;
    }
    void fill(int code, uint32_t at, const std::vector<uint32_t> &values) {
        for (size_t i = 0; i < values.size(); ++i) {
            uint32_t w[2] = {values[i], 0};
            ASSERT_EQ(mem_write(0, code, at + (uint32_t)i, w), 1);
        }
    }
    // Runs the program to its unbound debug instruction.
    void go() {
        ASSERT_TRUE(fe.run("go")) << (fe.refusals.empty() ? "" : fe.refusals.back().message);
        for (int i = 0; i < 2000 && cur_device_state->running; ++i)
            if (run_service_device(0) < 0) break;
        EXPECT_EQ(cur_device_state->running, 0);
        EXPECT_EQ(stop_pc(0), (int64_t)STREAM_AT + 1) << "the run ended elsewhere";
        ASSERT_FALSE(fe.errors.empty());
        EXPECT_EQ(fe.errors.back(), "Stopped at debug instruction in user program");
    }
    std::vector<std::string> output_of(const std::string &line) {
        long before = sess_lines_appended;
        EXPECT_TRUE(fe.run(line)) << line << ": " << (fe.refusals.empty() ? "" : fe.refusals.back().message);
        std::vector<std::string> all = fe.plain_lines();
        size_t added = (size_t)(sess_lines_appended - before);
        if (added > all.size()) added = all.size();
        std::vector<std::string> out(all.end() - (long)added, all.end());
        if (!out.empty()) out.erase(out.begin());   // the echo
        return out;
    }
    // The session lines printed since sess_lines_appended was `before`.
    std::vector<std::string> lines_since(long before) {
        std::vector<std::string> all = fe.plain_lines();
        size_t added = (size_t)(sess_lines_appended - before);
        if (added > all.size()) added = all.size();
        return std::vector<std::string>(all.end() - (long)added, all.end());
    }
    int lines_with(const std::string &text) {
        int n = 0;
        for (const std::string &l : fe.plain_lines())
            if (l.find(text) != std::string::npos) ++n;
        return n;
    }
};

TEST_F(StreamSim, InputFillsTheBufferFromTheFile) {
    write_file(fe.work_dir() + "/data.io", "5 6 (7)#2 8");
    program(1, 3, 0x100, 1);
    fill(1, 0x100, {0xaaaaaa, 0xaaaaaa, 0xaaaaaa, 0xaaaaaa});
    ASSERT_TRUE(fe.run("input p:$5 data"));
    go();
    EXPECT_EQ(words(1, 0x100, 4), (std::vector<uint32_t>{5, 6, 7, 0xaaaaaa}));
    EXPECT_EQ(reg("sr") & 1u, 0u);
    // The next request goes on where the last one stopped.
    program(1, 3, 0x100, 2);
    go();
    EXPECT_EQ(words(2, 0x100, 2), (std::vector<uint32_t>{7, 8}));
}

TEST_F(StreamSim, EndOfFileDeliversTheRestAndSetsTheCarry) {
    write_file(fe.work_dir() + "/four.io", "1 2 3 4");
    program(1, 10, 0x20, 1);
    fill(1, 0x20, std::vector<uint32_t>(10, 0x555555));
    set_reg("sr", reg("sr") & ~1u);
    ASSERT_TRUE(fe.run("input p:5 four"));
    go();
    std::vector<uint32_t> expect = {1, 2, 3, 4, 0x555555, 0x555555};
    EXPECT_EQ(words(1, 0x20, 6), expect);
    EXPECT_EQ(lines_with("{EKM#0 End of input file #1}") + lines_with("EKM#0 End of input file #1"), 1);
    EXPECT_EQ(reg("sr") & 1u, 1u);
    // A stream at its end stays bound and keeps reporting the end.
    program(1, 2, 0x20, 1);
    set_reg("sr", reg("sr") & ~1u);
    go();
    EXPECT_EQ(reg("sr") & 1u, 1u);
    EXPECT_EQ(lines_with("End of input file #1"), 2);
}

// A four-byte input file with an empty repeat group used to hang the
// debugger at the target's first read; now the stop fails with the file
// position and the program stays at its request.
TEST_F(StreamSim, EmptyRepeatGroupStopsTheRunWithTheFilePosition) {
    write_file(fe.work_dir() + "/empty.io", "(#))");
    ASSERT_TRUE(fe.run("input p:5 empty"));
    program(1, 4, 0x20, 1);
    ASSERT_TRUE(fe.run("go"));
    for (int i = 0; i < 2000 && cur_device_state->running; ++i)
        if (run_service_device(0) < 0) break;
    EXPECT_EQ(cur_device_state->running, 0);
    EXPECT_EQ(stop_pc(0), (int64_t)STREAM_AT);
    EXPECT_EQ(lines_with("empty.io at byte 2, repeat group without values"), 1);
    ASSERT_FALSE(fe.errors.empty());
    EXPECT_EQ(fe.errors.back(), "Error servicing io");
}

TEST_F(StreamSim, EndOfFileBreakpointHaltsAtTheRequest) {
    write_file(fe.work_dir() + "/two.io", "1 2");
    ASSERT_TRUE(fe.run("input p:5 two"));
    ASSERT_TRUE(fe.run("b eof #1"));
    program(1, 2, 0x20, 1);
    ASSERT_TRUE(fe.run("go"));
    for (int i = 0; i < 2000 && cur_device_state->running; ++i)
        if (run_service_device(0) < 0) break;
    // Two values were there: no end of file yet, the run ends further on.
    EXPECT_EQ(stop_pc(0), (int64_t)STREAM_AT + 1);
    program(1, 2, 0x20, 1);
    ASSERT_TRUE(fe.run("go"));
    for (int i = 0; i < 2000 && cur_device_state->running; ++i)
        if (run_service_device(0) < 0) break;
    EXPECT_EQ(cur_device_state->running, 0);
    EXPECT_EQ(stop_pc(0), (int64_t)STREAM_AT);
    EXPECT_EQ(lines_with("Break #1"), 1);
}

struct eof_break_case {
    const char *line;   // the breakpoint
    int ending;         // the stream whose file ends at the request
    bool halts;
};

TEST_F(StreamSim, EndOfFileBreakpointActsOnTheStreamItNames) {
    // Two streams at one address: a breakpoint naming a stream halts at that
    // stream's end only; without a number (or #0) any stream's end halts.
    const eof_break_case cases[] = {
        {"b eof #2", 1, false}, {"b eof #2", 2, true}, {"b eof #1", 2, false},
        {"b eof #1", 1, true},  {"b eof", 1, true},    {"b eof", 2, true},
        {"b eof #0", 2, true},
    };
    write_file(fe.work_dir() + "/first.io", "11");
    write_file(fe.work_dir() + "/second.io", "22");
    for (const eof_break_case &c : cases) {
        SCOPED_TRACE(std::string(c.line) + ", stream " + std::to_string(c.ending) + " ends");
        ASSERT_TRUE(fe.run("input off"));
        ASSERT_TRUE(fe.run("b off"));
        ASSERT_TRUE(fe.run("input #1 p:5 first"));
        ASSERT_TRUE(fe.run("input #2 p:5 second"));
        ASSERT_TRUE(fe.run(c.line));
        // Two words asked from a file holding one: the stream ends here.
        program(c.ending, 2, 0x60, 1);
        fill(1, 0x60, {0, 0});
        set_reg("sr", reg("sr") & ~1u);
        fe.errors.clear();
        const long before = sess_lines_appended;
        ASSERT_TRUE(fe.run("go"));
        for (int i = 0; i < 2000 && cur_device_state->running; ++i)
            if (run_service_device(0) < 0) break;
        EXPECT_EQ(cur_device_state->running, 0);
        EXPECT_EQ(words(1, 0x60, 1)[0], c.ending == 1 ? 0x11u : 0x22u);
        const std::vector<std::string> printed = lines_since(before);
        auto count = [&](const std::string &part) {
            int n = 0;
            for (const std::string &l : printed) n += l.find(part) != std::string::npos;
            return n;
        };
        EXPECT_EQ(count("End of input file #" + std::to_string(c.ending)), 1);
        EXPECT_EQ(reg("sr") & 1u, 1u);
        if (c.halts) {
            EXPECT_EQ(stop_pc(0), (int64_t)STREAM_AT);
            EXPECT_EQ(count("Break #1"), 1);
            EXPECT_TRUE(fe.errors.empty()) << fe.errors.front();
        } else {
            // The stream took the request and the program ran on to the
            // unbound debug instruction after it.
            EXPECT_EQ(stop_pc(0), (int64_t)STREAM_AT + 1);
            EXPECT_EQ(count("Break #1"), 0);
            ASSERT_FALSE(fe.errors.empty());
            EXPECT_EQ(fe.errors.back(), "Stopped at debug instruction in user program");
        }
    }
}

TEST_F(StreamSim, LongSpaceTakesBothWordsOfAValue) {
    // In l a value fills the address's Y word (low) and X word (high).
    write_file(fe.work_dir() + "/long.io", "$123456abcdef 5");
    program(1, 2, 0x50, 3);
    ASSERT_TRUE(fe.run("input dv0 p:5 long"));
    go();
    EXPECT_EQ(words(2, 0x50, 2), (std::vector<uint32_t>{0xabcdef, 5}));
    EXPECT_EQ(words(1, 0x50, 2), (std::vector<uint32_t>{0x123456, 0}));
}

TEST_F(StreamSim, TheRequestNumberPicksTheStream) {
    write_file(fe.work_dir() + "/one.io", "11 11");
    write_file(fe.work_dir() + "/two.io", "22 22");
    write_file(fe.work_dir() + "/three.io", "33 33");
    ASSERT_TRUE(fe.run("input p:5 one"));
    ASSERT_TRUE(fe.run("input #3 p:5 three"));
    ASSERT_TRUE(fe.run("input p:5 two"));   // the lowest free number: 2
    const std::vector<std::string> listing = output_of("input");
    ASSERT_EQ(listing.size(), 3u);
    EXPECT_NE(listing[0].find("#1. Input file: "), std::string::npos) << listing[0];
    EXPECT_NE(listing[1].find("two.io at address p:$5"), std::string::npos) << listing[1];
    EXPECT_EQ(listing[2].rfind("#3. Input file: ", 0), 0u) << listing[2];
    for (int stream : {2, 3, 1}) {
        program(stream, 1, 0x40, 1);
        go();
        EXPECT_EQ(words(1, 0x40, 1)[0], (uint32_t)(stream == 1 ? 0x11 : stream == 2 ? 0x22 : 0x33));
    }
    // A request for a stream nobody bound is not claimed.
    program(4, 1, 0x40, 1);
    ASSERT_TRUE(fe.run("go"));
    for (int i = 0; i < 2000 && cur_device_state->running; ++i)
        if (run_service_device(0) < 0) break;
    EXPECT_EQ(stop_pc(0), (int64_t)STREAM_AT);
    ASSERT_TRUE(fe.run("input #2 off"));
    EXPECT_EQ(output_of("input").size(), 2u);
    EXPECT_EQ(output_of("input #3").size(), 1u);
    ASSERT_TRUE(fe.run("input off"));
    EXPECT_EQ(cur_device_state->input_streams, nullptr);
    // A list of numbers and ranges.
    for (const char *name : {"one", "two", "three", "one", "two"}) ASSERT_TRUE(fe.run(std::string("input p:5 ") + name));
    ASSERT_TRUE(fe.run("input #1,3..4 off"));
    const std::vector<std::string> left = output_of("input");
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].rfind("#2. ", 0), 0u) << left[0];
    EXPECT_EQ(left[1].rfind("#5. ", 0), 0u) << left[1];
    EXPECT_FALSE(fe.run("input #1,x off"));
    EXPECT_FALSE(fe.run("input #1,2"));
}

TEST_F(StreamSim, MissingInputFileIsNotBound) {
    ASSERT_TRUE(fe.run("input p:5 nosuch"));
    EXPECT_EQ(lines_with("Error opening:"), 1);
    EXPECT_TRUE(output_of("input").empty());
}

// A file name holding braces (here from the working directory) is named
// as it is in the highlighted error line, not taken for markup.
TEST_F(StreamSim, FileNamesWithBracesAreNamedAsTheyAre) {
    const std::string dir = fe.work_dir() + "/w{1}";
    ASSERT_TRUE(std::filesystem::create_directory(dir));
    ASSERT_TRUE(fe.run("path " + dir));
    for (const char *line : {"input p:5 nosuch", "output p:5 nodir/out -o"}) {
        SCOPED_TRACE(line);
        int before = lines_with("Error opening:" + dir + "/");
        ASSERT_TRUE(fe.run(line));
        EXPECT_EQ(lines_with("Error opening:" + dir + "/"), before + 1);
    }
}

struct output_case {
    const char *option;
    std::vector<std::string> lines;
};

TEST_F(StreamSim, OutputWritesOneValuePerLineInTheRadix) {
    const output_case cases[] = {
        {"", {"000005", "fffffe", "400000"}},
        {"-rh", {"000005", "fffffe", "400000"}},
        {"-rd", {"0000005", "-000002", "4194304"}},
        {"-rf", {" 0.0000006", "-0.0000002", " 0.5000000"}},
        {"-rb", {"000000000000000000000101", "111111111111111111111110", "010000000000000000000000"}},
        {"-ru", {"0000005", "16777214", "4194304"}},
    };
    for (const output_case &c : cases) {
        program(2, 3, 0x80, 2);
        fill(2, 0x80, {5, 0xfffffe, 0x400000});
        ASSERT_TRUE(fe.run(std::string("output #2 p:5 out -o ") + c.option));
        go();
        std::string expect;
        for (const std::string &l : c.lines) expect += l + "\n";
        EXPECT_EQ(read_file(fe.work_dir() + "/out.io"), expect) << c.option;
    }
    // Append adds the next request's words.
    ASSERT_TRUE(fe.run("output #2 p:5 out -a -rh"));
    program(2, 1, 0x80, 2);
    go();
    EXPECT_EQ(read_file(fe.work_dir() + "/out.io"), "0000005\n16777214\n4194304\n" "000005\n");
}

TEST_F(StreamSim, OutputFileThatCannotBeOpenedWritesToTheSession) {
    ASSERT_TRUE(fe.run("output p:5 nodir/out -o -rh"));
    EXPECT_EQ(lines_with("Error opening:"), 1);
    const std::vector<std::string> listing = output_of("output");
    ASSERT_EQ(listing.size(), 1u);
    EXPECT_NE(listing[0].find("nodir/out.io at address p:$5"), std::string::npos) << listing[0];
    program(1, 2, 0x10, 1);
    fill(1, 0x10, {0x123456, 0xabcdef});
    go();
    EXPECT_EQ(lines_with("123456"), 1);
    EXPECT_EQ(lines_with("abcdef"), 1);
    EXPECT_FALSE(std::ifstream(fe.work_dir() + "/nodir/out.io").good());
}

// A full disk: the first word that cannot be written names the file, once;
// the stream's file is closed, and that word and the rest go to the
// session, so none is lost without a trace.
TEST_F(StreamSim, OutputFileThatCannotBeWrittenIsNamedAndTheWordsGoToTheSession) {
    ASSERT_TRUE(fe.run("output #1 p:5 out -o -rh"));
    program(1, 3, 0x10, 1);
    fill(1, 0x10, {0x123456, 0xabcdef, 0x654321});
    {
        full_disk full(10);  // room for the first line and a part of the second
        go();
    }
    int reports = 0;
    for (const std::string &e : fe.errors) reports += e.rfind("Error writing file:", 0) == 0;
    EXPECT_EQ(reports, 1);
    EXPECT_NE(std::find(fe.errors.begin(), fe.errors.end(), "Error writing file:" + fe.work_dir() + "/out.io"),
              fe.errors.end());
    // The file holds the whole values only: not the part of the second
    // the disk took, which would read back as a value of its own.
    EXPECT_EQ(read_file(fe.work_dir() + "/out.io"), "123456\n");
    EXPECT_EQ(lines_with("abcdef"), 1);
    EXPECT_EQ(lines_with("654321"), 1);
    ASSERT_NE(cur_device_state->output_streams, nullptr);
    ASSERT_NE(cur_device_state->output_streams->next, nullptr);
    EXPECT_EQ(cur_device_state->output_streams->next->file, nullptr);
    // The listing shows where its words go now: the session, not the file.
    EXPECT_EQ(output_of("output"), std::vector<std::string>{"#1. Output file: term at address p:$5"});
}

TEST_F(StreamSim, OutputToTermPrintsToTheSession) {
    ASSERT_TRUE(fe.run("output p:5 term -rh"));
    const std::vector<std::string> listing = output_of("output");
    ASSERT_EQ(listing.size(), 1u);
    EXPECT_EQ(listing[0], "#1. Output file: term at address p:$5");
    program(1, 2, 0x10, 1);
    fill(1, 0x10, {0x123456, 0xabcdef});
    go();
    EXPECT_EQ(lines_with("123456"), 1);
    EXPECT_EQ(lines_with("abcdef"), 1);
}

TEST_F(StreamSim, CommandRefusals) {
    const char *bad[] = {"input #0", "input p:5", "input p:5 f -rq", "output p:5 f -a -a",
                         "input p:5 f -a", "output off x"};
    for (const char *line : bad) EXPECT_FALSE(fe.run(line)) << line;
}

TEST_F(StreamSim, CommandFileSkipsTheTerminalInput) {
    // A file cannot answer the line prompts: "input ... term" is skipped and
    // the lines around it run.
    write_file(fe.work_dir() + "/data.io", "4");
    write_file(fe.work_dir() + "/bind.cmd", "input p:5 term\ninput p:6 data\ninput #3 p:7 term -rd\n; done\n");
    ASSERT_TRUE(fe.run("bind"));
    for (int guard = 0; macro_active && guard < 100; ++guard) {
        char buf[LINE_BUFFER] = {};
        macro_next_line(current_device, buf);
        if (macro_active) engine_execute_checked_line(buf);
    }
    EXPECT_EQ(macro_active, 0);
    EXPECT_TRUE(fe.edits.empty());   // no line was asked for
    EXPECT_TRUE(fe.errors.empty()) << fe.errors.front();
    EXPECT_EQ(read_file(fe.work_dir() + "/term0000.io"), "") << "a terminal input file was made";
    const std::vector<std::string> listing = output_of("input");
    ASSERT_EQ(listing.size(), 1u);
    EXPECT_NE(listing[0].find("data.io at address p:$6"), std::string::npos) << listing[0];
    EXPECT_EQ(lines_with("; done"), 1);
}

TEST_F(StreamSim, TerminalInputSkipsTakenNamesAndBindsTheFile) {
    write_file(fe.work_dir() + "/term0000.io", "");
    fe.edits = {{"000 Data: 1 2", 13}, {"001 Data: 3", 13}, {"002 Data: ", 27}};
    ASSERT_TRUE(fe.run("input p:5 term"));
    EXPECT_EQ(read_file(fe.work_dir() + "/term0001.io"), "1 2\n3\n\n");
    const std::vector<std::string> listing = output_of("input");
    ASSERT_EQ(listing.size(), 1u);
    EXPECT_NE(listing[0].find("term0001.io at address p:$5"), std::string::npos) << listing[0];
    program(1, 3, 0x30, 1);
    go();
    EXPECT_EQ(words(1, 0x30, 3), (std::vector<uint32_t>{1, 2, 3}));
}

}  // namespace
