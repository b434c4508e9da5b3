#pragma once

// The stand-in host's colour pipeline: colour management on or off, the rendering colour
// space, the OCIO configuration file and its file rules, the parameter colour space, the
// swatch-to-rendering conversion, the default gamma, as a scene script gives them, and the
// colours of the black-body temperatures a test gives it (black for any other).

#include <array>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/maxsdk/colour_pipeline.h"

namespace quorin::maxhost {

class FakeColourPipeline final : public MaxSDK::ColorManagement::IColorPipelineMgr,
                                 private MaxSDK::ColorManagement::IPipelineConfiguration {
public:
    // The one conversion the host answers: swatch colours (source kind 3) into the rendering
    // space (target kind 3), as a 3x3 matrix applied to column vectors (rows listed first).
    static constexpr int kSwatchSource = 3;
    static constexpr int kRenderingTarget = 3;
    using Matrix = std::array<float, 9>;

    const MaxSDK::ColorManagement::IPipelineConfiguration* GetCurrentConfiguration() const override {
        return configured ? this : nullptr;
    }
    std::unique_ptr<MaxSDK::ColorManagement::IColorConverter> CreateColorConverter() override;
    float GetDefaultGamma() const override { return defaultGamma; }
    Color ColorFromTemperature(float kelvin) override {
        const auto found = temperatures.find(kelvin);
        return found == temperatures.end() ? Color() : found->second;
    }

    // What a scene script sets; no configuration until `configured`.
    bool configured = false;
    bool managed = true;
    std::wstring renderingSpace;
    std::wstring configPath;
    std::wstring parameterSpace;
    std::optional<Matrix> swatchConversion;  // none: the host has no such conversion
    float defaultGamma = 2.2f;
    // File rules of the OCIO configuration: a file-name ending (compared without regard to
    // case) and its colour space; the first that matches wins.
    std::vector<std::pair<std::wstring, std::wstring>> fileRules;
    // Converters made so far.
    int convertersMade = 0;
    std::map<float, Color> temperatures;

private:
    bool IsColorManaged() const override { return managed; }
    MSTR GetRenderingColorSpaceName() const override { return renderingSpace; }
    MSTR GetOCIOConfigPath() const override { return configPath; }
    MSTR GetParameterColorSpaceName() const override { return parameterSpace; }
    MSTR GetColorSpaceFromFileRules(const MCHAR* path) const override;
};

}  // namespace quorin::maxhost
