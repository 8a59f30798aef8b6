// Host file services: the request state machine driven as the target
// library drives it (a part at each "__send", the answer at "__receive").
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/special_files.h"
#include "support/test_fe.h"
#include "target/device.h"
#include "hostio/hostio_service.h"

namespace {

using words = std::vector<uint32_t>;

// One "__send": the words become the ready request.
void send(const words &w) {
    device_state *st = cur_device_state;
    ASSERT_TRUE(wordbuf_grow(&st->hostio_request, int(w.size()) + 1));
    for (size_t i = 0; i < w.size(); ++i) st->hostio_request.words[i] = w[i];
    st->hostio_request.count = int(w.size());
    st->hostio_request.ready = 1;
    hostio_step(st);
}

// One "__receive": the reply words the target gets.
words receive() {
    device_state *st = cur_device_state;
    words out;
    for (int i = 0; i < st->hostio_reply.count; ++i) out.push_back(st->hostio_reply.words[i]);
    if (st->hostio_reply.count < 0) out.push_back(0xdead);  // marks a count of -1
    st->hostio_reply.ready = 0;
    st->hostio_reply.count = 0;
    hostio_step(st);
    return out;
}

words name_words(const std::string &name) {
    words w;
    for (char c : name) w.push_back(uint32_t((unsigned char)c));
    return w;
}

const uint32_t M1 = 0xffffff;  // -1 as a target word

// open(name, flags) as the library does it: header, then the name.
uint32_t open_file(const std::string &name, uint32_t flags) {
    send({HOSTIO_OPEN, flags, uint32_t(name.size())});
    send(name_words(name));
    words r = receive();
    EXPECT_EQ(r.size(), 2u);
    return r.empty() ? M1 : r[0];
}

}  // namespace

TEST(HostIo, OpenWriteSeekReadCloseRenameRemoveAccess) {
    test_fe fe;
    // Create, unpacked: one character per word.
    uint32_t s = open_file("data.txt", 1 | HOSTIO_O_CREATE | HOSTIO_O_TRUNC);
    EXPECT_EQ(s, 3u);
    send({HOSTIO_WRITE, s, 5});
    send(name_words("hello"));
    EXPECT_EQ(receive(), (words{5, 0}));
    send({HOSTIO_CLOSE, s});
    EXPECT_EQ(receive(), (words{0, 0}));
    std::ifstream in(fe.work_dir() + "/data.txt");
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "hello");

    // Read it back from the end less two: lseek with a negative 24-bit offset.
    s = open_file("data.txt", 0);
    EXPECT_EQ(s, 3u);  // the closed slot is used again
    send({HOSTIO_LSEEK, s, 0xfffffe, 2});
    EXPECT_EQ(receive(), (words{3, 0}));
    send({HOSTIO_READ, s, 10});
    EXPECT_EQ(receive(), (words{'l', 'o'}));  // the data, count = result
    EXPECT_EQ(receive(), (words{2, 0}));      // then the status
    send({HOSTIO_CLOSE, s});
    EXPECT_EQ(receive(), (words{0, 0}));

    // Rename in two parts, then access and unlink.
    send({HOSTIO_RENAME, 8});
    send(name_words("data.txt"));
    send(name_words("new.txt"));
    EXPECT_EQ(receive(), (words{0, 0}));
    struct {
        const char *name;
        uint32_t mode;
        words reply;
    } access_cases[] = {
        {"new.txt", 0, {0, 0}}, {"new.txt", 0x2, {0, 0}}, {"new.txt", 0x8, {0, 0}},
        {"data.txt", 0, {M1, 6}},
    };
    for (auto &c : access_cases) {
        SCOPED_TRACE(c.name);
        send({HOSTIO_ACCESS, c.mode, uint32_t(std::string(c.name).size())});
        send(name_words(c.name));
        EXPECT_EQ(receive(), c.reply);
    }
    send({HOSTIO_UNLINK, 7});
    send(name_words("new.txt"));
    EXPECT_EQ(receive(), (words{0, 0}));
    EXPECT_NE(::access((fe.work_dir() + "/new.txt").c_str(), F_OK), 0);
    // Opening a missing file: -1 with the target's ENOENT.
    EXPECT_EQ(open_file("missing.txt", 0), M1);
}

