/*
 * Works out how colours get from the host's colour parameters into the rendering space, and
 * applies that choice. resolveRenderingColourSpace picks one outcome: plain defaults, an OCIO file
 * for the render server, a converter for use here, or a warning with colours left alone.
 * describeOcioSettings copies the result into the scene and the log, and the convertColour
 * functions change values in place, doing nothing when no converter was set.
 */
#include "max/translate/colour_space.h"

#include <cwctype>
#include <filesystem>

#include "common/scene/material_block.h"
#include "common/utf8.h"
#include "max/core/plugin_log.h"
#include "sdk/maxsdk/rendering_api.h"

namespace quorin::max {

namespace {

using MaxSDK::ColorManagement::IColorPipelineMgr;
using MaxSDK::ColorManagement::IPipelineConfiguration;

// The host's codes of the conversion asked for: from its colour parameters (swatches) into the
// rendering space.
constexpr int kSwatchColours = 3;
constexpr int kRenderingSpace = 3;

std::wstring lowered(std::wstring text) {
    for (wchar_t& c : text) c = wchar_t(std::towlower(wint_t(c)));
    return text;
}

// The search is case-sensitive, so the text goes through lowered first and the part is written in
// lower case.
bool contains(const std::wstring& text, const wchar_t* part) { return text.find(part) != std::wstring::npos; }

// The error_code overload turns a failed lookup into false, where the other one would throw.
bool fileExists(const std::wstring& path) {
    std::error_code error;
    return std::filesystem::exists(toUtf8(path), error);
}

}  // namespace

RenderingColourSpace resolveRenderingColourSpace() {
    RenderingColourSpace colour;
    IColorPipelineMgr* manager = IColorPipelineMgr::GetInstance();
    if (!manager) return colour;
    const IPipelineConfiguration* config = manager->GetCurrentConfiguration();
    if (!config || !config->IsColorManaged()) return colour;

    colour.name = config->GetRenderingColorSpaceName();
    const std::wstring name = lowered(colour.name);
    // Set before the OCIO branch, so the code reaches the scene with or without a configuration
    // file.
    if (contains(name, L"acescg")) colour.spaceCode = 1;

    const std::wstring configPath = config->GetOCIOConfigPath();
    // A missing file or an empty rendering space name falls through to the built-in spaces below.
    // On success no converter is made, which keeps colours from being converted both here and on
    // the server.
    if (!configPath.empty() && !colour.name.empty() && fileExists(configPath)) {
        // The render server converts colours and textures with OpenColorIO.
        colour.ocioConfigPath = configPath;
        colour.parameterSpace = config->GetParameterColorSpaceName();
        return colour;
    }
    // An empty name contains neither part and also ends here with the warning.
    if (colour.spaceCode == 0 && !contains(name, L"709") && !contains(name, L"srgb")) {
        colour.warning = L"Max's rendering colour space '" + colour.name +
                         L"' is not supported without an OCIO config file (Max reports '" + configPath +
                         L"'): Quorin renders in linear Rec.709 and passes colours unconverted.";
        return colour;
    }
    // The converter is kept beside the conversion, so it lives as long as the pointer taken from
    // it.
    auto converter = std::make_unique<RenderingColourSpace::SwatchConverter>();
    converter->converter = manager->CreateColorConverter();
    if (converter->converter)
        converter->conversion = converter->converter->GetConversion(kSwatchColours, kRenderingSpace, nullptr);
    // A missing converter leaves the conversion null too, so both failures give the same warning.
    // The space code stays as chosen.
    if (converter->conversion) colour.swatchConverter = std::move(converter);
    else
        colour.warning =
            L"Max's colour conversion to '" + colour.name + L"' is unavailable: swatch colours are passed unconverted.";
    return colour;
}

void describeOcioSettings(MaxSDK::RenderingAPI::IRenderSessionContext& context, const RenderingColourSpace& colour,
                          Scene& scene, bool quiet) {
    scene.colour.builtinSpace = colour.spaceCode;
    if (!colour.ocioConfigPath.empty()) {
        scene.colour.ocioConfig = toUtf8(colour.ocioConfigPath);
        scene.colour.renderingSpaceName = toUtf8(colour.name);
        scene.colour.inputSpaceName = toUtf8(colour.parameterSpace);
        if (!quiet)
            postMessage(context, 1,
                        L"OCIO: rendering colour space '" + colour.name + L"', parameter space '" +
                            colour.parameterSpace + L"', config " + colour.ocioConfigPath +
                            L" (the server converts colours and textures with OpenColorIO).");
    } else if (!colour.warning.empty()) {
        // Warnings ignore quiet, which holds back only the informational messages.
        postMessageOnce(context, 2, colour.warning);
    } else if (!colour.name.empty() && !quiet) {
        // A name with neither a file nor a warning means that the converter was set.
        postMessage(context, 1,
                    L"rendering colour space '" + colour.name +
                        (colour.spaceCode == 1 ? L"' (ACEScg)" : L"' (linear Rec.709)") +
                        L": swatch colours converted from Max's parameter space.");
    }
}

void convertColour(const RenderingColourSpace& colour, float rgb[3]) {
    if (!colour.swatchConverter || !colour.swatchConverter->conversion) return;
    float converted[3];
    colour.swatchConverter->conversion->ConvertPixels(rgb, converted, 1);
    rgb[0] = converted[0];
    rgb[1] = converted[1];
    rgb[2] = converted[2];
}

void convertColour(const RenderingColourSpace& colour, Rgb& rgb) { convertColour(colour, rgb.data()); }

void convertMaterialColours(const RenderingColourSpace& colour, Material& material) {
    // Each listed word is the first of three consecutive floats. The values are overwritten, so a
    // second call on the same material would convert them twice.
    for (uint32_t word : kMaterialColourWords) convertColour(colour, materialWord(material, word));
}

}  // namespace quorin::max
