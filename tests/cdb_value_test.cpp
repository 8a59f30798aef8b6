// The C debugger's records: type words, sizes, node trees and reporters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cdb/cdb_symtab.h"
#include "cdb/cdb_value.h"
#include "cdb_symtab_fixture.h"
#include "instr/errmsg.h"
#include "support/test_fe.h"
#include "target/device.h"

namespace {

// Each case either strips ('s') or adds ('a') one level. The cases show the layout: the basic type
// sits in the low four bits and each level takes two bits from bit 4 up. Adding shifts the
// existing levels up two bits and puts the new one at bit 4. For example, 0x24 plus a pointer
// gives (0x20 << 2) | 0x10 | 4 = 0x94. Bit 16 is outside the level bits, so it survives both
// operations.
TEST(CdbType, StripAndAddLevels) {
    struct { uint32_t in; int op; uint32_t level; uint32_t out; const char *what; } cases[] = {
        {0x14, 's', 0, 4, "pointer to int stripped"},
        {4, 'a', CDB_L_POINTER, 0x14, "pointer to int"},
        {0x14, 'a', CDB_L_POINTER, 0x54, "pointer to pointer to int"},
        {4, 'a', CDB_L_FUNCTION, 0x24, "function returning int"},
        {0x14, 'a', CDB_L_FUNCTION, 0x64, "function returning pointer to int"},
        {0x24, 'a', CDB_L_POINTER, 0x94, "pointer to function returning int"},
        {0x34, 'a', CDB_L_ARRAY, 0xf4, "array of arrays"},
        {0x12, 'a', CDB_L_ARRAY, 0x72, "array of pointer to char"},
        {0x10000, 'a', CDB_L_POINTER, 0x10010, "pointer to frac"},
        {0x10010, 'a', CDB_L_ARRAY, 0x10070, "array of pointer to frac keeps bit 16"},
        {0x10070, 's', 0, 0x10010, "stripping keeps bit 16"},
        {0x10005, 'a', CDB_L_POINTER, 0x10015, "pointer to long accum"},
        {0xf4, 's', 0, 0x34, "array of arrays stripped"},
    };
    for (auto &c : cases) {
        uint32_t got = c.op == 's' ? cdb_type_strip(c.in) : cdb_type_add(c.in, c.level);
        EXPECT_EQ(got, c.out) << c.what;
    }
}

// Six levels is the limit. A seventh returns 0 and must not touch the output, even though the
// output aliases the input.
TEST(CdbType, ASeventhLevelIsRefusedAndLevelsCompose) {
    uint32_t t = CDB_T_FRAC;
    for (int k = 0; k < CDB_MAX_LEVELS; k++) ASSERT_EQ(cdb_type_add_level(t, CDB_L_POINTER, &t), 1);
    EXPECT_EQ(cdb_type_levels(t), 6);
    EXPECT_EQ(cdb_type_basic(t), uint32_t(CDB_T_FRAC));
    uint32_t keep = t;
    EXPECT_EQ(cdb_type_add_level(t, CDB_L_POINTER, &t), 0);
    EXPECT_EQ(t, keep) << "the refused level leaves the type alone";

    // (ip *) with ip a typedef of int*: the declarator's pointer goes on top.
    uint32_t out = 0;
    // Composing puts the declarator's levels (0x10) above the existing type's levels:
    // pointer-to-int 0x14 becomes 0x54, the same word that adding one pointer gives.
    ASSERT_EQ(cdb_type_compose(0x14, 0x10, &out), 1);
    EXPECT_EQ(out, 0x54u);
    // (pf *)-like: array of 3 of (pointer to int) composed onto char.
    ASSERT_EQ(cdb_type_compose(CDB_T_CHAR, 0x70, &out), 1);   // decl: array of pointer to
    EXPECT_EQ(out, 0x72u);
    // Five pointer levels survive (an OR of bits 4-11 would keep four).
    ASSERT_EQ(cdb_type_compose(CDB_T_INT, 0x1550, &out), 1);
    EXPECT_EQ(cdb_type_levels(out), 5);
    EXPECT_EQ(out, 0x1554u);
    // Three existing levels plus five from the declarator exceed the six-level limit, so the
    // compose is refused.
    EXPECT_EQ(cdb_type_compose(0x554, 0x1550, &out), 0) << "three plus five levels";
}

TEST(CdbType, Classes) {
    // The columns are the expected results of the five class predicates. Structs, void, arrays
    // (0x34) and functions (0x24) are not scalar. Only pointer-to-void (0x11) satisfies the
    // void-pointer test.
    struct { uint32_t t; int integral, arithmetic, scalar, pointer, voidp; } cases[] = {
        {CDB_T_CHAR, 1, 1, 1, 0, 0},      {CDB_T_LONG, 1, 1, 1, 0, 0},
        {CDB_T_ENUM, 1, 1, 1, 0, 0},      {CDB_T_ENUM_MEMBER, 1, 1, 1, 0, 0},
        {CDB_T_ULONG, 1, 1, 1, 0, 0},     {CDB_T_FLOAT, 0, 1, 1, 0, 0},
        {CDB_T_DOUBLE, 0, 1, 1, 0, 0},    {CDB_T_FRAC, 0, 1, 1, 0, 0},
        {CDB_T_LACCUM, 0, 1, 1, 0, 0},    {CDB_T_STRUCT, 0, 0, 0, 0, 0},
        {CDB_T_VOID, 0, 0, 0, 0, 0},      {0x11, 0, 0, 1, 1, 1},
        {0x14, 0, 0, 1, 1, 0},            {0x51, 0, 0, 1, 1, 0},
        {0x34, 0, 0, 0, 0, 0},            {0x24, 0, 0, 0, 0, 0},
    };
    for (auto &c : cases) {
        EXPECT_EQ(cdb_type_is_integral(c.t), c.integral) << c.t;
        EXPECT_EQ(cdb_type_is_arithmetic(c.t), c.arithmetic) << c.t;
        EXPECT_EQ(cdb_type_is_scalar(c.t), c.scalar) << c.t;
        EXPECT_EQ(cdb_type_is_pointer(c.t), c.pointer) << c.t;
        EXPECT_EQ(cdb_type_is_void_pointer(c.t), c.voidp) << c.t;
    }
}

// The struct is read as raw 32-bit words, so these offsets pin its field order. A double is stored
// high word first, a float as its IEEE bits, lo is word 3, type is word 8 and dims[3] is word 14.
TEST(CdbValue, LayoutIsTheFileFormat) {
    cdb_value v{};
    cdb_value_set_double(&v, 1.0);
    EXPECT_EQ(v.dval[0], 0x3ff00000u) << "high word first";
    EXPECT_EQ(v.dval[1], 0u);
    EXPECT_EQ(cdb_value_double(&v), 1.0);
    cdb_value_set_float(&v, -2.0f);
    EXPECT_EQ(v.fval, 0xc0000000u);
    EXPECT_EQ(cdb_value_float(&v), -2.0f);
    const uint32_t *words = reinterpret_cast<const uint32_t *>(&v);
    v.lo = 11;
    v.type = 22;
    v.dims[3] = 33;
    EXPECT_EQ(words[3], 11u);
    EXPECT_EQ(words[8], 22u);
    EXPECT_EQ(words[14], 33u);
}

class CdbSizes : public ::testing::Test {
protected:
    test_fe fe;
    cdb_symtab_fixture syms;
    void SetUp() override { ASSERT_TRUE(syms.load(0, fe.work_dir())); }
    // Builds a value of the given type, tag and first two dimensions, with the other dimensions
    // set to 1. cdb_sizeof must succeed and return an int-typed value whose lo holds the size in
    // words.
    uint32_t size_of(uint32_t type, int32_t tag = 0, uint32_t d0 = 1, uint32_t d1 = 1) {
        cdb_value v{}, r{};
        v.type = type;
        v.tag = tag;
        v.dims[0] = d0;
        v.dims[1] = d1;
        v.dims[2] = v.dims[3] = 1;
        EXPECT_EQ(cdb_sizeof(&v, &r), 1);
        EXPECT_EQ(r.type, uint32_t(CDB_T_INT));
        return r.lo;
    }
};

TEST_F(CdbSizes, ByTypeAndDefaultSpace) {
    EXPECT_EQ(cdb_default_space(), 2);
    // Column y is the expected size under the default space 2, and column l the size after the
    // space is changed to 3. long[3][4] is 12 elements, so 24 words in the first space and 12 in
    // the second. An array of four pointers is 4 in both, because only dims[0] counts once the
    // element is a pointer.
    struct { uint32_t type; int32_t tag; uint32_t d0, d1; uint32_t y, l; } cases[] = {
        {CDB_T_INT, 0, 1, 1, 1, 1},       {CDB_T_LONG, 0, 1, 1, 2, 1},
        {CDB_T_DOUBLE, 0, 1, 1, 2, 1},    {CDB_T_FRAC, 0, 1, 1, 1, 1},
        {CDB_T_LFRAC, 0, 1, 1, 2, 2},     {CDB_T_ACCUM, 0, 1, 1, 2, 2},
        {CDB_T_LACCUM, 0, 1, 1, 3, 3},    {0x15, 0, 1, 1, 1, 1},
        {0x25, 0, 1, 1, 1, 1},            {0xf5, 0, 3, 4, 24, 12},   // long[3][4]
        {0x75, 0, 4, 9, 4, 4},            // array [4] of pointer to long: inner dims not counted
        {CDB_T_STRUCT, 0, 1, 1, 2, 2},    // filled in below with the tag
    };
    // The struct tag is a symbol index known only after the fixture has loaded, so it cannot be
    // written into the initializer.
    cases[11].tag = syms.point;
    for (auto &c : cases) EXPECT_EQ(size_of(c.type, c.tag, c.d0, c.d1), c.y) << c.type;
    EXPECT_EQ(size_of(CDB_T_STRUCT, syms.rec), 9u);
    EXPECT_EQ(size_of(0x38, syms.point, 5), 10u) << "array of 5 points";
    // A struct with tag 0 has no member list and is sized as a single word.
    EXPECT_EQ(size_of(CDB_T_STRUCT, 0), 1u) << "no tag: one word";
    // Writing the device state directly changes the space that cdb_sizeof uses, so every case is
    // checked a second time against column l.
    cur_device_state->default_space = 3;
    for (auto &c : cases) EXPECT_EQ(size_of(c.type, c.tag, c.d0, c.d1), c.l) << c.type << " in l";
}

// A type word with no known size makes cdb_sizeof return 0 and reports an internal error naming
// the source file.
TEST_F(CdbSizes, UnknownTypeWordIsAnInternalError) {
    cdb_value v{}, r{};
    v.type = CDB_T_NONE;
    EXPECT_EQ(cdb_sizeof(&v, &r), 0);
    ASSERT_FALSE(fe.errors.empty());
    EXPECT_NE(fe.errors.back().find("C error: internal error, please report (file cdbutil"), std::string::npos);
}

// cdb_report_error only stores the message, capitalizing the first letter and keeping the same
// text in cdb_message. cdb_error prints at once with a "C error: " prefix. Quiet mode suppresses
// both kinds and leaves an earlier message in place. cdb_set_quiet returns the previous setting so
// it can be restored.
TEST(CdbReport, MessagesAndQuiet) {
    test_fe fe;
    set_error_message("before");
    cdb_report_error("syntax error");
    EXPECT_STREQ(error_message(), "Syntax error");
    EXPECT_STREQ(cdb_message, "Syntax error");
    EXPECT_TRUE(fe.errors.empty()) << "expression errors are shown by the caller";

    cdb_error("unable to read memory");
    ASSERT_EQ(fe.errors.size(), 1u);
    EXPECT_EQ(fe.errors[0], "C error: unable to read memory");

    int old = cdb_set_quiet(1);
    EXPECT_EQ(old, 0);
    set_error_message("kept");
    cdb_report_error("undeclared identifier x");
    cdb_error("unable to write memory");
    cdb_internal_error("cdbutil", 1);
    EXPECT_STREQ(error_message(), "kept");
    EXPECT_EQ(fe.errors.size(), 1u);
    EXPECT_EQ(cdb_set_quiet(old), 1);

    // A null message is ignored and keeps the current text.
    cdb_report_error(nullptr);
    EXPECT_STREQ(error_message(), "kept");

    // User text of any length stays inside the message.
    std::string name(1000, 'n');
    // Formatted reporters cut long user text so that the result fills the buffer exactly,
    // including its terminator.
    cdb_report_errorf("undeclared identifier %s", name.c_str());
    EXPECT_EQ(std::strlen(error_message()), size_t(CDB_MESSAGE_SIZE - 1));
    EXPECT_EQ(std::string(error_message()).substr(0, 22), "Undeclared identifier ");
    cdb_errorf("register %s", name.c_str());
    EXPECT_EQ(fe.errors.back().size(), size_t(CDB_MESSAGE_SIZE - 1));
}

// A call tree: f(g(1), 2) with the arguments hung on the callee, head last.
cdb_node *call_tree() {
    cdb_node *call = cdb_node_new();
    cdb_node *f = cdb_node_new();
    cdb_node *g_call = cdb_node_new();
    cdb_node *g = cdb_node_new();
    cdb_node *one = cdb_node_new();
    cdb_node *two = cdb_node_new();
    call->op = CDB_OP_CALL;
    call->middle = f;
    g_call->op = CDB_OP_CALL;
    g_call->middle = g;
    auto link = [](cdb_node *node, cdb_node_link *next) {
        auto *l = static_cast<cdb_node_link *>(cdb_alloc(sizeof(cdb_node_link)));
        l->node = node;
        l->next = next;
        return l;
    };
    g->args = link(one, nullptr);
    // Arguments are linked last argument first: f's list holds 2 and then the nested call g(1).
    f->args = link(two, link(g_call, nullptr));
    return call;
}

TEST(CdbNodes, TreesFreeWholeAndCallsAreFound) {
    test_fe fe;
    cdb_node *tree = call_tree();
    EXPECT_EQ(cdb_tree_has_call(tree), 1);
    // Clearing with 0 only empties the list and frees nothing, so the tree must later be freed
    // whole by cdb_free_tree.
    cdb_cleanup_clear(0);   // the tree owns its nodes now
    EXPECT_EQ(cdb_cleanup_list, nullptr);
    // A call found only in an argument.
    cdb_node *plus = cdb_node_new();
    plus->op = CDB_OP_ADD;
    plus->left = cdb_type_node_new(CDB_T_INT);
    plus->right = tree;
    EXPECT_EQ(plus->left->value->type, uint32_t(CDB_T_INT));
    EXPECT_EQ(plus->left->value->lo, 0u) << "values start zeroed";
    // The call is found through the right operand, so the search descends into operands and not
    // only into the root.
    EXPECT_EQ(cdb_tree_has_call(plus), 1);
    EXPECT_EQ(cdb_tree_has_call(plus->left), 0);
    // The new nodes made since the last clear are listed too and must be unlisted before the tree
    // is freed, or they would be freed twice.
    cdb_cleanup_clear(0);
    cdb_free_tree(plus);   // the leak checker sees anything left behind
    cdb_free_tree(nullptr);
}

TEST(CdbNodes, AFailedParseFreesEveryListedNode) {
    test_fe fe;
    cdb_node *tree = call_tree();
    (void)tree;
    // Clearing with 1 frees every listed node, which here is the whole unowned tree.
    cdb_cleanup_clear(1);   // as after a syntax error: nothing may leak
    EXPECT_EQ(cdb_cleanup_list, nullptr);
}

TEST(CdbFamily, ConstantsFromTheDeviceType) {
    test_fe fe;
    // The mask is zeroed first so the check proves that cdb_set_family_constants writes it from
    // the current device type.
    cdb_word_mask = 0;
    cdb_set_family_constants();
    EXPECT_EQ(cdb_family, 712);
    EXPECT_EQ(cdb_word_mask, 0xffffffu);
    EXPECT_EQ(cdb_word_sign, 0x800000u);
    EXPECT_EQ(cdb_ext_mask, 0xffu);
    EXPECT_EQ(cdb_address_mask, 0xffffffu);
}

}  // namespace

