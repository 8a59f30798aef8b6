// Host file services end to end: a program on the simulated board does its
// file input and output the way the target library does it (a request in its
// data memory, a1 = buffer, b1 = word count, "jsr __send"; the answer fetched
// with "jsr __receive"), loaded from an object file whose symbols name the two
// routines.  One "go" runs the whole program through every service stop.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/run/run_prep.h"
#include "engine/run/run_service.h"
#include "fixtures/cld_gen.h"
#include "instr/asm_line.h"
#include "instr/asm_result.h"
#include "platform/clock.h"
#include "platform/port.h"
#include "sim/sim_board.h"
#include "sim/sim_card.h"
#include "support/test_board.h"
#include "support/test_fe.h"
#include "support/test_net.h"
#include "target/device.h"
#include "hostio/hostio_service.h"
#include "link/link.h"
#include "link/link_start.h"
#include "target/mem_access.h"
#include "target/reg_access.h"
#include "link/vlp_proto.h"

namespace {

using words = std::vector<uint32_t>;

// Where things live on the target.
const uint32_t SEND_AT = 0x20, RECEIVE_AT = 0x21;   // "__send", "__receive": rts each
const uint32_t CODE_AT = 0x40;                     // the program
const uint32_t DATA_AT = 0x100;                    // requests, names, data to write
const uint32_t REPLY_AT = 0x4000;                  // answers, marked before the run
const uint32_t MARK = 0xabcdef;                    // a reply word nobody wrote
const uint32_t M1 = 0xffffff;                      // -1 as a target word
const uint32_t RTS = 0x00000c;
const uint32_t T_ENOENT = 6, T_EBADF = 8;

// Target open flags.
const uint32_t O_RD = 0, O_WR = 1, O_RW = 2;
const uint32_t O_APP = HOSTIO_O_APPEND, O_CRT = HOSTIO_O_CREATE, O_TRN = HOSTIO_O_TRUNC, O_BIN = HOSTIO_O_BINARY;

std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "$%x", (unsigned)v);
    return b;
}

words chars(const std::string &text) {
    words w;
    for (char c : text) w.push_back(uint32_t((unsigned char)c));
    return w;
}

// A stream argument: the stream an earlier open answered (copied into the
// request by the program at run time), or a fixed number.
struct stream_ref {
    uint32_t reply = 0;
    uint32_t fixed = 0;
};
stream_ref fixed_stream(uint32_t n) { return stream_ref{0, n}; }

// The program as its source: code lines for p:CODE_AT on, data words for
// DATA_AT on in the data space, and reply room from REPLY_AT on.  The calls
// below are those of the target library.
struct target_prog {
    char space = 'y';                 // the data space of the program
    std::vector<std::string> code;
    words data;
    uint32_t reply_words = 0;

    uint32_t put(const words &w) {
        uint32_t at = DATA_AT + uint32_t(data.size());
        data.insert(data.end(), w.begin(), w.end());
        return at;
    }
    uint32_t room(uint32_t n) {
        uint32_t at = REPLY_AT + reply_words;
        reply_words += n;
        return at;
    }
    std::string mem(uint32_t at) const { return std::string(1, space) + ":" + hex(at); }
    void send(uint32_t at, uint32_t count) {
        code.push_back("move #>" + hex(at) + ",a1");
        code.push_back("move #>" + hex(count) + ",b1");
        code.push_back("jsr " + hex(SEND_AT));
    }
    void receive(uint32_t at) {
        code.push_back("move #>" + hex(at) + ",a1");
        code.push_back("jsr " + hex(RECEIVE_AT));
    }
    // The request's stream word, taken from an earlier answer when asked.
    uint32_t request(words w, const stream_ref &s) {
        w[1] = s.fixed;
        uint32_t at = put(w);
        if (s.reply) {
            code.push_back("move " + mem(s.reply) + ",x0");
            code.push_back("move x0," + mem(at + 1));
        }
        return at;
    }
    uint32_t status() {
        uint32_t r = room(2);
        receive(r);
        return r;
    }

    uint32_t open(const std::string &name, uint32_t flags) {
        send(put({HOSTIO_OPEN, flags, uint32_t(name.size())}), 3);
        send(put(chars(name)), uint32_t(name.size()));
        return status();
    }
    uint32_t close(const stream_ref &s) {
        send(request({HOSTIO_CLOSE, 0}, s), 2);
        return status();
    }
    uint32_t write(const stream_ref &s, const words &w) {
        send(request({HOSTIO_WRITE, 0, uint32_t(w.size())}, s), 3);
        send(put(w), uint32_t(w.size()));
        return status();
    }
    // The data lands at the first address returned, the status at the second.
    std::pair<uint32_t, uint32_t> read(const stream_ref &s, uint32_t count) {
        send(request({HOSTIO_READ, 0, count}, s), 3);
        uint32_t data_at = room(count);
        receive(data_at);
        return {data_at, status()};
    }
    uint32_t lseek(const stream_ref &s, int32_t offset, uint32_t origin) {
        send(request({HOSTIO_LSEEK, 0, uint32_t(offset) & 0xffffff, origin}, s), 4);
        return status();
    }
    uint32_t unlink(const std::string &name) {
        send(put({HOSTIO_UNLINK, uint32_t(name.size())}), 2);
        send(put(chars(name)), uint32_t(name.size()));
        return status();
    }
    uint32_t rename(const std::string &from, const std::string &to) {
        send(put({HOSTIO_RENAME, uint32_t(from.size())}), 2);
        send(put(chars(from)), uint32_t(from.size()));
        send(put(chars(to)), uint32_t(to.size()));
        return status();
    }
    uint32_t access(const std::string &name, uint32_t mode) {
        send(put({HOSTIO_ACCESS, mode, uint32_t(name.size())}), 3);
        send(put(chars(name)), uint32_t(name.size()));
        return status();
    }
};

