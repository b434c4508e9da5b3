#pragma once

#include <cstdarg>
#include <string>

namespace quorin {

// printf-style formatting into a string, with no length limit.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The same for an argument list; `args` is left untouched (it is copied before use).
std::string formatv(const char* fmt, va_list args);

}  // namespace quorin
