// Decode table, token table and data-ALU tables.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "instr/dasm_table.h"

namespace {

// Pairs a 24-bit instruction word with the class index the decoder is expected to give it; the
// sample list and the edge cases both use it.
struct word_class { uint32_t word; int cls; };

// One sample word of every decodable class, as the disassembler's reference
// texts list them.
const word_class sample_words[] = {
    {0x800000, 0},
    {0x704000, 1},
    {0x700000, 2},
    {0x604000, 3},
    {0x600000, 4},
    {0x504000, 5},
    {0x500000, 6},
    {0x444000, 7},
    {0x440000, 8},
    {0x404000, 9},
    {0x400000, 10},
    {0x380000, 11},
    {0x300000, 12},
    {0x280000, 13},
    {0x240000, 14},
    {0x23ffff, 15},
    {0x216539, 16},
    {0x209547, 17},
    {0x204000, 18},
    {0x200040, 19},
    {0x104000, 20},
    {0x100000, 21},
    {0x0f0000, 22},
    {0x0e0000, 23},
    {0x0d0000, 24},
    {0x0c0000, 25},
    {0x0bc0a0, 26},
    {0x0bc080, 27},
    {0x0bea6d, 28},
    {0x0bde4b, 29},
    {0x0bfa2e, 30},
    {0x0be614, 31},
    {0x0b80a0, 32},
    {0x0b8080, 33},
    {0x0b8020, 34},
    {0x0b8000, 35},
    {0x0b40a0, 36},
    {0x0b4080, 37},
    {0x0b4020, 38},
    {0x0b4000, 39},
    {0x0b00a0, 40},
    {0x0b0080, 41},
    {0x0b0020, 42},
    {0x0b0000, 43},
    {0x0ac0a0, 44},
    {0x0ac080, 45},
    {0x0ae077, 46},
    {0x0ad84d, 47},
    {0x0ae126, 48},
    {0x0acc07, 49},
    {0x0a80a0, 50},
    {0x0a8080, 51},
    {0x0a8020, 52},
    {0x0a8000, 53},
    {0x0a40a0, 54},
    {0x0a4080, 55},
    {0x0a4020, 56},
    {0x0a4000, 57},
    {0x0a00a0, 58},
    {0x0a0080, 59},
    {0x0a0020, 60},
    {0x0a0000, 61},
    {0x098000, 62},
    {0x090000, 63},
    {0x088000, 64},
    {0x084080, 65},
    {0x084040, 66},
    {0x09ff3f, 67},
    {0x080000, 68},
    {0x07ffff, 69},
    {0x07bf7f, 70},
    {0x06ff7f, 71},
    {0x06ff4f, 72},
    {0x064020, 73},
    {0x064000, 74},
    {0x0600a0, 75},
    {0x060080, 76},
    {0x060020, 77},
    {0x060000, 78},
    {0x054038, 79},
    {0x054020, 80},
    {0x0500b8, 81},
    {0x0500a0, 82},
    {0x050038, 83},
    {0x050020, 84},
    {0x04ffff, 85},
    {0x04ffe7, 86},
    {0x044008, 87},
    {0x044000, 88},
    {0x030000, 89},
    {0x020000, 90},
    {0x01d815, 91},
    {0x018040, 92},
    {0x000300, 93},
    {0x000200, 94},
    {0x0000f8, 95},
    {0x0000b8, 96},
    {0x00008c, 97},
    {0x000087, 98},
    {0x000086, 99},
    {0x000084, 100},
    {0x00000c, 101},
    {0x00000a, 102},
    {0x000008, 103},
    {0x000006, 104},
    {0x000005, 105},
    {0x000004, 106},
    {0x000000, 107},
    {0x0100c0, 109},
    {0x0dc020, 110},
    {0x0dc000, 111},
    {0x0cc020, 112},
    {0x0cc000, 113},
    {0x0d8020, 114},
    {0x0d8000, 115},
    {0x0c8020, 116},
    {0x0c8000, 117},
    {0x0d80a0, 118},
    {0x0d8080, 119},
    {0x0c80a0, 120},
    {0x0c8080, 121},
    {0x0dfdb1, 122},
    {0x0dcfc9, 123},
    {0x0cfea8, 124},
    {0x0cc596, 125},
    {0x0d1800, 126},
    {0x0d1840, 127},
    {0x0d1880, 128},
    {0x0d18c0, 129},
    {0x0d1000, 130},
    {0x0d1040, 131},
    {0x0d1080, 132},
    {0x0d10c0, 133},
    {0x050000, 134},
    {0x050400, 135},
    {0x050800, 136},
    {0x050c00, 137},
    {0x064010, 138},
    {0x060090, 139},
    {0x060010, 140},
    {0x06ff5f, 141},
    {0x040008, 142},
    {0x040000, 143},
    {0x04c000, 144},
    {0x044040, 145},
    {0x000002, 146},
    {0x000003, 147},
    {0x00000f, 148},
    {0x00000e, 149},
    {0x000010, 150},
    {0x03ffff, 151},
    {0x0b77ff, 152},
    {0x0ac081, 153},
    {0x0bc081, 154},
    {0x0141c0, 155},
    {0x020800, 156},
    {0x202000, 157},
    {0x0c1c00, 158},
    {0x0c1e7f, 159},
    {0x0c1800, 160},
    {0x0c1e80, 161},
    {0x0c1aff, 162},
    {0x0c197f, 163},
    {0x0c1b7f, 164},
    {0x0c1bff, 166},
    {0x0c1e00, 167},
    {0x0c1e2f, 168},
    {0x0c1e3f, 169},
    {0x014080, 170},
    {0x0140c0, 171},
    {0x0446f1, 172},
    {0x012480, 173},
    {0x012680, 174},
    {0x012780, 175},
    {0x074000, 176},
    {0x070080, 177},
    {0x04ffdf, 178},
    {0x04ff7f, 179},
    {0x008000, 180},
    {0x01c0a0, 181},
    {0x01c080, 182},
    {0x0180a0, 183},
    {0x018080, 184},
    {0x014020, 185},
    {0x014000, 186},
    {0x010020, 187},
    {0x010000, 188},
    {0x0480a0, 189},
    {0x048080, 190},
    {0x048020, 191},
    {0x048000, 192},
    {0x04ffea, 193},
    {0x054030, 194},
    {0x05462a, 195},
    {0x0500b0, 196},
    {0x053cea, 197},
    {0x050030, 198},
    {0x05ad6a, 199},
    {0x000210, 200},
    {0x000203, 201},
    {0x000202, 202},
    {0x0c1ff0, 203},
    {0x000001, 204},
    {0x0bc0c0, 205},
};

// Both classifying entry points must give every sample its listed class, so they are checked
// against the same words and against each other.
TEST(DasmClassify, SampleWordsFallInTheirClass)
{
    // The list holds classes 0 to 205, leaving out 108 and 165: 108 + 56 + 40 = 204 entries, one
    // for each run 0..107, 109..164 and 166..205.
    EXPECT_EQ(sizeof sample_words / sizeof sample_words[0], 204u);
    for (const word_class &s : sample_words) {
        EXPECT_EQ(dasm_classify_word(s.word), s.cls) << std::hex << s.word;
        // The word's hex value is streamed with each failure, so a slip names the word and not
        // only the two classes.
        EXPECT_EQ(dasm_classify_linear(s.word), s.cls) << std::hex << s.word;
    }
}

TEST(DasmClassify, EdgeWords)
{
    // 0x000100 and 0x0000dc fall through to the catch-all class 108 and to class 97. 0x7f800000
    // keeps only its low 24 bits, 0x800000, and so lands in class 0 like the sample word of that
    // value.
    const word_class edges[] = {
        {0x000000, 107}, {0x000005, 105}, {0x0c1ff0, 203}, {0xffffff, 0}, {0x202000, 157},
        {0x200000, 19}, {0x0440b8, 85}, {0x000100, 108}, {0x0000dc, 97},
        // Bits above 24 are ignored.
        {0xff000000, 107}, {0x7f800000, 0},
    };
    // Only dasm_classify_word is held to the rule that bits above 24 are ignored; the linear path
    // is not asked about these 32-bit words.
    for (const word_class &e : edges)
        EXPECT_EQ(dasm_classify_word(e.word), e.cls) << std::hex << e.word;
}

TEST(DasmClassify, CacheNeverReturnsAStaleClass)
{
    // Alternate between words of different classes and repeat each: a cache
    // that keyed on anything but the whole word would answer wrongly.
    const uint32_t seq[] = {0x000000, 0x000000, 0x00000c, 0x00000c, 0x000000, 0x1000000, 0x00000c,
                            0x0d10c0, 0x0d10c1, 0x0d10c0, 0xffffff, 0x000000};
    // 0x1000000 differs from 0x000000 only above bit 23, and 0x0d10c1 differs from 0x0d10c0 only
    // in bit 0. Each such neighbour, asked right after the other, tests whether a cached answer is
    // reused for the wrong word.
    for (uint32_t w : seq)
        EXPECT_EQ(dasm_classify_word(w), dasm_classify_linear(w)) << std::hex << w;
}

TEST(DasmTable, RowsAreWellFormed)
{
    // Counts the rows of each class so that the distribution can be checked after the loop.
    int per_class[DECODE_CLASS_COUNT] = {};
    for (int r = 0; r < DECODE_ROW_COUNT; r++) {
        const decode_row &d = decode_table[r];
        // A set match bit outside the mask could never be met by a masked word, so such a row
        // would be dead.
        EXPECT_EQ(d.match & ~d.mask, 0u) << "row " << r;
        // Masks stay within the 24-bit instruction word.
        EXPECT_EQ(d.mask & ~0xffffffu, 0u) << "row " << r;
        EXPECT_EQ(d.unused, 0u);
        // ASSERT rather than EXPECT: an out-of-range class would index past per_class on the next
        // line.
        ASSERT_LT(d.cls, (uint32_t)DECODE_CLASS_COUNT);
        per_class[d.cls]++;
        // The row's own match word reaches a row of the same class or an earlier row.
        EXPECT_LE(dasm_classify_row(d.match), r);
    }
    // The last row has mask 0 and so matches every word; it is the catch-all that gives class 108,
    // which is why 0x000100 lands there in the edge test.
    EXPECT_EQ(decode_table[DECODE_ROW_COUNT - 1].mask, 0u);
    EXPECT_EQ(decode_table[DECODE_ROW_COUNT - 1].cls, 108u);
    for (int c = 0; c < DECODE_CLASS_COUNT; c++) {
        // Classes 152 and 205 own two rows each, class 165 owns none, and every other class owns
        // exactly one.
        int expect = (c == 152 || c == 205) ? 2 : (c == 165 ? 0 : 1);
        EXPECT_EQ(per_class[c], expect) << "class " << c;
    }
}

TEST(DasmTable, MatchValuesFallExceptAtTheKnownRises)
{
    // The rows fall by match value except at these places; a row typed out
    // of place shows up as an unexpected rise.
    const int rises[] = {136, 150, 176, 177, 184};
    // Each row is compared with the one before it, so row 0 has no predecessor and is skipped.
    for (int r = 1; r < DECODE_ROW_COUNT; r++) {
        bool rise = decode_table[r].match > decode_table[r - 1].match;
        bool known = false;
        for (int k : rises)
            known |= k == r;
        // Comparing the two flags fails both ways: on a rise that is not listed, and on a listed
        // row that no longer rises.
        EXPECT_EQ(rise, known) << "row " << r;
    }
}

TEST(DasmTable, TokenTableSpellings)
{
    // Condition codes in encoding order.
    const char *cc = "cc ge ne pl nn ec lc gt cs lt eq mi nr es ls le";
    std::string joined;
    // The 16 condition-code tokens sit in a row from TK_CC0 and are joined with single blanks, so
    // that one string comparison checks order and spelling at once.
    for (int i = 0; i < 16; i++)
        joined += std::string(i ? " " : "") + dasm_token_table[TK_CC0 + i];
    EXPECT_EQ(joined, cc);

    // Exactly these tokens are "U"; no other token contains an upper-case U.
    const int u_tokens[] = {117, 118, 119, 120, 157, 158, 160, 161, 162, 163, 164,
                            167, 168, 169, 170, 171, 172, 246};
    // Every token is walked. The listed ones must be exactly "U", and any other token with a
    // capital U fails, so a placeholder cannot hide inside a longer spelling.
    for (int t = 0; t < DASM_TOKEN_COUNT; t++) {
        bool listed = false;
        for (int u : u_tokens)
            listed |= u == t;
        // With the register field's tokens starting at 117, the listed 117..120, 157, 158,
        // 160..164 and 167..172 are codes 0..3, 40, 41, 43..47 and 50..55. These are exactly the
        // codes that the next test expects to have no name.
        if (listed)
            EXPECT_STREQ(dasm_token_table[t], "U") << t;
        else
            EXPECT_EQ(std::strchr(dasm_token_table[t], 'U'), nullptr) << t;
    }

    // The six-bit register field spelled through token 117 + code, against the
    // register codes the assembler uses for the same field.
    struct { int code; const char *name; } d6[] = {
        {4, "x0"}, {5, "x1"}, {6, "y0"}, {7, "y1"}, {8, "a0"}, {9, "b0"}, {10, "a2"}, {11, "b2"},
        {12, "a1"}, {13, "b1"}, {14, "a"}, {15, "b"}, {16, "r0"}, {23, "r7"}, {24, "n0"}, {31, "n7"},
        {32, "m0"}, {39, "m7"}, {42, "ep"}, {48, "vba"}, {49, "sc"}, {56, "sz"}, {57, "sr"},
        {58, "omr"}, {59, "sp"}, {60, "ssh"}, {61, "ssl"}, {62, "la"}, {63, "lc"},
    };
    // Only a sample of the 64 codes is spelled out; the ranges between, such as r1..r6, are
    // covered by the next test's comparison with the token table.
    for (auto &r : d6)
        EXPECT_STREQ(dasm_token_table[TK_REG6 + r.code], r.name) << r.code;
    // Single tokens whose spelling the formatter relies on, such as the separator and the
    // long-immediate prefix.
    EXPECT_STREQ(dasm_token_table[TK_COMMA], ",");
    EXPECT_STREQ(dasm_token_table[TK_BLANK], " ");
    EXPECT_STREQ(dasm_token_table[TK_HASH_GT], "#>");
    EXPECT_STREQ(dasm_token_table[TK_VSL], "vsl");
    EXPECT_STREQ(dasm_token_table[TK_LRA], "lra");
    EXPECT_STREQ(dasm_token_table[TK_PUNLOCKR], "punlockr");
    EXPECT_STREQ(dasm_token_table[TK_FOREVER], "forever");
}

// The field's names as the simulated core and the link's REP count take
// them: a name for exactly the codes that name a register, none elsewhere.
TEST(DasmTable, RegisterFieldNamesOnlyItsRegisters)
{
    // The codes that name a register: 4..39 (x0 through m7), 42, 48, 49 and 56..63. Every other
    // code in 0..63 is a "U" placeholder.
    auto named = [](int code) {
        return (code >= 4 && code <= 39) || code == 42 || code == 48 || code == 49 || (code >= 56 && code <= 63);
    };
    // Starting at -1 and ending at 64 probes one code past each end of the six-bit field; both
    // must give no name.
    for (int code = -1; code <= 64; code++) {
        const char *name = dasm_reg6_name(code);
        if (named(code)) {
            ASSERT_NE(name, nullptr) << code;
            // The name must match the token table's spelling for the same code, so the lookup and
            // the disassembler cannot drift apart.
            EXPECT_STREQ(name, dasm_token_table[TK_REG6 + code]) << code;
        } else {
            EXPECT_EQ(name, nullptr) << code;
        }
    }
    EXPECT_STREQ(dasm_reg6_name(14), "a");
    EXPECT_STREQ(dasm_reg6_name(60), "ssh");
}

// The data-ALU tables against the byte rules, written as text per row so a
// transcription slip in either shape shows up.
TEST(DasmTable, AluMnemonics)
{
    // Eight rows of eight mnemonics, with table index row * 8 + column; rows 4 to 7 repeat the
    // same eight.
    const char *rows[8] = {
        "move tfr addr tst U cmp subr cmpm", "add rnd addl clr sub max subl not",
        "add adc asr lsr sub sbc abs ror",   "add adc asl lsl sub sbc neg rol",
        "add tfr or eor sub cmp and cmpm",   "add tfr or eor sub cmp and cmpm",
        "add tfr or eor sub cmp and cmpm",   "add tfr or eor sub cmp and cmpm",
    };
    for (int r = 0; r < 8; r++) {
        std::string got;
        for (int c = 0; c < 8; c++)
            got += std::string(c ? " " : "") + dasm_token_table[alu_mnemonic_table[r * 8 + c]];
        EXPECT_EQ(got, rows[r]) << r;
    }
    // Index 64 is one entry past the 8 x 8 grid and spells the placeholder "U".
    EXPECT_STREQ(dasm_token_table[alu_mnemonic_table[64]], "U");
    // Only index 0, the "move" at row 0 column 0, has no destination; all of indices 1..64 have
    // one.
    EXPECT_EQ(alu_has_destination_table[0], 0);
    for (int i = 1; i < 65; i++)
        EXPECT_EQ(alu_has_destination_table[i], 1) << i;
}

TEST(DasmTable, AluSourcesWritesAndLogical)
{
    // Sources of bytes 0x00-0x1f, one letter per byte ('-' none).
    const char *low = "-bb--bbb-aa--aaa" "b-b-bbb-a-a-aaa-";
    for (int b = 0; b < 0x20; b++) {
        const char *want = low[b] == '-' ? "" : (low[b] == 'a' ? "a" : "b");
        // A zero table entry means "no source" and is compared as the empty string instead of
        // being looked up.
        const char *got = alu_source_table[b] ? dasm_token_table[alu_source_table[b]] : "";
        EXPECT_STREQ(got, want) << std::hex << b;
    }
    const char *hi_names[] = {"x0", "y0", "x1", "y1"};
    for (int b = 0x20; b < 0x80; b++) {
        std::string want;
        // For 0x20..0x3f, only bytes whose low two bits are below 2 have a source: x under 0x30, y
        // from 0x30. For example 0x21 gives x, 0x22 none and 0x31 y.
        if (b < 0x40)
            want = (b & 3) < 2 ? (b < 0x30 ? "x" : "y") : "";
        else
            want = hi_names[(b - 0x40) >> 4];
        const char *got = alu_source_table[b] ? dasm_token_table[alu_source_table[b]] : "";
        EXPECT_EQ(got, want) << std::hex << b;
    }
    // The upper half of the byte range has no source at all.
    for (int b = 0x80; b < 0x100; b++)
        EXPECT_EQ(alu_source_table[b], 0) << b;

    // Bytes below 0x40 that do not write their destination; every other byte in that range writes
    // it.
    const int no_write[] = {0x00, 0x03, 0x04, 0x05, 0x07, 0x08, 0x0b, 0x0c, 0x0d, 0x0f};
    for (int b = 0; b < 0x80; b++) {
        bool w = true;
        for (int n : no_write)
            w &= b != n;
        // From 0x40 up, bytes whose low three bits are 5 or 7 also leave the destination
        // unwritten. For example 0x45 and 0x7f write nothing, while 0x44 writes.
        if (b >= 0x40 && ((b & 7) == 5 || (b & 7) == 7))
            w = false;
        EXPECT_EQ(alu_writes_destination_table[b], w ? 1 : 0) << std::hex << b;
        // The logical bytes are 0x17 and 0x1f, the bytes in 0x23..0x3f whose low two bits are 3
        // (such as 0x27, but not 0x26), and from 0x40 up the bytes whose low three bits are 2, 3
        // or 6 (such as 0x4a).
        bool l = b == 0x17 || b == 0x1f || (b >= 0x23 && b <= 0x3f && (b & 3) == 3) ||
                 (b >= 0x40 && ((b & 7) == 2 || (b & 7) == 3 || (b & 7) == 6));
        EXPECT_EQ(alu_logical_table[b], l ? 1 : 0) << std::hex << b;
    }
}

} // namespace
