#pragma once

// The host-side rules of the render loop, free of Vulkan: the render region, pass sizing under
// the GPU time budget, the stop check and the dropped-sample count. A pass is one ray dispatch;
// the operating system resets a GPU that stays busy too long, so each pass is sized to take
// about kPassTargetMs of GPU time, learning the cost per sample from the pass before.
//
// A render's first pass holds one sample. Before a pass has run, a render's cost per sample can
// only be guessed, and a guess from the frame's size is far off where it matters: a small frame
// or region keeps only a few GPU threads busy, each working through every sample of the pass in
// turn, so a guessed first pass of thousands of samples could run past the backstop and lose
// the render. The fixed-size jobs (the BSDF test, the energy tables) know their cost and start
// from it.

#include "render/pt/render_params.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace quorin {

inline constexpr double kPassTargetMs = 45.0;     // GPU time one pass aims for
inline constexpr double kPassBudgetMs = 50.0;     // the budget shown in the pass log
inline constexpr double kPassBackstopMs = 150.0;  // a longer pass fails the render
inline constexpr uint32_t kMaxPassSpp = 65536;
inline constexpr double kIdleGapMs = 500.0;  // after this long idle the first pass is cautious
inline constexpr double kIdleEstimateFactor = 8.0;

// The launch rectangle of a render: the job's region when it is a non-empty window inside the
// frame, else the whole frame.
struct RenderRegion {
    uint32_t x = 0, y = 0, w = 0, h = 0;
    bool wholeFrame = true;
};
RenderRegion resolveRegion(const PtRenderParams& params);

// Depth limits as the render applies them: maxDepth in 1..1024, rrDepth at least 1.
uint32_t clampMaxDepth(uint32_t maxDepth);
uint32_t clampRrDepth(uint32_t rrDepth);

// The estimate of a job whose cost per sample is unknown until a pass has measured it.
inline constexpr double kCostUnknown = 0.0;

// Milliseconds on the steady clock (the clock behind lastSubmitMs).
double steadyNowMs();

// The samples of a pass that would leave a remainder under half its own size: the last two
// passes then share what is left (the larger first), so a render never ends on a pass of a
// few samples that costs a whole pass's overhead. Only ever makes a pass smaller, so every
// limit the pass was sized under still holds, and it adds no pass.
uint32_t withoutSmallTail(uint32_t n, uint32_t left);

// Chooses the sample count of each pass. Checkpoints, when given, are sample counts at which
// a pass must end (the noise estimate looks at the image there).
class PassSizer {
public:
    // msSinceLastSubmit > kIdleGapMs makes the first estimate eight times larger; with
    // kCostUnknown the first pass holds one sample.
    PassSizer(double msPerSppEstimate, double msSinceLastSubmit);

    // Samples of the next pass, given the samples done so far; sets cut when a checkpoint
    // shortened it.
    uint32_t next(uint32_t done, uint32_t total, const std::function<uint32_t(uint32_t)>& checkpoint, bool& cut) const;
    // Learns from a finished pass of n samples that took gpuMs.
    void record(uint32_t n, bool cut, double gpuMs);

    double estimate() const { return estimate_; }

private:
    double estimate_;
    uint32_t previous_ = 0;
};

// The interactive pass of the render server: its budget is the job's (12 ms right after a
// change, 40 ms later), 50 ms when unset or larger, and a pass aims at 90 % of it.
inline constexpr double kTimedPassMaxBudgetMs = 50.0;
inline constexpr double kTimedPassBudgetShare = 0.9;
double timedPassBudget(double passBudgetMs);
// Samples of the next timed pass: one while the cost per sample is unmeasured (kCostUnknown),
// then what fits the budget share at the measured cost (eight times the cost after an idle gap
// of over kIdleGapMs), at most twice the previous pass, at least 1, at most sppLeft, and
// withoutSmallTail.
uint32_t timedPassSpp(double budgetMs, double msPerSpp, double msSinceLastPass, uint32_t previousSpp, uint32_t sppLeft);

// Throws when a pass ran past the backstop.
void checkPassBackstop(double gpuMs);

// The size rules of one ray dispatch: the compute grid, the ray-dispatch invocation limit and
// the storage-buffer range the accumulation buffer needs.
struct DispatchLimits {
    uint64_t maxX = 0;  // maxComputeWorkGroupCount[0] x maxComputeWorkGroupSize[0]
    uint64_t maxY = 0;
    uint64_t maxInvocations = 0;  // maxRayDispatchInvocationCount
    uint64_t maxStorageBufferRange = 0;
    std::string gpuName;
};
void checkRenderSizeAgainst(uint32_t width, uint32_t height, const DispatchLimits& limits);

// Sets every pixel's alpha (its finite sample count) to 1; returns the samples dropped as
// non-finite, counted only for a whole-frame render (pixels outside a region were not traced).
uint64_t finishAccumulatedImage(float* rgba, size_t pixels, uint32_t sppDone, bool wholeFrame);

// The stop check the render runs after each pass: the caller's callback first (user), then the
// time limit. Records why it stopped.
class RenderStopCheck {
public:
    RenderStopCheck(const PtRenderParams& params, double startMs);
    bool operator()(uint32_t done, uint32_t passes);
    uint32_t reason() const { return reason_; }

    // Whether the render needs a per-pass check at all.
    static bool needed(const PtRenderParams& params);

private:
    const PtRenderParams& params_;
    double startMs_;
    uint32_t reason_ = kStopNone;
};

}  // namespace quorin
