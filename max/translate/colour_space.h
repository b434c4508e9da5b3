#pragma once

// The rendering colour space as the plug-in takes it from the host's colour pipeline: linear
// Rec.709 or ACEScg, an OCIO configuration the render server applies, or a converter that
// brings the host's swatch colours into the rendering space here.

#include <cstdint>
#include <memory>
#include <string>

#include "common/scene/scene.h"
#include "sdk/maxsdk/colour_pipeline.h"

namespace MaxSDK::RenderingAPI {
class IRenderSessionContext;
}

namespace quorin::max {

struct RenderingColourSpace {
    // The host's converter and the swatch-to-rendering conversion it gave.
    struct SwatchConverter {
        std::unique_ptr<MaxSDK::ColorManagement::IColorConverter> converter;
        const MaxSDK::ColorManagement::IColorConversion* conversion = nullptr;
    };

    uint32_t spaceCode = 0;                            // 0 linear Rec.709, 1 ACEScg
    std::wstring name;                                 // the host's rendering colour space; empty when it gives none
    std::wstring warning;                              // reported by describeOcioSettings
    std::wstring ocioConfigPath;                       // only when the host names an existing file
    std::wstring parameterSpace;                       // the space of colour parameters, with a configuration file
    std::unique_ptr<SwatchConverter> swatchConverter;  // none: colours pass unconverted
};

// The host's rendering colour space; linear Rec.709 with nothing else when colour management is
// off or the host has no pipeline.
RenderingColourSpace resolveRenderingColourSpace();

// Writes the scene's colour settings and reports the colour space to the render log.
void describeOcioSettings(MaxSDK::RenderingAPI::IRenderSessionContext& context, const RenderingColourSpace& colour,
                          Scene& scene, bool quiet);

// Converts one colour into the rendering space; unchanged without a converter.
void convertColour(const RenderingColourSpace& colour, float rgb[3]);
void convertColour(const RenderingColourSpace& colour, Rgb& rgb);
// The base, specular, transmission, coat and emission colours of the material.
void convertMaterialColours(const RenderingColourSpace& colour, Material& material);

}  // namespace quorin::max
