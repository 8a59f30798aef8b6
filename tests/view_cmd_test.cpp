// The view and list commands' matchers: what they accept and how a refusal
// reads.  No target is needed to check a line.
#include <gtest/gtest.h>

#include <string>

#include "support/test_fe.h"

// A bare number is no memory address: the refusal must say so, not leave
// an empty message behind.
TEST(ListCommand, RefusalsCarryAMessage) {
    const struct {
        const char *line;
        const char *message;
        int offset;
    } rows[] = {
        {"list $200", "Invalid parameter", 5},
        {"list 200", "Invalid parameter", 5},
        {"list + -", "Too many parameters", 7},
        {"view q", "Invalid parameter", 5},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.line);
        test_fe fe(0);
        EXPECT_FALSE(fe.run(r.line));
        ASSERT_FALSE(fe.refusals.empty());
        EXPECT_EQ(fe.refusals.back().message, r.message);
        EXPECT_EQ(fe.refusals.back().offset, r.offset);
    }
}
