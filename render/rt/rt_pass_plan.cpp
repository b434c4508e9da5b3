/*
 * Turns the linear cost model into a number of equal submissions, rounding the samples of each one
 * up, so a plan may trace slightly more than spp.
 */
#include "render/rt/rt_pass_plan.h"

#include <algorithm>
#include <cmath>

#include "common/error.h"
#include "common/format.h"

namespace quorin {

RtPassPlan planRtPasses(uint32_t width, uint32_t height, uint32_t spp) {
    if (width == 0 || height == 0) {
        throwError(format("test pass plan: image size %ux%u has an empty side", width, height));
    }
    const double megapixels = static_cast<double>(width) * static_cast<double>(height) / 1e6;
    // 3840x2160 costs about 1.053 ms per sample, so 47 samples fit in 50 ms.
    const double perSubmission = std::floor(kRtPassTargetMs / (megapixels * kRtCostMsPerSppMpix));
    const double submissions = std::max(1.0, std::ceil(static_cast<double>(spp) / std::max(perSubmission, 1.0)));
    RtPassPlan plan;
    plan.submissions = static_cast<uint32_t>(submissions);  // at most spp
    plan.sppPerSubmission = static_cast<uint32_t>((uint64_t{spp} + plan.submissions - 1) / plan.submissions);
    return plan;
}

}  // namespace quorin
