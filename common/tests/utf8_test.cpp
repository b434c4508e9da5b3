#include <gtest/gtest.h>

#include "common/utf8.h"

namespace quorin {
namespace {

TEST(Utf8, PrefixNeverEndsInsideACharacter) {
    const std::string text = "ab\xE2\x82\xAC" "c";  // "ab", a 3-byte euro sign, "c"
    struct Case {
        size_t limit;
        std::string prefix;
    };
    const Case cases[] = {{0, ""}, {2, "ab"}, {3, "ab"}, {4, "ab"}, {5, "ab\xE2\x82\xAC"}, {6, text}, {100, text}};
    for (const Case& c : cases) EXPECT_EQ(utf8Prefix(text, c.limit), c.prefix) << c.limit;
    // Bytes that are no character are cut like single bytes.
    EXPECT_EQ(utf8Prefix("\x80\x80\x80\x80\x80", 3), "\x80\x80\x80");
}

TEST(Utf8, FromUtf16LittleEndian) {
    struct Case {
        std::string utf16;
        std::string utf8;
    };
    const Case cases[] = {
        {std::string("a\0\xE9\0\xAC\x20", 6), "a\xC3\xA9\xE2\x82\xAC"},     // one, two and three bytes
        {std::string("\x3D\xD8\x00\xDE", 4), "\xF0\x9F\x98\x80"},           // a surrogate pair
        {std::string("\x00\xDEx\0", 4), "\xEF\xBF\xBDx"},                    // a low half alone
        {std::string("\x3D\xD8x\0", 4), "\xEF\xBF\xBDx"},                    // a high half alone
        {std::string("\x3D\xD8", 2), "\xEF\xBF\xBD"},                          // a high half at the end
        {std::string("a\0b", 3), "a"},                                           // an odd last byte
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(utf16LeToUtf8(c.utf16), c.utf8) << c.utf8;
}

}  // namespace
}  // namespace quorin
