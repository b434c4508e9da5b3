#pragma once

// The render-device block at the top of the renderer's Render Setup rollout: the header with
// the version (1073), the device combo (1074), the text that says what the chosen device is
// and whether it will work (1075), "Save as User Default" (1076) and "Refresh List" (1077).
// The combo lists "auto", every GPU of the cached list, and the scene's device when it is none
// of those; choosing an item writes the renderer's render_device at once. Main thread only.

#include <string>
#include <vector>

#include "sdk/maxsdk/param_map.h"

namespace quorin::max {

struct GpuListResult;

class RenderDevicesDlgProc final : public ParamMap2UserDlgProc {
public:
    intptr_t DlgProc(TimeValue t, IParamMap2* map, HWND window, unsigned message, uintptr_t w, intptr_t l) override;
    void DeleteThis() override {}  // the one instance is static
    // Refills the combo while the rollout is open.
    void Update(TimeValue t, Interval& valid, IParamMap2* map) override;

    // Appends a device's item (its label, read against the GPU list) to the rollout's combo.
    void addDeviceComboItem(HWND window, const std::string& spec, const GpuListResult& list);

private:
    friend void fillDeviceCombo(RenderDevicesDlgProc& proc, IParamMap2* map, HWND window, bool refresh);
    std::vector<std::string> specs_;  // the device spec of each combo item, in item order
};

// The procedure the renderer's block names for its rollout.
RenderDevicesDlgProc* renderDevicesDlgProc();

// The scene's device: the renderer's render_device, normalised; "auto" when it is empty or
// cannot be read.
std::string currentRenderDevice(IParamMap2* map);
// Queries the GPU list (again when `refresh`) under the wait cursor, refills the combo, selects
// the scene's device and rebuilds the info text.
void fillDeviceCombo(RenderDevicesDlgProc& proc, IParamMap2* map, HWND window, bool refresh);
// Rebuilds the info text from the cached list and the scene's device.
void describeDevice(IParamMap2* map, HWND window);

}  // namespace quorin::max
