#pragma once

// The material editor's sample swatch, drawn on the CPU: a sphere lit by a key and a fill light
// over a checkerboard, shaded with the Quorin Material's CPU model, in the rendering colour space.

#include "common/scene/scene.h"
#include "max/render/rgb_image.h"
#include "sdk/maxsdk/mtl.h"

namespace quorin::max {

// The swatch of the host material (may be null) at t, width x height pixels (each at least 1),
// its colours brought into the host's rendering colour space. Anything but a Quorin Material is
// drawn with the grey default material.
RgbImage renderMaterialPreview(Mtl* material, TimeValue t, uint32_t width, uint32_t height);

// The swatch of a scene material whose colours are already in the rendering space.
RgbImage drawMaterialPreview(const Material& m, uint32_t width, uint32_t height);

}  // namespace quorin::max
