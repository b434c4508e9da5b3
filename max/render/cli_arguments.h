#pragma once

// Arguments of the command-line road as one line of text: the quoting the render log shows them
// with, and its inverse, which splits the user's extra arguments into an argument vector
// (never through a shell).

#include <string>
#include <vector>

namespace quorin::max {

// An argument as it would stand on a Windows command line: unchanged when it is not empty and
// holds no space, tab or double quote; otherwise in double quotes, a run of n backslashes
// before a quote doubled plus one, a run at the end doubled, other runs unchanged.
std::wstring quoteArgument(const std::wstring& argument);

// Splits a command line by the Windows rules: spaces and tabs separate arguments outside
// double quotes; 2n backslashes before a quote give n and the quote opens or closes quoting,
// 2n + 1 give n and a literal quote; other backslashes are literal; "" inside quotes is a
// literal quote; "" alone is an empty argument.
std::vector<std::wstring> splitCommandLine(const std::wstring& line);

}  // namespace quorin::max
