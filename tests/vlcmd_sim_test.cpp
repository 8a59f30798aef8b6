// The Vexlink commands against the simulated adapter card: its own memory,
// the sequence words and sequences run, stepped and traced.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/port.h"
#include "sim/sim_board.h"
#include "sim/sim_card.h"
#include "support/special_files.h"
#include "support/test_board.h"
#include "support/test_fe.h"
#include "target/device.h"
#include "link/link.h"
#include "link/link_door.h"
#include "link/link_start.h"

namespace {

enum { Y = 0, X = 1, P = 2 };

class VexlinkSim : public ::testing::Test {
protected:
    test_fe fe;

    void SetUp() override {
        test_board_start();
    }
    void TearDown() override { test_board_stop(); }
    static uint32_t mem(int space, uint32_t address) {
        return sim_board_conv_read(sim_card_board(), 0, space, address);
    }
    static void poke(int space, uint32_t address, uint32_t value) {
        sim_board_conv_write(sim_card_board(), 0, space, address, value);
    }
    void ok(const std::string &line) { fe.run_ok(line); }
    void fails(const std::string &line, const char *error) {
        size_t errors = fe.errors.size();
        ASSERT_TRUE(fe.run(line)) << line;
        ASSERT_EQ(fe.errors.size(), errors + 1) << line;
        EXPECT_EQ(fe.errors.back(), error) << line;
    }
    // A sequence at y:$10: set qrix register 3 to $123456 (opcode 4, three
    // words), store qrix register 3 at the x pointer (opcode 2), a no-op
    // (opcode 10, argument 0), end (opcode 1).
    static void load_sequence() {
        poke(Y, 0x10, 4);
        poke(Y, 0x11, 3);
        poke(Y, 0x12, 0x123456);
        poke(Y, 0x13, 2 | (3 << 8));
        poke(Y, 0x14, 10);
        poke(Y, 0x15, 1);
        poke(X, 2, 0x10);
        poke(X, 4, 0x100);
    }
};

TEST_F(VexlinkSim, DisplayShowsPointersAndBlocks) {
    poke(X, 0, 0xABCDEF);
    poke(X, 4, 0x40);
    poke(X, 2, 0x12);
    for (uint32_t a = 0; a < 6; ++a) poke(P, 0xfffe + a, 0x100 + a);  // wraps to p:$0
    ok("vdisplay flag xptr yptr p:$fffe#6");
    EXPECT_EQ(fe.last_lines(5), (std::vector<std::string>{
                                    "EKM#0 Vexlink flag=$abcdef",
                                    "EKM#0 Vexlink xptr=$000040",
                                    "EKM#0 Vexlink yptr=$000012",
                                    "EKM#0 Vexlink p:$fffe $000100 $000101 $000102 $000103 ",
                                    "EKM#0 Vexlink p:$0002 $000104 $000105 ",
                                }));
    ok("vd y:$3..$3");
    EXPECT_EQ(fe.last_lines(1).at(0), "EKM#0 Vexlink y:$0003 $000000 ");
}

TEST_F(VexlinkSim, GrammarRefusals) {
    struct {
        const char *line;
        const char *message;
    } refused[] = {
        {"vdisplay", "Need more parameters"},
        {"vdisplay q:$0", "Invalid parameter"},
        {"vdisplay flag zptr", "Invalid parameter"},
        {"vchange x:$0 1 y:$1", "Need more parameters"},
        {"vchange x:$0 1 2", "Invalid parameter"},
        {"vstep 0", "Invalid parameter"},
        {"vtrace 2 3", "Too many parameters"},
        {"vgo y:$1 2", "Too many parameters"},
    };
    for (auto &r : refused) {
        SCOPED_TRACE(r.line);
        EXPECT_FALSE(fe.run(r.line));
        ASSERT_FALSE(fe.refusals.empty());
        EXPECT_EQ(fe.refusals.back().message, r.message);
    }
}

TEST_F(VexlinkSim, ChangeWritesPointersAndRanges) {
    poke(Y, 0x20, 7);
    ok("vchange xptr $20 y:$1..$3 $abc p:$5 -1 yptr 0.5");
    EXPECT_EQ(mem(X, 4), 0x20u);
    EXPECT_EQ(mem(X, 2), 0x400000u);  // a fraction in 24 bits
    for (uint32_t a = 1; a <= 3; ++a) EXPECT_EQ(mem(Y, a), 0xabcu) << a;
    EXPECT_EQ(mem(Y, 0), 0u);
    EXPECT_EQ(mem(Y, 4), 0u);
    EXPECT_EQ(mem(P, 5), 0xffffffu);
    // A range across the top of the space wraps to the bottom.
    ok("vchange x:$fffe#4 $55");
    for (uint32_t a : {0xfffeu, 0xffffu, 0u, 1u}) EXPECT_EQ(mem(X, a), 0x55u) << a;
    EXPECT_EQ(mem(X, 2), 0x400000u);
    // The whole space is 65536 words, not none.
    ok("vchange p:0..$ffff $77");
    EXPECT_EQ(mem(P, 0), 0x77u);
    EXPECT_EQ(mem(P, 0x8000), 0x77u);
    EXPECT_EQ(mem(P, 0xffff), 0x77u);
}

TEST_F(VexlinkSim, InteractivePointerChangeCycles) {
    poke(X, 0, 1);
    poke(X, 4, 2);
    poke(X, 2, 3);
    // Enter unchanged moves on; Ctrl-N too; Ctrl-U goes back; both wrap.
    fe.edits = {
        {"vchange flag=$11", 13},                        // flag := $11, on to xptr
        {"vchange xptr= ;Hex:$2  Dec:2", 14},            // next: yptr
        {"vchange yptr=$33", 13},                        // yptr := $33, wraps to flag
        {"vchange flag= ;Hex:$11  Dec:17", 21},          // previous: yptr
        {"vchange yptr=nosuchsym", 13},                  // refused: edit again
        {"vchange yptr=$44", 13},                        // yptr := $44, back to flag
        {"vchange flag= ;Hex:$11  Dec:17", 27},
    };
    ok("vchange");
    EXPECT_TRUE(fe.edits.empty());
    EXPECT_EQ(mem(X, 0), 0x11u);
    EXPECT_EQ(mem(X, 4), 2u);
    EXPECT_EQ(mem(X, 2), 0x44u);
    EXPECT_EQ(fe.last_lines(3), (std::vector<std::string>{"vchange flag $11 ;Dec:17", "vchange yptr $33 ;Dec:51",
                                                          "vchange yptr $44 ;Dec:68"}));
    EXPECT_FALSE(fe.error_lines.empty());
    // Starting at a named pointer.
    fe.edits = {{"vchange xptr=5", 13}, {"vchange yptr=", 27}};
    ok("vchange xptr");
    EXPECT_EQ(mem(X, 4), 5u);
}

TEST_F(VexlinkSim, InteractiveMemoryChangeWraps) {
    fe.edits = {
        {"vchange dv0 y:$ffff=$12", 13},  // then y:$0000
        {"vchange dv0 y:$0000=$34", 13},  // then y:$0001
        {"vchange dv0 y:$0001=", 21},     // back to y:$0000
        {"vchange dv0 y:$0000=$56", 13},
        {"vchange dv0 y:$0001=", 27},
    };
    ok("vchange y:$ffff");
    EXPECT_EQ(mem(Y, 0xffff), 0x12u);
    EXPECT_EQ(mem(Y, 0), 0x56u);
    EXPECT_EQ(fe.last_lines(3), (std::vector<std::string>{"vchange dv0 y:$ffff 12 ", "vchange dv0 y:$0000 34 ",
                                                          "vchange dv0 y:$0000 56 "}));
}

TEST_F(VexlinkSim, GoRunsTheSequenceToItsEnd) {
    load_sequence();
    ok("vgo");
    EXPECT_EQ(fe.last_lines(3), (std::vector<std::string>{"Qrix sequence executed", "EKM#0 Vexlink XPTR=$102",
                                                          "EKM#0 Vexlink YPTR=$15"}));
    EXPECT_EQ(mem(X, 0x100), 0x123456u);
    // From a given address: only the end record runs.
    ok("vgo y:$15");
    EXPECT_EQ(fe.last_lines(1).at(0), "EKM#0 Vexlink YPTR=$15");
}

TEST_F(VexlinkSim, StepOverEachOpcode) {
    load_sequence();
    struct {
        const char *line;
        uint32_t xptr, yptr;
    } steps[] = {
        {"vstep", 0x100, 0x13},  // opcode 4: three words
        {"vstep", 0x102, 0x14},  // opcode 2: one word; the x pointer moved on as a run moves it
        {"vstep", 0x102, 0x15},  // opcode 10
        {"vstep", 0x102, 0x15},  // opcode 1 ends: stays
    };
    for (auto &s : steps) {
        SCOPED_TRACE(testing::Message() << s.line << " to " << s.yptr);
        ok(s.line);
        char x[64], y[64];
        std::snprintf(x, sizeof x, "EKM#0 Vexlink XPTR=$%x", s.xptr);
        std::snprintf(y, sizeof y, "EKM#0 Vexlink YPTR=$%x", s.yptr);
        EXPECT_EQ(fe.last_lines(2), (std::vector<std::string>{x, y}));
        EXPECT_EQ(mem(X, 2), s.yptr);
        EXPECT_EQ(mem(X, 4), s.xptr);
    }
    // Opcode 4 ran: the store of opcode 2 carried its register.
    EXPECT_EQ(mem(X, 0x100) | mem(X, 0x102), 0x123456u);
    // The breakpoints are gone: the sequence words are as loaded.
    EXPECT_EQ(mem(Y, 0x13), 2u | (3u << 8));
    EXPECT_EQ(mem(Y, 0x14), 10u);
    EXPECT_EQ(mem(Y, 0x15), 1u);
}

TEST_F(VexlinkSim, TraceCountsDown) {
    load_sequence();
    ok("vtrace 3");
    EXPECT_EQ(fe.last_lines(9), (std::vector<std::string>{
                                    "EKM#0 VTRACE COUNT=2", "EKM#0 Vexlink XPTR=$100", "EKM#0 Vexlink YPTR=$13",
                                    "EKM#0 VTRACE COUNT=1", "EKM#0 Vexlink XPTR=$102", "EKM#0 Vexlink YPTR=$14",
                                    "EKM#0 VTRACE COUNT=0", "EKM#0 Vexlink XPTR=$102", "EKM#0 Vexlink YPTR=$15",
                                }));
}

std::string read_file(const std::string &path) {
    std::string out;
    if (FILE *fp = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) out.append(buf, n);
        std::fclose(fp);
    }
    return out;
}

