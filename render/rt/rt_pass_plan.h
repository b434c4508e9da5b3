#pragma once

#include <cstdint>

namespace quorin {

// Cost model of the test renderer: each GPU submission is sized to stay well below the
// operating system's GPU watchdog.
constexpr double kRtCostMsPerSppMpix = 0.127;
constexpr double kRtPassTargetMs = 50.0;
constexpr double kRtPassBackstopMs = 150.0;

struct RtPassPlan {
    uint32_t submissions = 1;
    uint32_t sppPerSubmission = 0;
};

// Splits spp samples per pixel of a width x height frame into submissions of at most
// the target GPU time. Both sides must be at least 1.
RtPassPlan planRtPasses(uint32_t width, uint32_t height, uint32_t spp);

}  // namespace quorin
