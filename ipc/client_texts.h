#pragma once

// Small pure functions of the client: the quoting of a command-line argument for the logged
// command line, the text of a GPU UUID, and the test-fault names.

#include <cstdint>
#include <string>
#include <string_view>

namespace quorin::ipc {

// One argument as a Windows-style command line quotes it: unchanged when it is not empty and
// holds no space, tab or double quote; otherwise in double quotes, with each run of n
// backslashes before a quote written as 2n + 1 backslashes and the quote, and a run of n
// backslashes at the end doubled. An empty argument becomes "".
std::wstring quoteCommandLineArg(const std::wstring& argument);

// "GPU-" and the 16 bytes as lower-case hexadecimal in 8-4-4-4-12 groups.
std::string formatGpuUuid(const uint8_t (&uuid)[16]);

// The seven faults that act in the server (passed to it with --fault).
bool isServerTestFault(std::string_view name);
// Those and the three that act in the client's next loadScene: client_garbage,
// client_truncated, client_close_load.
bool isTestFault(std::string_view name);

}  // namespace quorin::ipc
