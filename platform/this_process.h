#pragma once

// What the running process is: its id, its program file, its user and the memory it used.
// Nothing here throws or writes a message: a call that can fail returns an errno value
// (0 = success) and the caller decides what the failure means and how it reads.

#include <cstdint>
#include <string>

namespace quorin::os {

uint32_t processId();
// The running program's own file (/proc/self/exe): 0, the errno value of the failed read, or
// ENAMETOOLONG for a path of 1 MiB or more.
int findExecutablePath(std::string& path);
// The same; empty when it cannot be read.
std::string executablePath();
// The effective user id.
uint32_t userId();

// The most physical memory the process has held at once (its peak resident set) so far.
int peakMemoryBytes(uint64_t& bytes);

}  // namespace quorin::os
