#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorin {

// The longest prefix of `text` of at most maxBytes bytes that does not end inside a UTF-8
// character, so a text cut at a byte limit never ends in half a character.
std::string_view utf8Prefix(std::string_view text, size_t maxBytes);

// UTF-8 <-> wide text (wchar_t, UTF-32 here) for the calls that want wide strings; malformed
// input becomes U+FFFD. An empty string converts to an empty string.
std::wstring toWide(const std::string& utf8);
std::string toUtf8(const std::wstring& wide);

}  // namespace quorin
