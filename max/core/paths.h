#pragma once

#include <string>

namespace quorin::max {

// The value of an environment variable; empty when it is unset, empty, or 2048 characters or
// longer.
std::wstring getEnvW(const wchar_t* name);

// The absolute form of a path, without "." and ".." parts (the file system is not asked);
// the path unchanged when the working folder is unknown or the result would have 1040
// characters or more.
std::wstring fullPath(const std::wstring& path);

// The part before the last "/"; "." when there is none; "/" for a file directly under it.
std::wstring parentDirectory(const std::wstring& path);

// True when the path names something that exists and is not a folder.
bool isExistingFile(const std::wstring& path);
// True when the path names a regular file this process may execute.
bool isExecutableFile(const std::wstring& path);

// The full path of the plug-in's module file; empty when it cannot be found or has 1040
// characters or more.
std::wstring dlrPath();
// The folder of the module file; "." when its path has no "/"; empty when the path is unknown.
std::wstring dlrFolder();

}  // namespace quorin::max
