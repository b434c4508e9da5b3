#pragma once

// The adaptive stop of a render: the sample counts at which the image is looked at
// (checkpoints), the noise metric taken from the per-block records of the noise pass, and the
// stop check that runs after every pass. Free of Vulkan; the GPU pass that fills the block
// records is PathTracer::estimateNoise.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "render/pt/pass_plan.h"
#include "render/pt/render_params.h"

namespace quorin {

// Noise pass blocks are 16 x 16 pixels of the render region.
inline constexpr uint32_t kNoiseBlockSize = 16;
// The value a block without an estimate takes in the percentile list.
inline constexpr double kNoNoiseEstimate = 1e30;
// The last checkpoint: the first value of the sequence at or above 2^30.
inline constexpr uint32_t kLastNoiseCheckpoint = 1245936512u;

// The smallest checkpoint above n: 16, 32, 64, then about a quarter more each time, rounded up
// to a multiple of 16 (80, 112, 144, 192, ...). kLastNoiseCheckpoint from there on.
uint32_t nextNoiseCheckpoint(uint32_t n);

struct NoiseEstimate {
    double metric = -1.0;  // 99th percentile of the block values; -1: no estimate
    double mean = 0.0;     // over blocks with an estimate; -1 when none has one
    double p50 = 0.0, p90 = 0.0, p99 = 0.0;
    double max = 0.0;
    double key = 1.0;  // exposure key of the region
    uint32_t blocksX = 0, blocksY = 0;
    uint32_t blocksWithoutEstimate = 0;
    std::vector<float> blockValues;  // scaled value, or the negative raw value when none
    double gpuMs = 0.0;
};

// Blocks across (or down) a region side of the given length.
uint32_t noiseBlocks(uint32_t regionSide);

// The metric and its figures from the noise pass's records: four floats per block, row by row
// (x: mean relative error, negative when the block has none; y: pixels with luminance; w: sum
// of their log luminance). gpuMs is left 0.
NoiseEstimate summarizeNoiseBlocks(const float* records, uint32_t blocksX, uint32_t blocksY);

// The log line of one estimate at `done` samples, `elapsedMs` into the render (no prefix).
std::string noiseLogLine(uint32_t done, double elapsedMs, const NoiseEstimate& estimate);

// The render's per-pass stop check, in this order: the caller's callback (user), the time
// limit (time), then at checkpoints the noise threshold (noise). A metric of -1 never stops.
class AdaptiveStopCheck {
public:
    using Estimator = std::function<NoiseEstimate()>;
    AdaptiveStopCheck(const PtRenderParams& params, double startMs, Estimator estimate);

    bool operator()(uint32_t done, uint32_t passes);

    uint32_t reason() const { return reason_; }
    uint32_t estimates() const { return estimates_; }
    double estimateGpuMs() const { return estimateGpuMs_; }
    double lastMetric() const { return lastMetric_; }

    // Whether the render needs a per-pass check, and the checkpoints it must reach exactly.
    static bool needed(const PtRenderParams& params) { return RenderStopCheck::needed(params); }
    static std::function<uint32_t(uint32_t)> checkpoints(const PtRenderParams& params);

private:
    const PtRenderParams& params_;
    double startMs_;
    RenderStopCheck userAndTime_;
    Estimator estimate_;
    uint32_t reason_ = kStopNone;
    uint32_t estimates_ = 0;
    double estimateGpuMs_ = 0.0;
    double lastMetric_ = -1.0;
};

}  // namespace quorin
