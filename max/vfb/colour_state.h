#pragma once

// The display transform the frame-buffer window converts with: the host's viewing pipeline for
// its frame buffer when it has one, else the sRGB curve. Built on the main thread, published
// whole and never changed afterwards; each build has a new generation, so images converted
// with an older one are known to be stale.

#include <cstdint>
#include <memory>
#include <string>

#include "sdk/maxsdk/colour_pipeline.h"

namespace quorin::max::vfb {

struct ColorState {
    std::unique_ptr<MaxSDK::ColorManagement::IColorPipeline> pipeline;
    std::unique_ptr<MaxSDK::ColorManagement::IPixelConverter> converter;  // none: the sRGB curve
    std::wstring label;
    int32_t generation = 0;
};
using ColorStatePtr = std::shared_ptr<const ColorState>;

inline constexpr wchar_t kSrgbCurveLabel[] = L"sRGB curve (no Max viewing pipeline)";

// Builds a ColorState from the host's colour pipeline and publishes it; nothing once the
// pipeline was released.
void updateColorState();
// updateColorState, then the image is converted again (the host's colour management changed).
void refreshVfbColorState();
// At the host's exit: no ColorState is built again; the current one is released.
void releaseVfbColorPipeline();
// The current ColorState's label (building one when there is none yet).
std::wstring vfbDisplayInfo();

}  // namespace quorin::max::vfb