// How the object file names the two library routines, and the memory model
// its ".file" entry gives (0: no ".file", the data space is y).
struct object_style {
    const char *send_name;
    const char *receive_name;
    int sclass;
    int model;
};

class HostIoSim : public ::testing::Test {
protected:
    test_fe fe{1};

    void SetUp() override { start(1); }
    // A board of `dsps` cores on one chain, device 0 selected.
    void start(int dsps) { test_board_start(dsps, dsps); }
    // One device behind the packet link: the interface library (door 1) or
    // a Vexlink server process (door 2).  skipped when the build has neither.
    void start_packet(int door) {
        clock_use_virtual(20, 1000);
        if (door == 1) {
            std::string path = build_file("libvornlib.so");
            if (path.empty()) return;
            library_ = dlopen(path.c_str(), RTLD_NOW);
            ASSERT_NE(library_, nullptr);
            auto configure = (void (*)(const char *, unsigned long long))dlsym(library_, "vornlib_sim_configure");
            ASSERT_NE(configure, nullptr);
            configure("78401", 50);
            library_path_ = path;
            vlp_library_name = library_path_.c_str();
            ASSERT_EQ(link_start("usb"), 1);
        } else {
            if (build_file("vexlinkd").empty()) return;
            std::string spec;
            server_ = vexlinkd_start(1, &spec);
            ASSERT_GT(server_, 0);
            ASSERT_EQ(link_start(spec.c_str()), 1);
        }
        dev_probe_default();
        ASSERT_EQ(dev_create(0, "78401"), 1);
        ASSERT_EQ(link_connect_device(0), 1);
        ASSERT_NE(dev_select(0), 0);
        ASSERT_EQ(dev_read_registers(0), 1);
        ready_ = true;
    }
    void TearDown() override {
        vlp_disconnect();
        port_detach_card();
        sim_card_reset();
        if (server_ > 0) {
            kill(server_, SIGTERM);
            waitpid(server_, nullptr, 0);
        }
        if (library_) dlclose(library_);
        clock_use_real();
    }
    bool ready_ = false;
    pid_t server_ = -1;
    void *library_ = nullptr;
    std::string library_path_;

    static words assemble(const std::vector<std::string> &lines) {
        words out;
        uint32_t pc = CODE_AT;
        for (const std::string &line : lines) {
            asm_encode_line(line.c_str(), pc);
            EXPECT_GT(asm_output.word_count, 0) << line;
            for (int i = 0; i < asm_output.word_count; ++i) out.push_back(asm_output.words[i]);
            pc += uint32_t(asm_output.word_count);
        }
        return out;
    }
    static std::string data_line(const words &w) {
        std::string s = "data";
        for (uint32_t v : w) s += " " + std::to_string(v);
        return s + "\n";
    }

    // Writes the object file of the program (code ending in a debug
    // instruction) and loads it with the load command.  Returns the address of
    // the final debug instruction.
    uint32_t load(target_prog &p, const object_style &style, bool with_library = true) {
        std::vector<std::string> lines = p.code;
        lines.push_back("debug");
        words code = assemble(lines);
        const uint32_t end = CODE_AT + uint32_t(code.size()) - 1;
        EXPECT_LT(DATA_AT + p.data.size(), size_t(REPLY_AT)) << "the program's data runs into its reply room";
        const int space_code = p.space == 'x' ? 1 : 2;
        words marks(p.reply_words ? p.reply_words : 1, MARK);
        std::ostringstream d;
        d << "optional 0 0 0 0 0 " << CODE_AT << " 0 0 0 0 0 0 0 0 0\n";
        d << "section .txt 0 " << SEND_AT << "\n" << data_line({RTS, RTS});
        d << "section .dat " << space_code << " " << DATA_AT << "\n" << data_line(p.data);
        d << "section .txt 0 " << CODE_AT << "\n" << data_line(code);
        d << "section .dat " << space_code << " " << REPLY_AT << "\n" << data_line(marks);
        if (style.model) d << "sym .file 103 0 0 -2 0\nfileaux prog.c " << style.model << "\n";
        if (with_library) {
            d << "sym " << style.send_name << " " << style.sclass << " " << SEND_AT << " 0 1 0\n";
            d << "sym " << style.receive_name << " " << style.sclass << " " << RECEIVE_AT << " 0 1 0\n";
        }
        d << "sym main " << 210 << " " << CODE_AT << " 0 3 0\n";
        std::string path = fixture::make_cld(fe.work_dir(), "prog", d.str());
        EXPECT_FALSE(path.empty()) << "cldgen failed";
        size_t errors = fe.errors.size();
        EXPECT_TRUE(fe.run("load " + path));
        EXPECT_EQ(fe.errors.size(), errors) << fe.errors.back();
        EXPECT_EQ(reg("pc"), CODE_AT);
        return end;
    }

