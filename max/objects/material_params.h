#pragma once

// The parameter block of the Quorin Material: twenty value parameters named after the OpenPBR
// Surface parameters, in six rollouts, and fifteen texture-map slots. The ids below are what
// stored scenes know the parameters by; the rest of each parameter is a row of
// material_param_table.h.

#include <array>
#include <cstdint>

#include "sdk/maxsdk/param_block.h"

namespace quorin::max {

// Block 0, reference 0 of the material.
inline constexpr BlockID kMaterialBlockId = 0;

// Parameter ids of the material's block; texture-map slot i is parameter 100 + i.
namespace material_param {
enum : ParamID {
    base_weight = 0,
    base_color = 1,
    base_metalness = 2,
    base_diffuse_roughness = 3,
    specular_weight = 4,
    specular_color = 5,
    specular_roughness = 6,
    specular_ior = 7,
    transmission_weight = 8,
    transmission_color = 9,
    transmission_depth = 10,
    coat_weight = 11,
    coat_color = 12,
    coat_roughness = 13,
    coat_ior = 14,
    coat_darkening = 15,
    emission_luminance = 16,
    emission_color = 17,
    geometry_opacity = 18,
    geometry_thin_walled = 19,

    base_weight_map = 100,
    base_color_map = 101,
    base_metalness_map = 102,
    specular_weight_map = 103,
    specular_color_map = 104,
    specular_roughness_map = 105,
    transmission_weight_map = 106,
    transmission_color_map = 107,
    coat_weight_map = 108,
    coat_color_map = 109,
    coat_roughness_map = 110,
    emission_color_map = 111,
    geometry_opacity_map = 112,
    geometry_normal = 113,
    geometry_coat_normal = 114,
};
}  // namespace material_param

// One texture-map slot: where its map sits in the block and what the scene makes of it.
struct MaterialMapSlot {
    ParamID paramId;    // 100 + the sub-map index
    uint32_t binding;   // the scene material's binding number for the slot's texture
    bool colour;        // the map gives a colour (else a value or a normal)
    bool normalMap;     // the map is a normal map
    const MCHAR* name;  // the slot's name: the parameter's name without "_map"
};

inline constexpr int kMaterialMapSlotCount = 15;
extern const std::array<MaterialMapSlot, kMaterialMapSlotCount> materialMapSlots;

// The slot of sub-map `subMap`; indices below 0 give slot 0, above 14 slot 14.
const MaterialMapSlot& materialMapSlot(int subMap);

// Built when the module loads; bound to the material's descriptor.
extern ParamBlockDesc2 materialParamBlockDesc;

}  // namespace quorin::max
