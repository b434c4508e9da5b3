/*
 * Builds display transforms and swaps them into the shared window state under stateMutex, so a
 * thread that holds the previous shared pointer keeps a complete transform. The host is asked for
 * its pipeline outside that lock. Once the release flag is set, later builds are dropped and the
 * label falls back to the sRGB curve.
 */
#include "max/vfb/colour_state.h"

#include "max/core/plugin_log.h"
#include "max/vfb/vfb_state.h"

namespace quorin::max::vfb {

namespace {

using namespace MaxSDK::ColorManagement;

// The host's codes: its frame buffer as a display target, and 32-bit float channels.
constexpr int kFrameBufferTarget = 2;
constexpr int kFloat32 = 3;

}  // namespace

void updateColorState() {
    VfbState& s = vfbState();
    {
        std::lock_guard lock(s.stateMutex);
        if (s.colourPipelineReleased) return;
    }
    auto colour = std::make_shared<ColorState>();
    colour->label = kSrgbCurveLabel;
    if (IColorPipelineMgr* manager = IColorPipelineMgr::GetInstance()) {
        std::unique_ptr<IColorPipeline> pipeline = manager->GetViewingPipeline(kFrameBufferTarget, 0, 0);
        std::unique_ptr<IPixelConverter> converter =
            pipeline ? pipeline->GetPixelConverter(kFloat32, kFloat32, 0) : nullptr;
        if (pipeline && converter) {
            colour->pipeline = std::move(pipeline);
            colour->converter = std::move(converter);
            colour->label = L"Max viewing pipeline (frame buffer)";
            const IPipelineConfiguration* settings = manager->GetCurrentConfiguration();
            if (settings && settings->IsColorManaged())
                colour->label += L", rendering space '" + settings->GetRenderingColorSpaceName() + L"'";
        }
        // A pipeline without a converter is released here; the sRGB curve stays.
    }
    std::lock_guard lock(s.stateMutex);
    if (s.colourPipelineReleased) return;  // the host exited while the pipeline was asked for
    // The number is taken under the same lock as the publication, so two builds cannot share one
    // or be published out of order.
    colour->generation = ++s.colourGenerations;
    s.colour = std::move(colour);
}

void refreshVfbColorState() {
    updateColorState();
    redisplayVfb();
}

void releaseVfbColorPipeline() {
    VfbState& s = vfbState();
    ColorStatePtr released;
    {
        std::lock_guard lock(s.stateMutex);
        s.colourPipelineReleased = true;
        // Moved out under the lock but reset after it, so the host's objects are not destroyed
        // while stateMutex is held.
        released = std::move(s.colour);
    }
    recordTrace("vfb: colour pipeline released (system shutdown)");
    released.reset();
}

std::wstring vfbDisplayInfo() {
    VfbState& s = vfbState();
    bool build;
    {
        std::lock_guard lock(s.stateMutex);
        build = !s.colour && !s.colourPipelineReleased;
    }
    // updateColorState locks stateMutex itself, so it is called between the two locked sections.
    // The colour is then read afresh, since a release may have come in between.
    if (build) updateColorState();
    std::lock_guard lock(s.stateMutex);
    return s.colour ? s.colour->label : kSrgbCurveLabel;
}

}  // namespace quorin::max::vfb
