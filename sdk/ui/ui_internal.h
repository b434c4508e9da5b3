#pragma once

// What the main loop and the window registry of the layer tell each other.

#include <optional>
#include <vector>

#include "sdk/ui/ui_types.h"

namespace quorin::ui::detail {

// Runs the window's procedure (a control's built-in handling) with the message, without any of
// the layer's locks held; no value when the window does not exist. Main thread.
std::optional<LResult> dispatch(Hwnd window, unsigned message, WParam w, LParam l);
// The visible top-level windows that wait for a paint, their requests cleared.
std::vector<Hwnd> takeWindowsToPaint();
// New work for the main loop: a waiting pump looks again.
void wake();
// The window is gone: its queued messages and its timers go, its waiting senders are released.
void forgetWindow(Hwnd window);

}  // namespace quorin::ui::detail
