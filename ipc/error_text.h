#pragma once

// The text both ends of the pipe give a failed system call.

#include <string>

namespace quorin::ipc {

// "system error N (text)" with the system's text for errno value N, its trailing line ends,
// spaces and full stops removed; "system error N" when the system has no text.
std::string systemErrorText(int code);

}  // namespace quorin::ipc
