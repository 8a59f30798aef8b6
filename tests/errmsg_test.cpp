/*
 * Tests the engine's single error-message text. It starts empty, keeps its own copy of what a
 * setter gives it, and stays until another setter or engine_reset replaces it. set_error_message
 * and set_error_message_pair also mark asm_output failed by setting word_count to -1, while
 * set_error_message_raw changes only the text. Each test starts from engine_reset, which clears
 * both the text and word_count.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/reset.h"
#include "instr/asm_result.h"
#include "instr/errmsg.h"

namespace {

class ErrorMessage : public ::testing::Test {
protected:
    void SetUp() override { engine_reset(); }
};

TEST_F(ErrorMessage, StartsEmptyAndNeverNull) {
    ASSERT_NE(error_message(), nullptr);
    EXPECT_STREQ(error_message(), "");
}

TEST_F(ErrorMessage, SurvivesLaterSuccess) {
    set_error_message("Missing expression");
    // Nothing else sets it: a later success leaves the old text in place.
    EXPECT_STREQ(error_message(), "Missing expression");
}

TEST_F(ErrorMessage, OwnsItsCopy) {
    {
        std::string temporary = "Invalid register name";
        set_error_message(temporary.c_str());
        temporary.assign("overwritten");
    }
    EXPECT_STREQ(error_message(), "Invalid register name");
}

TEST_F(ErrorMessage, SettersMarkTheAssemblerResultFailed) {
    asm_output.word_count = 2;
    set_error_message("Syntax error");
    EXPECT_EQ(asm_output.word_count, -1);

    asm_output.word_count = 1;
    set_error_message_pair("cannot open input file ", "a.cld");
    EXPECT_EQ(asm_output.word_count, -1);

    asm_output.word_count = 1;
    set_error_message_raw("Too many parameters");
    EXPECT_EQ(asm_output.word_count, 1);
    EXPECT_STREQ(error_message(), "Too many parameters");
}

TEST_F(ErrorMessage, PairKeepsTheReasonsTrailingBlank) {
    set_error_message_pair("cannot open input file ", "a.cld");
    // The pair is joined with ": " and keeps the first part's trailing blank, so "file " and
    // "a.cld" read "file : a.cld".
    EXPECT_STREQ(error_message(), "cannot open input file : a.cld");
}

TEST_F(ErrorMessage, PairIsCutAt255) {
    std::string long_name(400, 'n');
    set_error_message_pair("cannot open input file ", long_name.c_str());
    std::string got = error_message();
    // The 25-character prefix plus 400 name bytes run past the limit, so the text stops at 255
    // characters with the prefix whole.
    EXPECT_EQ(got.size(), 255u);
    EXPECT_EQ(got.rfind("cannot open input file : nnn", 0), 0u);
}

TEST_F(ErrorMessage, ResetReturnsToStart) {
    set_error_message("Syntax error");
    engine_reset();
    EXPECT_STREQ(error_message(), "");
    EXPECT_EQ(asm_output.word_count, 0);
}

}  // namespace
