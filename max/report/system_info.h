#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace quorin::max {

// The operating system as the bug report names it: "Linux <release> <machine>" from uname,
// then " (" + the os-release file's PRETTY_NAME + ")" when it has one.
std::string operatingSystemVersion();
// The PRETTY_NAME of an os-release text, unquoted; empty when it has none.
std::string osReleasePrettyName(std::string_view text);

// Runs the program (argv, no shell) and returns what it writes on standard output and error.
// A program still running after `timeLimit` is killed and "\n(timed out)" appended; one that
// cannot start gives "(cannot start <program>)", a pipe that cannot be made "(cannot create a
// pipe)". At most 8 MiB of output is kept.
std::string runAndCapture(const std::wstring& program, const std::vector<std::string>& arguments,
                          std::chrono::milliseconds timeLimit);

// The full path of the host's executable; empty when it is unknown or 1040 characters or more.
std::wstring hostExePath();

// The local time now: "20261216_173118" when compact, else "2026-12-16 17:31:18".
std::string timeStamps(bool compact);
// "01" ... "99", "100" ...
std::string twoDigitIndex(size_t n);
// One number printed with a printf format in the "C" locale, at most 64 bytes.
std::string formatNumberC(const char* format, double value);

}  // namespace quorin::max
