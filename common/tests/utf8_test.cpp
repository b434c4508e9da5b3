#include <gtest/gtest.h>

#include "common/utf8.h"

namespace quorin {
namespace {

TEST(Utf8, RoundTripsEveryCharacterLength) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a, e-acute, euro, emoji
    const std::wstring wide = toWide(text);
    EXPECT_EQ(wide, (std::wstring{L'a', wchar_t(0xE9), wchar_t(0x20AC), wchar_t(0x1F600)}));
    EXPECT_EQ(toUtf8(wide), text);
    EXPECT_EQ(toWide(""), L"");
    EXPECT_EQ(toUtf8(L""), "");
}

TEST(Utf8, MalformedInputBecomesReplacementCharacters) {
    const wchar_t r = 0xFFFD;
    struct Case {
        std::string utf8;
        std::wstring wide;
    };
    const Case cases[] = {
        {"\x80x", {r, L'x'}},                      // stray continuation byte
        {"\xC3x", {r, L'x'}},                      // lead without its continuation
        {"x\xE2\x82", {L'x', r}},                  // text ends inside a character
        {"\xC0\xAF", {r}},                         // overlong form of '/'
        {"\xED\xA0\x80", {r}},                     // UTF-16 surrogate
        {"\xF4\x90\x80\x80", {r}},                 // beyond U+10FFFF
        {"\xFF", {r}},
    };
    for (const Case& c : cases) EXPECT_EQ(toWide(c.utf8), c.wide) << c.utf8;
    EXPECT_EQ(toUtf8(std::wstring{wchar_t(0xD800), wchar_t(0x110000)}), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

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

}  // namespace
}  // namespace quorin
