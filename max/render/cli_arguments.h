#pragma once

// The user's extra arguments of the command-line road split into an argument vector (never
// through a shell): the inverse of the quoting the render log shows them with
// (ipc::quoteCommandLineArg).

#include <string>
#include <vector>

namespace quorin::max {

// Splits a command line by the Windows rules: spaces and tabs separate arguments outside
// double quotes; 2n backslashes before a quote give n and the quote opens or closes quoting,
// 2n + 1 give n and a literal quote; other backslashes are literal; "" inside quotes is a
// literal quote; "" alone is an empty argument.
std::vector<std::wstring> splitCommandLine(const std::wstring& line);

}  // namespace quorin::max
