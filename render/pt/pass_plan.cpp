/*
 * Holds the arithmetic and limits behind the render loop. A pass size starts from the measured
 * cost per sample, is capped at twice the previous pass, is evened out against the samples left
 * and may be cut at a checkpoint; the measured time then goes back through PassSizer::record for
 * the next choice. The timed variant applies the same steps without checkpoints and takes its
 * history as arguments. The remaining functions check sizes and times, finish the image and decide
 * whether to stop between passes.
 */
#include "render/pt/pass_plan.h"

#include <algorithm>
#include <cmath>

#include "common/error.h"
#include "common/format.h"
#include "common/scene/validate.h"

namespace quorin {

RenderRegion resolveRegion(const PtRenderParams& p) {
    RenderRegion r;
    // The strict comparisons reject empty and reversed windows before the unsigned subtractions
    // below could wrap.
    if (p.regionX0 < p.regionX1 && p.regionY0 < p.regionY1 && p.regionX1 <= p.width && p.regionY1 <= p.height) {
        r.x = p.regionX0;
        r.y = p.regionY0;
        r.w = p.regionX1 - p.regionX0;
        r.h = p.regionY1 - p.regionY0;
        r.wholeFrame = r.w == p.width && r.h == p.height;
    } else {
        r.w = p.width;
        r.h = p.height;
    }
    return r;
}

uint32_t clampMaxDepth(uint32_t maxDepth) { return std::clamp<uint32_t>(maxDepth, 1, 1024); }

uint32_t clampRrDepth(uint32_t rrDepth) { return std::max<uint32_t>(rrDepth, 1); }

double steadyNowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

uint32_t withoutSmallTail(uint32_t n, uint32_t left) {
    // With n = 100 and 130 left, the remainder 30 is under half of 100, so the passes become 65
    // and 65. With 150 left, 100 stays and 50 follow.
    if (n >= left || 2ull * (left - n) >= n) return n;
    return left - left / 2;
}

PassSizer::PassSizer(double msPerSppEstimate, double msSinceLastSubmit)
    : estimate_(msSinceLastSubmit > kIdleGapMs ? msPerSppEstimate * kIdleEstimateFactor : msPerSppEstimate) {}

uint32_t PassSizer::next(uint32_t done, uint32_t total, const std::function<uint32_t(uint32_t)>& checkpoint,
                         bool& cut) const {
    cut = false;
    uint32_t n = 1;
    if (estimate_ > kCostUnknown) {
        const double fit = std::floor(kPassTargetMs / estimate_);
        // The cap is compared as a double because converting a value beyond 32 bits would be
        // undefined. A cost above the target gives 0, raised to one sample.
        n = fit >= kMaxPassSpp ? kMaxPassSpp : std::max<uint32_t>(1, uint32_t(fit));
    }
    if (previous_ > 0) n = uint32_t(std::min<uint64_t>(n, 2ull * previous_));
    // done must not exceed total, or the unsigned difference wraps.
    n = withoutSmallTail(std::min(n, total - done), total - done);
    if (checkpoint) {
        const uint32_t c = checkpoint(done);
        // The last checkpoint is returned again once passed; c > done ignores it then.
        if (c > done && c - done < n) {
            n = c - done;
            cut = true;
        }
    }
    return n;
}

void PassSizer::record(uint32_t n, bool cut, double gpuMs) {
    // A cut pass says nothing about what the GPU can take. After 40 samples, a pass cut to 4 keeps
    // 40, so the next may reach 80 instead of 8.
    previous_ = cut ? std::max(previous_, n) : n;
    // The floor keeps a zero timer reading from looking like kCostUnknown.
    estimate_ = std::max(1e-6, gpuMs / n);
}

double timedPassBudget(double passBudgetMs) {
    return passBudgetMs > 0 && passBudgetMs <= kTimedPassMaxBudgetMs ? passBudgetMs : kTimedPassMaxBudgetMs;
}

uint32_t timedPassSpp(double budgetMs, double msPerSpp, double msSinceLastPass, uint32_t previousSpp,
                      uint32_t sppLeft) {
    if (sppLeft == 0) return 0;
    uint32_t n = 1;
    if (msPerSpp > kCostUnknown) {
        const double estimate = msSinceLastPass > kIdleGapMs ? msPerSpp * kIdleEstimateFactor : msPerSpp;
        // With a 40 ms budget and 0.25 ms per sample, 36 / 0.25 gives 144 samples; after an idle
        // gap the cost counts as 2 ms and 18 fit.
        const double fit = std::floor(budgetMs * kTimedPassBudgetShare / std::max(1e-6, estimate));
        n = fit >= kMaxPassSpp ? kMaxPassSpp : std::max<uint32_t>(1, uint32_t(fit));
        if (previousSpp > 0) n = uint32_t(std::min<uint64_t>(n, 2ull * previousSpp));
    }
    return withoutSmallTail(std::min(n, sppLeft), sppLeft);
}

void checkPassBackstop(double gpuMs) {
    if (gpuMs > kPassBackstopMs)
        throwError(format("a pass took %.1f ms on the GPU (TDR backstop %.0f ms)", gpuMs, kPassBackstopMs));
}

void checkRenderSizeAgainst(uint32_t width, uint32_t height, const DispatchLimits& limits) {
    checkResolution(width, height, "render");
    const uint64_t pixels = uint64_t(width) * height;
    if (width > limits.maxX || height > limits.maxY || pixels > limits.maxInvocations) {
        throwError(
            format("render: %ux%u (%llu pixels) exceeds the single ray dispatch limit of %s (%llu "
                   "invocations, %llux%llu); frames this large are rendered in tiles from M3",
                   width, height, (unsigned long long)pixels, limits.gpuName.c_str(),
                   (unsigned long long)limits.maxInvocations, (unsigned long long)limits.maxX,
                   (unsigned long long)limits.maxY));
    }
    // The accumulation buffer takes 16 bytes per pixel, four floats.
    if (limits.maxStorageBufferRange < 16 * pixels) {
        throwError(
            format("render: %ux%u needs a %.1f GiB accumulation buffer, over the device storage buffer "
                   "limit of %.1f GiB on %s; frames this large are rendered in tiles from M3",
                   width, height, 16.0 * double(pixels) / 1073741824.0,
                   double(limits.maxStorageBufferRange) / 1073741824.0, limits.gpuName.c_str()));
    }
}

uint64_t finishAccumulatedImage(float* rgba, size_t pixels, uint32_t sppDone, bool wholeFrame) {
    uint64_t dropped = 0;
    for (size_t i = 0; i < pixels; ++i) {
        float& w = rgba[4 * i + 3];
        // The alpha must be read before it is overwritten: 64 samples done and an alpha of 62 mean
        // 2 dropped. A second call on the same image would count wrongly.
        if (wholeFrame && w < float(sppDone)) dropped += uint64_t(std::lround(double(sppDone) - double(w)));
        w = 1.0f;
    }
    return dropped;
}

RenderStopCheck::RenderStopCheck(const PtRenderParams& params, double startMs) : params_(params), startMs_(startMs) {}

bool RenderStopCheck::needed(const PtRenderParams& params) {
    return bool(params.onPass) || params.noiseThreshold > 0 || params.timeLimitMs > 0;
}

bool RenderStopCheck::operator()(uint32_t done, uint32_t passes) {
    if (params_.onPass && !params_.onPass(done, passes)) {
        reason_ = kStopUser;
        return false;
    }
    const double elapsed = steadyNowMs() - startMs_;
    // A render that has all its samples counts as finished, not as stopped by time. The limit is
    // seen only between passes, so a render can overrun it by part of a pass.
    if (params_.timeLimitMs > 0 && elapsed >= params_.timeLimitMs && done < params_.spp) {
        reason_ = kStopTime;
        return false;
    }
    return true;
}

}  // namespace quorin
