#pragma once

// What one render is asked for and what it reports.

#include <cstdint>
#include <functional>

#include "common/stop_reason.h"
#include "render/shaders/pt_records.h"

namespace quorin {

// PtRenderParams::domeSampling: how light sampling picks directions of a dome environment.
enum DomeSampling : uint32_t {
    kDomeSamplingImportance = 0,  // the dome's alias table
    kDomeSamplingUniform = 1,     // uniform sphere (test)
    kDomeSamplingCosine = 2,      // cosine-weighted (test)
};
static_assert(kEnvModeDomeUniform - kEnvModeDomeImportance == kDomeSamplingUniform &&
                  kEnvModeDomeCosine - kEnvModeDomeImportance == kDomeSamplingCosine,
              "a dome's environment mode is kEnvModeDomeImportance + its sampling");

struct PtRenderParams {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t spp = 0;        // samples per pixel to reach; 0 is refused
    uint32_t maxDepth = 16;  // 0 becomes 1, above 1024 becomes 1024
    uint32_t rrDepth = 3;    // 0 becomes 1
    uint32_t seed = 0;
    float indirectClamp = 0.0f;    // <= 0: off
    uint32_t lodMode = kLodCones;  // kLodCones, kLodMip0 or kLodBlur
    uint32_t domeSampling = kDomeSamplingImportance;
    uint32_t reserved = 0;
    double passBudgetMs = 0.0;    // interactive passes of the render server only
    float noiseThreshold = 0.0f;  // > 0: stop once the noise metric is at or below it
    double timeLimitMs = 0.0;     // > 0: stop once this much wall time has passed
    float noiseScale = 1.0f;      // <= 0 means 1
    bool noiseLog = false;
    uint32_t regionX0 = 0;  // [x0, x1) x [y0, y1); an empty or outside region = whole frame
    uint32_t regionY0 = 0;
    uint32_t regionX1 = 0;
    uint32_t regionY1 = 0;
    // Called after every pass with (samples done, passes); false stops the render.
    std::function<bool(uint32_t, uint32_t)> onPass;
};

struct PtRenderStats {
    uint32_t passes = 0;
    double gpuMsTotal = 0.0;
    double gpuMsMax = 0.0;
    double wallMs = 0.0;
    double msPerSpp = 0.0;
    double msPerSppPerMpix = 0.0;
    uint64_t droppedSamples = 0;  // non-finite samples left out of the image
    uint32_t sppDone = 0;
    bool stoppedEarly = false;  // only a user stop
    double firstPassMs = 0.0;
    uint32_t stopReason = kStopNone;  // a StopReason
    double noiseMetric = -1.0;        // -1: no estimate
    uint32_t noiseEstimates = 0;
    double noiseGpuMs = 0.0;
};

}  // namespace quorin
