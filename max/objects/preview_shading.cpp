/*
 * Computes the preview's reflected light for one light at a time, and its transparency, from the
 * scene material's plain values. Neither function keeps state or reads maps, so the caller
 * resolves the base colour first and sums over the lights itself. Weights are clamped to 0..1 here
 * because the material's fields are used as given.
 */
#include "max/objects/preview_shading.h"

#include <algorithm>
#include <cmath>

namespace quorin::max {

namespace {

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// The exponent of a normalised Blinn-Phong lobe of roughness r. Roughness past 1 would give a
// negative exponent, and an infinite lobe where N.H is 0: such lobes are as wide as at 1.
float lobeExponent(float roughness) {
    // The floor keeps the division finite: roughness 0 gives 4998, cut to 4096; 0.5 gives a = 0.25
    // and exponent 30; 1 gives 0.
    const float a = std::max(0.02f, roughness * roughness);
    return std::clamp(2.0f / (a * a) - 2.0f, 0.0f, 4096.0f);
}

float lobe(float nDotH, float exponent, float nDotL) {
    return std::pow(nDotH, exponent) * (exponent + 8.0f) / 25.13274f * nDotL;
}

// Reflectance at normal incidence: an IOR of 1.5 gives 0.2 squared, or 0.04.
float fresnelAtNormal(float ior) {
    const float r = (ior - 1.0f) / (ior + 1.0f);
    return r * r;
}

}  // namespace

Color evalPreviewLight(const Material& m, const Color& base, const Point3& N, const Point3& V, const Point3& L,
                       const Color& light, const Color& ambient) {
    const float metal = clamp01(m.base_metalness);
    const float dielectric = 1.0f - metal;
    // Metal and transmission both take from the diffuse share: metalness 0.5, transmission 0.5 and
    // weight 1 leave 0.75 * 0.5 = 0.375.
    const float kd = (1.0f - dielectric * clamp01(m.transmission_weight)) * dielectric * clamp01(m.base_weight);
    const Color diffuseAlbedo = base * kd;
    const float f0 = fresnelAtNormal(m.specular_ior) * clamp01(m.specular_weight);
    const Color specularColour = toColor(m.specular_color) * (base * metal + Color(f0, f0, f0) * dielectric);

    Color result = diffuseAlbedo * ambient;
    const float nDotL = DotProd(N, L);
    // A black light ends here too, which lets a caller ask for the ambient term alone.
    if (nDotL <= 0.0f || (light.r <= 0.0f && light.g <= 0.0f && light.b <= 0.0f)) return result;

    const Point3 H = Normalize(L + V);
    const float nDotH = std::max(DotProd(N, H), 0.0f);
    const float specular = lobe(nDotH, lobeExponent(m.specular_roughness), nDotL);
    const float diffuse = nDotL / 3.1415927f;
    result += (specularColour * specular + diffuseAlbedo * diffuse) * light;

    const float coatWeight = clamp01(m.coat_weight);
    if (coatWeight > 0.0f) {
        const float coat =
            lobe(nDotH, lobeExponent(m.coat_roughness), nDotL) * fresnelAtNormal(m.coat_ior) * coatWeight;
        result = result * (1.0f - 0.1f * coatWeight) + light * coat;
    }
    return result;
}

Color previewTransparency(const Material& m) {
    // Cut-out opacity passes light untinted, while transmission is tinted and scaled by the
    // opacity that remains.
    const float opacity = clamp01(m.geometry_opacity);
    const float cut = 1.0f - opacity;
    const float t = (1.0f - clamp01(m.base_metalness)) * clamp01(m.transmission_weight) * 0.9f * opacity;
    const Color tint = toColor(m.transmission_color);
    return Color(clamp01(t * tint.r + cut), clamp01(t * tint.g + cut), clamp01(t * tint.b + cut));
}

}  // namespace quorin::max
