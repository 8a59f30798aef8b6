// C values and types as text, and the wrapped printing of long texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cdb/cdb_frame.h"
#include "cdb/cdb_symtab.h"
#include "cdb/cdb_text.h"
#include "cdb/cdb_value.h"
#include "cdb_symtab_fixture.h"
#include "engine/session/scr_screen.h"
#include "support/test_board.h"
#include "support/test_fe.h"
#include "target/device.h"
#include "target/mem_access.h"

namespace {

// Each test starts a one-device board, loads the fixture's tags into device 0, and resolves y, the
// region name for space 2 at 0x100 that pointer texts prefix. TearDown frees backtrace frames a
// test appended before stopping the board.
class CdbText : public ::testing::Test {
protected:
    test_fe fe;
    cdb_symtab_fixture syms;
    std::string y;   // the name of the region holding y:0x100

    void SetUp() override {
        test_board_start(1, 1);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(syms.load(0, fe.work_dir()));
        cdb_set_family_constants();
        y = cdb_region_name(2, 0x100);
    }
    void TearDown() override {
        cdb_free_backtrace();
        test_board_stop();
    }
    // A value held by the debugger rather than in target memory, with every dimension 1 so scalar
    // rows print as scalars.
    static cdb_value computed(uint32_t type, uint32_t lo, uint32_t hi = 0, uint32_t ext = 0, int32_t tag = 0) {
        cdb_value v{};
        v.type = type;
        v.lo = lo;
        v.hi = hi;
        v.ext = ext;
        v.tag = tag;
        for (uint32_t &d : v.dims) d = 1;
        return v;
    }
    // A target object in space 2 at address; d0 sets the first dimension for array rows.
    static cdb_value object(uint32_t type, uint32_t address, int32_t tag = 0, uint32_t d0 = 1) {
        cdb_value v = computed(type, 0, 0, 0, tag);
        v.sclass = CDB_SC_EXTERN;
        v.space = 2;
        v.address = address;
        v.dims[0] = d0;
        v.in_target = 1;
        return v;
    }
    // Writes one word per address from address upward, each paired with a 0 second word; a failed
    // write stops the test.
    void poke(uint32_t address, std::vector<uint32_t> words) {
        for (size_t k = 0; k < words.size(); k++) {
            uint32_t w[2] = {words[k], 0};
            ASSERT_EQ(mem_write(0, 2, address + uint32_t(k), w), 1);
        }
    }
    std::string text(cdb_value v, int format = CDB_FMT_NATURAL) { return cdb_value_text(&v, format); }
};

// Formats per the rows: -1 natural, 0 binary, 2 fraction, 3 hex, 4 unsigned. A long is hi * 2^24 +
// lo, so hi 1 gives 16777216, and hex pads lo to six digits, as in 0x34000012. Binary prints whole
// groups of four, so 5 gives 0101. A float is mantissa / 2^23 * 2^(exponent - 8191): 0x666666 /
// 2^23 = 0.8, times 2^-3 gives 0.1. An accum is (signed hi byte * 2^24 + lo) / 2^23, so hi 0xff,
// lo 0 gives -2.0.
TEST_F(CdbText, NumberFormats) {
    struct row {
        const char *what;
        cdb_value v;
        int format;
        const char *want;
    } rows[] = {
        {"-1 natural", computed(CDB_T_INT, 0xffffff), -1, "-1"},
        {"-1 hex", computed(CDB_T_INT, 0xffffff), 3, "0xffffff"},
        {"-1 binary", computed(CDB_T_INT, 0xffffff), 0, "111111111111111111111111"},
        {"-1 unsigned", computed(CDB_T_INT, 0xffffff), 4, "16777215"},
        {"5 binary", computed(CDB_T_INT, 5), 0, "0101"},
        {"0 binary", computed(CDB_T_INT, 0), 0, "0000"},
        {"0x100 binary drops leading groups", computed(CDB_T_UINT, 0x100), 0, "000100000000"},
        {"unsigned natural", computed(CDB_T_UINT, 0xffffff), -1, "16777215"},
        {"int fraction", computed(CDB_T_INT, 0x400000), 2, "0.500000000000000"},
        {"long 1:0", computed(CDB_T_LONG, 0, 1), -1, "16777216"},
        {"long 1:0 hex", computed(CDB_T_LONG, 0, 1), 3, "0x1000000"},
        {"long 1:0 binary", computed(CDB_T_LONG, 0, 1), 0, "0001000000000000000000000000"},
        {"long -2", computed(CDB_T_LONG, 0xfffffe, 0xffffff), -1, "-2"},
        {"long -2 unsigned", computed(CDB_T_LONG, 0xfffffe, 0xffffff), 4, "281474976710654"},
        {"unsigned long", computed(CDB_T_ULONG, 0x123456, 0x789abc), -1, "132605975606358"},
        {"long hex keeps low zeros", computed(CDB_T_LONG, 0x000012, 0x000034), 3, "0x34000012"},
        {"char newline", computed(CDB_T_CHAR, 10), -1, "'\\n'"},
        {"char bell", computed(CDB_T_CHAR, 7), -1, "'\\a'"},
        {"char 200", computed(CDB_T_UCHAR, 200), -1, "'\\310'"},
        {"char -56 shows its byte", computed(CDB_T_CHAR, 0xffffc8), -1, "'\\310'"},
        {"char h", computed(CDB_T_CHAR, 'h'), -1, "'h'"},
        {"char quote", computed(CDB_T_CHAR, '\''), -1, "'\\''"},
        {"char backslash", computed(CDB_T_CHAR, '\\'), -1, "'\\\\'"},
        {"char in hex", computed(CDB_T_CHAR, 'h'), 3, "0x68"},
        {"float 1.0", computed(CDB_T_FLOAT, 8192, 0x400000), -1, "1.000000000000000e+00"},
        {"double -3.0", computed(CDB_T_DOUBLE, 8193, 0xa00000), -1, "-3.000000000000000e+00"},
        {"float zero", computed(CDB_T_FLOAT, 0, 0), -1, "0.000000000000000e+00"},
        {"float 0.1", computed(CDB_T_FLOAT, 8188, 0x666666), -1, "9.999999403953552e-02"},
        {"float rounds to single", computed(CDB_T_FLOAT, 8191 - 200, 0x400000), -1, "0.000000000000000e+00"},
        {"double does not", computed(CDB_T_DOUBLE, 8191 - 200, 0x400000), -1, "3.111507638930571e-61"},
        {"float words in hex: exponent high", computed(CDB_T_FLOAT, 0x2000, 0x400000), 3, "0x2000400000"},
        {"float 1.5 in decimal is its value", computed(CDB_T_FLOAT, 8192, 0x600000), 1, "1.500000000000000e+00"},
        {"double -3.0 in unsigned decimal too", computed(CDB_T_DOUBLE, 8193, 0xa00000), 4, "-3.000000000000000e+00"},
        {"float 1.5 in binary keeps its words", computed(CDB_T_FLOAT, 8192, 0x600000), 0,
         "0010000000000000011000000000000000000000"},
        {"frac 0.5", computed(CDB_T_FRAC, 0x400000), -1, "0.500000000000000"},
        {"frac -1", computed(CDB_T_FRAC, 0x800000), -1, "-1.000000000000000"},
        {"unsigned frac 1.5", computed(CDB_T_UFRAC, 0xc00000), -1, "1.500000000000000"},
        {"frac in hex", computed(CDB_T_FRAC, 0x400000), 3, "0x400000"},
        {"accum 1.0", computed(CDB_T_ACCUM, 0x800000, 0), -1, "1.000000000000000"},
        {"accum -2.0", computed(CDB_T_ACCUM, 0, 0xff), -1, "-2.000000000000000"},
        {"long frac -0.5", computed(CDB_T_LFRAC, 0, 0xc00000), -1, "-0.500000000000000"},
        {"long accum -1.0", computed(CDB_T_LACCUM, 0, 0x800000, 0xff), -1, "-1.000000000000000"},
        {"long accum hex", computed(CDB_T_LACCUM, 1, 2, 3), 3, "0x3000002000001"},
        {"long accum signed shows lo", computed(CDB_T_LACCUM, 0xffffff, 2, 3), 1, "-1"},
        {"void", computed(CDB_T_VOID, 5), -1, ""},
    };
    for (row &r : rows) EXPECT_EQ(text(r.v, r.format), r.want) << r.what;
    // An enumeration value prints its tag's member with that value, BLUE for 6, and falls back to
    // the number when none matches, as 7 does.
    EXPECT_EQ(text(computed(CDB_T_ENUM, 6, 0, 0, syms.color)), "BLUE");
    EXPECT_EQ(text(computed(CDB_T_ENUM, 7, 0, 0, syms.color)), "7");
    EXPECT_EQ(text(computed(CDB_T_ENUM, 6, 0, 0, syms.color), 3), "0x6");
    EXPECT_EQ(text(computed(CDB_T_ENUM_MEMBER, 5, 0, 0, syms.green)), "GREEN");
}

TEST_F(CdbText, PointersFunctionsAndStrings) {
    std::string p = cdb_region_name(0, 0x40);
    EXPECT_NE(y, "?");
    // hi carries the space: hi 2 names y's region, and hex format drops the region prefix.
    EXPECT_EQ(text(computed(0x14, 0x100, 2)), y + ":0x100");
    EXPECT_EQ(text(computed(0x14, 0x100, 2), 3), "0x100");
    // A function's place comes from its address field, not lo, and resolves in space 0.
    cdb_value f = computed(0x24, 0);
    f.address = 0x40;
    EXPECT_EQ(text(f), p + ":0x40");
    EXPECT_EQ(text(computed(0x94, 0x40, 0)), p + ":0x40") << "pointer to function: p space";

    // The pointer's text appends the quoted string read from target memory up to the 0 word.
    poke(0x100, {'h', 'i', 0});
    EXPECT_EQ(text(computed(0x12, 0x100, 2)), y + ":0x100 \"hi\"");
    poke(0x110, {'a', '"', '\\', '\n', 200, 0});
    // The quote, backslash and newline are escaped and 200 prints as octal \310.
    EXPECT_EQ(text(computed(0x1c, 0x110, 2)), y + ":0x110 \"a\\\"\\\\\\n\\310\"");
    // Without a terminating 0 the string stops after 1024 characters.
    std::vector<uint32_t> many(1100, 'x');
    poke(0x400, many);
    std::string t = text(computed(0x12, 0x400, 2));
    EXPECT_EQ(t, y + ":0x400 \"" + std::string(1024, 'x') + "\"");
}

TEST_F(CdbText, ArraysAndStructures) {
    poke(0x180, {1, 2, 3});
    EXPECT_EQ(text(object(0x34, 0x180, 0, 3)), "{1, 2, 3}");
    EXPECT_EQ(text(object(0x34, 0x180, 0, 3), 3), "{0x1, 0x2, 0x3}");
    poke(0x190, {1, 2, 3, 4});
    // An array of structures prints each element with the member names of the point tag.
    EXPECT_EQ(text(object(0x38, 0x190, syms.point, 2)), "{{x=1, y=2}, {x=3, y=4}}");
    // A two-dimensional array reads dims[0] rows of dims[1] elements: one row of 3 here.
    cdb_value grid = object(0xf4, 0x180, 0, 1);
    grid.dims[0] = 1;
    grid.dims[1] = 3;
    EXPECT_EQ(text(grid), "{{1, 2, 3}}");

    poke(0x100, {'h', 'i', 0});
    // Word 8, 0xed (binary 11101101), holds both bit-fields: the low three bits 101 give flags 5,
    // the next five 11101 give 29, which as a signed 5-bit mode is -3.
    poke(0x200, {7, 1, 2, 10, 20, 30, 40, 0x100, 0xed});
    EXPECT_EQ(text(object(CDB_T_STRUCT, 0x200, syms.rec)),
              "{id=7, pos={x=1, y=2}, vals={10, 20, 30, 40}, name=" + y +
                  ":0x100 \"hi\", flags=5, mode=-3}");
    // Without a tag, struct and union contents are not printed.
    EXPECT_EQ(text(object(CDB_T_STRUCT, 0x200, 0)), "<structure contents not available>");
    EXPECT_EQ(text(object(CDB_T_UNION, 0x200, 0)), "<union contents not available>");
    // The union at 0x203 reads words 10 and 20: i is 10 and l is 20 * 2^24 + 10 = 335544330.
    EXPECT_EQ(text(object(CDB_T_UNION, 0x203, syms.u)), "{i=10, l=335544330}");
    // A computed structure (an assignment's result) is found through lo/hi.
    EXPECT_EQ(text(computed(CDB_T_STRUCT, 0x201, 2, 0, syms.point)), "{x=1, y=2}");
    // A local array through the selected frame.
    cdb_frame_append(0x40, 0x183, 0x190);
    // 0x183 plus the offset -3 is 0x180, where 1, 2, 3 were poked above.
    cdb_value local = object(0x34, uint32_t(-3), 0, 3);
    local.sclass = CDB_SC_AUTO;
    EXPECT_EQ(text(local), "{1, 2, 3}");
}

TEST_F(CdbText, LongArraysAreCutAndBreakable) {
    // 1500 elements exceed the cap, so the text stops after CDB_TEXT_MAX_ELEMENTS elements with ",
    // ...}"; the comma before the dots makes the comma count equal the cap.
    std::string t = text(object(0x34, 0x400, 0, 1500));
    ASSERT_GT(t.size(), 8u);
    EXPECT_EQ(t.substr(t.size() - 6), ", ...}");
    size_t commas = 0;
    for (char c : t) commas += c == ',';
    EXPECT_EQ(commas, size_t(CDB_TEXT_MAX_ELEMENTS));

    // The break is requested before the walk; the device's abort flag is cleared afterwards so
    // later tests do not start with a pending abort.
    user_break_request = 1;
    t = text(object(0x34, 0x400, 0, 50));
    device_table[0]->abort = 0;
    EXPECT_EQ(t, "{...}") << "a break ends the walk at once";
}

// dims[1] is set to 3 on every row, but only the nested array row reads it, as "array [3] of
// long". Tag 0 rows show the placeholder texts.
TEST_F(CdbText, TypeTexts) {
    struct row {
        uint32_t type;
        int32_t tag;
        uint32_t d0;
        std::string want;
    } rows[] = {
        {0x72, 0, 4, "array [4] of pointer to char"},
        {0x94, 0, 1, "pointer to function returning int"},
        {0x64, 0, 1, "function returning pointer to int"},
        {0xf5, 0, 2, "array [2] of array [3] of long"},
        {0x10003, 0, 1, "unsigned long frac"},
        {0x10015, 0, 1, "pointer to long accum"},
        {CDB_T_UCHAR, 0, 1, "unsigned char"},
        {CDB_T_STRUCT, syms.point, 1, "struct point"},
        {0x18, syms.bits, 1, "pointer to struct bits_with_a_long_name"},
        {CDB_T_STRUCT, 0, 1, "struct <structure type not available>"},
        {CDB_T_UNION, syms.u, 1, "union u"},
        {CDB_T_UNION, 0, 1, "union <union type not available>"},
        {CDB_T_ENUM, syms.color, 1, "enum color"},
        {CDB_T_ENUM, 0, 1, "<type unknown>"},
        {CDB_T_ENUM_MEMBER, syms.blue, 1, "enum color"},
        {CDB_T_ENUM_MEMBER, 0, 1, "<type unknown>"},
    };
    for (row &r : rows) {
        cdb_value v = computed(r.type, 0, 0, 0, r.tag);
        v.dims[0] = r.d0;
        v.dims[1] = 3;
        EXPECT_EQ(std::string(cdb_type_text(&v)), r.want);
    }
}

// 80 columns fixes the cut points below; lines_of returns only the lines this call added.
TEST_F(CdbText, WrappedPrinting) {
    screen_columns = 80;
    auto lines_of = [&](const std::string &text, const char *first, const char *cont, int indent) {
        size_t before = fe.plain_lines().size();
        cdb_print_wrapped(text.c_str(), first, cont, indent, 0);
        std::vector<std::string> all = fe.plain_lines();
        return std::vector<std::string>(all.begin() + long(before), all.end());
    };
    // A line ends right after "}," and the next skips the blank.
    EXPECT_EQ(lines_of("{a={1, 2}, b=3}", "", "", 0), (std::vector<std::string>{"{a={1, 2},", "b=3}"}));
    // Cut at the last blank before the width; continuation lines indented.
    std::string words;
    // Twelve words of nine or ten characters make 110 characters, plus the 4-character prefix, so
    // two lines are needed.
    for (int k = 0; k < 12; k++) words += "word" + std::to_string(k) + "xxx ";
    std::vector<std::string> got = lines_of(words, "==> ", "    ", 4);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_LE(got[0].size(), 80u);
    EXPECT_EQ(got[0].substr(0, 8), "==> word");
    EXPECT_EQ(got[0].back(), 'x') << "cut at a blank, not inside a word";
    EXPECT_EQ(got[1].substr(0, 8), "        ");
    EXPECT_EQ(got[1].substr(8, 4), "word");
    // No blank at all: a hard cut at the width.
    got = lines_of(std::string(100, 'z'), "", "", 0);
    EXPECT_EQ(got, (std::vector<std::string>{std::string(80, 'z'), std::string(20, 'z')}));
    // Blanks inside a string are no break points.
    std::string s = "name=\"" + std::string(30, 'a') + " " + std::string(60, 'b') + "\"";
    // s is 98 characters whose only blank is inside quotes, so the break falls after "x" and s is
    // hard cut at 80: 6 + 30 + 1 + 43.
    got = lines_of("x " + s, "", "", 0);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], "x");
    EXPECT_EQ(got[1], "name=\"" + std::string(30, 'a') + " " + std::string(43, 'b'));
    // Newlines split; empty pieces are dropped.
    EXPECT_EQ(lines_of("one\n\ntwo\n", "", "", 0), (std::vector<std::string>{"one", "two"}));
}

// The line is the type's name, a colon and the value's text.
TEST_F(CdbText, TypedValueLine) {
    cdb_value v = computed(CDB_T_INT, 5);
    size_t before = fe.plain_lines().size();
    cdb_print_typed_value(-1, &v);
    std::vector<std::string> all = fe.plain_lines();
    ASSERT_EQ(all.size(), before + 1);
    EXPECT_EQ(all.back(), "int: 5");
    poke(0x200, {3, 4});
    cdb_value pt = object(CDB_T_STRUCT, 0x200, syms.point);
    cdb_print_typed_value(-1, &pt);
    EXPECT_EQ(fe.plain_lines().back(), "struct point: {x=3, y=4}");
}

}  // namespace
