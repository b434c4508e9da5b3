#pragma once

// The parameter blocks of the Quorin Area Light and the Quorin Dome Light, and the area light's
// class parameters of creation.

#include "sdk/maxsdk/param_block.h"

namespace quorin::max {

// The lights' own blocks: block 0, reference 0 of the light.
inline constexpr BlockID kLightBlockId = 0;
// The area light's class parameters.
inline constexpr BlockID kCreationBlockId = 1;

namespace area_param {
enum : ParamID {
    enabled = 0,
    shape = 1,  // 0 rectangle, 1 disk
    width = 2,
    length = 3,
    intensity = 4,
    units = 5,  // 0 image, 1 nits, 2 lumens, 3 watts, 4 candela
    color = 6,
    use_kelvin = 7,
    kelvin = 8,
    two_sided = 9,
    visible_to_camera = 10,
};
}  // namespace area_param

// Values of area_param::shape.
inline constexpr int kAreaShapeRect = 0;
inline constexpr int kAreaShapeDisk = 1;

namespace dome_param {
enum : ParamID {
    enabled = 0,
    hdri_file = 1,
    intensity = 2,
    hdri_rotation = 3,  // radians
    visible_to_camera = 4,
};
}  // namespace dome_param

namespace creation_param {
enum : ParamID {
    creation_method = 0,  // 0 corner, 1 center
};
}  // namespace creation_param

// Values of creation_param::creation_method.
inline constexpr int kCreateCorner = 0;
inline constexpr int kCreateCenter = 1;

// The host's tag on "width" and "length"; it takes no value.
inline constexpr DWORD kAreaSizeTag = 0xc0000019;

// Built when the module loads; bound to the lights' descriptors.
extern ParamBlockDesc2 areaLightParamBlockDesc;
extern ParamBlockDesc2 domeLightParamBlockDesc;
extern ParamBlockDesc2 creationParamBlockDesc;

}  // namespace quorin::max
