#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/scene/scene.h"
#include "render/colour/builtin_spaces.h"
#include "render/colour/texture_colour.h"
#include "render/image/chromaticities.h"

namespace quorin {

// The colour setup of one scene: which linear space the renderer computes in and how input
// colours, textures and temperatures reach it. Built once per scene upload, then read-only.
// A default context is the built-in linear Rec.709 setup of a scene without textures.
struct ColourContext {
    bool usesOcio = false;
    uint32_t renderingSpace = kRenderingRec709;  // built-in code, kept in OCIO mode for fallbacks
    std::string renderingName = builtinRenderingName(kRenderingRec709);
    std::string inputName;
    std::array<float, 3> lumaWeights{0.2126f, 0.7152f, 0.0722f};
    bool hasXyzMatrix = false;
    Matrix3 xyzToRendering = kIdentityMatrix;  // CIE XYZ (D65) to the rendering space
    std::optional<Matrix3> inputMatrix;        // at most one of inputMatrix and inputProcessor
    OcioCpuProcessor inputProcessor;
    Chromaticities chromaticities = builtinChromaticities(kRenderingRec709);
    std::vector<TextureColour> textures;  // one per scene texture, in scene order

    // One input colour (material, light, environment) into the rendering space, in place.
    void convertInputColour(float rgb[3]) const;

    // A colour temperature as a rendering-space colour of luminance 1.
    void kelvinToRendering(float kelvin, float out[3]) const;
};

// Builds the context of a scene. `sceneFolder` is the folder of the scene file: a relative
// config path is taken from there, not from the working folder. Never fails for colour
// problems: each one is logged as a warning line and replaced by a fixed fallback. Only memory
// exhaustion escapes.
ColourContext setupColour(const Scene& scene, const std::string& sceneFolder);

// Fills `context.textures` from the built-in table, by each texture's colour-space code.
void fillBuiltinTextureColours(ColourContext& context, const std::vector<Texture>& textures);

// The one-line summary for the log ("colour: ...").
std::string colourSummary(const ColourContext& context);

// Where a config path points: relative paths are taken from `baseFolder` (when not empty);
// absolute paths and "ocio://" names stay as they are.
std::string resolveConfigPath(const std::string& path, const std::string& baseFolder);

}  // namespace quorin