void write_file(const std::string &path, const std::string &text) {
    FILE *fp = std::fopen(path.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    std::fputs(text.c_str(), fp);
    std::fclose(fp);
}

TEST_F(VexlinkSim, SaveWritesBlocksAndAppendKeepsOneEndRecord) {
    std::string path = std::string(cur_device_record->work_dir) + "/seq.lod";
    for (uint32_t a = 0; a < 9; ++a) poke(Y, 0x10 + a, 0xA00000 + a);
    ok("vsave y:$10#9 seq");
    EXPECT_EQ(fe.last_lines(1).at(0), "Output file:" + path);
    EXPECT_EQ(read_file(path), "\n_DATA y 10\n a00000 a00001 a00002 a00003 a00004 a00005 a00006 a00007\n a00008"
                               "\n_END \n");
    // Appending to a file whose end record carries a start address (in any
    // case): the record is replaced, its address kept, and only one remains.
    write_file(path, "_DATA p 0\n 1 2\n_end 40 \n");
    poke(X, 0xffff, 0x123);
    poke(X, 0, 0x456);
    ok("vsave x:$ffff..$0 seq.lod -a");
    EXPECT_EQ(read_file(path), "_DATA p 0\n 1 2\n_DATA x ffff\n 123\n_DATA x 0\n 456\n_END 40 \n");
    // Appending again keeps it.
    poke(Y, 0x30, 0x77);
    ok("vsave y:$30 seq -a");
    std::string twice = read_file(path);
    EXPECT_EQ(twice.substr(twice.size() - 25), "\n_DATA y 30\n 77\n_END 40 \n");
    EXPECT_EQ(twice.find("_END"), twice.rfind("_END"));
    // A file without an end record keeps all it had.
    write_file(path, "_DATA y 5\n 7\n");
    ok("vsave y:$5 seq -a");
    EXPECT_EQ(read_file(path), "_DATA y 5\n 7\n\n_DATA y 5\n 0\n_END \n");
    // -o overwrites; -c leaves the file alone; the question answers too.
    ok("vsave y:$12 seq -o");
    EXPECT_EQ(read_file(path), "\n_DATA y 12\n a00002\n_END \n");
    ok("vsave y:$13 seq -c");
    EXPECT_EQ(read_file(path), "\n_DATA y 12\n a00002\n_END \n");
    fe.file_answers = {'o'};
    fe.keys = {'o'};
    ok("vsave y:$13 seq");
    EXPECT_EQ(read_file(path), "\n_DATA y 13\n a00003\n_END \n");
}

// vsave replaces its file the way the other saves do: a write that fails
// (a full disk) leaves the old file as it was, overwriting or appending,
// and says which file; the file replaced keeps its mode; a file the user
// may not write is refused; nothing but the file is left; a name with
// braces shows as it is.
TEST_F(VexlinkSim, SaveReplacesTheFileWholeOrNotAtAll) {
    const std::string dir = fe.work_dir();
    const std::string path = std::string(cur_device_record->work_dir) + "/seq.lod";
    const std::string old = "_DATA p 0\n 1 2\n_END 40 \n";
    for (uint32_t a = 0; a < 0x100; ++a) poke(Y, a, 0xA00000 + a);
    for (const char *line : {"vsave y:$0..$ff seq -o", "vsave y:$0..$ff seq -a"}) {
        SCOPED_TRACE(line);
        write_file(path, old);
        ASSERT_EQ(chmod(path.c_str(), 0640), 0);
        size_t errors = fe.errors.size();
        {
            full_disk full(64);
            ASSERT_TRUE(fe.run(line));
        }
        ASSERT_EQ(fe.errors.size(), errors + 1);
        EXPECT_EQ(fe.errors.back(), "Error writing file:" + path);  // named, as the other saves name it
        EXPECT_EQ(read_file(path), old);
        EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"seq.lod"});
        ok(line);
        EXPECT_NE(read_file(path), old);
        struct stat sb;
        ASSERT_EQ(stat(path.c_str(), &sb), 0);
        EXPECT_EQ(sb.st_mode & 07777, 0640u);
        EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"seq.lod"});
    }
    write_file(path, old);
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    }
    test_fe &f = fe;
    EXPECT_TRUE(as_ordinary_user(dir, [&] {
        size_t errors = f.errors.size();
        return f.run("vsave y:$0 seq -o") && f.errors.size() == errors + 1 && f.errors.back() == "Error opening file" &&
               read_file(path) == old;
    }));
    std::filesystem::remove(path);
    ok("vsave y:$0 {br} -o");
    EXPECT_EQ(fe.last_lines(1).at(0), "Output file:" + std::string(cur_device_record->work_dir) + "/{br}.lod");
    EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"{br}.lod"});
}

