#pragma once

// What the running process is: its id, its program file and its user.
// Nothing here throws or writes a message: a call that can fail returns an errno value
// (0 = success) and the caller decides what the failure means and how it reads.

#include <cstdint>
#include <string>

namespace quorin::os {

uint32_t processId();
// The running program's own file (/proc/self/exe); empty when it cannot be read.
std::string executablePath();
// The effective user id.
uint32_t userId();

}  // namespace quorin::os
