// Pipelines per feature set: the loaded variant, swaps, the background compile and its failures.
#include <gtest/gtest.h>

#include <stdexcept>

#include "common/error.h"
#include "common/test_fault.h"
#include "render/gpu/tests/gpu_test_support.h"
#include "render/pt/tests/pt_test_scenes.h"

namespace quorin {
namespace {

using testing::LogCapture;

// Follows a pipeline variant from request to use: setFeatures names the wanted set, a background
// compile builds it, and ensurePipeline swaps it in once it is ready. Until that swap the variant
// in use stays current, also when the compile fails. Variants are kept by feature mask, so going
// back to an earlier one needs no compile. The tests start from a flat diffuse scene, whose load
// leaves mask 0 current, except the last, which loads nothing.
class PathTracerPipeline : public testing::GpuTest {};

TEST_F(PathTracerPipeline, WaitingCallAfterLoadDoesNothing) {
    PathTracer pt;
    pt.load(ctx, testing::oneSquareScene(), false);
    LogCapture log;
    // False means no swap took place: the load has already made the needed variant current.
    EXPECT_FALSE(pt.ensurePipeline(true));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(pt.compileRunning());
}

TEST_F(PathTracerPipeline, NeededVariantIsCompiledInTheBackgroundThenSwapped) {
    PathTracer pt;
    pt.load(ctx, testing::oneSquareScene(), false);
    ASSERT_EQ(pt.currentFeatures(), 0u);
    const VkPipeline loaded = pt.currentPipeline();

    pt.setFeatures(kFeatureTextures | kFeatureCoat);
    LogCapture log;
    EXPECT_FALSE(pt.ensurePipeline(false));  // never blocks, never starts a compile
    EXPECT_FALSE(pt.compileRunning());
    EXPECT_EQ(pt.currentPipeline(), loaded);

    EXPECT_TRUE(pt.ensurePipeline(true));
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("pipeline [textures coat] compiled in the background (", 0), 0u) << lines[0];
    // The time in between differs from run to run, so only the start and the end of the line are
    // compared.
    EXPECT_EQ(lines[0].substr(lines[0].size() - 4), " ms)");
    EXPECT_EQ(lines[1], "pipeline swapped: [diffuse only] -> [textures coat]");
    // Textures is bit 1 and coat is bit 8, so the mask is 1 + 8 = 9.
    EXPECT_EQ(pt.currentFeatures(), 9u);
    EXPECT_NE(pt.currentPipeline(), loaded);
    EXPECT_TRUE(pt.hasPipeline(0));

    // Back to a known variant: a plain swap, no compile.
    pt.setFeatures(0);
    EXPECT_TRUE(pt.ensurePipeline(false));
    EXPECT_EQ(pt.currentPipeline(), loaded);
}

TEST_F(PathTracerPipeline, NonWaitingCallAdoptsAFinishedCompile) {
    PathTracer pt;
    pt.load(ctx, testing::oneSquareScene(), false);
    pt.setFeatures(kFeatureSpecular);
    // Started by hand, because a call that does not wait only picks up a finished compile.
    pt.startBackgroundCompile(kFeatureSpecular);
    EXPECT_TRUE(pt.compileRunning());
    // Rendering goes on with the current variant until the worker is done.
    while (!pt.ensurePipeline(false)) {
        ASSERT_NE(pt.currentPipeline(), VK_NULL_HANDLE);
    }
    EXPECT_EQ(pt.currentFeatures(), kFeatureSpecular);
    EXPECT_FALSE(pt.compileRunning());
}

TEST_F(PathTracerPipeline, ReleaseJoinsARunningCompile) {
    PathTracer pt;
    pt.load(ctx, testing::oneSquareScene(), false);
    pt.startBackgroundCompile(kFeatureAll);
    // The compile may still be running here; release has to end it before the tracer counts as
    // unloaded.
    pt.release();
    EXPECT_FALSE(pt.compileRunning());
    EXPECT_FALSE(pt.isLoaded());
}

TEST_F(PathTracerPipeline, FailedCompileFailsTheWaitingCallOnce) {
    PathTracer pt;
    pt.load(ctx, testing::oneSquareScene(), false);
    pt.setFeatures(kFeatureTransmission);
    // The fault hits one compile only: the retry at the end succeeds without disarming it.
    armTestFault("pipeline_compile");
    LogCapture log;
    try {
        pt.ensurePipeline(true);
        FAIL() << "a failed compile was not reported";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "pipeline [transmission] failed: pipeline compile refused by the test fault");
    }
    EXPECT_EQ(log.count("warning: background pipeline [transmission] failed: pipeline compile refused by "
                        "the test fault"),
              1u);
    EXPECT_EQ(pt.currentFeatures(), 0u);  // rendering keeps the current variant
    EXPECT_NE(pt.currentPipeline(), VK_NULL_HANDLE);
    // A later waiting call tries again.
    EXPECT_TRUE(pt.ensurePipeline(true));
    EXPECT_EQ(pt.currentFeatures(), kFeatureTransmission);
}

TEST_F(PathTracerPipeline, ReplacingTheCurrentVariantKeepsAPipelineCurrent) {
    PathTracer pt;
    pt.load(ctx, testing::oneSquareScene(), false);
    std::vector<uint8_t> handles;
    VkPipeline fresh = pt.createRtPipeline(0, handles);
    // Mask 0 is the variant in use, so the current handle must move to the new pipeline along with
    // the table entry.
    pt.installPipeline(0, fresh, handles);
    EXPECT_EQ(pt.currentPipeline(), fresh);
    EXPECT_EQ(pt.currentFeatures(), 0u);
    // The image still renders with the new variant.
    const std::vector<float> img = testing::traceFirstHit(ctx, pt, 4, 4);
    // Red channel of pixel (2, 2), which the red square covers: index (2 x 4 + 2) x 4 = 40.
    EXPECT_FLOAT_EQ(img[(2 * 4 + 2) * 4], 1.0f);
}

TEST_F(PathTracerPipeline, SelectingAnUncompiledVariantThrows) {
    PathTracer pt;
    pt.load(ctx, testing::oneSquareScene(), false);
    // Selecting never compiles; the variant must have been installed before.
    EXPECT_THROW(pt.selectPipeline(kFeatureCoat), std::out_of_range);
}

TEST_F(PathTracerPipeline, NothingLoadedNothingToEnsure) {
    PathTracer pt;
    // Even a waiting call returns at once without a scene, with no error.
    EXPECT_FALSE(pt.ensurePipeline(true));
}

}  // namespace
}  // namespace quorin
