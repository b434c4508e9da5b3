// The built-in m1 test scenes load on the stand-in, with the load's log lines and statistics.
#include <gtest/gtest.h>

#include "common/format.h"
#include "common/test_scenes/m1_scenes.h"
#include "render/gpu/tests/gpu_test_support.h"
#include "render/pt/path_tracer.h"

namespace quorin {
namespace {

using testing::LogCapture;

// Loads the built-in m1 scenes one after another into a single path tracer and compares each
// load's statistics and log lines with counts taken from the scene itself. No release comes
// between the loads, so each one also has to replace the scene before it.
class PathTracerM1 : public testing::GpuTest {};

TEST_F(PathTracerM1, EveryM1SceneLoads) {
    PathTracer pt;
    for (const NamedScene& named : makeM1Scenes()) {
        SCOPED_TRACE(named.name);
        const Scene& scene = named.scene;
        // A new capture for each scene, so a line logged for an earlier scene cannot satisfy the
        // checks of this one.
        LogCapture log;
        pt.load(ctx, scene, false);
        const PtLoadStats& s = pt.loadStats();
        EXPECT_EQ(s.meshes, scene.meshes.size());
        EXPECT_EQ(s.instances, scene.instances.size());
        EXPECT_EQ(s.lights, scene.lights.size());
        EXPECT_EQ(s.triangles, scene.triangleCount());
        // The extra structure is the light quad, which is built even for a scene without lights.
        EXPECT_EQ(s.blasCount, scene.meshes.size() + 1);
        EXPECT_GE(s.blasSubmissions, 1u);
        EXPECT_LE(s.maxSubmissionMs, 150.0);
        EXPECT_TRUE(log.containsPrefix("shader features: "));
        EXPECT_TRUE(log.containsPrefix("BLAS batch 1: "));
        EXPECT_TRUE(log.containsPrefix(format("TLAS: %zu instances (%zu geometry + %zu light quads), GPU ",
                                              scene.instances.size() + scene.lights.size(), scene.instances.size(),
                                              scene.lights.size())));
        for (const Light& l : scene.lights) {
            EXPECT_TRUE(log.containsPrefix(format("light %llu '%s': ", (unsigned long long)l.id, l.name.c_str())));
        }
        if (named.name == "big_1m") {
            // Four spheres of about 517,000 triangles: three fill the first submission.
            EXPECT_EQ(s.blasSubmissions, 2u);
            EXPECT_TRUE(log.containsPrefix("BLAS batch 1: 3 BLAS, "));
            // 3 + 3 structures are the scene's five meshes plus the light quad.
            EXPECT_TRUE(log.containsPrefix("BLAS batch 2: 3 BLAS, "));
        }
    }
    pt.release();
}

}  // namespace
}  // namespace quorin
