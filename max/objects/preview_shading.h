#pragma once

// The Quorin Material's CPU shading model: a quick approximation of the layered surface for the
// host's own renderers, the viewports and the material editor's swatch. Colours are linear RGB.

#include "common/scene/scene.h"
#include "sdk/maxsdk/max_types.h"

namespace quorin::max {

inline Color toColor(const Rgb& rgb) { return Color(rgb[0], rgb[1], rgb[2]); }

// The light that leaves the surface towards V (towards the eye) at normal N: the ambient
// colour `ambient` on the diffuse albedo, plus, when the light of colour `light` from direction L
// (towards the light) reaches the surface, a diffuse lobe, a normalised Blinn-Phong specular
// lobe of the base layer and one of the coat. `base` is the base colour to use (the parameter or
// its map). N, V and L are unit vectors.
Color evalPreviewLight(const Material& m, const Color& base, const Point3& N, const Point3& V, const Point3& L,
                       const Color& light, const Color& ambient);

// How much of what lies behind the surface shows through it, per channel.
Color previewTransparency(const Material& m);

}  // namespace quorin::max
