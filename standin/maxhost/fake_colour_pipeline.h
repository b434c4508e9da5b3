#pragma once

// The stand-in host's colour-pipeline manager. It knows only what it was given (by a scene
// script or a test): the configuration (colour management on or off, the rendering and
// parameter colour spaces, the OCIO configuration file and its file rules), the default gamma,
// the conversions between named colour spaces, the frame buffer's viewing pipeline, and the
// colours of black-body temperatures (black for any other).

#include <array>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sdk/maxsdk/colour_pipeline.h"

namespace quorin::maxhost {

using Matrix3x3 = std::array<float, 9>;  // rows, applied to column vectors
inline constexpr Matrix3x3 kIdentity3x3 = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// A conversion between two colour spaces: a matrix, optionally followed by a square of every
// channel so that it is not linear.
struct ColourConversionSpec {
    Matrix3x3 matrix = kIdentity3x3;
    bool squared = false;
};

// A viewing pipeline: a matrix, then a power of 1 / gamma on non-negative values.
struct ViewingPipelineSpec {
    Matrix3x3 matrix = kIdentity3x3;
    float gamma = 1.0f;
    bool hasConverter = true;  // false: the pipeline comes without a pixel converter
};

class FakeColourPipeline final : public MaxSDK::ColorManagement::IColorPipelineMgr,
                                 private MaxSDK::ColorManagement::IPipelineConfiguration {
public:
    // IColorPipelineMgr
    const MaxSDK::ColorManagement::IPipelineConfiguration* GetCurrentConfiguration() const override {
        return configured ? this : nullptr;
    }
    // The conversion from the parameter space into the rendering space, when one was given.
    std::unique_ptr<MaxSDK::ColorManagement::IColorConverter> CreateColorConverter() override;
    std::unique_ptr<MaxSDK::ColorManagement::IColorConverter> CreateColorConverter(const MCHAR* sourceSpace,
                                                                                   const MCHAR* targetSpace) override;
    float GetDefaultGamma() const override { return defaultGamma; }
    std::unique_ptr<MaxSDK::ColorManagement::IColorPipeline> GetViewingPipeline(int target, int view,
                                                                                int flags) override;
    Color ColorFromTemperature(float kelvin) override {
        const auto found = temperatures.find(kelvin);
        return found == temperatures.end() ? Color() : found->second;
    }

    // The configuration; none until `configured`, and converters need one.
    bool configured = false;
    bool managed = true;
    std::wstring renderingSpace;
    std::wstring parameterSpace;
    std::wstring configPath;
    // File rules of the OCIO configuration: a file-name ending (compared without regard to
    // case) and its colour space; the first that matches wins.
    std::vector<std::pair<std::wstring, std::wstring>> fileRules;

    float defaultGamma = 2.2f;
    // Conversions by (source, target) colour-space name.
    std::map<std::pair<std::wstring, std::wstring>, ColourConversionSpec> conversions;
    // The frame buffer's viewing pipeline; none: the host has none.
    std::optional<ViewingPipelineSpec> viewingPipeline;
    // Black-body colours by temperature in kelvin (a test gives them).
    std::map<float, Color> temperatures;

private:
    bool IsColorManaged() const override { return managed; }
    MSTR GetRenderingColorSpaceName() const override { return renderingSpace; }
    MSTR GetOCIOConfigPath() const override { return configPath; }
    MSTR GetParameterColorSpaceName() const override { return parameterSpace; }
    MSTR GetColorSpaceFromFileRules(const MCHAR* path) const override;
};

}  // namespace quorin::maxhost
