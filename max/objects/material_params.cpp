#include "max/objects/material_params.h"

#include "common/scene/material_block.h"
#include "max/core/param_ui.h"
#include "max/core/plugin_resources.h"
#include "max/objects/material_desc.h"

namespace quorin::max {

namespace {

using namespace material_param;

// The rollouts of the block, by map id.
enum Rollout : int { kBase = 0, kSpecular = 1, kTransmission = 2, kCoat = 3, kEmission = 4, kGeometry = 5 };

// An animatable float with a spinner (edit field `edit`, arrows edit + 1).
ParamDef floatParam(ParamID id, const MCHAR* name, float fallback, float low, float high, int edit, float step,
                    Rollout rollout, int nameId) {
    return {.id = id, .internalName = name, .type = TYPE_FLOAT, .flags = P_ANIMATABLE, .localNameId = nameId,
            .defaultValue = fallback, .range = ParamRange{low, high},
            .ui = spinnerUi(EDITTYPE_FLOAT, edit, edit + 1, step, rollout)};
}

ParamDef colourParam(ParamID id, const MCHAR* name, Color fallback, int swatch, Rollout rollout, int nameId) {
    return {.id = id, .internalName = name, .type = TYPE_RGBA, .flags = P_ANIMATABLE, .localNameId = nameId,
            .defaultValue = fallback, .ui = controlUi(TYPE_COLORSWATCH, swatch, rollout)};
}

// Texture-map slot `id - 100`, with its map button in the rollout of its parameter.
ParamDef mapParam(ParamID id, const MCHAR* name, int button, Rollout rollout, int nameId) {
    return {.id = id, .internalName = name, .type = TYPE_TEXMAP, .localNameId = nameId,
            .ui = controlUi(TYPE_TEXMAPBUTTON, button, rollout), .subTexNo = id - 100};
}

}  // namespace

const std::array<MaterialMapSlot, kMaterialMapSlotCount> materialMapSlots = {{
    {base_weight_map, kWordBaseWeight, false, false, L"base_weight"},
    {base_color_map, kWordBaseColor, true, false, L"base_color"},
    {base_metalness_map, kWordBaseMetalness, false, false, L"base_metalness"},
    {specular_weight_map, kWordSpecularWeight, false, false, L"specular_weight"},
    {specular_color_map, kWordSpecularColor, true, false, L"specular_color"},
    {specular_roughness_map, kWordSpecularRoughness, false, false, L"specular_roughness"},
    {transmission_weight_map, kWordTransmissionWeight, false, false, L"transmission_weight"},
    {transmission_color_map, kWordTransmissionColor, true, false, L"transmission_color"},
    {coat_weight_map, kWordCoatWeight, false, false, L"coat_weight"},
    {coat_color_map, kWordCoatColor, true, false, L"coat_color"},
    {coat_roughness_map, kWordCoatRoughness, false, false, L"coat_roughness"},
    {emission_color_map, kWordEmissionColor, true, false, L"emission_color"},
    {geometry_opacity_map, kWordGeometryOpacity, false, false, L"geometry_opacity"},
    {geometry_normal, kWordGeometryNormal, false, true, L"geometry_normal"},
    {geometry_coat_normal, kWordGeometryCoatNormal, false, true, L"geometry_coat_normal"},
}};

const MaterialMapSlot& materialMapSlot(int subMap) {
    return materialMapSlots[size_t(subMap < 0 ? 0 : subMap >= kMaterialMapSlotCount ? kMaterialMapSlotCount - 1 : subMap)];
}

// The descriptor is defined here, before the block description that binds to it, so that it is
// built first when the module loads.
QuorinMaterialDesc materialClassDesc;

ParamBlockDesc2 materialParamBlockDesc(
    {
        .id = kMaterialBlockId,
        .internalName = L"parameters",
        .localNameId = 0,
        .classDesc = &materialClassDesc,
        .flags = P_AUTO_CONSTRUCT | P_AUTO_UI | P_MULTIMAP,
        .refNumber = 0,
        .rollouts =
            {
                {.mapId = kBase, .dialogId = IDD_MATERIAL_BASE, .titleId = IDS_BASE},
                {.mapId = kSpecular, .dialogId = IDD_MATERIAL_SPECULAR, .titleId = IDS_SPECULAR},
                {.mapId = kTransmission, .dialogId = IDD_MATERIAL_TRANSMISSION, .titleId = IDS_TRANSMISSION,
                 .rollupFlags = APPENDROLL_CLOSED},
                {.mapId = kCoat, .dialogId = IDD_MATERIAL_COAT, .titleId = IDS_COAT, .rollupFlags = APPENDROLL_CLOSED},
                {.mapId = kEmission, .dialogId = IDD_MATERIAL_EMISSION, .titleId = IDS_EMISSION,
                 .rollupFlags = APPENDROLL_CLOSED},
                {.mapId = kGeometry, .dialogId = IDD_MATERIAL_GEOMETRY, .titleId = IDS_GEOMETRY},
            },
    },
    {
        floatParam(base_weight, L"base_weight", 1.0f, 0.0f, 1.0f, IDC_BASE_WEIGHT_EDIT, 0.01f, kBase, IDS_BASE_WEIGHT),
        colourParam(base_color, L"base_color", Color(0.8f, 0.8f, 0.8f), IDC_BASE_COLOR, kBase, IDS_BASE_COLOR),
        floatParam(base_metalness, L"base_metalness", 0.0f, 0.0f, 1.0f, IDC_BASE_METALNESS_EDIT, 0.01f, kBase,
                   IDS_BASE_METALNESS),
        floatParam(base_diffuse_roughness, L"base_diffuse_roughness", 0.0f, 0.0f, 1.0f,
                   IDC_BASE_DIFFUSE_ROUGHNESS_EDIT, 0.01f, kBase, IDS_BASE_DIFFUSE_ROUGHNESS),
        floatParam(specular_weight, L"specular_weight", 1.0f, 0.0f, 1.0f, IDC_SPECULAR_WEIGHT_EDIT, 0.01f, kSpecular,
                   IDS_SPECULAR_WEIGHT),
        colourParam(specular_color, L"specular_color", Color(1, 1, 1), IDC_SPECULAR_COLOR, kSpecular,
                    IDS_SPECULAR_COLOR),
        floatParam(specular_roughness, L"specular_roughness", 0.3f, 0.0f, 1.0f, IDC_SPECULAR_ROUGHNESS_EDIT, 0.01f,
                   kSpecular, IDS_SPECULAR_ROUGHNESS),
        floatParam(specular_ior, L"specular_ior", 1.5f, 1.0f, 3.0f, IDC_SPECULAR_IOR_EDIT, 0.01f, kSpecular,
                   IDS_SPECULAR_IOR),
        floatParam(transmission_weight, L"transmission_weight", 0.0f, 0.0f, 1.0f, IDC_TRANSMISSION_WEIGHT_EDIT, 0.01f,
                   kTransmission, IDS_TRANSMISSION_WEIGHT),
        colourParam(transmission_color, L"transmission_color", Color(1, 1, 1), IDC_TRANSMISSION_COLOR, kTransmission,
                    IDS_TRANSMISSION_COLOR),
        {.id = transmission_depth, .internalName = L"transmission_depth", .type = TYPE_WORLD, .flags = P_ANIMATABLE,
         .localNameId = IDS_TRANSMISSION_DEPTH, .defaultValue = 0.0f, .range = ParamRange{0.0f, 1e9f},
         .ui = spinnerUi(EDITTYPE_UNIVERSE, IDC_TRANSMISSION_DEPTH_EDIT, IDC_TRANSMISSION_DEPTH_SPIN, SPIN_AUTOSCALE,
                         kTransmission)},
        floatParam(coat_weight, L"coat_weight", 0.0f, 0.0f, 1.0f, IDC_COAT_WEIGHT_EDIT, 0.01f, kCoat, IDS_COAT_WEIGHT),
        colourParam(coat_color, L"coat_color", Color(1, 1, 1), IDC_COAT_COLOR, kCoat, IDS_COAT_COLOR),
        floatParam(coat_roughness, L"coat_roughness", 0.0f, 0.0f, 1.0f, IDC_COAT_ROUGHNESS_EDIT, 0.01f, kCoat,
                   IDS_COAT_ROUGHNESS),
        floatParam(coat_ior, L"coat_ior", 1.6f, 1.0f, 3.0f, IDC_COAT_IOR_EDIT, 0.01f, kCoat, IDS_COAT_IOR),
        floatParam(coat_darkening, L"coat_darkening", 1.0f, 0.0f, 1.0f, IDC_COAT_DARKENING_EDIT, 0.01f, kCoat,
                   IDS_COAT_DARKENING),
        floatParam(emission_luminance, L"emission_luminance", 0.0f, 0.0f, 1e9f, IDC_EMISSION_LUMINANCE_EDIT, 1.0f,
                   kEmission, IDS_EMISSION_LUMINANCE),
        colourParam(emission_color, L"emission_color", Color(1, 1, 1), IDC_EMISSION_COLOR, kEmission,
                    IDS_EMISSION_COLOR),
        floatParam(geometry_opacity, L"geometry_opacity", 1.0f, 0.0f, 1.0f, IDC_GEOMETRY_OPACITY_EDIT, 0.01f,
                   kGeometry, IDS_GEOMETRY_OPACITY),
        {.id = geometry_thin_walled, .internalName = L"geometry_thin_walled", .type = TYPE_BOOL,
         .localNameId = IDS_GEOMETRY_THIN_WALLED, .defaultValue = 0,
         .ui = controlUi(TYPE_SINGLECHECKBOX, IDC_GEOMETRY_THIN_WALLED, kGeometry)},

        mapParam(base_weight_map, L"base_weight_map", IDC_BASE_WEIGHT_MAP, kBase, IDS_BASE_WEIGHT),
        mapParam(base_color_map, L"base_color_map", IDC_BASE_COLOR_MAP, kBase, IDS_BASE_COLOR),
        mapParam(base_metalness_map, L"base_metalness_map", IDC_BASE_METALNESS_MAP, kBase, IDS_BASE_METALNESS),
        mapParam(specular_weight_map, L"specular_weight_map", IDC_SPECULAR_WEIGHT_MAP, kSpecular, IDS_SPECULAR_WEIGHT),
        mapParam(specular_color_map, L"specular_color_map", IDC_SPECULAR_COLOR_MAP, kSpecular, IDS_SPECULAR_COLOR),
        mapParam(specular_roughness_map, L"specular_roughness_map", IDC_SPECULAR_ROUGHNESS_MAP, kSpecular,
                 IDS_SPECULAR_ROUGHNESS),
        mapParam(transmission_weight_map, L"transmission_weight_map", IDC_TRANSMISSION_WEIGHT_MAP, kTransmission,
                 IDS_TRANSMISSION_WEIGHT),
        mapParam(transmission_color_map, L"transmission_color_map", IDC_TRANSMISSION_COLOR_MAP, kTransmission,
                 IDS_TRANSMISSION_COLOR),
        mapParam(coat_weight_map, L"coat_weight_map", IDC_COAT_WEIGHT_MAP, kCoat, IDS_COAT_WEIGHT),
        mapParam(coat_color_map, L"coat_color_map", IDC_COAT_COLOR_MAP, kCoat, IDS_COAT_COLOR),
        mapParam(coat_roughness_map, L"coat_roughness_map", IDC_COAT_ROUGHNESS_MAP, kCoat, IDS_COAT_ROUGHNESS),
        mapParam(emission_color_map, L"emission_color_map", IDC_EMISSION_COLOR_MAP, kEmission, IDS_EMISSION_COLOR),
        mapParam(geometry_opacity_map, L"geometry_opacity_map", IDC_GEOMETRY_OPACITY_MAP, kGeometry,
                 IDS_GEOMETRY_OPACITY),
        mapParam(geometry_normal, L"geometry_normal", IDC_GEOMETRY_NORMAL_MAP, kGeometry, IDS_GEOMETRY_NORMAL),
        mapParam(geometry_coat_normal, L"geometry_coat_normal", IDC_GEOMETRY_COAT_NORMAL_MAP, kGeometry,
                 IDS_GEOMETRY_COAT_NORMAL),
    });

}  // namespace quorin::max
