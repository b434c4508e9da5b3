#pragma once

#include <string>

namespace quorin::max {

// The plug-in's version, "0.6.2", and the same as wide text for the host's windows.
std::string versionString();
std::wstring versionLabel();

}  // namespace quorin::max
