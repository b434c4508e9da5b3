#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorin {

// The longest prefix of `text` of at most maxBytes bytes that does not end inside a UTF-8
// character, so a text cut at a byte limit never ends in half a character.
std::string_view utf8Prefix(std::string_view text, size_t maxBytes);

// UTF-16 little-endian bytes as UTF-8. A half of a surrogate pair without its other half
// becomes U+FFFD; an odd last byte is dropped.
std::string utf16LeToUtf8(std::string_view bytes);

}  // namespace quorin
