// Reading and writing C objects on the simulated board, over the in-process
// door and over a vexlinkd server: layouts per type and space, locals of the
// selected frame, register variables and their save slots, bit-fields,
// structures, and the $register pseudo-variables.
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "cdb/cdb_access.h"
#include "cdb/cdb_frame.h"
#include "cdb/cdb_symtab.h"
#include "cdb/cdb_value.h"
#include "cdb_symtab_fixture.h"
#include "instr/errmsg.h"
#include "platform/clock.h"
#include "platform/port.h"
#include "sim/sim_card.h"
#include "support/test_board.h"
#include "support/test_fe.h"
#include "support/test_net.h"
#include "target/device.h"
#include "link/link.h"
#include "link/link_start.h"
#include "target/mem_access.h"
#include "target/mem_link.h"
#include "target/reg_access.h"
#include "link/vlp_proto.h"

namespace {

enum door { IN_PROCESS, SERVER };

class CdbAccess : public ::testing::TestWithParam<door> {
protected:
    test_fe fe;
    cdb_symtab_fixture syms;
    pid_t server = -1;

    // Both doors end with the same state: device 0 selected, its registers read, the test symbols
    // loaded and the family constants set. The helpers below only ever address device 0. The
    // server door runs the steps by hand, in order: link_start with the spec vexlinkd_start filled
    // in, default probe, device 0 created as 78401, connected over the link, selected, and its
    // registers read.
    void SetUp() override {
        if (GetParam() == IN_PROCESS) {
            test_board_start(1, 1);
        } else {
            // GTEST_SKIP inside SetUp keeps the test body from running, so the Vexlinkd instance
            // of every test is skipped when the binary is absent.
            if (build_file("vexlinkd").empty()) GTEST_SKIP() << "vexlinkd not built";
            // The virtual clock is started before the server and is switched back by
            // clock_use_real in TearDown.
            clock_use_virtual(20, 1000);
            std::string spec;
            server = vexlinkd_start(1, &spec);
            ASSERT_GT(server, 0) << "vexlinkd did not start";
            ASSERT_EQ(link_start(spec.c_str()), 1);
            dev_probe_default();
            ASSERT_EQ(dev_create(0, "78401"), 1);
            ASSERT_EQ(link_connect_device(0), 1);
            ASSERT_NE(dev_select(0), 0);
            ASSERT_EQ(dev_read_registers(0), 1);
        }
        // The symbols must be loaded before cdb_set_family_constants, and before any test asks the
        // fixture for bits, rec or point.
        ASSERT_TRUE(syms.load(0, fe.work_dir()));
        cdb_set_family_constants();
    }
    // The backtrace is freed first on both doors, because several tests build frames with
    // cdb_frame_append and leave them in place. The server door then undoes SetUp from the link
    // down to the process.
    void TearDown() override {
        cdb_free_backtrace();
        if (GetParam() == IN_PROCESS) {
            test_board_stop();
            return;
        }
        vlp_disconnect();
        port_detach_card();
        vexlinkd_stop(server);
        clock_use_real();
    }

