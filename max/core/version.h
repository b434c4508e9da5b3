#pragma once

#include <string>

namespace quorin::max {

// The plug-in's version, "0.6.2", and the same as wide text for the host's windows.
std::string versionString();
std::wstring versionLabel();

// The oldest NVIDIA driver the renderer runs on, as the About box and scripts name it.
inline constexpr wchar_t kMinimumDriverLabel[] = L"528.33";

}  // namespace quorin::max
