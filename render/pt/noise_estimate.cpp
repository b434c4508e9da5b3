/*
 * Decides when an adaptive render may stop. A fixed sequence of sample counts says when to look,
 * the per-block error records are condensed into one percentile metric, and the stop check
 * compares that metric with the threshold. PassSizer gets the same sequence through checkpoints(),
 * so passes end exactly on the counts the stop check tests for. The estimator runs only once the
 * user callback and the time limit have let the render go on.
 */
#include "render/pt/noise_estimate.h"

#include <algorithm>
#include <cmath>

#include "common/format.h"
#include "common/log.h"

namespace quorin {

namespace {

uint64_t checkpointAfter(uint64_t r) {
    if (r < 16) return 16;
    if (r < 32) return 32;
    if (r < 64) return 64;
    // Adds a quarter, rounded up, then rounds up to a multiple of 16: 64 + 16 = 80, then 80 + 20 =
    // 100 becomes 112.
    return (r + 15 + (r + 3) / 4) & ~uint64_t(15);
}

}  // namespace

uint32_t nextNoiseCheckpoint(uint32_t n) {
    if (n >= kLastNoiseCheckpoint) return kLastNoiseCheckpoint;
    // Replays the sequence from its start, so no state is needed. The 64-bit counter cannot wrap
    // for a 32-bit n.
    uint64_t c = 16;
    while (c <= n) c = checkpointAfter(c);
    return uint32_t(c);
}

uint32_t noiseBlocks(uint32_t regionSide) {
    return uint32_t((uint64_t(regionSide) + kNoiseBlockSize - 1) / kNoiseBlockSize);
}

NoiseEstimate summarizeNoiseBlocks(const float* records, uint32_t blocksX, uint32_t blocksY) {
    NoiseEstimate e;
    e.blocksX = blocksX;
    e.blocksY = blocksY;
    const size_t count = size_t(blocksX) * blocksY;

    double sumY = 0.0, sumW = 0.0;
    for (size_t b = 0; b < count; ++b) {
        sumY += double(records[4 * b + 1]);
        sumW += double(records[4 * b + 3]);
    }
    // The key is the geometric mean luminance, the exponential of the mean log. With a key of
    // 0.25, a block error of 0.02 becomes 0.02 / 0.5 = 0.04.
    e.key = sumY > 0.0 ? std::exp(sumW / sumY) : 1.0;
    // Block errors are relative to the pixel's brightness; scaling by the key's square root
    // puts dark and bright regions on one footing.
    const double s = std::sqrt(std::max(1e-12, e.key));

    std::vector<double> values;
    values.reserve(count);
    e.blockValues.reserve(count);
    double sum = 0.0;
    for (size_t b = 0; b < count; ++b) {
        const double x = double(records[4 * b]);
        const double v = x >= 0.0 ? x / s : x;
        e.blockValues.push_back(float(v));
        if (v < 0.0 || !std::isfinite(v)) {
            ++e.blocksWithoutEstimate;
            values.push_back(kNoNoiseEstimate);
        } else {
            values.push_back(v);
            sum += v;
        }
    }
    e.mean = e.blocksWithoutEstimate < count ? sum / double(count - e.blocksWithoutEstimate) : -1.0;
    // Must return before position(), where count - 1 would wrap around.
    if (count == 0) {
        e.metric = -1.0;
        return e;
    }

    // Partial selection, each on the part above the previous position.
    const auto position = [&](double q) {
        return std::min(count - 1, size_t(std::floor(q * double(count - 1) + 0.5)));
    };
    const size_t i50 = position(0.5), i90 = position(0.9), i99 = position(0.99);
    std::nth_element(values.begin(), values.begin() + i50, values.end());
    if (i90 > i50) std::nth_element(values.begin() + i50 + 1, values.begin() + i90, values.end());
    if (i99 > i90) std::nth_element(values.begin() + i90 + 1, values.begin() + i99, values.end());
    e.p50 = values[i50];
    e.p90 = values[i90];
    e.p99 = values[i99];
    e.max = *std::max_element(values.begin() + i99, values.end());
    // With 100 blocks, p99 is index 98: one block without an estimate still leaves a metric, two
    // put the placeholder there and give -1.
    e.metric = e.p99 >= 1e29 ? -1.0 : e.p99;
    return e;
}

std::string noiseLogLine(uint32_t done, double elapsedMs, const NoiseEstimate& e) {
    return format(
        "  noise @ %u spp, %.0f ms: metric %.5f (blocks mean %.5f p50 %.5f p90 %.5f p99 %.5f max %.5f, "
        "%u of %u without estimate, key %.4f), estimate GPU %.3f ms",
        done, elapsedMs, e.metric, e.mean, e.p50, e.p90, e.p99, e.max, e.blocksWithoutEstimate, e.blocksX * e.blocksY,
        e.key, e.gpuMs);
}

// params is held by reference, here and in userAndTime_, so it must outlive this object.
AdaptiveStopCheck::AdaptiveStopCheck(const PtRenderParams& params, double startMs, Estimator estimate)
    : params_(params), startMs_(startMs), userAndTime_(params, startMs), estimate_(std::move(estimate)) {}

std::function<uint32_t(uint32_t)> AdaptiveStopCheck::checkpoints(const PtRenderParams& params) {
    if (params.noiseThreshold > 0) return nextNoiseCheckpoint;
    return nullptr;
}

bool AdaptiveStopCheck::operator()(uint32_t done, uint32_t passes) {
    if (!userAndTime_(done, passes)) {
        reason_ = userAndTime_.reason();
        return false;
    }
    // done is a checkpoint exactly when it is the first one above done - 1. At the full sample
    // count there is nothing left to save, so no estimate is made.
    if (!(params_.noiseThreshold > 0) || done >= params_.spp || done < 16 || done != nextNoiseCheckpoint(done - 1))
        return true;
    if (!estimate_) return true;

    const NoiseEstimate e = estimate_();
    ++estimates_;
    estimateGpuMs_ += e.gpuMs;
    lastMetric_ = e.metric;
    if (params_.noiseLog) log("%s", noiseLogLine(done, steadyNowMs() - startMs_, e).c_str());
    if (e.metric >= 0.0 && e.metric <= double(params_.noiseThreshold)) {
        reason_ = kStopNoise;
        return false;
    }
    return true;
}

}  // namespace quorin