// vsave keeps the rules every save keeps: a link another planted in a
// shared sticky folder is not followed; a temporary that cannot be made is
// named with the reason; other hard links of the file replaced keep the
// old contents, and the save says so.
TEST_F(VexlinkSim, SaveKeepsTheSavesRulesForLinksTemporariesAndHardLinks) {
    const std::string dir = fe.work_dir(), work = cur_device_record->work_dir;
    auto at = [&](const std::string &name) { return dir + "/" + name; };
    auto clear = [&] {
        for (const auto &e : std::filesystem::directory_iterator(dir)) std::filesystem::remove_all(e.path());
    };
    poke(Y, 0, 0x123456);
    if (geteuid() == 0) {
        clear();
        std::filesystem::create_directories(at("mine"));
        write_file(at("mine/real.lod"), "old\n");
        std::filesystem::create_symlink(at("mine/real.lod"), at("l.lod"));
        ASSERT_EQ(lchown(at("l.lod").c_str(), 65534, (gid_t)-1), 0);
        ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
        fails("vsave y:$0 l -o", "Error opening file");
        ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
        EXPECT_EQ(read_file(at("mine/real.lod")), "old\n");
    }
    clear();
    std::filesystem::create_directories(at("sub"));
    write_file(at("sub/w.lod"), "old\n");
    ASSERT_EQ(chmod(at("sub/w.lod").c_str(), 0666), 0);
    ASSERT_EQ(chmod(at("sub").c_str(), 0555), 0);
    test_fe &f = fe;
    const std::string want =
        "Error opening file. No temporary file can be made beside " + work + "/sub/w.lod: " + std::strerror(EACCES);
    const std::string w = at("sub/w.lod"), sub = at("sub");
    EXPECT_TRUE(as_ordinary_user(dir, [&] {
        size_t errors = f.errors.size();
        return f.run("vsave y:$0 sub/w -o") && f.errors.size() == errors + 1 && f.errors.back() == want &&
               read_file(w) == "old\n" && folder_entries(sub) == std::vector<std::string>{"w.lod"};
    })) << want;
    ASSERT_EQ(chmod(at("sub").c_str(), 0755), 0);
    clear();
    write_file(at("h.lod"), "old\n");
    std::filesystem::create_hard_link(at("h.lod"), at("twin"));
    ok("vsave y:$0 h -o");
    EXPECT_NE(read_file(at("h.lod")), "old\n");
    EXPECT_EQ(read_file(at("twin")), "old\n");
    EXPECT_EQ(fe.last_lines(1).at(0), "Note: " + work + "/h.lod is a new file; its other hard link keeps the old contents");
}

