#pragma once

// The Quorin Material's parameters as one table: each row is a parameter of the block with the
// scene field it fills, its row in a rollout and its texture-map slot. The block description, the
// rollout dialogs, the map slots and the reads into the scene material are built from it; the
// defaults are the scene material's (common/scene/material_fields.h).
//
// Rows are in parameter-id order, which is also the order of the rows in each rollout; the
// map slots number 100, 101, ... in row order.

#include <algorithm>
#include <string_view>

#include "common/scene/material_block.h"
#include "max/core/plugin_resources.h"
#include "max/objects/material_params.h"

namespace quorin::max {

// The rollouts of the block, by map id.
enum MaterialRollout : int { kBase = 0, kSpecular = 1, kTransmission = 2, kCoat = 3, kEmission = 4, kGeometry = 5 };

struct MaterialRolloutRow {
    MaterialRollout mapId;
    int dialogId;
    int titleId;
    bool closed;  // starts rolled up
};

inline constexpr MaterialRolloutRow kMaterialRollouts[] = {
    {kBase, IDD_MATERIAL_BASE, IDS_BASE, false},
    {kSpecular, IDD_MATERIAL_SPECULAR, IDS_SPECULAR, false},
    {kTransmission, IDD_MATERIAL_TRANSMISSION, IDS_TRANSMISSION, true},
    {kCoat, IDD_MATERIAL_COAT, IDS_COAT, true},
    {kEmission, IDD_MATERIAL_EMISSION, IDS_EMISSION, true},
    {kGeometry, IDD_MATERIAL_GEOMETRY, IDS_GEOMETRY, false},
};

// How a parameter is kept in the block and edited.
enum class MaterialParamKind : uint8_t {
    kFloat,      // animatable float, spinner
    kLength,     // animatable world length, spinner in display units; the scene gets metres
    kColour,     // animatable colour, swatch
    kCheckBox,   // boolean; the scene gets 1 or 0
    kNormalMap,  // a normal-map slot only: the scene field is the map's strength
};

struct MaterialParamRow {
    ParamID id;         // the value parameter (a normal map: its slot)
    const MCHAR* name;  // the internal name: the scene field's name (a normal map: its own)
    uint32_t word;      // the scene field's first block word
    MaterialParamKind kind;
    MaterialRollout rollout;
    const MCHAR* label;       // the rollout row's label (a check box: its text)
    int control;              // edit field (its spinner is control + 1), swatch, check box or map button
    int nameId;               // string of the display name
    float low = 0, high = 0;  // spinners: the range
    float step = 0;           //   and the step
    ParamID mapId = -1;       // the texture-map slot, -1 for none
    int mapButton = 0;

