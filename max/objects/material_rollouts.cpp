// The material's six rollouts in the material editor (dialogs 101 to 106), laid out from the
// parameter table: one row a parameter, 13 dialog units apart from y 4. The host binds the
// controls to the block through their ids (the block description's user interface).
#include "max/objects/material_param_table.h"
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

// One row a parameter: the label, then the edit field with its spinner or the colour swatch, and
// the map button of the parameter's slot where it has one; a check box holds its own text and a
// normal-map slot has a wide button.
void addRow(std::vector<DialogControl>& controls, const MaterialParamRow& row, int index) {
    const int y = rowY(index);
    switch (row.kind) {
    case MaterialParamKind::kCheckBox:
        controls.push_back({row.control, L"BUTTON", row.label, BS_AUTOCHECKBOX, 86, y, 80, 10});
        return;
    case MaterialParamKind::kNormalMap:
        controls.push_back(label(row.label, index));
        controls.push_back({row.control, CUSTBUTTONWINDOWCLASS, L"None", 0, 86, y, 126, 11});
        return;
    case MaterialParamKind::kColour:
        controls.push_back(label(row.label, index));
        controls.push_back({row.control, COLORSWATCHWINDOWCLASS, L"", 0, 86, y, 42, 11});
        break;
    case MaterialParamKind::kFloat:
    case MaterialParamKind::kLength:
        controls.push_back(label(row.label, index));
        controls.push_back({row.control, CUSTEDITWINDOWCLASS, L"", 0, 86, y, 34, 10});
        controls.push_back({row.control + 1, SPINNERWINDOWCLASS, L"", 0, 121, y, 7, 10});
        break;
    }
    if (row.hasMap()) controls.push_back({row.mapButton, CUSTBUTTONWINDOWCLASS, L"", 0, 132, y, 80, 11});
}

// The rows of the rollout's parameters; Geometry ends with a note on the maps the translation
// takes.
DialogTemplate rolloutOf(const MaterialRolloutRow& rollout) {
    DialogTemplate dialog{rollout.dialogId, kRolloutWidth, 0, 8, L"MS Sans Serif", kRolloutStyle, {}};
    int rows = 0;
    for (const MaterialParamRow& row : kMaterialParams)
        if (row.rollout == rollout.mapId) addRow(dialog.controls, row, rows++);
    dialog.height = rowY(rows - 1) + 11 + kMargin;
    if (rollout.mapId == kGeometry) {
        dialog.controls.push_back({-1, L"STATIC", L"Maps: Bitmap only. Normal: Normal Bump (tangent) or a Bitmap.",
                                   SS_LEFT, 6, rowY(rows), 207, 16});
        dialog.height = rowY(rows) + 16 + kMargin;
    }
    return dialog;
}

}  // namespace

const std::vector<DialogTemplate>& materialRolloutDialogs() {
    static const std::vector<DialogTemplate> dialogs = [] {
        std::vector<DialogTemplate> all;
        for (const MaterialRolloutRow& rollout : kMaterialRollouts) all.push_back(rolloutOf(rollout));
        return all;
    }();
    return dialogs;
}

}  // namespace quorin::max
