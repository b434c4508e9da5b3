/*
 * Turns a colour temperature into a colour by summing Planck radiance times a fitted observer in 1
 * nm steps and dividing by the Y sum. blackbodyXyz does the summing, kelvinToXyz narrows its
 * result to float, and kelvinToRgb takes it through linear Rec.709, and on to ACEScg for code 1,
 * before scaling to luminance 1. No result is kept, so each call with a real temperature runs the
 * 471-step loop again.
 */
#include "render/colour/kelvin.h"

#include <algorithm>
#include <cmath>

#include "render/colour/builtin_spaces.h"

namespace quorin {

namespace {

// Piecewise Gaussian lobe of the Wyman-Sloan-Shirley (2013) colour matching fit.
double lobe(double lambda, double mu, double sigmaBelow, double sigmaAbove) {
    const double t = (lambda - mu) / (lambda < mu ? sigmaBelow : sigmaAbove);
    return std::exp(-0.5 * t * t);
}

}  // namespace

std::array<double, 3> blackbodyXyz(float kelvin) {
    if (std::isnan(kelvin)) return {0.95047, 1.0, 1.08883};  // D65 white: no temperature is meant
    const double t = std::clamp(static_cast<double>(kelvin), 1000.0, 40000.0);
    constexpr double kC2 = 0.014387769;  // second radiation constant, m K
    double X = 0, Y = 0, Z = 0;
    for (int nm = 360; nm <= 830; ++nm) {
        const double l = nm;
        const double m = l * 1e-9;
        // Planck's constant factor and the 1 nm step width are left out, because both cancel in
        // the division by Y below.
        const double radiance = 1.0 / ((std::exp(kC2 / (m * t)) - 1.0) * std::pow(m, 5));
        const double x = 1.056 * lobe(l, 599.8, 37.9, 31.0) + 0.362 * lobe(l, 442.0, 16.0, 26.7) -
                         0.065 * lobe(l, 501.1, 20.4, 26.2);
        const double y = 0.821 * lobe(l, 568.8, 46.9, 40.5) + 0.286 * lobe(l, 530.9, 16.3, 31.1);
        const double z = 1.217 * lobe(l, 437.0, 11.8, 36.0) + 0.681 * lobe(l, 459.0, 26.0, 13.8);
        X += x * radiance;
        Y += y * radiance;
        Z += z * radiance;
    }
    return {X / Y, 1.0, Z / Y};
}

void kelvinToXyz(float kelvin, float out[3]) {
    const auto xyz = blackbodyXyz(kelvin);
    for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(xyz[i]);
}

void kelvinToRgb(float kelvin, int renderingCode, float out[3]) {
    const auto [X, Y, Z] = blackbodyXyz(kelvin);
    float rgb[3] = {
        static_cast<float>(3.2404542 * X - 1.5371385 * Y - 0.4985314 * Z),
        static_cast<float>(-0.9692660 * X + 1.8760108 * Y + 0.0415560 * Z),
        static_cast<float>(0.0556434 * X - 0.2040259 * Y + 1.0572252 * Z),
    };
    // Warm temperatures lie outside Rec.709: 1000 K gives a blue of about -0.09 here. Clamping
    // before the ACEScg matrix makes both rendering spaces start from the same clipped colour.
    for (float& c : rgb) c = std::max(c, 0.0f);
    const int space = renderingCode == 1 ? 1 : 0;
    if (space == 1) applyMatrix(kRec709ToAcescg, rgb, rgb);
    float w[3];
    luminanceWeights(space, w);
    const float luminance = w[0] * rgb[0] + w[1] * rgb[1] + w[2] * rgb[2];
    for (int i = 0; i < 3; ++i) out[i] = luminance > 0 ? rgb[i] / luminance : 1.0f;
}

}  // namespace quorin
