// The lights' rollouts in the command panel: the area light's (dialog 107), the dome light's
// (dialog 108) and the area light's creation method (dialog 110), 108 dialog units wide as the
// panel is. Right-aligned labels at the left, their controls from x 48; the host binds the
// controls to the blocks through their ids (the block descriptions' user interface).
#include "max/core/plugin_resources.h"
#include "max/objects/rollout_dialogs.h"
#include "sdk/maxsdk/custom_controls.h"

namespace quorin::max {

namespace {

constexpr int kPanelWidth = 108;
constexpr DWORD kRolloutStyle = 0x50000040;

DialogControl label(const MCHAR* text, int y) { return {-1, L"STATIC", text, SS_RIGHT, 4, y + 1, 40, 8}; }
DialogControl checkBox(int id, const MCHAR* text, int y, int width) {
    return {id, L"BUTTON", text, BS_AUTOCHECKBOX, 8, y, width, 10};
}
DialogControl radio(int id, const MCHAR* text, int x, int y, int width, DWORD group) {
    return {id, L"BUTTON", text, BS_AUTORADIOBUTTON | group, x, y, width, 10};
}
// A number: its edit field and the spinner next to it.
void addNumber(std::vector<DialogControl>& controls, const MCHAR* text, int edit, int y, DWORD group = 0) {
    controls.push_back(label(text, y));
    controls.push_back({edit, CUSTEDITWINDOWCLASS, L"", group, 48, y, 44, 10});
    controls.push_back({edit + 1, SPINNERWINDOWCLASS, L"", 0, 93, y, 7, 10});
}

DialogTemplate areaLightRollout() {
    DialogTemplate dialog{IDD_AREA_LIGHT, kPanelWidth, 149, 8, L"MS Sans Serif", kRolloutStyle, {}};
    std::vector<DialogControl>& c = dialog.controls;
    c.push_back(checkBox(IDC_AREA_ON, L"On", 4, 40));
    c.push_back(label(L"Shape", 18));
    c.push_back(radio(IDC_AREA_RECT, L"Rect", 48, 18, 26, WS_GROUP));
    c.push_back(radio(IDC_AREA_DISK, L"Disk", 76, 18, 26, 0));
    addNumber(c, L"Width", IDC_AREA_WIDTH_EDIT, 32, WS_GROUP);
    addNumber(c, L"Length", IDC_AREA_LENGTH_EDIT, 45);
    addNumber(c, L"Intensity", IDC_AREA_INTENSITY_EDIT, 58);
    c.push_back(label(L"Units", 71));
    c.push_back({IDC_AREA_UNITS, L"COMBOBOX", L"", CBS_DROPDOWNLIST, 48, 71, 56, 70});
    c.push_back(label(L"Color", 85));
    c.push_back({IDC_AREA_COLOR, COLORSWATCHWINDOWCLASS, L"", 0, 48, 85, 30, 11});
    c.push_back(checkBox(IDC_AREA_USE_KELVIN, L"Use Kelvin", 99, 60));
    addNumber(c, L"Kelvin", IDC_AREA_KELVIN_EDIT, 112);
    c.push_back(checkBox(IDC_AREA_TWO_SIDED, L"Two Sided", 125, 80));
    c.push_back(checkBox(IDC_AREA_VISIBLE_TO_CAMERA, L"Visible to Camera", 137, 90));
    return dialog;
}

DialogTemplate domeLightRollout() {
    DialogTemplate dialog{IDD_DOME_LIGHT, kPanelWidth, 83, 8, L"MS Sans Serif", kRolloutStyle, {}};
    std::vector<DialogControl>& c = dialog.controls;
    c.push_back(checkBox(IDC_DOME_ON, L"On", 4, 40));
    c.push_back({-1, L"STATIC", L"HDRI:", SS_LEFT, 8, 18, 30, 8});
    c.push_back({IDC_DOME_HDRI_FILE, CUSTBUTTONWINDOWCLASS, L"None", 0, 8, 28, 92, 12});
    addNumber(c, L"Intensity", IDC_DOME_INTENSITY_EDIT, 45);
    addNumber(c, L"Rotation", IDC_DOME_ROTATION_EDIT, 58);
    c.push_back(checkBox(IDC_DOME_VISIBLE_TO_CAMERA, L"Visible to Camera", 71, 90));
    return dialog;
}

DialogTemplate creationMethodRollout() {
    return {IDD_CREATION_METHOD,
            kPanelWidth,
            19,
            8,
            L"MS Sans Serif",
            kRolloutStyle,
            {radio(IDC_CREATE_CORNER, L"Corner", 12, 5, 40, WS_GROUP),
             radio(IDC_CREATE_CENTER, L"Center", 58, 5, 40, 0)}};
}

}  // namespace

const std::vector<DialogTemplate>& lightRolloutDialogs() {
    static const std::vector<DialogTemplate> dialogs = {areaLightRollout(), domeLightRollout(),
                                                        creationMethodRollout()};
    return dialogs;
}

}  // namespace quorin::max
