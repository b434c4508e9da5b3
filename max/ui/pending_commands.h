#pragma once

// Commands of the bug-report dialog and the About box as the actions call them. Until those
// windows exist here, stand-ins below answer with a trace line.

namespace quorin::max {

void reportBugDialog();
void showAbout();

}  // namespace quorin::max
