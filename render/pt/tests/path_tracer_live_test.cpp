// Live edits of a loaded scene on the software RTX stand-in: refits and rebuilds of edited
// meshes, partial updates, the texture layout that grows, staged writes and timed passes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/error.h"
#include "render/gpu/tests/gpu_test_support.h"
#include "render/pt/pass_plan.h"
#include "render/pt/tests/pt_test_scenes.h"

namespace quorin {
namespace {

using testing::LogCapture;

class PathTracerLive : public testing::GpuTest {};

// Two squares, each its own mesh, in front of the default camera.
Scene twoSquares() {
    Scene s;
    s.meshes.push_back(testing::squareMesh(1, 1, -5));
    s.meshes.push_back(testing::squareMesh(2, 1, -6));
    s.materials.push_back(testing::flatMaterial(10, 1, 0, 0));
    s.instances.push_back(testing::instanceOf(100, 1, {10}));
    s.instances.push_back(testing::instanceOf(101, 2, {10}));
    return s;
}

void shift(Mesh& mesh, float dx) {
    for (size_t i = 0; i < mesh.positions.size(); i += 3) mesh.positions[i] += dx;
}

SceneUpdate refitOf(uint64_t meshId) {
    SceneUpdate update;
    update.refitMeshIds = {meshId};
    return update;
}

TEST_F(PathTracerLive, EditedMeshesAreRefittedInPlaceUntilABuildIsDue) {
    Scene scene = twoSquares();
    PathTracer pt;
    pt.load(ctx, scene, false);
    SceneUpdateResult r;

    // The first edit builds the mesh's own structure; the next ones refit it.
    shift(scene.meshes[0], 0.01f);
    pt.applySceneUpdate(r, scene, refitOf(1));
    EXPECT_EQ(r.refits, 0u);
    EXPECT_EQ(r.blasRebuilt, 1u);
    EXPECT_FALSE(r.geometryRebuilt);
    EXPECT_TRUE(r.tlasRebuilt);
    EXPECT_EQ(r.summary.rfind("update: mesh refit, instances, lights; 0 refit(s), 1 BLAS rebuilt, TLAS rebuilt; ", 0),
              0u)
        << r.summary;
    ASSERT_EQ(pt.refitBlases().count(0), 1u);

    for (int edit = 1; edit <= 15; ++edit) {
        shift(scene.meshes[0], edit % 2 ? -0.01f : 0.01f);
        pt.applySceneUpdate(r, scene, refitOf(1));
        EXPECT_EQ(r.refits, 1u) << edit;
        EXPECT_EQ(r.blasRebuilt, 0u) << edit;
    }
    EXPECT_EQ(pt.refitBlases().at(0).refits, 15u);
    shift(scene.meshes[0], 0.01f);  // the 16th edit in a row builds afresh
    pt.applySceneUpdate(r, scene, refitOf(1));
    EXPECT_EQ(r.refits, 0u);
    EXPECT_EQ(r.blasRebuilt, 1u);
    EXPECT_EQ(pt.refitBlases().at(0).refits, 0u);

    // A bounding box of more than twice the area: a build, even right after one.
    pt.applySceneUpdate(r, scene, refitOf(1));
    EXPECT_EQ(r.refits, 1u);
    for (size_t i = 0; i < scene.meshes[0].positions.size(); i += 3) {
        scene.meshes[0].positions[i] *= 1.5f;
        scene.meshes[0].positions[i + 1] *= 1.5f;
    }
    pt.applySceneUpdate(r, scene, refitOf(1));
    EXPECT_EQ(r.blasRebuilt, 1u);
    EXPECT_EQ(r.refits, 0u);

    // The refitted structure is the mesh where it is now: the image is the one of the same
    // scene loaded afresh.
    shift(scene.meshes[0], 0.4f);
    pt.applySceneUpdate(r, scene, refitOf(1));
    EXPECT_EQ(r.refits, 1u);
    const std::vector<float> refitted = testing::traceFirstHit(ctx, pt, 24, 24);
    {
        PathTracer fresh;
        fresh.load(ctx, scene, false);
        EXPECT_EQ(testing::traceFirstHit(ctx, fresh, 24, 24), refitted);
    }

    // Other index data with the same counts no longer fits: the geometry is rebuilt.
    std::swap(scene.meshes[0].indices[1], scene.meshes[0].indices[2]);
    pt.applySceneUpdate(r, scene, refitOf(1));
    EXPECT_TRUE(r.geometryRebuilt);
    EXPECT_EQ(r.blasRebuilt, 3u);  // both meshes and the light quad
    EXPECT_TRUE(pt.refitBlases().empty());

    // Nothing changed: nothing done.
    pt.applySceneUpdate(r, scene, SceneUpdate{});
    EXPECT_FALSE(r.tlasRebuilt);
    EXPECT_FALSE(r.geometryRebuilt);
    EXPECT_EQ(r.summary.rfind("update: nothing; 0 refit(s); pipeline ", 0), 0u) << r.summary;

    PathTracer empty;
    EXPECT_THROW(
        {
            try {
                empty.applySceneUpdate(r, scene, SceneUpdate{});
            } catch (const Error& e) {
                EXPECT_STREQ(e.what(), "update: no scene loaded");
                throw;
            }
        },
        Error);
}

TEST_F(PathTracerLive, TexturesBeyondTheLayoutsCapacityGrowIt) {
    Scene scene = testing::oneSquareScene();
    auto texture = [](uint64_t id) {
        Texture t;
        t.id = id;
        t.name = "t";
        t.pixelFormat = kPixelFormatRgba8;
        t.width = t.height = 1;
        t.pixels = {200, 100, 50, 255};
        return t;
    };
    scene.textures.push_back(texture(1));
    PathTracer pt;
    pt.load(ctx, scene, false);
    const uint32_t capacity = pt.textureSlots();
    SceneUpdate update;
    update.textures = true;
    for (uint64_t id = 2; scene.textures.size() <= capacity; ++id) {
        scene.textures.push_back(texture(id));
        update.textureIds.push_back(id);
    }
    SceneUpdateResult r;
    LogCapture log;
    pt.applySceneUpdate(r, scene, update);
    EXPECT_TRUE(r.texturesUploaded);
    EXPECT_GE(pt.textureSlots(), scene.textures.size());
    EXPECT_NE(r.summary.find("texture layout grown, textures, materials"), std::string::npos) << r.summary;
    EXPECT_GT(r.pipelineWaitMs, 0.0);
    ASSERT_NE(pt.currentPipeline(), VK_NULL_HANDLE);
    EXPECT_TRUE(pt.hasPipeline(pt.currentFeatures()));
    // The scene still renders through the new layout.
    const std::vector<float> image = testing::traceFirstHit(ctx, pt, 16, 16);
    EXPECT_GT(image[(8 * 16 + 8) * 4 + 0], 0.5f);
}

TEST_F(PathTracerLive, StagedWritesAndTimedPasses) {
    PathTracer pt;
    pt.load(ctx, testing::oneSquareScene(), false);

    // 150 MiB go through the 64 MiB staging buffer in three submissions, in order.
    const uint64_t bytes = 150ull << 20;
    GpuBuffer target = ctx.createBuffer(bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                                        VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    std::vector<uint32_t> data(bytes / 4);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint32_t(i * 2654435761u);
    EXPECT_EQ(pt.writeBuffer(target, 0, data.data(), bytes), 3u);
    const std::vector<uint8_t> back = testing::readBuffer(ctx, target);
    ASSERT_EQ(back.size(), bytes);
    EXPECT_EQ(std::memcmp(back.data(), data.data(), bytes), 0);
    EXPECT_EQ(pt.writeBuffer(target, 0, data.data(), 0), 0u);
    ctx.destroyBuffer(target);

    // The first timed pass holds one sample; later ones grow from the measured cost, at most
    // twofold a pass.
    PtRenderParams params;
    params.width = params.height = 8;
    params.spp = 1000;
    params.maxDepth = 2;
    params.passBudgetMs = 12;
    double gpuMs = 0;
    EXPECT_EQ(pt.runTimedPass(params, 0, 1000, gpuMs), 1u);
    EXPECT_GT(gpuMs, 0.0);
    uint32_t done = 1, previous = 1;
    for (int pass = 0; pass < 3; ++pass) {
        const uint32_t n = pt.runTimedPass(params, done, 1000 - done, gpuMs);
        EXPECT_GE(n, 1u);
        EXPECT_LE(n, 2 * previous);
        EXPECT_LT(gpuMs, kPassBackstopMs);
        done += n;
        previous = n;
    }
    EXPECT_EQ(pt.runTimedPass(params, done, 0, gpuMs), 0u);
    // Another depth is another cost: one sample again.
    params.maxDepth = 3;
    EXPECT_EQ(pt.runTimedPass(params, 0, 1000, gpuMs), 1u);
    std::vector<float> pixels(8 * 8 * 4);
    pt.readAccumInto(pixels.data(), 8, 8);
    EXPECT_FLOAT_EQ(pixels[(4 * 8 + 4) * 4 + 3], 1.0f);  // one sample accumulated after the restart
}

TEST_F(PathTracerLive, ALoadDoesNotWaitForACompileOfTheSceneBefore) {
    PathTracer pt;
    pt.load(ctx, testing::oneSquareScene(), false);
    pt.startBackgroundCompile(kFeatureAll);  // the general pipeline: by far the slowest to build
    ASSERT_TRUE(pt.compileRunning());
    pt.load(ctx, twoSquares(), false);
    // The compile went on beside the load (or had finished by the time the load ended); the new
    // scene renders, and the tracer's end waits for the compile and frees it.
    EXPECT_LE(pt.retiredCompiles(), 1u);
    EXPECT_FALSE(pt.compileRunning());
    EXPECT_FALSE(pt.hasPipeline(kFeatureAll));
    const std::vector<float> image = testing::traceFirstHit(ctx, pt, 16, 16);
    EXPECT_GT(image[(8 * 16 + 8) * 4 + 0], 0.5f);
}

// A load abandoned by its checkpoint while its pipeline compiles leaves without waiting for the
// compile, which finishes on its own; the next load and its render are not held up by it.
TEST_F(PathTracerLive, ALoadAbandonedWhileItsPipelineCompilesLeavesTheCompileBehind) {
    PathTracer pt;
    bool compiling = false;
    const auto stopWhileCompiling = [&] {
        if (!pt.compileRunning()) return;
        compiling = true;
        throw Error("stopped");
    };
    EXPECT_THROW(pt.load(ctx, twoSquares(), false, std::string(), stopWhileCompiling), Error);
    EXPECT_TRUE(compiling) << "the checkpoint ran while the pipeline compiled";
    pt.release(false);
    EXPECT_LE(pt.retiredCompiles(), 1u);
    EXPECT_FALSE(pt.compileRunning());
    EXPECT_EQ(pt.currentPipeline(), VK_NULL_HANDLE);

    pt.load(ctx, testing::oneSquareScene(), false);
    const std::vector<float> image = testing::traceFirstHit(ctx, pt, 16, 16);
    EXPECT_GT(image[(8 * 16 + 8) * 4 + 0], 0.5f);
}

}  // namespace
}  // namespace quorin
