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

// The extra arguments without the output option ("--out" or "-o" and its value), which are
// moved into `dropped`. The plug-in chooses where a frame's files go and reads the image back
// from there; an output named by the extra arguments (saved with the scene, so possibly
// someone else's) would only make quorincli write over files elsewhere.
std::vector<std::wstring> withoutOutputOption(const std::vector<std::wstring>& extras,
                                              std::vector<std::wstring>& dropped);

}  // namespace quorin::max
