#pragma once

// The stand-in host's colour-pipeline manager. It knows only what it was told: whether colour
// management is on, the rendering and parameter colour spaces, the OCIO configuration file,
// the conversions between named spaces (each a 3 x 3 matrix, optionally followed by a square
// of every channel so that it is not linear), and the frame buffer's viewing pipeline (a
// matrix, then a power of 1 / gamma on non-negative values).

#include <array>
#include <map>
#include <optional>
#include <utility>

#include "platform/maxsdk/colour_pipeline.h"

namespace quorin::maxhost {

using Matrix3x3 = std::array<float, 9>;  // rows
inline constexpr Matrix3x3 kIdentity3x3 = {1, 0, 0, 0, 1, 0, 0, 0, 1};

struct ColourConversionSpec {
    Matrix3x3 matrix = kIdentity3x3;
    bool squared = false;  // each output channel squared after the matrix
};

struct ViewingPipelineSpec {
    Matrix3x3 matrix = kIdentity3x3;
    float gamma = 1.0f;
    bool hasConverter = true;  // false: the pipeline comes without a pixel converter
};

class FakeColourPipeline final : public MaxSDK::ColorManagement::IColorPipelineMgr,
                                 public MaxSDK::ColorManagement::IPipelineConfiguration {
public:
    // IColorPipelineMgr
    const IPipelineConfiguration* GetCurrentConfiguration() const override { return this; }
    std::unique_ptr<MaxSDK::ColorManagement::IColorConverter> CreateColorConverter() override;
    std::unique_ptr<MaxSDK::ColorManagement::IColorConverter> CreateColorConverter(const MCHAR* sourceSpace,
                                                                                   const MCHAR* targetSpace) override;
    float GetDefaultGamma() const override { return defaultGamma_; }
    std::unique_ptr<MaxSDK::ColorManagement::IColorPipeline> GetViewingPipeline(int target, int view,
                                                                                int flags) override;

    // IPipelineConfiguration
    bool IsColorManaged() const override { return managed_; }
    MSTR GetRenderingColorSpaceName() const override { return renderingSpace_; }
    MSTR GetOCIOConfigPath() const override { return configPath_; }
    MSTR GetParameterColorSpaceName() const override { return parameterSpace_; }
    MSTR GetColorSpaceFromFileRules(const MCHAR*) const override { return {}; }

    // What the host is told.
    void setManaged(bool managed) { managed_ = managed; }
    void setRenderingSpace(MSTR name) { renderingSpace_ = std::move(name); }
    void setConfigPath(MSTR path) { configPath_ = std::move(path); }
    void setParameterSpace(MSTR name) { parameterSpace_ = std::move(name); }
    void setDefaultGamma(float gamma) { defaultGamma_ = gamma; }
    void setConversion(const MSTR& source, const MSTR& target, ColourConversionSpec spec) {
        conversions_[{source, target}] = spec;
    }
    // The frame buffer's viewing pipeline; none removes it.
    void setViewingPipeline(std::optional<ViewingPipelineSpec> spec) { viewing_ = spec; }

private:
    bool managed_ = false;
    MSTR renderingSpace_;
    MSTR configPath_;
    MSTR parameterSpace_;
    float defaultGamma_ = 2.2f;
    std::map<std::pair<MSTR, MSTR>, ColourConversionSpec> conversions_;
    std::optional<ViewingPipelineSpec> viewing_;
};

}  // namespace quorin::maxhost