TEST_F(VexlinkSim, LoadFillsAdapterMemoryFromASavedFile) {
    std::string path = std::string(cur_device_record->work_dir) + "/round.lod";
    for (uint32_t a = 0; a < 20; ++a) poke(P, 0x100 + a, 0x10000 * a + a);
    ok("vsave p:$100..$113 round");
    for (uint32_t a = 0; a < 20; ++a) poke(P, 0x100 + a, 0);
    ok("vload round");
    EXPECT_EQ(fe.last_lines(1).at(0), "Loading file:" + path);
    for (uint32_t a = 0; a < 20; ++a) EXPECT_EQ(mem(P, 0x100 + a), 0x10000 * a + a) << a;
    fails("vload nosuchfile", "Error reading input file");
}

// X:$20 is where the adapter raises its service requests, but the host's
// writes to it stay written like those to any other word; the adapter adds
// the bit of a stopped device and takes it back when the stop is serviced.
TEST_F(VexlinkSim, ServiceRequestWordKeepsWhatTheHostWrites) {
    std::string path = std::string(cur_device_record->work_dir) + "/word20.lod";
    write_file(path, "_DATA x 20\n 123 456\n_END \n");
    struct {
        const char *line;
        std::string shown;
    } writes[] = {
        {"vchange x:$20..$23 $abc", "EKM#0 Vexlink x:$0020 $000abc $000abc $000abc $000abc "},
        {"vload word20", "EKM#0 Vexlink x:$0020 $000123 $000456 $000abc $000abc "},
        {"vchange x:$20 0", "EKM#0 Vexlink x:$0020 $000000 $000456 $000abc $000abc "},
    };
    for (auto &w : writes) {
        SCOPED_TRACE(w.line);
        ok(w.line);
        ok("vdisplay x:$20#4");
        EXPECT_EQ(fe.last_lines(1).at(0), w.shown);
    }
    // A device that stops at a debug instruction raises bit 0 beside what
    // the host wrote; servicing the stop clears that bit and nothing else.
    ok("vchange x:$20 $f0");
    ok("asm p:$40 debug");
    ok("go $40");
    ok("vdisplay x:$20");
    EXPECT_EQ(fe.last_lines(1).at(0), "EKM#0 Vexlink x:$0020 $0000f1 ");
    EXPECT_EQ(link_poll_stop(0), 1);  // as stop servicing asks
    ok("vdisplay x:$20");
    EXPECT_EQ(fe.last_lines(1).at(0), "EKM#0 Vexlink x:$0020 $0000f0 ");
}

