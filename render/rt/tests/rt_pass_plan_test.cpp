#include <gtest/gtest.h>

#include "common/error.h"
#include "render/rt/rt_pass_plan.h"

namespace quorin {
namespace {

TEST(RtPassPlan, SplitsFramesByTheCostModel) {
    struct Case {
        uint32_t width, height, spp, submissions, perSubmission;
    };
    const Case cases[] = {
        {512, 512, 16, 1, 16},    // 1501 spp fit into one submission
        {3840, 2160, 64, 2, 32},  // 47 spp allowed per submission
        {64, 64, 4096, 1, 4096},  // all in one: the trace refuses more than 1024
        {3840, 2160, 47, 1, 47},  // exactly the allowance
        {3840, 2160, 48, 2, 24},
        {32768, 32768, 3, 3, 1},             // a giant frame still gets at least one sample each
        {512, 512, 0, 1, 0},                 // nothing to do: one empty submission in the plan
        {1, 1, 0xFFFFFFFFu, 11, 390451573},  // 393700787 spp allowed per submission
    };
    for (const Case& c : cases) {
        const RtPassPlan plan = planRtPasses(c.width, c.height, c.spp);
        EXPECT_EQ(plan.submissions, c.submissions) << c.width << "x" << c.height << " " << c.spp;
        EXPECT_EQ(plan.sppPerSubmission, c.perSubmission) << c.width << "x" << c.height << " " << c.spp;
        EXPECT_GE(uint64_t{plan.submissions} * plan.sppPerSubmission, c.spp);
    }
}

TEST(RtPassPlan, RefusesAnEmptySide) {
    EXPECT_THROW(planRtPasses(0, 64, 4), Error);
    EXPECT_THROW(planRtPasses(64, 0, 4), Error);
}

}  // namespace
}  // namespace quorin