// A program that opens a FIFO nobody has opened at the other end does not
// hold the debugger: read, the stream opens and reads the end of file;
// written, the open fails at once.
TEST(HostIo, AFifoWithoutItsOtherEndDoesNotHoldTheDebugger) {
    test_fe fe;
    ASSERT_TRUE(make_special(fe.work_dir() + "/pipe", SPECIAL_FIFO));
    no_hang guard(10);
    uint32_t s = open_file("pipe", 0);
    EXPECT_EQ(s, 3u);
    send({HOSTIO_READ, s, 4});
    EXPECT_EQ(receive(), (words{}));       // no data
    EXPECT_EQ(receive(), (words{0, 0}));   // the end of file
    send({HOSTIO_CLOSE, s});
    EXPECT_EQ(receive(), (words{0, 0}));
    EXPECT_EQ(open_file("pipe", 1), M1);
}

TEST(HostIo, PackedWordsAreThreeBytesMostSignificantFirst) {
    test_fe fe;
    uint32_t s = open_file("packed.bin", 2 | HOSTIO_O_CREATE | HOSTIO_O_BINARY);
    ASSERT_EQ(s, 3u);
    send({HOSTIO_WRITE, s, 2});
    send({0x414243, 0x444546});
    EXPECT_EQ(receive(), (words{2, 0}));
    send({HOSTIO_LSEEK, s, 1, 0});  // word 1 = byte 3
    EXPECT_EQ(receive(), (words{1, 0}));
    send({HOSTIO_LSEEK, s, 0, 0});
    EXPECT_EQ(receive(), (words{0, 0}));
    send({HOSTIO_READ, s, 2});
    EXPECT_EQ(receive(), (words{0x414243, 0x444546}));
    EXPECT_EQ(receive(), (words{2, 0}));
    std::ifstream in(fe.work_dir() + "/packed.bin");
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "ABCDEF");
}

TEST(HostIo, BadStreamsAnswerWithEbadf) {
    test_fe fe;
    const uint32_t EBADF_T = HOSTIO_TARGET_EBADF;
    for (uint32_t stream : {1u, 7u, 25u, 0x800000u}) {
        SCOPED_TRACE(stream);
        send({HOSTIO_CLOSE, stream});
        EXPECT_EQ(receive(), (words{M1, stream == 1 ? EBADF_T : EBADF_T}));
        if (stream == 1) continue;
        send({HOSTIO_WRITE, stream, 1});
        send({'x'});
        EXPECT_EQ(receive(), (words{M1, EBADF_T}));
        send({HOSTIO_LSEEK, stream, 0, 0});
        EXPECT_EQ(receive(), (words{M1, EBADF_T}));
        send({HOSTIO_READ, stream, 4});
        EXPECT_EQ(receive(), (words{0xdead}));  // data reply: count -1, no words
        EXPECT_EQ(receive(), (words{M1, EBADF_T}));
        EXPECT_EQ(cur_device_state->hostio_request_state, 0);
    }
}

