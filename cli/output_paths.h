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

// Creates the folder an output goes to, with its missing parents, or throws "cannot create
// output directory <folder>". Folders made for a built-in default (under the shared /var/tmp)
// are the owner's only (0700): other users neither read the server logs in them nor plant
// names there; folders the user named are made as usual.
void createOutputFolder(const std::string& folder, bool builtInDefault);

// The folder of the running executable (where quorin_server is looked for).
std::string exeDir();

}  // namespace quorin