    uint32_t reg(const char *name) { return test_board_reg(name); }
    words mem(int code, uint32_t at, int n) {
        words out;
        for (int i = 0; i < n; ++i) {
            uint32_t w[2] = {0, 0};
            EXPECT_EQ(mem_read(0, code, at + uint32_t(i), w), 1);
            out.push_back(w[0] & 0xffffff);
        }
        return out;
    }
    // Polls the running device until it stops for good; returns the polls.
    int serve(int limit = 5000) {
        int polls = 0;
        for (; polls < limit && cur_device_state->running; ++polls)
            if (run_service_device(0) < 0) break;
        return polls;
    }
    // One go to the program's final debug instruction; while_running looks
    // at the device between the go and the first poll.
    void run_to_end(uint32_t end, const std::function<void()> &while_running = nullptr) {
        size_t errors = fe.errors.size();
        ASSERT_TRUE(fe.run("go")) << (fe.refusals.empty() ? "" : fe.refusals.back().message);
        if (while_running) while_running();
        serve();
        EXPECT_EQ(cur_device_state->running, 0);
        EXPECT_EQ(stop_pc(0), int64_t(end)) << "the run ended elsewhere";
        for (size_t i = errors; i + 1 < fe.errors.size(); ++i) ADD_FAILURE() << "reported: " << fe.errors[i];
        ASSERT_EQ(fe.errors.size(), errors + 1);
        EXPECT_EQ(fe.errors.back(), "Stopped at debug instruction in user program");
        // Nothing planted is left behind.
        EXPECT_EQ(mem(0, SEND_AT, 2), (words{RTS, RTS}));
    }
    std::string file(const std::string &name) {
        std::ifstream in(fe.work_dir() + "/" + name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool exists(const std::string &name) { return ::access((fe.work_dir() + "/" + name).c_str(), F_OK) == 0; }
};

const object_style C_NAMES = {"F__send", "F__receive", 2, 0};

// One variant of the whole program: the data space, the packing of the
// files, and the object file's library names and memory model (3, l, is
// served in y).
struct variant {
    const char *what;
    char space;
    bool binary;
    object_style style;
};

}  // namespace

TEST_F(HostIoSim, ProgramWritesReadsSeeksRenamesTestsAndRemovesAFile) {
    const variant variants[] = {
        {"packed, y, C names", 'y', true, {"F__send", "F__receive", 2, 0}},
        {"text, x model, assembler globals", 'x', false, {"__send", "__receive", 210, 2}},
        {"packed, l model served in y", 'y', true, {"F__send", "F__receive", 2, 3}},
        {"text, l model served in y", 'y', false, {"__send", "__receive", 210, 3}},
    };
    const std::string text = "Hello, world";
    for (const variant &v : variants) {
        SCOPED_TRACE(v.what);
        ::unlink((fe.work_dir() + "/keep.dat").c_str());
        const uint32_t bin = v.binary ? O_BIN : 0;
        // The file's words: three characters a word when packed, one when not.
        words data;
        if (v.binary) {
            for (size_t i = 0; i < text.size(); i += 3)
                data.push_back(uint32_t((unsigned char)text[i]) << 16 | uint32_t((unsigned char)text[i + 1]) << 8 |
                               uint32_t((unsigned char)text[i + 2]));
        } else {
            data = chars(text);
        }
        const uint32_t n = uint32_t(data.size());
        const words tail = {data[n - 2], data[n - 1]};
        words more = v.binary ? words{0x212121} : chars("!!!");

        target_prog p;
        p.space = v.space;
        const uint32_t a = p.open("hio.dat", O_WR | O_CRT | O_TRN | bin);
        const stream_ref s1{a, 0};
        const uint32_t w1 = p.write(s1, data);
        const uint32_t c1 = p.close(s1);
        const uint32_t b = p.open("hio.dat", O_RD | bin);
        const stream_ref s2{b, 0};
        const auto r1 = p.read(s2, n + 5);                 // all of it, more asked
        const uint32_t e1 = p.lseek(s2, -2, 2);            // two words before the end
        const auto r2 = p.read(s2, 5);                     // the last two
        const uint32_t e2 = p.lseek(s2, 1, 0);
        const auto r3 = p.read(s2, 1);
        const uint32_t e3 = p.lseek(s2, -1, 1);            // back one from the current
        const uint32_t k = p.open("keep.dat", O_WR | O_CRT | O_TRN | bin);
        const stream_ref s3{k, 0};
        const uint32_t w2 = p.write(s3, data);
        const uint32_t c2 = p.close(s3);
        const uint32_t k2 = p.open("keep.dat", O_WR | O_APP | bin);
        const uint32_t w3 = p.write(stream_ref{k2, 0}, more);
        const uint32_t c3 = p.close(stream_ref{k2, 0});
        const uint32_t c4 = p.close(s2);
        const uint32_t rn = p.rename("hio.dat", "hio.new");
        const uint32_t x_exists = p.access("hio.new", 0);
        const uint32_t x_read = p.access("hio.new", 2 << 2);
        const uint32_t x_write = p.access("hio.new", 1 << 2);
        const uint32_t x_rw = p.access("hio.new", 0x2);
        const uint32_t x_old = p.access("hio.dat", 0);
        const uint32_t u1 = p.unlink("hio.new");
        const uint32_t x_gone = p.access("hio.new", 0);
        const uint32_t u2 = p.unlink("hio.new");
        const uint32_t missing = p.open("nodir/none.dat", O_RD);

        const uint32_t end = load(p, v.style);
        EXPECT_EQ(cur_device_state->send_address, SEND_AT);
        EXPECT_EQ(cur_device_state->receive_address, RECEIVE_AT);
        EXPECT_EQ(cur_device_state->hostio_enabled, 1);
        run_to_end(end);

        const int sp = v.space == 'x' ? 1 : 2;
        auto reply = [&](uint32_t at) { return mem(sp, at, 2); };
        EXPECT_EQ(reply(a), (words{3, 0}));
        EXPECT_EQ(reply(w1), (words{n, 0}));
        EXPECT_EQ(reply(c1), (words{0, 0}));
        EXPECT_EQ(reply(b), (words{3, 0})) << "the closed slot is used again";
        words all = data;
        all.insert(all.end(), 5, MARK);
        EXPECT_EQ(mem(sp, r1.first, int(n + 5)), all);
        EXPECT_EQ(reply(r1.second), (words{n, 0}));
        EXPECT_EQ(reply(e1), (words{n - 2, 0}));
        EXPECT_EQ(mem(sp, r2.first, 5), (words{tail[0], tail[1], MARK, MARK, MARK}));
        EXPECT_EQ(reply(r2.second), (words{2, 0}));
        EXPECT_EQ(reply(e2), (words{1, 0}));
        EXPECT_EQ(mem(sp, r3.first, 1), (words{data[1]}));
        EXPECT_EQ(reply(r3.second), (words{1, 0}));
        EXPECT_EQ(reply(e3), (words{1, 0}));
        EXPECT_EQ(reply(k), (words{4, 0}));
        EXPECT_EQ(reply(w2), (words{n, 0}));
        EXPECT_EQ(reply(c2), (words{0, 0}));
        EXPECT_EQ(reply(k2), (words{4, 0}));
        EXPECT_EQ(reply(w3), (words{uint32_t(more.size()), 0}));
        EXPECT_EQ(reply(c3), (words{0, 0}));
        EXPECT_EQ(reply(c4), (words{0, 0}));
        EXPECT_EQ(reply(rn), (words{0, 0}));
        for (uint32_t at : {x_exists, x_read, x_write, x_rw}) EXPECT_EQ(reply(at), (words{0, 0}));
        EXPECT_EQ(reply(x_old), (words{M1, T_ENOENT}));
        EXPECT_EQ(reply(u1), (words{0, 0}));
        EXPECT_EQ(reply(x_gone), (words{M1, T_ENOENT}));
        EXPECT_EQ(reply(u2), (words{M1, T_ENOENT}));
        EXPECT_EQ(reply(missing), (words{M1, T_ENOENT}));

        EXPECT_EQ(file("keep.dat"), text + "!!!");
        EXPECT_FALSE(exists("hio.dat"));
        EXPECT_FALSE(exists("hio.new"));
        EXPECT_EQ(cur_device_state->hostio_request_state, 0);
    }
}

TEST_F(HostIoSim, BadStreamsGetEbadfThroughTheNormalReplies) {
    target_prog p;
    const words untouched(4, MARK);
    // Beyond the table, beyond the packing flags, negative, a console stream
    // that cannot be closed, and a slot of the table that is not open.
    const uint32_t wr = p.write(fixed_stream(25), chars("x"));
    const auto rd = p.read(fixed_stream(30), 4);
    const auto rd_neg = p.read(fixed_stream(0x800000), 4);
    const uint32_t sk = p.lseek(fixed_stream(40), -1, 2);
    const uint32_t cl = p.close(fixed_stream(99));
    const uint32_t cl1 = p.close(fixed_stream(1));
    const uint32_t o = p.open("one.dat", O_WR | O_CRT);
    const uint32_t wr_free = p.write(fixed_stream(4), chars("y"));
    const uint32_t sk_free = p.lseek(fixed_stream(4), 0, 0);
    // Before the start of the file: the host's EINVAL, not a seek to a huge
    // offset.
    const uint32_t sk_neg = p.lseek(stream_ref{o, 0}, -5, 0);
    // The good stream still works after all that.
    const uint32_t wr_ok = p.write(stream_ref{o, 0}, chars("ok"));
    const uint32_t cl_ok = p.close(stream_ref{o, 0});
    const uint32_t end = load(p, C_NAMES);
    run_to_end(end);

    auto reply = [&](uint32_t at) { return mem(2, at, 2); };
    const words ebadf = {M1, T_EBADF};
    for (uint32_t at : {wr, rd.second, rd_neg.second, sk, cl, cl1, wr_free, sk_free}) EXPECT_EQ(reply(at), ebadf);
    // A read's data reply carries no words.
    EXPECT_EQ(mem(2, rd.first, 4), untouched);
    EXPECT_EQ(mem(2, rd_neg.first, 4), untouched);
    EXPECT_EQ(reply(o), (words{3, 0}));
    EXPECT_EQ(reply(sk_neg), (words{M1, 9}));
    EXPECT_EQ(reply(wr_ok), (words{2, 0}));
    EXPECT_EQ(reply(cl_ok), (words{0, 0}));
    EXPECT_EQ(file("one.dat"), "ok");
    EXPECT_EQ(cur_device_state->hostio_request_state, 0);
}

TEST_F(HostIoSim, StreamsDisabledPlantsNothingAndServesNothing) {
    target_prog p;
    const uint32_t o = p.open("off.dat", O_WR | O_CRT);
    const uint32_t w = p.write(stream_ref{o, 0}, chars("no"));
    const uint32_t end = load(p, C_NAMES);
    ASSERT_TRUE(fe.run("streams d"));
    EXPECT_EQ(cur_device_state->hostio_enabled, 0);

    // Run to the first call of "__send", held by a breakpoint of the user.
    ASSERT_TRUE(fe.run("b al p:" + hex(SEND_AT)));
    ASSERT_TRUE(fe.run("go"));
    EXPECT_EQ(cur_device_state->hostio_planted, 0);
    EXPECT_EQ(run_planted_count(), 1) << "only the user's breakpoint";
    serve();
    EXPECT_EQ(cur_device_state->running, 0);
    EXPECT_EQ(reg("pc"), SEND_AT);
    // The stop at "__send" was the breakpoint's, not a request.
    EXPECT_EQ(cur_device_state->hostio_request.ready, 0);
    EXPECT_EQ(cur_device_state->hostio_request_state, 0);
    EXPECT_EQ(mem(0, SEND_AT, 2), (words{RTS, RTS}));

    // On to the end: the library's routines just return.
    ASSERT_TRUE(fe.run("b off"));
    run_to_end(end, [] { EXPECT_EQ(run_planted_count(), 0); });
    EXPECT_EQ(mem(2, o, 2), (words{MARK, MARK}));
    EXPECT_EQ(mem(2, w, 2), (words{MARK, MARK}));
    EXPECT_FALSE(exists("off.dat"));

    // Switched on again, the same program is served.
    ASSERT_TRUE(fe.run("streams e"));
    load(p, C_NAMES);
    run_to_end(end, [] {
        EXPECT_EQ(cur_device_state->hostio_planted, 1);
        EXPECT_EQ(run_planted_count(), 2);
    });
    EXPECT_EQ(mem(2, o, 2), (words{3, 0}));
    EXPECT_EQ(mem(2, w, 2), (words{2, 0}));
    EXPECT_EQ(file("off.dat"), "no");
}

TEST_F(HostIoSim, WithoutTheLibraryNoStopIsTakenForARequest) {
    // A debug instruction of the program at p:0, with a1 and b1 holding an
    // open request: with no "__send" and "__receive" (addresses 0) it ends
    // the run and opens nothing, even with host I/O switched on again.
    target_prog p;
    const uint32_t request = p.put({HOSTIO_OPEN, O_WR | O_CRT, 3});
    p.put(chars("zzz"));
    p.code.push_back("move #>" + hex(request) + ",a1");
    p.code.push_back("move #>3,b1");
    p.code.push_back("jmp $0");
    load(p, C_NAMES, false);
    EXPECT_EQ(cur_device_state->send_address, 0u);
    EXPECT_EQ(cur_device_state->receive_address, 0u);
    EXPECT_EQ(cur_device_state->hostio_enabled, 0) << "missing symbols switch host I/O off";
    ASSERT_TRUE(fe.run("streams"));
    EXPECT_EQ(fe.last_lines(1)[0], "streams disabled");
    uint32_t debug_word[2] = {0x000200, 0};
    ASSERT_EQ(mem_write(0, 0, 0, debug_word), 1);
    ASSERT_TRUE(fe.run("streams e"));
    ASSERT_TRUE(fe.run("go"));
    serve();
    EXPECT_EQ(cur_device_state->running, 0);
    EXPECT_EQ(stop_pc(0), 0);
    ASSERT_FALSE(fe.errors.empty());
    EXPECT_EQ(fe.errors.back(), "Stopped at debug instruction in user program");
    EXPECT_EQ(cur_device_state->hostio_request_state, 0);
    EXPECT_FALSE(exists("zzz"));
}

TEST_F(HostIoSim, HugeCountsAreCapped) {
    // A runaway count in b1 and in a write header: the request is read up to
    // the cap, the write takes only the words that came, and the program
    // goes on.
    target_prog p;
    const uint32_t header = p.put({HOSTIO_OPEN, O_WR | O_CRT, 3});
    p.send(header, 0x7fffff);
    p.send(p.put(chars("big")), 3);
    const uint32_t o = p.status();
    const uint32_t w = p.request({HOSTIO_WRITE, 0, 0x7fffff}, stream_ref{o, 0});
    p.send(w, 3);
    p.send(p.put(chars("abc")), 3);
    const uint32_t wr = p.status();
    const uint32_t end = load(p, C_NAMES);
    run_to_end(end);
    EXPECT_EQ(mem(2, o, 2), (words{3, 0}));
    EXPECT_EQ(mem(2, wr, 2), (words{3, 0}));
    EXPECT_EQ(file("big"), "abc");
    EXPECT_LE(cur_device_state->hostio_request.capacity, int(HOSTIO_COUNT_MAX) + 1);
}

TEST_F(HostIoSim, ConsoleStreamsFollowTheRedirections) {
    std::ofstream(fe.work_dir() + "/in.cio") << "abc\ndef\n";
    ASSERT_TRUE(fe.run("redirect stdin in"));
    ASSERT_TRUE(fe.run("redirect stdout out -o"));
    target_prog p;
    const auto rd = p.read(fixed_stream(0), 4);
    const auto rd2 = p.read(fixed_stream(0), 10);
    const uint32_t out = p.write(fixed_stream(1), chars("to out\n"));
    const uint32_t err = p.write(fixed_stream(2), chars("to the session\n"));
    const uint32_t end = load(p, C_NAMES);
    run_to_end(end);
    EXPECT_EQ(mem(2, rd.first, 4), chars("abc\n"));
    EXPECT_EQ(mem(2, rd.second, 2), (words{4, 0}));
    EXPECT_EQ(mem(2, rd2.first, 5), (words{'d', 'e', 'f', '\n', MARK}));
    EXPECT_EQ(mem(2, rd2.second, 2), (words{4, 0}));
    EXPECT_EQ(mem(2, out, 2), (words{7, 0}));
    EXPECT_EQ(mem(2, err, 2), (words{15, 0}));
    EXPECT_EQ(file("out.cio"), "to out\n");
    int seen = 0;
    for (const std::string &line : fe.plain_lines()) seen += line == "to the session";
    EXPECT_EQ(seen, 1);
}

TEST_F(HostIoSim, ARequestSpanningAHaltContinuesAtTheNextGo) {
    // A breakpoint of the user between the two parts of an open: the request
    // waits for its name through the halt and the next go.
    target_prog p;
    const uint32_t header = p.put({HOSTIO_OPEN, O_WR | O_CRT, 4});
    p.send(header, 3);
    const size_t halt_line = p.code.size();
    p.send(p.put(chars("span")), 4);
    const uint32_t o = p.status();
    const uint32_t w = p.write(stream_ref{o, 0}, chars("yes"));
    const uint32_t end = load(p, C_NAMES);
    // Where the name's send starts: the code before it, assembled.
    const uint32_t halt_at =
        CODE_AT + uint32_t(assemble(std::vector<std::string>(p.code.begin(), p.code.begin() + long(halt_line))).size());
    ASSERT_TRUE(fe.run("b al p:" + hex(halt_at)));
    ASSERT_TRUE(fe.run("go"));
    serve();
    EXPECT_EQ(cur_device_state->running, 0);
    EXPECT_EQ(reg("pc"), halt_at);
    EXPECT_EQ(cur_device_state->hostio_request_state, 1) << "waiting for the name";
    EXPECT_EQ(mem(0, SEND_AT, 2), (words{RTS, RTS})) << "the halt removes the plants";
    ASSERT_TRUE(fe.run("b off"));
    run_to_end(end);
    EXPECT_EQ(mem(2, o, 2), (words{3, 0}));
    EXPECT_EQ(mem(2, w, 2), (words{3, 0}));
    EXPECT_EQ(file("span"), "yes");

    // Halted there again, the program is loaded anew: the half-done open is
    // dropped and the new run's requests are read from their start.
    ::unlink((fe.work_dir() + "/span").c_str());
    load(p, C_NAMES);
    ASSERT_TRUE(fe.run("b al p:" + hex(halt_at)));
    ASSERT_TRUE(fe.run("go"));
    serve();
    ASSERT_EQ(cur_device_state->hostio_request_state, 1);
    ASSERT_TRUE(fe.run("b off"));
    load(p, C_NAMES);
    EXPECT_EQ(cur_device_state->hostio_request_state, 0);
    run_to_end(end);
    EXPECT_EQ(mem(2, o, 2), (words{4, 0})) << "the first run's file is still open";
    EXPECT_EQ(mem(2, w, 2), (words{3, 0}));
    EXPECT_EQ(file("span"), "yes");
}

TEST_F(HostIoSim, AResetDropsAHalfDoneRequest) {
    // Halted between the two parts of an open, the target is reset: its
    // program starts again, so the half-done open must not take the first
    // words of the next request as its name.
    target_prog p;
    p.send(p.put({HOSTIO_OPEN, O_WR | O_CRT, 4}), 3);
    const size_t halt_line = p.code.size();
    p.send(p.put(chars("rset")), 4);
    const uint32_t o = p.status();
    const uint32_t w = p.write(stream_ref{o, 0}, chars("ok"));
    const uint32_t end = load(p, C_NAMES);
    const uint32_t halt_at =
        CODE_AT + uint32_t(assemble(std::vector<std::string>(p.code.begin(), p.code.begin() + long(halt_line))).size());
    for (const char *reset : {"force r", "go r", "force ru"}) {
        SCOPED_TRACE(reset);
        ::unlink((fe.work_dir() + "/rset").c_str());
        ASSERT_TRUE(fe.run("b al p:" + hex(halt_at)));
        ASSERT_TRUE(fe.run("change pc " + hex(CODE_AT)));
        ASSERT_TRUE(fe.run("go"));
        serve();
        ASSERT_EQ(cur_device_state->hostio_request_state, 1) << "waiting for the name";
        ASSERT_TRUE(fe.run("b off"));
        ASSERT_TRUE(fe.run(reset));
        if (cur_device_state->running) {
            ASSERT_TRUE(fe.run("force b"));
        }
        EXPECT_EQ(cur_device_state->hostio_request_state, 0);
        // The program run again from its start opens, writes and closes as
        // if nothing had happened before.
        ASSERT_TRUE(fe.run("change pc " + hex(CODE_AT)));
        run_to_end(end);
        EXPECT_EQ(mem(2, w, 2), (words{2, 0}));
        EXPECT_EQ(file("rset"), "ok");
    }
}

TEST_F(HostIoSim, NamesLongerThanTheLimitAreRefusedNotCut) {
    const std::string longest(HOSTIO_NAME_MAX, 'n');
    const std::string too_long(HOSTIO_NAME_MAX + 1, 'n');
    target_prog p;
    const uint32_t bad = p.open(too_long, O_WR | O_CRT);
    const uint32_t good = p.open(longest, O_WR | O_CRT);
    const uint32_t x_bad = p.access(too_long, 0);
    const uint32_t u_bad = p.unlink(too_long);
    const uint32_t r_bad = p.rename(longest, too_long);
    const uint32_t x_good = p.access(longest, 0);
    const uint32_t end = load(p, C_NAMES);
    run_to_end(end);
    EXPECT_EQ(mem(2, bad, 2), (words{M1, M1}));
    EXPECT_EQ(mem(2, good, 2), (words{3, 0}));
    EXPECT_EQ(mem(2, x_bad, 2), (words{M1, M1})) << "not the cut name, which exists";
    EXPECT_EQ(mem(2, u_bad, 2), (words{M1, M1}));
    EXPECT_EQ(mem(2, r_bad, 2), (words{M1, M1}));
    EXPECT_EQ(mem(2, x_good, 2), (words{0, 0}));
    EXPECT_TRUE(exists(longest));
}

class HostIoSimTwo : public HostIoSim {
protected:
    void SetUp() override { start(2); }
};

TEST_F(HostIoSimTwo, TwoDevicesServedInTurnKeepTheirOwnRequests) {
    // Both programs rename a file and write a console line in two pieces;
    // polled in turn, their requests interleave stop by stop.
    uint32_t ends[2] = {0, 0};
    uint32_t renames[2] = {0, 0}, opens[2] = {0, 0};
    const char *const who[2] = {"zero", "one"};
    for (int d = 0; d < 2; ++d) {
        ASSERT_NE(dev_select(d), 0);
        const std::string mine = std::string(who[d]) + ".dat";
        target_prog p;
        opens[d] = p.open(mine, O_WR | O_CRT);
        p.close(stream_ref{opens[d], 0});
        p.write(fixed_stream(1), chars(std::string(who[d]).substr(0, 2)));
        renames[d] = p.rename(mine, std::string(who[d]) + ".new");
        p.write(fixed_stream(1), chars(std::string(who[d]).substr(2) + "\n"));
        ends[d] = load(p, C_NAMES);
    }
    for (int d = 0; d < 2; ++d) {
        ASSERT_NE(dev_select(d), 0);
        ASSERT_TRUE(fe.run("go"));
    }
    for (int turn = 0; turn < 5000 && (device_states[0]->running || device_states[1]->running); ++turn) {
        for (int d = 0; d < 2; ++d) {
            if (!device_states[d]->running) continue;
            ASSERT_NE(dev_select(d), 0);
            run_service_device(d);
        }
    }
    for (int d = 0; d < 2; ++d) {
        SCOPED_TRACE(who[d]);
        ASSERT_NE(dev_select(d), 0);
        EXPECT_EQ(cur_device_state->running, 0);
        EXPECT_EQ(stop_pc(d), int64_t(ends[d]));
        EXPECT_EQ(mem(2, opens[d], 2), (words{3, 0}));
        EXPECT_EQ(mem(2, renames[d], 2), (words{0, 0}));
        EXPECT_TRUE(exists(std::string(who[d]) + ".new"));
        int lines = 0;
        for (const std::string &line : fe.plain_lines()) lines += line == who[d];
        EXPECT_EQ(lines, 1);
    }
}

TEST_F(HostIoSim, BreakpointAtTheLibraryEntryHaltsAfterTheRequestIsServed) {
    target_prog p;
    const uint32_t o = p.open("brk.dat", O_WR | O_CRT);
    const uint32_t w = p.write(stream_ref{o, 0}, chars("once"));
    const uint32_t end = load(p, C_NAMES);
    // The third stop at "__send" (the write's header) halts.
    ASSERT_TRUE(fe.run("b al p:" + hex(SEND_AT) + " 3"));
    ASSERT_TRUE(fe.run("go"));
    serve();
    EXPECT_EQ(cur_device_state->running, 0);
    EXPECT_EQ(reg("pc"), SEND_AT);
    int reports = 0;
    for (const std::string &line : fe.plain_lines()) reports += line.find("Break #1") != std::string::npos;
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(mem(2, o, 2), (words{3, 0})) << "the open before it was served";
    EXPECT_EQ(cur_device_state->hostio_request_state, 3) << "the write's header was served, its data awaited";
    EXPECT_EQ(mem(0, SEND_AT, 2), (words{RTS, RTS}));
    // Going on executes the entry point's own instruction once: the program
    // returns to its caller and finishes normally.
    ASSERT_TRUE(fe.run("b off"));
    run_to_end(end);
    EXPECT_EQ(mem(2, w, 2), (words{4, 0}));
    EXPECT_EQ(file("brk.dat"), "once");
}

TEST_F(HostIoSim, ARenameSavedHalfDoneRenamesItsOwnFileAfterTheLoad) {
    // Saved between the two names of a rename, the session is loaded again
    // where the rename's old name is not at hand: the loaded request must
    // rename the file it named, not fail and not take a name this session
    // had pending.
    struct row {
        const char *what;
        bool other_pending;  // another rename of this session awaits its new name
    };
    const row rows[] = {{"nothing pending before the load", false}, {"another rename pending before the load", true}};
    target_prog p;
    p.send(p.put({HOSTIO_RENAME, 7}), 2);
    const uint32_t old_at = p.put(chars("ren.old"));
    p.send(old_at, 7);
    const size_t halt_line = p.code.size();
    p.send(p.put(chars("ren.new")), 7);
    const uint32_t r = p.status();
    const uint32_t end = load(p, C_NAMES);
    const uint32_t halt_at =
        CODE_AT + uint32_t(assemble(std::vector<std::string>(p.code.begin(), p.code.begin() + long(halt_line))).size());
    auto put_file = [&](const char *name, const char *text) {
        std::ofstream(fe.work_dir() + "/" + name, std::ios::binary) << text;
    };
    auto run_to_halt = [&]() {
        ASSERT_TRUE(fe.run("change pc " + hex(CODE_AT)));
        ASSERT_TRUE(fe.run("b al p:" + hex(halt_at)));
        ASSERT_TRUE(fe.run("go"));
        serve();
        ASSERT_EQ(reg("pc"), halt_at);
        ASSERT_EQ(cur_device_state->hostio_request_state, 6) << "waiting for the new name";
        ASSERT_TRUE(fe.run("b off"));
    };
    for (const row &c : rows) {
        SCOPED_TRACE(c.what);
        for (const char *name : {"ren.old", "ren.new", "xen.old"}) ::unlink((fe.work_dir() + "/" + name).c_str());
        put_file("ren.old", "right");
        run_to_halt();
        ASSERT_TRUE(fe.run("save s half -o"));
        if (c.other_pending) {
            // Reset and run again, the same program asks to rename xen.old
            // instead.
            ASSERT_TRUE(fe.run("force r"));
            if (cur_device_state->running) {
                ASSERT_TRUE(fe.run("force b"));
            }
            put_file("xen.old", "wrong");
            ASSERT_TRUE(fe.run("change y:" + hex(old_at) + " $78"));
            run_to_halt();
        } else {
            // The first rename ends here; its old name is gone with it.
            run_to_end(end);
            ASSERT_EQ(file("ren.new"), "right");
            ::unlink((fe.work_dir() + "/ren.new").c_str());
            put_file("ren.old", "right");
        }
        ASSERT_TRUE(fe.run("load s half"));
        ASSERT_EQ(cur_device_state->hostio_request_state, 6);
        run_to_end(end);
        EXPECT_EQ(mem(2, r, 2), (words{0, 0}));
        EXPECT_EQ(file("ren.new"), "right");
        EXPECT_FALSE(exists("ren.old"));
        if (c.other_pending) {
            EXPECT_EQ(file("xen.old"), "wrong");
        }
    }
}

TEST_F(HostIoSim, ConsoleInputWithoutRedirectionAsksTheUser) {
    // A read of stdin asks the user for a line when none is left over; a
    // short read leaves the rest of the line for the next; Esc is the end
    // of the input.
    target_prog p;
    const auto typed = p.read(fixed_stream(0), 10);
    const auto cut = p.read(fixed_stream(0), 2);
    const auto rest = p.read(fixed_stream(0), 10);
    const auto ended = p.read(fixed_stream(0), 4);
    const uint32_t end = load(p, C_NAMES);
    fe.edits.push_back({"typed", 13});
    fe.edits.push_back({"abcdef", 13});
    fe.edits.push_back({"", 27});
    run_to_end(end);
    EXPECT_TRUE(fe.edits.empty());
    EXPECT_EQ(mem(2, typed.first, 7), (words{'t', 'y', 'p', 'e', 'd', '\n', MARK}));
    EXPECT_EQ(mem(2, typed.second, 2), (words{6, 0}));
    EXPECT_EQ(mem(2, cut.first, 2), (words{'a', 'b'}));
    EXPECT_EQ(mem(2, cut.second, 2), (words{2, 0}));
    EXPECT_EQ(mem(2, rest.first, 6), (words{'c', 'd', 'e', 'f', '\n', MARK}));
    EXPECT_EQ(mem(2, rest.second, 2), (words{5, 0}));
    EXPECT_EQ(mem(2, ended.first, 1), (words{MARK}));
    EXPECT_EQ(mem(2, ended.second, 2), (words{0, 0}));
}

TEST_F(HostIoSim, ConsoleInputAskedWhileTheFrontEndPollsGoesToTheTargetAsAnswered) {
    // The console program services running devices while it waits for a
    // key, also for the answer to the target's own question, which is asked
    // from inside the service of the target's stop: that stop must not be
    // served a second time from there (asking again, and giving the target
    // the second answer while the first was shown as taken).
    target_prog p;
    const auto typed = p.read(fixed_stream(0), 10);
    const uint32_t end = load(p, C_NAMES);
    bool polling = false;
    fe.before_edit = [&]() {
        if (polling) return;  // the console's key read polls at one level only
        polling = true;
        run_service_device(0);
        polling = false;
    };
    fe.edits.push_back({"first", 13});
    fe.edits.push_back({"second", 13});
    run_to_end(end);
    fe.before_edit = nullptr;
    EXPECT_EQ(fe.edits.size(), 1u) << "asked once";
    EXPECT_EQ(mem(2, typed.first, 7), (words{'f', 'i', 'r', 's', 't', '\n', MARK}));
    EXPECT_EQ(mem(2, typed.second, 2), (words{6, 0}));
}

TEST_F(HostIoSim, TheLastOutputWithoutLineBreakIsShownWhenTheProgramStops) {
    // The program's last words end no line: they are shown when it stops,
    // before the stop's own message, not kept back for a line never ended.
    target_prog p;
    p.write(fixed_stream(1), chars("line\ndone"));
    const uint32_t end = load(p, C_NAMES);
    run_to_end(end);
    const std::vector<std::string> lines = fe.plain_lines();
    const auto stop = std::find(lines.begin(), lines.end(), "Stopped at debug instruction in user program");
    ASSERT_NE(stop, lines.end());
    ASSERT_GE(stop - lines.begin(), 2);
    EXPECT_EQ(*(stop - 2), "line");
    EXPECT_EQ(*(stop - 1), "done");
}

// The same services over the packet link: memory moves in the link's
// blocks, and a large request and reply must come through whole.
class HostIoSimPacket : public HostIoSim, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override { start_packet(GetParam()); }
};

