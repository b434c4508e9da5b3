/*
 * Describes the lights' parameters, with their defaults, ranges and rollout controls, as static
 * objects built when the module loads. Small helpers fill in the common parameter shapes, and the
 * three block descriptions combine them under the IDs from the header. The two light blocks are
 * created per light and become its reference 0, while the creation block is held once for the
 * class and read by the area light's mouse procedure. Parameter IDs are stored in scenes and the
 * internal names are seen by scripts, so changing either affects existing files or scripts.
 */
#include "max/objects/light_params.h"

#include "max/core/param_ui.h"
#include "max/core/plugin_resources.h"
#include "max/objects/light_descs.h"

namespace quorin::max {

namespace {

// The default goes in as an int, the form in which the lights read their switches back with
// GetInt() and GetValue().
ParamDef boolParam(ParamID id, const MCHAR* name, bool fallback, bool animatable, int checkBox, int nameId) {
    return {.id = id,
            .internalName = name,
            .type = TYPE_BOOL,
            .flags = animatable ? P_ANIMATABLE : 0,
            .localNameId = nameId,
            .defaultValue = int(fallback),
            .ui = controlUi(TYPE_SINGLECHECKBOX, checkBox)};
}

// Parameters built here are animatable, so code reading them must pass a time.
ParamDef floatParam(ParamID id, const MCHAR* name, ParamType2 type, float fallback, float low, float high, ParamUi ui,
                    int nameId) {
    return {.id = id,
            .internalName = name,
            .type = type,
            .flags = P_ANIMATABLE,
            .localNameId = nameId,
            .defaultValue = fallback,
            .range = ParamRange{low, high},
            .ui = std::move(ui)};
}

// No flags are set, so choices can't be animated. `high` is the last valid value, not the count:
// the five units use 4, and adding a sixth means raising it to 5.
ParamDef choiceParam(ParamID id, const MCHAR* name, int fallback, int high, ParamUi ui, int nameId) {
    return {.id = id,
            .internalName = name,
            .type = TYPE_INT,
            .localNameId = nameId,
            .defaultValue = fallback,
            .range = ParamRange{0, high},
            .ui = std::move(ui)};
}

// World-unit type and control make the value follow the scene's display units. A light that was
// never dragged or edited measures 1 by 1.
ParamDef sizeParam(ParamID id, const MCHAR* name, int edit, int spin, int nameId) {
    ParamDef def = floatParam(id, name, TYPE_WORLD, 1.0f, 0.0f, 1000000.0f,
                              spinnerUi(EDITTYPE_UNIVERSE, edit, spin, SPIN_AUTOSCALE), nameId);
    def.extraTags = {kAreaSizeTag};
    return def;
}

}  // namespace

// The descriptors are defined here, before the block descriptions that bind to them, so that
// they are built first when the module loads.
AreaLightDesc areaLightDesc;
DomeLightDesc domeLightDesc;

// P_AUTO_CONSTRUCT lets MakeAutoParamBlocks() build the block, and refNumber must stay 0 because
// QuorinLightBase keeps its block in that reference. P_AUTO_UI builds the rollout from the dialog
// and each parameter's control IDs. By default a light emits 1000 in unit 2, lumens. The kelvin
// value has an effect only while use_kelvin is on.
ParamBlockDesc2 areaLightParamBlockDesc(
    {
        .id = kLightBlockId,
        .internalName = L"parameters",
        .classDesc = &areaLightDesc,
        .flags = P_AUTO_CONSTRUCT | P_AUTO_UI,
        .refNumber = 0,
        .rollouts = {{.mapId = 0, .dialogId = IDD_AREA_LIGHT, .titleId = IDS_AREA_LIGHT_ROLLOUT}},
    },
    {
        boolParam(area_param::enabled, L"enabled", true, true, IDC_AREA_ON, IDS_ON),
        choiceParam(area_param::shape, L"shape", kAreaShapeRect, 1,
                    choiceUi(TYPE_RADIO, {IDC_AREA_RECT, IDC_AREA_DISK},
                             {{L"Rect", kAreaShapeRect}, {L"Disk", kAreaShapeDisk}}),
                    IDS_SHAPE),
        sizeParam(area_param::width, L"width", IDC_AREA_WIDTH_EDIT, IDC_AREA_WIDTH_SPIN, IDS_WIDTH),
        sizeParam(area_param::length, L"length", IDC_AREA_LENGTH_EDIT, IDC_AREA_LENGTH_SPIN, IDS_LENGTH),
        floatParam(area_param::intensity, L"intensity", TYPE_FLOAT, 1000.0f, 0.0f, 1e12f,
                   spinnerUi(EDITTYPE_FLOAT, IDC_AREA_INTENSITY_EDIT, IDC_AREA_INTENSITY_SPIN, SPIN_AUTOSCALE),
                   IDS_INTENSITY),
        choiceParam(area_param::units, L"units", 2, 4,
                    choiceUi(TYPE_INT_COMBOBOX, {IDC_AREA_UNITS},
                             {{L"Image", 0}, {L"Nits (cd/m2)", 1}, {L"Lumens", 2}, {L"Watts", 3}, {L"Candela", 4}}),
                    IDS_UNITS),
        {.id = area_param::color,
         .internalName = L"color",
         .type = TYPE_RGBA,
         .flags = P_ANIMATABLE,
         .localNameId = IDS_COLOR,
         .defaultValue = Color(1, 1, 1),
         .ui = controlUi(TYPE_COLORSWATCH, IDC_AREA_COLOR)},
        boolParam(area_param::use_kelvin, L"use_kelvin", false, false, IDC_AREA_USE_KELVIN, IDS_USE_KELVIN),
        floatParam(area_param::kelvin, L"kelvin", TYPE_FLOAT, 6500.0f, 1000.0f, 40000.0f,
                   spinnerUi(EDITTYPE_FLOAT, IDC_AREA_KELVIN_EDIT, IDC_AREA_KELVIN_SPIN, 50.0f), IDS_KELVIN),
        boolParam(area_param::two_sided, L"two_sided", false, false, IDC_AREA_TWO_SIDED, IDS_TWO_SIDED),
        boolParam(area_param::visible_to_camera, L"visible_to_camera", true, false, IDC_AREA_VISIBLE_TO_CAMERA,
                  IDS_VISIBLE_TO_CAMERA),
    });

// P_CLASS_PARAMS keeps one set of values for the class, so the chosen method carries over from one
// light to the next and no reference number is needed. The mask shows the rollout only while
// creating. Its block ID must differ from the light block's, since both belong to the same
// descriptor.
ParamBlockDesc2 creationParamBlockDesc(
    {
        .id = kCreationBlockId,
        .internalName = L"creation",
        .classDesc = &areaLightDesc,
        .flags = P_CLASS_PARAMS | P_AUTO_UI,
        .rollouts = {{.mapId = 0, .dialogId = IDD_CREATION_METHOD, .titleId = IDS_CREATION_METHOD}},
        .showMask = BEGIN_EDIT_CREATE,
    },
    {
        choiceParam(creation_param::creation_method, L"creation_method", kCreateCorner, 1,
                    choiceUi(TYPE_RADIO, {IDC_CREATE_CORNER, IDC_CREATE_CENTER},
                             {{L"Corner", kCreateCorner}, {L"Center", kCreateCenter}}),
                    IDS_CREATION_METHOD),
    });

// Uses the same block ID as the area light's block without a clash, since it is bound to a
// different descriptor. Intensity may go up to 1e9, though the viewport preview stops brightening
// at 1.
ParamBlockDesc2 domeLightParamBlockDesc(
    {
        .id = kLightBlockId,
        .internalName = L"parameters",
        .classDesc = &domeLightDesc,
        .flags = P_AUTO_CONSTRUCT | P_AUTO_UI,
        .refNumber = 0,
        .rollouts = {{.mapId = 0, .dialogId = IDD_DOME_LIGHT, .titleId = IDS_DOME_LIGHT_ROLLOUT}},
    },
    {
        boolParam(dome_param::enabled, L"enabled", true, true, IDC_DOME_ON, IDS_ON),
        [] {
            // The control needs a caption and file filter beyond what controlUi() takes, so a
            // lambda called on the spot builds this entry at its place in the list.
            ParamUi ui = controlUi(TYPE_FILEOPENBUTTON, IDC_DOME_HDRI_FILE);
            ui.caption = L"Choose the HDRI (equirectangular, .exr / .hdr)";
            // Bars separate pairs of a label and its patterns, with semicolons between patterns. A
            // new file type has to go into both halves to be shown and matched.
            ui.fileTypes =
                L"HDR images (*.exr;*.hdr)|*.exr;*.hdr|All images|*.exr;*.hdr;*.png;*.jpg;*.tif;*.tiff;*.pfm|"
                L"All files|*.*|";
            // The asset type marks the path as a bitmap, so the host can track it with the scene's
            // other image files.
            return ParamDef{.id = dome_param::hdri_file,
                            .internalName = L"hdri_file",
                            .type = TYPE_FILENAME,
                            .localNameId = IDS_HDRI,
                            .defaultValue = MSTR(),
                            .ui = std::move(ui),
                            .assetType = kBitmapAsset};
        }(),
        floatParam(dome_param::intensity, L"intensity", TYPE_FLOAT, 1.0f, 0.0f, 1e9f,
                   spinnerUi(EDITTYPE_FLOAT, IDC_DOME_INTENSITY_EDIT, IDC_DOME_INTENSITY_SPIN, 0.01f), IDS_INTENSITY),
        floatParam(dome_param::hdri_rotation, L"hdri_rotation", TYPE_ANGLE, 0.0f, -36000.0f, 36000.0f,
                   spinnerUi(EDITTYPE_FLOAT, IDC_DOME_ROTATION_EDIT, IDC_DOME_ROTATION_SPIN, 1.0f), IDS_ROTATION),
        boolParam(dome_param::visible_to_camera, L"visible_to_camera", true, false, IDC_DOME_VISIBLE_TO_CAMERA,
                  IDS_VISIBLE_TO_CAMERA),
    });

}  // namespace quorin::max
