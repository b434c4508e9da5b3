// The module's rollout templates: every control a parameter block's user interface names is in
// the template of its rollout, of the kind its control type needs; the material's rollouts
// follow their layout table and the lights' have their sizes and texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/utf8.h"
#include "max/core/plugin_resources.h"
#include "max/objects/light_params.h"
#include "max/objects/material_params.h"
#include "max/render/renderer_params.h"
#include "sdk/maxsdk/custom_controls.h"

namespace quorin::max {
namespace {

// Throws when the module lacks the template, so callers can use the reference without a check and
// the test fails with the dialog's number.
const DialogTemplate& dialogOf(int id) {
    const DialogTemplate* dialog = FindDialogTemplate(pluginModuleHandle(), id);
    if (!dialog) throw std::runtime_error("the module has no dialog " + std::to_string(id));
    return *dialog;
}

// Gives the first control with the id, or null if there is none.
const DialogControl* controlOf(const DialogTemplate& dialog, int id) {
    for (const DialogControl& c : dialog.controls)
        if (c.id == id) return &c;
    return nullptr;
}

// All button types share the window class BUTTON, and the low four bits of the style tell them
// apart. The mask drops the other style bits: a check box that is also a tab stop has style
// 0x10003, and 0x10003 & 0xF is 3, BS_AUTOCHECKBOX. Any button that is neither a check box nor a
// radio button counts as a push button.
std::wstring kindOf(const DialogControl& c) {
    const std::wstring windowClass = c.windowClass;
    if (windowClass != L"BUTTON") return windowClass;
    if ((c.style & 0xF) == BS_AUTOCHECKBOX) return L"check box";
    return (c.style & 0xF) == BS_AUTORADIOBUTTON ? L"radio button" : L"push button";
}

// The kind of the control at position `index` of a parameter's control ids.
std::wstring expectedKind(const ParamUi& ui, size_t index) {
    switch (ui.control) {
    // A spinner parameter lists its edit field first and its arrows second. For the other control
    // types the position makes no difference.
    case TYPE_SPINNER: return index == 0 ? CUSTEDITWINDOWCLASS : SPINNERWINDOWCLASS;
    case TYPE_SINGLECHECKBOX: return L"check box";
    case TYPE_RADIO: return L"radio button";
    case TYPE_INT_COMBOBOX: return L"COMBOBOX";
    case TYPE_COLORSWATCH: return COLORSWATCHWINDOWCLASS;
    case TYPE_TEXMAPBUTTON:
    case TYPE_FILEOPENBUTTON: return CUSTBUTTONWINDOWCLASS;
    case TYPE_EDITBOX: return CUSTEDITWINDOWCLASS;
    case CONTROL_NONE: break;
    }
    return L"";
}

// The static texts of a template in their order, with the style they are aligned by.
std::vector<std::wstring> staticTexts(const DialogTemplate& dialog, DWORD alignment) {
    std::vector<std::wstring> texts;
    // The alignment of a static text also sits in the low four bits of its style. The tests use
    // this to tell the right-aligned field labels from the left-aligned notes.
    for (const DialogControl& c : dialog.controls)
        if (std::wstring(c.windowClass) == L"STATIC" && (c.style & 0xF) == alignment) texts.push_back(c.text);
    return texts;
}

// Checks both directions: each control a parameter names must be in the template as the right
// kind, and, where the block owns the whole rollout, each control with an id must be named by a
// parameter. A control added to only one side fails here.
TEST(RolloutTemplates, EveryControlOfABlocksRolloutIsInItsTemplateAsItsKind) {
    const struct {
        ParamBlockDesc2* desc;
        bool ownsEveryControl;  // the renderer's rollout also holds the device block's own controls
    } blocks[] = {{&materialParamBlockDesc, true},
                  {&areaLightParamBlockDesc, true},
                  {&domeLightParamBlockDesc, true},
                  {&creationParamBlockDesc, true},
                  {&rendererParamBlockDesc, false}};
    for (const auto& block : blocks) {
        for (const RolloutSpec& rollout : block.desc->Rollouts()) {
            SCOPED_TRACE(rollout.dialogId);
            const DialogTemplate& dialog = dialogOf(rollout.dialogId);
            EXPECT_EQ(dialog.fontSize, 8);
            EXPECT_EQ(std::wstring(dialog.font), L"MS Sans Serif");
            // Collects the ids for this rollout only, since a block can spread its parameters over
            // several.
            std::vector<int> named;
            for (int i = 0; i < block.desc->Count(); ++i) {
                const ParamDef& def = block.desc->GetParamDefByIndex(i);
                // Parameters without a control, or shown in another rollout, have nothing to find
                // in this template.
                if (def.ui.control == CONTROL_NONE || def.ui.mapId != rollout.mapId) continue;
                for (size_t k = 0; k < def.ui.controlIds.size(); ++k) {
                    const int id = def.ui.controlIds[k];
                    named.push_back(id);
                    const DialogControl* c = controlOf(dialog, id);
                    // Has to stop the test here, because the next check reads through the pointer.
                    ASSERT_NE(c, nullptr) << toUtf8(def.internalName) << " control " << id;
                    EXPECT_EQ(kindOf(*c), expectedKind(def.ui, k)) << toUtf8(def.internalName) << " control " << id;
                    if (def.ui.control == TYPE_RADIO) {
                        // The buttons of a radio parameter stand in the order of its items, so
                        // button k must carry the text of item k. With more buttons than items,
                        // at() throws.
                        EXPECT_EQ(std::wstring(c->text), def.ui.items.at(k).text);
                    }
                }
            }
            for (const DialogControl& c : dialog.controls) {
                const bool listDrop = std::wstring(c.windowClass) == L"COMBOBOX";  // its height holds the list
                // No control may reach past the right edge. The lower edge is checked for all but
                // combo boxes.
                EXPECT_LE(c.x + c.width, dialog.width) << c.id << " " << toUtf8(c.text);
                if (!listDrop) {
                    EXPECT_LE(c.y + c.height, dialog.height) << c.id << " " << toUtf8(c.text);
                }
                // Controls with a negative id are left out, as no parameter is expected to name
                // them.
                if (block.ownsEveryControl && c.id >= 0) {
                    EXPECT_NE(std::find(named.begin(), named.end(), c.id), named.end())
                        << "no parameter shows " << c.id;
                }
            }
        }
    }
}

// The columns fit together: labels run from 6 to 84, edit fields from 86 to 120, spinners from 121
// to 128. A colour swatch also ends at 128, and both sizes of map button end at 212. Moving one
// column means changing its neighbours and the numbers here.
TEST(RolloutTemplates, TheMaterialRolloutsFollowTheirLayoutTable) {
    const struct {
        int dialog;
        std::vector<std::wstring> labels;
    } rollouts[] = {
        {IDD_MATERIAL_BASE, {L"Weight", L"Color", L"Metalness", L"Diffuse Roughness"}},
        {IDD_MATERIAL_SPECULAR, {L"Weight", L"Color", L"Roughness", L"IOR"}},
        {IDD_MATERIAL_TRANSMISSION, {L"Weight", L"Color", L"Depth"}},
        {IDD_MATERIAL_COAT, {L"Weight", L"Color", L"Roughness", L"IOR", L"Darkening"}},
        {IDD_MATERIAL_EMISSION, {L"Luminance (nits)", L"Color"}},
        {IDD_MATERIAL_GEOMETRY, {L"Opacity", L"Normal Map", L"Coat Normal Map"}},
    };
    // Rows start at 4 and follow every 13 units: 4, 17, 30 and so on. For y = 30, 26 % 13 is 0;
    // for y = 31 it is 1. The lower bound is needed because -9 would otherwise pass, as -13 % 13
    // is also 0.
    const auto onRow = [](int y) { return y >= 4 && (y - 4) % 13 == 0; };
    for (const auto& rollout : rollouts) {
        SCOPED_TRACE(rollout.dialog);
        const DialogTemplate& dialog = dialogOf(rollout.dialog);
        // Compares the order as well as the texts, so two swapped labels fail.
        EXPECT_EQ(staticTexts(dialog, SS_RIGHT), rollout.labels);
        for (const DialogControl& c : dialog.controls) {
            const std::wstring kind = kindOf(c);
            SCOPED_TRACE(toUtf8(kind) + " " + std::to_string(c.id));
            if (kind == L"STATIC" && (c.style & 0xF) == SS_RIGHT) {
                EXPECT_EQ(c.x, 6);
                EXPECT_EQ(c.width, 78);
            } else if (kind == CUSTEDITWINDOWCLASS) {
                EXPECT_EQ((std::vector<int>{c.x, c.width, c.height}), (std::vector<int>{86, 34, 10}));
                EXPECT_TRUE(onRow(c.y)) << c.y;
            } else if (kind == SPINNERWINDOWCLASS) {
                EXPECT_EQ((std::vector<int>{c.x, c.width, c.height}), (std::vector<int>{121, 7, 10}));
                // Relies on the numbering of the ids: a spinner's id is one more than that of its
                // edit field.
                EXPECT_EQ(c.y, controlOf(dialog, c.id - 1)->y) << "beside its edit field";
            } else if (kind == COLORSWATCHWINDOWCLASS) {
                EXPECT_EQ((std::vector<int>{c.x, c.width, c.height}), (std::vector<int>{86, 42, 11}));
                EXPECT_TRUE(onRow(c.y)) << c.y;
            } else if (kind == CUSTBUTTONWINDOWCLASS) {
                // The two normal map buttons start in the column of the edit fields and take the
                // full width; other map buttons start at 132, to the right of a swatch or spinner.
                const bool wide = c.id == IDC_GEOMETRY_NORMAL_MAP || c.id == IDC_GEOMETRY_COAT_NORMAL_MAP;
                EXPECT_EQ((std::vector<int>{c.x, c.width, c.height}),
                          (wide ? std::vector<int>{86, 126, 11} : std::vector<int>{132, 80, 11}));
                if (wide) {
                    EXPECT_EQ(std::wstring(c.text), L"None");
                }
                EXPECT_TRUE(onRow(c.y)) << c.y;
            }
        }
    }
    // The check box and the left-aligned note match none of the branches above, so their texts are
    // checked here.
    const DialogTemplate& geometry = dialogOf(IDD_MATERIAL_GEOMETRY);
    EXPECT_EQ(std::wstring(controlOf(geometry, IDC_GEOMETRY_THIN_WALLED)->text), L"Thin Walled");
    EXPECT_EQ(staticTexts(geometry, SS_LEFT),
              std::vector<std::wstring>{L"Maps: Bitmap only. Normal: Normal Bump (tangent) or a Bitmap."});
}

TEST(RolloutTemplates, TheLightRolloutsHaveTheirSizesAndTexts) {
    const struct {
        int dialog, width, height;
        // The labels are the right-aligned texts, the notes the left-aligned ones, and the choices
        // the texts of check boxes and radio buttons, each in template order.
        std::vector<std::wstring> labels, notes, choices;
    } rollouts[] = {
        {IDD_AREA_LIGHT,
         108,
         149,
         {L"Shape", L"Width", L"Length", L"Intensity", L"Units", L"Color", L"Kelvin"},
         {},
         {L"On", L"Rect", L"Disk", L"Use Kelvin", L"Two Sided", L"Visible to Camera"}},
        {IDD_DOME_LIGHT, 108, 83, {L"Intensity", L"Rotation"}, {L"HDRI:"}, {L"On", L"Visible to Camera"}},
        {IDD_CREATION_METHOD, 108, 19, {}, {}, {L"Corner", L"Center"}},
    };
    for (const auto& rollout : rollouts) {
        SCOPED_TRACE(rollout.dialog);
        const DialogTemplate& dialog = dialogOf(rollout.dialog);
        EXPECT_EQ(dialog.width, rollout.width);
        EXPECT_EQ(dialog.height, rollout.height);
        EXPECT_EQ(staticTexts(dialog, SS_RIGHT), rollout.labels);
        EXPECT_EQ(staticTexts(dialog, SS_LEFT), rollout.notes);
        std::vector<std::wstring> choices;
        // Check boxes and radio buttons go into one list, so their order among each other counts
        // too: in the area light "Rect" and "Disk" come between "On" and "Use Kelvin".
        for (const DialogControl& c : dialog.controls)
            if (kindOf(c) == L"check box" || kindOf(c) == L"radio button") choices.push_back(c.text);
        EXPECT_EQ(choices, rollout.choices);
    }
    // The file button is neither a static text nor a choice, so the lists above do not cover its
    // text.
    EXPECT_EQ(std::wstring(controlOf(dialogOf(IDD_DOME_LIGHT), IDC_DOME_HDRI_FILE)->text), L"None");
}

}  // namespace
}  // namespace quorin::max
