#pragma once

// A rollout of the Render Setup window as the host shows it: a window built from the module's
// dialog template (its static texts, buttons and drop-down lists; the host's own edit and
// spinner controls are not modelled), owned by the host's main window, whose messages go to
// the page's parameter map. Main thread only.

#include <memory>

#include "platform/maxhost/fake_render_ui.h"
#include "platform/maxsdk/param_map.h"

namespace quorin::maxhost {

class RolloutWindow {
public:
    // Builds the page's window and sends the map WM_INITDIALOG once its controls exist. Null
    // for a page without a map, a module without that dialog, or off the main thread.
    static std::unique_ptr<RolloutWindow> open(const RecordingRendParams::Page& page);
    // Destroys the window and tells the map it is gone.
    ~RolloutWindow();
    RolloutWindow(const RolloutWindow&) = delete;
    RolloutWindow& operator=(const RolloutWindow&) = delete;

    HWND window() const { return window_; }
    // The host asks the rollout to show its block's values again.
    void update();

private:
    RolloutWindow(RolloutParamMap& map, HWND window) : map_(map), window_(window) {}

    RolloutParamMap& map_;
    HWND window_;
};

}  // namespace quorin::maxhost
