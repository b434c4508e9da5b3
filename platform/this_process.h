#pragma once

// What the running process is: its id and threads, its program file and command line, its
// environment, its user and the memory it used.
// Nothing here throws or writes a message: a call that can fail returns an errno value
// (0 = success) and the caller decides what the failure means and how it reads.

#include <cstdint>
#include <string>
#include <vector>

namespace quorin::os {

uint32_t processId();
// The system's id of the calling thread (what the system's own tools show for it).
uint32_t threadId();
// The running program's own file (/proc/self/exe): 0, the errno value of the failed read, or
// ENAMETOOLONG for a path of 1 MiB or more.
int findExecutablePath(std::string& path);
// The same; empty when it cannot be read.
std::string executablePath();
// The arguments the program was started with, the program's name first; empty when they cannot
// be read.
std::vector<std::string> commandLine();
// Every variable of the environment as "NAME=value", in the environment's order.
std::vector<std::string> environmentEntries();

// The effective user id.
uint32_t userId();
// The home folder the system's user database records for the user who started the process (the
// real user id), not $HOME; empty when the user has no entry or the entry names no folder.
std::string userHomeFolder();

// The most physical memory the process has held at once (its peak resident set) so far.
int peakMemoryBytes(uint64_t& bytes);

}  // namespace quorin::os
