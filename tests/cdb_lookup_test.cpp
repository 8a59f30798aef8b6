// C scopes over a loaded program: which symbol a name means at a pc, tags and
// type compatibility, file@function names, scopes of kept expressions, line
// questions.  The two-file fixture and a few small synthetic tables.
#include <gtest/gtest.h>

#include <string>

#include "cdb/cdb_lookup.h"
#include "cdb/cdb_value.h"
#include "fixtures/cdb_fixture.h"
#include "fixtures/cld_gen.h"
#include "instr/errmsg.h"
#include "support/test_fe.h"
#include "objfile/coff_load.h"
#include "objfile/coff_lookup.h"
#include "objfile/coff_tables.h"
#include "target/device.h"

namespace {

class CdbLookup : public ::testing::Test {
protected:
    test_fe fe{0};
    std::string dir = fixture::temp_dir("cdblookup");

    void load(const std::string &description) {
        std::string path = fixture::make_cld(dir, "prog", description);
        ASSERT_FALSE(path.empty());
        ASSERT_EQ(coff_load(0, path.c_str()), 0) << error_message();
    }
    void load_fixture() { load(cdb_fixture::description()); }

    // The n-th (from 0) symbol entry stored under this name.
    int index_of(const char *stored, int nth = 0) {
        for (int i = 0; i < cdb_symbol_count(); ++i) {
            char name[64];
            if (cdb_symbol_word(i, 7) > 8) continue;
            if (cdb_symbol_name(i, name, sizeof name) && std::string(name) == stored && nth-- == 0) return i;
        }
        return -2;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(CdbLookup, ANameMeansTheInnermostDeclarationAtThePc) {
    load_fixture();
    struct row {
        uint32_t pc;
        const char *name;
        int32_t sclass;     // of the symbol found; 0: none
        int32_t value;
    } rows[] = {
        // Inside g's nested block: its lvl hides the parameter and main.c's global.
        {0x18b, "lvl", 1, -1}, {0x18b, "k", 4, 7}, {0x18b, "t", 1, -2},
        {0x18b, "hidden", 3, 0x140}, {0x18b, "gi", 2, 0x100},
        {0x18b, "sfile", 0, 0},                  // a static of the other file
        {0x18b, "i", 0, 0},                      // main's local
        // In g's outer block the parameter shows.
        {0x187, "lvl", 9, -3},
        // In g's prologue there is no block yet: still the parameter.
        {0x181, "lvl", 9, -3},
        // In main: its own locals, its file's static, the global lvl.
        {0x107, "lvl", 2, 0x12e}, {0x107, "i", 1, -2}, {0x107, "sfile", 3, 0x12f},
        {0x107, "hidden", 0, 0}, {0x107, "k", 0, 0},
        // Outside every function: globals only.
        {0x44, "gi", 2, 0x100}, {0x44, "i", 0, 0}, {0x44, "t", 0, 0},
    };
    for (const row &r : rows) {
        cdb_scope_pc_guard scope(r.pc);
        int i = cdb_lookup_identifier(r.name);
        std::string where = std::string(r.name) + " at " + std::to_string(r.pc);
        if (!r.sclass) {
            EXPECT_EQ(i, -1) << where;
            continue;
        }
        ASSERT_GE(i, 0) << where;
        EXPECT_EQ(int32_t(cdb_symbol_word(i, 6)), r.sclass) << where;
        EXPECT_EQ(int32_t(cdb_symbol_word(i, 2)), r.value) << where;
    }
}

TEST_F(CdbLookup, ScopeMarksRecordWhereTheNamesWereFound) {
    load_fixture();
    const int g_bf = index_of(".bf", 1), inner = index_of(".bb", 2), outer = index_of(".bb", 1);
    struct row {
        uint32_t pc;
        const char *names[3];
        int block, function;
    } rows[] = {
        {0x18b, {"lvl", nullptr, nullptr}, inner, g_bf},
        {0x18b, {"gi", nullptr, nullptr}, -1, -1},        // globals set nothing
        {0x18b, {"t", "lvl", nullptr}, inner, g_bf},      // the deeper block wins
        {0x18b, {"lvl", "t", nullptr}, inner, g_bf},
        {0x187, {"t", nullptr, nullptr}, outer, g_bf},
        {0x187, {"lvl", nullptr, nullptr}, -1, g_bf},     // a parameter: the function only
        {0x44, {"gi", nullptr, nullptr}, -1, -1},
    };
    for (const row &r : rows) {
        cdb_scope_pc_guard scope(r.pc);
        cdb_scope_block = cdb_scope_function = -1;
        for (const char *n : r.names)
            if (n) cdb_lookup_identifier(n);
        EXPECT_EQ(cdb_scope_block, r.block) << r.names[0] << " at " << r.pc;
        EXPECT_EQ(cdb_scope_function, r.function) << r.names[0] << " at " << r.pc;
    }
}

TEST_F(CdbLookup, KeptScopesAreActiveOnlyWhereTheirBlockEnclosesThePc) {
    // Two sibling blocks in one function: a condition compiled in the first
    // must not read the second one's frame slot.
    load(R"(
section .txt 0 0
section .dat 2 0
section .txt 0 0x100
data 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0
sym .file 103 0 0 -2 0
fileaux s.c 1
sym .scn 202 0 0 3 0
sym f:Ff 2 0x100 0 3 0x24
aux 0 16 0 0 0 0 0 0
sym bf:.bf 101 0x101 0 3 0
sym .bb 100 0x101 0 3 0
sym Fa 1 -1 0 -1 4
sym first:.bb 100 0x102 0 3 0
sym Fb 1 -2 0 -1 4
sym .eb 100 0x105 0 3 0
sym second:.bb 100 0x106 0 3 0
sym Fc 1 -2 0 -1 4
sym .eb 100 0x10a 0 3 0
sym .eb 100 0x10e 0 3 0
sym .ef 101 0x10f 0 3 0
sym .endf -1 0x10f 0 3 0
)");
    const int bf = index_of(".bf"), outer = index_of(".bb"), first = index_of(".bb", 1), second = index_of(".bb", 2);
    struct row {
        uint32_t pc;
        int function, block, active;
    } rows[] = {
        {0x103, bf, first, 1},   {0x103, bf, outer, 1}, {0x103, bf, -1, 1},
        {0x107, bf, first, 0},   // the sibling after it
        {0x107, bf, second, 1},  {0x10c, bf, second, 0}, {0x10c, bf, outer, 1},
        {0x103, bf + 5, -1, 0},  // another function's scope
        {0x200, bf, -1, 0},      // no function there
        {0x200, -1, -1, 1},      // an expression of globals is active anywhere
    };
    for (const row &r : rows) {
        cdb_scope_pc_guard scope(r.pc);
        EXPECT_EQ(cdb_scope_active(r.function, r.block), r.active) << r.pc << " block " << r.block;
    }
    cdb_scope_pc_guard scope(0x107);
    EXPECT_EQ(cdb_block_at(0x107), second);
    EXPECT_EQ(cdb_enclosing_block(second), outer);
    EXPECT_EQ(cdb_enclosing_block(outer), -1);
}

TEST_F(CdbLookup, FunctionsAndBodiesIncludingTheLastOfAFile) {
    load_fixture();
    const int fmain = index_of("Fmain"), fg = index_of("Fg");
    // main's successor is util.c's ".file": its end comes from its size.
    EXPECT_EQ(cdb_function_at(0x100), fmain);
    EXPECT_EQ(cdb_function_at(0x111), fmain);
    EXPECT_EQ(cdb_function_at(0x112), -1);
    EXPECT_EQ(cdb_function_at(0x193), fg);
    EXPECT_EQ(cdb_function_at(0x194), -1);
    EXPECT_EQ(cdb_function_at(0x44), -1);
    EXPECT_EQ(cdb_function_scope_at(0x180), index_of(".bf", 1));
    EXPECT_EQ(cdb_function_body_address(0x18b), 0x182u);
    EXPECT_EQ(cdb_function_body_address(0x100), 0x102u);
    EXPECT_EQ(cdb_function_body_address(0x44), 0u);
    for (uint32_t a : {0x102u, 0x107u, 0x10fu, 0x182u, 0x18bu, 0x191u}) EXPECT_EQ(cdb_address_has_line(a), 1) << a;
    for (uint32_t a : {0x100u, 0x103u, 0x18cu, 0x44u}) EXPECT_EQ(cdb_address_has_line(a), 0) << a;
    coff_free(0);
    EXPECT_EQ(cdb_address_has_line(0x18c), 1);   // no symbols: every address
}

TEST_F(CdbLookup, TagsTypedefsAndEnumerators) {
    load_fixture();
    cdb_scope_pc_guard scope(0x107);
    EXPECT_EQ(cdb_lookup_scoped_name("point", 10), index_of("Fpoint"));
    EXPECT_EQ(cdb_lookup_scoped_name("num", 12), index_of("Fnum"));
    EXPECT_EQ(cdb_lookup_scoped_name("num", 10), -1);
    EXPECT_EQ(cdb_lookup_scoped_name("Point", 13), index_of("FPoint"));
    EXPECT_EQ(cdb_lookup_scoped_name("BLUE", 16), index_of("FBLUE"));
}

TEST_F(CdbLookup, StructuresOfTwoFilesAreCompatibleByTheirMembers) {
    load_fixture();
    const int node = index_of("Fnode"), node2 = index_of("Fnode", 1), point = index_of("Fpoint"), rec = index_of("Frec");
    struct row {
        uint32_t t1;
        int tag1;
        uint32_t t2;
        int tag2;
        int compatible;
    } rows[] = {
        {8, node, 8, node2, 1},          // self-referential, declared in both files
        {0x18, node, 0x18, node2, 1},    // pointers to them
        {0x58, node, 0x18, node2, 0},    // different pointer depth
        {8, node, 8, point, 0},
        {8, rec, 8, rec, 1},
        {4, 0, 4, 0, 1}, {4, 0, 14, 0, 0},
        {0x34, 0, 0x34, 0, 0},           // arrays never
    };
    for (const row &r : rows)
        EXPECT_EQ(cdb_types_compatible(r.t1, r.tag1, r.t2, r.tag2), r.compatible) << r.t1 << "/" << r.tag2;
}

TEST_F(CdbLookup, UnionsAndEnumerationsCompareInEitherOrder) {
    load(R"(
section .txt 0 0
section .dat 2 0
sym .file 103 0 0 -2 0
fileaux s.c 1
sym u1:Fu1 12 0 0 -2 9
sym Fa 11 0 0 -2 4
sym Fb 11 0 0 -2 5
sym .eos 102 0 0 -2 0
aux 0 0 2
sym u2:Fu2 12 0 0 -2 9
sym Fb 11 0 0 -2 5
sym Fa 11 0 0 -2 4
sym .eos 102 0 0 -2 0
aux 0 0 2
sym u3:Fu3 12 0 0 -2 9
sym Fb 11 0 0 -2 4
sym Fa 11 0 0 -2 4
sym .eos 102 0 0 -2 0
aux 0 0 2
sym e1:Fe1 15 0 0 -2 10
sym FA 16 0 0 -2 11
sym FB 16 1 0 -2 11
sym .eos 102 0 0 -2 0
aux 0 0 1
sym e2:Fe2 15 0 0 -2 10
sym FB 16 1 0 -2 11
sym FA 16 0 0 -2 11
sym .eos 102 0 0 -2 0
aux 0 0 1
sym e3:Fe3 15 0 0 -2 10
sym FB 16 2 0 -2 11
sym FA 16 0 0 -2 11
sym .eos 102 0 0 -2 0
aux 0 0 1
)");
    const int u1 = index_of("Fu1"), u2 = index_of("Fu2"), u3 = index_of("Fu3");
    const int e1 = index_of("Fe1"), e2 = index_of("Fe2"), e3 = index_of("Fe3");
    EXPECT_EQ(cdb_types_compatible(9, u1, 9, u2), 1);
    EXPECT_EQ(cdb_types_compatible(9, u2, 9, u1), 1);
    EXPECT_EQ(cdb_types_compatible(9, u1, 9, u3), 0);   // b is long in one, int in the other
    EXPECT_EQ(cdb_types_compatible(10, e1, 10, e2), 1);
    EXPECT_EQ(cdb_types_compatible(10, e1, 10, e3), 0);   // B has another value
}

TEST_F(CdbLookup, FilesAndFunctionsByName) {
    load_fixture();
    const int main_file = index_of(".file"), util_file = index_of(".file", 1);
    cdb_scope_pc_guard scope(0x18b);
    struct row {
        const char *text;
        int file;
    } rows[] = {{"ma@x", main_file}, {"main@x", main_file}, {"ut@f", util_file}, {"@x", util_file},
                {"x", util_file}, {"zz@x", -1}, {"c@x", -1}};
    for (const row &r : rows) EXPECT_EQ(cdb_find_file_symbol(r.text), r.file) << r.text;
    // A function's name gives its body, after the prologue.
    struct name_row {
        const char *name;
        uint32_t address;
    } names[] = {{"ma@main", 0x102}, {"ut@g", 0x182}, {"main", 0x102}, {"g", 0x182}};
    for (const name_row &r : names) {
        coff_address at;
        ASSERT_TRUE(coff_resolve_symbol(r.name, &at)) << r.name;
        EXPECT_EQ(at.address, r.address) << r.name;
    }
    coff_address at;
    EXPECT_FALSE(coff_resolve_symbol("ma@nothing", &at));
    EXPECT_EQ(cdb_default_space(), 2);
}

TEST_F(CdbLookup, NestingDeeperThanTheBlockStackFindsNoBlock) {
    std::string text = "section .txt 0 0\nsection .dat 2 0\nsym .file 103 0 0 -2 0\nfileaux d.c 1\n";
    for (int k = 0; k < 256; ++k) text += "sym .bb 100 " + std::to_string(0x100 + k) + " 0 -2 0\n";
    for (int k = 0; k < 256; ++k) text += "sym .eb 100 0x400 0 -2 0\n";
    load(text);
    EXPECT_EQ(cdb_block_at(0x300), -1);
    EXPECT_EQ(cdb_block_at(0x101), -1);
}

TEST_F(CdbLookup, TheFileMemoryModelChoosesTheDefaultSpace) {
    for (auto [model, space] : {std::pair{1, 2}, {2, 1}, {3, 3}, {7, 2}}) {
        load("section .txt 0 0\nsection .dat 2 0\nsym .file 103 0 0 -2 0\nfileaux m.c " + std::to_string(model) + "\n");
        cdb_set_default_space();
        EXPECT_EQ(cdb_default_space(), space) << model;
    }
}

}  // namespace
