#pragma once

namespace quorin::max {

// The plug-in's user interface comes up once, on the host's main thread, when the plug-in is
// initialised (the alert poster, then the commands: actions, menu, macro scripts and the IPR's
// host events), and goes down before the plug-in is shut down (the commands and the IPR, the
// frame-buffer window and the alert poster), so no window outlives the code of its procedure.
void registerUi();
void unregisterUi();

}  // namespace quorin::max
