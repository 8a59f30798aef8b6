/*
 * Tests for the command-line tokenizer. cmd_tokenize fills the global command_line with a token
 * count, one kind character per token, the token texts with a lower-cased copy, start offsets and
 * an overflow marker. The helpers read those 1-based arrays back as strings and vectors so that a
 * whole table row can be compared at once. Later tests cover the 255-character cut, the token
 * limit, fields the tokenizer must leave alone, cmd_rest_of_line in each rest_form, and copying
 * values between an expr_value and a token_value block. Every test tokenizes before it reads,
 * because they all share one global.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/cmdline/cmd_tokenize.h"
#include "base/reset.h"
#include "instr/val_value.h"

namespace {

// One row of the table. kinds and offsets each hold one entry past the last token, and that entry
// marks where the tokens end. For "go p:$40" that gives "uue" and {0, 3, 8}, where 8 is the line's
// length.
struct token_case {
    const char *name;
    std::string line;
    std::string kinds;                // entries 1 .. count+1
    std::vector<std::string> texts;   // token texts as typed
    std::vector<int> offsets;         // entries 1 .. count+1
};

// Token indexes start at 1, so slot 0 of the arrays is never read.
std::vector<std::string> texts_of() {
    std::vector<std::string> out;
    for (int i = 1; i <= command_line.count; ++i) out.emplace_back(cmd_token_text(i));
    return out;
}

// Takes count + 1 characters starting at kinds[1], so the end kind ('e' in every row) is included
// in the comparison.
std::string kinds_of() { return std::string(command_line.kinds + 1, command_line.count + 1); }

std::vector<int> offsets_of() {
    // Takes count + 1 offsets. The last one is where tokenizing stopped: the line's length, or the
    // position of a ';' comment. For "go ;note" that gives {0, 3}.
    return std::vector<int>(command_line.offsets + 1, command_line.offsets + command_line.count + 2);
}

// A leading ';' yields a single ';' token with empty text, while a ';' after a word just ends the
// tokens. Braces keep blanks, ';', backslash-escaped and quoted braces inside one token. Quotes
// are dropped from the text, and the offset points just past the opening quote: in "load \"my
// file.cld\" -o", 'm' sits at 6 and "-o" at 19.
TEST(CmdTokenize, TableOfLines) {
    const std::vector<token_case> cases = {
        {"empty", "", "e", {}, {0}},
        {"blanks and tabs", "  \t  ", "e", {}, {5}},
        {"words", "go p:$40", "uue", {"go", "p:$40"}, {0, 3, 8}},
        {"leading blanks kept in offsets", "   go  x", "uue", {"go", "x"}, {3, 7, 8}},
        {"comment line", ";note", ";e", {""}, {0, 0}},
        {"blanks then comment", "  ;x", ";e", {""}, {2, 2}},
        {"comment ends the tokens", "go ;note", "ue", {"go"}, {0, 3}},
        {"comment right after a word", "go;note x", "ue", {"go"}, {0, 2}},
        {"brace group with blank and semicolon", "e {a; b}x y", "uuue", {"e", "{a; b}x", "y"}, {0, 2, 10, 11}},
        {"backslash inside braces", "e {a\\} b} z", "uuue", {"e", "{a\\} b}", "z"}, {0, 2, 10, 11}},
        {"quotes inside braces", "e {x \"}\" '}'} z", "uuue", {"e", "{x \"}\" '}'}", "z"}, {0, 2, 14, 15}},
        {"unclosed brace runs to the end", "e {a ; b", "uue", {"e", "{a ; b"}, {0, 2, 8}},
        {"trailing backslash in braces", "e {a\\", "uue", {"e", "{a\\"}, {0, 2, 5}},
        {"quoted name with blanks", "load \"my file.cld\" -o", "uuue", {"load", "my file.cld", "-o"},
         {0, 6, 19, 21}},
        {"quoted semicolon is text", "log \"a;b\"", "uue", {"log", "a;b"}, {0, 5, 9}},
        {"empty quoted token", "x \"\" y", "uuue", {"x", "", "y"}, {0, 3, 5, 6}},
        {"unclosed quote takes the rest", "load \"a b ; c", "uue", {"load", "a b ; c"}, {0, 6, 13}},
        {"case kept in text", "GO Dv1 X:$FF", "uuue", {"GO", "Dv1", "X:$FF"}, {0, 3, 7, 12}},
    };
    // SCOPED_TRACE names the row that fails. No row reaches the token limit, so overflow_offset
    // must stay -1.
    for (const token_case &c : cases) {
        SCOPED_TRACE(c.name);
        cmd_tokenize(c.line.c_str());
        EXPECT_EQ(command_line.count, static_cast<int>(c.texts.size()));
        EXPECT_EQ(kinds_of(), c.kinds);
        EXPECT_EQ(texts_of(), c.texts);
        EXPECT_EQ(offsets_of(), c.offsets);
        EXPECT_EQ(command_line.overflow_offset, -1);
    }
}

// The lower-cased copy also covers quoted text, while cmd_token_text keeps the case as typed.
TEST(CmdTokenize, LowerCopyIsLowerCasedTextKeepsCase) {
    cmd_tokenize("Load \"My File\" X:$Ab");
    EXPECT_STREQ(cmd_token_lower(1), "load");
    EXPECT_STREQ(cmd_token_lower(2), "my file");
    EXPECT_STREQ(cmd_token_text(2), "My File");
    EXPECT_STREQ(cmd_token_lower(3), "x:$ab");
    EXPECT_STREQ(cmd_token_text(3), "X:$Ab");
}

// A 300-character word is kept as one token of 255 characters, and its end offset is 255.
TEST(CmdTokenize, CutsAt255Characters) {
    std::string line = "x" + std::string(299, 'y');
    cmd_tokenize(line.c_str());
    ASSERT_EQ(command_line.count, 1);
    EXPECT_EQ(std::string(cmd_token_text(1)).size(), 255u);
    EXPECT_EQ(command_line.offsets[2], 255);

    // A word that starts right at the cut is lost.
    std::string two = std::string(254, 'a') + " bc";
    // The blank sits at 254 and "bc" would start at 255, past the cut, so only the first word
    // counts.
    cmd_tokenize(two.c_str());
    EXPECT_EQ(command_line.count, 1);
}

// Each "a " pair is two characters wide, so word k starts at 2(k - 1). The 127th word, the first
// one not stored, starts at 2 * 126, and that position is what overflow_offset records.
TEST(CmdTokenize, MoreThan126TokensAreMarkedNotStored) {
    std::string line;
    for (int i = 0; i < 127; ++i) line += "a ";
    cmd_tokenize(line.c_str());
    EXPECT_EQ(command_line.count, TOKEN_MAX);
    EXPECT_EQ(command_line.kinds[TOKEN_MAX + 1], TK_END);
    EXPECT_EQ(command_line.overflow_offset, 2 * TOKEN_MAX);

    // Exactly 126 words fill the table without setting the overflow marker.
    std::string exactly;
    for (int i = 0; i < 126; ++i) exactly += "b ";
    cmd_tokenize(exactly.c_str());
    EXPECT_EQ(command_line.count, 126);
    EXPECT_EQ(command_line.overflow_offset, -1);
}

// line, error_offset, device_count and saved_line are all set after engine_reset, then checked
// again after tokenizing, so any write by cmd_tokenize would show up.
TEST(CmdTokenize, LeavesCheckStateAlone) {
    engine_reset();
    char line[] = "go";
    command_line.line = line;
    command_line.error_offset = 7;
    command_line.device_count = 2;
    std::strcpy(command_line.saved_line, "kept");
    cmd_tokenize("step 3");
    EXPECT_EQ(command_line.line, line);
    EXPECT_EQ(command_line.error_offset, 7);
    EXPECT_EQ(command_line.device_count, 2);
    EXPECT_STREQ(command_line.saved_line, "kept");
}

// The rest of the line comes from the caller's line as typed: quotes (the
// opening one of a quoted first token too), tabs, runs of blanks and text
// after a ";" all stay; only the form's trimming differs.  Without a
// caller's line it is rebuilt from the token copy.
TEST(CmdTokenize, RestOfLineByForm) {
    // Each row sets the line, whether the caller's line is attached, the first token n of the
    // rest, the trimming form, and the expected text.
    const struct {
        const char *line;
        bool typed;  // the caller's line is set, as while a command runs
        int n;
        rest_form form;
        const char *rest;
    } rows[] = {
        {"b p:$10 x load \"a b.cld\"", true, 4, REST_AS_TYPED, "load \"a b.cld\""},
        {"b p:$10 x load \"a b.cld\"", false, 4, REST_AS_TYPED, "load  a b.cld "},
        {"system echo a;b \t", true, 2, REST_AS_TYPED, "echo a;b \t"},
        {"system echo a;b \t", true, 2, REST_TRIMMED, "echo a;b"},
        {"system echo a;b \t", false, 2, REST_TRIMMED, "echo a"},
        {"system \"my tool\" -v ", true, 2, REST_TRIMMED, "\"my tool\" -v"},
        {"system \"my tool\" -v ", false, 2, REST_TRIMMED, "my tool  -v"},
        {"x \"a\"b c", true, 2, REST_AS_TYPED, "\"a\"b c"},
        {"x \"a\"b c", true, 3, REST_AS_TYPED, "b c"},
        {"x \"a\"\"b\" c", true, 3, REST_AS_TYPED, "\"b\" c"},
        {"x \"\"\"b\"", true, 3, REST_AS_TYPED, "\"b\""},
        {"path \"my dir\"  ", true, 2, REST_TRIMMED, "\"my dir\""},
        {"path \"my dir\"  ", true, 2, REST_UNQUOTED, "my dir"},
        {"path \"my dir", true, 2, REST_UNQUOTED, "my dir"},
        {"path my dir  ", true, 2, REST_UNQUOTED, "my dir"},
        {"path \"\"", true, 2, REST_UNQUOTED, ""},
        {"asm  move  a,b ", true, 2, REST_AS_TYPED, "move  a,b "},
        {"path", true, 2, REST_UNQUOTED, ""},
        {"x a ;note", true, 3, REST_AS_TYPED, ""},
    };
    // Every row starts from engine_reset and tokenizes a local LINE_BUFFER copy. command_line.line
    // may point into that copy only while the call runs. An n past the last token (as in "path"
    // with n = 2), or a rest that is only a ';' comment, gives "". Without the typed line, "system
    // echo a;b \t" gives "echo a", because the token copy stops at the ';'.
    for (const auto &r : rows) {
        SCOPED_TRACE(r.line);
        engine_reset();
        char line[LINE_BUFFER] = {};
        std::strcpy(line, r.line);
        cmd_tokenize(line);
        command_line.line = r.typed ? line : nullptr;
        EXPECT_EQ(cmd_rest_of_line(r.n, r.form), r.rest);
    }
}

// The rest after "system " holds 300 characters but comes back cut to LINE_MAX_CHARS.
TEST(CmdTokenize, RestOfLineIsCutAt255Characters) {
    engine_reset();
    std::string long_line = "system " + std::string(300, 'a');
    char line[400] = {};
    std::strcpy(line, long_line.c_str());
    cmd_tokenize(line);
    command_line.line = line;
    EXPECT_EQ(cmd_rest_of_line(2, REST_AS_TYPED), std::string(LINE_MAX_CHARS, 'a'));
}

// reg_index, op_code and device are set to nonzero values first, so the zeros checked below prove
// that token_value_set clears them.
TEST(CmdTokenize, ValueBlockTakesAnExpressionValue) {
    token_value block;
    block.reg_index = 4;
    block.op_code = 5;
    block.device = 6;
    expr_value v{};
    v.value = 0.5;
    v.lo = 0x400000;
    v.hi = 1;
    v.ext = 0xff;
    v.address = 0x40;
    v.space = 1;
    v.flags = 0x4100;
    v.space_index = 7;
    // token_value_set copies the value fields across and stores space_index as group_index, 7
    // here.
    token_value_set(block, v);
    EXPECT_EQ(block.lo, 0x400000u);
    EXPECT_EQ(block.hi, 1u);
    EXPECT_EQ(block.ext, 0xffu);
    EXPECT_EQ(block.address, 0x40);
    EXPECT_EQ(block.space, 1u);
    EXPECT_EQ(block.flags, 0x4100u);
    EXPECT_DOUBLE_EQ(block.value, 0.5);
    EXPECT_EQ(block.group_index, 7);
    EXPECT_EQ(block.reg_index, 0);
    EXPECT_EQ(block.op_code, 0);
    EXPECT_EQ(block.device, 0);

    // reserved starts at 9 so the test can show token_value_get zeroing it while it brings
    // group_index back as space_index.
    expr_value back{};
    back.reserved = 9;
    token_value_get(block, back);
    EXPECT_EQ(back.space_index, 7);
    EXPECT_EQ(back.reserved, 0u);
    EXPECT_EQ(back.lo, v.lo);
    EXPECT_EQ(back.address, v.address);
}

}  // namespace
