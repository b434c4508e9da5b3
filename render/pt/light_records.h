#pragma once

#include <cstddef>
#include <cstdint>

#include "render/shaders/pt_records.h"

namespace quorin {

// The placement of one area light: the parallelogram p0 + u eu + v ev (a disk is the ellipse
// inscribed in it), its GPU record without radiance and selection probability, and the
// transform, mask and any-hit switch of its light quad in the TLAS.
struct LightShape {
    LightGpu record{};
    float quad[12]{};   // row-major 3x4: columns eu, ev, normal, p0
    uint32_t mask = 0;  // 42 visible to camera, 10 otherwise
    bool disk = false;
    int sides = 1;
    double area = 0.0;
    float euLength = 0.0f;
    float evLength = 0.0f;
};

// transform: row-major 3x4; type 0 rectangle, 1 disk; flags bit 0 two-sided, bit 1 visible.
LightShape makeLightShape(const float transform[12], float sizeX, float sizeY, uint32_t type, uint32_t flags,
                          uint32_t lightGroup);

// Radiance per unit of colour for an intensity in `units` (Light::units); image units and unknown codes
// leave the intensity as it is.
double lightRadianceScale(uint32_t units, double intensity, double area, int sides, double nitsPerUnit);

// The radiance a light's GPU record holds: colour x tint x the radiance scale, per channel. All
// zero, and false, when the area is not a normal float (a light scaled to nothing) or a channel
// would not be a finite float: such a light emits nothing instead of infinite radiance.
bool emittedRadiance(double area, double scale, const float colour[3], const float tint[3], float radiance[3]);

// The light's share in light selection: its emitted power, at least 1e-12.
double lightPowerWeight(double radianceLuminance, double area, int sides);

// Light quads carry their index in the 23 low bits of the TLAS custom index.
void checkLightCount(size_t lights);

}  // namespace quorin
