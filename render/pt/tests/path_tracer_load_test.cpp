// PathTracer::load and release on the software RTX stand-in: records, statistics, log lines,
// acceleration structures and the errors of bad scenes.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/error.h"
#include "render/gpu/tests/gpu_test_support.h"
#include "render/pt/tests/pt_test_scenes.h"

namespace quorin {
namespace {

using testing::LogCapture;
using testing::StandInDevice;

bool hasLine(LogCapture& log, const std::string& prefix) { return log.containsPrefix(prefix); }

class PathTracerLoad : public testing::GpuTest {};

TEST_F(PathTracerLoad, OneMeshOneInstanceNoLights) {
    PathTracer pt;
    LogCapture log;
    pt.load(ctx, testing::oneSquareScene(), false);

    EXPECT_TRUE(pt.isLoaded());
    EXPECT_EQ(pt.blasCount(), 2u);  // the mesh and the light quad
    const PtLoadStats& s = pt.loadStats();
    EXPECT_EQ(s.meshes, 1u);
    EXPECT_EQ(s.instances, 1u);
    EXPECT_EQ(s.lights, 0u);
    EXPECT_EQ(s.triangles, 2u);
    EXPECT_EQ(s.instancedTriangles, 2u);
    EXPECT_EQ(s.blasCount, 2u);
    EXPECT_EQ(s.blasSubmissions, 1u);
    EXPECT_GT(s.geometryBytes, 0u);
    EXPECT_GT(s.blasBytes, 0u);
    EXPECT_GT(s.tlasBytes, 0u);
    EXPECT_GT(s.peakScratchBytes, 0u);
    EXPECT_GT(s.tablesBytes, 0u);
    EXPECT_GT(s.textureBytes, 0u);  // the placeholder texel
    EXPECT_EQ(s.textureCount, 0u);
    EXPECT_GE(s.totalMs, s.pipelineMs);

    EXPECT_EQ(pt.features(), 0u);  // a flat diffuse material
    EXPECT_EQ(pt.currentFeatures(), 0u);
    EXPECT_NE(pt.currentPipeline(), VK_NULL_HANDLE);
    EXPECT_EQ(pt.textureSlots(), 64u);
    EXPECT_EQ(pt.textures().imageInfos.size(), 1u);
    EXPECT_FALSE(pt.textures().loaded[0]);
    EXPECT_EQ(pt.lightEntries(), 0u);

    EXPECT_EQ(log.count("shader features: diffuse only"), 1u);
    EXPECT_TRUE(hasLine(log, "BLAS batch 1: 2 BLAS, 4 triangles, GPU "));
    EXPECT_TRUE(hasLine(log, "TLAS: 1 instances (1 geometry + 0 light quads), GPU "));
    EXPECT_FALSE(hasLine(log, "texture 0:"));  // the placeholder gets no line

    // The first hit of the centre pixel is the red square, a corner pixel misses.
    const std::vector<float> img = testing::traceFirstHit(ctx, pt, 8, 8);
    const size_t centre = (4 * 8 + 4) * 4, corner = 0;
    EXPECT_FLOAT_EQ(img[centre + 0], 1.0f);
    EXPECT_FLOAT_EQ(img[centre + 1], 0.0f);
    EXPECT_FLOAT_EQ(img[corner + 0], 0.0f);
    EXPECT_FLOAT_EQ(img[centre + 3], 1.0f);

    pt.release();
    EXPECT_FALSE(pt.isLoaded());
    pt.release();  // twice is harmless
}

TEST_F(PathTracerLoad, SecondLoadReplacesTheFirst) {
    PathTracer pt;
    Scene two = testing::oneSquareScene();
    two.meshes.push_back(testing::squareMesh(2, 1, -3));
    two.instances.push_back(testing::instanceOf(101, 2, {}));
    two.instances.push_back(testing::instanceOf(102, 2, {}));
    pt.load(ctx, two, false);
    EXPECT_EQ(pt.loadStats().instances, 3u);
    EXPECT_EQ(pt.blasCount(), 3u);

    pt.load(ctx, testing::oneSquareScene(), false);
    EXPECT_EQ(pt.loadStats().instances, 1u);
    EXPECT_EQ(pt.loadStats().meshes, 1u);
    EXPECT_EQ(pt.blasCount(), 2u);
}

TEST_F(PathTracerLoad, InstancesOfOneMeshGrowTheBoundsByBothPlacements) {
    PathTracer pt;
    Scene s;
    s.meshes.push_back(testing::squareMesh(1, 2, 0));
    Instance a = testing::instanceOf(1, 1, {});
    Instance b = testing::instanceOf(2, 1, {});
    b.transforms[0] = {1, 0, 0, 10, 0, 1, 0, 0, 0, 0, 1, -4};
    s.instances = {a, b};
    pt.load(ctx, s, false);
    EXPECT_EQ(pt.blasCount(), 2u);
    EXPECT_FLOAT_EQ(pt.sceneBounds().min[0], -1);
    EXPECT_FLOAT_EQ(pt.sceneBounds().max[0], 11);
    EXPECT_FLOAT_EQ(pt.sceneBounds().min[2], -4);
    EXPECT_FLOAT_EQ(pt.sceneBounds().max[2], 0);
    // The default grey material has a specular layer.
    EXPECT_EQ(pt.features(), kFeatureSpecular);
}

TEST_F(PathTracerLoad, AllFeaturesCompilesEverything) {
    PathTracer pt;
    LogCapture log;
    pt.load(ctx, testing::oneSquareScene(), true);
    EXPECT_EQ(pt.features(), 15u);
    EXPECT_EQ(log.count("shader features: textures specular transmission coat"), 1u);
}

TEST_F(PathTracerLoad, BadScenesFailWithTheirMessages) {
    PathTracer pt;
    Scene missingMesh = testing::oneSquareScene();
    missingMesh.instances[0].meshId = 77;
    try {
        pt.load(ctx, missingMesh, false);
        FAIL() << "loaded a scene with a missing mesh";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "instance 100: mesh 77 not found");
    }
    pt.release();

