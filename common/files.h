#pragma once

#include <string>

namespace quorin {

// Creates the folder and its missing parents. True when the path now names a folder;
// failures show only in the result (the caller fails when it opens its file).
bool createDirectories(const std::string& utf8Path);

// The same, but every folder it creates is readable, writable and searchable by the owner
// only (0700): for per-user folders whose file names others could guess.
bool createPrivateDirectories(const std::string& utf8Path);

}  // namespace quorin
