#pragma once

// A rollout as the host shows it (in Render Setup, the material editor or the command panel): a
// window built from the module's dialog template, with its static texts, buttons, check boxes,
// radio buttons and drop-down lists and the host's custom controls (edit fields, spinners,
// colour swatches, map and file buttons), owned by the host's main window, whose messages go to
// the page's parameter map. The host paints it as the desktop and its custom controls would
// draw it. Main thread only.

#include <memory>
#include <string>

#include "sdk/maxsdk/param_map.h"
#include "sdk/maxsdk/resources.h"
#include "sdk/ui/canvas.h"
#include "standin/maxhost/fake_render_ui.h"

namespace quorin::maxhost {

class RolloutWindow {
public:
    // Builds the page's window and sends the map WM_INITDIALOG once its controls exist. Null
    // for a page without a map, a module without that dialog, or off the main thread.
    static std::unique_ptr<RolloutWindow> open(HINSTANCE module, int dialogId, const std::wstring& title,
                                               RolloutParamMap* map);
    static std::unique_ptr<RolloutWindow> open(const RecordingRendParams::Page& page) {
        return open(page.module, page.dialogId, page.title, page.map);
    }
    // Destroys the window and tells the map it is gone.
    ~RolloutWindow();
    RolloutWindow(const RolloutWindow&) = delete;
    RolloutWindow& operator=(const RolloutWindow&) = delete;

    HWND window() const { return window_; }
    const std::wstring& title() const { return title_; }
    const DialogTemplate& dialog() const { return dialog_; }
    // The host asks the rollout to show its block's values again.
    void update();
    // Paints the window now; its picture (the client area, without the title bar).
    ui::Canvas paint();

private:
    RolloutWindow(RolloutParamMap& map, HWND window, std::wstring title, const DialogTemplate& dialog)
        : map_(map), window_(window), title_(std::move(title)), dialog_(dialog) {}

    RolloutParamMap& map_;
    HWND window_;
    std::wstring title_;
    const DialogTemplate& dialog_;
};

// The rollouts one above the other as the host's panel shows them, each under a title bar with
// its title (open: every rollout expanded).
ui::Canvas paintRolloutPanel(const std::vector<RolloutWindow*>& rollouts);

}  // namespace quorin::maxhost
