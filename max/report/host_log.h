#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorin::max {

// How much of the end of the host's log is read.
inline constexpr size_t kHostLogTailBytes = 2u << 20;

// The host's log: the argument after the last "-log" (any case) of the host's command line;
// else Network/Max.log in the host's folder 31; empty without a core interface.
std::wstring maxLogPath();
// The part of that rule that reads a command line; empty when it names no log.
std::wstring logPathFromArguments(const std::vector<std::string>& arguments);

// The lines of the log's last 2 MiB that belong to this process and mention the product:
// UTF-8 text, each line followed by a line feed; empty when the file cannot be read.
std::string maxLogLines(const std::wstring& path);

// The filter itself, over the bytes of a log's tail: UTF-16LE when `utf16` (an odd last byte
// is dropped, a half of a character pair becomes U+FFFD), else taken as they are. Keeps the
// lines (split at line feeds; a carriage return stays) that contain `marker` and, in any
// case, "quorin".
std::string filterHostLogLines(std::string_view bytes, bool utf16, std::string_view marker);

}  // namespace quorin::max
