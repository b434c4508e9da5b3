#pragma once

// Names of pipes and shared-memory sections.

#include <string>
#include <string_view>

namespace quorin::ipc {

// A pipe's path is this prefix followed by a name from makeIpcName("pipe"); the server receives
// the whole path as its --pipe argument.
inline constexpr std::string_view kPipePathPrefix = "\\\\.\\pipe\\";

// "quorin-<pid>-<n>-<tick ms>-<purpose>", at most 127 characters: n counts the names this
// process made, from 1; the purpose is "pipe", "scene" or "frame". Unique per process and run.
std::string makeIpcName(const char* purpose);

// Removes the sections of this user's processes that no longer exist (a client that crashed
// leaves its sections behind); returns how many went.
unsigned removeOrphanedSections();

// A section name the server accepts: 1 to 95 characters of 'a'-'z', 'A'-'Z', '0'-'9', '-', '_'.
bool isValidSectionName(std::string_view name);

}  // namespace quorin::ipc
