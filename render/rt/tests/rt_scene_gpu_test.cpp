// RtScene on the GPU: the built-in scene traced at 64x64 and read back from host-visible outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/log.h"
#include "render/gpu/gpu_info.h"
#include "render/gpu/tests/gpu_test_support.h"
#include "render/gpu/vk_context.h"
#include "render/rt/rt_scene.h"

namespace quorin {
namespace {

using testing::LogCapture;

// The expected error texts below spell out 64 and 4096 pixels, so they change with this value.
constexpr uint32_t kSize = 64;
// Looks slightly down from 1.6 above the floor, so that the top row of pixels sees sky and the
// bottom centre sees floor.
const RtCamera kCamera{{0.0f, 1.6f, 5.5f}, {0.0f, 0.75f, 0.0f}, 40.0f};

// Sky colour as the miss shader computes it, for a direction d.
void skyColour(const float d[3], float out[3]) {
    if (d[1] < 0.0f) {
        out[0] = 0.12f, out[1] = 0.11f, out[2] = 0.10f;
        return;
    }
    const float t = std::clamp(d[1], 0.0f, 1.0f);
    const float low[3] = {0.95f, 0.90f, 0.85f}, high[3] = {0.35f, 0.55f, 1.0f};
    const float sunLen = std::sqrt(0.55f * 0.55f + 0.75f * 0.75f + 0.35f * 0.35f);
    const float sunDot = (d[0] * 0.55f + d[1] * 0.75f + d[2] * 0.35f) / sunLen;
    // The power keeps the sun narrow: a cosine of 0.99 already drops to about 0.134.
    const float sun = std::pow(std::max(sunDot, 0.0f), 200.0f);
    const float sunColour[3] = {14.0f, 12.5f, 10.5f};
    for (int k = 0; k < 3; ++k) out[k] = (low[k] + (high[k] - low[k]) * t) * 1.1f + sunColour[k] * sun;
}

// Direction of the centre ray of pixel (x, y), as the ray-generation shader builds it.
void pixelDirection(const RtScenePush& p, uint32_t x, uint32_t y, float d[3]) {
    // The half moves to the pixel centre: x = 0 of 64 gives -0.984375.
    const float ndcX = (x + 0.5f) / p.width * 2.0f - 1.0f;
    const float ndcY = (y + 0.5f) / p.height * 2.0f - 1.0f;
    float length = 0.0f;
    const float fwd[3] = {p.camFwd.x, p.camFwd.y, p.camFwd.z};
    const float right[3] = {p.camRight.x, p.camRight.y, p.camRight.z};
    const float up[3] = {p.camUp.x, p.camUp.y, p.camUp.z};
    for (int k = 0; k < 3; ++k) {
        // up is subtracted because y counts downward from the top row. camPos.w is the tangent of
        // half the vertical field of view, and camRight.w widens x by the aspect ratio.
        d[k] = fwd[k] + right[k] * (ndcX * p.camPos.w * p.camRight.w) - up[k] * (ndcY * p.camPos.w);
        length += d[k] * d[k];
    }
    for (int k = 0; k < 3; ++k) d[k] /= std::sqrt(length);
}

// Fixture with host-visible outputs for 64x64 pixels. scene_ is not created in SetUp, because the
// tests differ in what they do around create(): one captures its log, others call recordTrace() or
// setOutputs() themselves.
class RtSceneGpu : public testing::GpuTest {
protected:
    void SetUp() override {
        const uint64_t pixels = uint64_t{kSize} * kSize;
        const VkBufferUsageFlags usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
        const VkMemoryPropertyFlags host = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
        colour_ = ctx.createBuffer(pixels * 16, usage, host);
        albedo_ = ctx.createBuffer(pixels * 16, usage, host);
        normal_ = ctx.createBuffer(pixels * 16, usage, host);
        depth_ = ctx.createBuffer(pixels * 4, usage, host);
    }
    void TearDown() override {
        // Goes first, since it waits for the device before the output buffers its descriptors name
        // are destroyed. It also leaves nothing for the destructor of scene_ to do.
        scene_.destroy();
        for (GpuBuffer* b : {&colour_, &albedo_, &normal_, &depth_}) ctx.destroyBuffer(*b);
        setLogSink(nullptr, nullptr);
    }