TEST_F(VexlinkSim, EachCommandReportsItsOwnFailure) {
    load_sequence();
    ok("vsave y:$10..$15 kept");
    std::string kept = std::string(cur_device_record->work_dir) + "/kept.lod";
    std::string saved = read_file(kept);
    // The card stops answering: every transfer times out (on the virtual clock).
    port_detach_card();
    struct {
        const char *line;
        const char *error;
    } cases[] = {
        {"vdisplay flag", "Error reading Vexlink memory"},
        {"vdisplay y:$0#3", "Error reading Vexlink memory"},
        {"vchange xptr 1", "Error writing Vexlink memory"},
        {"vchange y:$0..$3 1", "Error writing Vexlink memory"},
        {"vgo y:$10", "Error writing Vexlink memory"},
        {"vgo", "Error executing Vexlink sequence"},
        {"vstep", "Error stepping Vexlink sequence"},
        {"vtrace 2", "Error tracing Vexlink sequence"},
        {"vsave y:$0 kept -a", "Error reading Vexlink memory"},
        {"vsave y:$0 kept -o", "Error reading Vexlink memory"},
        {"vload kept", "Error reading input file"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.line);
        fails(c.line, c.error);
    }
    // Interactive changes end at the failed read without asking.
    fails("vchange", "Error reading Vexlink memory");
    fails("vchange p:$4", "Error reading Vexlink memory");
    // A save that could not read leaves the file as it was.
    EXPECT_EQ(read_file(kept), saved);
}

TEST_F(VexlinkSim, PacketLinkRefusesAdapterMemory) {
    const link_door *door = link_door_used;
    link_door_choose(&link_packet_door);
    for (const char *line : {"vdisplay flag", "vchange xptr 1", "vgo", "vstep", "vtrace", "vload x", "vsave x:0 x"}) {
        SCOPED_TRACE(line);
        fails(line, "Not supported on this link");
    }
    link_door_choose(door);
    EXPECT_EQ(mem(X, 4), 0u);
}

}  // namespace
