/*
 * Turns a printf-style format and its arguments into a string, in one pass when the result fits a
 * stack buffer and in a second, exactly sized pass when it does not.
 */
#include "common/format.h"

#include <cstdio>
#include <vector>

namespace quorin {

namespace {
constexpr size_t kFirstBuffer = 512;
}

std::string formatv(const char* fmt, va_list args) {
    // Short texts, the common case, need only one formatting pass.
    char buffer[kFirstBuffer] = {};
    va_list first;
    va_copy(first, args);
    const int needed = std::vsnprintf(buffer, sizeof buffer, fmt, first);
    va_end(first);
    if (needed < 0) return std::string(buffer);
    if (static_cast<size_t>(needed) < kFirstBuffer) return std::string(buffer, static_cast<size_t>(needed));

    // The first pass counts no terminator: 600 characters need 601 bytes, and the last is the
    // string's own terminator slot.
    std::string text(static_cast<size_t>(needed), '\0');
    va_list second;
    va_copy(second, args);
    std::vsnprintf(text.data(), text.size() + 1, fmt, second);
    va_end(second);
    return text;
}

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string text = formatv(fmt, args);
    va_end(args);
    return text;
}

}  // namespace quorin