    void createAndBind() {
        scene_.create(ctx);
        scene_.setOutputs({colour_.buffer, 0, colour_.size}, {albedo_.buffer, 0, albedo_.size},
                          {normal_.buffer, 0, normal_.size}, {depth_.buffer, 0, depth_.size});
    }

    // Waits for the GPU, so the mapped outputs can be read as soon as it returns.
    void trace(const RtScenePush& push) {
        VkCommandBuffer cmd = ctx.beginOneShot();
        scene_.recordTrace(cmd, push);
        ctx.submitAndWait(cmd);
    }

    // Four floats per pixel with rows of kSize, so it fits traces of that width: pixel (32, 63)
    // starts at float 16256.
    const float* colourAt(uint32_t x, uint32_t y) const {
        return static_cast<const float*>(colour_.mapped) + 4 * (y * kSize + x);
    }
    const float* albedoAt(uint32_t x, uint32_t y) const {
        return static_cast<const float*>(albedo_.mapped) + 4 * (y * kSize + x);
    }
    const float* normalAt(uint32_t x, uint32_t y) const {
        return static_cast<const float*>(normal_.mapped) + 4 * (y * kSize + x);
    }
    float depthAt(uint32_t x, uint32_t y) const { return static_cast<const float*>(depth_.mapped)[y * kSize + x]; }

