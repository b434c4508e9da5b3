#pragma once

#include <string>

namespace quorin::max {

// What the About box says: the plug-in and its version, the build date, what it needs, where
// its file, logs and bug reports are, and the outside software it carries. Built fresh on
// every call.
std::wstring aboutText();

// The About box ("About Quorin Render"), owned by the host's main window.
void showAbout();

}  // namespace quorin::max
