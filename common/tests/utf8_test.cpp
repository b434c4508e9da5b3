#include <gtest/gtest.h>

#include "common/utf8.h"

namespace quorin {
namespace {

TEST(Utf8, PrefixNeverEndsInsideACharacter) {
    const std::string text =
        "ab\xE2\x82\xAC"
        "c";  // "ab", a 3-byte euro sign, "c"
    struct Case {
        size_t limit;
        std::string prefix;
    };
    const Case cases[] = {{0, ""}, {2, "ab"}, {3, "ab"}, {4, "ab"}, {5, "ab\xE2\x82\xAC"}, {6, text}, {100, text}};
    for (const Case& c : cases) EXPECT_EQ(utf8Prefix(text, c.limit), c.prefix) << c.limit;
    // Bytes that are no character are cut like single bytes.
    EXPECT_EQ(utf8Prefix("\x80\x80\x80\x80\x80", 3), "\x80\x80\x80");
}

}  // namespace
}  // namespace quorin
