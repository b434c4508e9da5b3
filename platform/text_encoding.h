#pragma once

// Conversion between the text encodings the system's calls use.
// Nothing here throws or writes a message: a call that can fail returns an errno value
// (0 = success) and the caller decides what the failure means and how it reads.

#include <string>
#include <string_view>

namespace quorin::os {

// UTF-8 <-> wchar_t (UTF-32). Malformed input becomes U+FFFD, one for each byte (or unit) that
// cannot be converted; the rest converts as it is.
std::wstring utf8ToWide(std::string_view utf8);
std::string wideToUtf8(std::wstring_view wide);
// UTF-16 little-endian bytes -> UTF-8, likewise; an odd last byte is dropped.
std::string utf16LeToUtf8(std::string_view bytes);

}  // namespace quorin::os