TEST_P(HostIoSimPacket, LargeTransfersAndTheWholeSequence) {
    if (!ready_) GTEST_SKIP() << "the build has no interface library or server";
    words data;
    for (uint32_t i = 0; i < 700; ++i) data.push_back((i * 0x010203u + 0x414243u) & 0xffffff);
    target_prog p;
    const uint32_t a = p.open("big.bin", O_RW | O_CRT | O_TRN | O_BIN);
    const uint32_t w = p.write(stream_ref{a, 0}, data);
    const uint32_t e = p.lseek(stream_ref{a, 0}, -700, 1);
    const auto r = p.read(stream_ref{a, 0}, 701);
    const uint32_t c = p.close(stream_ref{a, 0});
    const uint32_t x = p.access("big.bin", 2 << 2);
    const uint32_t u = p.unlink("big.bin");
    const uint32_t end = load(p, C_NAMES);
    run_to_end(end);
    EXPECT_EQ(mem(2, a, 2), (words{3, 0}));
    EXPECT_EQ(mem(2, w, 2), (words{700, 0}));
    EXPECT_EQ(mem(2, e, 2), (words{0, 0}));
    words back = data;
    back.push_back(MARK);
    EXPECT_EQ(mem(2, r.first, 701), back);
    EXPECT_EQ(mem(2, r.second, 2), (words{700, 0}));
    for (uint32_t at : {c, x, u}) EXPECT_EQ(mem(2, at, 2), (words{0, 0}));
    EXPECT_FALSE(exists("big.bin"));
}

