#pragma once

// What the render sessions hand the frame-buffer window: float RGBA frames with a description.
// Any thread may call these; the window shows the result on the main thread.

#include <cstdint>
#include <string>

namespace quorin::max::vfb {

// The description of one frame, copied whole into the window's state.
struct VfbFrameInfo {
    uint32_t samples = 0;         // samples per pixel done
    uint32_t targetSamples = 0;   // samples per pixel asked for
    float noise = -1.0f;          // the frame's noise estimate; -1 = none
    float noiseThreshold = 0.0f;  // the job's threshold; 0 = none
    uint32_t stopReason = 0;      // a StopReason (common/stop_reason.h)
    bool converged = false;       // the last frame of its job
    double elapsedMs = 0.0;       // render time so far
    bool iprFrame = false;        // from the window's interactive render, not a final render
    bool regionActive = false;    // only the region was rendered; the rest comes from the previous image
    uint32_t regionX0 = 0, regionY0 = 0, regionX1 = 0, regionY1 = 0;  // half-open columns and rows
};

// State codes of the window.
enum VfbStateCode : int32_t { kVfbIdle = 0, kVfbRendering = 1, kVfbConverged = 2, kVfbStopped = 3 };

// Hands one frame over: width x height RGBA floats, rows top to bottom, copied before the call
// returns. A null pointer or a zero size changes nothing.
void submitVfbFrame(const float* pixels, uint32_t width, uint32_t height, const VfbFrameInfo& info);

// Sets the state code and the short reason shown after it, and tells the window.
void setVfbState(int32_t state, const std::wstring& message);

}  // namespace quorin::max::vfb
