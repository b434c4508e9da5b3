/*
 * Runs the render-device controls of a rollout. Opening it, the refresh button and parameter
 * updates go through fillDeviceCombo, which rebuilds the combo from the cached GPU list; a
 * selection is turned back into a device spec by its index in specs_ and written to the parameter
 * block. The block, not the combo, holds the current choice: the info text and the saved user
 * default are both read from it. Combo and specs_ must change together, or an index would name the
 * wrong device.
 */
#include "max/devices/device_rollout.h"

#include <algorithm>

#include "common/utf8.h"
#include "max/core/device_spec.h"
#include "max/core/plugin_resources.h"
#include "max/core/renderer_param_ids.h"
#include "max/core/user_settings.h"
#include "max/core/version.h"
#include "max/devices/gpu_list.h"
#include "sdk/maxsdk/param_block.h"
#include "sdk/ui/dialogs.h"
#include "sdk/ui/window.h"

namespace quorin::max {

namespace {

// The result points into the list, so it must not be kept across a refresh, which replaces the
// entries.
const GpuEntry* gpuWithUuid(const GpuListResult& list, const std::string& uuid) {
    for (const GpuEntry& gpu : list.gpus)
        if (gpu.uuid == uuid) return &gpu;
    return nullptr;
}

bool setItemText(HWND window, int id, const std::string& text) {
    return ui::setWindowText(ui::dlgItem(window, id), toWide(text));
}

std::string deviceInfoText(const GpuListResult& list, const std::string& current) {
    // For "auto" the text describes the GPU that auto resolves to, while the stored choice still
    // decides which lines follow.
    const std::string uuid = current == "auto" ? list.autoUuid : current;
    std::string text = "UUID: " + (uuid.empty() ? std::string("(unknown)") : uuid);
    // Without a list nothing can be said about which GPUs are present, so this returns before the
    // "Not on this machine" line could be added.
    if (!list.ok) return text + "\nDevice list unavailable: " + list.error;
    if (current == "auto" || gpuWithUuid(list, current))
        text += "\nUser default: " + deviceLabel(userDefaultDevice(), list);
    else text += "\nNot on this machine: rendering fails until another device is chosen";
    // Assigns instead of appending: the reason a GPU cannot be used takes the place of the lines
    // built above.
    if (const GpuEntry* gpu = gpuWithUuid(list, uuid); gpu && !gpu->supported)
        text = "Not supported: " + gpu->reason + " (Quorin needs driver " + list.minDriver + "+, NVIDIA RTX)";
    if (list.autoUuid.empty() && current == "auto")
        text = "No supported GPU: Quorin needs an NVIDIA RTX GPU with driver " + list.minDriver + " or newer";
    return text;
}

}  // namespace

RenderDevicesDlgProc* renderDevicesDlgProc() {
    // One instance serves the whole process, so specs_ describes the combo that was filled last.
    static RenderDevicesDlgProc instance;
    return &instance;
}

std::string currentRenderDevice(IParamMap2* map) {
    IParamBlock2* block = map ? map->GetParamBlock() : nullptr;
    const MCHAR* value = nullptr;
    Interval valid = FOREVER;
    if (!block || !block->GetValue(kParamRenderDevice, 0, value, valid) || !value || !*value) return "auto";
    return normalizeDeviceSpec(toUtf8(value));
}

// Adds to the combo and to specs_ in one place, which keeps an item's position equal to its index
// in specs_.
void RenderDevicesDlgProc::addDeviceComboItem(HWND window, const std::string& spec, const GpuListResult& list) {
    ui::comboAdd(ui::dlgItem(window, IDC_DEVICE_COMBO), toWide(deviceLabel(spec, list)));
    specs_.push_back(spec);
}

void fillDeviceCombo(RenderDevicesDlgProc& proc, IParamMap2* map, HWND window, bool refresh) {
    // The first query of a session, and every refresh, keeps the user waiting.
    const ui::Cursor previous = ui::setCursor(ui::Cursor::Wait);
    const GpuListResult& list = gpuList(refresh);
    ui::setCursor(previous);

    const std::string current = currentRenderDevice(map);
    const HWND combo = ui::dlgItem(window, IDC_DEVICE_COMBO);
    ui::comboReset(combo);
    proc.specs_.clear();
    proc.addDeviceComboItem(window, "auto", list);
    for (const GpuEntry& gpu : list.gpus) proc.addDeviceComboItem(window, gpu.uuid, list);
    const auto& specs = proc.specs_;
    // A scene from another machine may name a GPU that is absent here. Giving it an item of its
    // own keeps the stored choice visible and makes sure the search below finds it: with two GPUs
    // listed, auto is item 0, the GPUs are 1 and 2, and the absent one becomes 3.
    if (std::find(specs.begin(), specs.end(), current) == specs.end()) proc.addDeviceComboItem(window, current, list);
    ui::comboSetSelection(combo, int(std::find(specs.begin(), specs.end(), current) - specs.begin()));
    // Uses the list that was filled or refreshed above, so the server is not run a second time.
    describeDevice(map, window);
}

void describeDevice(IParamMap2* map, HWND window) {
    setItemText(window, IDC_DEVICE_INFO, deviceInfoText(gpuList(false), currentRenderDevice(map)));
}

intptr_t RenderDevicesDlgProc::DlgProc(TimeValue, IParamMap2* map, HWND window, unsigned message, uintptr_t w,
                                       intptr_t) {
    if (message == ui::WM_INITDIALOG) {
        ui::setWindowText(ui::dlgItem(window, IDC_DEVICE_STATUS), L"Quorin Render " + versionLabel());
        fillDeviceCombo(*this, map, window, false);
        return TRUE;
    }
    if (message != ui::WM_COMMAND) return FALSE;
    // WM_COMMAND carries the control's id in the low word and the notification code in the high
    // word.
    const unsigned notification = ui::hiWord(w);
    switch (ui::loWord(w)) {
    case IDC_DEVICE_COMBO:
        if (notification == ui::CBN_SELCHANGE) {
            const int item = ui::comboSelection(ui::dlgItem(window, IDC_DEVICE_COMBO));
            IParamBlock2* block = map ? map->GetParamBlock() : nullptr;
            // A negative item, as for no selection, is refused before the cast to size_t would
            // turn it into a huge index.
            if (item >= 0 && size_t(item) < specs_.size() && block) {
                // Must come before describeDevice, which reads the device back from the block.
                block->SetValue(kParamRenderDevice, 0, toWide(specs_[size_t(item)]).c_str(), 0);
                describeDevice(map, window);
            }
        }
        return TRUE;
    case IDC_SAVE_USER_DEFAULT:
        if (notification == ui::BN_CLICKED) {
            if (std::string why; !setUserDefaultDevice(currentRenderDevice(map), why))
                ui::messageBox(window,
                               L"Cannot write the Quorin user settings file:\n" + settingsIniPath() + L"\n" +
                                   toWide(why),
                               L"Quorin", ui::MB_OK | ui::MB_ICONWARNING);
            // The info text quotes the user default, which the save may just have changed.
            describeDevice(map, window);
        }
        return TRUE;
    case IDC_REFRESH_DEVICES:
        if (notification == ui::BN_CLICKED) fillDeviceCombo(*this, map, window, true);
        return TRUE;
    }
    return FALSE;
}

void RenderDevicesDlgProc::Update(TimeValue, Interval&, IParamMap2* map) {
    // Without a window the rollout is not open and there is nothing to fill. The cached list is
    // enough here, since a parameter change does not alter the machine's GPUs.
    if (map && map->GetHWnd()) fillDeviceCombo(*this, map, map->GetHWnd(), false);
}

}  // namespace quorin::max
