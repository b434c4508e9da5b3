#pragma once

// Other processes, named by their ids.
// Nothing here throws or writes a message: a call that can fail returns an errno value
// (0 = success) and the caller decides what the failure means and how it reads.

#include <cstdint>

namespace quorin::os {

// Whether a number names a process at all: 1 to the largest pid_t. Zero, and numbers that a
// signed pid_t would read as negative (which address process groups or every process), do not.
bool isValidProcessId(uint32_t pid);

// A handle that becomes readable once the process has exited (a pidfd); 0 or errno. A number
// that is no valid process id fails with ESRCH, without asking the system.
int openProcessHandle(uint32_t pid, int& handle);

// Whether the process exists (it may belong to another user). An invalid id never exists.
bool processExists(uint32_t pid);

}  // namespace quorin::os