    RtScene scene_;
    GpuBuffer colour_, albedo_, normal_, depth_;
};

TEST_F(RtSceneGpu, CreateLogsTheBuildsAndThePipeline) {
    std::vector<std::string> lines;
    {
        LogCapture capture;
        scene_.create(ctx);
        lines = capture.lines();
    }
    // Fatal on a mismatch, because the checks below index three lines.
    ASSERT_EQ(lines.size(), 3u);
    // rfind from position 0 tests for a prefix; the sizes and times that follow depend on the
    // device.
    EXPECT_EQ(lines[0].rfind("BLAS built: 15 primitive(s), ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("TLAS built: 1 primitive(s), ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("RT pipeline ready: 3 groups, handle ", 0), 0u) << lines[2];
    EXPECT_NE(lines[2].find(", 15 triangles"), std::string::npos) << lines[2];
    EXPECT_EQ(scene_.triangleCount(), 15u);
}

TEST_F(RtSceneGpu, DebugTraceShowsFloorColourAndSkyDepth) {
    createAndBind();
    const RtScenePush push = RtScene::makePush(kCamera, kSize, kSize, kRtModeDebug, 1, 1000, 0, 0, 0);
    trace(push);

    // Bottom centre: the floor, facing up: (0.5 + 0.5 N) * 0.6 * 1.5.
    const float* floor = colourAt(kSize / 2, kSize - 1);
    // N is (0, 1, 0), so red and blue are 0.5 * 0.9 and green is 1.0 * 0.9.
    EXPECT_NEAR(floor[0], 0.45f, 1e-5f);
    EXPECT_NEAR(floor[1], 0.90f, 1e-5f);
    EXPECT_NEAR(floor[2], 0.45f, 1e-5f);
    EXPECT_EQ(floor[3], 1.0f);
    const float* floorNormal = normalAt(kSize / 2, kSize - 1);
    EXPECT_NEAR(floorNormal[1], 1.0f, 1e-5f);
    EXPECT_EQ(floorNormal[3], 1.0f);
    // From 1.6 above the floor this ray lands about 3.4 units away, well within 10.
    EXPECT_GT(depthAt(kSize / 2, kSize - 1), 0.0f);
    EXPECT_LT(depthAt(kSize / 2, kSize - 1), 10.0f);
    EXPECT_NEAR(albedoAt(kSize / 2, kSize - 1)[0], 0.6f, 1e-6f);

    // Top row: sky, at the far depth, with an empty normal.
    for (uint32_t x : {0u, kSize / 2, kSize - 1}) {
        EXPECT_EQ(depthAt(x, 0), 10000.0f) << x;
        const float* n = normalAt(x, 0);
        EXPECT_EQ(n[0], 0.0f);
        EXPECT_EQ(n[1], 0.0f);
        EXPECT_EQ(n[2], 0.0f);
        EXPECT_EQ(n[3], 0.0f);
        float d[3], sky[3];
        // At the top centre d[1] is about 0.19, so red comes to (0.95 - 0.6 * 0.19) * 1.1, about
        // 0.92; the sun adds nothing there, since the ray points away from it.
        pixelDirection(push, x, 0, d);
        skyColour(d, sky);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(colourAt(x, 0)[k], sky[k], 1e-4f) << x << " " << k;
    }

    // The leaning triangle (material 1) shows its barycentrics, which sum to 1; the box is blue-ish.
    int barycentric = 0, box = 0;
    // Pixels are found by their albedo rather than by position, so the test does not depend on
    // exact outlines.
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x) {
            const float* a = albedoAt(x, y);
            // Red 0.75 and green 0.2 identify material 1; the box has 0.2 in red and 0.75 in blue.
            if (std::fabs(a[0] - 0.75f) < 1e-6f && std::fabs(a[1] - 0.2f) < 1e-6f) {
                const float* c = colourAt(x, y);
                EXPECT_NEAR(c[0] + c[1] + c[2], 1.0f, 1e-4f) << x << "," << y;
                ++barycentric;
            }
            if (std::fabs(a[2] - 0.75f) < 1e-6f && std::fabs(a[0] - 0.2f) < 1e-6f) ++box;
        }
    }
    // The sum check runs on matching pixels only, so without this minimum it would pass on an
    // image that shows no triangle.
    EXPECT_GT(barycentric, 10);
    EXPECT_GT(box, 10);
}

// Two dispatches share the outputs: the first starts with prevCount 0 and traces 2 samples, so the
// second passes 2. Depth has to keep the exact first value while the colour moves.
TEST_F(RtSceneGpu, PathTracingAccumulatesAndKeepsTheFirstDepth) {
    createAndBind();
    trace(RtScene::makePush(kCamera, kSize, kSize, kRtModePathTraceFixedJitter, 2, 7, 0, 0.0f, 0.0f));
    const float firstDepth = depthAt(kSize / 2, kSize - 1);
    EXPECT_EQ(depthAt(kSize / 2, 0), 10000.0f);
    EXPECT_EQ(albedoAt(kSize / 2, 0)[0], 0.5f);  // mode 2: sky albedo is 0.5
    const float afterFirst = colourAt(kSize / 2, kSize - 1)[1];

    // A later dispatch blends in and leaves the depth alone, even with another jitter.
    trace(RtScene::makePush(kCamera, kSize, kSize, kRtModePathTraceFixedJitter, 2, 8, 2, 0.4f, 0.4f));
    EXPECT_EQ(depthAt(kSize / 2, kSize - 1), firstDepth);
    EXPECT_EQ(depthAt(kSize / 2, 0), 10000.0f);
    const float* floor = colourAt(kSize / 2, kSize - 1);
    EXPECT_EQ(floor[3], 1.0f);
    EXPECT_GT(floor[1], 0.0f);
    EXPECT_TRUE(std::isfinite(floor[0]) && std::isfinite(floor[1]) && std::isfinite(floor[2]));
    // Another seed and jitter change the blend, so an equal value would mean that the second
    // dispatch had no effect.
    EXPECT_NE(floor[1], afterFirst);
    EXPECT_NEAR(normalAt(kSize / 2, kSize - 1)[1], 1.0f, 1e-5f);
}

// Uses one command buffer for refused and accepted traces and never submits it; each refusal is
// recognised by its text.
TEST_F(RtSceneGpu, RefusesBadTracesBeforeRecording) {
    scene_.create(ctx);
    VkCommandBuffer cmd = ctx.beginOneShot();
    const auto errorOf = [&](const RtScenePush& push) -> std::string {
        try {
            scene_.recordTrace(cmd, push);
        } catch (const Error& e) {
            return e.what();
        }
        return "(recorded)";
    };
    EXPECT_EQ(errorOf(RtScene::makePush(kCamera, kSize, kSize, 0, 1, 0, 0, 0, 0)),
              "RtScene::recordTrace before setOutputs");
    scene_.setOutputs({colour_.buffer, 0, colour_.size}, {albedo_.buffer, 0, albedo_.size},
                      {normal_.buffer, 0, normal_.size}, {depth_.buffer, 0, depth_.size});
    for (uint32_t spp : {0u, 1025u}) {
        EXPECT_EQ(errorOf(RtScene::makePush(kCamera, kSize, kSize, 1, spp, 0, 0, 0, 0)),
                  "spp per dispatch must be 1..1024 (TDR guard)");
    }
    // 64x65 is 4160 pixels, 64 more than fit.
    EXPECT_EQ(errorOf(RtScene::makePush(kCamera, kSize, kSize + 1, 0, 1, 0, 0, 0, 0)),
              "RtScene::recordTrace: a 64x65 trace does not fit the bound outputs (4096 pixels each)");
    // Zero pixels would fit, so this depends on the separate test for an empty side.
    EXPECT_EQ(errorOf(RtScene::makePush(kCamera, 0, kSize, 0, 1, 0, 0, 0, 0)),
              "RtScene::recordTrace: a 0x64 trace does not fit the bound outputs (4096 pixels each)");
    EXPECT_EQ(errorOf(RtScene::makePush(kCamera, kSize, kSize, 1, 1, 0, 0, 0, 0)), "(recorded)");
    EXPECT_EQ(errorOf(RtScene::makePush(kCamera, kSize, kSize, 1, 1024, 0, 0, 0, 0)), "(recorded)");
    // Freed before the rebinding, which would invalidate the traces recorded in it.
    freeCommandBuffer(ctx, cmd);  // never submitted

    // A smaller depth output shrinks what fits.
    scene_.setOutputs({colour_.buffer, 0, colour_.size}, {albedo_.buffer, 0, albedo_.size},
                      {normal_.buffer, 0, normal_.size}, {depth_.buffer, 0, depth_.size - 4});
    cmd = ctx.beginOneShot();
    // 16380 bytes of depth hold 4095 pixels, and the smallest output decides.
    EXPECT_EQ(errorOf(RtScene::makePush(kCamera, kSize, kSize, 0, 1, 0, 0, 0, 0)),
              "RtScene::recordTrace: a 64x64 trace does not fit the bound outputs (4095 pixels each)");
    freeCommandBuffer(ctx, cmd);
}

// Varies the first and last of the four outputs while the middle two stay valid.
TEST_F(RtSceneGpu, SetOutputsRefusesRangesItCannotBind) {
    scene_.create(ctx);
    const auto errorOf = [&](const RtBufferRange& colour, const RtBufferRange& depth) -> std::string {
        try {
            scene_.setOutputs(colour, {albedo_.buffer, 0, albedo_.size}, {normal_.buffer, 0, normal_.size}, depth);
        } catch (const Error& e) {
            return e.what();
        }
        return "(bound)";
    };
    const std::string explicitRanges = "RtScene::setOutputs needs four buffers with explicit, non-empty ranges";
    EXPECT_EQ(errorOf({colour_.buffer, 0, VK_WHOLE_SIZE}, {depth_.buffer, 0, depth_.size}), explicitRanges);
    EXPECT_EQ(errorOf({colour_.buffer, 0, colour_.size}, {depth_.buffer, 0, 0}), explicitRanges);
    // The range of 16 is acceptable, so the null handle alone causes the refusal.
    EXPECT_EQ(errorOf({VK_NULL_HANDLE, 0, 16}, {depth_.buffer, 0, depth_.size}), explicitRanges);
    // Widened before adding, since the limit is a 32-bit value that may be close to its maximum.
    const uint64_t tooLarge = uint64_t{ctx.properties.limits.maxStorageBufferRange} + 16;
    // Only the prefix is compared: it is the caller name that setOutputs() passes to the range
    // check.
    EXPECT_EQ(errorOf({colour_.buffer, 0, tooLarge}, {depth_.buffer, 0, depth_.size}).rfind("RtScene::setOutputs: ", 0),
              0u);
    EXPECT_EQ(errorOf({colour_.buffer, 0, colour_.size}, {depth_.buffer, 0, depth_.size}), "(bound)");
}

TEST_F(RtSceneGpu, DestroyIsSafeTwiceAndBeforeCreate) {
    RtScene never;
    never.destroy();
    never.destroy();
    scene_.create(ctx);
    EXPECT_TRUE(scene_.created());
    scene_.destroy();
    EXPECT_FALSE(scene_.created());
    scene_.destroy();
}

}  // namespace
}  // namespace quorin
