#pragma once

#include <cstddef>
#include <string_view>

namespace quorin {

// The longest prefix of `text` of at most maxBytes bytes that does not end inside a UTF-8
// character, so a text cut at a byte limit never ends in half a character.
std::string_view utf8Prefix(std::string_view text, size_t maxBytes);

}  // namespace quorin
