#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "render/colour/builtin_spaces.h"
#include "render/colour/chromaticities.h"
#include "render/colour/texture_colour.h"

namespace quorin {

// The colour setup of one scene: which linear space the renderer computes in and how input
// colours, textures and temperatures reach it. Built once per scene upload, then read-only.
struct ColourContext {
    bool usesOcio = false;
    uint32_t renderingSpace = kRenderingRec709;  // built-in code, kept in OCIO mode for fallbacks
    std::string renderingName;
    std::string inputName;
    std::array<float, 3> lumaWeights{};
    bool hasXyzMatrix = false;
    Matrix3 xyzToRendering = kIdentityMatrix;  // CIE XYZ (D65) to the rendering space
    std::optional<Matrix3> inputMatrix;         // at most one of inputMatrix and inputProcessor
    OcioCpuProcessor inputProcessor;
    Chromaticities chromaticities;
    std::vector<TextureColour> textures;  // one per scene texture, in scene order

    // One input colour (material, light, environment) into the rendering space, in place.
    void convertInputColour(float rgb[3]) const;

    // A colour temperature as a rendering-space colour of luminance 1.
    void kelvinToRendering(float kelvin, float out[3]) const;
};

// What colour setup reads of one scene texture.
struct ColourTextureInput {
    uint64_t id = 0;
    std::string name;
    std::string path;             // as stored in the scene; OCIO file rules match it
    uint32_t colourSpace = 1;     // built-in code 0..3
    std::string colourSpaceName;  // OCIO colour space, may be empty
};

// What colour setup reads of one scene.
struct ColourSetupInput {
    uint32_t builtinSpace = 0;  // 1 ACEScg, else linear Rec.709
    std::string ocioConfig;     // empty: built-in mode
    std::string renderingSpaceName;
    std::string inputSpaceName;
    std::vector<ColourTextureInput> textures;
    std::string baseFolder;  // the scene file's folder: relative config paths start there
};

// Builds the context. Never fails for colour problems: each one is logged as a warning line and
// replaced by a fixed fallback. Only memory exhaustion escapes.
ColourContext setupColour(const ColourSetupInput& input);

// Fills `context.textures` from the built-in table for the given texture codes.
void fillBuiltinTextureColours(ColourContext& context, const std::vector<ColourTextureInput>& textures);

// The one-line summary for the log ("colour: ...").
std::string colourSummary(const ColourContext& context);

// Where a config path points: relative paths are taken from `baseFolder` (when not empty);
// absolute paths and "ocio://" names stay as they are.
std::string resolveConfigPath(const std::string& path, const std::string& baseFolder);

}  // namespace quorin