TEST(HostIo, SlotsReuseTheLowestFreeAtOrAboveNextFree) {
    test_fe fe;
    uint32_t a = open_file("a", 1 | HOSTIO_O_CREATE);
    uint32_t b = open_file("b", 1 | HOSTIO_O_CREATE);
    uint32_t c = open_file("c", 1 | HOSTIO_O_CREATE);
    EXPECT_EQ((words{a, b, c}), (words{3, 4, 5}));
    send({HOSTIO_CLOSE, b});
    EXPECT_EQ(receive(), (words{0, 0}));
    EXPECT_EQ(open_file("d", 1 | HOSTIO_O_CREATE), 4u);
    EXPECT_EQ(open_file("e", 1 | HOSTIO_O_CREATE), 6u);
    // The packing-flag table bounds the streams: no stream beyond it.
    uint32_t last = 0;
    for (int i = 0; i < 20; ++i) last = open_file("f" + std::to_string(i), 1 | HOSTIO_O_CREATE);
    EXPECT_EQ(last, M1);
    EXPECT_LE(cur_device_state->hostio_stream_count, int(HOSTIO_STREAM_FLAGS));
}

TEST(HostIo, ConsoleOutputWithoutRedirectionReachesTheSession) {
    test_fe fe;
    send({HOSTIO_WRITE, 1, 6});
    send(name_words("hi!\nab"));
    EXPECT_EQ(receive(), (words{6, 0}));
    EXPECT_EQ(fe.last_lines(1)[0], "hi!");
}

// A program's prompt ends without a line break: it is shown before the
// program waits for the user's line, not held back until the line after.
TEST(HostIo, APromptWithoutLineBreakIsShownBeforeTheConsoleInput) {
    test_fe fe;
    std::string shown_when_asked;
    fe.before_edit = [&]() {
        const std::vector<std::string> lines = fe.plain_lines();
        shown_when_asked = lines.empty() ? "" : lines.back();
    };
    fe.edits.push_back({"Bob", 13});
    send({HOSTIO_WRITE, 1, 6});
    send(name_words("Name? "));
    EXPECT_EQ(receive(), (words{6, 0}));
    send({HOSTIO_READ, 0, 10});
    EXPECT_EQ(receive(), name_words("Bob\n"));
    EXPECT_EQ(receive(), (words{4, 0}));
    EXPECT_EQ(shown_when_asked, "Name? ");
    // The next output starts a line of its own.
    send({HOSTIO_WRITE, 1, 3});
    send(name_words("ok\n"));
    EXPECT_EQ(receive(), (words{3, 0}));
    EXPECT_EQ(fe.last_lines(1)[0], "ok");
}

// Bytes for a redirected stdout that cannot reach the disk are a failed
// write for the program, not a full count; the part that did reach it is
// taken back, so that the line written again once there is room stands in
// the file once and whole.
TEST(HostIo, ARedirectedWriteThatCannotBeWrittenFails) {
    struct {
        const char *mode;
        size_t length;   // of the line cut short, its line break included
        rlim_t room;
    } cases[] = {{"-o", 6, 8}, {"-a", 6, 8}, {"-o", 5000, 4500}, {"-a", 5000, 4500}};
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(c.length));
        test_fe fe;
        ASSERT_TRUE(fe.run(std::string("redirect stdout out ") + c.mode));
        send({HOSTIO_WRITE, 1, 6});
        send(name_words("first\n"));
        EXPECT_EQ(receive(), (words{6, 0}));
        const std::string line = std::string(c.length - 1, 'x') + "\n";
        {
            full_disk full(c.room);
            send({HOSTIO_WRITE, 1, uint32_t(line.size())});
            send(name_words(line));
            words r = receive();
            ASSERT_FALSE(r.empty());
            EXPECT_EQ(r[0], M1);
        }
        send({HOSTIO_WRITE, 1, uint32_t(line.size())});
        send(name_words(line));
        EXPECT_EQ(receive(), (words{uint32_t(line.size()), 0}));
        ASSERT_TRUE(fe.run("redirect stdout off"));
        std::ifstream in(fe.work_dir() + "/out.cio", std::ios::binary);
        const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(file.size(), 6 + line.size());
        EXPECT_TRUE(file == "first\n" + line) << file.substr(0, 16);
    }
}

