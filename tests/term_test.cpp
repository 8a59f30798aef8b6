/*
 * Checks the terminal layer: curses key codes mapped to editor codes, line mode reading lines and
 * single keys from standard input, signal-driven breaks waking a key wait, and the fake terminal's
 * virtual clock. Line mode tests swap fd 0 for a pipe, so bytes written to the pipe arrive as
 * typed input and closing the write end gives end of input. The buffered input is reset both
 * before line mode is selected and after stdin is restored, so no bytes leak from one test into
 * the next.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <curses.h>
#include <string>
#include <unistd.h>

#include "platform/term.h"
#include "platform/term_fake.h"

namespace {

TEST(TermKeys, MapsCursesKeysToEditorCodes)
{
    // Function keys, unlisted special keys and bytes above 127 map to 0; printable ASCII and the
    // listed control codes pass through unchanged, and both CR and LF become 13.
    struct {
        int key;
        int code;
    } cases[] = {
        {KEY_LEFT, 12},  {KEY_RIGHT, 18}, {KEY_UP, 20},        {KEY_DOWN, 22},
        {KEY_PPAGE, 21}, {KEY_NPAGE, 14}, {KEY_IC, 15},        {KEY_DC, 11},
        {KEY_B2, 1},     {KEY_ENTER, 13}, {KEY_BACKSPACE, 8},  {'\n', 13},
        {'\r', 13},      {127, 127},      {9, 9},              {27, 27},
        {2, 2},          {6, 6},          {19, 19},            {17, 17},
        {22, 22},        {15, 15},        {26, 26},            {' ', 32},
        {'a', 'a'},      {'~', '~'},      {'?', '?'},          {KEY_F(1), 0},
        {KEY_HOME, 0},   {0xe9, 0},       {KEY_MOUSE, 0},
    };
    for (auto &c : cases)
        EXPECT_EQ(term_map_key(c.key), c.code) << "curses key " << c.key;
}

// Runs line mode on a pipe standing in for standard input.
class LineMode : public ::testing::Test {
protected:
    // Duplicate of the real stdin, restored in TearDown.
    int saved_stdin = -1;
    // Write end of the pipe; set to -1 once end_input closes it, so TearDown doesn't close it a
    // second time.
    int wr = -1;

    void SetUp() override
    {
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        saved_stdin = dup(0);
        // The pipe's read end now sits on fd 0, so the original p[0] descriptor is redundant and
        // is closed.
        dup2(p[0], 0);
        close(p[0]);
        wr = p[1];
        term_line_reset_input();
        term_use(&term_line);
    }
    void TearDown() override
    {
        if (wr >= 0)
            close(wr);
        dup2(saved_stdin, 0);
        close(saved_stdin);
        term_line_reset_input();
    }
    void feed(const std::string &s)
    {
        ASSERT_EQ(write(wr, s.data(), s.size()), ssize_t(s.size()));
    }
    void end_input()
    {
        close(wr);
        wr = -1;
    }
    // Folds each outcome into one comparable string: the text, the text plus "<cut>" for
    // TERM_LINE_CUT, or any other result code in angle brackets; buf is larger than the default
    // size of 256.
    std::string line(int size = 256, int timeout = 0)
    {
        char buf[300];
        int r = term_line.read_line(buf, size, timeout);
        // A line that lost characters is told apart: it must not run cut.
        if (r == TERM_LINE_CUT)
            return buf + std::string("<cut>");
        if (r != 1)
            return "<" + std::to_string(r) + ">";
        return buf;
    }
};

TEST_F(LineMode, ReadsLinesWithoutLineEnds)
{
    // CRLF and LF both end a line, an empty line comes back as "", and leading spaces are kept.
    feed("display\r\ngo\n\n  step 3\nlast");
    end_input();
    EXPECT_EQ(line(), "display");
    EXPECT_EQ(line(), "go");
    EXPECT_EQ(line(), "");
    EXPECT_EQ(line(), "  step 3");
    EXPECT_EQ(line(), "last");  // a last line without a newline still counts
    EXPECT_EQ(line(), "<" + std::to_string(TERM_KEY_EOF) + ">");
    EXPECT_EQ(line(), "<" + std::to_string(TERM_KEY_EOF) + ">");  // and stays ended
}

TEST_F(LineMode, CutsLongLinesAndDropsTheirRest)
{
    std::string longl(400, 'x');
    // With size 256 a line holds 255 characters plus the terminator: 255 'f's come back whole,
    // while 400 'x's and 256 'g's are cut to 255 and the rest is discarded up to the newline.
    feed(longl + "\nnext\n" + std::string(255, 'f') + "\r\n" + std::string(256, 'g') + "\n");
    std::string got = line(256);
    EXPECT_EQ(got, std::string(255, 'x') + "<cut>");
    EXPECT_EQ(line(256), "next");
    EXPECT_EQ(line(256), std::string(255, 'f'));  // just fits: not cut
    EXPECT_EQ(line(256), std::string(255, 'g') + "<cut>");
}

TEST_F(LineMode, CutsLinesLongerThanTheInputBuffer)
{
    // The 10000 bytes exceed what line mode buffers, yet the rest must still be discarded through
    // the newline so "after" arrives intact.
    std::string huge(10000, 'y');
    feed(huge + "\nafter\n");
    end_input();
    EXPECT_EQ(line(256), std::string(255, 'y') + "<cut>");
    EXPECT_EQ(line(256), "after");
}

TEST_F(LineMode, WaitsOnlyAsLongAsAsked)
{
    // With nothing fed and the pipe still open, both a line wait and a key wait end in
    // TERM_KEY_TIMEOUT, not EOF.
    EXPECT_EQ(line(256, 20), "<" + std::to_string(TERM_KEY_TIMEOUT) + ">");
    EXPECT_EQ(term_line.read_key(20), TERM_KEY_TIMEOUT);
    feed("go\n");
    EXPECT_EQ(line(256, 20), "go");
}

TEST_F(LineMode, KeysComeFromTheSameStream)
{
    feed("asm\nmove\r\n\xc3z");
    end_input();
    // After a line is taken, read_key continues from the same buffered bytes, so the keys begin at
    // 'm'.
    EXPECT_EQ(line(), "asm");
    std::string keys;
    for (;;) {
        int k = term_line.read_key(0);
        if (k == TERM_KEY_EOF)
            break;
        keys += std::to_string(k) + " ";
    }
    // LF is Enter, CR is dropped, bytes above 127 give 0.
    EXPECT_EQ(keys, "109 111 118 101 13 0 122 ");
}

// Incremented by the handler; reset after installing so counts from earlier tests don't matter.
int breaks_seen = 0;
void count_break() { breaks_seen++; }

TEST_F(LineMode, BreakWakesAKeyWaitAndCallsTheHandler)
{
    term_signals_install(count_break);
    breaks_seen = 0;
    // raise runs the handler before it returns, and the signal also leaves a pending break that
    // the next read_key returns without waiting.
    raise(SIGINT);
    EXPECT_EQ(breaks_seen, 1);
    EXPECT_EQ(term_line.read_key(1000), TERM_KEY_BREAK);
    raise(SIGQUIT);  // Ctrl-\ stands for Ctrl-Break
    EXPECT_EQ(breaks_seen, 2);
    EXPECT_EQ(term_line.read_key(1000), TERM_KEY_BREAK);
    // The wake-up is taken once.
    EXPECT_EQ(term_line.read_key(10), TERM_KEY_TIMEOUT);
    // Restores the default dispositions so the installed handler doesn't outlive this test.
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
}

TEST(TermFake, KeysArriveOnTheVirtualClock)
{
    term_fake_reset(24, 80);
    // 'a' is due at time 0 and 'b' at 100: the second read times out and advances the clock by 30,
    // a -1 wait jumps it to 100, and a -1 wait on an empty queue gives EOF and counts one dry
    // read.
    term_fake_key('a');
    term_fake_key('b', 100);
    EXPECT_EQ(term_fake.read_key(30), 'a');
    EXPECT_EQ(term_fake.read_key(30), TERM_KEY_TIMEOUT);
    EXPECT_EQ(term_fake_now_ms(), 30);
    EXPECT_EQ(term_fake.read_key(-1), 'b');
    EXPECT_EQ(term_fake_now_ms(), 100);
    EXPECT_EQ(term_fake.read_key(-1), TERM_KEY_EOF);
    EXPECT_EQ(term_fake_dry_reads(), 1);
    term_fake_resize(30, 100);
    // The resize is delivered as a key, and get_size then reports the new dimensions.
    EXPECT_EQ(term_fake.read_key(-1), TERM_KEY_RESIZE);
    int r, c;
    term_fake.get_size(&r, &c);
    EXPECT_EQ(r, 30);
    EXPECT_EQ(c, 100);
}

}  // namespace
