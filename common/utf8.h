#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorin {

// Conversions between UTF-8 and the platform's wide text (wchar_t, one code point a unit on
// Linux). Invalid input never fails: a malformed UTF-8 sequence, or a wide unit that is no
// Unicode scalar value, becomes U+FFFD. An empty text converts to an empty text.
std::wstring toWide(std::string_view utf8);
std::string toUtf8(std::wstring_view wide);

// The longest prefix of `text` of at most maxBytes bytes that does not end inside a UTF-8
// character, so a text cut at a byte limit never ends in half a character.
std::string_view utf8Prefix(std::string_view text, size_t maxBytes);

}  // namespace quorin