namespace {

TEST(CdbDefaultSpace, FromTheFileEntrysMemoryModel) {
    test_fe fe;
    // Each row maps a memory model in the file entry to the expected default space. Model 7 yields
    // the same space as model 1.
    struct { int model; int space; } cases[] = {{1, 2}, {2, 1}, {3, 3}, {7, 2}};
    for (auto &c : cases) {
        // A fresh fixture per row loads a file with that row's model. The space is reset to -1 so
        // the result must come from cdb_set_default_space.
        cdb_symtab_fixture syms;
        ASSERT_TRUE(syms.load(0, fe.work_dir(), c.model));
        cur_device_state->default_space = -1;
        cdb_set_default_space();
        EXPECT_EQ(cdb_default_space(), c.space) << "model " << c.model;
    }
}

TEST(CdbSymtab, MembersTagsAndEnumerators) {
    test_fe fe;
    cdb_symtab_fixture syms;
    ASSERT_TRUE(syms.load(0, fe.work_dir()));
    EXPECT_EQ(cdb_struct_size(syms.rec), 9);
    EXPECT_EQ(cdb_struct_size(0), 1);
    EXPECT_STREQ(cdb_symbol_display_name(syms.bits), "bits_with_a_long_name");
    std::vector<std::string> names;
    // Members are walked with first/next until -1, in declaration order.
    for (int32_t m = cdb_first_member(syms.rec); m >= 0; m = cdb_next_member(m))
        names.push_back(cdb_symbol_display_name(m));
    EXPECT_EQ(names, (std::vector<std::string>{"id", "pos", "vals", "name", "flags", "mode"}));
    EXPECT_EQ(cdb_find_member(syms.rec, "pos"), cdb_next_member(cdb_first_member(syms.rec)));
    EXPECT_EQ(cdb_find_member(syms.rec, "nope"), -1);
    EXPECT_EQ(cdb_find_member(0, "x"), -1);
    EXPECT_EQ(cdb_find_enumerator(syms.color, 5), syms.green);
    EXPECT_EQ(cdb_find_enumerator(syms.color, 4), -1);
    EXPECT_EQ(cdb_enum_tag_of_member(syms.blue), syms.color);
    EXPECT_EQ(cdb_enum_tag_of_member(syms.point), -1);
    cdb_value v{};
    // For a member, cdb_symbol_value fills the type, dimensions and storage class, and puts the
    // member's word offset in address.
    cdb_symbol_value(&v, cdb_find_member(syms.rec, "vals"));
    EXPECT_EQ(v.type, 0x34u);
    EXPECT_EQ(v.dims[0], 4u);
    EXPECT_EQ(v.sclass, CDB_SC_EXTERN);
    EXPECT_EQ(v.address, 3u);
    cdb_symbol_value(&v, cdb_find_member(syms.rec, "pos"));
    EXPECT_EQ(v.tag, syms.point);
    cdb_symbol_value(&v, cdb_find_member(syms.rec, "mode"));
    // A bitfield keeps its width in dims[0], and its tag is the member symbol itself.
    EXPECT_EQ(v.sclass, CDB_SC_BITFIELD);
    EXPECT_EQ(v.dims[0], 5u);
    EXPECT_EQ(v.tag, cdb_find_member(syms.rec, "mode"));
}

TEST(CdbSymtab, AMemberListWithoutItsEndStopsAtTheNextScope) {
    test_fe fe;
    coff_out f;
    f.sections.push_back(coff_out_section{});
    f.sections.back().name = ".txt";
    // Adds one symbol to the file being built. Each symbol's name carries a leading "F" that
    // display names drop, as "Fa" showing as "a" confirms.
    auto sym = [&](const char *name, int32_t sclass, uint32_t type) {
        coff_out_symbol s;
        s.name = name;
        s.sclass = sclass;
        s.type = type;
        s.section = -2;
        f.symbols.push_back(s);
    };
    sym(".file", 103, 0);
    f.symbols.back().aux.push_back({0x742e6300, 0, 0, 0, 0, 1, 0, 0});
    // The next symbol index is the struct tag's, read before the tag symbol is added.
    int32_t tag = int32_t(coff_out_next_index(f));
    sym("Fbroken", 10, 8);
    sym("Fa", 8, 4);
    sym("Fmain", 2, 0x24);   // no ".eos" before the function
    sym("Fg", 2, 4);
    std::string path = fe.work_dir() + "/broken.cld";
    ASSERT_EQ(coff_write_file(f, path.c_str()), 1);
    ASSERT_EQ(coff_load(0, path.c_str()), 0);
    // With no end-of-struct marker, the member walk must stop at the function symbol. That leaves
    // only "a" as a member and a struct size of 1.
    int32_t a = cdb_first_member(tag);
    EXPECT_STREQ(cdb_symbol_display_name(a), "a");
    EXPECT_EQ(cdb_next_member(a), -1);
    EXPECT_EQ(cdb_find_member(tag, "g"), -1);
    EXPECT_EQ(cdb_struct_size(tag), 1);
}

}  // namespace
