/*
 * Turns a material into a small float RGB picture for the material editor. The entry point for a
 * host material starts from the default material, reads the parameters over it and converts the
 * colours, then hands the result to the drawing function. That one visits each pixel once, lays
 * down the checkerboard and replaces it with the shaded sphere where the pixel falls inside the
 * circle. No state is kept between calls.
 */
#include "max/render/material_preview.h"

#include <algorithm>
#include <cmath>

#include "common/scene/material_block.h"
#include "max/objects/preview_shading.h"
#include "max/objects/quorin_material.h"
#include "max/translate/colour_space.h"

namespace quorin::max {

namespace {

// The swatch's fixed scene.
const Point3 kView(0, 0, 1);  // towards the viewer
const Point3 kKeyDirection = Normalize(Point3(-0.45f, 0.55f, 0.7f));
constexpr Color kKeyColour(2.6f, 2.6f, 2.6f);
constexpr Color kKeyAmbient(0.35f, 0.35f, 0.35f);
const Point3 kFillDirection = Normalize(Point3(0.7f, -0.1f, 0.5f));
constexpr Color kFillColour(0.6f, 0.6f, 0.6f);
constexpr uint32_t kCheckerSquare = 8;
constexpr float kCheckerLight = 0.25f;
constexpr float kCheckerDark = 0.08f;

}  // namespace

RgbImage renderMaterialPreview(Mtl* material, TimeValue t, uint32_t width, uint32_t height) {
    Material m = makeDefaultMaterial();
    if (isQuorinMaterial(material)) readMaterialParams(material, t, 1.0, m);
    // The default material is converted too. This has to come before the drawing, which takes the
    // colours as they are.
    convertMaterialColours(resolveRenderingColourSpace(), m);
    return drawMaterialPreview(m, width, height);
}

RgbImage drawMaterialPreview(const Material& m, uint32_t width, uint32_t height) {
    const Color base = toColor(m.base_color);
    const Color seeThrough = previewTransparency(m);
    // Luminance scales the colour up to 100 and is capped there: 50 gives half the emission
    // colour, 400 gives the full colour and no more.
    const Color emission = m.emission_luminance > 0.0f
                               ? toColor(m.emission_color) * std::min(m.emission_luminance / 100.0f, 1.0f)
                               : Color();

    RgbImage image;
    image.width = width;
    image.height = height;
    image.rgb.assign(size_t(width) * height * 3, 0.0f);
    const float cx = 0.5f * float(width);
    const float cy = 0.5f * float(height);
    // The sphere spans 92% of the shorter side: at 100 x 60 pixels the radius is 27.6 around the
    // centre (50, 30).
    const float radius = 0.46f * float(std::min(width, height));
    for (uint32_t i = 0; i < height; ++i) {
        for (uint32_t j = 0; j < width; ++j) {
            const float checker = ((i / kCheckerSquare + j / kCheckerSquare) % 2) ? kCheckerLight : kCheckerDark;
            const float x = (float(j) + 0.5f - cx) / radius;
            // Rows count downwards while y points up, hence the subtraction; the half pixel
            // samples the pixel's centre.
            const float y = (cy - float(i) - 0.5f) / radius;
            Color c(checker, checker, checker);
            if (radius > 0.0f && x * x + y * y <= 1.0f) {
                // The height on the unit sphere: x = 0.6, y = 0 gives z = 0.8. The max keeps
                // rounding at the rim from passing a negative number to sqrt.
                const Point3 N(x, y, std::sqrt(std::max(0.0f, 1.0f - x * x - y * y)));
                // The ambient term goes in with the key light alone, so that two lights do not
                // count it twice.
                c = evalPreviewLight(m, base, N, kView, kKeyDirection, kKeyColour, kKeyAmbient) +
                    evalPreviewLight(m, base, N, kView, kFillDirection, kFillColour, Color()) + emission +
                    seeThrough * checker;
            }
            float* out = image.pixel(j, i);
            out[0] = c.r;
            out[1] = c.g;
            out[2] = c.b;
        }
    }
    return image;
}

}  // namespace quorin::max