// A write the full disk cuts short leaves the file as the program was told
// it: a packed file holds whole words only, and the rest, written once there
// is room, lands where it belongs.  Text has no words to cut: the characters
// the program was told of are those in the file.
TEST(HostIo, AWriteCutShortByAFullDiskLeavesTheFileAsTheProgramWasTold) {
    const uint32_t A = 0x414243, B = 0x444546, C = 0x474849, X = 0x58595a, Y = 0x616263;
    const uint32_t PACKED = 1 | HOSTIO_O_CREATE | HOSTIO_O_TRUNC | HOSTIO_O_BINARY;
    const uint32_t TEXT = 1 | HOSTIO_O_CREATE | HOSTIO_O_TRUNC;
    struct {
        const char *what;
        uint32_t flags;
        words first;        // written with room to spare
        long seek_to;       // target offset to write the second from; -1: no seek
        rlim_t room;        // bytes the file may reach while the disk is full
        words second;       // cut short
        uint32_t landed;    // words of it the program is told of
        std::string file;   // once the rest of it is written too
    } cases[] = {
        {"packed, a word's first byte", PACKED, {A, B, C}, -1, 13, {X, Y}, 1, "ABCDEFGHIXYZabc"},
        {"packed, a word's first two bytes", PACKED, {A, B, C}, -1, 14, {X, Y}, 1, "ABCDEFGHIXYZabc"},
        {"packed, appending", PACKED | HOSTIO_O_APPEND, {A, B, C}, 0, 13, {X, Y}, 1, "ABCDEFGHIXYZabc"},
        {"packed, over the last word", PACKED, {A, B, C}, 2, 10, {X, Y}, 1, "ABCDEFXYZabc"},
        {"text, a cut line", TEXT, name_words("one\n"), -1, 6, name_words("two\n"), 2, "one\ntwo\n"},
        {"text, a cut number", TEXT, name_words("x="), -1, 4, name_words("1234\n"), 2, "x=1234\n"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        test_fe fe;
        uint32_t s = open_file("cut.dat", c.flags);
        ASSERT_EQ(s, 3u);
        send({HOSTIO_WRITE, s, uint32_t(c.first.size())});
        send(c.first);
        EXPECT_EQ(receive(), (words{uint32_t(c.first.size()), 0}));
        if (c.seek_to >= 0) {
            send({HOSTIO_LSEEK, s, uint32_t(c.seek_to), 0});
            EXPECT_EQ(receive(), (words{uint32_t(c.seek_to), 0}));
        }
        {
            full_disk full(c.room);
            send({HOSTIO_WRITE, s, uint32_t(c.second.size())});
            send(c.second);
            EXPECT_EQ(receive(), (words{c.landed, 0}));
        }
        const words rest(c.second.begin() + c.landed, c.second.end());
        send({HOSTIO_WRITE, s, uint32_t(rest.size())});
        send(rest);
        EXPECT_EQ(receive(), (words{uint32_t(rest.size()), 0}));
        send({HOSTIO_CLOSE, s});
        EXPECT_EQ(receive(), (words{0, 0}));
        std::ifstream in(fe.work_dir() + "/cut.dat", std::ios::binary);
        const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(file, c.file);
    }
}

TEST(HostIo, ErrnoMap) {
    struct {
        int host;
        int target;
    } cases[] = {{ENOENT, 6}, {EBADF, 8}, {ENOMEM, 3}, {EACCES, 7}, {EINVAL, 9},
                 {ESPIPE, 10}, {EDOM, 1}, {ERANGE, 2}, {EEXIST, -1}, {0, -1}};
    for (auto &c : cases) EXPECT_EQ(hostio_errno(c.host), c.target) << c.host;
}

TEST(HostIo, StopsAtUnplantedAddressesAreNotHostIo) {
    test_fe fe;
    cur_device_state->send_address = 0;
    cur_device_state->receive_address = 0;
    for (uint32_t pc : {0u, 1u}) {
        cur_device_record->pc = pc;
        EXPECT_EQ(hostio_service_stop(), 0);
    }
}