    Scene noInstances = testing::oneSquareScene();
    noInstances.instances.clear();
    try {
        pt.load(ctx, noInstances, false);
        FAIL() << "loaded a scene without instances";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "scene has no instances");
    }
    // A mesh whose indices leave it never reaches the GPU, even without validation.
    Scene badIndex = testing::oneSquareScene();
    badIndex.meshes[0].indices[5] = 4;
    try {
        pt.load(ctx, badIndex, false);
        FAIL() << "loaded a mesh with an index out of range";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "mesh 1 'square': index 4 out of range (4 vertices)");
    }

    // The partial state is freed by the next load.
    pt.load(ctx, testing::oneSquareScene(), false);
    EXPECT_TRUE(pt.isLoaded());
}

// Under the Khronos validation layer a load, a reload, the textures, lights, a traced image and
// the release give no message, and destroying the device reports no object left behind.
TEST(PathTracerValidation, LoadReloadAndReleaseAreClean) {
    LogCapture log;
    {
        StandInDevice dev(true);
        VkContext& ctx = dev.open();
        {
            PathTracer pt;
            Scene s = testing::oneSquareScene();
            Texture t;
            t.id = 1;
            t.pixelFormat = kPixelFormatRgba8;
            t.width = 3;
            t.height = 2;
            t.pixels.assign(24, 200);
            s.textures = {t};
            s.materials[0].bindings = {TextureBinding{1, 0, 1}};
            s.materials[0].geometry_opacity = 0.5f;
            Light l;
            l.id = 1;
            l.type = kLightDisk;
            s.lights = {l};
            s.environment.type = kEnvDome;
            s.environment.domeTexture = 1;
            pt.load(ctx, s, false);
            testing::traceFirstHit(ctx, pt, 4, 4);
            pt.setFeatures(kFeatureAll);
            pt.ensurePipeline(true);
            testing::traceFirstHit(ctx, pt, 4, 4);
            pt.load(ctx, testing::oneSquareScene(), true);
            pt.release();
            pt.load(ctx, s, false);
        }  // the path tracer goes first, then the device and the instance
    }
    EXPECT_GT(validationMessageCount(), 0);  // the layer was there and spoke
    const std::vector<std::string> findings = testing::engineFindings(log.lines());
    EXPECT_TRUE(findings.empty()) << findings.size() << " finding(s), first: " << findings.front();
}

}  // namespace
}  // namespace quorin
