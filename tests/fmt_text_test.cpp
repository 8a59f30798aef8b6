// Formatting into a std::string: short and long texts whole, a printed NUL
// ending the text.
#include <gtest/gtest.h>

#include <string>

#include "base/fmt_text.h"

TEST(FmtText, TextsOfAnyLengthComeBackWhole) {
    const std::string long_name(700, 'r');
    EXPECT_EQ(fmt_text("dv%02d %s", 3, "on"), "dv03 on");
    EXPECT_EQ(fmt_text("%s", ""), "");
    EXPECT_EQ(fmt_text("%s", std::string(255, 'a').c_str()), std::string(255, 'a'));
    EXPECT_EQ(fmt_text("%s", std::string(256, 'a').c_str()), std::string(256, 'a'));
    EXPECT_EQ(fmt_text("<%s:%lx>", long_name.c_str(), 0xabcdefUL), "<" + long_name + ":abcdef>");
    EXPECT_EQ(fmt_text("ab%ccd", 0), "ab");
    EXPECT_EQ(fmt_text("%s%ccd", long_name.c_str(), 0), long_name);
}
