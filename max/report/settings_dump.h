#pragma once

#include <string>

namespace quorin::max {

// The production renderer's parameters as the bug report lists them: "production renderer:
// Quorin" and one "  name = value" line each, or one line naming another renderer. Main
// thread (it asks the host).
std::string renderSettingsDump();

}  // namespace quorin::max