INSTANTIATE_TEST_SUITE_P(Doors, HostIoSimPacket, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int> &i) { return i.param == 1 ? "library" : "server"; });

namespace {
// A program's open for writing of a file a writer of the session holds is
// refused: the program gets -1, the file keeps what it held, and the
// session says which file and who holds it, whichever writer that is.
TEST_F(HostIoSim, ARefusedOpenSaysWhichFileAndWhy) {
    const struct {
        const char *setup, *holder;
    } rows[] = {
        {"log s held -a", "the session log of Dv0"},
        {"log c held.log -a", "the command log"},
        {"output #1 p:$105 held.log -a", "output stream #1 of Dv0"},
        {"redirect stdout held.log -a", "the stdout redirection of Dv0"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.setup);
        std::ofstream(fe.work_dir() + "/held.log") << "kept\n";
        ASSERT_TRUE(fe.run(r.setup));
        target_prog p;
        const uint32_t a = p.open("held.log", O_WR | O_CRT | O_TRN);
        const uint32_t end = load(p, C_NAMES);
        const size_t errors = fe.errors.size();
        ASSERT_TRUE(fe.run("go"));
        serve();
        EXPECT_EQ(stop_pc(0), int64_t(end));
        EXPECT_EQ(mem(2, a, 1), (words{M1}));
        ASSERT_EQ(fe.errors.size(), errors + 2);
        EXPECT_EQ(fe.errors[errors], std::string("File already in use by ") + r.holder + ": held.log");
        EXPECT_EQ(file("held.log").rfind("kept\n", 0), 0u);
        for (const char *off : {"log off", "output off", "redirect off"}) fe.run(off);
    }
}
}  // namespace
