#pragma once

#include <string>

namespace quorin {

struct Args;

// Returns the full (absolute, normalised) form of an output location, or throws when it
// resolves into a system folder, where test output must never go.
std::string checkOutputPath(const std::string& path, const std::string& option);

// The "--out" folder (or the default), checked with checkOutputPath and created when missing.
std::string outputDir(const Args& args, const std::string& defaultFolder);

std::string outputFilePath(const std::string& folder, const std::string& fileName);

// The folder of the running executable (where quorin_server is looked for).
std::string exeDir();

}  // namespace quorin
