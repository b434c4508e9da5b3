#pragma once

#include <array>

namespace quorin {

// Colour temperature: a blackbody's CIE XYZ (Planck's law against an analytic fit of the CIE 1931
// observer), normalised to Y = 1. Temperatures are clamped to [1000, 40000] K; NaN names no
// temperature and gives the D65 white, so it turns into a neutral colour instead of NaN light.
std::array<double, 3> blackbodyXyz(float kelvin);
void kelvinToXyz(float kelvin, float out[3]);

// The temperature's colour in a built-in rendering space (code 1 ACEScg, else linear Rec.709),
// clamped to non-negative and normalised to luminance 1 in that space; (1, 1, 1) when no colour
// with positive luminance results.
void kelvinToRgb(float kelvin, int renderingCode, float out[3]);

}  // namespace quorin