    constexpr bool hasValue() const { return kind != MaterialParamKind::kNormalMap; }
    constexpr bool hasMap() const { return mapId >= 0; }
};

namespace material_rows {

struct Map {
    ParamID id = -1;
    int button = 0;
};

constexpr MaterialParamRow number(ParamID id, const MCHAR* name, uint32_t word, MaterialRollout rollout,
                                  const MCHAR* label, int edit, int nameId, float low, float high, float step,
                                  Map map = {}) {
    return {id,   name,   word,      MaterialParamKind::kFloat, rollout, label, edit, nameId, low, high,
            step, map.id, map.button};
}

constexpr MaterialParamRow colour(ParamID id, const MCHAR* name, uint32_t word, MaterialRollout rollout,
                                  const MCHAR* label, int swatch, int nameId, Map map) {
    return {id, name, word, MaterialParamKind::kColour, rollout, label, swatch, nameId, 0, 0, 0, map.id, map.button};
}

}  // namespace material_rows

inline constexpr auto kMaterialParams = [] {
    using namespace material_param;
    using material_rows::number, material_rows::colour;
    using K = MaterialParamKind;
    return std::to_array<MaterialParamRow>({
        number(base_weight, L"base_weight", kWordBaseWeight, kBase, L"Weight", IDC_BASE_WEIGHT_EDIT, IDS_BASE_WEIGHT, 0,
               1, 0.01f, {base_weight_map, IDC_BASE_WEIGHT_MAP}),
        colour(base_color, L"base_color", kWordBaseColor, kBase, L"Color", IDC_BASE_COLOR, IDS_BASE_COLOR,
               {base_color_map, IDC_BASE_COLOR_MAP}),
        number(base_metalness, L"base_metalness", kWordBaseMetalness, kBase, L"Metalness", IDC_BASE_METALNESS_EDIT,
               IDS_BASE_METALNESS, 0, 1, 0.01f, {base_metalness_map, IDC_BASE_METALNESS_MAP}),
        number(base_diffuse_roughness, L"base_diffuse_roughness", kWordBaseDiffuseRoughness, kBase,
               L"Diffuse Roughness", IDC_BASE_DIFFUSE_ROUGHNESS_EDIT, IDS_BASE_DIFFUSE_ROUGHNESS, 0, 1, 0.01f),

        number(specular_weight, L"specular_weight", kWordSpecularWeight, kSpecular, L"Weight", IDC_SPECULAR_WEIGHT_EDIT,
               IDS_SPECULAR_WEIGHT, 0, 1, 0.01f, {specular_weight_map, IDC_SPECULAR_WEIGHT_MAP}),
        colour(specular_color, L"specular_color", kWordSpecularColor, kSpecular, L"Color", IDC_SPECULAR_COLOR,
               IDS_SPECULAR_COLOR, {specular_color_map, IDC_SPECULAR_COLOR_MAP}),
        number(specular_roughness, L"specular_roughness", kWordSpecularRoughness, kSpecular, L"Roughness",
               IDC_SPECULAR_ROUGHNESS_EDIT, IDS_SPECULAR_ROUGHNESS, 0, 1, 0.01f,
               {specular_roughness_map, IDC_SPECULAR_ROUGHNESS_MAP}),
        number(specular_ior, L"specular_ior", kWordSpecularIor, kSpecular, L"IOR", IDC_SPECULAR_IOR_EDIT,
               IDS_SPECULAR_IOR, 1, 3, 0.01f),

        number(transmission_weight, L"transmission_weight", kWordTransmissionWeight, kTransmission, L"Weight",
               IDC_TRANSMISSION_WEIGHT_EDIT, IDS_TRANSMISSION_WEIGHT, 0, 1, 0.01f,
               {transmission_weight_map, IDC_TRANSMISSION_WEIGHT_MAP}),
        colour(transmission_color, L"transmission_color", kWordTransmissionColor, kTransmission, L"Color",
               IDC_TRANSMISSION_COLOR, IDS_TRANSMISSION_COLOR, {transmission_color_map, IDC_TRANSMISSION_COLOR_MAP}),
        {transmission_depth, L"transmission_depth", kWordTransmissionDepth, K::kLength, kTransmission, L"Depth",
         IDC_TRANSMISSION_DEPTH_EDIT, IDS_TRANSMISSION_DEPTH, 0, 1e9f, SPIN_AUTOSCALE},

        number(coat_weight, L"coat_weight", kWordCoatWeight, kCoat, L"Weight", IDC_COAT_WEIGHT_EDIT, IDS_COAT_WEIGHT, 0,
               1, 0.01f, {coat_weight_map, IDC_COAT_WEIGHT_MAP}),
        colour(coat_color, L"coat_color", kWordCoatColor, kCoat, L"Color", IDC_COAT_COLOR, IDS_COAT_COLOR,
               {coat_color_map, IDC_COAT_COLOR_MAP}),
        number(coat_roughness, L"coat_roughness", kWordCoatRoughness, kCoat, L"Roughness", IDC_COAT_ROUGHNESS_EDIT,
               IDS_COAT_ROUGHNESS, 0, 1, 0.01f, {coat_roughness_map, IDC_COAT_ROUGHNESS_MAP}),
        number(coat_ior, L"coat_ior", kWordCoatIor, kCoat, L"IOR", IDC_COAT_IOR_EDIT, IDS_COAT_IOR, 1, 3, 0.01f),
        number(coat_darkening, L"coat_darkening", kWordCoatDarkening, kCoat, L"Darkening", IDC_COAT_DARKENING_EDIT,
               IDS_COAT_DARKENING, 0, 1, 0.01f),

        number(emission_luminance, L"emission_luminance", kWordEmissionLuminance, kEmission, L"Luminance (nits)",
               IDC_EMISSION_LUMINANCE_EDIT, IDS_EMISSION_LUMINANCE, 0, 1e9f, 1.0f),
        colour(emission_color, L"emission_color", kWordEmissionColor, kEmission, L"Color", IDC_EMISSION_COLOR,
               IDS_EMISSION_COLOR, {emission_color_map, IDC_EMISSION_COLOR_MAP}),

        number(geometry_opacity, L"geometry_opacity", kWordGeometryOpacity, kGeometry, L"Opacity",
               IDC_GEOMETRY_OPACITY_EDIT, IDS_GEOMETRY_OPACITY, 0, 1, 0.01f,
               {geometry_opacity_map, IDC_GEOMETRY_OPACITY_MAP}),
        {geometry_thin_walled, L"geometry_thin_walled", kWordGeometryThinWalled, K::kCheckBox, kGeometry,
         L"Thin Walled", IDC_GEOMETRY_THIN_WALLED, IDS_GEOMETRY_THIN_WALLED},
        {geometry_normal, L"geometry_normal", kWordGeometryNormal, K::kNormalMap, kGeometry, L"Normal Map",
         IDC_GEOMETRY_NORMAL_MAP, IDS_GEOMETRY_NORMAL, 0, 0, 0, geometry_normal},
        {geometry_coat_normal, L"geometry_coat_normal", kWordGeometryCoatNormal, K::kNormalMap, kGeometry,
         L"Coat Normal Map", IDC_GEOMETRY_COAT_NORMAL_MAP, IDS_GEOMETRY_COAT_NORMAL, 0, 0, 0, geometry_coat_normal},
    });
}();

namespace material_rows {

// The wide internal name equals the scene field's name.
constexpr bool sameName(const MCHAR* wide, const char* narrow) {
    for (; *wide || *narrow; ++wide, ++narrow)
        if (*wide != MCHAR(*narrow)) return false;
    return true;
}

// Each value parameter fills the scene field of its name, with as many words as it has channels;
// ids and slots number on without gaps, and a normal map's slot is its id.
constexpr bool rowsMatchTheScene() {
    ParamID nextId = 0, nextMap = 100;
    for (const MaterialParamRow& row : kMaterialParams) {
        const int fieldIndex = materialFieldIndex(row.word);
        if (fieldIndex < 0) return false;
        const MaterialField& field = kMaterialFields[fieldIndex];
        if (row.hasValue()) {
            const uint32_t words = row.kind == MaterialParamKind::kColour ? 3 : 1;
            if (row.id != nextId++ || !sameName(row.name, field.name) || field.words != words) return false;
        } else if (row.id != row.mapId) {
            return false;
        }
        if (row.hasMap() && row.mapId != nextMap++) return false;
    }
    return nextMap - 100 == kMaterialMapSlotCount;
}
static_assert(rowsMatchTheScene(), "the material's parameter rows and the scene material disagree");

}  // namespace material_rows

}  // namespace quorin::max
