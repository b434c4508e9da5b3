#pragma once

// The child process of the command-line road: one program run from an argument vector with its
// standard output and error in a log file that is followed line by line while it runs.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quorin::max {

struct ChildProcessHooks {
    std::function<bool()> cancel;                  // polled; true ends the child
    std::function<void(const std::string&)> line;  // each complete output line, without its newline
};

struct ChildProcessResult {
    // 0 the child ran and exited, 1 it was not started or the wait for it failed, 2 it was
    // cancelled and terminated.
    uint32_t status = 1;
    uint32_t exitCode = 0;  // valid for status 0; 128 + the signal number when a signal ended it
    uint32_t pid = 0;       // 0 until the process exists
    std::wstring error;     // for status 1
};

// The exit code a cancelled child is reported with.
inline constexpr uint32_t kCancelledExitCode = 3;

// Runs `exe` (an absolute path, never searched for, no shell) with the arguments, in exe's
// folder, in a process group of its own: standard input /dev/null, standard output and error
// into `logPath` (created or truncated), no other descriptor inherited. The log is read every
// 50 ms and each complete line goes to `hooks.line`. A cancel sends SIGTERM to the group, then
// SIGKILL after a grace time; whatever is left of the group when the call returns is killed.
ChildProcessResult runChildProcess(const std::wstring& exe, const std::vector<std::wstring>& arguments,
                                   const std::wstring& logPath, const ChildProcessHooks& hooks);

// The new bytes of the file: every complete line (one trailing "\r" removed) goes to `line`; an
// unfinished rest stays in `pending`.
void readLinesFromFile(int fd, std::string& pending, const std::function<void(const std::string&)>& line);

// "system error N (text)" for an errno value.
std::wstring systemErrorTextW(int code);

}  // namespace quorin::max
