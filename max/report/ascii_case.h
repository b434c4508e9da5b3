#pragma once

// Comparing the plain-ASCII words of logs, arguments and variable names without regard to case,
// whatever the host's locale says about other letters.

#include <algorithm>
#include <string_view>

namespace quorin::max {

inline char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

inline bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

}  // namespace quorin::max
