// The material's six rollouts in the material editor (dialogs 101 to 106): one row a parameter,
// 13 dialog units apart from y 4: a right-aligned label, the spinner with its edit field or the
// colour swatch, and the map button of the parameter's slot where it has one. The host binds
// the controls to the block through their ids (the block description's user interface).
#include "max/core/plugin_resources.h"
#include "max/objects/rollout_dialogs.h"
#include "sdk/maxsdk/custom_controls.h"

namespace quorin::max {

namespace {

constexpr int kRolloutWidth = 217;
constexpr int kFirstRowY = 4;
constexpr int kRowStep = 13;
constexpr int kMargin = 4;
constexpr DWORD kRolloutStyle = 0x50000040;

int rowY(int row) { return kFirstRowY + row * kRowStep; }

DialogControl label(const MCHAR* text, int row) { return {-1, L"STATIC", text, SS_RIGHT, 6, rowY(row) + 1, 78, 8}; }

// One row of a number (edit field, its spinner next to it) or a colour, with its map button
// when the parameter has a slot (map 0: none).
struct Row {
    const MCHAR* label;
    int control;  // the edit field, or the swatch
    bool colour;
    int map;
};

void addRow(std::vector<DialogControl>& controls, const Row& row, int index) {
    const int y = rowY(index);
    controls.push_back(label(row.label, index));
    if (row.colour) {
        controls.push_back({row.control, COLORSWATCHWINDOWCLASS, L"", 0, 86, y, 42, 11});
    } else {
        controls.push_back({row.control, CUSTEDITWINDOWCLASS, L"", 0, 86, y, 34, 10});
        controls.push_back({row.control + 1, SPINNERWINDOWCLASS, L"", 0, 121, y, 7, 10});
    }
    if (row.map) controls.push_back({row.map, CUSTBUTTONWINDOWCLASS, L"", 0, 132, y, 80, 11});
}

DialogTemplate rolloutOf(int id, std::initializer_list<Row> rows) {
    DialogTemplate dialog{id, kRolloutWidth, 0, 8, L"MS Sans Serif", kRolloutStyle, {}};
    int index = 0;
    for (const Row& row : rows) addRow(dialog.controls, row, index++);
    dialog.height = rowY(index - 1) + 11 + kMargin;
    return dialog;
}

// Geometry: the opacity row, the thin-walled check box, the two normal-map slots with wide
// buttons, and a note on the maps the translation takes.
DialogTemplate geometryRollout() {
    DialogTemplate dialog = rolloutOf(IDD_MATERIAL_GEOMETRY,
                                      {{L"Opacity", IDC_GEOMETRY_OPACITY_EDIT, false, IDC_GEOMETRY_OPACITY_MAP}});
    std::vector<DialogControl>& c = dialog.controls;
    c.push_back({IDC_GEOMETRY_THIN_WALLED, L"BUTTON", L"Thin Walled", BS_AUTOCHECKBOX, 86, rowY(1), 80, 10});
    c.push_back(label(L"Normal Map", 2));
    c.push_back({IDC_GEOMETRY_NORMAL_MAP, CUSTBUTTONWINDOWCLASS, L"None", 0, 86, rowY(2), 126, 11});
    c.push_back(label(L"Coat Normal Map", 3));
    c.push_back({IDC_GEOMETRY_COAT_NORMAL_MAP, CUSTBUTTONWINDOWCLASS, L"None", 0, 86, rowY(3), 126, 11});
    c.push_back({-1, L"STATIC", L"Maps: Bitmap only. Normal: Normal Bump (tangent) or a Bitmap.", SS_LEFT, 6, rowY(4),
                 207, 16});
    dialog.height = rowY(4) + 16 + kMargin;
    return dialog;
}

}  // namespace

const std::vector<DialogTemplate>& materialRolloutDialogs() {
    static const std::vector<DialogTemplate> dialogs = {
        rolloutOf(IDD_MATERIAL_BASE, {{L"Weight", IDC_BASE_WEIGHT_EDIT, false, IDC_BASE_WEIGHT_MAP},
                                      {L"Color", IDC_BASE_COLOR, true, IDC_BASE_COLOR_MAP},
                                      {L"Metalness", IDC_BASE_METALNESS_EDIT, false, IDC_BASE_METALNESS_MAP},
                                      {L"Diffuse Roughness", IDC_BASE_DIFFUSE_ROUGHNESS_EDIT, false, 0}}),
        rolloutOf(IDD_MATERIAL_SPECULAR, {{L"Weight", IDC_SPECULAR_WEIGHT_EDIT, false, IDC_SPECULAR_WEIGHT_MAP},
                                          {L"Color", IDC_SPECULAR_COLOR, true, IDC_SPECULAR_COLOR_MAP},
                                          {L"Roughness", IDC_SPECULAR_ROUGHNESS_EDIT, false, IDC_SPECULAR_ROUGHNESS_MAP},
                                          {L"IOR", IDC_SPECULAR_IOR_EDIT, false, 0}}),
        rolloutOf(IDD_MATERIAL_TRANSMISSION,
                  {{L"Weight", IDC_TRANSMISSION_WEIGHT_EDIT, false, IDC_TRANSMISSION_WEIGHT_MAP},
                   {L"Color", IDC_TRANSMISSION_COLOR, true, IDC_TRANSMISSION_COLOR_MAP},
                   {L"Depth", IDC_TRANSMISSION_DEPTH_EDIT, false, 0}}),
        rolloutOf(IDD_MATERIAL_COAT, {{L"Weight", IDC_COAT_WEIGHT_EDIT, false, IDC_COAT_WEIGHT_MAP},
                                      {L"Color", IDC_COAT_COLOR, true, IDC_COAT_COLOR_MAP},
                                      {L"Roughness", IDC_COAT_ROUGHNESS_EDIT, false, IDC_COAT_ROUGHNESS_MAP},
                                      {L"IOR", IDC_COAT_IOR_EDIT, false, 0},
                                      {L"Darkening", IDC_COAT_DARKENING_EDIT, false, 0}}),
        rolloutOf(IDD_MATERIAL_EMISSION, {{L"Luminance (nits)", IDC_EMISSION_LUMINANCE_EDIT, false, 0},
                                          {L"Color", IDC_EMISSION_COLOR, true, IDC_EMISSION_COLOR_MAP}}),
        geometryRollout(),
    };
    return dialogs;
}

}  // namespace quorin::max