    // Each word goes out in its own mem_write, word k at address + k. The buffer's second slot is
    // the x half in space 3 (see poke_l); it is left zero here.
    void poke(int space, uint32_t address, std::vector<uint32_t> words) {
        for (size_t k = 0; k < words.size(); k++) {
            uint32_t w[2] = {words[k], 0};
            ASSERT_EQ(mem_write(0, space, address + uint32_t(k), w), 1);
        }
    }
    // Space 3 pairs y and x at one address: y goes in the first slot, x in the second.
    void poke_l(uint32_t address, uint32_t y, uint32_t x) {
        uint32_t w[2] = {y, x};
        ASSERT_EQ(mem_write(0, 3, address, w), 1);
    }
    // EXPECT rather than ASSERT, since a helper that returns a value cannot use ASSERT. For space
    // 3 this gives the y half.
    uint32_t peek(int space, uint32_t address) {
        uint32_t w[2] = {0, 0};
        EXPECT_EQ(mem_read(0, space, address, w), 1);
        return w[0];
    }
    uint32_t peek_x_of_l(uint32_t address) {
        uint32_t w[2] = {0, 0};
        EXPECT_EQ(mem_read(0, 3, address, w), 1);
        return w[1];
    }
    // An object in target memory whose dims are all 1. sclass decides what address means: a frame
    // offset for the auto and argument classes, a register number for the register classes, a
    // plain address otherwise.
    static cdb_value object(uint32_t type, int32_t sclass, uint32_t space, uint32_t address) {
        cdb_value v{};
        v.type = type;
        v.sclass = sclass;
        v.space = space;
        v.address = address;
        v.in_target = 1;
        for (uint32_t &d : v.dims) d = 1;
        return v;
    }
    // reg_find turns the name into the group and position that reg_write needs. Words not given
    // are written as zero.
    void set_register(const char *name, std::vector<uint32_t> words) {
        int g, p;
        ASSERT_EQ(reg_find(0, name, &g, &p), 1) << name;
        uint32_t w[3] = {0, 0, 0};
        for (size_t k = 0; k < words.size(); k++) w[k] = words[k];
        ASSERT_EQ(reg_write(0, g, p, w), 1);
    }
    // Always three words back, whatever the register's width.
    std::vector<uint32_t> get_register(const char *name) {
        int g, p;
        EXPECT_EQ(reg_find(0, name, &g, &p), 1) << name;
        uint32_t w[3] = {0, 0, 0};
        EXPECT_EQ(reg_read(0, g, p, w), 1);
        return {w[0], w[1], w[2]};
    }
};

// Each row gives the words placed at the address and the lo, hi and ext the fetch must produce.
// The pointer row (type 0x14) holds one word, yet hi comes back 2, the space given to its pointee.
TEST_P(CdbAccess, LayoutsByTypeAndSpace) {
    struct row {
        const char *what;
        uint32_t type, space, address;
        std::vector<uint32_t> memory;   // words at address, address+1, ...
        uint32_t lo, hi, ext;
    } rows[] = {
        {"int in x", CDB_T_INT, 1, 0x100, {0x123456}, 0x123456, 0, 0},
        {"unsigned char in y", CDB_T_UCHAR, 2, 0x101, {0xc8}, 0xc8, 0, 0},
        {"long in x: low word first", CDB_T_LONG, 1, 0x102, {0x000002, 0x000001}, 2, 1, 0},
        {"long in y", CDB_T_ULONG, 2, 0x104, {0xabcdef, 0x123456}, 0xabcdef, 0x123456, 0},
        {"float: exponent then mantissa", CDB_T_FLOAT, 2, 0x106, {8192, 0x400000}, 8192, 0x400000, 0},
        {"frac", CDB_T_FRAC, 1, 0x108, {0x400000}, 0x400000, 0, 0},
        {"long frac", CDB_T_LFRAC, 2, 0x109, {0x111111, 0x222222}, 0x111111, 0x222222, 0},
        {"accum", CDB_T_ACCUM, 2, 0x10b, {0x800000, 0x000001}, 0x800000, 1, 0},
        {"long accum: three words", CDB_T_LACCUM, 1, 0x10d, {0x000001, 0x800000, 0x0000ff}, 1, 0x800000, 0xff},
        {"pointer: pointee in the default space", 0x14, 1, 0x110, {0x000321}, 0x321, 2, 0},
    };
    for (row &r : rows) {
        poke(int(r.space), r.address, r.memory);
        cdb_value v = object(r.type, CDB_SC_EXTERN, r.space, r.address);
        ASSERT_EQ(cdb_fetch_object(&v), 1) << r.what;
        EXPECT_EQ(v.lo, r.lo) << r.what;
        EXPECT_EQ(v.hi, r.hi) << r.what;
        EXPECT_EQ(v.ext, r.ext) << r.what;
        EXPECT_EQ(v.address, r.address) << r.what;
        // Written back with every word changed, the memory follows.
        v.lo ^= 0x0f0f0f;
        v.hi ^= 0x00f0f0;
        v.ext ^= 0x0f;
        ASSERT_EQ(cdb_store_object(&v), 1) << r.what;
        for (size_t k = 0; k < r.memory.size(); k++) {
            uint32_t want = k == 0 ? v.lo : k == 1 ? v.hi : v.ext;
            // A pointer stores only its one word, masked to 24 bits. For example, 0x321 ^ 0x0f0f0f
            // gives 0x0f0c2e at x:0x110.
            if (cdb_type_is_pointer(r.type)) want = v.lo & 0xffffff;
            EXPECT_EQ(peek(int(r.space), r.address + uint32_t(k)), want) << r.what << " word " << k;
        }
    }
}

// Space 3 takes a long in one location: y is the low word, x the high one.
TEST_P(CdbAccess, LongSpaceTakesTwoWordObjectsInOneLocation) {
    poke_l(0x120, 0x000002, 0x000001);
    cdb_value v = object(CDB_T_LONG, CDB_SC_EXTERN, 3, 0x120);
    ASSERT_EQ(cdb_fetch_object(&v), 1);
    EXPECT_EQ(v.lo, 2u) << "Y half is the low word";
    EXPECT_EQ(v.hi, 1u);
    poke_l(0x121, 0x000007, 0x000008);
    // The 0x55 in the next y location checks that the long accum in l does not reach past its own
    // location for a third word.
    poke(2, 0x122, {0x55});
    cdb_value la = object(CDB_T_LACCUM, CDB_SC_EXTERN, 3, 0x121);
    ASSERT_EQ(cdb_fetch_object(&la), 1);
    EXPECT_EQ(la.lo, 7u);
    EXPECT_EQ(la.hi, 8u);
    EXPECT_EQ(la.ext, 0u) << "no third word in l";
    // One-word objects in l live in y.
    poke(2, 0x123, {0x000042});
    poke(1, 0x123, {0x000099});
    cdb_value i = object(CDB_T_INT, CDB_SC_EXTERN, 3, 0x123);
    ASSERT_EQ(cdb_fetch_object(&i), 1);
    EXPECT_EQ(i.lo, 0x42u);
    i.lo = 0x43;
    ASSERT_EQ(cdb_store_object(&i), 1);
    EXPECT_EQ(peek(2, 0x123), 0x43u);
    EXPECT_EQ(peek(1, 0x123), 0x99u) << "the x half is untouched";
    v.lo = 0xa;
    v.hi = 0xb;
    ASSERT_EQ(cdb_store_object(&v), 1);
    EXPECT_EQ(peek(2, 0x120), 0xau);
    EXPECT_EQ(peek_x_of_l(0x120), 0xbu);
}

// An auto object's address is a signed offset from the frame pointer, resolved into y. With r6 =
// 0x820, offset -3 gives y:0x81d.
TEST_P(CdbAccess, LocalsAreFrameRelative) {
    // Without frames the core's own frame pointer serves: this program has
    // no C functions, so it is r6 itself.
    cdb_value k = object(CDB_T_INT, CDB_SC_AUTO, 0, uint32_t(-3));
    set_register("r6", {0x820});
    poke(2, 0x81d, {0x000444});
    ASSERT_EQ(cdb_fetch_object(&k), 1);
    EXPECT_EQ(k.lo, 0x444u);

    // The first appended frame is the innermost, and it is selected until cdb_select_frame says
    // otherwise. Its second value, 0x810, is the frame pointer the offset is taken from.
    backtrace_frame *inner = cdb_frame_append(0x40, 0x810, 0x812);
    backtrace_frame *outer = cdb_frame_append(0x60, 0x805, 0x806);
    ASSERT_NE(inner, nullptr);
    ASSERT_NE(outer, nullptr);
    poke(2, 0x80d, {0x000111});
    poke(2, 0x802, {0x000222, 0x000001});
    ASSERT_EQ(cdb_fetch_object(&k), 1);
    EXPECT_EQ(k.lo, 0x111u) << "fp 0x810 - 3 in y";
    EXPECT_EQ(k.address, uint32_t(-3)) << "the offset is kept";
    EXPECT_EQ(k.space, 0u);
    cdb_select_frame(outer);
    // In the outer frame, whose frame pointer is 0x805, offset -3 is y:0x802; the long's high word
    // is at 0x803.
    cdb_value arg = object(CDB_T_LONG, CDB_SC_ARGUMENT, 0, uint32_t(-3));
    ASSERT_EQ(cdb_fetch_object(&arg), 1);
    EXPECT_EQ(arg.lo, 0x222u);
    EXPECT_EQ(arg.hi, 1u);
    arg.lo = 0x333;
    ASSERT_EQ(cdb_store_object(&arg), 1);
    EXPECT_EQ(peek(2, 0x802), 0x333u);
    // The 9 shows that cdb_frame_object_address overwrites the space with the real one, 2.
    uint32_t space = 9, address = 0;
    ASSERT_EQ(cdb_frame_object_address(-3, &space, &address), 1);
    EXPECT_EQ(space, 2u);
    EXPECT_EQ(address, 0x802u);
}

TEST_P(CdbAccess, RegisterVariablesLiveOrInTheirSaveSlot) {
    EXPECT_STREQ(cdb_register_name(CDB_T_INT, 7), "r1");
    EXPECT_STREQ(cdb_register_name(CDB_T_LONG, 0), "a");
    EXPECT_STREQ(cdb_register_name(CDB_T_DOUBLE, 3), "x1");
    EXPECT_STREQ(cdb_register_name(0x14, 0), "a1") << "pointers take one word";
    EXPECT_STREQ(cdb_register_name(CDB_T_LONG, 21), "n7");
    EXPECT_EQ(cdb_register_name(CDB_T_INT, 22), nullptr);

    // The long register variable takes the first two words of a: 2 as lo and 1 as hi.
    set_register("r1", {0x000055});
    set_register("a", {0x000002, 0x000001, 0});
    cdb_value k = object(CDB_T_INT, CDB_SC_REGISTER, 0, 7);
    ASSERT_EQ(cdb_fetch_object(&k), 1);
    EXPECT_EQ(k.lo, 0x55u) << "no frames: the live register";
    cdb_value l = object(CDB_T_LONG, CDB_SC_REGISTER_PARAM, 0, 0);
    ASSERT_EQ(cdb_fetch_object(&l), 1);
    EXPECT_EQ(l.lo, 2u);
    EXPECT_EQ(l.hi, 1u);

    // f (innermost) saved r1 at y:0x900; g is its caller.
    backtrace_frame *f = cdb_frame_append(0x40, 0x910, 0x912);
    backtrace_frame *g = cdb_frame_append(0x60, 0x905, 0x906);
    // The last argument is the slot's space, y, matching the peeks at 0x900 below.
    ASSERT_EQ(cdb_frame_add_saved(f, "r1", 0x900, 2), 1);
    poke(2, 0x900, {6});
    ASSERT_EQ(cdb_fetch_object(&k), 1);
    EXPECT_EQ(k.lo, 0x55u) << "innermost frame: live";
    // In a caller's frame, a register variable is read from and written to the slot where its
    // callee saved it. The live register keeps the innermost frame's value.
    cdb_select_frame(g);
    ASSERT_EQ(cdb_fetch_object(&k), 1);
    EXPECT_EQ(k.lo, 6u) << "outer frame: f's save slot";
    k.lo = 7;
    ASSERT_EQ(cdb_store_object(&k), 1);
    EXPECT_EQ(peek(2, 0x900), 7u);
    EXPECT_EQ(get_register("r1")[0], 0x55u) << "the live register is not the caller's";
    cdb_select_frame(f);
    k.lo = 0x66;
    ASSERT_EQ(cdb_store_object(&k), 1);
    EXPECT_EQ(get_register("r1")[0], 0x66u);
    l.lo = 4;
    l.hi = 3;
    ASSERT_EQ(cdb_store_object(&l), 1);
    std::vector<uint32_t> a = get_register("a");
    EXPECT_EQ(a[0], 4u);
    EXPECT_EQ(a[1], 3u);
}

TEST_P(CdbAccess, BitFieldsReadAndWriteOnlyTheirWords) {
    // struct bits at y:0x140: b (signed, 10 bits at bit 20) spans words 0 and 1.
    poke(2, 0x140, {0xa12345, 0x00003e, 0x777777, 0x888888});
    // cdb_symbol_value takes type, class and width from the member; dims[0] holds the width in
    // bits. The fixture only fills in the structure's place.
    cdb_value b{};
    cdb_symbol_value(&b, cdb_find_member(syms.bits, "b"));
    ASSERT_EQ(b.sclass, CDB_SC_BITFIELD);
    ASSERT_EQ(b.dims[0], 10u);
    b.address = 0x140;
    b.space = 2;
    ASSERT_EQ(cdb_fetch_object(&b), 1);
    // bits 20-23 of word 0 (0xa) and bits 0-5 of word 1 (0x3e): 0x3ea, negative.
    EXPECT_EQ(b.lo, 0xffffeau) << "sign-extended";
    cdb_value c{};
    cdb_symbol_value(&c, cdb_find_member(syms.bits, "c"));
    c.address = 0x140;
    c.space = 2;
    ASSERT_EQ(cdb_fetch_object(&c), 1);
    // 24 bits from bit 30: word 1 bits 6-23 (0) and word 2 bits 0-5 (0x37).
    EXPECT_EQ(c.lo, 0x37u << 18) << "unsigned, no sign extension";

    // A write changes only the field and touches only the two words it spans.
    std::set<uint32_t> written;
    // The hook is a lambda with no captures so it can sit in mem_link, so its state lives in
    // statics. mem_link is put back before ASSERT_EQ, so a failed store cannot leave the hook
    // installed for later tests.
    static std::set<uint32_t> *record = nullptr;
    static mem_link_ops saved;
    saved = mem_link;
    record = &written;
    mem_link.write_memory = [](int dev, int space, uint32_t address, int count, const uint32_t *words) {
        for (int k = 0; k < count; k++) record->insert(address + uint32_t(k));
        return saved.write_memory(dev, space, address, count, words);
    };
    b.lo = 5;
    int ok = cdb_store_object(&b);
    mem_link = saved;
    ASSERT_EQ(ok, 1);
    EXPECT_EQ(written, (std::set<uint32_t>{0x140, 0x141}));
    // b = 5 is 0x005 in 10 bits. Word 0's bits 20-23 become 5 (0xa12345 to 0x512345), and word 1's
    // bits 0-5 become 0.
    EXPECT_EQ(peek(2, 0x140), 0x512345u);
    EXPECT_EQ(peek(2, 0x141), 0x000000u);
    EXPECT_EQ(peek(2, 0x142), 0x777777u);
    EXPECT_EQ(b.lo, 5u) << "the value is read back";
    // 0x3ff splits into 0xf in word 0 (giving 0xf12345) and 0x3f in word 1. It reads back
    // sign-extended within the 24-bit word as 0xffffff, the same way the first fetch gave
    // 0xffffea.
    b.lo = 0x3ff;   // -1 in 10 bits
    ASSERT_EQ(cdb_store_object(&b), 1);
    EXPECT_EQ(b.lo, 0xffffffu);
    EXPECT_EQ(peek(2, 0x140), 0xf12345u);
    EXPECT_EQ(peek(2, 0x141), 0x00003fu);

    // The record's small fields share word 8: flags:3 (unsigned) and mode:5 (signed).
    poke(2, 0x208, {0x0000ed});   // mode = 11101 (-3), flags = 101 (5)
    cdb_value flags{}, mode{};
    cdb_symbol_value(&flags, cdb_find_member(syms.rec, "flags"));
    cdb_symbol_value(&mode, cdb_find_member(syms.rec, "mode"));
    // rec is placed at 0x200 and the fields sit in its word 8, which is where 0x208 was poked.
    flags.address = mode.address = 0x200;
    ASSERT_EQ(cdb_fetch_object(&flags), 1);
    ASSERT_EQ(cdb_fetch_object(&mode), 1);
    EXPECT_EQ(flags.lo, 5u);
    EXPECT_EQ(mode.lo, 0xfffffdu);
}

// A fetched structure holds its place rather than its contents: lo is the address and hi the size
// in words, 2 for point. A store copies hi words from y:lo to the destination.
TEST_P(CdbAccess, StructuresCopyWordByWord) {
    poke(2, 0x300, {1, 2});
    poke(2, 0x310, {9, 9});
    cdb_value src = object(CDB_T_STRUCT, CDB_SC_EXTERN, 2, 0x300);
    src.tag = syms.point;
    ASSERT_EQ(cdb_fetch_object(&src), 1);
    EXPECT_EQ(src.lo, 0x300u) << "a structure records its place";
    EXPECT_EQ(src.hi, 2u);
    cdb_value dst = object(CDB_T_STRUCT, CDB_SC_EXTERN, 2, 0x310);
    dst.tag = syms.point;
    dst.lo = src.lo;
    dst.hi = src.hi;
    ASSERT_EQ(cdb_store_object(&dst), 1);
    EXPECT_EQ(peek(2, 0x310), 1u);
    EXPECT_EQ(peek(2, 0x311), 2u);
    // An array of structures: element k lies k * size words on.
    poke(2, 0x320, {10, 11, 20, 21, 30, 31});
    // Element 2 of a two-word structure starts 4 words on, and y is its second word: 0x325,
    // holding 31.
    cdb_value y2 = object(CDB_T_INT, CDB_SC_EXTERN, 2, 0x320 + 2 * 2 + 1);   // pts[2].y
    ASSERT_EQ(cdb_fetch_object(&y2), 1);
    EXPECT_EQ(y2.lo, 31u);
}

TEST_P(CdbAccess, RegisterPseudoVariables) {
    cdb_node *r0 = cdb_register_variable("r0");
    ASSERT_NE(r0, nullptr);
    // Like the layout test's pointer, r0's value reports 2 in hi as the space it points into.
    EXPECT_EQ(r0->value->type, 0x1eu) << "pointer to unsigned int";
    EXPECT_EQ(r0->value->sclass, CDB_SC_PSEUDO_REGISTER);
    EXPECT_EQ(r0->value->in_target, 1);
    cdb_node *pc = cdb_register_variable("PC");
    ASSERT_NE(pc, nullptr);
    EXPECT_EQ(pc->value->type, uint32_t(CDB_T_UINT));
    set_register("pc", {0x000123});
    ASSERT_EQ(cdb_fetch_object(pc->value), 1);
    EXPECT_EQ(pc->value->lo, 0x123u);
    pc->value->lo = 0x45;
    ASSERT_EQ(cdb_store_object(pc->value), 1);
    EXPECT_EQ(get_register("pc")[0], 0x45u);
    set_register("r0", {0x000400});
    ASSERT_EQ(cdb_fetch_object(r0->value), 1);
    EXPECT_EQ(r0->value->lo, 0x400u);
    EXPECT_EQ(r0->value->hi, 2u);
    // The cleanup list is cleared before the trees it may still refer to are freed.
    cdb_cleanup_clear(0);
    cdb_free_tree(r0);
    cdb_free_tree(pc);

    // The message is cleared so that the checks see only what these lookups set. The second check
    // shows the name cut to ten characters in the message.
    set_error_message("");
    EXPECT_EQ(cdb_register_variable("zz"), nullptr);
    EXPECT_STREQ(error_message(), "Register zz unknown");
    EXPECT_EQ(cdb_register_variable("a_very_long_register_name"), nullptr);
    EXPECT_STREQ(error_message(), "Register a_very_lon unknown");
}

// Every test runs once per door, named InProcess or Vexlinkd.
INSTANTIATE_TEST_SUITE_P(Doors, CdbAccess, ::testing::Values(IN_PROCESS, SERVER),
                         [](const ::testing::TestParamInfo<door> &i) {
                             return std::string(i.param == IN_PROCESS ? "InProcess" : "Vexlinkd");
                         });

}  // namespace
